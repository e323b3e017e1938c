// The kit's conversions of worksheet arguments and results, through the
// stand-in Excel, in both generations.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/host/host_fixture.h"

using namespace hosttest;

namespace {

struct Case {
    const char* what;
    WorksheetValue argument;
    std::optional<WorksheetValue> expected;  // nothing: no value (null)
};

// Texts a call answers in place of a result when a conversion fails; EXPECT_EQ compares them in
// full, including the part after the comma.
const std::string nil = "parameter is nil, x0Star Conversion to Double";
const std::string isError = "parameter is error, x0Star Conversion to Double";
const std::string isMissing = "parameter is missing, x0Star Conversion to Double";
const std::string notDouble = "expected a double or nothing, got something else SubKriging";
const std::string multiple = "Multiple values given where one expected for DoubleOrNothing SubKriging";

// Fixture parameterised by generation through HostTest; call() sends the arguments to the named
// add-in function and returns its optional answer.
class Conversions : public HostTest {
protected:
    // Makes one call per case, with that case's argument as the only one. A failure is labelled
    // with the case's text through SCOPED_TRACE, and the loop still checks the remaining cases.
    void expectRows(const char* function, const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(call(function, {c.argument}), c.expected);
        }
    }
};

// TestCellKinds names the kind of each cell it gets, and a missing argument reads as one empty
// cell. Inside an array, the blank between ';' and ',' is an empty cell, but a missing element is
// refused with the CellMatrix message.
TEST_P(Conversions, DataRangeKeepsEveryCellKind)
{
    expectRows("TestCellKinds",
               {
                   {"missing argument", missing(), single(text("empty"))},
                   {"empty cell", empty(), single(text("empty"))},
                   {"error", error(xlkit::errorDiv0), single(text("error"))},
                   {"number", number(2.5), single(text("number"))},
                   {"logical", logical(false), single(text("logical"))},
                   {"text", text("abc"), single(text("text"))},
                   {"array", value("{1,\"x\";TRUE,#N/A;,\"\"}"),
                    value("{\"number\",\"text\";\"logical\",\"error\";\"empty\",\"text\"}")},
                   {"missing element", array(1, 2, {number(1), missing()}),
                    text("Unsupported type in CellMatrix conversion")},
               });
    // The cells themselves come back as they were; an empty cell as the empty text.
    expectRows("TestDataRange", {
                                    {"error", error(xlkit::errorNa), single(error(xlkit::errorNa))},
                                    {"missing argument", missing(), single(text(""))},
                                    {"array", value("{1,\"x\";TRUE,#N/A;,\"\"}"),
                                     value("{1,\"x\";TRUE,#N/A;\"\",\"\"}")},
                                });
}

TEST_P(Conversions, TargetRangeTakesNumbers)
{
    // TestTargetRange turns each cell into a number. A missing, empty or error whole argument
    // gives the missing value, logicals give 1 and 0, and a text is read as a number even with
    // spaces around it. Inside an array the first unusable cell in row order decides the message:
    // in {1,#N/A;,3} the error in row 1 comes before the empty cell in row 2, so the answer is
    // isError.
    expectRows("TestTargetRange",
               {
                   {"missing argument", missing(), missing()},
                   {"empty cell", empty(), missing()},
                   {"error", error(xlkit::errorRef), missing()},
                   {"number", number(-3.25), single(number(-3.25))},
                   {"TRUE", logical(true), single(number(1))},
                   {"FALSE", logical(false), single(number(0))},
                   {"text of a number", text(" 2.5e1 "), single(number(25))},
                   {"text of no number", text("abc"), text(isError)},
                   {"array", value("{TRUE,3;\"4\",FALSE}"), value("{1,3;4,0}")},
                   {"error element", value("{1,#N/A}"), text(isError)},
                   {"empty element", value("{1,}"), text(nil)},
                   {"missing element", array(2, 1, {number(1), missing()}), text(isMissing)},
                   {"first failure in row order", value("{1,#N/A;,3}"), text(isError)},
               });
}

