/*
 * Checks the engine's one-parameter linear interpolation, its sort of one-parameter samples, its
 * handling of refused allocations for linear and Akima, and its bilinear interpolation on tables.
 * Each test builds a Record in the order the engine needs: prepare the sizes, setMethod, allocate,
 * fill dataX and dataF, checkDataSet, then copy the targets into starX and run interpolate or a
 * method entry directly. Results are compared exactly, either with the stated form recomputed in
 * the test or with linearEval and bilinearEval, which search each target on their own. Samples and
 * targets come from seeded generators, so every run sees the same data.
 */
#include "engine/engine.h"
#include "engine/linear.h"
#include "tests/engine/interp_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace interp_test;

// Runs the whole one-parameter path with method -1 and code linear1d, so the results come from the
// engine's entry rather than from linearEval alone.
Values runLinear(const Values& x, const Values& f, const Values& targets)
{
    return interpolateOneDim(-1, linear1d, x, f, targets);
}

// Distinct abscissae in random order (more than the sort's short-range
// limit, so that the full sort runs) and their values.
Samples shuffledSamples(std::size_t n, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    Samples s;
    // Abscissa i lies in [i, i + 0.7), so consecutive ones differ by more than 0.3 and all are
    // distinct and ascending before the shuffle; each sample draws x first and then f, so the seed
    // fixes both.
    for (std::size_t i = 0; i < n; ++i) {
        s.x.push_back(static_cast<double>(i) + 0.7 * unit(random));
        s.f.push_back(std::sin(3 * unit(random)) * 10);
    }
    // One permutation reorders x and f together, so each value stays with its abscissa.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    Samples shuffled;
    for (std::size_t i : order) {
        shuffled.x.push_back(s.x[i]);
        shuffled.f.push_back(s.f[i]);
    }
    return shuffled;
}

} // namespace

// ---------------------------------------------------------------- linear

TEST(LinearInterp, SampleValuesExactlyAndTheStatedFormBetween)
{
    std::mt19937 random(1);
    const Samples s = shuffledSamples(80, random);
    // The checks at the samples below expect target k, for k below the number of samples, to sit
    // on sample k's abscissa, so they rely on spreadTargets putting the samples' own abscissae
    // first, in their order.
    const Values targets = spreadTargets(s.x, random);
    const Values got = runLinear(s.x, s.f, targets);

    // The segment of each target, found independently over the sorted samples.
    std::vector<std::size_t> byX(s.x.size());
    std::iota(byX.begin(), byX.end(), 0);
    std::sort(byX.begin(), byX.end(), [&](std::size_t a, std::size_t b) { return s.x[a] < s.x[b]; });
    const std::size_t largest = byX.back();
    // The search stops at the start of the last segment, at most n - 2. A target below the
    // smallest sample extrapolates along the first segment, one above the largest along the last,
    // and one equal to an inner sample starts the segment to its right.
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const double x = targets[k];
        std::size_t a = 0;
        while (a + 2 < byX.size() && s.x[byX[a + 1]] <= x)
            ++a;
        const std::size_t A = byX[a];
        const std::size_t B = byX[a + 1];
        // This is the engine's stated form with A and B in this order, and it is compared with
        // EXPECT_EQ, so the engine must evaluate the same expression to the bit.
        const double expected = s.f[A] + (x - s.x[A]) * (s.f[A] - s.f[B]) / (s.x[A] - s.x[B]);
        EXPECT_EQ(got[k], expected) << "target " << x;
        // The largest abscissa is the end of the last segment, where the form need not round to
        // its own sample value (see the next test). Only the other samples are held to their exact
        // values.
        if (k < s.x.size() && k != largest) {
            EXPECT_EQ(got[k], s.f[k]) << "at sample " << k;
        }
    }
}

