// The spline approximation workers, driven as their entry points drive them.
//
// The values of the spline are csApprox's business: the workers are checked
// against csApprox's own answer for the points and targets they should have
// read, and for the texts and releases of every failing step.
#include "test_support.h"
#include "engine/cs_approx.h"
#include "worksheet/workers.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace test;

namespace {

struct Point {
    double x0, x1;
};

// csApprox on a DataSet holding exactly these points and targets, the result
// laid out nbRows by nbCols.
Outcome splineAnswer(std::int32_t nbPointsPerCell, std::int32_t splineSensitivity, std::int32_t scaling,
                     const std::vector<Point>& points, const std::vector<double>& values,
                     const std::vector<Point>& targets, std::int32_t nbRows, std::int32_t nbCols)
{
    return outcomeOf([&] {
        DataSet& ds = *allocDataSetRecordOrThrow();
        ds.nbDim = 2;
        ds.nbData = static_cast<std::int32_t>(points.size());
        ds.nbTabX0 = 0;
        ds.nbTabX1 = 0;
        ds.methodCode = noMethod;
        ds.scaling = scaling;
        ds.nbStar = static_cast<std::int32_t>(targets.size());
        allocDataSetOrThrow(ds);
        for (std::size_t i = 0; i < points.size(); ++i) {
            ds.dataX[2 * i] = points[i].x0;
            ds.dataX[2 * i + 1] = points[i].x1;
            ds.dataF[i] = values[i];
        }
        checkDataSetOrThrow(ds);
        for (std::size_t t = 0; t < targets.size(); ++t) {
            ds.starX[2 * t] = targets[t].x0;
            ds.starX[2 * t + 1] = targets[t].x1;
        }
        char* errorText = allocErrorText();
        if (csApprox(ds, nbPointsPerCell, splineSensitivity, errorText) != 0) {
            releaseDataSet(ds);
            throw errorText;
        }
        freeErrorText(errorText);
        CellMatrix result(nbRows, nbCols);
        for (std::int32_t k = 0; k < nbRows * nbCols; ++k)
            result(k / nbCols, k % nbCols) = std::isnan(ds.starF[k]) ? nullError : CellValue(ds.starF[k]);
        releaseDataSet(ds);
        return result;
    });
}

double surface(double x0, double x1)
{
    return std::sin(x0) + 0.5 * x0 * x1 - x1 * x1 / 30;
}

// A table on the grid x0 = 0, 1.5, ..., 7.5 (a row) by x1 = 0, 2, ..., 8 (a
// column) of values surface(x0, x1).
struct Table {
    CellMatrix x0, x1, f;
};

Table table()
{
    std::vector<CellValue> x0;
    std::vector<CellValue> x1;
    std::vector<std::vector<CellValue>> f;
    for (int i = 0; i < 6; ++i)
        x0.emplace_back(1.5 * i);
    for (int j = 0; j < 5; ++j) {
        x1.emplace_back(2.0 * j);
        f.emplace_back();
        for (int i = 0; i < 6; ++i)
            f.back().emplace_back(surface(1.5 * i, 2.0 * j));
    }
    return {cellRow(x0), cellColumn(x1), cellRows(f)};
}

// The complete cells of a table as points, row after row.
void tablePoints(const Table& t, std::vector<Point>& points, std::vector<double>& values)
{
    for (std::size_t j = 0; j < t.f.nbRows(); ++j)
        for (std::size_t i = 0; i < t.f.nbColumns(); ++i)
            if (t.x0(0, i).isNumber() && t.x1(j, 0).isNumber() && t.f(j, i).isNumber()) {
                points.push_back({t.x0(0, i).numericValue(), t.x1(j, 0).numericValue()});
                values.push_back(t.f(j, i).numericValue());
            }
}

// The grid of targets that a row x0Star and a column x1Star span, row after row.
std::vector<Point> gridTargets(const std::vector<double>& x0Star, const std::vector<double>& x1Star)
{
    std::vector<Point> targets;
    for (double x1 : x1Star)
        for (double x0 : x0Star)
            targets.push_back({x0, x1});
    return targets;
}

class CsWorkers : public NoLeak {};

// ---------------------------------------------------------------- reading and the result grid

TEST_F(CsWorkers, BothWorkersGiveTheSplineOfTheCompletePoints)
{
    const std::vector<double> x0Star = {0.5, 2.2, 4.9, 7};
    const std::vector<double> x1Star = {1, 3.5, 7.2};
    const auto targets = gridTargets(x0Star, x1Star);

    Table t = table();
    t.f(1, 2) = CellValue("3");             // a text in the table
    t.f(3, 0) = blank;                      // an empty cell
    t.x0(0, 4) = CellValue::error(7);       // leaves out a whole column
    std::vector<Point> points;
    std::vector<double> values;
    tablePoints(t, points, values);
    ASSERT_EQ(points.size(), 30u - 5 - 2);

    // The same points one by one, as a column and as a row, with cells that
    // leave a point out in between.
    std::vector<CellValue> x0;
    std::vector<CellValue> x1;
    std::vector<CellValue> f;
    for (std::size_t k = 0; k < points.size(); ++k) {
        x0.emplace_back(points[k].x0);
        x1.emplace_back(points[k].x1);
        f.emplace_back(values[k]);
        if (k % 7 == 3) {
            x0.emplace_back(points[k].x0 + 0.1);
            x1.emplace_back(true);
            f.emplace_back(1.0);
        }
    }

    // The parameters' ranges differ, so scaling changes the spline.
    EXPECT_NE(splineAnswer(5, 140, 0, points, values, targets, 3, 4),
              splineAnswer(5, 140, 1, points, values, targets, 3, 4));
    for (const std::int32_t scaling : {0, 1, -4}) {
        SCOPED_TRACE(scaling);
        const Outcome expected = splineAnswer(5, 140, scaling != 0, points, values, targets, 3, 4);
        ASSERT_TRUE(expected.result.has_value()) << expected.text;
        for (std::size_t k = 0; k < targets.size(); ++k)
            EXPECT_NEAR((*expected.result)(k / 4, k % 4).numericValue(), surface(targets[k].x0, targets[k].x1), 1.5);
        EXPECT_EQ(outcomeOf([&] {
                      return CsApprox2dTab(5, 140, scaling, t.x0, t.x1, t.f, numberRow(x0Star), numberColumn(x1Star));
                  }),
                  expected);
        EXPECT_EQ(outcomeOf([&] {
                      return CsApprox2d(5, 140, scaling, cellColumn(x0), cellColumn(x1), cellColumn(f),
                                        numberRow(x0Star), numberColumn(x1Star));
                  }),
                  expected);
        EXPECT_EQ(outcomeOf([&] {
                      return CsApprox2d(5, 140, scaling, cellRow(x0), cellRow(x1), cellRow(f), numberRow(x0Star),
                                        numberColumn(x1Star));
                  }),
                  expected);
    }
}

TEST_F(CsWorkers, TargetArgumentsSpanTheGridAndATargetWithoutValueIsAnErrorCell)
{
    const Table t = table();
    std::vector<Point> points;
    std::vector<double> values;
    tablePoints(t, points, values);

    // Two columns paired cell by cell, the second target far outside the data.
    const Outcome expected = splineAnswer(3, 50, 0, points, values, {{1, 1}, {500, -300}, {6, 7}}, 3, 1);
    ASSERT_TRUE(expected.result.has_value()) << expected.text;
    const CellMatrix& cells = *expected.result;
    EXPECT_TRUE(cells(0, 0).isNumber());
    EXPECT_EQ(cells(1, 0), nullError);
    EXPECT_TRUE(cells(2, 0).isNumber());
    EXPECT_EQ(outcomeOf([&] {
                  return CsApprox2dTab(3, 50, 0, t.x0, t.x1, t.f, numberColumn({1, 500, 6}), numberColumn({1, -300, 7}));
              }),
              expected);

    // A single value serves every cell of a row.
    EXPECT_EQ(outcomeOf([&] { return CsApprox2dTab(3, 50, 0, t.x0, t.x1, t.f, single(2), numberRow({1, 5})); }),
              splineAnswer(3, 50, 0, points, values, {{2, 1}, {2, 5}}, 1, 2));
}

// ---------------------------------------------------------------- failures

const Table full = table();
const CellMatrix block23 = cells({{0, 1, 2}, {3, 4, 5}});
const CellMatrix col5 = cellColumn({0, 1, 2, 3, 4});
const CellMatrix row5 = cellRow({0, 1, 2, 3, 4});
const CellMatrix oneCell = cells({{1}});
const NCMatrix s1 = single(1);
const NCMatrix block22 = numbers({{1, 2}, {3, 4}});

// Six points of which the fifth is incomplete; five are read.
const CellMatrix x0Six = cellColumn({0, 1, 0, 1, 0.5, 0.3});
const CellMatrix x1Six = cellColumn({0, 0, 1, 1, "0.5", 0.7});
const CellMatrix fSix = cellColumn({1, 2, 3, 4, 5, 6});

Table withHoles()
{
    Table t = table();
    t.f(0, 1) = blank;
    t.f(2, 3) = CellValue("x");
    return t;
}
const Table holes = withHoles();

const FailureCase failureCases[] = {
    // The data shapes come before everything else.
    {"BlocksOfTwoRows", [] { return CsApprox2d(0, 0, 0, block23, block23, block23, block22, block22); },
     "#ERROR: inconsistent data sizes"},
    {"RowAgainstColumn", [] { return CsApprox2d(5, 140, 0, row5, row5, col5, s1, s1); },
     "#ERROR: inconsistent data sizes"},
    {"SecondParameterShorter",
     [] { return CsApprox2d(5, 140, 0, col5, cellColumn({0, 1, 2, 3}), col5, s1, s1); },
     "#ERROR: inconsistent data sizes"},
    {"TabFirstGridAsColumn",
     [] { return CsApprox2dTab(0, 0, 0, cellColumn({0, 1}), cellColumn({0, 1}), cells({{1, 2}, {3, 4}}), block22, s1); },
     "#ERROR: inconsistent data sizes"},
    {"TabGridTooShort", [] { return CsApprox2dTab(5, 140, 0, cellRow({0, 1}), cellColumn({0, 1}), block23, s1, s1); },
     "#ERROR: inconsistent data sizes"},
    // Then the target shapes.
    {"TargetBlockBeforeTooFew", [] { return CsApprox2d(0, 0, 0, oneCell, oneCell, oneCell, block22, s1); },
     "#ERROR: inconsistent output sizes"},
    {"TabRowsOfDifferentLengths",
     [] { return CsApprox2dTab(0, 0, 0, full.x0, full.x1, full.f, numberRow({1, 2}), numberRow({1, 2, 3})); },
     "#ERROR: inconsistent output sizes"},
    // Then the points read.
    {"ThreeSingleCells", [] { return CsApprox2d(5, 140, 0, oneCell, oneCell, oneCell, s1, s1); },
     "#ERROR: too few data, a minimum of 3 points are required in 2D"},
    {"TwoCompleteOfThree",
     [] { return CsApprox2d(1, 1, 0, cellRow({0, 1, 2}), cellRow({0, blank, 2}), cellRow({1, 2, 3}), s1, s1); },
     "#ERROR: too few data, a minimum of 3 points are required in 2D"},
    {"Duplicates",
     [] { return CsApprox2d(1, 1, 0, cellColumn({0, 1, 0}), cellColumn({0, 1, 0}), cellColumn({1, 2, 3}), s1, s1); },
     "#ERROR: duplicates in the set of parameters"},
    {"TabEqualGridValues",
     [] { return CsApprox2dTab(1, 1, 0, cellRow({0, 1, 1}), cellColumn({0, 1}), block23, s1, s1); },
     "#ERROR: duplicates in the set of parameters"},
    // Then csApprox, in its order.
    {"TabOfOneRowIsNot2dWhateverTheSettings",
     [] { return CsApprox2dTab(0, 0, 0, cellRow({0, 1, 2, 3}), oneCell, cellRow({1, 2, 3, 4}), s1, s1); },
     "#ERROR: data set is not 2D"},
    {"ScaledColumnOfOneValue",
     [] { return CsApprox2d(5, 140, 1, col5, cellColumn({2, 2, 2, 2, 2}), col5, s1, s1); },
     "#ERROR: data set is not 2D"},
    {"SensitivityZero", [] { return CsApprox2d(1, 0, 0, x0Six, x1Six, fSix, s1, s1); },
     "#ERROR: spline sensitivity out of range ( 1 <= SplineSensitivity <= 1 million)"},
    {"SensitivityAboveAMillion", [] { return CsApprox2d(1, 1000001, 0, x0Six, x1Six, fSix, s1, s1); },
     "#ERROR: spline sensitivity out of range ( 1 <= SplineSensitivity <= 1 million)"},
    {"PointsPerCellAboveThePointsRead", [] { return CsApprox2d(6, 1, 0, x0Six, x1Six, fSix, s1, s1); },
     "#ERROR: average number of points per cell out of range (1 <= NbPointsPerCell <= 5)"},
    {"PointsPerCellZero", [] { return CsApprox2d(0, 1000000, 0, x0Six, x1Six, fSix, s1, s1); },
     "#ERROR: average number of points per cell out of range (1 <= NbPointsPerCell <= 5)"},
    {"TabPointsPerCellAboveTheCellsRead",
     [] { return CsApprox2dTab(29, 140, 0, holes.x0, holes.x1, holes.f, s1, s1); },
     "#ERROR: average number of points per cell out of range (1 <= NbPointsPerCell <= 28)"},
};

class CsFailureTest : public NoLeakWithParam<FailureCase> {};

TEST_P(CsFailureTest, FirstFailingStepDecidesTheText)
{
    EXPECT_EQ(outcomeOf(GetParam().call), failure(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Spline, CsFailureTest, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CsWorkers, SettingsAtTheEndsOfTheirRangesAreAccepted)
{
    // Five complete points among six: NbPointsPerCell 5, as the help suggests,
    // and every value up to the points read.
    for (const auto& [nbPointsPerCell, sensitivity] :
         {std::pair{5, 140}, std::pair{1, 1}, std::pair{5, 1000000}, std::pair{3, 7}}) {
        SCOPED_TRACE(nbPointsPerCell);
        const Outcome outcome = outcomeOf(
            [&] { return CsApprox2d(nbPointsPerCell, sensitivity, 0, x0Six, x1Six, fSix, single(0.5), single(0.5)); });
        EXPECT_TRUE(outcome.result.has_value()) << outcome.text;
    }
}

// ---------------------------------------------------------------- lack of memory

struct MemoryCase {
    const char* name;
    std::function<CellMatrix()> call;
};

const NCMatrix x0StarRow = numberRow({0.2, 0.8});
const NCMatrix x1StarHalf = single(0.5);
const NCMatrix tabX0StarRow = numberRow({1, 5});
const NCMatrix tabX1StarColumn = numberColumn({2, 6});

const MemoryCase memoryCases[] = {
    {"CsApprox2d", [] { return CsApprox2d(5, 140, 1, x0Six, x1Six, fSix, x0StarRow, x1StarHalf); }},
    {"CsApprox2dTab",
     [] { return CsApprox2dTab(5, 140, 0, holes.x0, holes.x1, holes.f, tabX0StarRow, tabX1StarColumn); }},
};

class CsMemoryTest : public NoLeakWithParam<MemoryCase> {};

// The engine's blocks of a call, in order: the record, the buffer of the
// target check, the seven arrays, the buffer of the sample check and its two
// work arrays (without which it still answers), the worker's own buffer and
// csApprox's point array. Each failing allocation ends the call with its text,
// or with the kit's failure for a buffer, and leaves nothing behind.
TEST_P(CsMemoryTest, EveryFailedEngineAllocationIsReportedAndReleasesEverything)
{
    expectEachEngineBlockRefusedCleanly(GetParam().call, 14, {1, 9, 12}, {10, 11});
}

// Any operator new of the call (csa's own blocks, the result matrix) may
// fail: the call then ends with csa's out-of-memory text or the kit's
// failure, and the engine's blocks are released either way.
TEST_P(CsMemoryTest, AFailureOfTheRuntimeHeapReleasesTheDataSet)
{
    expectEachFailedNewReleasesEverything(GetParam().call, 100000, true);
}

INSTANTIATE_TEST_SUITE_P(Spline, CsMemoryTest, ::testing::ValuesIn(memoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