// Ranges of many cells, every kind mixed in, keep every cell through the
// conversions and back, call after call in the same scratch memory.
TEST_P(Conversions, LargeRangesKeepEveryCell)
{
    // Two calls, of 1500 and then 2000 rows, so the second runs on a larger range after the first;
    // x is also shifted by call so that the values differ between them.
    for (const int call : {0, 1}) {
        SCOPED_TRACE(call);
        const std::size_t nbRows = 1500 + 500 * call;
        std::vector<WorksheetValue> cells;
        std::vector<WorksheetValue> returned;
        std::vector<WorksheetValue> kinds;
        std::vector<WorksheetValue> targets;
        std::vector<WorksheetValue> numbers;
        // 3 * nbRows cells, in the row-major order of an nbRows by 3 array. k % 7 spreads the
        // kinds: two sevenths numbers, one seventh each text, logical and error, and two sevenths
        // empty.
        for (std::size_t k = 0; k < 3 * nbRows; ++k) {
            // For k = 2 in call 0, x = 1 - 7 = -6; the steps of 0.5 give fractions and negatives.
            const double x = static_cast<double>(k) * 0.5 - 7 + call;
            switch (k % 7) {
            case 0:
            case 1:
                // k % 14 == 1 implies k % 7 == 1, so every second cell of case 1 holds -0.0 rather
                // than x.
                cells.push_back(number(k % 14 == 1 ? -0.0 : x));
                kinds.push_back(text("number"));
                break;
            case 2:
                // The length k % 40 can be zero: k = 240 falls in this case and gives the empty
                // text.
                cells.push_back(text(std::string(k % 40, 'a' + static_cast<char>(k % 26))));
                kinds.push_back(text("text"));
                break;
            case 3:
                cells.push_back(logical(k % 2 == 0));
                kinds.push_back(text("logical"));
                break;
            case 4:
                cells.push_back(error(k % 3 == 0 ? xlkit::errorNa : xlkit::errorDiv0));
                kinds.push_back(text("error"));
                break;
            default:
                cells.push_back(empty());
                kinds.push_back(text("empty"));
                break;
            }
            // TestDataRange gives back every cell unchanged except empty ones, which come back as
            // the empty text.
            returned.push_back(cells.back().kind() == WorksheetValue::Kind::empty ? text("") : cells.back());
            const int kind = static_cast<int>(k % 3);
            // Target cells rotate over number, logical and text by k % 3, independently of the k %
            // 7 rotation of the data cells.
            targets.push_back(kind == 0 ? number(x) : kind == 1 ? logical(k % 2 == 0) : text(std::to_string(x)));
            // The expected number of a text target goes through the same std::to_string as the
            // text, so it is x as six decimals show it. For k = 2 in call 0, x = -6 gives
            // "-6.000000" and then -6.
            numbers.push_back(number(kind == 0 ? x : kind == 1 ? (k % 2 == 0 ? 1 : 0) : std::stod(std::to_string(x))));
        }
        EXPECT_EQ(this->call("TestDataRange", {array(nbRows, 3, cells)}), array(nbRows, 3, returned));
        EXPECT_EQ(this->call("TestCellKinds", {array(nbRows, 3, cells)}), array(nbRows, 3, kinds));
        EXPECT_EQ(this->call("TestTargetRange", {array(nbRows, 3, targets)}), array(nbRows, 3, numbers));
    }
}

TEST_P(Conversions, OptionalNumberIsNothingOrOneNumber)
{
    // A missing argument, an empty cell and a 1 by 1 empty array all count as nothing. Text,
    // logical and error cells are refused, even a text that reads as a number. Two cells are
    // refused with the multiple-values message even when both are empty.
    expectRows("TestOptionalNumber", {
                                         {"missing argument", missing(), single(text("nothing"))},
                                         {"empty cell", empty(), single(text("nothing"))},
                                         {"number", number(7), single(number(7))},
                                         {"1 by 1 array", value("{5}"), single(number(5))},
                                         {"1 by 1 empty array", value("{}"), single(text("nothing"))},
                                         {"text", text("5"), text(notDouble)},
                                         {"logical", logical(true), text(notDouble)},
                                         {"error", error(xlkit::errorNa), text(notDouble)},
                                         {"two cells", value("{1,2}"), text(multiple)},
                                         {"two empty cells", value("{,}"), text(multiple)},
                                     });
}

// The first unusable argument in argument order decides the failure.
TEST_P(Conversions, ArgumentsConvertInOrder)
{
    const WorksheetValue column = value("{1;2;3}");
    EXPECT_EQ(call("TestInterp1d", {number(1.5), column, column, value("{1,2}"), number(4)}),
              value("{1.5,3,1,3,1,1,2,4}"));
    // The fourth argument fails on its empty element before the fifth, a row of two cells, is
    // looked at, so the nil message wins over the multiple-values one.
    EXPECT_EQ(call("TestInterp1d", {number(0), column, column, value("{1,}"), value("{1,2}")}), text(nil));
    // With a usable fourth argument, the same two-cell fifth argument now decides the answer.
    EXPECT_EQ(call("TestInterp1d", {number(0), column, column, number(1), value("{1,2}")}), text(multiple));
    // The second argument fails first, ahead of the fourth's empty element and the missing fifth
    // argument.
    EXPECT_EQ(call("TestInterp1d", {number(0), array(1, 1, {missing()}), column, value("{1,}"), missing()}),
              text("Unsupported type in CellMatrix conversion"));
}

