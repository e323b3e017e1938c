// Target arguments and result cells.
#include "test_support.h"
#include "engine/memory.h"
#include "worksheet/targets.h"
#include "xlkit/temp_memory.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

using namespace test;

namespace {

// ---------------------------------------------------------------- outputSizes

struct OutputSizesCase {
    // Used both as the name of the test instance and as the text that `PrintTo` prints.
    const char* name;
    // `rows[k]` and `columns[k]` are the shape of the k-th target argument. Both vectors have one
    // entry per argument.
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> columns;
    // 0 means accepted. 1 means some argument is a block (more than one row and more than one
    // column) or has no cells. 2 means two column arguments differ in length, and 3 means two row
    // arguments do.
    std::int32_t status;
    // The cases show the code for each argument: a row of n cells gives n, a column of n cells
    // gives −n, and a single cell gives 0. For example, a 1×3 row gives 3 and a 4×1 column gives
    // −4.
    std::vector<std::int32_t> starCode;  // when status is 0
    // The grid takes its row count from the column arguments and its column count from the row
    // arguments. It is 1 when there are only singles.
    std::int32_t nbRows;
    std::int32_t nbCols;

    friend void PrintTo(const OutputSizesCase& c, std::ostream* os) { *os << c.name; }
};

// As a traced example, `fourMixed` has a 2×1 column, a 1×3 row, a single and another 2×1 column.
// That gives codes {−2, 3, 0, −2} and a 2×3 grid.
const OutputSizesCase outputSizesCases[] = {
    {"twoSingles", {1, 1}, {1, 1}, 0, {0, 0}, 1, 1},
    {"rowAndColumnSpanAGrid", {1, 4}, {3, 1}, 0, {3, -4}, 4, 3},
    {"columnsOfEqualLengthArePaired", {5, 5}, {1, 1}, 0, {-5, -5}, 5, 1},
    {"singleServesEveryCellOfAColumn", {5, 1}, {1, 1}, 0, {-5, 0}, 5, 1},
    {"twoRowsAndAColumn", {1, 1, 4}, {3, 3, 1}, 0, {3, 3, -4}, 4, 3},
    {"fourMixed", {2, 1, 1, 2}, {1, 3, 1, 1}, 0, {-2, 3, 0, -2}, 2, 3},
    {"block", {1, 2}, {1, 2}, 1, {}, 0, 0},
    {"noCells", {0, 1}, {0, 1}, 1, {}, 0, 0},
    {"columnsOfDifferentLengths", {5, 4}, {1, 1}, 2, {}, 0, 0},
    {"rowsOfDifferentLengths", {1, 1}, {4, 3}, 3, {}, 0, 0},
    // A block is refused before any two arguments are compared, wherever it stands.
    {"blockAfterMismatchedColumns", {5, 4, 2}, {1, 1, 2}, 1, {}, 0, 0},
    // The first mismatching pair decides: (0, 2) are columns, (1, 3) rows.
    {"firstMismatchingPairDecides", {5, 1, 4, 1}, {1, 3, 1, 2}, 2, {}, 0, 0},
};

// Runs the one test below once for each entry of `outputSizesCases`.
class OutputSizesTest : public ::testing::TestWithParam<OutputSizesCase> {};

TEST_P(OutputSizesTest, GivesCodesAndGridOrRefuses)
{
    const OutputSizesCase& c = GetParam();
    const auto count = static_cast<std::int32_t>(c.rows.size());
    // Filled with 99, a value no case expects, so any code the function leaves unwritten fails the
    // comparison.
    std::vector<std::int32_t> starCode(count, 99);
    std::int32_t nbRows = -1;
    std::int32_t nbCols = -1;
    // Starts empty; on a refusal it must hold the message.
    char errorText[errorTextSize] = "";
    const std::int32_t status =
        outputSizes(count, c.rows.data(), c.columns.data(), starCode.data(), nbRows, nbCols, errorText);
    // `ASSERT_EQ` stops here on a wrong status, so the outputs are not compared after a call that
    // refused.
    ASSERT_EQ(status, c.status);
    if (status == 0) {
        EXPECT_EQ(starCode, c.starCode);
        EXPECT_EQ(nbRows, c.nbRows);
        EXPECT_EQ(nbCols, c.nbCols);
    } else {
        // All three refusal statuses use the same message.
        EXPECT_STREQ(errorText, "#ERROR: inconsistent output sizes");
    }
}

// The fourth argument names each instance after its case, e.g.
// `Shapes/OutputSizesTest.GivesCodesAndGridOrRefuses/block`.
INSTANTIATE_TEST_SUITE_P(Shapes, OutputSizesTest, ::testing::ValuesIn(outputSizesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- outputSizesNd

struct OutputSizesNdCase {
    std::int32_t nbDim;
    // `rows` and `columns` give the shape of the single `xStar` argument.
    std::int32_t rows;
    std::int32_t columns;
    // When it is not null, it is the message expected and the call must refuse.
    const char* text;  // null: accepted
    // 1 means each row of `xStar` is one point, −1 means each column is, and 0 means a single
    // cell.
    std::int32_t orientation;
    std::int32_t nbRows;
    std::int32_t nbCols;
};

TEST(OutputSizesNd, ShapesOfTheTargetMatrix)
{
    // For instance, in 3D a 7×3 range is seven points of three coordinates laid out by rows, which
    // gives a 7×1 result. A 3×3 range could be read either way, so it is ambiguous. A 5×4 range
    // fits neither way. In 1D a row or a column of n cells gives n points, and in 2D a 1×2 range
    // is one point.
    const OutputSizesNdCase cases[] = {
        {3, 7, 3, nullptr, 1, 7, 1},
        {3, 3, 7, nullptr, -1, 1, 7},
        {3, 3, 3, "#ERROR: ambiguous output sizes", 0, 0, 0},
        {3, 5, 4, "#ERROR: inconsistent output sizes", 0, 0, 0},
        {3, 1, 1, "#ERROR: inconsistent output sizes", 0, 0, 0},
        {1, 1, 1, nullptr, 0, 1, 1},
        {1, 1, 5, nullptr, -1, 1, 5},
        {1, 5, 1, nullptr, 1, 5, 1},
        {2, 1, 1, "#ERROR: inconsistent output sizes", 0, 0, 0},
        {2, 1, 2, nullptr, 1, 1, 1},
        {2, 2, 1, nullptr, -1, 1, 1},
        {2, 0, 0, "#ERROR: inconsistent output sizes", 0, 0, 0},
        {2, 0, 2, "#ERROR: inconsistent output sizes", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Names the failing case, since all cases run inside one test body.
        SCOPED_TRACE(::testing::Message() << c.nbDim << "D, xStar " << c.rows << " x " << c.columns);
        // 9 and −1 are values no accepted case expects, so an output left unwritten shows up.
        std::int32_t orientation = 9;
        std::int32_t nbRows = -1;
        std::int32_t nbCols = -1;
        char errorText[errorTextSize] = "";
        const std::int32_t status = outputSizesNd(c.nbDim, c.rows, c.columns, orientation, nbRows, nbCols, errorText);
        if (c.text == nullptr) {
            ASSERT_EQ(status, 0);
            EXPECT_EQ(orientation, c.orientation);
            EXPECT_EQ(nbRows, c.nbRows);
            EXPECT_EQ(nbCols, c.nbCols);
        } else {
            // The expected status follows from the text: 1 for an ambiguous shape, 2 for an
            // inconsistent one.
            EXPECT_EQ(status, std::strcmp(c.text, "#ERROR: ambiguous output sizes") == 0 ? 1 : 2);
            EXPECT_STREQ(errorText, c.text);
        }
    }
}

// ---------------------------------------------------------------- the throwing wrappers

class OutputSizesOrThrowTest : public NoLeak {
protected:
    // A record as the workers have it when the target shapes are checked.
    static DataSet& freshRecord(std::int32_t nbDim)
    {
        // A fresh record from the engine, with only `nbDim` set as the workers set it before
        // checking shapes.
        DataSet& ds = *allocDataSetRecordOrThrow();
        ds.nbDim = nbDim;
        return ds;
    }
};

// On success the record stays with the caller, who releases it at the end. The failing calls never
// release their record, so this test relies on the wrappers releasing it when they throw.
TEST_F(OutputSizesOrThrowTest, SuccessKeepsTheRecordAndFailureReleasesIt)
{
    const std::int32_t rows[] = {1, 4};
    const std::int32_t goodColumns[] = {3, 1};
    const std::int32_t badColumns[] = {3, 2};
    std::int32_t starCode[2];
    std::int32_t nbRows = 0;
    std::int32_t nbCols = 0;
    std::int32_t orientation = 0;

    DataSet& kept = freshRecord(2);
    // The shapes of `rowAndColumnSpanAGrid`: a 1×3 row and a 4×1 column, giving a 4×3 grid.
    outputSizesOrThrow(kept, rows, goodColumns, starCode, nbRows, nbCols);
    EXPECT_EQ(nbRows, 4);
    EXPECT_EQ(nbCols, 3);
    // In 3D a 3×2 range is read by rows, which gives orientation 1.
    outputSizesNdOrThrow(kept, 3, 2, orientation, nbRows, nbCols);
    EXPECT_EQ(orientation, 1);
    releaseDataSetRecord(kept);

    // `outcomeOf` runs the lambda and reports either its matrix or the message of the failure. The
    // lambda returns an empty matrix only to fit that form.
    EXPECT_EQ(outcomeOf([&] {
                  // The second argument, 4×2, is a block, so the shapes are refused.
                  outputSizesOrThrow(freshRecord(2), rows, badColumns, starCode, nbRows, nbCols);
                  return CellMatrix();
              }),
              failure("#ERROR: inconsistent output sizes"));
    EXPECT_EQ(outcomeOf([&] {
                  // In 2D a 2×2 range can be read by rows or by columns, so it is ambiguous.
                  outputSizesNdOrThrow(freshRecord(2), 2, 2, orientation, nbRows, nbCols);
                  return CellMatrix();
              }),
              failure("#ERROR: ambiguous output sizes"));
}

// The shapes given are valid, so the only failure left is the allocation. The record is not
// released here; the wrapper must release it when it throws.
TEST_F(OutputSizesOrThrowTest, ReleasesTheRecordWhenItsBufferCannotBeHad)
{
    const std::int32_t rows[] = {1, 1};
    const std::int32_t columns[] = {1, 1};
    std::int32_t starCode[2];
    std::int32_t nbRows = 0;
    std::int32_t nbCols = 0;
    std::int32_t orientation = 0;
    {
        DataSet& ds = freshRecord(2);
        // Declared inside braces, so the allocation failure lasts only for this one call.
        AllocationFailureScope failBuffer(0);
        EXPECT_THROW(outputSizesOrThrow(ds, rows, columns, starCode, nbRows, nbCols), std::bad_alloc);
    }
    {
        DataSet& ds = freshRecord(2);
        AllocationFailureScope failBuffer(0);
        // In 2D a 1×2 range is an accepted shape (one point), so the throw can only come from the
        // buffer.
        EXPECT_THROW(outputSizesNdOrThrow(ds, 1, 2, orientation, nbRows, nbCols), std::bad_alloc);
    }
}

// ---------------------------------------------------------------- target points

TEST(ReadStarPoints, RowsColumnsOrTheSingleValueArePoints)
{
    const NCMatrix byRows = numbers({{1, 2}, {3, 4}, {5, 6}});
    // Filled with −1 so that any slot left unwritten fails the comparison.
    std::vector<double> starX(6, -1);
    // With orientation 1, each row is a point: (1,2), (3,4), (5,6).
    readStarPoints(2, byRows, 1, 3, 1, starX.data());
    EXPECT_EQ(starX, (std::vector<double>{1, 2, 3, 4, 5, 6}));

    const NCMatrix byColumns = numbers({{1, 2, 3}, {4, 5, 6}});
    // With orientation −1, each column is a point: (1,4), (2,5), (3,6).
    readStarPoints(2, byColumns, -1, 1, 3, starX.data());
    EXPECT_EQ(starX, (std::vector<double>{1, 4, 2, 5, 3, 6}));

    std::vector<double> one(1, -1);
    // With orientation 0, the single value is the one point.
    readStarPoints(1, single(7.5), 0, 1, 1, one.data());
    EXPECT_EQ(one, std::vector<double>{7.5});
}

// ---------------------------------------------------------------- result cells

TEST(SetCellDouble, NanIsTheNullErrorInfinityTheNumErrorAndEveryOtherValueANumber)
{
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    // NaNs of both signs and several payloads, signalling included, all become the null error.
    const double nans[] = {quiet, -quiet, std::nan("4242"), -std::nan("1"),
                           std::numeric_limits<double>::signaling_NaN()};
    for (double x : nans) {
        // Each cell starts as text, so the call must replace a text cell as well.
        CellValue cell("previous text");
        setCellDouble(x, cell);
        EXPECT_EQ(cell, nullError);
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {inf, -inf}) {
        CellValue cell("previous text");
        setCellDouble(x, cell);
        EXPECT_EQ(cell, numError) << x;
    }
    const double others[] = {-0.0, 0.0, 1.5, std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    for (double x : others) {
        CellValue cell("previous text");
        setCellDouble(x, cell);
        ASSERT_TRUE(cell.isNumber()) << x;
        const double kept = cell.numericValue();
        // Compares bits because `-0.0 == 0.0` holds and would hide a lost sign.
        EXPECT_EQ(std::memcmp(&kept, &x, sizeof x), 0) << x;  // the very bits, sign of zero included
        EXPECT_EQ(cell, CellValue(x));
    }
}

TEST(SetCellNumber, EveryValueThatIsNotFiniteIsTheNumError)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Unlike `setCellDouble`, here NaN gives the num error too, not the null error.
    for (double x : {inf, -inf, std::numeric_limits<double>::quiet_NaN(), -std::nan("7")}) {
        CellValue cell("previous text");
        setCellNumber(x, cell);
        EXPECT_EQ(cell, numError) << x;
    }
    CellValue cell;
    setCellNumber(-0.0, cell);
    ASSERT_TRUE(cell.isNumber());
    // −0.0 keeps its sign through `setCellNumber`.
    EXPECT_TRUE(std::signbit(cell.numericValue()));
}

TEST(SetCellMatrixDoubles, FillsRowAfterRow)
{
    // Read row after row into 2×3: the NaN at index 1 lands at (0,1) and −∞ at index 5 lands at
    // (1,2).
    const double values[] = {1, std::nan(""), 3, 4, 5, -std::numeric_limits<double>::infinity()};
    CellMatrix result(2, 3);
    setCellMatrixDoubles(2, 3, values, result);
    EXPECT_EQ(result, cells({{1.0, nullError, 3.0}, {4.0, 5.0, numError}}));
}

// The result a worker returns: the cells of setCellMatrixDoubles, made in
// place, in scratch memory inside an entry point and on the heap outside;
// the DataSet released either way.
TEST(ResultFromStarF, CellsOfSetCellMatrixDoublesAndTheDataSetReleased)
{
    // −0.0 at index 2 lands at (0,2); its sign is checked on its own at the end.
    const double values[] = {1, std::nan(""), -0.0, 4, 5, -std::numeric_limits<double>::infinity()};
    CellMatrix expected(2, 3);
    setCellMatrixDoubles(2, 3, values, expected);
    // First with no scratch scope, then inside one.
    for (const bool insideEntryPoint : {false, true}) {
        // Exists only on the second pass, and ends with each pass.
        std::optional<xlkit::TempMemoryScope> scope;
        if (insideEntryPoint)
            scope.emplace();
        // Counted before the record is made, so the check after the call shows the record and its
        // arrays were given back.
        const std::int64_t live = nbLiveEngineBlocks();
        DataSet& ds = *allocDataSetRecordOrThrow();
        // Set before `allocDataSetOrThrow`, so `starF` has room for the six values copied in next.
        ds.nbDim = 1;
        ds.nbData = 1;
        ds.nbStar = 6;
        ds.nbTabX0 = ds.nbTabX1 = 0;
        allocDataSetOrThrow(ds);
        std::memcpy(ds.starF, values, sizeof values);
        // `ds` is not touched after this call.
        const CellMatrix result = resultFromStarF(ds, 2, 3);
        EXPECT_EQ(nbLiveEngineBlocks(), live);
        EXPECT_EQ(result, expected);
        EXPECT_TRUE(std::signbit(result(0, 2).numericValue()));
    }
}

} // namespace
