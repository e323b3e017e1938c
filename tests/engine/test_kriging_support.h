// Fixtures shared by the kriging tests: a record built by the engine's own
// steps, and the reference solution of one explicit kriging system.
#pragma once

#include "engine/engine.h"
#include "engine/kriging.h"
#include "engine/memory.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace krigingtest {

inline constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A record made and validated as a worker makes it: setMethod, allocDataSet,
// samples, checkDataSet, targets. run() then interpolates. Released at the end.
class Record
{
public:
    Record(std::int32_t nbDim, const std::vector<double>& x, const std::vector<double>& f,
           const std::vector<double>& targets, double method, double subKriging = 0, std::int32_t scaling = 0)
    {
        ds_ = allocDataSetRecord();
        ds_->nbDim = nbDim;
        ds_->nbData = static_cast<std::int32_t>(f.size());
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->scaling = scaling;
        ds_->nbStar = static_cast<std::int32_t>(targets.size() / nbDim);
        ds_->subKriging = subKriging;
        EXPECT_EQ(setMethod(*ds_, method, errorText_.data()), 0) << errorText_.data();
        EXPECT_EQ(allocDataSet(*ds_), 0);
        std::copy(x.begin(), x.end(), ds_->dataX);
        std::copy(f.begin(), f.end(), ds_->dataF);
        checked_ = checkDataSet(*ds_, errorText_.data()) == 0;
        EXPECT_TRUE(checked_) << errorText_.data();
        std::copy(targets.begin(), targets.end(), ds_->starX);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { releaseDataSet(*ds_); }

    DataSet& ds() { return *ds_; }
    const char* error() const { return errorText_.data(); }
    char* errorBuffer() { return errorText_.data(); }
    std::int32_t run() { return interpolate(*ds_, errorText_.data()); }
    std::vector<double> results() const { return std::vector<double>(ds_->starF, ds_->starF + ds_->nbStar); }

private:
    DataSet* ds_ = nullptr;
    bool checked_ = false;
    std::array<char, errorTextSize> errorText_{};
};

// The estimate of the kriging system of the given points, in the given order:
// the reference against which the selections of local kriging are checked.
inline double explicitEstimate(std::int32_t nbDim, double beta, const std::vector<double>& points,
                               const std::vector<double>& values, const double* target)
{
    const auto n = static_cast<std::int32_t>(values.size());
    KrigingSystemArrays system;
    EXPECT_TRUE(system.allocate(n));
    std::vector<double> rhs(values);
    rhs.push_back(0);
    if (solveKrigingSystem(nbDim, n, beta, points.data(), rhs.data(), system.matrix, system.solution,
                           system.factor, system.pivots) != 0)
        return notANumber;
    return krigingEstimate(nbDim, n, beta, points.data(), system.solution, target);
}

// The points and values of the samples of the given indices, in that order.
inline void pick(std::int32_t nbDim, const std::vector<double>& x, const std::vector<double>& f,
                 const std::vector<std::int32_t>& indices, std::vector<double>& points, std::vector<double>& values)
{
    points.clear();
    values.clear();
    for (std::int32_t i : indices) {
        points.insert(points.end(), x.begin() + i * nbDim, x.begin() + (i + 1) * nbDim);
        values.push_back(f[i]);
    }
}

// Uniform random numbers in [low, high), reproducible.
inline std::vector<double> uniform(std::size_t count, double low, double high, unsigned seed)
{
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> distribution(low, high);
    std::vector<double> v(count);
    for (double& value : v)
        value = distribution(generator);
    return v;
}

// Equal to the bit, NaN included.
inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

} // namespace krigingtest
