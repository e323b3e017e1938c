// The shape rules of the data arguments and the reading of complete samples.
#include "test_support.h"
#include "worksheet/data_reading.h"

#include <array>
#include <vector>

using namespace test;

namespace {

// The kinds of cell that hold no number, each of which makes its sample drop out.
const CellValue notNumbers[] = {blank, CellValue("2"), CellValue(true), CellValue(false), CellValue::error(7)};

// Fills the matrix with distinct numbers in row order, cell (i, j) holding i * columns + j, so
// every cell counts as a number: blockOf(2, 3) holds 0 to 5. A zero for rows or columns gives an
// empty matrix, which the refused cases below use.
CellMatrix blockOf(std::size_t rows, std::size_t columns)
{
    CellMatrix m(rows, columns);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < columns; ++j)
            m(i, j) = CellValue(static_cast<double>(i * columns + j));
    return m;
}

// ---------------------------------------------------------------- one range per parameter

TEST(SampleLayout, OneRowOneColumnOrOneCellOfTheShapeOfFValues)
{
    // One shape case: the sizes of the x and f arguments, whether the layout is accepted, and for
    // accepted cases the expected sample count and direction.
    struct Case {
        std::size_t xRows, xColumns, fRows, fColumns;
        bool accepted;
        std::int32_t nbOffered;
        bool acrossColumns;
    };
    // A column of 5 against a column of 5 gives 5 samples down the rows, and a row of 5 gives 5
    // across the columns. One cell is one sample read as a column. A column against a row, a 2 by
    // 3 block, a length of 4 against 5 and empty ranges are all refused.
    const Case cases[] = {
        {5, 1, 5, 1, true, 5, false},  {1, 5, 1, 5, true, 5, true},  {1, 1, 1, 1, true, 1, false},
        {5, 1, 1, 5, false, 0, false}, {2, 3, 2, 3, false, 0, false}, {4, 1, 5, 1, false, 0, false},
        {0, 0, 0, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.xRows << "x" << c.xColumns << ", f " << c.fRows << "x"
                                          << c.fColumns);
        // x takes the case's shape while okX always takes the shape of f, so a refused x is tried
        // beside an argument that does fit f.
        const CellMatrix x = blockOf(c.xRows, c.xColumns);
        const CellMatrix okX = blockOf(c.fRows, c.fColumns);
        const CellMatrix f = blockOf(c.fRows, c.fColumns);
        // The mismatched argument is tried in either place.
        for (const auto& xValues : {std::array{&x, &okX}, std::array{&okX, &x}}) {
            if (!c.accepted) {
                // The inner catch checks the exact text of the thrown C string and rethrows it, so
                // that EXPECT_THROW still sees a const char*.
                EXPECT_THROW(
                    {
                        try {
                            (void)sampleLayoutOrThrow(xValues, f);
                        } catch (const char* text) {
                            EXPECT_STREQ(text, "#ERROR: inconsistent data sizes");
                            throw;
                        }
                    },
                    const char*);
                continue;
            }
            // An accepted case gives x the same shape as okX, so both orders must give the same
            // layout.
            const SampleLayout layout = sampleLayoutOrThrow(xValues, f);
            EXPECT_EQ(layout.nbOffered, c.nbOffered);
            EXPECT_EQ(layout.acrossColumns, c.acrossColumns);
        }
    }
}

TEST(ReadSamples, LeavesOutEverySampleWithACellThatHoldsNoNumber)
{
    // Sample k is (k, 10 k) with value 100 k; sample 2 spoilt in one argument.
    for (const CellValue& spoilt : notNumbers)
        for (int where = 0; where < 3; ++where) {
            // Sample k gets parameters k and 10 k and value 100 k before one cell of sample 2 is
            // replaced.
            std::vector<CellValue> x0, x1, f;
            for (int k = 0; k < 4; ++k) {
                x0.emplace_back(k);
                x1.emplace_back(10 * k);
                f.emplace_back(100 * k);
            }
            (where == 0 ? x0 : where == 1 ? x1 : f)[2] = spoilt;
            for (bool acrossColumns : {false, true}) {
                const CellMatrix m0 = acrossColumns ? cellRow(x0) : cellColumn(x0);
                const CellMatrix m1 = acrossColumns ? cellRow(x1) : cellColumn(x1);
                const CellMatrix mf = acrossColumns ? cellRow(f) : cellColumn(f);
                const std::array xValues{&m0, &m1};
                // The buffers hold more than the four samples need (4 times 2 parameters, 4
                // values) and start at -1. The -1 tails show that nothing is written past the
                // three samples taken.
                std::vector<double> dataX(10, -1), dataF(5, -1);
                // The layout comes from the spoilt matrices themselves, so shape checks and the
                // dropping of incomplete samples are exercised together.
                const std::int32_t nbTaken =
                    readSamples(xValues, mf, sampleLayoutOrThrow(xValues, mf), dataX.data(), dataF.data());
                // ASSERT stops the case here, so the buffer checks never run on a wrong count.
                ASSERT_EQ(nbTaken, 3);
                // Samples 0, 1 and 3 survive, their parameters stored side by side per sample: (0,
                // 0), (1, 10), (3, 30). The values 0, 100 and 300 follow in the same order.
                EXPECT_EQ(dataX, (std::vector<double>{0, 0, 1, 10, 3, 30, -1, -1, -1, -1}));
                EXPECT_EQ(dataF, (std::vector<double>{0, 100, 300, -1, -1}));
            }
        }
}

