// The interpolation workers, driven as their entry points drive them.
//
// Nearest-neighbour interpolation (Method 0) answers with the value of one
// sample, so its results show which samples were read and where the targets
// lie. Other methods are checked against the engine's own answer for the same
// samples and targets.
#include "test_support.h"
#include "worksheet/workers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <vector>

using namespace test;

namespace {

// Method 0, nearest neighbour: the result is one sample's value, which shows which sample was
// chosen.
constexpr double nearest = 0;
const double inf = std::numeric_limits<double>::infinity();

// Samples on the lattice {0, 1, 2, 3}^nbDim as per-parameter columns, sample
// value sum of coordinate d times 10^d: a nearest-neighbour result at a
// lattice point spells its coordinates.
struct Lattice {
    // One column of cells per parameter, all of the same length as f.
    std::vector<CellMatrix> x;
    CellMatrix f;
};

Lattice lattice(int nbDim)
{
    // The count of lattice points: 4^nbDim, for example 16 for two parameters.
    int nbPoints = 1;
    for (int d = 0; d < nbDim; ++d)
        nbPoints *= 4;
    std::vector<std::vector<CellValue>> x(nbDim);
    std::vector<CellValue> f;
    for (int p = 0; p < nbPoints; ++p) {
        double value = 0;
        double weight = 1;
        // Coordinate d is digit d of p in base 4, and it adds that digit × 10^d to the value. For
        // example, with nbDim 2, p = 7 gives coordinates (3, 1) and value 3 + 10 = 13.
        for (int d = 0, rest = p; d < nbDim; ++d, rest /= 4, weight *= 10) {
            x[d].emplace_back(rest % 4);
            value += (rest % 4) * weight;
        }
        f.emplace_back(value);
    }
    Lattice result{{}, cellColumn(f)};
    for (const auto& column : x)
        result.x.push_back(cellColumn(column));
    return result;
}

class InterpWorkers : public NoLeak {};

// ---------------------------------------------------------------- data shapes and samples

TEST_F(InterpWorkers, DataInARowAColumnOrOneCellEach)
{
    // The targets 0, 1.9, 3.2 and 4 on x1 = 0 lie nearest the samples at 1, 2, 3 and 4, whose
    // values are 1, 4, 9 and 16.
    const NCMatrix x0Star = numberRow({0, 1.9, 3.2, 4});
    const NCMatrix x1Star = single(0);
    const CellMatrix expected = cells({{1.0, 4.0, 9.0, 16.0}});
    // Samples (k, 0) of value k^2, k = 1 .. 4.
    EXPECT_EQ(Interp2d(nearest, 0, cellColumn({1, 2, 3, 4}), cellColumn({0, 0, 0, 0}), cellColumn({1, 4, 9, 16}),
                       x0Star, x1Star, {}),
              expected);
    // The same samples as rows must give the same answer.
    EXPECT_EQ(Interp2d(nearest, 0, cellRow({1, 2, 3, 4}), cellRow({0, 0, 0, 0}), cellRow({1, 4, 9, 16}), x0Star,
                       x1Star, {}),
              expected);
    // A single cell is an accepted shape, but one sample is too few: three are needed in 2D and
    // two in 1D.
    EXPECT_EQ(outcomeOf([&] {
                  return Interp2d(nearest, 0, cells({{1}}), cells({{0}}), cells({{1}}), x0Star, x1Star, {});
              }),
              failure("#ERROR: too few data, a minimum of 3 points are required in 2D"));
    EXPECT_EQ(outcomeOf([&] { return Interp1d(nearest, cells({{1}}), cells({{1}}), x0Star, {}); }),
              failure("#ERROR: too few data, a minimum of 2 points are required in 1D"));
}

// Samples (k, k, k) of value 10 k, k = 0 .. 4, with sample 2 spoilt: the
// target (2, 2, 2) lies as near to sample 1 as to sample 3, and the lower
// index wins, so it reads 10 when sample 2 dropped out and the others kept
// their order, 20 when sample 2 was taken.
TEST_F(InterpWorkers, ASampleWithACellThatHoldsNoNumberDropsOut)
{
    // false is listed apart from true, so both booleans are covered.
    const CellValue notNumbers[] = {blank, CellValue("2"), CellValue(true), CellValue(false), CellValue::error(42)};
    const NCMatrix star = single(2);
    for (const CellValue& spoilt : notNumbers)
        for (int where = 0; where < 4; ++where) {
            SCOPED_TRACE(::testing::Message() << "argument " << where << ", cell " << ::testing::PrintToString(spoilt));
            std::vector<std::vector<CellValue>> columns(4);  // x0, x1, x2, f
            for (int k = 0; k < 5; ++k) {
                for (int d = 0; d < 3; ++d)
                    columns[d].emplace_back(k);
                columns[3].emplace_back(10 * k);
            }
            // Only sample 2's cell in the chosen argument is spoilt; the rest of that sample stays
            // numeric.
            columns[where][2] = spoilt;
            EXPECT_EQ(Interp3d(nearest, 0, cellRow(columns[0]), cellRow(columns[1]), cellRow(columns[2]),
                               cellRow(columns[3]), star, star, star, {}),
                      cells({{10.0}}));
            // The same samples, one per column of xValues.
            EXPECT_EQ(InterpNd(nearest, 0, cellRows({columns[0], columns[1], columns[2]}), cellRow(columns[3]),
                               numberColumn({2, 2, 2}), {}),
                      cells({{10.0}}));
        }
    // With every cell a number, sample 2 is taken and lies exactly on the target, giving 20.
    EXPECT_EQ(Interp3d(nearest, 0, cellRow({0, 1, 2, 3, 4}), cellRow({0, 1, 2, 3, 4}), cellRow({0, 1, 2, 3, 4}),
                       cellRow({0, 10, 20, 30, 40}), star, star, star, {}),
              cells({{20.0}}));
}

TEST_F(InterpWorkers, OnlyTheSamplesTakenCountForTheSampleCheck)
{
    // Six samples offered, two of them incomplete: four taken, enough in 3D.
    // The target (5, 5, 5) is equally near to the third and the fourth taken,
    // (0, 1, 1) and (1, 1, 0): the third wins.
    const CellMatrix x0 = cellColumn({0, 1, 0, 0, 1, 5});
    // The text "1" drops the third sample and the blank value drops the sixth. The four taken are
    // (0,0,0), (1,0,0), (0,1,1) and (1,1,0), with squared distances to (5,5,5) of 75, 66, 57 and
    // 57, so the tie goes to value 4.
    const CellMatrix x1 = cellColumn({0, 0, "1", 1, 1, 5});
    const CellMatrix x2 = cellColumn({0, 0, 0, 1, 0, 5});
    const CellMatrix f = cellColumn({1, 2, 3, 4, 5, blank});
    const NCMatrix star = single(5);
    EXPECT_EQ(Interp3d(nearest, 0, x0, x1, x2, f, star, star, star, {}), cells({{4.0}}));
    // A third incomplete sample leaves three: too few in 3D.
    const CellMatrix f2 = cellColumn({1, CellValue::error(7), 3, 4, 5, blank});
    EXPECT_EQ(outcomeOf([&] { return Interp3d(nearest, 0, x0, x1, x2, f2, star, star, star, {}); }),
              failure("#ERROR: too few data, a minimum of 4 points are required in 3D"));
}

TEST_F(InterpWorkers, NanResultsBecomeNullErrorCellsAndInfinitiesNumErrorCells)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each target sits on a sample, so the result shows how NaN, +inf and -inf values turn into
    // cells.
    EXPECT_EQ(Interp1d(nearest, cellColumn({0, 1, 2, 3}), cellColumn({nan, inf, -inf, 5.0}), numberRow({0, 1, 2, 3}),
                       {}),
              cells({{nullError, numError, numError, 5.0}}));
    // Both 0.9 and 1.2 lie nearest x = 1, whose value is a NaN with its sign bit set; it still
    // becomes nullError.
    EXPECT_EQ(InterpNd(nearest, 0, cellColumn({0, 1, 2}), cellColumn({1.0, -nan, 3.0}), numberColumn({0.9, 1.2, 2}),
                       {}),
              cellColumn({nullError, nullError, 3.0}));
}