// Excel's refusal to convert a text of a target range: the first bit set, in
// the order 64, 1, 16, 8, 32, 4, 2, 256, 512, decides.
TEST_P(Conversions, RefusedCoercionFollowsTheReturnCode)
{
    // The message expected when Excel refuses to coerce the text "5"; it ends with the same suffix
    // as nil, isError and isMissing.
    const auto failure = [](const char* message) { return text(std::string(message) + ", x0Star Conversion to Double"); };
    // Rows with a kind also make TestTargetFailure report that kind of exception, and
    // TestTargetRange then answers no value at all.
    const struct {
        int returnCode;
        std::optional<WorksheetValue> value;
        const char* kind;  // as TestTargetFailure shows an Excel-interface exception
    } cases[] = {
        {64, std::nullopt, "Uncalculated"},
        {64 | 1 | 16, std::nullopt, "Uncalculated"},
        {1, std::nullopt, "Abort"},
        {1 | 16 | 8, std::nullopt, "Abort"},
        {16, std::nullopt, "StackOverflow"},
        {16 | 8 | 512, std::nullopt, "StackOverflow"},
        {8 | 32 | 4 | 2 | 256 | 512, failure("invalid OPER structure (memory could be exhausted)"), nullptr},
        {32 | 4 | 2 | 256 | 512, failure("command failed"), nullptr},
        {4 | 2 | 256 | 512, failure("invalid number of arguments"), nullptr},
        {2 | 256 | 512, failure("invalid function number"), nullptr},
        {256 | 512, failure("invalid asynch conext"), nullptr},
        {512, failure("function not cluster safe"), nullptr},
        {128, text("Reached a never get here point"), nullptr},
        {1024 | 128, text("Reached a never get here point"), nullptr},
    };
    // Rows with several bits check the order: 64 | 1 | 16 answers as 64 alone, and 1 | 16 | 8 as 1
    // alone. 128 and 1024 | 128 hold no bit of the ordered list and answer the kit's
    // never-get-here text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.returnCode);
        // Each code is set before both calls, so a single text and a text inside an array must
        // fail the same way.
        excel->setCoerceReturnCode(c.returnCode);
        EXPECT_EQ(call("TestTargetRange", {text("5")}), c.value);
        EXPECT_EQ(call("TestTargetRange", {value("{1,\"5\"}")}), c.value);
        if (c.kind != nullptr) {
            EXPECT_EQ(call("TestTargetFailure", {text("5")}), single(text(c.kind)));
        }
    }
    // A target range without texts never asks Excel.
    EXPECT_EQ(call("TestTargetRange", {value("{1,2}")}), value("{1,2}"));
    // Code 0 lets the coercion succeed again, so the text "5" becomes the number 5.
    excel->setCoerceReturnCode(0);
    EXPECT_EQ(call("TestTargetRange", {text("5")}), single(number(5)));
}

