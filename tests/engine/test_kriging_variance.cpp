#include "engine/engine.h"
#include "engine/gp_regress.h"
#include "engine/kriging_system.h"
#include "engine/kriging_variance.h"
#include "engine/memory.h"
#include "engine/variogram.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Samples uniform in the unit cube of nbDim parameters, smooth values, and
// targets: random ones, then the positions of the first nbOnSamples samples.
struct Problem {
    std::int32_t nbDim, nbData, nbStar;
    std::vector<double> x, f, err, star;

    Problem(std::int32_t dim, std::int32_t n, std::int32_t nbRandomTargets, std::int32_t nbOnSamples, double error,
            unsigned seed)
        : nbDim(dim), nbData(n), nbStar(nbRandomTargets + nbOnSamples)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (std::int32_t i = 0; i < n; ++i) {
            double s = 0;
            for (std::int32_t k = 0; k < dim; ++k) {
                x.push_back(unit(generator));
                s += std::sin(3 * x.back() + k);
            }
            f.push_back(s);
            err.push_back(error * (0.5 + unit(generator)));
        }
        for (std::int32_t t = 0; t < nbRandomTargets * dim; ++t)
            star.push_back(unit(generator));
        star.insert(star.end(), x.begin(), x.begin() + nbOnSamples * dim);
    }
};

struct Model {
    VariogramFunction model;
    double a, b, c;
};

// gpRegress on a record of the problem; returns the standard errors.
std::vector<double> regress(const Problem& p, const Model& k, std::vector<double>* estimates = nullptr)
{
    DataSet* ds = allocDataSetRecord();
    ds->nbDim = p.nbDim;
    ds->nbData = p.nbData;
    ds->nbTabX0 = ds->nbTabX1 = 0;
    ds->nbStar = p.nbStar;
    ds->methodCode = noMethod;
    ds->scaling = 0;
    EXPECT_EQ(allocDataSet(*ds), 0);
    std::copy(p.x.begin(), p.x.end(), ds->dataX);
    std::copy(p.f.begin(), p.f.end(), ds->dataF);
    std::copy(p.star.begin(), p.star.end(), ds->starX);
    std::vector<double> starErr(p.nbStar, -7);
    char errorText[errorTextSize] = {};
    EXPECT_EQ(gpRegress(*ds, p.err.data(), k.a, k.b, k.c, k.model, 1, starErr.data(), errorText), 0) << errorText;
    if (estimates != nullptr)
        estimates->assign(ds->starF, ds->starF + p.nbStar);
    releaseDataSet(*ds);
    return starErr;
}

// The standard errors by one solver call per target that reuses the factor
// (FACT "F", with its refinement), and the reciprocal condition number.
std::vector<double> perTargetStandardErrors(const Problem& p, const Model& k, double& rcond)
{
    const std::int32_t n = p.nbData, m = n + 1;
    std::vector<double> matrix(static_cast<std::size_t>(m) * m), factor(matrix.size()), w(m), rhs(p.f);
    std::vector<std::int32_t> pivots(m);
    rhs.push_back(0);
    fillVariogramMatrix(p.nbDim, n, p.err.data(), k.a, k.b, k.c, k.model, p.x.data(), matrix.data());
    double ferr, berr;
    EXPECT_EQ(LAPACKE_dsysvx(LAPACK_COL_MAJOR, 'N', 'L', m, 1, matrix.data(), m, factor.data(), m, pivots.data(),
                             rhs.data(), m, w.data(), m, &rcond, &ferr, &berr),
              0);
    std::vector<double> g(m), y(m), result;
    for (std::int32_t t = 0; t < p.nbStar; ++t) {
        for (std::int32_t i = 0; i < n; ++i)
            g[i] = k.model(k.a, k.b, k.c,
                           std::sqrt(squaredDistance(p.nbDim, &p.star[t * p.nbDim], &p.x[i * p.nbDim])));
        g[n] = 1;
        if (solveWithFactor(m, matrix.data(), factor.data(), pivots.data(), g.data(), y.data()) != 0) {
            result.push_back(nan);
            continue;
        }
        double variance = 0;
        for (std::int32_t i = 0; i <= n; ++i)
            variance = variance + g[i] * y[i];
        result.push_back(std::sqrt(std::max(variance, 0.0)));
    }
    return result;
}

// The variance u^T D^-1 u is the exact value for the factor, while the solver
// call refines each solution against the matrix itself; the two differ by the
// error of the factorisation, which the condition of the system amplifies.
// Targets on the samples have a variance of 0 but for rounding; there both
// are compared with the variance scale of the model.
TEST(KrigingVariance, StandardErrorsAgreeWithOneSolverCallPerTarget)
{
    struct Case {
        const char* name;
        std::int32_t nbDim, nbData;
        double error;
        Model model;
        double tolerance;  // relative, on the variance
    };
    const Case cases[] = {
        {"exponential with errors", 2, 300, 0.05, {exponentialVariogram, 0.5, 1.5, 0}, 1e-10},
        {"exponential with nugget", 2, 300, 0, {exponentialVariogram, 0.5, 1.5, 0.1}, 1e-10},
        {"exponential, no nugget or error", 2, 300, 0, {exponentialVariogram, 0.5, 1.5, 0}, 1e-10},
        {"spherical with both", 3, 200, 0.1, {sphericalVariogram, 0.7, 2, 0.2}, 1e-10},
        {"power with errors", 2, 250, 0.02, {powerVariogram, 1.5, 1, 0}, 1e-10},
        {"power, one parameter", 1, 150, 0, {powerVariogram, 1.2, 1, 0}, 1e-10},
        {"exponential, 1024 samples", 2, 1024, 0.01, {exponentialVariogram, 0.3, 1, 0}, 1e-10},
        // Reciprocal condition numbers 1e-10 and 5e-11: the solver call's
        // own results are 5e-9 from the exact values there.
        {"Gaussian, near-singular", 2, 60, 0, {gaussianVariogram, 0.6, 1, 0}, 1e-6},
        {"Gaussian, near-singular, small error", 2, 120, 1e-4, {gaussianVariogram, 0.5, 1, 0}, 1e-6},
    };
    constexpr std::int32_t nbRandomTargets = 60;
    for (const Case& k : cases) {
        const Problem p(k.nbDim, k.nbData, nbRandomTargets, 20, k.error, 5);
        double rcond = 0;
        const std::vector<double> expected = perTargetStandardErrors(p, k.model, rcond);
        const std::vector<double> actual = regress(p, k.model);
        for (std::int32_t t = 0; t < p.nbStar; ++t) {
            const double expectedVariance = expected[t] * expected[t];
            const double scale = t < nbRandomTargets ? expectedVariance : k.model.b;
            ASSERT_NEAR(actual[t] * actual[t], expectedVariance, k.tolerance * scale)
                << k.name << ", target " << t << (t < nbRandomTargets ? "" : " (on a sample)");
        }
    }
}

