/*
 * Checks the Akima interpolation at two levels: through interpolateOneDim with Method value -2,
 * and through akimaSlopes, akimaEval and akimaInterp called directly. derivativesOf and the order
 * test give akimaSlopes copies padded by one element, and read the derivatives back in ascending
 * order of abscissa. shuffledSamples makes distinct abscissae in a random order, so every test
 * also covers the sort. The tests cover a hand-traced example, plateaus, lines and constants,
 * values at the samples and beyond the ends, every order of targets and of samples, the refusals
 * in their order, and the sorted layout at positions 1..n.
 */
#include "engine/akima.h"
#include "engine/engine.h"
#include "tests/engine/interp_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

using namespace interp_test;

// -2 is the Method value that must choose methodCode akima; interpolateOneDim checks that choice
// and returns starF.
Values runAkima(const Values& x, const Values& f, const Values& targets)
{
    return interpolateOneDim(-2, akima, x, f, targets);
}

// The derivatives at the samples 1 .. n, after akimaSlopes on copies.
Values derivativesOf(Values x, Values f)
{
    // akimaSlopes sorts its copies into positions 1..n, so each copy gets one extra element to
    // hold n+1 entries; slopes gets n+4 and derivatives n+1. Entry 0 of the derivatives is
    // dropped, and the rest follow ascending abscissa, not input order.
    const auto n = static_cast<std::int32_t>(x.size());
    x.push_back(0);
    f.push_back(0);
    Values slopes(n + 4);
    Values derivatives(n + 1);
    EXPECT_EQ(akimaSlopes(n, slopes.data(), derivatives.data(), x.data(), f.data()), 0);
    return Values(derivatives.begin() + 1, derivatives.end());
}

Samples shuffledSamples(std::size_t n, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    Samples s;
    for (std::size_t i = 0; i < n; ++i) {
        // Each abscissa lies in [i, i+0.7), so neighbours differ by at least 0.3 and all are
        // distinct, as checkDataSet requires.
        s.x.push_back(static_cast<double>(i) + 0.7 * unit(random));
        s.f.push_back(std::cos(static_cast<double>(i) / 5) + 0.3 * unit(random));
    }
    std::shuffle(s.x.begin(), s.x.end(), random);  // pairs no longer matter: any values will do
    return s;
}

} // namespace

TEST(AkimaInterp, WorkedExample)
{
    // Slopes 1, -1, 1, extended as 5, 3 | 3, 5: derivatives 2, 0, 0, 2.
    const Values x{2, 0, 3, 1};
    const Values f{0, 0, 1, 1};
    EXPECT_EQ(derivativesOf(x, f), (Values{2, 0, 0, 2}));
    const Values targets{-1, 0, 0.5, 1, 1.5, 2, 2.5, 3, 4};
    // Beyond the ends the curve is a straight line: at -1 it is 0 + (-1)·2 = -2, at 4 it is 1 +
    // 1·2 = 3. At 0.5 the Hermite cubic from (0,0), derivative 2, to (1,1), derivative 0, gives
    // 0.125·2 + 0.5·1 = 0.75; at 2.5 it gives 0.5·1 - 0.125·2 = 0.25.
    EXPECT_EQ(runAkima(x, f, targets), (Values{-2, 0, 0.75, 1, 0.5, 0, 0.25, 1, 3}));
}

TEST(AkimaInterp, PlateauIsMetFlat)
{
    const Values x{0, 1, 2, 3, 4, 5};
    const Values f{0, 0, 0, 1, 2, 3};
    // At abscissa 2 both weights are 0 and the slope two intervals to the
    // left is 0: the derivative is 0 (the mean of the slopes would be 0.5),
    // so the curve stays on the plateau up to abscissa 2.
    EXPECT_EQ(derivativesOf(x, f)[2], 0);
    EXPECT_EQ(runAkima(x, f, {0.5, 1.5, 1.9}), (Values{0, 0, 0}));

    // Both weights below 1e-12 with the adjacent slope below 1e-12 but the
    // one two intervals to the left not: the mean of the adjacent slopes.
    const Values nearFlat{0, 1.5e-12, 2.1e-12, 5 + 2.1e-12, 10 + 2.1e-12};
    // Slopes 1.5e-12, 0.6e-12, 5, 5: the weights at abscissa 2 are 0 and 0.9e-12, so the
    // derivative is (0.6e-12 + 5) / 2, about 2.5.
    EXPECT_NEAR(derivativesOf({0, 1, 2, 3, 4}, nearFlat)[2], 2.5, 1e-9);
}

TEST(AkimaInterp, StraightLinesAndConstantsEverywhere)
{
    std::mt19937 random(1);
    const Samples s = shuffledSamples(60, random);
    const Values targets = spreadTargets(s.x, random);

    Values line;
    for (double x : s.x)
        line.push_back(2 * x - 1);
    // Every slope of a line is 2, so every derivative is 2 and the cubics reduce to the line; the
    // bound allows for rounding.
    const Values onLine = runAkima(s.x, line, targets);
    for (std::size_t k = 0; k < targets.size(); ++k)
        EXPECT_NEAR(onLine[k], 2 * targets[k] - 1, 1e-11) << targets[k];

    // A constant gives zero slopes and derivatives, so each target, inside or beyond the samples,
    // must be exactly 4.25.
    EXPECT_EQ(runAkima(s.x, Values(s.x.size(), 4.25), targets), Values(targets.size(), 4.25));
}

