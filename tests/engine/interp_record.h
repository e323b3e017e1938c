// A DataSet record for the interpolation tests, made, filled and checked the
// way a worker does it, and released when the test ends.
#pragma once

#include "engine/engine.h"
#include "engine/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace interp_test {

using Values = std::vector<double>;

class Record
{
public:
    Record() : ds_(allocDataSetRecord()) {}
    ~Record()
    {
        if (allocated_)
            freeDataSet(*ds_);
        if (ds_ != nullptr)
            releaseDataSetRecord(*ds_);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    DataSet& operator*() { return *ds_; }
    DataSet* operator->() { return ds_; }

    // Sets the counts as a worker does before choosing the method.
    void prepare(std::int32_t nbDim, std::size_t nbData, std::size_t nbStar)
    {
        ds_->nbDim = nbDim;
        ds_->nbData = static_cast<std::int32_t>(nbData);
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->scaling = 0;
        ds_->nbStar = static_cast<std::int32_t>(nbStar);
        ds_->subKriging = 0;
    }

    void allocate()
    {
        ASSERT_EQ(allocDataSet(*ds_), 0);
        allocated_ = true;
    }

    Values results() const { return Values(ds_->starF, ds_->starF + ds_->nbStar); }
    Values abscissae(std::size_t from, std::size_t count) const
    {
        return Values(ds_->dataX + from, ds_->dataX + from + count);
    }
    Values values(std::size_t from, std::size_t count) const
    {
        return Values(ds_->dataF + from, ds_->dataF + from + count);
    }

private:
    DataSet* ds_;
    bool allocated_ = false;
};

// One-parameter samples (x, f) and targets, with the given Method value.
inline void fillOneDim(Record& record, double method, const Values& x, const Values& f, const Values& targets)
{
    record.prepare(1, x.size(), targets.size());
    char errorText[errorTextSize];
    ASSERT_EQ(setMethod(*record, method, errorText), 0);
    record.allocate();
    std::copy(x.begin(), x.end(), record->dataX);
    std::copy(f.begin(), f.end(), record->dataF);
    ASSERT_EQ(checkDataSet(*record, errorText), 0) << errorText;
    std::copy(targets.begin(), targets.end(), record->starX);
}

// The results of interpolate for one-parameter samples (x, f) at the targets,
// with a Method value that must choose methodCode.
inline Values interpolateOneDim(double method, std::int32_t methodCode, const Values& x, const Values& f,
                                const Values& targets)
{
    Record record;
    fillOneDim(record, method, x, f, targets);
    EXPECT_EQ(record->methodCode, methodCode);
    char errorText[errorTextSize];
    EXPECT_EQ(interpolate(*record, errorText), 0) << errorText;
    return record.results();
}

// Samples of one parameter: abscissae and their values.
struct Samples {
    Values x;
    Values f;
};

// The abscissae themselves, then 300 targets spread over them and 5 beyond
// either end.
inline Values spreadTargets(const Values& x, std::mt19937& random)
{
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    std::uniform_real_distribution<double> spread(*low - 5, *high + 5);
    Values targets(x);
    for (int k = 0; k < 300; ++k)
        targets.push_back(spread(random));
    return targets;
}

// The samples by ascending abscissa (the abscissae distinct).
inline Samples ascendingByX(const Samples& s)
{
    std::vector<std::size_t> byX(s.x.size());
    std::iota(byX.begin(), byX.end(), 0);
    std::sort(byX.begin(), byX.end(), [&](std::size_t a, std::size_t b) { return s.x[a] < s.x[b]; });
    Samples ascending;
    for (std::size_t i : byX) {
        ascending.x.push_back(s.x[i]);
        ascending.f.push_back(s.f[i]);
    }
    return ascending;
}

// Target sets in the orders that the segment search treats differently,
// over sorted abscissae x: ascending grids finer and coarser than the
// samples, the abscissae themselves (each twice), a descending grid, random
// targets, and an ascending grid broken by NaN and infinities.
inline std::vector<Values> targetsInEveryOrder(const Values& x, std::mt19937& random)
{
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    const auto grid = [&](std::size_t n) {
        Values t;
        for (std::size_t k = 0; k < n; ++k)
            t.push_back(*low - 2 + (*high - *low + 4) * static_cast<double>(k) / static_cast<double>(n - 1));
        return t;
    };
    Values samples;
    for (double v : x)
        samples.insert(samples.end(), {v, v});
    std::sort(samples.begin(), samples.end());
    Values descending = grid(3 * x.size());
    std::reverse(descending.begin(), descending.end());
    Values broken = grid(2 * x.size());
    for (std::size_t k = 5; k < broken.size(); k += 37)
        broken[k] = k % 3 == 0 ? NAN : k % 3 == 1 ? INFINITY : -INFINITY;
    return {grid(7 * x.size()), grid(x.size() / 10 + 2), samples, descending, spreadTargets(x, random), broken};
}

// Equal to the bit, NaN included.
inline bool sameBits(const Values& a, const Values& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

inline Samples reversed(const Samples& s)
{
    return {{s.x.rbegin(), s.x.rend()}, {s.f.rbegin(), s.f.rend()}};
}

// Runs method on a fresh record filled by fill(record), with its allocation
// number `failing` refused (and, with failAllAfter, every later one too), for
// failing = 0, 1, ... up to the first run that made no more allocations than
// that, which so runs with none refused. No run may leave an engine block
// behind; check(record, failing, status, errorText) judges the rest.
template <class Fill, class Check>
void runWithEachAllocationRefused(std::int32_t (*method)(DataSet&, char*), bool failAllAfter, Fill fill, Check check)
{
    for (int failing = 0;; ++failing) {
        Record record;
        fill(record);
        const std::int64_t liveBefore = nbLiveEngineBlocks();
        char errorText[errorTextSize];
        std::int32_t status;
        int nbAllocations;
        {
            AllocationFailureScope failure(failing, failAllAfter);
            status = method(*record, errorText);
            nbAllocations = failure.nbAllocations();
        }
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore) << "allocation " << failing;
        check(record, failing, status, errorText);
        if (failing >= nbAllocations)
            break;
    }
}

} // namespace interp_test