// The same factor, model vectors and slots through every kernel the
// processor runs: the same bits, with as many panels as the capacity asks
// and a last panel that leaves most lanes of its group unused.
TEST(KrigingVariance, EveryKernelGivesTheSameBits)
{
    const Problem p(2, 97, 0, 0, 0.05, 9);
    const std::int32_t n = p.nbData, m = n + 1;
    std::vector<double> matrix(static_cast<std::size_t>(m) * m), factor(matrix.size()), w(m), rhs(p.f);
    std::vector<std::int32_t> pivots(m);
    rhs.push_back(0);
    // A nugget above the sill's share makes the system strongly indefinite:
    // blocks of order 2 in D.
    fillVariogramMatrix(2, n, p.err.data(), 0.4, 1, 0, sphericalVariogram, p.x.data(), matrix.data());
    ASSERT_EQ(solveFilledSystem(m, matrix.data(), rhs.data(), w.data(), factor.data(), pivots.data()), 0);
    ASSERT_TRUE(std::any_of(pivots.begin(), pivots.end(), [](std::int32_t q) { return q < 0; }));
    ASSERT_TRUE(std::any_of(pivots.begin(), pivots.end(), [](std::int32_t q) { return q > 0; }));

    std::mt19937 generator(3);
    std::normal_distribution<double> normal;
    constexpr std::int32_t nbVectors = 301;
    std::vector<double> vectors(static_cast<std::size_t>(nbVectors) * m);
    for (double& v : vectors)
        v = normal(generator);

    auto variances = [&](VectorKernel kernel, std::int64_t panelSize) {
        std::vector<double> f(factor), panel(panelSize), result;
        VarianceSolver solver(m, f.data(), pivots.data(), panel.data(), panelSize, kernel);
        for (std::int32_t t0 = 0; t0 < nbVectors; t0 += solver.capacity()) {
            const std::int32_t nbUsed = std::min(solver.capacity(), nbVectors - t0);
            for (std::int32_t slot = 0; slot < nbUsed; ++slot) {
                std::vector<double> v(vectors.begin() + (t0 + slot) * m, vectors.begin() + (t0 + slot + 1) * m);
                applyFactorInterchanges(m, pivots.data(), v.data());
                solver.setVector(slot, v.data());
            }
            solver.solve(nbUsed);
            for (std::int32_t slot = 0; slot < nbUsed; ++slot)
                result.push_back(solver.variance(slot));
        }
        return result;
    };
    const std::vector<double> reference = variances(VectorKernel::scalar, static_cast<std::int64_t>(m) * m);
    for (const VectorKernel kernel :
         {VectorKernel::scalar, VectorKernel::sse2, VectorKernel::avx2, VectorKernel::avx512}) {
        if (!vectorKernelAvailable(kernel))
            continue;
        for (const std::int64_t panelSize : {static_cast<std::int64_t>(m) * m, static_cast<std::int64_t>(m) * 40}) {
            const std::vector<double> actual = variances(kernel, panelSize);
            for (std::int32_t t = 0; t < nbVectors; ++t)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(actual[t]), std::bit_cast<std::uint64_t>(reference[t]))
                    << "kernel " << static_cast<int>(kernel) << ", panel " << panelSize << ", vector " << t;
        }
    }

    // And the variances are those of the matrix: v^T A^-1 v by the solver.
    for (std::int32_t t = 0; t < 5; ++t) {
        std::vector<double> y(m);
        ASSERT_EQ(solveWithFactor(m, matrix.data(), factor.data(), pivots.data(), &vectors[t * m], y.data()), 0);
        double expected = 0;
        for (std::int32_t i = 0; i < m; ++i)
            expected += vectors[t * m + i] * y[i];
        EXPECT_NEAR(reference[t], expected, 1e-10 * std::fabs(expected)) << t;
    }
}

// The solver refuses every right-hand side when its factor holds a value
// that is not a number: so does the regression.
TEST(KrigingVariance, FindsNaNInTheFactorsLowerTriangleOnly)
{
    std::vector<double> factor(9, 1.0);
    EXPECT_FALSE(factorHasNaN(3, factor.data()));
    factor[3] = nan;  // row 0, column 1: above the diagonal
    EXPECT_FALSE(factorHasNaN(3, factor.data()));
    factor[7] = nan;  // row 1, column 2: above
    EXPECT_FALSE(factorHasNaN(3, factor.data()));
    factor[8] = nan;  // the last diagonal element
    EXPECT_TRUE(factorHasNaN(3, factor.data()));
}

} // namespace
