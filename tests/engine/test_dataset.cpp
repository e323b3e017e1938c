#include "engine/engine.h"
#include "engine/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A record on the engine heap with the counts set, as a worker makes it.
DataSet* makeRecord(int nbDim, int nbData, int nbStar = 0, int nbTabX0 = 0, int nbTabX1 = 0)
{
    DataSet* ds = allocDataSetRecordOrThrow();
    ds->nbDim = nbDim;
    ds->nbData = nbData;
    ds->nbStar = nbStar;
    ds->nbTabX0 = nbTabX0;
    ds->nbTabX1 = nbTabX1;
    ds->scaling = 0;
    ds->subKriging = 0;
    return ds;
}

// Runs checkDataSet on the given samples; returns "" or the message.
std::string checkSamples(int nbDim, const std::vector<double>& x, DataSet** kept = nullptr)
{
    const int nbData = static_cast<int>(x.size()) / nbDim;
    DataSet* ds = makeRecord(nbDim, nbData);
    EXPECT_EQ(allocDataSet(*ds), 0);
    std::copy(x.begin(), x.end(), ds->dataX);
    char errorText[errorTextSize] = "";
    const int status = checkDataSet(*ds, errorText);
    std::string message = status == 0 ? "" : errorText;
    if (kept != nullptr && status == 0)
        *kept = ds;
    else
        releaseDataSet(*ds);
    return message;
}

} // namespace

