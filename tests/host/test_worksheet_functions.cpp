// The eleven worksheet functions end to end: Excel calls the add-in's entry
// points with worksheet values of either generation and reads the values they
// return.
#include <bit>
#include <cmath>
#include <limits>

#include "tests/host/tavlera_fixture.h"
#include "xlkit/excel_types.h"

using namespace hosttest;

namespace {

// Used where a number argument is taken as an integer, which turns NaN into 0. Variogram code 0 is
// refused, and 0 points per cell is below the minimum of 1.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Argument lists, in registration order.
using Arguments = std::vector<WorksheetValue>;

// One call and the value it must give back. function is the registered worksheet name handed to
// call, arguments follow registration order, and expected is compared exactly with EXPECT_EQ
// rather than through near.
struct Case {
    const char* function;
    Arguments arguments;
    WorksheetValue expected;
};

// Lays the numbers down one column. The direction matters wherever a function tells its axes
// apart, as Interp2dTab and InterpNd do below.
WorksheetValue column(const std::vector<double>& numbers)
{
    return WorksheetValue::column(numbers);
}
// Lays the numbers across one row. x0Axis and the reversed table axes rely on this to differ from
// column.
WorksheetValue row(const std::vector<double>& numbers)
{
    return WorksheetValue::row(numbers);
}

// Numbers that agree within tolerance, every other cell exactly; the shape
// exactly.
::testing::AssertionResult near(const std::optional<WorksheetValue>& actual, const WorksheetValue& expected,
                                double tolerance)
{
    // An absent result fails at once, before anything is dereferenced.
    if (!actual)
        return ::testing::AssertionFailure() << "no value";
    // Tolerance applies only when both cells are numbers. Text, error and empty cells must match
    // exactly, so an expected #N/A or #NULL! passes only against the same error.
    const auto cellsNear = [&](const WorksheetValue& a, const WorksheetValue& b) {
        if (a.isNumber() && b.isNumber())
            return std::abs(a.asNumber() - b.asNumber()) <= tolerance;
        return a == b;
    };
    // Values of different kinds fail before any cell is looked at, whatever the cells hold.
    bool same = actual->kind() == expected.kind();
    // The shape is checked before the cells. Once the shapes agree, both element vectors have the
    // same length, so indexing actual by expected's size stays in bounds.
    if (same && expected.isArray()) {
        same = actual->nbRows() == expected.nbRows() && actual->nbColumns() == expected.nbColumns();
        // The same && in the condition ends the loop at the first cell that differs.
        for (std::size_t k = 0; same && k < expected.elements().size(); ++k)
            same = cellsNear(actual->elements()[k], expected.elements()[k]);
    } else if (same) {
        // A scalar is compared by the same rule as a single cell.
        same = cellsNear(*actual, expected);
    }
    if (same)
        return ::testing::AssertionSuccess();
    // The message formats both values so a failing EXPECT_TRUE shows what came back.
    return ::testing::AssertionFailure() << xlhost::format(*actual) << " is not " << xlhost::format(expected);
}

// Sample sets used throughout.
// One parameter: f(1) = 10, f(2) = 20, f(3) = 40, f(4) = 80.
const WorksheetValue x1d = column({1, 2, 3, 4});
// Each step doubles f, so a linear method gives 60 at 3.5 and extends the end segments. At 5 it
// gives 80 + 40 = 120; at 0 it gives 10 − 10 = 0.
const WorksheetValue f1d = column({10, 20, 40, 80});
// Two parameters, one range each: f = 1 + x0 + 2 x1 at the corners of the unit square and at (0.5, 0.2).
const WorksheetValue x0Scattered = column({0, 1, 0, 1, 0.5});
// The fifth point lies inside the square. Its f is 1 + 0.5 + 2 × 0.2 = 1.9.
const WorksheetValue x1Scattered = column({0, 0, 1, 1, 0.2});
// Interp2d and InterpNd reuse these f values. A nearest-neighbour result can therefore only be one
// of these five numbers.
const WorksheetValue fScattered = column({1, 2, 3, 4, 1.9});
// A table: rows x1 = 10, 20, 30; columns x0 = 1, 2, 3, 4; f = x0 + x1.
const WorksheetValue x0Axis = row({1, 2, 3, 4});
// x1Axis gives the table's rows and x0Axis its columns. For example, row x1 = 20 and column x0 = 3
// hold 23.
const WorksheetValue x1Axis = column({10, 20, 30});
// The 3 by 4 shape must match 3 x1 values by 4 x0 values. Swapping the axes breaks that and gives
// the size refusal tested below.
const WorksheetValue fTable = value("{11,12,13,14;21,22,23,24;31,32,33,34}");
// A grid of 10 by 10 points on [0, 9] x [0, 9], one range each, f = x0 + x1;
// and the same as a table.
constexpr int gridSize = 10;
// which selects the column: 0 gives x0 (j, varying fastest), 1 gives x1 (i) and 2 gives f = i + j.
// Entry 23 has i = 2 and j = 3, so it reads x0 = 3, x1 = 2, f = 5.
WorksheetValue gridCoordinate(int which)
{
    // There are gridSize² = 100 entries, one per grid point, in the same order for all three
    // columns.
    std::vector<double> numbers;
    for (int i = 0; i < gridSize; ++i)
        for (int j = 0; j < gridSize; ++j)
            numbers.push_back(which == 0 ? j : which == 1 ? i : i + j);
    return column(numbers);
}
// The ten axis values 0 to 9, as a column. CsApprox2dTab uses it directly as the x1 axis and,
// reshaped, as the x0 row.
WorksheetValue gridAxis()
{
    std::vector<double> numbers;
    for (int i = 0; i < gridSize; ++i)
        numbers.push_back(i);
    return column(numbers);
}
// Cell (i, j) holds i + j. With withText set, cell (4, 4), which would be 8, holds the text "x"
// instead. The last CsApprox2dTab check still expects 8 there, approximated from the other cells.
WorksheetValue gridTable(bool withText)
{
    std::vector<WorksheetValue> cells;
    for (int i = 0; i < gridSize; ++i)
        for (int j = 0; j < gridSize; ++j)
            cells.push_back(withText && i == 4 && j == 4 ? text("x") : number(i + j));
    // A 10 by 10 array of the cells in push order, so the outer i picks the row.
    return array(gridSize, gridSize, std::move(cells));
}
// Three and four parameters: the corners of a unit cube (tesseract), f = sum
// of the coordinates, one column per parameter.
WorksheetValue cornerCoordinate(int nbDim, int d)
{
    // There is one entry per corner, 2^nbDim in all.
    std::vector<double> numbers;
    // For d below nbDim, the entry is bit d of corner k. For d equal to nbDim, it is the number of
    // set bits, which is the sum of the coordinates and so f. With nbDim 3 and k = 5 (binary 101),
    // the coordinates are 1, 0, 1 and f is 2.
    for (int k = 0; k < (1 << nbDim); ++k)
        numbers.push_back(d < nbDim ? (k >> d) & 1 : std::popcount(static_cast<unsigned>(k)));
    return column(numbers);
}

using WorksheetFunctions = TavleraTest;

// ---------------------------------------------------------------- the frame

TEST_P(WorksheetFunctions, WizardAnswersTrueWhateverTheArguments)
{
    const WorksheetValue unsupported = array(1, 2, {number(1), missing()});  // no data range takes it
    const WorksheetValue nil = value("{1,}");                                 // no target range takes it
    const WorksheetValue two = value("{1,2}");                                // no optional number takes it
    // One call per function, each with arguments that would otherwise be refused. A TRUE answer
    // can therefore only come from the wizard being open.
    const std::vector<std::pair<const char*, Arguments>> calls = {
        {"Interp1d", {number(99), unsupported, unsupported, nil, two}},
        {"Interp2d", {number(99), number(0), unsupported, unsupported, unsupported, nil, nil, two}},
        {"Interp2dTab", {number(99), number(0), unsupported, unsupported, unsupported, nil, nil, two}},
        {"Interp3d", {number(99), number(0), unsupported, unsupported, unsupported, unsupported, nil, nil, nil, two}},
        {"Interp4d",
         {number(99), number(0), unsupported, unsupported, unsupported, unsupported, unsupported, nil, nil, nil, nil,
          two}},
        {"InterpNd", {number(99), number(0), unsupported, unsupported, nil, two}},
        {"GpRegressNd",
         {number(7), number(0), unsupported, unsupported, unsupported, nil, two, two, two, two}},
        {"GpVariogram", {number(7), number(1), number(-1), number(-1), two}},
        {"GpStatsNd", {number(0), number(0), unsupported, unsupported}},
        {"CsApprox2d", {number(0), number(0), number(0), unsupported, unsupported, unsupported, nil, nil}},
        {"CsApprox2dTab", {number(0), number(0), number(0), unsupported, unsupported, unsupported, nil, nil}},
    };
    // Between openFunctionWizard and closeFunctionWizard, every listed call must answer TRUE.
    excel->openFunctionWizard();
    for (const auto& [function, arguments] : calls)
        EXPECT_EQ(call(function, arguments), logical(true)) << function;
    // Closing must come before the second loop, or that loop would see TRUE again.
    excel->closeFunctionWizard();
    // With the wizard shut, the same arguments must give anything but TRUE. This shows the earlier
    // TRUE came from the wizard, not from the data.
    for (const auto& [function, arguments] : calls)
        EXPECT_NE(call(function, arguments), logical(true)) << function;
}

// Arguments convert one after the other in argument order, all before the
// worker looks at any of them: the first unusable argument decides, and the
// inconsistent data given alongside never gets a say.
TEST_P(WorksheetFunctions, FirstUnusableArgumentInArgumentOrderDecides)
{
    const WorksheetValue unsupported = array(1, 2, {number(1), missing()});
    const WorksheetValue nil = value("{1,}");
    const WorksheetValue isError = value("{#N/A,2}");
    const WorksheetValue missingElement = array(2, 1, {number(1), missing()});
    const WorksheetValue two = value("{1,2}");
    const WorksheetValue bad = value("{1,2,3;4,5,6}");  // inconsistent with every other data range here
    // Builds the target-range message. For example, target("parameter is nil", "x0Star") gives
    // "parameter is nil, x0Star Conversion to Double".
    const auto target = [](const char* failure, const char* name) {
        return text(std::string(failure) + ", " + name + " Conversion to Double");
    };
    // The message for an optional number given as several cells, such as {1,2} or {1;2;3}, naming
    // the argument.
    const auto multiple = [](const char* name) {
        return text(std::string("Multiple values given where one expected for DoubleOrNothing ") + name);
    };
    // The message for an optional number given as text, a logical or an error, naming the
    // argument.
    const auto notDouble = [](const char* name) {
        return text(std::string("expected a double or nothing, got something else ") + name);
    };
    // The message for a data range with a missing element. It names no argument, so the order of
    // the cases is what shows which argument decided.
    const WorksheetValue unsupportedText = text("Unsupported type in CellMatrix conversion");
    // Within each function, the cases repair one argument at a time, so the next unusable one
    // decides. For Interp1d, replacing nil by number(1) moves the refusal from x0Star to
    // SubKriging, given as two. bad stays in every case and is never reported.
    const std::vector<Case> cases = {
        {"Interp1d", {number(0), unsupported, bad, nil, two}, unsupportedText},
        {"Interp1d", {number(0), bad, x1d, nil, two}, target("parameter is nil", "x0Star")},
        {"Interp1d", {number(0), bad, x1d, number(1), two}, multiple("SubKriging")},
        {"Interp2d", {number(0), number(0), bad, x1d, unsupported, isError, nil, two}, unsupportedText},
        {"Interp2d", {number(0), number(0), bad, x1d, x1d, isError, nil, two}, target("parameter is error", "x0Star")},
        {"Interp2d", {number(0), number(0), bad, x1d, x1d, number(1), nil, text("1")},
         target("parameter is nil", "x1Star")},
        {"Interp2dTab", {number(0), number(0), bad, x1d, x1d, number(1), missingElement, two},
         target("parameter is missing", "x1Star")},
        {"Interp2dTab", {number(0), number(0), bad, x1d, x1d, number(1), number(2), logical(true)},
         notDouble("SubKriging")},
        {"Interp3d", {number(0), number(0), bad, unsupported, unsupported, x1d, nil, nil, nil, two}, unsupportedText},
        {"Interp3d", {number(0), number(0), bad, x1d, x1d, x1d, number(1), isError, nil, two},
         target("parameter is error", "x1Star")},
        {"Interp3d", {number(0), number(0), bad, x1d, x1d, x1d, number(1), number(1), nil, two},
         target("parameter is nil", "x2Star")},
        {"Interp4d", {number(0), number(0), bad, x1d, x1d, unsupported, x1d, nil, nil, nil, nil, two},
         unsupportedText},
        {"Interp4d", {number(0), number(0), bad, x1d, x1d, x1d, x1d, number(1), number(1), number(1), nil, two},
         target("parameter is nil", "x3Star")},
        {"Interp4d",
         {number(0), number(0), bad, x1d, x1d, x1d, x1d, number(1), number(1), number(1), number(1), error(7)},
         notDouble("SubKriging")},
        {"InterpNd", {number(0), number(0), bad, x1d, nil, two}, target("parameter is nil", "xStar")},
        {"InterpNd", {number(0), number(0), bad, unsupported, nil, two}, unsupportedText},
        {"GpRegressNd", {number(3), number(0), bad, x1d, unsupported, nil, two, two, two, two}, unsupportedText},
        {"GpRegressNd", {number(3), number(0), bad, x1d, x1d, nil, two, two, two, two},
         target("parameter is nil", "xStar")},
        {"GpRegressNd", {number(3), number(0), bad, x1d, x1d, number(1), text("1"), two, two, two},
         notDouble("RangeOrBeta")},
        {"GpRegressNd", {number(3), number(0), bad, x1d, x1d, number(1), number(1), two, two, two},
         multiple("SillOrAlpha")},
        {"GpRegressNd", {number(3), number(0), bad, x1d, x1d, number(1), number(1), number(2), logical(false), two},
         notDouble("Nugget")},
        {"GpRegressNd", {number(3), number(0), bad, x1d, x1d, number(1), number(1), number(2), number(0), two},
         multiple("CalcError")},
        {"GpVariogram", {number(7), number(1), number(2), number(3), value("{1;2;3}")}, multiple("Nugget")},
        {"GpVariogram", {number(7), number(1), number(2), number(3), text("0")}, notDouble("Nugget")},
        {"GpStatsNd", {number(2), number(0), unsupported, unsupported}, unsupportedText},
        {"GpStatsNd", {number(2), number(0), bad, unsupported}, unsupportedText},
        {"CsApprox2d", {number(5), number(140), number(0), bad, x1d, x1d, nil, isError},
         target("parameter is nil", "x0Star")},
        {"CsApprox2d", {number(5), number(140), number(0), bad, unsupported, x1d, nil, isError}, unsupportedText},
        {"CsApprox2dTab", {number(5), number(140), number(0), bad, x1d, x1d, number(1), isError},
         target("parameter is error", "x1Star")},
    };
    // Several cases share a function, so a failure is told apart by its trace together with its
    // expected text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(call(c.function, c.arguments), c.expected);
    }
}