// ---------------------------------------------------------------- tables

TEST(TableShape, RowOfGridValuesColumnOfGridValuesAndATable)
{
    // f has 2 rows and 3 columns. The x0 grid must be a row as long as f is wide, and the x1 grid
    // a column as long as f is tall.
    const CellMatrix f = blockOf(2, 3);
    const CellMatrix goodRow = blockOf(1, 3);
    const CellMatrix goodColumn = blockOf(2, 1);
    const TableShape shape = tableShapeOrThrow(goodRow, goodColumn, f);
    EXPECT_EQ(shape.nbRows, 2);
    EXPECT_EQ(shape.nbColumns, 3);

    const CellMatrix x0AsColumn = blockOf(3, 1);
    const CellMatrix x1AsRow = blockOf(1, 2);
    const CellMatrix shortRow = blockOf(1, 2);
    const CellMatrix longColumn = blockOf(3, 1);
    // Refused pairs: x0 given as a column, x1 given as a row, an x0 row of 2 against 3 columns,
    // and an x1 column of 3 against 2 rows.
    const std::pair<const CellMatrix*, const CellMatrix*> refused[] = {
        {&x0AsColumn, &goodColumn}, {&goodRow, &x1AsRow}, {&shortRow, &goodColumn}, {&goodRow, &longColumn}};
    for (const auto& [x0, x1] : refused)
        EXPECT_THROW((void)tableShapeOrThrow(*x0, *x1, f), const char*);
    // A single cell is a table of one cell.
    const CellMatrix one = blockOf(1, 1);
    // A 1 by 1 range serves at once as the row, the column and the table.
    EXPECT_EQ(tableShapeOrThrow(one, one, one).nbColumns, 1);
}