TEST(LinearInterp, LargestAbscissaIsTheEndOfTheLastSegment)
{
    // f_A + (x_B - x_A)(f_A - f_B)/(x_A - x_B) rounds away from f_B here.
    const Values got = runLinear({1, 0}, {0.1, 0.7}, {0, 1});
    // Sorted, A is x = 0 with f = 0.7 and B is x = 1 with f = 0.1. Target 0 gives 0.7 + 0, and
    // target 1 stays on the same segment and gives 0.7 + (0.7 - 0.1)/(-1) as computed, not the
    // stored 0.1.
    EXPECT_EQ(got[0], 0.7);
    EXPECT_EQ(got[1], 0.7 + (1 - 0.0) * (0.7 - 0.1) / (0.0 - 1));
    EXPECT_NE(got[1], 0.1);
}

TEST(LinearInterp, ExtrapolatesAlongTheEndSegments)
{
    struct Case {
        Values x, f, targets, expected;
    };
    // First case: below 1 the slope is 2, so -1 gives -2; from 1 on it is 0.5, so 7 gives 2 + 6 ×
    // 0.5 = 5. Second case, sorted to x = 2, 4 with f = 1, 5: the slope is 2, so -10 gives 1 - 12
    // × 2 = -23 and 100 gives 1 + 98 × 2 = 197.
    const Case cases[] = {
        {{0, 1, 3}, {0, 2, 3}, {-1, -0.5, 0.5, 2, 5, 7}, {-2, -1, 1, 2.5, 4, 5}},
        {{4, 2}, {5, 1}, {-10, 2, 3, 4, 100}, {-23, 1, 3, 5, 197}},  // two samples: one segment
    };
    for (const Case& c : cases)
        EXPECT_EQ(runLinear(c.x, c.f, c.targets), c.expected);
}

TEST(LinearInterp, OrderOfTheSamplesChangesNothing)
{
    std::mt19937 random(2);
    const Samples s = shuffledSamples(200, random);
    const Values targets = spreadTargets(s.x, random);
    const Samples ascending = ascendingByX(s);
    const Samples descending = reversed(ascending);

    // The ascending samples give the reference, and the descending and shuffled orders must match
    // it to the bit.
    const Values expected = runLinear(ascending.x, ascending.f, targets);
    for (const Samples* order : {&descending, &s}) {
        Record record;
        fillOneDim(record, -1, order->x, order->f, targets);
        char errorText[errorTextSize];
        ASSERT_EQ(interpolate(*record, errorText), 0);
        EXPECT_EQ(record.results(), expected);
        // After the call the record still holds the samples in the caller's order, so any
        // reordering done during interpolation leaves the given arrays as they came.
        EXPECT_EQ(record.abscissae(0, order->x.size()), order->x);
        EXPECT_EQ(record.values(0, order->f.size()), order->f);
    }
}