// Number arguments taken as integers are truncated toward zero; beyond the
// 32-bit range they stop at its ends (never wrapping round), NaN gives 0.
TEST_P(WorksheetFunctions, IntegerArgumentsAreTruncatedAndSaturated)
{
    // This is 2^32. Adding it to a small code would give that code back if the conversion wrapped
    // modulo 2^32 instead of saturating.
    const double two32 = 4294967296.0;
    // The arguments are the code under test, lag 1, range 1.5, sill 2 and nugget 0. Only the first
    // argument varies.
    const auto variogram = [&](double code) {
        return call("GpVariogram", {number(code), number(1), number(1.5), number(2), number(0)});
    };
    // Code 9.99 truncates to 9, whose value at these arguments is 2(1 − e^(−3/2.25)).
    const WorksheetValue gaussian = number(2 * (1 - std::exp(-3.0 / 2.25)));
    const WorksheetValue power = number(2);  // 2 * 1^1.5
    const WorksheetValue invalid = text("#ERROR: invalid variogram value");
    // Truncation, not rounding: 9.99 must not become 10, which would give the power value 2
    // instead.
    EXPECT_TRUE(near(variogram(9.99), gaussian, 1e-15));
    EXPECT_TRUE(near(variogram(10.7), power, 1e-15));
    // −9.5 truncates toward zero to −9, not down to −10. It is refused as a code either way.
    EXPECT_EQ(variogram(-9.5), invalid);
    // 1e10 saturates at the top of the 32-bit range, which is no valid code.
    EXPECT_EQ(variogram(1e10), invalid);
    EXPECT_EQ(variogram(two32 + 9), invalid);  // 9, had it wrapped round
    // Wrapping would turn this into 10, the valid power code. Saturating at the bottom of the
    // range keeps it refused.
    EXPECT_EQ(variogram(-two32 + 10), invalid);
    // NaN becomes 0, which is not a valid code.
    EXPECT_EQ(variogram(nan), invalid);

    // NbClass 5.9: five classes and the global row.
    const auto stats = call("GpStatsNd", {number(5.9), number(0), x1d, f1d});
    // 5.9 truncates to 5 classes, so five class rows and one global row give six rows.
    ASSERT_TRUE(stats && stats->isArray());
    EXPECT_EQ(stats->nbRows(), 6u);
    // Row index 5 is the sixth row, the one after the five classes.
    EXPECT_EQ((*stats)(5, 0), text("Global"));

    // Runs the spline over the 10 by 10 plane f = x0 + x1 at the point (2, 2), where the plane's
    // value is 4.
    const auto spline = [&](double nbPointsPerCell, double sensitivity) {
        return call("CsApprox2d", {number(nbPointsPerCell), number(sensitivity), number(0), gridCoordinate(0),
                                   gridCoordinate(1), gridCoordinate(2), number(2), number(2)});
    };
    const WorksheetValue sensitivityRefused =
        text("#ERROR: spline sensitivity out of range ( 1 <= SplineSensitivity <= 1 million)");
    const WorksheetValue cellRefused =
        text("#ERROR: average number of points per cell out of range (1 <= NbPointsPerCell <= 100)");
    // 5.9 and 140.9 truncate to 5 and 140, both in range. The answer is the plane's value 2 + 2 =
    // 4.
    EXPECT_TRUE(near(spline(5.9, 140.9), single(number(4)), 1e-9));
    // 0.9 truncates to 0, below the minimum sensitivity of 1.
    EXPECT_EQ(spline(5, 0.9), sensitivityRefused);
    // 2^32 + 140 saturates above one million instead of wrapping to 140, which would be accepted.
    EXPECT_EQ(spline(5, two32 + 140), sensitivityRefused);
    // −1e300 saturates at the bottom of the 32-bit range, below 1.
    EXPECT_EQ(spline(5, -1e300), sensitivityRefused);
    // 100.5 truncates to 100, the upper end of the cell range, which is still accepted.
    EXPECT_EQ(spline(100.5, 140), spline(100, 140));
    // 0.9 truncates to 0 points per cell, below 1.
    EXPECT_EQ(spline(0.9, 140), cellRefused);
    // 2^32 + 5 saturates above 100 instead of wrapping to the valid 5.
    EXPECT_EQ(spline(two32 + 5, 140), cellRefused);
    // NaN gives 0 points per cell, which is refused like 0.9.
    EXPECT_EQ(spline(nan, 140), cellRefused);
}