// ---------------------------------------------------------------- targets and the result grid

TEST_F(InterpWorkers, Interp1dKeepsTheShapeOfItsTargets)
{
    const CellMatrix x0 = cellColumn({0, 1, 2, 3, 4, 5});
    const CellMatrix f = cellColumn({0, 10, 20, 30, 40, 50});
    // A 2 × 3 block of targets gives a 2 × 3 block of results in the same places.
    EXPECT_EQ(Interp1d(nearest, x0, f, numbers({{0, 1, 2}, {5, 4, 3}}), {}),
              cells({{0.0, 10.0, 20.0}, {50.0, 40.0, 30.0}}));
    EXPECT_EQ(Interp1d(nearest, x0, f, numberColumn({4.2, 0.9}), {}), cellColumn({40.0, 10.0}));
    // No targets: no cells, after the samples were still read and checked.
    EXPECT_EQ(Interp1d(nearest, x0, f, NCMatrix(), {}), CellMatrix());
    EXPECT_EQ(outcomeOf([&] { return Interp1d(nearest, cellColumn({0, 0}), cellColumn({1, 2}), NCMatrix(), {}); }),
              failure("#ERROR: duplicates in the set of parameters"));
    EXPECT_EQ(outcomeOf([&] { return Interp1d(0.5, x0, f, NCMatrix(), {}); }), failure("#ERROR: invalid method value"));
}

// nbDim sizes the lattice handed to call; expected is written in the lattice's digits.
struct GridCase {
    const char* name;
    int nbDim;
    std::function<CellMatrix(const Lattice&)> call;
    CellMatrix expected;

    // Lets the test framework print a case by its name.
    friend void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
};

