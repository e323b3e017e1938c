// The distance-class statistics of GpStatsNd.
#include "test_support.h"
#include "engine/sort_index.h"
#include "worksheet/gp_statistics.h"
#include "worksheet/workers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace test;

namespace {

// The cell expected as the mean distance and semivariance of a class that holds no pair.
const CellValue notAvailable = CellValue::error(42);

// The row of a class: number, bound, centre, mean distance, semivariance, count.
std::vector<CellValue> classRow(int number, double bound, double centre, double meanDistance, double semivariance,
                                int nbPairs)
{
    // The six cells are in the column order of a table row.
    return {number, bound, centre, meanDistance, semivariance, nbPairs};
}

std::vector<CellValue> emptyClassRow(int number, double bound, double centre)
{
    // An empty class still shows its number, bound and centre, with a count of 0.
    return {number, bound, centre, notAvailable, notAvailable, 0};
}

class GpStatistics : public NoLeak {};

// ---------------------------------------------------------------- worked tables

TEST_F(GpStatistics, PairsOnABoundBelongToTheClassAbove)
{
    // Samples 0, 1, 2 of values 0, 1, 3: pairs at distances 1, 2, 1 with
    // squared differences 1, 9, 4.
    const CellMatrix expected = cellRows({
        emptyClassRow(1, 2.0 * 1 / 2, 2.0 * 0.5 / 2),
        classRow(2, 2, 2.0 * 1.5 / 2, 4.0 / 3, 14.0 / 6, 3),
        {"Global", 2.0, 1.0, 4.0 / 3, 14.0 / 3 * 0.5, 3},
    });
    // dmax is 2, so the two classes have bounds 1 and 2 and centres 0.5 and 1.5. Both pairs at
    // distance 1 are not below bound 1, so all three pairs fall in class 2. That class has mean
    // distance (1 + 2 + 1) / 3 and semivariance 14 / (2 * 3). The Global row has bound dmax,
    // centre dmax / 2 and semivariance half the mean squared difference.
    EXPECT_EQ(GpStatsNd(2, 0, valueColumn({0, 1, 2}), valueColumn({0, 1, 3})), expected);
    // The same samples one per column.
    EXPECT_EQ(GpStatsNd(2, 0, cellRow({0, 1, 2}), cellRow({0, 1, 3})), expected);
}

TEST_F(GpStatistics, TheUnitSquare)
{
    // Four sides at 1, two diagonals at the largest distance, sqrt 2; the
    // squared differences of the values 0, 1, 2, 4 add up to 35.
    const double dmax = std::sqrt(2.0);
    // The bounds are sqrt 2 / 2 (about 0.707) and sqrt 2. Every pair is at least 1 apart, so class
    // 1 stays empty and all 6 pairs land in class 2. Its mean distance is (4 + 2 sqrt 2) / 6,
    // about 1.138071, and its semivariance is 35 / (2 * 6).
    const CellMatrix table = GpStatsNd(2, 0, cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), valueColumn({0, 1, 2, 4}));
    ASSERT_EQ(table.nbRows(), 3u);
    ASSERT_EQ(table.nbColumns(), 6u);
    EXPECT_EQ(cellRows({{table(0, 0), table(0, 1), table(0, 2), table(0, 3), table(0, 4), table(0, 5)}}),
              cellRows({emptyClassRow(1, dmax * 1 / 2, dmax * 0.5 / 2)}));
    EXPECT_EQ(table(1, 0), CellValue(2));
    EXPECT_EQ(table(1, 1), CellValue(dmax));
    EXPECT_EQ(table(1, 2), CellValue(dmax * 1.5 / 2));
    EXPECT_DOUBLE_EQ(table(1, 3).numericValue(), (4 + 2 * dmax) / 6);
    EXPECT_NEAR(table(1, 3).numericValue(), 1.138071, 1e-6);
    EXPECT_EQ(table(1, 4), CellValue(35.0 / 12));
    EXPECT_EQ(table(1, 5), CellValue(6));
    // Global: sums in pair order, (0,1) (0,2) (0,3) (1,2) (1,3) (2,3).
    const double sumDistance = 1 + 1 + dmax + dmax + 1 + 1;
    EXPECT_EQ(cellRows({{table(2, 0), table(2, 1), table(2, 2), table(2, 3), table(2, 4), table(2, 5)}}),
              cellRows({{"Global", dmax, dmax * 0.5, sumDistance / 6, 35.0 / 6 * 0.5, 6}}));
}