// ---------------------------------------------------------------- each function

TEST_P(WorksheetFunctions, Interp1d)
{
    // Nearest neighbour keeps the shape of x0Star; TRUE counts as 1.
    EXPECT_EQ(call("Interp1d", {number(0), x1d, f1d, value("{1.4,2.6,TRUE,3}")}), value("{10,40,10,40}"));
    // 3.7 is nearest to the sample at 4, so the result is 80. A scalar target still comes back as
    // a one-cell array, built by single.
    EXPECT_EQ(call("Interp1d", {number(0), x1d, f1d, number(3.7)}), single(number(80)));
    // 0 lies below every sample and takes the nearest one, 1, giving 10. 2.2 takes 2, giving 20.
    // The column shape of the target is kept.
    EXPECT_EQ(call("Interp1d", {number(0), x1d, f1d, value("{0;2.2}")}), value("{10;20}"));
    // Linear interpolation extends the end segments; Akima passes through the samples.
    EXPECT_EQ(call("Interp1d", {number(-1), x1d, f1d, value("{1.5,3.5,0,5}")}), value("{15,60,0,120}"));
    // Akima is checked only at samples, where it must return 20 and 40 up to 1e-12.
    EXPECT_TRUE(near(call("Interp1d", {number(-2), x1d, f1d, value("{2;3}")}), value("{20;40}"), 1e-12));
    // Kriging passes through the samples, over all of them or the nearest two.
    EXPECT_TRUE(near(call("Interp1d", {number(1.5), x1d, f1d, value("{1,2,3,4}")}), value("{10,20,40,80}"), 1e-9));
    // The fifth argument, 2, is SubKriging. Only the two nearest samples enter each estimate, yet
    // the samples are still reproduced.
    EXPECT_TRUE(near(call("Interp1d", {number(1.5), x1d, f1d, value("{2,3}"), number(2)}), value("{20,40}"), 1e-9));
    // A sample with an empty, text or error cell drops out.
    EXPECT_EQ(call("Interp1d", {number(0), value("{1;2;3;4;5}"), value("{10;\"20\";#N/A;;50}"), value("{2,3,4}")}),
              value("{10,10,50}"));
}