// Sorting the samples once before the check changes no result of the two
// methods that allow it, moves no sample of any other method or of several
// parameters, and leaves the samples where they stand when its work space
// is refused; duplicates are still refused afterwards.
TEST(SortOneParameterSamples, OnlyForLinearAndAkimaAndWithoutChangingTheirResults)
{
    std::mt19937 random(9);
    const Samples s = shuffledSamples(200, random);
    const Samples ascending = ascendingByX(s);
    const Values targets = spreadTargets(s.x, random);
    struct Case {
        double method;
        std::int32_t methodCode;
        std::int32_t nbDim;
        bool sorts;
    };
    // Only the one-parameter linear and Akima cases expect their samples sorted. The other three,
    // including Akima on two parameters, must leave them where they stand.
    for (const Case c : {Case{-1, linear1d, 1, true}, Case{-2, akima, 1, true}, Case{0, nearestNeighbor, 1, false},
                         Case{1.5, kriging, 1, false}, Case{-2, akima, 2, false}}) {
        // Two-parameter cases have no reference results, and for them only the abscissae are
        // checked below.
        const Values expected =
            c.nbDim == 1 ? interpolateOneDim(c.method, c.methodCode, s.x, s.f, targets) : Values();
        // With failing -1 the scope is set at allocation 1000, which the test counts as no refusal
        // (sorted needs failing < 0). With 0 or 1 an allocation is refused, and the samples must
        // then stay as given.
        for (const int failing : {-1, 0, 1}) {
            Record record;
            // With two parameters the 200 abscissae form 100 points and only the first 100 values
            // are copied; with one parameter nbData is 200.
            const std::size_t nbData = s.x.size() / c.nbDim;
            record.prepare(c.nbDim, nbData, targets.size() / c.nbDim);
            char errorText[errorTextSize];
            ASSERT_EQ(setMethod(*record, c.method, errorText), 0);
            record.allocate();
            std::copy(s.x.begin(), s.x.end(), record->dataX);
            std::copy(s.f.begin(), s.f.begin() + nbData, record->dataF);
            {
                // The scope closes before checkDataSet and interpolate, so the refusal reaches
                // only the sort.
                AllocationFailureScope failure(failing < 0 ? 1000 : failing);
                sortOneParameterSamples(*record);
            }
            const bool sorted = c.sorts && failing < 0;
            EXPECT_EQ(record.abscissae(0, s.x.size()), sorted ? ascending.x : s.x) << c.method << " " << failing;
            if (c.nbDim != 1)
                continue;
            EXPECT_EQ(record.values(0, nbData), sorted ? ascending.f : s.f) << c.method << " " << failing;
            // The check must accept the samples whether the sort moved them or not.
            ASSERT_EQ(checkDataSet(*record, errorText), 0) << errorText;
            std::copy(targets.begin(), targets.end(), record->starX);
            ASSERT_EQ(interpolate(*record, errorText), 0) << errorText;
            // Sorting first must not change a single bit of the results.
            EXPECT_TRUE(sameBits(record.results(), expected)) << c.method << " " << failing;
        }
    }

    // The check's refusals stand: a duplicate found among the sorted samples,
    // and a NaN, before which nothing moves.
    Samples withDuplicate = s;
    // The two abscissae differ by only 5e-13, yet the check still reports them as duplicates once
    // the sort has made them neighbours.
    withDuplicate.x[150] = withDuplicate.x[20] + 5e-13;
    Samples withNaN = s;
    // With a NaN among the abscissae the sort moves nothing, so is_sorted stays false and the
    // check gives the non-finite message.
    withNaN.x[70] = std::nan("");
    const struct {
        const Samples* samples;
        bool sorts;
        const char* message;
    } refused[] = {{&withDuplicate, true, "#ERROR: duplicates in the set of parameters"},
                   {&withNaN, false, "#ERROR: non-finite value in the set of parameters"}};
    for (const auto& r : refused) {
        Record record;
        // No targets, since only the sort and the check run here.
        record.prepare(1, s.x.size(), 0);
        char errorText[errorTextSize];
        ASSERT_EQ(setMethod(*record, -1, errorText), 0);
        record.allocate();
        std::copy(r.samples->x.begin(), r.samples->x.end(), record->dataX);
        std::copy(r.samples->f.begin(), r.samples->f.end(), record->dataF);
        sortOneParameterSamples(*record);
        EXPECT_EQ(std::is_sorted(record->dataX, record->dataX + s.x.size()), r.sorts) << r.message;
        EXPECT_NE(checkDataSet(*record, errorText), 0);
        EXPECT_STREQ(errorText, r.message);
    }
}

