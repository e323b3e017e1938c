/*
 * Tests the regression entry gpRegress and the matrix builder fillVariogramMatrix. Regression
 * holds one data-set record whose arrays allocDataSet sizes and the destructor releases. It
 * exposes the sample, value and target arrays by index and keeps the per-sample errors and
 * per-target standard errors that run hands to gpRegress. Each test fills samples and targets,
 * calls run, and compares estimates, standard errors, status and message with values worked by
 * hand or with a second run. Leak checks compare nbLiveEngineBlocks before and after a call, and
 * AllocationFailureScope makes chosen allocations fail.
 */
#include "engine/engine.h"
#include "engine/gp_regress.h"
#include "engine/memory.h"
#include "engine/variogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Quiet NaN used to poison one sample error or one target coordinate.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Start of every singular-matrix message; the INFO after it varies with the data, so the
// coinciding-samples case matches only this prefix.
const char* const singularPrefix = "#ERROR: singular Kriging matrix (dsysvx INFO = ";

// A record with its arrays, as the regression worker prepares it, plus the
// per-sample errors and per-target standard errors that the worker owns.
class Regression
{
public:
    // Sets the sizes and flags the record needs before allocDataSet sizes its arrays, and turns a
    // nonzero return into std::bad_alloc. dataErr starts at zero, so samples carry no error unless
    // a test sets one. starErr starts at -7 so a test can see whether gpRegress wrote it.
    Regression(std::int32_t nbDim, std::int32_t nbData, std::int32_t nbStar)
        : dataErr(static_cast<std::size_t>(nbData)), starErr(static_cast<std::size_t>(nbStar), -7.0),
          ds_(allocDataSetRecord())
    {
        ds_->nbDim = nbDim;
        ds_->nbData = nbData;
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->nbStar = nbStar;
        ds_->methodCode = noMethod;
        ds_->scaling = 0;
        if (allocDataSet(*ds_) != 0)
            throw std::bad_alloc();
    }
    ~Regression() { releaseDataSet(*ds_); }
    // Copying is deleted so that two objects never release the same record.
    Regression(const Regression&) = delete;
    Regression& operator=(const Regression&) = delete;

    DataSet& ds() { return *ds_; }
    // Coordinates are stored sample by sample: coordinate k of sample i sits at i * nbDim + k,
    // e.g. sample 2, coordinate 1 in 2-D at index 5.
    double& x(std::int32_t i, std::int32_t k) { return ds_->dataX[i * ds_->nbDim + k]; }
    // The tests also write index nbData: gpRegress uses this array as its right-hand side and sets
    // that last element to 0.
    double& f(std::int32_t i) { return ds_->dataF[i]; }
    double& star(std::int32_t t, std::int32_t k) { return ds_->starX[t * ds_->nbDim + k]; }
    double estimate(std::int32_t t) const { return ds_->starF[t]; }

    // Every target placed on a sample, in order.
    void targetsOnSamples()
    {
        // Target t copies the coordinates of sample t, so nbStar must not exceed nbData.
        for (std::int32_t t = 0; t < ds_->nbStar; ++t)
            for (std::int32_t k = 0; k < ds_->nbDim; ++k)
                star(t, k) = x(t, k);
    }

    std::int32_t run(VariogramFunction model, double a, double b, double c, std::int32_t calcError)
    {
        // Cleared first so that a successful call leaves an empty message for the assertions that
        // print it.
        errorText[0] = '\0';
        // Returns gpRegress's status: 0 on success, 10 for a singular system, 1000 or 2000 when
        // memory fails, as the tests below expect; with calcError 0, starErr keeps its values.
        return gpRegress(*ds_, dataErr.data(), a, b, c, model, calcError, starErr.data(), errorText);
    }

    std::vector<double> dataErr;
    std::vector<double> starErr;
    char errorText[errorTextSize] = {};

private:
    DataSet* ds_;
};