// Nearest neighbour gives a 3 by 3 result. (0.1, 0.1) takes the corner (0, 0), giving 1, and (0.5,
// 0.1) takes the inner point (0.5, 0.2), giving 1.9.
TEST_P(WorksheetFunctions, Interp2d)
{
    // x0Star runs across the result's columns, x1Star down its rows.
    EXPECT_EQ(call("Interp2d", {number(0), number(0), x0Scattered, x1Scattered, fScattered, value("{0.1,0.5,0.9}"),
                                value("{0.1;0.9;0.45}")}),
              value("{1,1.9,2;3,3,4;1,1.9,2}"));
    // Natural neighbours reproduce a linear function inside the samples' hull; outside it there is no value.
    EXPECT_TRUE(near(call("Interp2d", {number(-3), number(0), x0Scattered, x1Scattered, fScattered,
                                       value("{0.5,0.25,2}"), number(0.5)}),
                     value("{2.5,2.25,#NULL!}"), 1e-9));
    // Kriging over the samples, scaled, passes through them.
    EXPECT_TRUE(near(call("Interp2d", {number(1.5), number(1), x0Scattered, x1Scattered, fScattered,
                                       value("{0;1;0.5}"), value("{0;1;0.2}"), missing()}),
                     value("{1;4;1.9}"), 1e-9));
}