// Linear and Akima interpolation: the allocations whose refusal is reported,
// each with its status, leave the results unwritten and the samples as they
// came; a refused work space of the sort or of the search changes nothing.
TEST(OneParameterInterp, OutOfMemory)
{
    struct Case {
        const char* name;
        double method;
        std::int32_t methodCode;
        std::int32_t (*entry)(DataSet&, char*);
        std::vector<std::int32_t> reported;  // the status when allocation 0, 1, ... is refused
    };
    // Allocations within a case's list must be reported with their status, with the results
    // unwritten and the samples as given. Refusing any later allocation must be absorbed, giving
    // status 0 and the unrefused results.
    const Case cases[] = {
        {"linear", -1, linear1d, linearInterp, {1000}},  // the index array
        // The slopes and the derivatives, then the sort's index and staging arrays.
        {"Akima", -2, akima, akimaInterp, {1000, 1000, 1001, 1001}},
    };
    std::mt19937 random(3);
    const Samples s = shuffledSamples(100, random);
    const Values targets = spreadTargets(s.x, random);
    for (const Case& c : cases) {
        const Values expected = interpolateOneDim(c.method, c.methodCode, s.x, s.f, targets);
        // Each case runs with failAllAfter false and then true, and the expectations are the same
        // for both.
        for (const bool failAllAfter : {false, true})
            runWithEachAllocationRefused(
                c.entry, failAllAfter,
                [&](Record& record) {
                    fillOneDim(record, c.method, s.x, s.f, targets);
                    // -7 marks every result as unwritten, so a refusal can be seen to leave starF
                    // alone.
                    std::fill(record->starF, record->starF + targets.size(), -7.0);
                },
                [&](Record& record, int failing, std::int32_t status, const char* errorText) {
                    SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(failing));
                    // failing counts allocations from 0, so it indexes the reported statuses
                    // directly.
                    if (static_cast<std::size_t>(failing) < c.reported.size()) {
                        EXPECT_EQ(status, c.reported[failing]);
                        EXPECT_STREQ(errorText, "#ERROR: out of memory");
                        EXPECT_EQ(record.results(), Values(targets.size(), -7.0));
                        EXPECT_EQ(record.abscissae(0, s.x.size()), s.x);
                        EXPECT_EQ(record.values(0, s.f.size()), s.f);
                    } else {
                        EXPECT_EQ(status, 0);
                        EXPECT_EQ(record.results(), expected);
                    }
                });
    }
}

// Each target's segment comes from the previous target's where it can, and
// samples in ascending order are read where they stand; the results are those
// of linearEval's own search, to the bit, in every order of targets.
TEST(LinearInterp, EveryOrderOfTargetsGivesLinearEvalsResults)
{
    std::mt19937 random(6);
    const Samples shuffled = shuffledSamples(300, random);
    // The ascending copy covers samples read in place, and the shuffled one covers samples read
    // through a sort.
    for (const Samples& s : {shuffled, ascendingByX(shuffled)}) {
        std::vector<std::int32_t> index(s.x.size());
        std::iota(index.begin(), index.end(), 0);
        // index lists sample positions by ascending abscissa, the form linearEval takes. The
        // abscissae are distinct, so the order has no ties.
        std::sort(index.begin(), index.end(), [&](std::int32_t a, std::int32_t b) { return s.x[a] < s.x[b]; });
        const auto n = static_cast<std::int32_t>(s.x.size());
        for (const Values& targets : targetsInEveryOrder(s.x, random)) {
            Values expected;
            for (double t : targets)
                expected.push_back(linearEval(n, index.data(), s.x.data(), s.f.data(), t));
            EXPECT_TRUE(sameBits(runLinear(s.x, s.f, targets), expected)) << targets.size() << " targets";
        }
    }
}

TEST(LinearEval, ReadsTheSamplesThroughTheIndex)
{
    const double x[] = {5, 1, 3};
    const double f[] = {50, 10, 20};
    // Through the index the samples read as x = 1, 3, 5 with f = 10, 20, 50. Target 4 lies in [3,
    // 5] with slope 15 and gives 20 + 15 = 35, while 0 and 6 extrapolate to 10 - 5 = 5 and 50 + 15
    // = 65.
    const std::int32_t index[] = {1, 2, 0};
    const struct {
        double target, expected;
    } cases[] = {{0, 5}, {1, 10}, {2, 15}, {3, 20}, {4, 35}, {5, 50}, {6, 65}};
    for (const auto& c : cases)
        EXPECT_EQ(linearEval(3, index, x, f, c.target), c.expected) << c.target;
}

// ---------------------------------------------------------------- bilinear