// Results spell the target's lattice point: digit d is coordinate d.
const GridCase gridCases[] = {
    {"SinglesGiveOneCell", 2,
     [](const Lattice& l) { return Interp2d(nearest, 0, l.x[0], l.x[1], l.f, single(3), single(1), {}); },
     cells({{13.0}})},
    {"RowRunsAcrossAndColumnDown", 2,
     [](const Lattice& l) {
         // The row of x0 runs across the columns and the column of x1 down the rows, so cell (i,
         // j) reads x0[j] + 10 × x1[i]. For example, row 2 column 3 gives 3 + 20 = 23.
         return Interp2d(nearest, 0, l.x[0], l.x[1], l.f, numberRow({0, 1, 2, 3}), numberColumn({0, 1, 2}), {});
     },
     cells({{0.0, 1.0, 2.0, 3.0}, {10.0, 11.0, 12.0, 13.0}, {20.0, 21.0, 22.0, 23.0}})},
    {"ColumnsOfEqualLengthArePaired", 2,
     [](const Lattice& l) {
         // Two columns of equal length pair up point by point: (1, 0), (2, 2) and (3, 1) give 1,
         // 22 and 13.
         return Interp2d(nearest, 0, l.x[0], l.x[1], l.f, numberColumn({1, 2, 3}), numberColumn({0, 2, 1}), {});
     },
     cellColumn({1.0, 22.0, 13.0})},
    {"SingleWithAColumn", 2,
     [](const Lattice& l) {
         // The single x0 = 2 joins each x1 of the column: 2 + 10, 2 + 20 and 2 + 30.
         return Interp2d(nearest, 0, l.x[0], l.x[1], l.f, single(2), numberColumn({1, 2, 3}), {});
     },
     cellColumn({12.0, 22.0, 32.0})},
    {"TwoRowsAndAColumn", 3,
     [](const Lattice& l) {
         // The two rows pair up into (0, 3), (1, 2) and (2, 1) across the columns, while x2 runs
         // down the rows. For example, the second row, first column is (0, 3, 1), which reads 0 +
         // 30 + 100 = 130.
         return Interp3d(nearest, 0, l.x[0], l.x[1], l.x[2], l.f, numberRow({0, 1, 2}), numberRow({3, 2, 1}),
                         numberColumn({0, 1, 2, 3}), {});
     },
     cells({{30.0, 21.0, 12.0}, {130.0, 121.0, 112.0}, {230.0, 221.0, 212.0}, {330.0, 321.0, 312.0}})},
    {"RowColumnAndSingle", 3,
     [](const Lattice& l) {
         // Row x0 across, column x1 down, x2 = 2 throughout. For example, row 1 column 3 is (3, 2,
         // 2), which reads 3 + 20 + 200 = 223.
         return Interp3d(nearest, 0, l.x[0], l.x[1], l.x[2], l.f, numberRow({0, 1, 2, 3}), numberColumn({1, 2, 3}),
                         single(2), {});
     },
     cells({{210.0, 211.0, 212.0, 213.0}, {220.0, 221.0, 222.0, 223.0}, {230.0, 231.0, 232.0, 233.0}})},
    {"FourArguments", 4,
     [](const Lattice& l) {
         // x0 = 1 and x2 = 3 throughout, the row x1 across and the column x3 down. For example,
         // the second row, first column is (1, 2, 3, 1), which reads 1 + 20 + 300 + 1000 = 1321.
         return Interp4d(nearest, 0, l.x[0], l.x[1], l.x[2], l.x[3], l.f, single(1), numberRow({2, 3}), single(3),
                         numberColumn({0, 1}), {});
     },
     cells({{321.0, 331.0}, {1321.0, 1331.0}})},
};

class GridTest : public NoLeakWithParam<GridCase> {};