// (1.2, 28) takes x0 = 1 and x1 = 30, giving 31. (3.9, 12) takes x0 = 4 and x1 = 10, giving 14.
TEST_P(WorksheetFunctions, Interp2dTab)
{
    // Nearest grid point of the table, at (1.2, 28) and (3.9, 12).
    EXPECT_EQ(call("Interp2dTab", {number(0), number(0), x0Axis, x1Axis, fTable, value("{1.2;3.9}"),
                                   value("{28;12}")}),
              value("{31;14}"));
    // Bilinear interpolation reproduces the table's plane, whichever way its axes run; it needs every cell.
    EXPECT_EQ(call("Interp2dTab", {number(-1), number(1), x0Axis, x1Axis, fTable, value("{1.5,3.5}"), number(15)}),
              value("{16.5,18.5}"));
    // Both axes are reversed, and the table is flipped to match. The plane is unchanged, so (1.5,
    // 15) still gives 1.5 + 15 = 16.5.
    EXPECT_EQ(call("Interp2dTab", {number(-1), number(0), row({4, 3, 2, 1}), column({30, 20, 10}),
                                   value("{34,33,32,31;24,23,22,21;14,13,12,11}"), value("{1.5,3.5}"), number(15)}),
              value("{16.5,18.5}"));
    // The empty cell sits at x0 = 2 and x1 = 20. Bilinear interpolation refuses the whole table
    // rather than skip the cell.
    EXPECT_EQ(call("Interp2dTab", {number(-1), number(0), x0Axis, x1Axis, value("{11,12,13,14;21,,23,24;31,32,33,34}"),
                                   number(2), number(20)}),
              text("#ERROR: Incomplete data for bilinear interpolation"));
    // Kriging passes through the table's points; the table needs its axes the right way round.
    EXPECT_TRUE(near(call("Interp2dTab", {number(1.5), number(1), x0Axis, x1Axis, fTable, value("{2,4}"),
                                          value("{10;30}"), number(6)}),
                     value("{12,14;32,34}"), 1e-9));
    // The axes are swapped: three x0 values and four x1 values no longer fit the 3 by 4 table.
    EXPECT_EQ(call("Interp2dTab", {number(0), number(0), x1Axis, x0Axis, fTable, number(1), number(10)}),
              text("#ERROR: inconsistent data sizes"));
}