TEST_F(GpStatistics, OneClassHoldsEveryPair)
{
    // With one class, the only bound is dmax, so the class row must repeat the Global row over all
    // 10 pairs of the 5 samples. Means and semivariances are compared to within a few ulps rather
    // than exactly.
    const CellMatrix x = cells({{0, 0.5}, {2, 1}, {1, 3}, {4, 4}, {3, 0}});
    const CellMatrix f = valueColumn({1, 4, 2, 8, 5});
    const CellMatrix table = GpStatsNd(1, 0, x, f);
    ASSERT_EQ(table.nbRows(), 2u);
    EXPECT_EQ(table(0, 0), CellValue(1));
    EXPECT_EQ(table(1, 0), CellValue("Global"));
    EXPECT_EQ(table(0, 1), table(1, 1));
    EXPECT_EQ(table(0, 2), table(1, 2));
    EXPECT_DOUBLE_EQ(table(0, 3).numericValue(), table(1, 3).numericValue());
    EXPECT_DOUBLE_EQ(table(0, 4).numericValue(), table(1, 4).numericValue());
    EXPECT_EQ(table(0, 5), CellValue(10));
    EXPECT_EQ(table(1, 5), CellValue(10));
}

// Each pair lies in the first class whose bound exceeds its distance, those
// at the largest distance in the last class; the counts add up to all pairs.
TEST_F(GpStatistics, CountsAreThoseOfTheFirstBoundAboveEachDistance)
{
    // A lattice: many pairs share a distance, many lie on bounds.
    std::vector<std::vector<CellValue>> rows;
    // A 5 by 3 lattice at (i, 2 j) with values i * j % 4: 15 points and 15 * 14 / 2 = 105 pairs.
    std::vector<double> px;
    std::vector<double> py;
    std::vector<double> values;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            rows.push_back({i, 2 * j});
            px.push_back(i);
            py.push_back(2 * j);
            values.push_back(i * j % 4);
        }
    const CellMatrix x = cellRows(rows);
    const CellMatrix f = valueColumn(values);
    for (int nbClass = 1; nbClass <= 9; ++nbClass) {
        SCOPED_TRACE(nbClass);
        const CellMatrix table = GpStatsNd(nbClass, 0, x, f);
        ASSERT_EQ(table.nbRows(), static_cast<std::size_t>(nbClass) + 1);
        // dmax is read from the Global row. It must be the corner-to-corner distance from (0, 0)
        // to (4, 4), sqrt 32.
        const double dmax = table(nbClass, 1).numericValue();
        EXPECT_EQ(dmax, std::sqrt(4.0 * 4.0 + 4.0 * 4.0));
        std::vector<int> counts(nbClass);
        std::vector<double> sums(nbClass);
        for (std::size_t a = 0; a < px.size(); ++a)
            for (std::size_t b = a + 1; b < px.size(); ++b) {
                const double d = std::sqrt((px[a] - px[b]) * (px[a] - px[b]) + (py[a] - py[b]) * (py[a] - py[b]));
                int c = 0;
                // The pair moves up while its distance is not below the bound of class c. The last
                // class takes whatever remains, including pairs at dmax. The bound expression is
                // the same one checked below, so pairs lying exactly on a bound are placed the
                // same way.
                while (c < nbClass - 1 && !(d < dmax * (c + 1) / nbClass))
                    ++c;
                ++counts[c];
                sums[c] += d;
            }
        int total = 0;
        for (int c = 0; c < nbClass; ++c) {
            // The last bound is dmax itself. The other bounds are dmax * (c + 1) / nbClass.
            EXPECT_EQ(table(c, 1), CellValue(c + 1 == nbClass ? dmax : dmax * (c + 1) / nbClass));
            EXPECT_EQ(table(c, 5), CellValue(counts[c]));
            if (counts[c] == 0)
                EXPECT_EQ(table(c, 3), notAvailable);
            else
                EXPECT_NEAR(table(c, 3).numericValue(), sums[c] / counts[c], 1e-12);  // summed in another order
            total += counts[c];
        }
        EXPECT_EQ(total, 105);
        EXPECT_EQ(table(nbClass, 5), CellValue(105));
    }
}