TEST_P(GridTest, TargetArgumentsSpanTheResult)
{
    const GridCase& c = GetParam();
    // A fresh lattice of the case's own dimension for each case.
    EXPECT_EQ(c.call(lattice(c.nbDim)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, GridTest, ::testing::ValuesIn(gridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterpWorkers, InterpNdTakesOnePointPerRowOrPerColumnOfXStar)
{
    const Lattice l = lattice(2);
    // The 16 lattice points of two parameters, one per row in byRows and one per column in
    // byColumns, with the values matching each layout.
    CellMatrix byRows(16, 2);
    CellMatrix byColumns(2, 16);
    for (std::size_t p = 0; p < 16; ++p)
        for (std::size_t d = 0; d < 2; ++d)
            byRows(p, d) = byColumns(d, p) = l.x[d](p, 0);
    CellMatrix fRow(1, 16);
    for (std::size_t p = 0; p < 16; ++p)
        fRow(0, p) = l.f(p, 0);
    using Data = std::pair<const CellMatrix*, const CellMatrix*>;
    // Samples by rows with values in a column, then samples by columns with values in a row.
    for (const auto& [x, f] : {Data{&byRows, &l.f}, Data{&byColumns, &fRow}}) {
        // A 3 × 2 block is three points by rows, (1,2), (3,0) and (2,2), answered as a column. The
        // 2 × 3 block is the same three points by columns, answered as a row.
        EXPECT_EQ(InterpNd(nearest, 0, *x, *f, numbers({{1, 2}, {3, 0}, {2, 2}}), {}), cellColumn({21.0, 3.0, 22.0}));
        EXPECT_EQ(InterpNd(nearest, 0, *x, *f, numbers({{1, 3, 2}, {2, 0, 2}}), {}), cells({{21.0, 3.0, 22.0}}));
        // A single point of two coordinates may be given as a row or a column; either way it gives
        // one cell, here (3, 1) = 13.
        EXPECT_EQ(InterpNd(nearest, 0, *x, *f, numberRow({3, 1}), {}), cells({{13.0}}));
        EXPECT_EQ(InterpNd(nearest, 0, *x, *f, numberColumn({3, 1}), {}), cells({{13.0}}));
    }
    // One parameter: a single target, or a row or column of them.
    const CellMatrix x0 = cellColumn({0, 1, 2});
    const CellMatrix f0 = cellColumn({5, 6, 7});
    // With one parameter, each number is a target and the result keeps the row's shape.
    EXPECT_EQ(InterpNd(nearest, 0, x0, f0, single(1.2), {}), cells({{6.0}}));
    EXPECT_EQ(InterpNd(nearest, 0, x0, f0, numberRow({2, 0, 1}), {}), cells({{7.0, 5.0, 6.0}}));
}

// ---------------------------------------------------------------- tables

TEST_F(InterpWorkers, Interp2dTabReadsTheTableRowAfterRow)
{
    // Every cell of the grid (0, 2) x (0, 2) is equally near the target (1, 1):
    // the first cell read wins.
    const CellMatrix x0 = cells({{0.0, 2.0}});
    const CellMatrix x1 = cellColumn({0.0, 2.0});
    const NCMatrix one = single(1);
    // The table's cell at (x0, x1) = (0, 0) comes first and gives 1.
    EXPECT_EQ(Interp2dTab(nearest, 0, x0, x1, cells({{1.0, 2.0}, {3.0, 4.0}}), one, one, {}), cells({{1.0}}));
    // Without the first cell, the next one in its row comes before the next row.
    EXPECT_EQ(Interp2dTab(nearest, 0, x0, x1, cells({{blank, 2.0}, {3.0, 4.0}}), one, one, {}), cells({{2.0}}));
}

TEST_F(InterpWorkers, Interp2dTabLeavesOutIncompleteCellsUnlessBilinear)
{
    // A text among the grid values of the first parameter leaves out its whole
    // column; an empty table cell only itself.
    const CellMatrix x0 = cells({{0.0, "1", 2.0, 3.0}});
    const CellMatrix x1 = cellColumn({0.0, 1.0, 2.0});
    const CellMatrix f = cells({{0.0, 1.0, 2.0, 3.0}, {10.0, 11.0, 12.0, 13.0}, {20.0, 21.0, blank, 23.0}});
    // 0.9 lies nearer 0 than 2 once x0 = 1 is gone. At (2, 2), the cells (2, 1) = 12 and (3, 2) =
    // 23 tie at distance 1, and 12 wins because its row is read first.
    EXPECT_EQ(Interp2dTab(nearest, 0, x0, x1, f, numberRow({0.9, 2, 3}), numberColumn({0, 2}), {}),
              cells({{0.0, 2.0, 3.0}, {20.0, 12.0, 23.0}}));

    const CellMatrix fullX0 = cells({{0.0, 1.0, 2.0, 3.0}});
    const CellValue spoilt[] = {blank, CellValue("1"), CellValue(true), CellValue::error(7)};
    for (const CellValue& cell : spoilt) {
        CellMatrix withHole = cells({{0.0, 1.0, 2.0, 3.0}, {10.0, 11.0, 12.0, 13.0}, {20.0, 21.0, 22.0, 23.0}});
        // The hole is the cell at x0 = 2, x1 = 1, which holds 12.
        withHole(1, 2) = cell;
        // Method -1, the bilinear one by the expected text, refuses the hole. Nearest neighbour at
        // (1.9, 1) skips it and takes (1, 1) = 11 at 0.9 rather than a cell at distance 1.
        EXPECT_EQ(outcomeOf([&] { return Interp2dTab(-1, 0, fullX0, x1, withHole, single(1), single(1), {}); }),
                  failure("#ERROR: Incomplete data for bilinear interpolation"));
        EXPECT_EQ(Interp2dTab(nearest, 0, fullX0, x1, withHole, single(1.9), single(1), {}), cells({{11.0}}));
    }
    // An incomplete grid value refuses bilinear interpolation as well.
    const CellMatrix full = cells({{0.0, 1.0, 2.0, 3.0}, {10.0, 11.0, 12.0, 13.0}, {20.0, 21.0, 22.0, 23.0}});
    // The text among x0's grid values refuses bilinear as well, even with a full table.
    EXPECT_EQ(outcomeOf([&] { return Interp2dTab(-1, 0, x0, x1, full, single(1), single(1), {}); }),
              failure("#ERROR: Incomplete data for bilinear interpolation"));
}

// ---------------------------------------------------------------- scaling

TEST_F(InterpWorkers, AnyNonzeroScalingScalesTheParameters)
{
    // Samples A (0, 0) = 1, B (10, 1) = 2, C (0, 1) = 3, ranges 10 and 1. The
    // target (6, 0.1) is nearest to B as given, to A once scaled.
    const NCMatrix t0 = single(6);
    const NCMatrix t1 = single(0.1);
    // The same samples as a table with the cell (10, 0) empty.
    const CellMatrix tabX0 = cells({{0.0, 10.0}});
    const CellMatrix tabX1 = cellColumn({0.0, 1.0});
    const CellMatrix table = cells({{1.0, blank}, {3.0, 2.0}});
    // Unscaled, the squared distances are 36.01 to A and 16.81 to B. Scaled by the ranges 10 and
    // 1, the target becomes (0.6, 0.1), at 0.37 from A and 0.97 from B. Scalings 1, -1 and 7 all
    // act alike.
    for (const auto& [scaling, expected] :
         {std::pair{0, 2.0}, std::pair{1, 1.0}, std::pair{-1, 1.0}, std::pair{7, 1.0}}) {
        SCOPED_TRACE(scaling);
        EXPECT_EQ(Interp2d(nearest, scaling, cellColumn({0, 10, 0}), cellColumn({0, 1, 1}), cellColumn({1, 2, 3}), t0,
                           t1, {}),
                  cells({{expected}}));
        EXPECT_EQ(InterpNd(nearest, scaling, cells({{0, 0}, {10, 1}, {0, 1}}), cellColumn({1, 2, 3}),
                           numberRow({6, 0.1}), {}),
                  cells({{expected}}));
        EXPECT_EQ(Interp2dTab(nearest, scaling, tabX0, tabX1, table, t0, t1, {}), cells({{expected}}));
    }
}

// ---------------------------------------------------------------- failures

const CellMatrix col5 = cellColumn({0, 1, 2, 3, 4});
const CellMatrix row5 = cellRow({0, 1, 2, 3, 4});
const CellMatrix block23 = cells({{0, 1, 2}, {3, 4, 5}});
const CellMatrix oneCell = cells({{1}});
const NCMatrix s1 = single(1);
const NCMatrix block22 = numbers({{1, 2}, {3, 4}});
const NCMatrix row4 = numberRow({0, 1, 2, 3});
const NCMatrix row3 = numberRow({0, 1, 2});

// Each case names a call and the text of the first check it fails, ordered as the comments show:
// data shapes, target shapes, method, then samples. outcomeOf is used alone here, so each failure
// comes back as a worker's own failure.
const FailureCase failureCases[] = {
    // Data shapes come first, whatever else is wrong.
    {"DataBlocksBeforeEverything",
     [] { return Interp2d(7, 0, block23, block23, block23, block22, block22, {}); }, "#ERROR: inconsistent data sizes"},
    {"ColumnAgainstRowOfEqualCount", [] { return Interp2d(nearest, 0, col5, col5, row5, s1, s1, {}); },
     "#ERROR: inconsistent data sizes"},
    {"Interp1dColumnAgainstRow", [] { return Interp1d(7, col5, row5, s1, {}); }, "#ERROR: inconsistent data sizes"},
    {"Interp4dOneShortArgument",
     [] { return Interp4d(nearest, 0, col5, col5, cellColumn({0, 1, 2, 3}), col5, col5, s1, s1, s1, s1, {}); },
     "#ERROR: inconsistent data sizes"},
    // Then the target shapes, before the method and the samples.
    {"RowsOfDifferentLengthsBeforeTheMethod",
     [] { return Interp2d(7, 0, oneCell, oneCell, oneCell, row4, row3, {}); }, "#ERROR: inconsistent output sizes"},
    {"TargetBlock", [] { return Interp3d(nearest, 0, col5, col5, col5, col5, s1, block22, s1, {}); },
     "#ERROR: inconsistent output sizes"},
    // Then the method, before the samples.
    {"InvalidMethodBeforeTooFewData", [] { return Interp2d(0.5, 0, oneCell, oneCell, oneCell, s1, s1, {}); },
     "#ERROR: invalid method value"},
    {"LinearIn3d", [] { return Interp3d(-1, 0, oneCell, oneCell, oneCell, oneCell, s1, s1, s1, {}); },
     "#ERROR: linear interpolation not available in 3D"},
    {"LinearIn4d",
     [] { return Interp4d(-1, 1, oneCell, oneCell, oneCell, oneCell, oneCell, s1, s1, s1, s1, {}); },
     "#ERROR: linear interpolation not available in 4D"},
    // Then the samples.
    {"TooFewWithADuplicate",
     [] { return Interp2d(nearest, 0, cellColumn({1, 1}), cellColumn({2, 2}), cellColumn({3, 4}), s1, s1, {}); },
     "#ERROR: too few data, a minimum of 3 points are required in 2D"},
    {"Duplicates",
     [] {
         // Three samples pass the count for 2D, so the duplicate point (1, 2) is found next.
         return Interp2d(nearest, 0, cellColumn({1, 1, 2}), cellColumn({2, 2, 3}), cellColumn({3, 4, 5}), s1, s1, {});
     },
     "#ERROR: duplicates in the set of parameters"},
    // Interp2dTab: its shapes, then as the others; bilinear refuses an
    // incomplete table before the samples are checked.
    {"TabFirstGridAsColumn",
     [] { return Interp2dTab(7, 0, cellColumn({0, 1}), cellColumn({0, 1}), cells({{1, 2}, {3, 4}}), block22, s1, {}); },
     "#ERROR: inconsistent data sizes"},
    {"TabSecondGridAsRow",
     [] { return Interp2dTab(nearest, 0, cellRow({0, 1}), cellRow({0, 1}), cells({{1, 2}, {3, 4}}), s1, s1, {}); },
     "#ERROR: inconsistent data sizes"},
    {"TabFirstGridTooShort",
     [] { return Interp2dTab(nearest, 0, cellRow({0, 1}), cellColumn({0, 1}), block23, s1, s1, {}); },
     "#ERROR: inconsistent data sizes"},
    {"TabSecondGridTooLong",
     [] { return Interp2dTab(nearest, 0, cellRow({0, 1, 2}), cellColumn({0, 1, 2}), block23, s1, s1, {}); },
     "#ERROR: inconsistent data sizes"},
    {"TabTargetsBeforeMethod",
     [] { return Interp2dTab(7, 0, cellRow({0, 1}), cellColumn({0, 1}), cells({{1, 2}, {3, 4}}), block22, s1, {}); },
     "#ERROR: inconsistent output sizes"},
    {"TabMethod",
     [] { return Interp2dTab(-4, 0, cellRow({0, 1}), cellColumn({0, 1}), cells({{1, 2}, {3, 4}}), s1, s1, {}); },
     "#ERROR: invalid method value"},
    {"TabIncompleteBeforeTooFew",
     [] { return Interp2dTab(-1, 0, oneCell, cells({{blank}}), oneCell, s1, s1, {}); },
     "#ERROR: Incomplete data for bilinear interpolation"},
    {"TabOneCell", [] { return Interp2dTab(nearest, 0, oneCell, oneCell, oneCell, s1, s1, {}); },
     "#ERROR: too few data, a minimum of 3 points are required in 2D"},
    {"TabEqualGridValues",
     [] { return Interp2dTab(nearest, 0, cellRow({0, 0, 1}), cellColumn({0, 1}), block23, s1, s1, {}); },
     "#ERROR: duplicates in the set of parameters"},
    // InterpNd.
    {"NdDataShape",
     [] { return InterpNd(7, 0, block23, block23, block22, {}); }, "#ERROR: inconsistent data sizes"},
    {"NdFValuesAgainstShorterXValues",
     [] { return InterpNd(nearest, 0, cells({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), col5, s1, {}); },
     "#ERROR: inconsistent data sizes"},
    {"NdAmbiguousTargetsBeforeTheMethod",
     [] { return InterpNd(7, 0, cells({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), cellColumn({1, 2, 3, 4}),
                          numbers({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), {}); },
     "#ERROR: ambiguous output sizes"},
    {"NdInconsistentTargets",
     [] { return InterpNd(nearest, 0, cells({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), cellColumn({1, 2, 3, 4}),
                          NCMatrix(5, 4), {}); },
     "#ERROR: inconsistent output sizes"},
    {"NdSingleTargetIn2d",
     [] { return InterpNd(nearest, 0, cells({{0, 0}, {1, 0}, {0, 1}}), cellColumn({1, 2, 3}), s1, {}); },
     "#ERROR: inconsistent output sizes"},
    {"NdMethodBeforeTooFew",
     [] { return InterpNd(-5, 0, cells({{0, 0, 0}}), oneCell, numberRow({0, 0, 0}), {}); },
     "#ERROR: invalid method value"},
    {"NdOnePointInThreeDimensions",
     [] { return InterpNd(nearest, 0, cells({{0, 0, 0}}), oneCell, numberRow({0, 0, 0}), {}); },
     "#ERROR: too few data, a minimum of 4 points are required in 3D"},
};

class FailureTest : public NoLeakWithParam<FailureCase> {};

TEST_P(FailureTest, FirstFailingStepDecidesTheText)
{
    // Unlike the regression cases, no standard exception is caught here: each case must fail with
    // the worker's own text.
    EXPECT_EQ(outcomeOf(GetParam().call), failure(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Order, FailureTest, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- every method reaches the engine

// The engine's own answer, step by step, for the samples and targets that a
// worker should have read.
Outcome engineAnswer(std::int32_t nbDim, double method, std::int32_t scaling, double subKriging,
                     const std::vector<double>& dataX, const std::vector<double>& dataF,
                     const std::vector<double>& starX, std::int32_t nbRows, std::int32_t nbCols,
                     const std::vector<double>& tabX0 = {}, const std::vector<double>& tabX1 = {})
{
    // The steps run in order: the counts, the method, allocation, the samples and grid values, the
    // check, then the targets and interpolation. Any step that throws becomes the Outcome's
    // failure.
    return outcomeOf([&] {
        DataSet& ds = *allocDataSetRecordOrThrow();
        ds.nbDim = nbDim;
        ds.nbData = static_cast<std::int32_t>(dataF.size());
        ds.nbTabX0 = static_cast<std::int32_t>(tabX0.size());
        ds.nbTabX1 = static_cast<std::int32_t>(tabX1.size());
        ds.scaling = scaling;
        ds.subKriging = subKriging;
        // The targets are counted as the cells of the result, nbRows × nbCols.
        ds.nbStar = nbRows * nbCols;
        setMethodOrThrow(ds, method);
        allocDataSetOrThrow(ds);
        std::copy(dataX.begin(), dataX.end(), ds.dataX);
        std::copy(dataF.begin(), dataF.end(), ds.dataF);
        std::copy(tabX0.begin(), tabX0.end(), ds.tabX0);
        std::copy(tabX1.begin(), tabX1.end(), ds.tabX1);
        checkDataSetOrThrow(ds);
        std::copy(starX.begin(), starX.end(), ds.starX);
        interpolateOrThrow(ds);
        CellMatrix result(nbRows, nbCols);
        // The result is filled row after row from starF, so entry k lands at row k / nbCols and
        // column k % nbCols. A NaN becomes nullError, as the workers answer.
        for (std::int32_t k = 0; k < nbRows * nbCols; ++k)
            result(k / nbCols, k % nbCols) = std::isnan(ds.starF[k]) ? nullError : CellValue(ds.starF[k]);
        releaseDataSet(ds);
        return result;
    });
}

// call runs the worker and answer the engine on what the worker should have read. Both take the
// same method value.
struct EngineCase {
    const char* name;
    std::function<CellMatrix(double method)> call;
    std::function<Outcome(double method)> answer;

    friend void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }
};

// Six scattered points of two parameters, x0 ten times wider than x1, so
// that scaling matters.
const std::vector<double> scatteredX = {0, 0, 10, 0, 0, 1, 10, 1, 5, 0.4, 2, 0.8};
const std::vector<double> scatteredF = {1, 2, 3, 5, 2.5, 3.1};

// Each of the 2^nbDim corners takes bit d of p as coordinate d, and the centre is appended last.
// For example, nbDim 3 gives 8 corners plus (0.5, 0.5, 0.5).
std::vector<double> cubeCorners(int nbDim)
{
    std::vector<double> x;
    for (int p = 0; p < (1 << nbDim); ++p)
        for (int d = 0; d < nbDim; ++d)
            x.push_back((p >> d) & 1);
    for (int d = 0; d < nbDim; ++d)
        x.push_back(0.5);
    return x;
}

// Corner p takes p + 0.25 × (p % 3), so corner 5 takes 5.5. The centre takes 3.3.
std::vector<double> cubeValues(int nbDim)
{
    std::vector<double> f;
    for (int p = 0; p < (1 << nbDim); ++p)
        f.push_back(p + 0.25 * (p % 3));
    f.push_back(3.3);
    return f;
}

// Coordinate d of the points, as a row of cells.
CellMatrix coordinateRow(const std::vector<double>& x, int nbDim, int d)
{
    // Takes every nbDim-th entry starting at d, which is coordinate d of each point in turn.
    std::vector<CellValue> row;
    for (std::size_t p = d; p < x.size(); p += nbDim)
        row.emplace_back(x[p]);
    return cellRow(row);
}

const EngineCase engineCases[] = {
    {"Interp1dWithAnIncompleteSample",
     [](double m) {
         // The text "2" drops the third sample along with its 99. The 2 × 2 targets reach the
         // engine row after row.
         return Interp1d(m, cellColumn({0, 1, "2", 2, 3, 4}), cellColumn({0, 1, 99, 4, 9, 16}),
                         numbers({{0.5, 1.5}, {2.5, 3.5}}), {});
     },
     [](double m) { return engineAnswer(1, m, 0, 0, {0, 1, 2, 3, 4}, {0, 1, 4, 9, 16}, {0.5, 1.5, 2.5, 3.5}, 2, 2); }},
    {"Interp1dWithoutTargets",
     [](double m) { return Interp1d(m, cellColumn({0, 1, 2}), cellColumn({0, 1, 4}), NCMatrix(), 2.0); },
     [](double m) { return engineAnswer(1, m, 0, 2, {0, 1, 2}, {0, 1, 4}, {}, 0, 0); }},
    {"Interp2dScaledWithSubKriging",
     [](double m) {
         // The x0 row across and the x1 column down give the engine (2.5, 0.3), (7.5, 0.3), (2.5,
         // 0.6) and (7.5, 0.6). Scaling 1 and subKriging 4 are passed through unchanged.
         return Interp2d(m, 1, coordinateRow(scatteredX, 2, 0), coordinateRow(scatteredX, 2, 1), valueRow(scatteredF),
                         numberRow({2.5, 7.5}), numberColumn({0.3, 0.6}), 4.0);
     },
     [](double m) {
         return engineAnswer(2, m, 1, 4, scatteredX, scatteredF, {2.5, 0.3, 7.5, 0.3, 2.5, 0.6, 7.5, 0.6}, 2, 2);
     }},
    {"Interp3d",
     [](double m) {
         // The single x0 and x2 join each x1 of the row, giving two targets in one row.
         const auto x = cubeCorners(3);
         return Interp3d(m, 0, coordinateRow(x, 3, 0), coordinateRow(x, 3, 1), coordinateRow(x, 3, 2),
                         valueRow(cubeValues(3)), single(0.4), numberRow({0.2, 0.7}), single(0.6), {});
     },
     [](double m) {
         return engineAnswer(3, m, 0, 0, cubeCorners(3), cubeValues(3), {0.4, 0.2, 0.6, 0.4, 0.7, 0.6}, 1, 2);
     }},
    {"Interp4dScaled",
     [](double m) {
         // The worker is given scaling -3, the engine 1, and both must agree.
         const auto x = cubeCorners(4);
         return Interp4d(m, -3, coordinateRow(x, 4, 0), coordinateRow(x, 4, 1), coordinateRow(x, 4, 2),
                         coordinateRow(x, 4, 3), valueRow(cubeValues(4)), single(0.3), single(0.4), single(0.5),
                         single(0.6), {});
     },
     [](double m) { return engineAnswer(4, m, 1, 0, cubeCorners(4), cubeValues(4), {0.3, 0.4, 0.5, 0.6}, 1, 1); }},
    {"InterpNdByColumnsScaled",
     [](double m) {
         // The samples by columns, one per column of a 2 × 6 block.
         CellMatrix x(2, 6);
         for (std::size_t p = 0; p < 6; ++p)
             for (std::size_t d = 0; d < 2; ++d)
                 x(d, p) = CellValue(scatteredX[2 * p + d]);
         // The 2 × 3 targets are three points by columns, so the result is one row of three.
         return InterpNd(m, 1, x, valueRow(scatteredF), numbers({{2.5, 7.5, 5}, {0.3, 0.6, 0.5}}), {});
     },
     [](double m) { return engineAnswer(2, m, 1, 0, scatteredX, scatteredF, {2.5, 0.3, 7.5, 0.6, 5, 0.5}, 1, 3); }},
    {"Interp2dTabScaled",
     [](double m) {
         // The engine reads the table row after row: (0,0), (5,0), (10,0), then (0,1), (5,1),
         // (10,1), with values 1, 2, 3, 4, 6 and 9. The two grids are given to it as well.
         return Interp2dTab(m, 1, cells({{0.0, 5.0, 10.0}}), cellColumn({0.0, 1.0}), cells({{1, 2, 3}, {4, 6, 9}}),
                            numberRow({2.5, 7.5}), single(0.5), 3.0);
     },
     [](double m) {
         return engineAnswer(2, m, 1, 3, {0, 0, 5, 0, 10, 0, 0, 1, 5, 1, 10, 1}, {1, 2, 3, 4, 6, 9},
                             {2.5, 0.5, 7.5, 0.5}, 1, 2, {0, 5, 10}, {0, 1});
     }},
};

class EngineTest : public NoLeakWithParam<EngineCase> {};

TEST_P(EngineTest, EveryMethodValueGivesTheEnginesAnswer)
{
    // Negative, fractional, zero and large method values alike, whether the answer is a result or
    // a failure: the worker must match the engine each time.
    for (double method : {-3.0, -2.0, -1.0, 0.0, 1.0, 1.5, 1.99, 100.0}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(outcomeOf([&] { return GetParam().call(method); }), GetParam().answer(method));
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, EngineTest, ::testing::ValuesIn(engineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- lack of memory

struct MemoryCase {
    const char* name;
    std::function<CellMatrix(double method)> call;
    // The count of DataSet arrays whose allocation the test makes fail one by one. The table case
    // has two more, for its grids.
    int nbArrays;  // arrays of the DataSet

    friend void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }
};

// Arguments made before any allocation is made to fail.
const CellMatrix x1d = cellColumn({0, 1, 2});
const CellMatrix f1d = cellColumn({0, 1, 4});
const NCMatrix star1d = numberRow({0.5, 1.5});
const CellMatrix x0Scattered = coordinateRow(scatteredX, 2, 0);
const CellMatrix x1Scattered = coordinateRow(scatteredX, 2, 1);
const CellMatrix fScattered = valueRow(scatteredF);
const NCMatrix x0StarRow = numberRow({2.5, 7.5});
const NCMatrix x1StarColumn = numberColumn({0.3, 0.6});
const CellMatrix tableX0 = cells({{0.0, 5.0, 10.0}});
const CellMatrix tableX1 = cellColumn({0.0, 1.0});
const CellMatrix table = cells({{1, 2, 3}, {4, 6, 9}});
const NCMatrix tableX1Star = single(0.5);
const CellMatrix xNd = cells({{0, 0}, {1, 0}, {0, 1}});
const CellMatrix fNd = cellColumn({1, 2, 3});
const NCMatrix starNd = numberRow({0.2, 0.3});

const MemoryCase memoryCases[] = {
    {"Interp1d", [](double m) { return Interp1d(m, x1d, f1d, star1d, {}); }, 7},
    {"Interp2d",
     [](double m) { return Interp2d(m, 1, x0Scattered, x1Scattered, fScattered, x0StarRow, x1StarColumn, {}); }, 7},
    {"Interp2dTab", [](double m) { return Interp2dTab(m, 0, tableX0, tableX1, table, x0StarRow, tableX1Star, {}); },
     9},
    {"InterpNd", [](double m) { return InterpNd(m, 0, xNd, fNd, starNd, {}); }, 7},
};

class MemoryTest : public NoLeakWithParam<MemoryCase> {
protected:
    // Engine blocks obtained by a call that ends at the method check: the
    // record, the buffers of the target check (where there is one) and of the
    // method check. The arrays follow.
    int nbBlocksBeforeTheArrays()
    {
        // A limit of 1 << 30 never refuses; it only counts the blocks.
        AllocationFailureScope counting(1 << 30);
        // Method 7 stops the call at the method check, so the count covers exactly the blocks made
        // before the arrays.
        EXPECT_EQ(outcomeOf([&] { return GetParam().call(7); }), failure("#ERROR: invalid method value"));
        return counting.nbAllocations();
    }
};

TEST_P(MemoryTest, AFailedAllocationIsReportedAndLeavesNothingBehind)
{
    const int firstArray = nbBlocksBeforeTheArrays();
    // The blocks already live before any call, so that each failed call can be seen to leave none.
    const std::int64_t liveBefore = nbLiveEngineBlocks();

    // The record itself, and every array of the DataSet.
    std::vector<int> outOfMemory = {0};
    // The arrays follow one another from firstArray onward.
    for (int k = firstArray; k < firstArray + GetParam().nbArrays; ++k)
        outOfMemory.push_back(k);
    for (int k : outOfMemory) {
        SCOPED_TRACE(k);
        AllocationFailureScope fail(k);
        // A refused record or array ends the call with the worker's out-of-memory text.
        EXPECT_EQ(outcomeOf([&] { return GetParam().call(nearest); }), failure("#ERROR: out of memory"));
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
    }
    // The buffer of the target check, between the record and the method check.
    for (int k = 1; k < firstArray - 1; ++k) {
        AllocationFailureScope fail(k);
        // A refused buffer comes out as std::bad_alloc, not as a failure text, yet it must still
        // leave no engine block behind.
        EXPECT_THROW((void)GetParam().call(nearest), std::bad_alloc);
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
    }
    // Once the failure scopes end, the same call succeeds again.
    EXPECT_TRUE(outcomeOf([&] { return GetParam().call(nearest); }).result.has_value());
}

TEST_P(MemoryTest, AResultThatCannotBeCreatedReleasesTheDataSet)
{
    int nbEngineBlocks = 0;
    {
        // The count of engine blocks in a full, successful call.
        AllocationFailureScope counting(1 << 30);
        (void)GetParam().call(nearest);
        nbEngineBlocks = counting.nbAllocations();
    }
    AllocationFailureScope counting(1 << 30);
    try {
        // Only the worker's new is made to fail, from the first one on, while the engine's blocks
        // are still counted.
        FailingNewScope failResult(0);
        (void)GetParam().call(nearest);
        ADD_FAILURE() << "the result was created";
    } catch (const std::bad_alloc&) {
    }
    // Every engine step ran: the failure came with the result.
    EXPECT_EQ(counting.nbAllocations(), nbEngineBlocks);
}

INSTANTIATE_TEST_SUITE_P(Workers, MemoryTest, ::testing::ValuesIn(memoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterpWorkers, AGridBeyondTheCountsOfTheRecordIsOutOfMemory)
{
    // 65536 targets per argument make 65536 × 65536 = 4,294,967,296 grid points, beyond what a
    // std::int32_t count such as nbStar holds.
    std::vector<double> many(65536);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<double>(i);
    const CellMatrix x = cellColumn({0, 1, 0});
    const CellMatrix y = cellColumn({0, 0, 1});
    const CellMatrix f = cellColumn({1, 2, 3});
    EXPECT_EQ(outcomeOf([&] { return Interp2d(nearest, 0, x, y, f, numberRow(many), numberColumn(many), {}); }),
              failure("#ERROR: out of memory"));
    // The method is still checked first.
    EXPECT_EQ(outcomeOf([&] { return Interp2d(7, 0, x, y, f, numberRow(many), numberColumn(many), {}); }),
              failure("#ERROR: invalid method value"));
}

} // namespace