TEST(CheckDataSet, RefusalsAndTheirOrder)
{
    struct Case {
        int nbDim;
        std::vector<double> x;
        const char* message;
    };
    const std::vector<Case> cases = {
        {1, {4}, "#ERROR: too few data, a minimum of 2 points are required in 1D"},
        {3, {0, 0, 0, 1, 1, 1, 2, 2, 2}, "#ERROR: too few data, a minimum of 4 points are required in 3D"},
        {2, {}, "#ERROR: too few data, a minimum of 3 points are required in 2D"},
        // too few samples that also hold a duplicate: the count decides
        {2, {1, 1, 1, 1}, "#ERROR: too few data, a minimum of 3 points are required in 2D"},
        {1, {3, 3}, "#ERROR: duplicates in the set of parameters"},
        {1, {0, 9e-13}, "#ERROR: duplicates in the set of parameters"},
        {1, {0, 1e-12}, ""},
        // every parameter constant: any two samples coincide
        {2, {5, 7, 5, 7, 5, 7}, "#ERROR: duplicates in the set of parameters"},
        {2, {0, 5, 1, 5, 2, 5}, ""},
        // a coordinate that is not finite, after the count and before the duplicates
        {1, {0, INFINITY, 0}, "#ERROR: non-finite value in the set of parameters"},
        {2, {0, 0, 1, -INFINITY, 2, 2}, "#ERROR: non-finite value in the set of parameters"},
        {2, {0, 0, 1, 1, std::nan(""), 2}, "#ERROR: non-finite value in the set of parameters"},
        {2, {INFINITY, 0}, "#ERROR: too few data, a minimum of 3 points are required in 2D"},
        {1, {1.7976931348623157e308, -1.7976931348623157e308}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkSamples(c.nbDim, c.x), c.message) << "nbDim " << c.nbDim << ", " << c.x.size() << " values";
}

TEST(CheckDataSet, FillsRangesAndConstantParameters)
{
    DataSet* ds = nullptr;
    ASSERT_EQ(checkSamples(2, {0, 5, 1, 5, 2, 5}, &ds), "");
    EXPECT_EQ(ds->isConstant[0], 0);
    EXPECT_EQ(ds->isConstant[1], 1);
    EXPECT_EQ(ds->xMin[0], 0);
    EXPECT_EQ(ds->xMin[1], 0);
    EXPECT_EQ(ds->xRange[0], 2);
    EXPECT_EQ(ds->xRange[1], 1);
    releaseDataSet(*ds);
}

TEST(ArrayUtilities, ScaleThenZeroConstant)
{
    double point[] = {3, 7};
    const double xMin[] = {1, 0};
    const double xRange[] = {4, 1};
    const std::int32_t isConstant[] = {0, 1};
    scaleParameters(2, 1, point, xMin, xRange);
    EXPECT_EQ(point[0], 0.5);
    EXPECT_EQ(point[1], 7);
    zeroConstantParameters(2, 1, point, isConstant);
    EXPECT_EQ(point[0], 0.5);
    EXPECT_EQ(point[1], 0);

    const double a[] = {0, 0};
    const double b[] = {3, 4};
    EXPECT_EQ(squaredDistance(2, a, b), 25);
    EXPECT_EQ(squaredDistance(0, a, b), 0);
}

TEST(ArrayUtilities, ScalingOverARangeBeyondTheLargestDouble)
{
    // Samples 1.8e308 apart in the first parameter, 2 in the second; targets
    // on and between them.
    DataSet* ds = makeRecord(2, 3, 2);
    ASSERT_EQ(allocDataSet(*ds), 0);
    const double samples[] = {-9e307, 0, 0, 1, 9e307, 2};
    const double targets[] = {4.5e307, 1.5, -9e307, 2};
    std::copy(std::begin(samples), std::end(samples), ds->dataX);
    std::copy(std::begin(targets), std::end(targets), ds->starX);
    char errorText[errorTextSize] = "";
    ASSERT_EQ(checkDataSet(*ds, errorText), 0) << errorText;
    prepareCoordinates(*ds, true);
    EXPECT_EQ(std::vector<double>(ds->dataX, ds->dataX + 6), (std::vector<double>{0, 0, 0.5, 0.5, 1, 1}));
    EXPECT_EQ(std::vector<double>(ds->starX, ds->starX + 4), (std::vector<double>{0.75, 0.75, 0, 1}));
    releaseDataSet(*ds);
}

TEST(AllocDataSet, StatusOfEachFailingAllocation)
{
    // (failing allocation, status) with targets and both table axes present
    const std::vector<std::pair<int, int>> cases = {{0, 1}, {1, 2}, {2, 3}, {3, 4},  {4, 8},
                                                    {5, 9}, {6, 10}, {7, 11}, {8, 12}};
    for (const auto& [failing, status] : cases) {
        DataSet* ds = makeRecord(2, 5, 3, 4, 6);
        const std::int64_t live = nbLiveEngineBlocks();
        {
            AllocationFailureScope failure(failing);
            EXPECT_EQ(allocDataSet(*ds), status) << "allocation " << failing;
        }
        EXPECT_EQ(nbLiveEngineBlocks() - live, failing);
        freeDataSet(*ds);
        EXPECT_EQ(nbLiveEngineBlocks(), live);
        releaseDataSetRecord(*ds);
    }
}

TEST(AllocDataSet, NoTargetsAndNoTableLeaveThoseArraysNull)
{
    DataSet* ds = makeRecord(2, 4);
    ASSERT_EQ(allocDataSet(*ds), 0);
    EXPECT_EQ(ds->starX, nullptr);
    EXPECT_EQ(ds->starF, nullptr);
    EXPECT_EQ(ds->tabX0, nullptr);
    EXPECT_EQ(ds->tabX1, nullptr);
    EXPECT_NE(ds->isConstant, nullptr);
    releaseDataSet(*ds);
}

TEST(ThrowingWrappers, ReleaseEverythingAndThrowTheText)
{
    const std::int64_t live = nbLiveEngineBlocks();
    {
        DataSet* ds = makeRecord(1, 3, 2);
        AllocationFailureScope failure(2);  // starX
        try {
            allocDataSetOrThrow(*ds);
            FAIL() << "no throw";
        } catch (const char* text) {
            EXPECT_STREQ(text, "#ERROR: out of memory");
        }
    }
    EXPECT_EQ(nbLiveEngineBlocks(), live);

    DataSet* ds = makeRecord(1, 1, 2);
    allocDataSetOrThrow(*ds);
    ds->dataX[0] = 1;
    try {
        checkDataSetOrThrow(*ds);
        FAIL() << "no throw";
    } catch (char* text) {
        EXPECT_STREQ(text, "#ERROR: too few data, a minimum of 2 points are required in 1D");
        freeErrorText(text);
    }
    EXPECT_EQ(nbLiveEngineBlocks(), live);
}

namespace {

std::vector<double> randomPoints(std::mt19937_64& random, int d, int n, double spread)
{
    std::uniform_real_distribution<double> uniform(0, spread);
    std::vector<double> points(static_cast<std::size_t>(d) * n);
    for (double& x : points)
        x = uniform(random);
    return points;
}

} // namespace

// The fast duplicate test must give the answer of the plain pairwise scan on
// every kind of data, near-tolerance cases included.
TEST(HasDuplicates, AgreesWithThePairwiseScan)
{
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    int nbDuplicateSets = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const int d = 1 + trial % 4;
        const int n = 2 + pick(random) % 60;
        std::vector<double> points;
        switch (trial % 5) {
        case 0:  // random, rarely duplicated
            points = randomPoints(random, d, n, 1);
            break;
        case 1:  // clustered on a coarse lattice: many exact ties per coordinate
            points = randomPoints(random, d, n, 4);
            for (double& x : points)
                x = std::floor(x);
            break;
        case 2: {  // a grid, sometimes with a point moved onto another
            points.resize(static_cast<std::size_t>(d) * n);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < d; ++k)
                    points[static_cast<std::size_t>(i) * d + k] = (i >> k) & 3;
            break;
        }
        default: {  // near the tolerance: offsets of a few 1e-13 around 1e-12
            const double steps[] = {0, 3e-13, 6e-13, 9e-13, 1e-12, 1.1e-12, 2e-12};
            points.resize(static_cast<std::size_t>(d) * n);
            for (double& x : points)
                x = 1 + steps[pick(random) % 7] + (pick(random) % 3) * 1e-11;
            break;
        }
        }
        const int expected = hasDuplicatesPairwise(d, n, points.data());
        nbDuplicateSets += expected;
        ASSERT_EQ(hasDuplicates(d, n, points.data()), expected) << "trial " << trial;
    }
    EXPECT_GT(nbDuplicateSets, 100);  // both answers were exercised
    EXPECT_LT(nbDuplicateSets, 500);
}

