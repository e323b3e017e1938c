// Local kriging: the selection of the nearest samples and its tie rule, the
// selections by number and by distance, and per-target failures.
#include "test_kriging_support.h"

#include "engine/local_kriging.h"

#include <numeric>

using namespace krigingtest;

namespace {

std::vector<std::int32_t> nearest(const std::vector<double>& distances, std::int32_t k)
{
    std::vector<std::int32_t> order(distances.size());
    std::iota(order.begin(), order.end(), 0);
    selectNearest(order.data(), k, distances.data(), static_cast<std::int32_t>(distances.size()));
    order.resize(k);
    return order;
}

std::vector<double> distancesTo(std::int32_t nbDim, const std::vector<double>& x, const std::vector<double>& target)
{
    std::vector<double> d;
    for (std::size_t i = 0; i < x.size() / nbDim; ++i)
        d.push_back(squaredDistance(nbDim, &x[i * nbDim], target.data()));
    return d;
}

// The estimate at the target from the samples of the given indices, in that order.
double estimateFrom(std::int32_t nbDim, double beta, const std::vector<double>& x, const std::vector<double>& f,
                    const std::vector<std::int32_t>& selection, const std::vector<double>& target)
{
    std::vector<double> points;
    std::vector<double> values;
    pick(nbDim, x, f, selection, points, values);
    return explicitEstimate(nbDim, beta, points, values, target.data());
}

// Kriging with this Beta and SubKriging at one target gives, to the bit, the
// estimate from the selected samples in the order of selection.
void expectEstimateOfSelection(std::int32_t nbDim, double beta, double subKriging, const std::vector<double>& x,
                               const std::vector<double>& f, const std::vector<std::int32_t>& selection,
                               const std::vector<double>& target)
{
    Record r(nbDim, x, f, target, beta, subKriging);
    ASSERT_EQ(r.run(), 0) << r.error();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.ds().starF[0]),
              std::bit_cast<std::uint64_t>(estimateFrom(nbDim, beta, x, f, selection, target)));
}

} // namespace

TEST(SelectNearest, KeepsTheKSmallestByAscendingDistanceWithItsTieRule)
{
    struct Case {
        std::vector<double> distances;
        std::int32_t k;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        // Samples 0 ... 4 in one parameter, target 2: the sample at 1 is listed,
        // the equally near sample at 3 is not.
        {distancesTo(1, {0, 1, 2, 3, 4}, {2}), 2, {2, 1}},
        // Target (0, 0), samples (2, 1), (1, 2), (-2, 1), (-1, 2), (1, 0).
        {distancesTo(2, {2, 1, 1, 2, -2, 1, -1, 2, 1, 0}, {0, 0}), 3, {4, 2, 1}},
        // Equal distances: the later sample first; a tie with a full list's
        // largest distance never enters it.
        {{5, 5, 5, 5}, 2, {1, 0}},
        {{5, 5, 5, 5}, 4, {3, 2, 1, 0}},
        // A closer sample pushes out the earliest of those at the largest distance.
        {{3, 1, 3, 0}, 3, {3, 1, 2}},
        {{2, 9, 1, 9, 0, 9}, 1, {4}},
        {{4, 3, 2, 1, 0}, 5, {4, 3, 2, 1, 0}},
        {{0, 1, 2, 3, 4}, 3, {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest(c.distances, c.k), c.expected);
}

TEST(LocalKriging, TheLocalSystemHoldsTheSelectionInItsOrder)
{
    // The two tie examples, through the worksheet's SubKriging: the estimate is
    // that of the system of the selected samples in the order of selection.
    struct Case {
        std::int32_t nbDim;
        std::vector<double> x;
        std::vector<double> target;
        double subKriging;
        std::vector<std::int32_t> selection;
    };
    const Case cases[] = {
        {1, {0, 1, 2, 3, 4}, {2.0}, 2, {2, 1}},
        {1, {0, 1, 2, 3, 4}, {2.4}, 2, {2, 3}},
        {2, {2, 1, 1, 2, -2, 1, -1, 2, 1, 0}, {0, 0}, 3, {4, 2, 1}},
        {2, {2, 1, 1, 2, -2, 1, -1, 2, 1, 0}, {0, 0}, 4.5, {4, 3, 2, 1}},
    };
    const std::vector<double> f = {0.7, -1.2, 2.5, 0.1, 1.9};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.subKriging << " " << c.target[0]);
        // Beta 1.3: the target itself may be a sample, and the order matters to the bit.
        expectEstimateOfSelection(c.nbDim, 1.3, c.subKriging, c.x, f, c.selection, c.target);
    }
}

TEST(LocalKriging, BothVariantsReproduceTheSamples)
{
    const std::vector<double> x = uniform(2 * 60, 0, 1, 41);
    const std::vector<double> f = uniform(60, -3, 3, 42);
    for (double subKriging : {3.0, 8.0, -0.05, -0.3}) {
        Record r(2, x, f, x, 1.8, subKriging, 1);
        ASSERT_EQ(r.run(), 0) << r.error();
        for (std::size_t i = 0; i < f.size(); ++i)
            EXPECT_NEAR(r.ds().starF[i], f[i], 1e-9) << subKriging << " " << i;
    }
}