namespace {

// A table as Interp2dTab lays it out: columns x0, rows x1, value(j, i) in
// row j and column i; point k = i + C j.
struct Table {
    Values x0;
    Values x1;
    std::vector<Values> value;  // [row j][column i]
};

// With asTable false, nbTabX0, nbTabX1 and the axis arrays stay unset and the same points go in as
// scattered data. setMethod with -1 must still choose bilinear for two parameters, as the
// assertion below requires.
void fillTable(Record& record, const Table& table, const Values& targets, bool asTable = true)
{
    const std::size_t nbCols = table.x0.size();
    const std::size_t nbRows = table.x1.size();
    record.prepare(2, nbCols * nbRows, targets.size() / 2);
    if (asTable) {
        // The table sizes go in before setMethod, and the axis arrays are copied only after
        // allocate.
        record->nbTabX0 = static_cast<std::int32_t>(nbCols);
        record->nbTabX1 = static_cast<std::int32_t>(nbRows);
    }
    char errorText[errorTextSize];
    ASSERT_EQ(setMethod(*record, -1, errorText), 0);
    ASSERT_EQ(record->methodCode, bilinear);
    record.allocate();
    for (std::size_t j = 0; j < nbRows; ++j)
        for (std::size_t i = 0; i < nbCols; ++i) {
            // Point k takes its coordinates at dataX[2k] and dataX[2k + 1]. With 4 columns, column
            // 1 of row 2 is point 9, at dataX[18] and dataX[19].
            const std::size_t k = i + nbCols * j;
            record->dataX[2 * k] = table.x0[i];
            record->dataX[2 * k + 1] = table.x1[j];
            record->dataF[k] = table.value[j][i];
        }
    if (asTable) {
        std::copy(table.x0.begin(), table.x0.end(), record->tabX0);
        std::copy(table.x1.begin(), table.x1.end(), record->tabX1);
    }
    ASSERT_EQ(checkDataSet(*record, errorText), 0) << errorText;
    // Targets are interleaved (x0, x1) pairs and go in only after the check has passed.
    std::copy(targets.begin(), targets.end(), record->starX);
}

Values runBilinear(const Table& table, const Values& targets)
{
    Record record;
    fillTable(record, table, targets);
    char errorText[errorTextSize];
    // EXPECT rather than ASSERT, so the results are still returned to the caller when the status
    // is wrong.
    EXPECT_EQ(interpolate(*record, errorText), 0) << errorText;
    return record.results();
}

} // namespace

TEST(BilinearInterp, InsideAndBeyondOneCell)
{
    // Values 1 at (0, 0), 3 at (2, 0), 5 at (0, 4), 11 at (2, 4).
    const Table table{{0, 2}, {0, 4}, {{1, 3}, {5, 11}}};
    // At (1, 2), the cell's centre, t = u = 0.5, so each corner weighs 0.25 and the result is (1 +
    // 3 + 5 + 11)/4 = 5. At (3, 2), t = 1.5 and u = 0.5, giving -0.25 + 2.25 + 8.25 - 1.25 = 9
    // beyond the cell.
    const Values targets{1, 2, 0, 0, 2, 4, 3, 2, -1, 2, 1, 6};
    EXPECT_EQ(runBilinear(table, targets), (Values{5, 1, 11, 9, 1, 11}));
}