// ---------------------------------------------------------------- against every pair sorted

// The table computed the long way: every pair's distance and squared
// difference held at once, the pairs sorted by distance and walked class
// after class; the class sums run in that sorted order.
struct SortedPairsTable {
    // Bounds and per-class sums and counts come from the sorted walk. dmax and the all-pairs
    // totals are summed in the order (i, k) of the pair loop, which is what lets the Global row
    // match exactly.
    std::vector<double> bounds;
    std::vector<double> sumDistance;
    std::vector<double> sumSquaredDiff;
    std::vector<std::int32_t> nbPairs;
    double dmax = 0;
    double sumAllDistances = 0;
    double sumAllSquaredDiffs = 0;
    std::int32_t nbAllPairs = 0;
};

// x holds nbDim coordinates per sample, sample after sample, and f holds one value per sample.
// With fewer than two samples there are no pairs, and dmax stays 0.
SortedPairsTable sortedPairsTable(std::int32_t nbDim, const std::vector<double>& x, const std::vector<double>& f,
                                  std::int32_t nbClass)
{
    const auto n = static_cast<std::int32_t>(f.size());
    SortedPairsTable t;
    std::vector<double> distance;
    std::vector<double> squaredDiff;
    for (std::int32_t i = 0; i + 1 < n; ++i)
        for (std::int32_t k = i + 1; k < n; ++k) {
            const double d = std::sqrt(squaredDistance(nbDim, &x[i * nbDim], &x[k * nbDim]));
            const double diff = f[i] - f[k];
            distance.push_back(d);
            squaredDiff.push_back(diff * diff);
            t.dmax = std::max(t.dmax, d);
            t.sumAllDistances += d;
            t.sumAllSquaredDiffs += diff * diff;
        }
    t.nbAllPairs = static_cast<std::int32_t>(distance.size());
    std::vector<std::int32_t> index(distance.size());
    for (std::int32_t m = 0; m < t.nbAllPairs; ++m)
        index[m] = m;
    // The class walk below needs index to list the pairs by increasing distance, so that c only
    // ever moves forward. The last argument is the last index, n pairs minus one.
    sortIndex(distance.data(), index.data(), 0, t.nbAllPairs - 1);
    for (std::int32_t c = 0; c < nbClass; ++c)
        t.bounds.push_back(t.dmax * (c + 1) / nbClass);
    // Forcing the last bound to dmax keeps the largest pairs in the last class whatever the
    // rounding of dmax * nbClass / nbClass.
    t.bounds.back() = t.dmax;
    t.sumDistance.assign(nbClass, 0);
    t.sumSquaredDiff.assign(nbClass, 0);
    t.nbPairs.assign(nbClass, 0);
    std::int32_t c = 0;
    for (const std::int32_t m : index) {
        // Because the pairs arrive by increasing distance, c never has to step back. The c + 1 <
        // nbClass test stops at the last class.
        while (c + 1 < nbClass && !(distance[m] < t.bounds[c]))
            ++c;
        t.sumDistance[c] += distance[m];
        t.sumSquaredDiff[c] += squaredDiff[m];
        ++t.nbPairs[c];
    }
    return t;
}

struct SampleSet {
    const char* name;
    std::int32_t nbDim;
    // x holds nbDim coordinates per sample, one sample after another.
    std::vector<double> x;  // by rows
    std::vector<double> f;

    // Lets googletest print a parameter by its name.
    friend void PrintTo(const SampleSet& s, std::ostream* os) { *os << s.name; }
};

SampleSet uniformSamples(const char* name, std::int32_t nbDim, std::int32_t n, bool tiedValues)
{
    SampleSet s{name, nbDim, {}, {}};
    // The seed depends only on n, so each set is the same on every run.
    std::mt19937_64 generator(4242 + n);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::int32_t i = 0; i < n; ++i) {
        double value = 0;
        for (std::int32_t j = 0; j < nbDim; ++j) {
            s.x.push_back(unit(generator));
            value += std::sin(3.0 * (j + 1) * s.x.back());
        }
        // Tied values are drawn from 0, 1 and 2, since the uniform draw stays below 1. Many pairs
        // then share a squared difference. Untied values follow a smooth function of the
        // coordinates plus a little noise.
        s.f.push_back(tiedValues ? std::floor(3 * unit(generator)) : value + 0.1 * unit(generator));
    }
    return s;
}