// Cell f(i, j) becomes the sample (x0[j], x1[i]) with value f(i, j). Column 1 always drops out
// because its grid value "2" is text, and cell (2, 0) drops out because it is blank. The result is
// 11, 13, 21, 23, 33, five samples in row order.
TEST(ReadTable, VisitsRowAfterRowAndLeavesOutIncompleteCells)
{
    // x0 grid 1, 2, 3 (the middle one a text), x1 grid 10, 20, 30; cell (2, 0) empty.
    const CellMatrix x0 = cells({{1.0, "2", 3.0}});
    const CellMatrix x1 = cellColumn({10.0, 20.0, 30.0});
    const CellMatrix f = cells({{11.0, 12.0, 13.0}, {21.0, 22.0, 23.0}, {blank, 32.0, 33.0}});
    std::vector<double> dataX(20, -1), dataF(10, -1);
    ASSERT_EQ(readTable(x0, x1, f, false, dataX.data(), dataF.data()), 5);
    EXPECT_EQ(std::vector<double>(dataX.begin(), dataX.begin() + 10),
              (std::vector<double>{1, 10, 3, 10, 1, 20, 3, 20, 3, 30}));
    EXPECT_EQ(std::vector<double>(dataF.begin(), dataF.begin() + 5), (std::vector<double>{11, 13, 21, 23, 33}));

    // With the fourth argument true, the same gaps give incompleteTable instead of a partial
    // count.
    EXPECT_EQ(readTable(x0, x1, f, true, dataX.data(), dataF.data()), incompleteTable);

    const CellMatrix fullX0 = cells({{1.0, 2.0, 3.0}});
    const CellMatrix fullF = cells({{11.0, 12.0, 13.0}, {21.0, 22.0, 23.0}, {31.0, 32.0, 33.0}});
    // With every cell a number, all nine cells are taken row after row.
    ASSERT_EQ(readTable(fullX0, x1, fullF, true, dataX.data(), dataF.data()), 9);
    EXPECT_EQ(std::vector<double>(dataF.begin(), dataF.begin() + 9),
              (std::vector<double>{11, 12, 13, 21, 22, 23, 31, 32, 33}));
    std::vector<double> tabX0(3), tabX1(3);
    // The grid values are copied out unchanged for a 3 by 3 shape: x0 from the row, x1 from the
    // column.
    readTableAxes(fullX0, x1, {3, 3}, tabX0.data(), tabX1.data());
    EXPECT_EQ(tabX0, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(tabX1, (std::vector<double>{10, 20, 30}));
}

// ---------------------------------------------------------------- N-dimensional data

TEST(NdDataShape, RowsOrColumnsArePoints)
{
    // One shape case for N-dimensional data, with the expected dimension, point count and
    // direction.
    struct Case {
        std::size_t xRows, xColumns, fRows, fColumns;
        bool accepted;
        std::int32_t nbDim, nbOffered;
        bool byRows;
    };
    // 5 by 2 against 5 by 1 gives five 2-D points by rows, and 2 by 5 against 1 by 5 gives them by
    // columns. 1 by 3 against one cell is one 3-D point, read by rows. A 3 by 1 column against one
    // cell is refused, as are mismatched counts, a 2 by 3 block of values and empty ranges.
    const Case cases[] = {
        {5, 2, 5, 1, true, 2, 5, true},   {2, 5, 1, 5, true, 2, 5, false}, {1, 3, 1, 1, true, 3, 1, true},
        {4, 2, 5, 1, false, 0, 0, false}, {2, 3, 2, 3, false, 0, 0, false}, {3, 1, 1, 1, false, 0, 0, false},
        {2, 4, 1, 5, false, 0, 0, false}, {0, 0, 0, 0, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.xRows << "x" << c.xColumns << ", f " << c.fRows << "x"
                                          << c.fColumns);
        const CellMatrix x = blockOf(c.xRows, c.xColumns);
        const CellMatrix f = blockOf(c.fRows, c.fColumns);
        if (!c.accepted) {
            // Only the thrown type is checked here, not the text.
            EXPECT_THROW((void)ndDataShapeOrThrow(x, f), const char*);
            continue;
        }
        const NdDataShape shape = ndDataShapeOrThrow(x, f);
        EXPECT_EQ(shape.nbDim, c.nbDim);
        EXPECT_EQ(shape.nbOffered, c.nbOffered);
        EXPECT_EQ(shape.byRows, c.byRows);
    }
}

TEST(ReadDataSet, TakesTheCompletePointsByRowsOrByColumns)
{
    // Point p is (p, -p) with value 10 p; point 1 loses its value, point 3 a parameter.
    for (const CellValue& spoilt : notNumbers)
        for (bool byRows : {true, false}) {
            // By rows, each of the 5 rows is a point and the 2 columns are its coordinates. By
            // columns, the matrices are transposed.
            CellMatrix x = byRows ? CellMatrix(5, 2) : CellMatrix(2, 5);
            CellMatrix f = byRows ? CellMatrix(5, 1) : CellMatrix(1, 5);
            for (std::size_t p = 0; p < 5; ++p) {
                (byRows ? x(p, 0) : x(0, p)) = CellValue(static_cast<double>(p));
                (byRows ? x(p, 1) : x(1, p)) = CellValue(-static_cast<double>(p));
                (byRows ? f(p, 0) : f(0, p)) = CellValue(10.0 * p);
            }
            (byRows ? f(1, 0) : f(0, 1)) = spoilt;
            (byRows ? x(3, 1) : x(1, 3)) = spoilt;
            const NdDataShape shape = ndDataShapeOrThrow(x, f);
            // Three complete points need 6 coordinates and 3 values. The -1 tails check that
            // nothing more is written.
            std::vector<double> dataX(12, -1), dataF(6, -1);
            ASSERT_EQ(readDataSet(shape.nbDim, shape.nbOffered, shape.byRows, x, f, dataX.data(), dataF.data()), 3);
            // Points 0, 2 and 4 survive, giving (0, 0), (2, -2) and (4, -4) with values 0, 20 and
            // 40.
            EXPECT_EQ(dataX, (std::vector<double>{0, 0, 2, -2, 4, -4, -1, -1, -1, -1, -1, -1}));
            EXPECT_EQ(dataF, (std::vector<double>{0, 20, 40, -1, -1, -1}));
        }
}

} // namespace