TEST_P(WorksheetFunctions, Interp3dAndInterp4d)
{
    // The targets are x0 (2 columns), x1 (2 columns) and x2 (3 rows), so the result is 3 by 2.
    // Each coordinate goes to the nearest corner value. For example, (0.8, 0.9, 0.7) goes to (1,
    // 1, 1), giving 3.
    EXPECT_EQ(call("Interp3d", {number(0), number(0), cornerCoordinate(3, 0), cornerCoordinate(3, 1),
                                cornerCoordinate(3, 2), cornerCoordinate(3, 3), value("{0.1,0.8}"),
                                value("{0.2,0.9}"), value("{0.3;0.7;0.6}")}),
              value("{0,2;1,3;1,3}"));
    // Kriging at the cube corners (1, 0, 0) and (1, 0, 1) reproduces their sums, 1 and 2.
    EXPECT_TRUE(near(call("Interp3d", {number(1.5), number(0), cornerCoordinate(3, 0), cornerCoordinate(3, 1),
                                       cornerCoordinate(3, 2), cornerCoordinate(3, 3), number(1), number(0),
                                       value("{0,1}")}),
                     value("{1,2}"), 1e-9));
    // Two leading numbers, then the four coordinate columns and f, put the four targets at indices
    // 7 to 10.
    Arguments interp4d = {number(0), number(0)};
    for (int d = 0; d <= 4; ++d)
        interp4d.push_back(cornerCoordinate(4, d));
    for (const char* star : {"{0.9;0.1}", "0.8", "0.2", "{0.7,0.4}"})
        interp4d.push_back(value(star));
    // x0 is a 2-row column and x3 a 2-column row, so the result is 2 by 2. For example, (0.9, 0.8,
    // 0.2, 0.7) goes to the corner (1, 1, 0, 1), giving 3.
    EXPECT_EQ(call("Interp4d", interp4d), value("{3,2;2,1}"));
    // Switches to kriging and puts each target exactly on the corner the nearest-neighbour call
    // picked, so the same {3,2;2,1} must come back.
    interp4d[0] = number(1.5);
    interp4d[7] = value("{1;0}");
    interp4d[8] = number(1);
    interp4d[9] = number(0);
    interp4d[10] = value("{1,0}");
    EXPECT_TRUE(near(call("Interp4d", interp4d), value("{3,2;2,1}"), 1e-9));
}

TEST_P(WorksheetFunctions, InterpNd)
{
    // The points by rows or by columns, of the data and of the targets alike.
    const WorksheetValue byRows = value("{0,0;1,0;0,1;1,1;0.5,0.2}");
    // The same five points as byRows, one column per point. fRow lays their values out to match.
    const WorksheetValue byColumns = value("{0,1,0,1,0.5;0,0,1,1,0.2}");
    const WorksheetValue fRow = value("{1,2,3,4,1.9}");
    // Targets given by rows give a column of results. (0.9, 0.9) gives 4, (0.4, 0.1) takes (0.5,
    // 0.2) and gives 1.9, and (0.1, 0.6) takes (0, 1) and gives 3.
    EXPECT_EQ(call("InterpNd", {number(0), number(0), byRows, fScattered, value("{0.9,0.9;0.4,0.1;0.1,0.6}")}),
              value("{4;1.9;3}"));
    EXPECT_EQ(call("InterpNd", {number(0), number(0), byColumns, fRow, value("{0.9,0.4,0.1;0.9,0.1,0.6}")}),
              value("{4,1.9,3}"));
    // Kriging with a SubKriging of 3 reproduces the sample at (1, 1).
    EXPECT_TRUE(near(call("InterpNd", {number(1.5), number(1), byColumns, fRow, value("{1;1}"), number(3)}),
                     single(number(4)), 1e-9));
    // A 2 by 2 target over two parameters reads the same by rows or by columns, so the result's
    // layout cannot be chosen.
    EXPECT_EQ(call("InterpNd", {number(0), number(0), byRows, fScattered, value("{1,2;3,4}")}),
              text("#ERROR: ambiguous output sizes"));
}

TEST_P(WorksheetFunctions, GpRegressNd)
{
    // Without errors and nugget the regression passes through the samples, with standard error 0 there.
    EXPECT_TRUE(near(call("GpRegressNd", {number(10), number(0), x1d, f1d, number(0), value("{2;4}"),
                                          number(1.5), number(1)}),
                     value("{20;80}"), 1e-9));
    // Two targets give two rows: the estimates 10 and 40, then their standard errors, which are 0
    // at the samples.
    EXPECT_TRUE(near(call("GpRegressNd", {number(3), number(0), x1d, f1d, number(0), value("{1,3}"), number(2),
                                          number(5), number(0), number(1)}),
                     value("{10,40;0,0}"), 1e-6));
    // One target of one parameter with its standard error: the fourth cell has nothing to hold.
    const auto single = call("GpRegressNd", {number(10), number(0), x1d, f1d, column({0, 0, 0, 0}), number(2.5),
                                             number(1.5), number(1), missing(), number(1)});
    // One target of one parameter with its standard error asked for comes back as a 2 by 2 block,
    // checked cell by cell.
    ASSERT_TRUE(single && single->isArray());
    ASSERT_EQ(single->nbRows(), 2u);
    ASSERT_EQ(single->nbColumns(), 2u);
    EXPECT_TRUE((*single)(0, 0).isNumber());
    EXPECT_TRUE((*single)(0, 1).isNumber());
    // Away from every sample, the value in the top right cell must be positive.
    EXPECT_GT((*single)(0, 1).asNumber(), 0);
    // The bottom left cell must repeat the top right one exactly.
    EXPECT_EQ((*single)(1, 0), (*single)(0, 1));
    // The one cell left over holds #N/A.
    EXPECT_EQ((*single)(1, 1), error(xlkit::errorNa));
}