TEST(LocalKriging, ByDistanceTakesTheSamplesWithinRAtLeastNbDimPlusOne)
{
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<double> f = uniform(10, -1, 1, 51);
    struct Case {
        double target;
        double r;
        std::vector<std::int32_t> selection;
    };
    const Case cases[] = {
        {1.5, 1.5, {0, 1, 2, 3}},  // two at exactly r, inclusive; index order
        {3.5, 0.5, {3, 4}},        // nbDim + 1 within r: exactly those
        {3.2, 0.3, {3, 4}},        // nbDim within r: the nbDim + 1 nearest
        {0.5, 0.4, {1, 0}},        // none within r: the nbDim + 1 nearest, tie rule
        {12, 2.5, {9, 8}},         // none within r, beyond the samples
        {4.4, 2.7, {2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << " " << c.r);
        expectEstimateOfSelection(1, 1.5, -c.r, x, f, c.selection, {c.target});
    }
}

TEST(LocalKriging, ADistanceBeyondEverySampleIsKrigingOverAllSamples)
{
    const std::vector<double> x = uniform(2 * 40, 0, 1, 61);
    const std::vector<double> f = uniform(40, -1, 1, 62);
    const std::vector<double> targets = uniform(2 * 20, -0.5, 1.5, 63);
    Record local(2, x, f, targets, 1.4, -100);
    Record global(2, x, f, targets, 1.4);
    ASSERT_EQ(local.run(), 0) << local.error();
    ASSERT_EQ(global.run(), 0) << global.error();
    EXPECT_TRUE(sameBits(local.results(), global.results()));

    // nbDim + 1 samples in all, none within r: again every sample, as they stand.
    Record fewest(1, {0, 1}, {2, 5}, {0.25, 9}, 1.4, -1e-3);
    Record fewestGlobal(1, {0, 1}, {2, 5}, {0.25, 9}, 1.4);
    ASSERT_EQ(fewest.run(), 0) << fewest.error();
    ASSERT_EQ(fewestGlobal.run(), 0) << fewestGlobal.error();
    EXPECT_TRUE(sameBits(fewest.results(), fewestGlobal.results()));
}

TEST(LocalKriging, MoreThan1024WithinRTakesThe1024Nearest)
{
    const std::size_t n = 1100;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<double>(i);
    const std::vector<double> f = uniform(n, -1, 1, 71);
    std::vector<std::int32_t> first1024(1024);
    std::iota(first1024.begin(), first1024.end(), 0);
    struct Case {
        double target;
        double r;
        std::vector<std::int32_t> selection;
    };
    const Case cases[] = {
        {0.25, 1023, first1024},                                      // 1024 within r: all of them
        {-0.25, 1024.25, first1024},                                  // 1025 within r: the 1024 nearest
        {549.75, 5000, nearest(distancesTo(1, x, {549.75}), 1024)},   // every sample within r
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << " " << c.r);
        expectEstimateOfSelection(1, 1.2, -c.r, x, f, c.selection, {c.target});
    }

    // More than 1024 samples are accepted by the selection by number as well.
    Record byNumber(1, x, f, {7.25, 333.5}, 1.2, 16);
    ASSERT_EQ(byNumber.run(), 0) << byNumber.error();
    EXPECT_TRUE(std::isfinite(byNumber.ds().starF[0]));
    EXPECT_TRUE(std::isfinite(byNumber.ds().starF[1]));
}

TEST(LocalKriging, ASingularLocalSystemGivesNaNForItsTargetAlone)
{
    // Samples at 0 and 2e-12 are distinct, but with Beta 1.99 their system is
    // numerically singular; targets away from them are unaffected.
    const std::vector<double> x = {0, 2e-12, 5, 6, 7, 8};
    const std::vector<double> f = {1, 2, 3, 4, 5, 6};
    for (double subKriging : {2.0, -1e-3}) {
        Record r(1, x, f, {1e-12, 6.5, 7, -3}, 1.99, subKriging);
        ASSERT_EQ(r.run(), 0) << r.error();
        EXPECT_TRUE(std::isnan(r.ds().starF[0])) << subKriging;
        EXPECT_NEAR(r.ds().starF[1], 4.5, 1e-12) << subKriging;
        EXPECT_NEAR(r.ds().starF[2], 5, 1e-12) << subKriging;
        EXPECT_TRUE(std::isnan(r.ds().starF[3])) << subKriging;
    }
}

TEST(LocalKriging, 1024ParametersAreRefusedByEveryKrigingVariant)
{
    // 1025 samples in 1024 parameters: the origin and the unit vectors.
    const std::int32_t nbDim = 1024;
    std::vector<double> x(static_cast<std::size_t>(nbDim + 1) * nbDim, 0.0);
    for (std::int32_t i = 0; i < nbDim; ++i)
        x[static_cast<std::size_t>(i + 1) * nbDim + i] = 1;
    const std::vector<double> f = uniform(nbDim + 1, 0, 1, 81);
    const std::vector<double> target(nbDim, 0.5);
    const std::pair<double, std::string> cases[] = {
        {-1, "#ERROR: too many parameters for SubKriging by distance (1024D, at most 1023D)"},
        {5, "#ERROR: SubKriging out of range (1025 <= SubKriging <= 1024)"},
        {0, "#ERROR: too much data for Kriging (Tip: use the SubKriging optional parameter)"},
    };
    for (const auto& [subKriging, message] : cases) {
        Record r(nbDim, x, f, target, 1.5, subKriging);
        const std::int64_t before = nbLiveEngineBlocks();
        EXPECT_EQ(r.run(), 1);
        EXPECT_EQ(r.error(), message);
        EXPECT_EQ(nbLiveEngineBlocks(), before);
    }
}