// A lattice of nb0 by nb1 points, spacing h from origin: many pairs share a
// distance, and many lie exactly on class bounds.
SampleSet latticeSamples(const char* name, std::int32_t nb0, std::int32_t nb1, double origin, double h)
{
    // A single column (nb1 of 1) makes a one-dimensional line of nb0 points.
    SampleSet s{name, nb1 > 1 ? 2 : 1, {}, {}};
    for (std::int32_t i = 0; i < nb0; ++i)
        for (std::int32_t j = 0; j < nb1; ++j) {
            s.x.push_back(origin + h * i);
            if (nb1 > 1)
                s.x.push_back(origin + h * j);
            // Values (7 i + 3 j) % 5 lie between 0 and 4.
            s.f.push_back((i * 7 + j * 3) % 5);
        }
    return s;
}

class GpStatsAgainstSortedPairs : public NoLeakWithParam<SampleSet> {};

// Bounds, counts and the row "Global" are those of the sorted walk to the
// bit; the class means and semivariances, summed in another order, agree to
// 1e-12 relative.
TEST_P(GpStatsAgainstSortedPairs, SameClassesSameSums)
{
    const SampleSet& s = GetParam();
    const auto n = static_cast<std::int32_t>(s.f.size());
    std::vector<std::vector<CellValue>> rows(n);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < s.nbDim; ++j)
            rows[i].emplace_back(s.x[i * s.nbDim + j]);
    const CellMatrix x = cellRows(rows);
    const CellMatrix f = valueColumn(s.f);
    // The tolerance is relative to the expected value, so an expected 0 must be matched exactly.
    const auto near = [](double value, double expected) {
        return std::fabs(value - expected) <= 1e-12 * std::fabs(expected);
    };
    // Counts from 1 upwards, including 1000, which leaves many classes empty on these sets.
    for (const std::int32_t nbClass : {1, 2, 3, 4, 5, 6, 7, 10, 12, 13, 60, 64, 1000}) {
        SCOPED_TRACE(nbClass);
        const SortedPairsTable expected = sortedPairsTable(s.nbDim, s.x, s.f, nbClass);
        const CellMatrix table = GpStatsNd(nbClass, 0, x, f);
        ASSERT_EQ(table.nbRows(), static_cast<std::size_t>(nbClass) + 1);
        for (std::int32_t c = 0; c < nbClass; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(table(c, 1), CellValue(expected.bounds[c]));
            // ASSERT stops the class here, so the means below are only compared when both sides
            // divide by the same count.
            ASSERT_EQ(table(c, 5), CellValue(expected.nbPairs[c]));
            if (expected.nbPairs[c] == 0) {
                EXPECT_EQ(table(c, 3), notAvailable);
                EXPECT_EQ(table(c, 4), notAvailable);
                continue;
            }
            EXPECT_PRED2(near, table(c, 3).numericValue(), expected.sumDistance[c] / expected.nbPairs[c]);
            // The semivariance is half the mean squared difference of the class's pairs.
            EXPECT_PRED2(near, table(c, 4).numericValue(), expected.sumSquaredDiff[c] / (2.0 * expected.nbPairs[c]));
        }
        EXPECT_EQ(cellRows({{table(nbClass, 0), table(nbClass, 1), table(nbClass, 2), table(nbClass, 3),
                             table(nbClass, 4), table(nbClass, 5)}}),
                  cellRows({{"Global", expected.dmax, expected.dmax * 0.5,
                             expected.sumAllDistances / expected.nbAllPairs,
                             expected.sumAllSquaredDiffs / expected.nbAllPairs * 0.5, expected.nbAllPairs}}));
    }
}