TEST_P(WorksheetFunctions, GpVariogram)
{
    // A single number, not an array.
    EXPECT_EQ(call("GpVariogram", {number(5), number(1), number(2), number(3), number(1)}), number(2.375));
    // At lag 0, a missing nugget and an empty one both give 0.
    EXPECT_EQ(call("GpVariogram", {number(3), number(0), number(2), number(3), missing()}), number(0));
    EXPECT_EQ(call("GpVariogram", {number(3), number(0), number(2), number(3), empty()}), number(0));
    // 5 matches 0.5 × 4^1.5 + 1 = 4 + 1, the same reading that gives 2 × 1^1.5 in the integer
    // test.
    EXPECT_EQ(call("GpVariogram", {number(10), number(4), number(1.5), number(0.5), number(1)}), number(5));
    // A power with a broken exponent of a negative lag is no number: #NUM!.
    EXPECT_EQ(call("GpVariogram", {number(10), number(-1), number(1.5), number(1)}), error(xlkit::errorNum));
}

TEST_P(WorksheetFunctions, GpStatsNd)
{
    // The first class row's #N/A cells must match exactly, since near applies tolerance only to
    // numbers. The twelve-digit decimals sit well within 1e-9.
    EXPECT_TRUE(near(call("GpStatsNd", {number(2), number(0), column({0, 1, 2}), column({0, 1, 3})}),
                     value("{1,1,0.5,#N/A,#N/A,0;2,2,1.5,1.333333333333,2.333333333333,3;"
                           "\"Global\",2,1,1.333333333333,2.333333333333,3}"),
                     1e-9));
    // The points are the four unit-square corners, given one per row, against one column of f.
    EXPECT_TRUE(near(call("GpStatsNd", {number(2), number(0), value("{0,0;1,0;0,1;1,1}"), column({0, 1, 2, 4})}),
                     value("{1,0.707106781187,0.353553390593,#N/A,#N/A,0;"
                           "2,1.414213562373,1.060660171780,1.138071187458,2.916666666667,6;"
                           "\"Global\",1.414213562373,0.707106781187,1.138071187458,2.916666666667,6}"),
                     1e-9));
}

TEST_P(WorksheetFunctions, CsApprox2dAndCsApprox2dTab)
{
    // A plane is approximated by itself; a target far outside gets no value.
    EXPECT_TRUE(near(call("CsApprox2d", {number(5), number(140), number(0), gridCoordinate(0), gridCoordinate(1),
                                         gridCoordinate(2), value("{2.5,4,6.5}"), value("{3;5;100}")}),
                     value("{5.5,7,9.5;7.5,9,11.5;#NULL!,#NULL!,#NULL!}"), 1e-9));
    // The same ten axis values, reshaped to one row, to serve as the x0 axis.
    const WorksheetValue x0Row = array(1, gridSize, gridAxis().elements());
    // (3.5, 5) gives 8.5 on the plane. −100 lies far outside, giving #NULL!.
    EXPECT_TRUE(near(call("CsApprox2dTab", {number(5), number(140), number(1), x0Row, gridAxis(), gridTable(false),
                                            value("{3.5,-100}"), number(5)}),
                     value("{8.5,#NULL!}"), 1e-9));
    // A table with a text in it approximates from the other cells.
    EXPECT_TRUE(near(call("CsApprox2dTab", {number(5), number(140), number(0), x0Row, gridAxis(), gridTable(true),
                                            number(4), number(4)}),
                     single(number(8)), 1e-9));
}

