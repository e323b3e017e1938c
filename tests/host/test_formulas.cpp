// The host's worksheet values, formulas and sheet.
#include "tests/host/host_fixture.h"

using namespace hosttest;

namespace {

// Checks the host's own parsing. A value written as text and formatted back gives the same text, a
// blank parses as missing, and " true " reads as TRUE. Ragged arrays and bare words throw
// std::invalid_argument. parseFormula splits a formula into its function name and argument values,
// reading references and ranges from a Sheet.
TEST(Formulas, ValuesReadAsWritten)
{
    for (const char* written : {"1.5", "-3", "\"a \"\"quoted\"\" text\"", "TRUE", "FALSE", "#N/A", "#DIV/0!",
                                "{1,2;3,4}", "{\"x\",#NULL!;TRUE,}"})
        EXPECT_EQ(xlhost::format(xlhost::parseValue(written)), written);
    EXPECT_EQ(xlhost::parseValue(""), missing());
    EXPECT_EQ(xlhost::parseValue(" true "), logical(true));
    EXPECT_THROW(xlhost::parseValue("{1,2;3}"), std::invalid_argument);
    EXPECT_THROW(xlhost::parseValue("abc"), std::invalid_argument);
}

TEST(Formulas, ArgumentsComeFromValuesAndRanges)
{
    xlhost::Sheet sheet;
    sheet.set("A1", number(1));
    sheet.set("A2", number(2));
    sheet.set("B1", text("x"));
    const xlhost::Formula formula = xlhost::parseFormula("=Interp1d(0, A1:B2, A2, {1,2}, , \"a,b\")", &sheet);
    EXPECT_EQ(formula.function, "Interp1d");
    // A1:B2 reads row by row, and its unset cell B2 comes back empty; the blank argument is
    // missing.
    EXPECT_EQ(formula.arguments, (std::vector<WorksheetValue>{number(0), value("{1,\"x\";2,}"), number(2),
                                                              value("{1,2}"), missing(), text("a,b")}));
    EXPECT_EQ(xlhost::parseFormula("TestLiveBlocks()").arguments.size(), 0u);
}

} // namespace