// Points uniform over the unit square with smooth values.
void randomSamples(Regression& r, std::int32_t nbData, unsigned seed)
{
    // A fixed seed gives every run the same samples, so a failure can be reproduced; two
    // coordinates are written, so the record must be 2-D.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::int32_t i = 0; i < nbData; ++i) {
        r.x(i, 0) = unit(generator);
        r.x(i, 1) = unit(generator);
        r.f(i) = std::sin(3 * r.x(i, 0)) + std::cos(2 * r.x(i, 1));
    }
}

// Three 2-D samples give a 4 by 4 column-major system: a row per sample plus a last row of ones.
// The diagonal is c - e^2, e.g. 0.5 - 0.5^2 = 0.25 and 0.5 - 2^2 = -3.5. Off the diagonal is the
// model at the samples' distance: 5 between (0,0) and (3,4), 1 between (0,0) and (0,1), sqrt(18)
// between (3,4) and (0,1). The sentinel shows that nothing above the diagonal is written.
TEST(FillVariogramMatrix, WritesTheLowerTriangleOnly)
{
    const double points[] = {0, 0, 3, 4, 0, 1};
    const double dataErr[] = {0.5, 0, 2};
    const double a = 2, b = 3, c = 0.5;
    // Expected off-diagonal values use the same a, b and c as the call.
    auto model = [](double h) { return exponentialVariogram(2, 3, 0.5, h); };
    const double sentinel = 99;
    std::vector<double> matrix(16, sentinel);
    fillVariogramMatrix(2, 3, dataErr, a, b, c, exponentialVariogram, points, matrix.data());

    // Column-major access with leading dimension 4, one more than the sample count.
    auto at = [&](int row, int column) { return matrix[column * 4 + row]; };
    EXPECT_EQ(at(0, 0), 0.25);
    EXPECT_EQ(at(1, 1), 0.5);
    EXPECT_EQ(at(2, 2), -3.5);
    EXPECT_EQ(at(1, 0), model(5));
    EXPECT_EQ(at(2, 0), model(1));
    EXPECT_EQ(at(2, 1), model(std::sqrt(18.0)));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at(3, i), 1) << i;
    EXPECT_EQ(at(3, 3), 0);
    for (int column = 1; column < 4; ++column)
        for (int row = 0; row < column; ++row)
            EXPECT_EQ(at(row, column), sentinel) << row << "," << column;
}

// With no sample the system is the single constraint corner, written as 0; a negative count writes
// nothing at all.
TEST(FillVariogramMatrix, WithoutPointsWritesOnlyTheCorner)
{
    std::vector<double> matrix(4, 99);
    fillVariogramMatrix(2, 0, nullptr, 1, 1, 0, exponentialVariogram, nullptr, matrix.data());
    EXPECT_EQ(matrix, (std::vector<double>{0, 99, 99, 99}));
    fillVariogramMatrix(2, -1, nullptr, 1, 1, 0, exponentialVariogram, nullptr, matrix.data() + 1);
    EXPECT_EQ(matrix, (std::vector<double>{0, 99, 99, 99}));
}

// Two one-parameter samples at 0 and 1 with the same error e: the system can
// be solved by hand. With G the model at lag 1 and D = c - e^2 the diagonal,
// the estimate at sample 0 is (c - G) (v0 - v1) / (2 (D - G)) + (v0 + v1) / 2
// and its kriging variance c + e^2 (1 + (c - G) / (D - G)) / 2.
struct TwoSampleCase {
    const char* name;
    VariogramFunction model;
    double a, b, c, e;
};