// What users see when a function refuses its input: the text whole, in
// both generations, whether the worker threw a fixed text or a buffer.
TEST_P(WorksheetFunctions, RefusalsArriveWhole)
{
    const WorksheetValue inconsistent = text("#ERROR: inconsistent data sizes");
    const WorksheetValue tooFew2d = text("#ERROR: too few data, a minimum of 3 points are required in 2D");
    const WorksheetValue outputSizes = text("#ERROR: inconsistent output sizes");
    const WorksheetValue square = value("{1,2;3,4}");
    // Each case breaks one rule with otherwise valid data, so the expected text is the only
    // refusal that can apply.
    const std::vector<Case> cases = {
        {"Interp1d", {number(0), x1d, column({1, 2}), number(1)}, inconsistent},
        {"Interp1d", {number(2.5), x1d, f1d, number(1)}, text("#ERROR: invalid method value")},
        {"Interp1d", {number(1.5), x1d, f1d, number(1), number(1)},
         text("#ERROR: SubKriging out of range (2 <= SubKriging <= 1024)")},
        {"Interp1d", {number(0), number(1), number(1), number(1)},
         text("#ERROR: too few data, a minimum of 2 points are required in 1D")},
        {"Interp2d", {number(0), number(0), x0Scattered, x1d, fScattered, number(1), number(1)}, inconsistent},
        {"Interp2d", {number(0), number(0), x0Scattered, x1Scattered, fScattered, square, number(1)}, outputSizes},
        {"Interp2d", {number(0), number(0), value("{1;2}"), value("{1;2}"), value("{1;2}"), number(1), number(1)},
         tooFew2d},
        {"Interp2d", {number(-1), number(0), x0Scattered, x1Scattered, fScattered, number(1), number(1)},
         text("#ERROR: bilinear interpolation available only with Interp2dTab()")},
        {"Interp2d", {number(0), number(0), value("{1;2;1}"), value("{1;2;1}"), value("{1;2;3}"), number(1),
                      number(1)},
         text("#ERROR: duplicates in the set of parameters")},
        {"Interp2dTab", {number(0), number(0), x0Axis, value("{10;20}"), fTable, number(1), number(1)}, inconsistent},
        {"Interp2dTab", {number(0), number(0), value("{1}"), value("{1}"), value("{1}"), number(1), number(1)},
         tooFew2d},
        {"Interp3d", {number(-1), number(0), x1d, x1d, x1d, f1d, number(1), number(1), number(1)},
         text("#ERROR: linear interpolation not available in 3D")},
        {"Interp3d", {number(0), number(0), x1d, x1d, x1d, f1d, value("{1;2}"), value("{1;2;3}"), number(1)},
         outputSizes},
        {"Interp4d", {number(0), number(0), x1d, x1d, x1d, row({1, 2, 3, 4}), f1d, number(1), number(1), number(1),
                      number(1)},
         inconsistent},
        {"InterpNd", {number(0), number(0), value("{1,2;3,4}"), f1d, value("{1,2}")}, inconsistent},
        {"InterpNd", {number(0), number(0), value("{0,0;1,0;0,1}"), column({1, 2, 3}), number(1)}, outputSizes},
        {"InterpNd", {number(-3), number(0), value("{0,0,0;1,0,0;0,1,0;0,0,1}"), f1d, value("{1,1,1}")},
         text("#ERROR: natural neighbor interpolation not available in 3D")},
        {"GpRegressNd", {number(3), number(0), x1d, f1d, row({1, 1, 1, 1}), number(1)}, inconsistent},
        {"GpRegressNd", {number(3), number(0), x1d, f1d, empty(), number(1), number(1), number(2)},
         text("non number cell asked to be a number")},
        {"GpRegressNd", {number(3), number(0), x1d, f1d, number(0), number(1)},
         text("#ERROR: Sill must be larger than Nugget (Sill > Nugget)")},
        {"GpRegressNd", {number(3), number(0), x1d, f1d, number(0), number(1), missing(), number(1)},
         text("#ERROR: Range out of range (0 < Range)")},
        {"GpRegressNd", {number(10), number(0), x1d, f1d, number(0), number(1), number(2)},
         text("#ERROR: Beta out of range (1 <= Beta <= 1.99)")},
        {"GpVariogram", {number(7), number(1), number(2), number(3)}, text("#ERROR: invalid variogram value")},
        {"GpVariogram", {number(3), number(1), number(0), number(3)}, text("#ERROR: Range out of range (0 < Range)")},
        {"GpStatsNd", {number(2), number(0), x1d, value("{1,2;3,4}")}, inconsistent},
        {"GpStatsNd", {number(0.9), number(0), x1d, f1d},
         text("#ERROR: NbClass out of range (1 <= NbClass <= 1048575)")},
        {"GpStatsNd", {number(1e8), number(0), x1d, f1d},
         text("#ERROR: NbClass out of range (1 <= NbClass <= 1048575)")},
        {"GpStatsNd", {number(2), number(0), value("{1,2}"), number(3)},
         text("#ERROR: too few data, a minimum of 3 points are required in 2D")},
        {"CsApprox2d", {number(5), number(140), number(0), value("{1,2,3;4,5,6}"), value("{1,2,3;4,5,6}"),
                        value("{1,2,3;4,5,6}"), number(1), number(1)},
         inconsistent},
        {"CsApprox2d", {number(5), number(140), number(0), number(1), number(1), number(1), number(1), number(1)},
         tooFew2d},
        {"CsApprox2dTab", {number(1), number(140), number(0), row({1, 2, 3}), number(5), row({1, 2, 4}), number(1),
                           number(1)},
         text("#ERROR: data set is not 2D")},
    };
    // SCOPED_TRACE labels each case with its function, which several cases share.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(call(c.function, c.arguments), c.expected);
    }
    // After every refusal and result above, nothing returned to the host may be left unfreed.
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
}

// Runs each test once per generation, as the file's opening comment describes.
INSTANTIATE_FOR_BOTH_GENERATIONS(WorksheetFunctions);

} // namespace