// The test names come from each set's name through the generator lambda.
INSTANTIATE_TEST_SUITE_P(Statistics, GpStatsAgainstSortedPairs,
                         ::testing::Values(uniformSamples("Uniform2d", 2, 400, false),
                                           uniformSamples("Uniform3d", 3, 250, false),
                                           uniformSamples("Uniform1dTiedValues", 1, 300, true),
                                           latticeSamples("Line", 61, 1, 0, 1),
                                           latticeSamples("Lattice", 21, 13, 0, 1),
                                           latticeSamples("LatticeFarFromTheOrigin", 16, 16, 1e6, 0.1)),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- samples

TEST_F(GpStatistics, ScalingMeasuresDistancesOnTheScaledParameters)
{
    // The values are shared by every call below.
    const CellMatrix f = valueColumn({1, 2, 4});
    // One parameter from 0 to 10: scaled to 0 .. 1.
    EXPECT_EQ(GpStatsNd(2, 0, valueColumn({0, 5, 10}), f)(2, 1), CellValue(10.0));
    for (const std::int32_t scaling : {1, -1})
        EXPECT_EQ(GpStatsNd(2, scaling, valueColumn({0, 5, 10}), f), GpStatsNd(2, 0, valueColumn({0, 0.5, 1}), f));
    // A constant parameter adds nothing, scaled or not.
    for (const std::int32_t scaling : {0, 1})
        EXPECT_EQ(GpStatsNd(3, scaling, cells({{0, 7}, {5, 7}, {10, 7}, {2, 7}}), valueColumn({1, 2, 4, 3})),
                  GpStatsNd(3, scaling, valueColumn({0, 5, 10, 2}), valueColumn({1, 2, 4, 3})));
}

TEST_F(GpStatistics, IncompleteSamplesAreLeftOut)
{
    // The table of the three complete samples that every spoilt input must reproduce.
    const CellMatrix expected = GpStatsNd(3, 0, cells({{0, 0}, {1, 0}, {0, 2}}), valueColumn({1, 2, 4}));
    for (const CellValue& spoilt : {blank, CellValue("1"), CellValue(false), CellValue::error(7)}) {
        // Sample 1 has a spoilt value, so it drops out together with its parameters (9, 9).
        EXPECT_EQ(GpStatsNd(3, 0, cells({{0, 0}, {9, 9}, {1, 0}, {0, 2}}), cellColumn({1, spoilt, 2, 4})), expected);
        // Sample 2 has a spoilt parameter, so it drops out together with its value 3.
        EXPECT_EQ(GpStatsNd(3, 0, cells({{0, 0}, {1, 0}, {spoilt, 9}, {0, 2}}), valueColumn({1, 2, 3, 4})), expected);
    }
    // Five points by rows, ten pairs.
    EXPECT_EQ(GpStatsNd(1, 0, cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}}), valueColumn({1, 2, 3, 4, 5}))(1, 5),
              CellValue(10));
}

// ---------------------------------------------------------------- failures

const CellMatrix x52 = cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}});

// Several cases break more than one rule. ValuesInABlock and TooFewCompleteBeforeTheClasses also
// ask for 0 classes, yet their shape or count message wins. So the size checks and the count of
// complete samples come before the class range. In TooFewCompleteBeforeTheClasses the blank value
// leaves 2 complete points, one short of the 3 required in 2D.
const FailureCase failureCases[] = {
    {"ValuesInABlock", [] { return GpStatsNd(0, 0, x52, cells({{1, 2, 3}, {4, 5, 6}})); },
     "#ERROR: inconsistent data sizes"},
    {"TooFewRows", [] { return GpStatsNd(2, 0, x52, valueColumn({1, 2, 3, 4})); }, "#ERROR: inconsistent data sizes"},
    {"ValuesInARowAgainstPointsByRows", [] { return GpStatsNd(2, 0, x52, cellRow({1, 2, 3, 4, 5})); },
     "#ERROR: inconsistent data sizes"},
    {"TooFewCompleteBeforeTheClasses",
     [] { return GpStatsNd(0, 0, cells({{0, 0}, {1, 0}, {0, 1}}), cellColumn({1, blank, 3})); },
     "#ERROR: too few data, a minimum of 3 points are required in 2D"},
    {"Duplicates", [] { return GpStatsNd(2, 0, valueColumn({0, 1, 0}), valueColumn({1, 2, 3})); },
     "#ERROR: duplicates in the set of parameters"},
    {"NoClass", [] { return GpStatsNd(0, 0, x52, valueColumn({1, 2, 3, 4, 5})); },
     "#ERROR: NbClass out of range (1 <= NbClass <= 1048575)"},
    {"NegativeClasses", [] { return GpStatsNd(-3, 1, x52, valueColumn({1, 2, 3, 4, 5})); },
     "#ERROR: NbClass out of range (1 <= NbClass <= 1048575)"},
    // With the row "Global", more classes make more rows than a worksheet has.
    {"MoreRowsThanASheet", [] { return GpStatsNd(1048576, 0, x52, valueColumn({1, 2, 3, 4, 5})); },
     "#ERROR: NbClass out of range (1 <= NbClass <= 1048575)"},
    {"LargestInteger",
     [] { return GpStatsNd(std::numeric_limits<std::int32_t>::max(), 0, x52, valueColumn({1, 2, 3, 4, 5})); },
     "#ERROR: NbClass out of range (1 <= NbClass <= 1048575)"},
};