// Each case checks both targets against the closed form above. With e = 0 the shrink factor is (c
// - G) / (c - G) = 1, so the estimate is exactly the sample and the variance is c: 0.2 in the
// nugget case, a standard error of sqrt(0.2).
TEST(GpRegress, TwoSamplesMatchTheSolutionByHand)
{
    const TwoSampleCase cases[] = {
        {"exact reproduction", exponentialVariogram, 1, 1, 0, 0},
        {"nugget alone: reproduces, error is the nugget's", exponentialVariogram, 1, 1, 0.2, 0},
        {"measurement error smooths", exponentialVariogram, 1, 1, 0, 0.5},
        {"nugget and error", sphericalVariogram, 2, 1.5, 0.3, 0.4},
        {"Gaussian with error", gaussianVariogram, 0.8, 2, 0.1, 0.3},
        {"power with error", powerVariogram, 1.5, 2, 0, 0.25},
        {"negative variance counts as 0", powerVariogram, 1, 1, -1, 0},
    };
    const double v0 = 0.25, v1 = 1.75;
    for (const auto& k : cases) {
        Regression r(1, 2, 2);
        r.x(0, 0) = 0;
        r.x(1, 0) = 1;
        r.f(0) = v0;
        r.f(1) = v1;
        // The element after the two samples is preset to 42 to show that the run overwrites it.
        r.f(2) = 42;
        r.dataErr = {k.e, k.e};
        r.targetsOnSamples();
        ASSERT_EQ(r.run(k.model, k.a, k.b, k.c, 1), 0) << k.name << ": " << r.errorText;

        // The model is evaluated with the case's parameters at lag 1, the samples' distance.
        const double g = k.model(k.a, k.b, k.c, 1);
        const double diagonal = k.c - k.e * k.e;
        const double shrink = (k.c - g) / (diagonal - g);
        const double variance = k.c + k.e * k.e * (1 + shrink) / 2;
        const double mean = (v0 + v1) / 2;
        EXPECT_NEAR(r.estimate(0), mean + shrink * (v0 - v1) / 2, 1e-12) << k.name;
        EXPECT_NEAR(r.estimate(1), mean + shrink * (v1 - v0) / 2, 1e-12) << k.name;
        // A negative variance, as in the case with c = -1 and no error, counts as 0.
        const double standardError = std::sqrt(std::max(variance, 0.0));
        // Looser than for the estimates: a rounding of about 1e-14 in a near-zero variance becomes
        // about 1e-7 after the square root.
        EXPECT_NEAR(r.starErr[0], standardError, 1e-7) << k.name;
        EXPECT_NEAR(r.starErr[1], standardError, 1e-7) << k.name;
        EXPECT_EQ(r.f(2), 0) << "the right-hand side's last element";
        // Only cases with a measurement error must move the estimate away from the sample.
        if (k.e != 0) {
            EXPECT_GT(std::fabs(r.estimate(0) - v0), 1e-3) << k.name << ": a sample with an error is smoothed";
        }
    }
}

// Without nugget or measurement error each model interpolates: every target on a sample returns
// its value with zero standard error.
TEST(GpRegress, ReproducesSamplesWithoutNuggetOrError)
{
    struct Model {
        const char* name;
        VariogramFunction model;
        double a, b;
    };
    const Model models[] = {
        {"exponential", exponentialVariogram, 0.5, 2},
        {"spherical", sphericalVariogram, 0.8, 2},
        {"Gaussian", gaussianVariogram, 0.15, 2},
        {"power", powerVariogram, 1.5, 2},
    };
    for (const auto& k : models) {
        const std::int32_t n = 30;
        Regression r(2, n, n);
        // The same seed gives all four models the same thirty samples.
        randomSamples(r, n, 7);
        r.targetsOnSamples();
        ASSERT_EQ(r.run(k.model, k.a, k.b, 0, 1), 0) << k.name << ": " << r.errorText;
        for (std::int32_t t = 0; t < n; ++t) {
            EXPECT_NEAR(r.estimate(t), r.f(t), 1e-9) << k.name << " target " << t;
            EXPECT_NEAR(r.starErr[t], 0, 1e-6) << k.name << " target " << t;
        }
    }
}