TEST_P(Conversions, EveryThrownObjectBecomesTheFormulaValue)
{
    const struct {
        double what;
        std::optional<WorksheetValue> value;
    } cases[] = {
        {1, std::nullopt},
        {2, std::nullopt},
        {3, std::nullopt},
        {4, text("a kit message")},
        {5, text("a standard exception")},
        {6, text("#ERROR: out of memory")},
        {7, text("#ERROR: buffer text 7")},
        {8, text("#ERROR: fixed text")},
        {9, error(xlkit::errorValue)},
        {10, text("Reached a never get here point")},
        {11, text("non number cell asked to be a number")},
        {0, missing()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // TestThrow throws a different object for each code from 1 to 11. Codes 1 to 3 end with no
        // value and the others with a text or #VALUE!; 0 answers the missing value.
        EXPECT_EQ(call("TestThrow", {number(c.what)}), c.value);
    }
    // The thrown errorText buffer was released after its text was copied.
    EXPECT_EQ(call("TestLiveBlocks", {}), number(0));
}

TEST_P(Conversions, IntegerArgumentsTruncateTowardZero)
{
    // Integers come from doubles by truncation toward zero and saturate at the 32-bit limits. 1e10
    // gives 2147483647, -1e10 gives -2147483648, 2147483647.5 gives 2147483647, and NaN gives 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double argument;
        double integer;
    } cases[] = {
        {2.9, 2},   {-2.9, -2}, {0.7, 0},          {-0.7, 0},           {9.99, 9},
        {5.9, 5},   {1e10, 2147483647.0}, {-1e10, -2147483648.0}, {2147483647.5, 2147483647.0}, {nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(call("TestInteger", {number(c.argument)}), number(c.integer));
    }
}

TEST_P(Conversions, DoubleResultIsANumberBitForBit)
{
    // A NaN built from a fixed bit pattern through memcpy; the loop expects TestDouble to return
    // it as number(x), just as for 1.5, negative zero and infinity.
    std::uint64_t payload = 0x7FF800000000BEEFu;
    double nan = 0;
    std::memcpy(&nan, &payload, sizeof nan);
    for (const double x : {1.5, -0.0, std::numeric_limits<double>::infinity(), nan}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(call("TestDouble", {number(x)}), number(x));
    }
}

TEST_P(Conversions, MatrixResults)
{
    // Cell (r, c) of an R by C result holds r * C + c, so 2 by 3 gives 0 to 5 row by row. A zero
    // count in either dimension gives the missing value.
    EXPECT_EQ(call("TestMatrix", {number(2), number(3)}), value("{0,1,2;3,4,5}"));
    EXPECT_EQ(call("TestMatrix", {number(1), number(1)}), single(number(0)));
    EXPECT_EQ(call("TestMatrix", {number(0), number(3)}), missing());
    EXPECT_EQ(call("TestMatrix", {number(3), number(0)}), missing());
}

TEST_P(Conversions, ArraysAreCutToTheGenerationsLimits)
{
    const std::size_t maxColumns = isNew() ? 16384 : 256;
    testing::internal::CaptureStderr();
    // Five columns more than the limit: the result is cut, and one line goes to stderr.
    const auto wide = call("TestMatrix", {number(2), number(static_cast<double>(maxColumns + 5))});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Truncating columns to " + std::to_string(maxColumns) + "\n");
    ASSERT_TRUE(wide && wide->isArray());
    EXPECT_EQ(wide->nbRows(), 2u);
    EXPECT_EQ(wide->nbColumns(), maxColumns);
    // Row 1's last kept cell is 1 * (maxColumns + 5) + maxColumns - 1 = 2 * maxColumns + 4, for
    // example 516 for 256 columns. This shows the leading columns of the full matrix are kept, not
    // renumbered.
    EXPECT_EQ((*wide)(1, maxColumns - 1), number(static_cast<double>(2 * maxColumns + 4)));

    testing::internal::CaptureStderr();
    // Exactly at the limit nothing is cut and nothing is printed.
    call("TestMatrix", {number(1), number(static_cast<double>(maxColumns))});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    if (!isNew()) {
        // The old generation counts rows in 16 bits.
        testing::internal::CaptureStderr();
        // 65536 rows in one column: the last kept cell is row 65534, whose value 65534 shows the
        // first rows are the ones kept.
        const auto tall = call("TestMatrix", {number(65536), number(1)});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Truncating rows to 65535\n");
        ASSERT_TRUE(tall && tall->isArray());
        EXPECT_EQ(tall->nbRows(), 65535u);
        EXPECT_EQ((*tall)(65534, 0), number(65534));
    }
}

TEST_P(Conversions, TextsAreCutToTheGenerationsLimits)
{
    const std::size_t limit = isNew() ? 32767 : 255;
    const auto textOf = [&](std::size_t length) {
        // TestText makes a text of the given length from one character code.
        return call("TestText", {number(static_cast<double>(length)), number('a')});
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(textOf(limit), single(text(std::string(limit, 'a'))));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    // One above the limit and far above it both come back cut to the limit. Each cut prints its
    // own line, hence line + line below.
    EXPECT_EQ(textOf(limit + 1), single(text(std::string(limit, 'a'))));
    EXPECT_EQ(textOf(40000), single(text(std::string(limit, 'a'))));
    const std::string line = "String truncated to " + std::to_string(limit) + " bytes\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
}

// Latin-1 stands in for the ANSI code page: byte b is code point b; a wide
// character beyond it reads as '?'.
TEST_P(Conversions, TextsUseLatin1)
{
    // Byte 0xE9 is code point U+00E9, so two of them read as two é.
    EXPECT_EQ(call("TestText", {number(2), number(0xE9)}), single(text("\u00E9\u00E9")));
    // ü and ß fit in one byte each; the euro sign does not and comes back as '?'.
    EXPECT_EQ(call("TestDataRange", {text("Gr\u00FC\u00DFe \u20AC")}), single(text("Gr\u00FC\u00DFe ?")));
}

// Runs every TEST_P of Conversions once for each generation.
INSTANTIATE_FOR_BOTH_GENERATIONS(Conversions);

} // namespace