TEST(BilinearInterp, GridNodesExactlyAndDescendingAxesLikeTheirMirror)
{
    std::mt19937 random(4);
    std::uniform_real_distribution<double> unit(0, 1);
    // An ascending table and the same table with both axes stored descending.
    Table ascending{{-1, 0.5, 2, 7}, {0, 1, 3}, {}};
    for (std::size_t j = 0; j < ascending.x1.size(); ++j) {
        ascending.value.emplace_back();
        for (std::size_t i = 0; i < ascending.x0.size(); ++i)
            ascending.value[j].push_back(10 * unit(random) - 5);
    }
    // Reversing both axes, the order of the rows and each row keeps every value at its (x0, x1)
    // point, so the mirror describes the same function.
    Table mirrored{{ascending.x0.rbegin(), ascending.x0.rend()}, {ascending.x1.rbegin(), ascending.x1.rend()}, {}};
    for (auto row = ascending.value.rbegin(); row != ascending.value.rend(); ++row)
        mirrored.value.emplace_back(row->rbegin(), row->rend());

    Values nodes;
    Values spread;
    // Nodes go in row order with x0 inner, matching the row-by-row flattening of the values below.
    for (double y : ascending.x1)
        for (double x : ascending.x0)
            nodes.insert(nodes.end(), {x, y});
    // x0 spans -1 to 7 and x1 spans 0 to 3, so the spread reaches past the grid on every side and
    // extrapolation is covered too.
    std::uniform_real_distribution<double> spreadX(-3, 9);
    std::uniform_real_distribution<double> spreadY(-2, 5);
    for (int k = 0; k < 200; ++k)
        spread.insert(spread.end(), {spreadX(random), spreadY(random)});

    Values nodeValues;
    for (const Values& row : ascending.value)
        nodeValues.insert(nodeValues.end(), row.begin(), row.end());
    EXPECT_EQ(runBilinear(ascending, nodes), nodeValues);
    EXPECT_EQ(runBilinear(mirrored, nodes), nodeValues);
    const Values got = runBilinear(mirrored, spread);
    // Descending axes must give the same bits as their ascending mirror.
    EXPECT_EQ(got, runBilinear(ascending, spread));

    // The four terms of the stated form, added in their order.
    const auto segment = [](const Values& axis, double v) {
        std::size_t a = 0;
        // This is the same segment rule as in the linear test: the last cell serves everything
        // from its left edge on, and the first serves everything below.
        while (a + 2 < axis.size() && axis[a + 1] <= v)
            ++a;
        return a;
    };
    for (std::size_t k = 0; k < got.size(); ++k) {
        const double x = spread[2 * k];
        const double y = spread[2 * k + 1];
        const std::size_t a = segment(ascending.x0, x);
        const std::size_t c = segment(ascending.x1, y);
        const double t = (x - ascending.x0[a]) / (ascending.x0[a + 1] - ascending.x0[a]);
        const double u = (y - ascending.x1[c]) / (ascending.x1[c + 1] - ascending.x1[c]);
        const auto& v = ascending.value;
        // Compared with EXPECT_EQ, so the engine must form and add the four terms in this order.
        const double expected = (1 - t) * (1 - u) * v[c][a] + t * (1 - u) * v[c][a + 1] + t * u * v[c + 1][a + 1] +
                                (1 - t) * u * v[c + 1][a];
        EXPECT_EQ(got[k], expected) << x << ", " << y;
    }
}

// Each target's cell comes from the previous target's where it can; the
// results are those of bilinearEval's own search, to the bit, for targets in
// grid order, random targets and targets broken by NaN and infinities, over
// ascending and descending axes.
TEST(BilinearInterp, EveryOrderOfTargetsGivesBilinearEvalsResults)
{
    std::mt19937 random(8);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const bool descending : {false, true}) {
        Table table;
        // Column i lies in [i, i + 0.8) and row j in [2j, 2j + 1.5), so both axes are distinct and
        // ascending before any reversal.
        for (int i = 0; i < 40; ++i)
            table.x0.push_back(i + 0.8 * unit(random));
        for (int j = 0; j < 30; ++j)
            table.x1.push_back(2 * j + 1.5 * unit(random));
        if (descending) {
            std::reverse(table.x0.begin(), table.x0.end());
            std::reverse(table.x1.begin(), table.x1.end());
        }
        // The values are drawn after the axes are reversed, so the descending table is not a
        // mirror of the ascending one; only agreement with bilinearEval is tested.
        for (std::size_t j = 0; j < table.x1.size(); ++j) {
            table.value.emplace_back();
            for (std::size_t i = 0; i < table.x0.size(); ++i)
                table.value[j].push_back(10 * unit(random) - 5);
        }
        const auto sortedIndex = [](const Values& axis) {
            std::vector<std::int32_t> index(axis.size());
            std::iota(index.begin(), index.end(), 0);
            std::sort(index.begin(), index.end(), [&](std::int32_t a, std::int32_t b) { return axis[a] < axis[b]; });
            return index;
        };
        const std::vector<std::int32_t> index0 = sortedIndex(table.x0);
        const std::vector<std::int32_t> index1 = sortedIndex(table.x1);
        Values f;
        for (const Values& row : table.value)
            f.insert(f.end(), row.begin(), row.end());

        const std::vector<Values> along0 = targetsInEveryOrder(table.x0, random);
        const std::vector<Values> along1 = targetsInEveryOrder(table.x1, random);
        // along1 is indexed by the same set number, so both calls must return the same number of
        // target sets.
        for (std::size_t set = 0; set < along0.size(); ++set) {
            // Row after row of the result: x1 of the row, x0 of the column.
            Values targets;
            // Every third x1 target starts a row that walks all the x0 targets, so the engine's
            // search meets the same x0 order again on each row.
            for (std::size_t i = 0; i < along1[set].size(); i += 3)
                for (double x : along0[set])
                    targets.insert(targets.end(), {x, along1[set][i]});
            Values expected;
            for (std::size_t k = 0; k < targets.size(); k += 2)
                expected.push_back(bilinearEval(static_cast<std::int32_t>(table.x0.size()),
                                                static_cast<std::int32_t>(table.x1.size()), index0.data(),
                                                index1.data(), table.x0.data(), table.x1.data(), f.data(),
                                                &targets[k]));
            EXPECT_TRUE(sameBits(runBilinear(table, targets), expected)) << "set " << set << ", descending "
                                                                         << descending;
        }
    }
}