// 1024 samples are solved with no engine block left live afterwards; 1025 are refused with the
// SubKriging tip before any allocation is made, and nothing leaks.
TEST(GpRegress, SolvesAtMost1024Samples)
{
    {
        Regression r(2, 1024, 3);
        randomSamples(r, 1024, 11);
        r.targetsOnSamples();
        const std::int64_t live = nbLiveEngineBlocks();
        ASSERT_EQ(r.run(exponentialVariogram, 0.5, 2, 0, 1), 0) << r.errorText;
        EXPECT_EQ(nbLiveEngineBlocks(), live);
        for (std::int32_t t = 0; t < 3; ++t) {
            EXPECT_NEAR(r.estimate(t), r.f(t), 1e-8) << t;
            EXPECT_NEAR(r.starErr[t], 0, 1e-5) << t;
        }
    }
    {
        Regression r(2, 1025, 3);
        randomSamples(r, 1025, 11);
        r.targetsOnSamples();
        const std::int64_t live = nbLiveEngineBlocks();
        // The scope records the allocations made during the refused call; none must happen.
        AllocationFailureScope scope(-1);
        EXPECT_NE(r.run(exponentialVariogram, 0.5, 2, 0, 1), 0);
        EXPECT_STREQ(r.errorText,
                     "#ERROR: too much data for Kriging (Tip: use the SubKriging optional parameter)");
        EXPECT_EQ(scope.nbAllocations(), 0);
        EXPECT_EQ(nbLiveEngineBlocks(), live);
    }
}

// Three samples in 2-D and four targets, the third of them placed off the
// samples.
void smallSamples(Regression& r)
{
    // Only the first nbData of the five rows are used, so the record may hold at most five
    // samples. Every sample gets the error 0.1, targets sit on the first samples, and target 2 is
    // then moved to (0.25, 0.75), away from every sample.
    const double points[][3] = {{0, 0, 1}, {1, 0, 2}, {0, 1, -1}, {1, 1, 0.5}, {0.4, 0.3, 1.5}};
    for (std::int32_t i = 0; i < r.ds().nbData; ++i) {
        r.x(i, 0) = points[i][0];
        r.x(i, 1) = points[i][1];
        r.f(i) = points[i][2];
        r.dataErr[i] = 0.1;
    }
    r.targetsOnSamples();
    r.star(2, 0) = 0.25;
    r.star(2, 1) = 0.75;
}

// The two records are built alike and differ only in calcError. Estimates must agree bit for bit,
// and the run without standard errors leaves the -7 sentinel everywhere. Target 2, off the
// samples, gets a larger standard error than target 0, which sits on one.
TEST(GpRegress, StandardErrorsOnlyWhenAsked)
{
    Regression with(2, 5, 4);
    Regression without(2, 5, 4);
    smallSamples(with);
    smallSamples(without);
    ASSERT_EQ(with.run(sphericalVariogram, 1.5, 1, 0.05, 1), 0) << with.errorText;
    ASSERT_EQ(without.run(sphericalVariogram, 1.5, 1, 0.05, 0), 0) << without.errorText;
    for (std::int32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(with.estimate(t), without.estimate(t)) << t;
        EXPECT_GT(with.starErr[t], 0) << t;
        EXPECT_EQ(without.starErr[t], -7.0) << t;
    }
    EXPECT_GT(with.starErr[2], with.starErr[0]) << "a target off the samples is less certain";
}

TEST(GpRegress, FailedStandardErrorConcernsItsTargetAlone)
{
    Regression reference(2, 5, 4);
    smallSamples(reference);
    ASSERT_EQ(reference.run(exponentialVariogram, 1, 1, 0, 1), 0) << reference.errorText;

    // The same targets with a second one whose model vector is not a number:
    // its standard-error solve is refused.
    Regression r(2, 5, 5);
    smallSamples(r);
    // Copied before target 1 is overwritten.
    r.star(4, 0) = r.star(1, 0);
    r.star(4, 1) = r.star(1, 1);
    r.star(1, 0) = nan;
    r.star(1, 1) = 0.5;
    const std::int64_t live = nbLiveEngineBlocks();
    ASSERT_EQ(r.run(exponentialVariogram, 1, 1, 0, 1), 0) << r.errorText;
    EXPECT_EQ(nbLiveEngineBlocks(), live);
    EXPECT_TRUE(std::isnan(r.starErr[1]));
    const std::int32_t same[][2] = {{0, 0}, {2, 2}, {3, 3}, {4, 1}};
    for (const auto& [t, u] : same) {
        EXPECT_EQ(r.estimate(t), reference.estimate(u)) << t;
        EXPECT_EQ(r.starErr[t], reference.starErr[u]) << t;
    }
}