class GpStatsFailureTest : public NoLeakWithParam<FailureCase> {};

TEST_P(GpStatsFailureTest, FirstFailingStepDecidesTheText)
{
    // The whole outcome must be a failure carrying exactly the listed text.
    EXPECT_EQ(outcomeOf(GetParam().call), failure(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Statistics, GpStatsFailureTest, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- lack of memory

const CellMatrix xMemory = cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}});
const CellMatrix fMemory = valueColumn({1, 2, 3, 4, 5});

CellMatrix memoryCall()
{
    // Scaling is turned on here.
    return GpStatsNd(3, 1, xMemory, fMemory);
}

// The engine's blocks of a call, in order: the record, the five arrays, the
// buffer of the sample check and its two work arrays (without which it still
// answers), then the coordinates by parameter, the distances and squared
// differences of one sample's pairs, and the classes.
TEST_F(GpStatistics, EveryFailedEngineAllocationIsReportedAndReleasesEverything)
{
    // The 13 blocks are those listed above. Numbered from 0, they are the record, arrays 1 to 5,
    // the buffer at 6, and its work arrays at 7 and 8, whose refusal still lets the call answer.
    ASSERT_NO_FATAL_FAILURE(expectEachEngineBlockRefusedCleanly(memoryCall, 13, {}, {7, 8}));
    // The four work arrays are all asked for before any is tested.
    const std::int64_t liveBefore = nbLiveEngineBlocks();
    // Refusing from block 9 on (the coordinates) must still count all 13 requests, since the last
    // four are asked for before any is tested. The call must leave as many live engine blocks as
    // before.
    AllocationFailureScope failFromThePairs(9, true);
    EXPECT_EQ(outcomeOf(memoryCall), failure("#ERROR: out of memory"));
    EXPECT_EQ(failFromThePairs.nbAllocations(), 13);
    EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
}

TEST_F(GpStatistics, MorePairsThan32BitsCanNumberAreOutOfMemory)
{
    // 65537 samples make 2^31 + 32768 pairs.
    std::vector<CellValue> x;
    // 65537 * 65536 / 2 = 2^31 + 32768 pairs, one more than a 32-bit signed count can hold.
    for (int i = 0; i < 65537; ++i)
        x.emplace_back(i);
    const CellMatrix xs = cellColumn(x);
    EXPECT_EQ(outcomeOf([&] { return GpStatsNd(2, 0, xs, xs); }), failure("#ERROR: out of memory"));
}

// A heap that refuses the result reads as the same message as the engine's
// refusals, never as the runtime library's text.
TEST_F(GpStatistics, AResultThatCannotBeCreatedIsOutOfMemoryAndReleasesEverything)
{
    const std::int64_t liveBefore = nbLiveEngineBlocks();
    int nbRefused = 0;
    // FailingNewScope is raised one k at a time until the call yields a result. The cap of 1000
    // keeps the loop from running on.
    for (int k = 0;; ++k) {
        SCOPED_TRACE(k);
        ASSERT_LT(k, 1000);
        Outcome outcome;
        // No exception, std::bad_alloc included, may escape. A refusal must come back as the
        // failure text.
        EXPECT_NO_THROW(outcome = outcomeOf([&] {
                            FailingNewScope fail(k);
                            return memoryCall();
                        }));
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
        if (outcome.result)
            break;
        EXPECT_EQ(outcome, failure("#ERROR: out of memory"));
        ++nbRefused;
    }
    // At least one pass must have been refused, or the loop tested nothing.
    EXPECT_GT(nbRefused, 0);
}

} // namespace