TEST(BilinearInterp, RefusalsInTheirOrder)
{
    struct Case {
        const char* name;
        Table table;
        bool asTable;
        const char* message;
    };
    const Case cases[] = {
        {"one row", {{0, 1, 2}, {5}, {{1, 2, 3}}}, true, "#ERROR: data set is not 2D"},
        {"one column", {{5}, {0, 1, 2}, {{1}, {2}, {3}}}, true, "#ERROR: data set is not 2D"},
        {"constant and not a table", {{0, 1, 2}, {5}, {{1, 2, 3}}}, false, "#ERROR: data set is not 2D"},
        {"not a table", {{0, 1}, {0, 1}, {{1, 2}, {3, 4}}}, false,
         "#ERROR: bilinear interpolation available only with Interp2dTab()"},
    };
    for (const Case& c : cases) {
        Record record;
        fillTable(record, c.table, {0.5, 0.5}, c.asTable);
        // What interpolate does before it runs the method.
        zeroConstantParameters(2, record->nbData, record->dataX, record->isConstant);
        zeroConstantParameters(2, record->nbStar, record->starX, record->isConstant);
        // A sentinel, so the test can see that a refusal leaves the results unwritten.
        record->starF[0] = -7;
        char errorText[errorTextSize];
        // Every refusal here returns status 2, so only the message tells them apart.
        EXPECT_EQ(bilinearInterp(*record, errorText), 2) << c.name;
        EXPECT_STREQ(errorText, c.message) << c.name;
        EXPECT_EQ(record->starF[0], -7) << c.name;
    }
}

TEST(BilinearInterp, OutOfMemory)
{
    // Both axes are out of order (x0 is 3, 1, 2, 0 and x1 descends), so each needs its index
    // array. The target (-1, 3) lies outside the grid.
    const Table table{{3, 1, 2, 0}, {1, 0}, {{1, 2, 3, 4}, {5, 6, 7, 8}}};
    const Values targets{0.5, 0.5, 2.5, 0.25, -1, 3};
    const Values expected = runBilinear(table, targets);
    runWithEachAllocationRefused(
        bilinearInterp, false,
        [&](Record& record) {
            fillTable(record, table, targets);
            std::fill(record->starF, record->starF + record->nbStar, -7.0);
        },
        [&](Record& record, int failing, std::int32_t status, const char* errorText) {
            // Refusing allocation 0 or 1 must give status 1000 with the results untouched, while
            // refusing any later one must not change the outcome.
            if (failing < 2) {  // the index array of either axis
                EXPECT_EQ(status, 1000) << "allocation " << failing;
                EXPECT_STREQ(errorText, "#ERROR: out of memory");
                EXPECT_EQ(record.results(), Values(record->nbStar, -7.0));
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(record.results(), expected);
            }
        });
}