// Each case returns status 10 and must release every block it obtained. A sample moved onto
// another with all errors zeroed makes two rows equal, and only the prefix of its message is
// checked. A NaN error gives a negative INFO. With no sample the system is the single zero corner,
// and INFO 1 reports that zero pivot.
TEST(GpRegress, RefusesSingularSystems)
{
    struct Case {
        const char* name;
        std::int32_t nbData;
        bool duplicate;
        double error;
        const char* message;  // null: any INFO
    };
    const Case cases[] = {
        {"coinciding samples", 5, true, 0, nullptr},
        {"an error that is not a number", 5, false, nan, "#ERROR: singular Kriging matrix (dsysvx INFO = -6)"},
        {"no sample", 0, false, 0, "#ERROR: singular Kriging matrix (dsysvx INFO = 1)"},
    };
    for (const auto& k : cases) {
        Regression r(2, k.nbData, 4);
        if (k.nbData > 0) {
            smallSamples(r);
            r.dataErr[3] = k.error;
        }
        if (k.duplicate) {
            r.x(4, 0) = r.x(1, 0);
            r.x(4, 1) = r.x(1, 1);
            for (double& e : r.dataErr)
                e = 0;
        }
        // Every target sits at (0.5, 0.5), so none lies on a sample.
        for (std::int32_t t = 0; t < 4; ++t)
            r.star(t, 0) = r.star(t, 1) = 0.5;
        const std::int64_t live = nbLiveEngineBlocks();
        EXPECT_EQ(r.run(exponentialVariogram, 1, 1, 0, 1), 10) << k.name;
        EXPECT_EQ(nbLiveEngineBlocks(), live) << k.name;
        if (k.message != nullptr) {
            EXPECT_STREQ(r.errorText, k.message) << k.name;
        } else {
            EXPECT_EQ(std::string(r.errorText).rfind(singularPrefix, 0), 0u) << k.name << ": " << r.errorText;
        }
    }
}

// Fails each of the six allocations in turn, alone and with every later one failing too. A failure
// among the first four stops the call at once: k + 1 allocations are made and the status is 1000.
// The last two are both made before either is checked, so six are counted and the status is 2000.
// The message and the live block count are checked after the scope ends.
TEST(GpRegress, ReleasesEverythingWhenMemoryFails)
{
    Regression r(2, 5, 4);
    smallSamples(r);
    // The kriging system's four arrays, then the model vector and the
    // standard-error solution, allocated both before either is tested.
    const std::int32_t statusOfFailure[] = {1000, 1000, 1000, 1000, 2000, 2000};
    for (const bool failAllAfter : {false, true}) {
        for (int k = 0; k < 6; ++k) {
            const std::int64_t live = nbLiveEngineBlocks();
            {
                AllocationFailureScope scope(k, failAllAfter);
                EXPECT_EQ(r.run(exponentialVariogram, 1, 1, 0, 1), statusOfFailure[k]) << k;
                EXPECT_EQ(scope.nbAllocations(), k < 4 ? k + 1 : 6) << k;
            }
            EXPECT_STREQ(r.errorText, "#ERROR: out of memory") << k;
            EXPECT_EQ(nbLiveEngineBlocks(), live) << k << (failAllAfter ? " failing all after" : "");
        }
    }
    // Index 6 is past the six allocations the call makes, so the same record succeeds once memory
    // is available.
    AllocationFailureScope scope(6);
    EXPECT_EQ(r.run(exponentialVariogram, 1, 1, 0, 1), 0) << r.errorText;
}

} // namespace