TEST(AkimaInterp, SampleValuesAndStraightLinesBeyondTheEnds)
{
    std::mt19937 random(2);
    const Samples s = shuffledSamples(70, random);
    const auto [low, high] = std::minmax_element(s.x.begin(), s.x.end());
    // Positions in the unsorted samples; derivatives are in ascending order, so front() belongs to
    // first and back() to last.
    const std::size_t first = low - s.x.begin();
    const std::size_t last = high - s.x.begin();
    const Values derivatives = derivativesOf(s.x, s.f);

    Values targets(s.x);
    for (double d : {0.5, 1.0, 4.0})
        targets.insert(targets.end(), {*low - d, *high + d});
    const Values got = runAkima(s.x, s.f, targets);
    for (std::size_t i = 0; i < s.x.size(); ++i) {
        // Only the sample at the largest abscissa is held to 1e-12; every other one must come back
        // exactly.
        if (i == last) {
            EXPECT_NEAR(got[i], s.f[i], 1e-12);
        } else {
            EXPECT_EQ(got[i], s.f[i]) << "sample " << i;
        }
    }
    std::size_t k = s.x.size();
    for (double d : {0.5, 1.0, 4.0}) {
        // Left of the samples the result is the end value plus the signed distance times the end
        // derivative, e.g. for d = 0.5, f[first] - 0.5·derivatives.front().
        EXPECT_EQ(got[k++], s.f[first] + (-d) * derivatives.front());
        EXPECT_EQ(got[k++], s.f[last] + d * derivatives.back());
    }
}

// Each target's interval comes from the previous target's where it can; the
// results are those of akimaEval's own search, to the bit, in every order of
// targets.
TEST(AkimaInterp, EveryOrderOfTargetsGivesAkimaEvalsResults)
{
    std::mt19937 random(9);
    const Samples s = shuffledSamples(300, random);
    const auto n = static_cast<std::int32_t>(s.x.size());
    Values x(s.x);
    Values f(s.f);
    x.push_back(0);
    f.push_back(0);
    Values slopes(n + 4);
    Values derivatives(n + 1);
    // The same padding as derivativesOf; slopes and derivatives are kept here so that akimaEval
    // can be called per target.
    ASSERT_EQ(akimaSlopes(n, slopes.data(), derivatives.data(), x.data(), f.data()), 0);
    for (const Values& targets : targetsInEveryOrder(s.x, random)) {
        Values expected;
        for (double t : targets)
            expected.push_back(akimaEval(n, slopes.data(), derivatives.data(), x.data(), f.data(), t));
        // Compared bit by bit, because the broken target set holds NaN, which == would never
        // match.
        EXPECT_TRUE(sameBits(runAkima(s.x, s.f, targets), expected)) << targets.size() << " targets";
    }
}

TEST(AkimaInterp, OrderOfTheSamplesChangesNothing)
{
    std::mt19937 random(3);
    const Samples s = shuffledSamples(150, random);
    const Values targets = spreadTargets(s.x, random);
    const Samples ascending = ascendingByX(s);
    const Samples descending = reversed(ascending);

    // The results from ascending, descending and shuffled samples must be exactly equal.
    const Values expected = runAkima(ascending.x, ascending.f, targets);
    EXPECT_EQ(runAkima(descending.x, descending.f, targets), expected);
    EXPECT_EQ(runAkima(s.x, s.f, targets), expected);
}

TEST(AkimaInterp, RefusalsInTheirOrder)
{
    struct Case {
        const char* name;
        std::int32_t nbDim;
        Values x;  // nbDim coordinates per sample
        std::int32_t status;
        const char* message;
    };
    // The dimension is checked before the count: two samples in 2D still get status 1; the count
    // refusal is status 2.
    const Case cases[] = {
        {"two parameters", 2, {0, 0, 1, 0, 0, 1}, 1, "#ERROR: Akima interpolation not available in 2D"},
        {"two parameters, two samples", 2, {0, 0, 1, 0}, 1, "#ERROR: Akima interpolation not available in 2D"},
        {"two samples", 1, {0, 1}, 2,
         "#ERROR: too few data for Akima interpolation, 3 or more points are required"},
    };
    for (const Case& c : cases) {
        Record record;
        // Coordinates over dimension, e.g. 6 values in 2D make 3 samples.
        const std::size_t nbData = c.x.size() / c.nbDim;
        record.prepare(c.nbDim, nbData, 1);
        char errorText[errorTextSize];
        ASSERT_EQ(setMethod(*record, -2, errorText), 0);
        record.allocate();
        std::copy(c.x.begin(), c.x.end(), record->dataX);
        std::iota(record->dataF, record->dataF + nbData, 1.0);
        if (nbData > static_cast<std::size_t>(c.nbDim)) {  // two samples in 2D never pass the data check
            ASSERT_EQ(checkDataSet(*record, errorText), 0) << c.name;
        }
        std::fill(record->starX, record->starX + c.nbDim, 0.5);
        // -7 shows that a refused run writes no result, and the abscissae check shows it leaves
        // the samples unsorted.
        record->starF[0] = -7;
        EXPECT_EQ(akimaInterp(*record, errorText), c.status) << c.name;
        EXPECT_STREQ(errorText, c.message) << c.name;
        EXPECT_EQ(record.abscissae(0, c.x.size()), c.x) << c.name;
        EXPECT_EQ(record->starF[0], -7) << c.name;
    }
}

TEST(AkimaInterp, SortsTheSamplesIntoPositionsOneToN)
{
    Record record;
    fillOneDim(record, -2, {3, 1, 2}, {30, 10, 20}, {1.5});
    char errorText[errorTextSize];
    ASSERT_EQ(akimaInterp(*record, errorText), 0);
    // The samples are sorted as pairs (3 with 30, 1 with 10, 2 with 20) into positions 1..3 of the
    // record's own arrays.
    EXPECT_EQ(record.abscissae(1, 3), (Values{1, 2, 3}));
    EXPECT_EQ(record.values(1, 3), (Values{10, 20, 30}));
}