// Samples in ascending order and the points of a table take shortcuts; they
// must answer as the pairwise scan does, near the tolerance, with ties, signed
// zeros and infinities, and for point sets that only nearly form a table.
TEST(HasDuplicates, AscendingSamplesAndTablesAgreeWithThePairwiseScan)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    const double steps[] = {0, -0.0, 5e-13, 1e-12, 1.5e-12, 0.25, 1, INFINITY};
    // An ascending axis of n values, each step drawn from steps.
    const auto axis = [&](int n) {
        std::vector<double> x{pick(random) % 2 == 0 ? 0.0 : -INFINITY};
        while (static_cast<int>(x.size()) < n)
            x.push_back(x.back() + steps[pick(random) % 8]);
        if (pick(random) % 4 == 0)
            std::shuffle(x.begin(), x.end(), random);
        return x;
    };
    int nbDuplicateSets = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<double> points;
        int d = 1;
        if (trial % 2 == 0) {
            points = axis(2 + pick(random) % 12);
        } else {
            d = 2;
            const std::vector<double> columns = axis(1 + pick(random) % 6);
            const std::vector<double> rows = axis(1 + pick(random) % 6);
            for (double y : rows)
                for (double x : columns)
                    points.insert(points.end(), {x, y});
            if (trial % 6 == 1)  // spoilt: one coordinate moved, or a point dropped
                points[pick(random) % points.size()] += 5e-13;
            else if (trial % 6 == 3 && points.size() > 2)
                points.resize(points.size() - 2);
        }
        const int n = static_cast<int>(points.size()) / d;
        const int expected = hasDuplicatesPairwise(d, n, points.data());
        nbDuplicateSets += expected;
        ASSERT_EQ(hasDuplicates(d, n, points.data()), expected) << "trial " << trial;
    }
    EXPECT_GT(nbDuplicateSets, 80);  // both answers were exercised
    EXPECT_LT(nbDuplicateSets, 320);
}

TEST(HasDuplicates, SpecialValuesAndFallback)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        int d;
        std::vector<double> points;
    };
    const std::vector<Case> cases = {
        {1, {nan, nan}}, {1, {inf, inf}}, {2, {1, nan, 1, nan, 1, 2}}, {2, {1, 2, 1, 2 + 5e-13, 0, 0}},
        {1, {-inf, 0, inf}}, {3, {1, 2, 3, 1, 2, 3}}, {0, {}},
    };
    for (const Case& c : cases) {
        const int n = c.d == 0 ? 2 : static_cast<int>(c.points.size()) / c.d;
        const int expected = hasDuplicatesPairwise(c.d, n, c.points.data());
        EXPECT_EQ(hasDuplicates(c.d, n, c.points.data()), expected);
        AllocationFailureScope failure(0, true);  // no work space: the pairwise scan answers
        EXPECT_EQ(hasDuplicates(c.d, n, c.points.data()), expected);
    }
}

TEST(ThrowingWrappers, ReleaseTheRecordWhenTheirBufferCannotBeHad)
{
    const std::int64_t live = nbLiveEngineBlocks();
    // setMethodOrThrow: the record alone exists
    DataSet* ds = makeRecord(1, 3, 1);
    {
        AllocationFailureScope failure(0);
        EXPECT_THROW(setMethodOrThrow(*ds, 0), std::bad_alloc);
    }
    EXPECT_EQ(nbLiveEngineBlocks(), live);
    // checkDataSetOrThrow and interpolateOrThrow: the record and its arrays
    for (int step = 0; step < 2; ++step) {
        ds = makeRecord(1, 3, 1);
        setMethodOrThrow(*ds, 0);
        allocDataSetOrThrow(*ds);
        for (int i = 0; i < 3; ++i)
            ds->dataX[i] = ds->dataF[i] = i;
        if (step == 1)
            checkDataSetOrThrow(*ds);
        ds->starX[0] = 1;
        AllocationFailureScope failure(0);
        EXPECT_THROW(step == 0 ? checkDataSetOrThrow(*ds) : interpolateOrThrow(*ds), std::bad_alloc);
        EXPECT_EQ(nbLiveEngineBlocks(), live) << "step " << step;
    }
}
