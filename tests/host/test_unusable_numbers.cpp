// Numbers no formula can use: huge but finite coordinates, values that do not
// fit a double, coordinates that are not finite (Excel never sends one,
// another host may). Every call answers at once, with a result whose cells are
// numbers or error values, or with a message; nothing is read out of bounds.
#include <cmath>
#include <limits>

#include "tests/host/tavlera_fixture.h"
#include "xlkit/excel_types.h"

using namespace hosttest;

namespace {

const double inf = std::numeric_limits<double>::infinity();
const WorksheetValue overflow = error(xlkit::errorNum);
const WorksheetValue noValue = error(xlkit::errorNull);

WorksheetValue column(const std::vector<double>& numbers)
{
    return WorksheetValue::column(numbers);
}
WorksheetValue row(const std::vector<double>& numbers)
{
    return WorksheetValue::row(numbers);
}

struct Case {
    const char* name;
    const char* function;
    std::vector<WorksheetValue> arguments;
    WorksheetValue expected;
};

// Seven columns of six rows of a unit grid, less its last two points, and an
// outlier far above it.
std::vector<WorksheetValue> gridWithOutlier(double outlier)
{
    std::vector<double> x0;
    std::vector<double> x1;
    std::vector<double> f;
    for (int k = 0; k < 40; ++k) {
        x0.push_back(k % 7);
        x1.push_back(k / 7);
        f.push_back(k % 7);
    }
    x0.push_back(0.5);
    x1.push_back(outlier);
    f.push_back(0);
    return {column(x0), column(x1), column(f)};
}

using UnusableNumbers = TavleraTest;

TEST_P(UnusableNumbers, AnswersAreNumbersErrorValuesOrMessages)
{
    const WorksheetValue nonFinite = text("#ERROR: non-finite value in the set of parameters");
    const auto grid = gridWithOutlier(1e307);
    const auto grid3 = gridWithOutlier(3e307);
    const std::vector<Case> cases = {
        // Values that overflow a double are #NUM!, never a number.
        {"GaussianAtHugeLagAndRange", "GpVariogram", {number(9), number(1e300), number(1e300), number(1)}, overflow},
        {"ExponentialAtNegativeLagOfTinyRange", "GpVariogram", {number(3), number(-1), number(1e-300), number(0.5)},
         overflow},
        {"LinearExtrapolatedToTheLowestDouble", "Interp1d",
         {number(-1), column({0, 1, 2}), column({0, 2, 3}), row({1.5, -1.7976931348623157e308})},
         array(1, 2, {number(2.5), overflow})},
        {"StatisticsOfSamplesFurtherApartThanTheLargestDouble", "GpStatsNd",
         {number(2), number(0), column({-1e308, 0, 1e308}), column({1, 2, 3})},
         value("{1,#NUM!,#NUM!,#N/A,#N/A,0;2,#NUM!,#NUM!,#NUM!,1,3;\"Global\",#NUM!,#NUM!,#NUM!,1,3}")},
        // A coordinate that is not finite is refused before any method sees it.
        {"BilinearOneRowTableAtMinusInfinity", "Interp2dTab",
         {number(-1), number(0), row({1, 2, 3}), single(number(-inf)), row({1, 2, 3}), number(1.5), number(7)},
         nonFinite},
        {"BilinearOneColumnTableAtMinusInfinity", "Interp2dTab",
         {number(-1), number(0), single(number(-inf)), column({1, 2, 3}), column({1, 2, 3}), number(7), number(1.5)},
         nonFinite},
        {"KrigingAtInfinity", "Interp1d", {number(1.5), column({0, 1, inf}), column({1, 2, 3}), number(0.5)},
         nonFinite},
        // A spline over an outlier too far out to gather around ends at once.
        {"SplineOverAnOutlierAt1e307", "CsApprox2d",
         {number(5), number(140), number(0), grid[0], grid[1], grid[2], number(0.5), number(0.5)},
         single(noValue)},
        {"SplineOverAnOutlierAt3e307", "CsApprox2d",
         {number(5), number(140), number(0), grid3[0], grid3[1], grid3[2], number(0.5), number(0.5)},
         single(noValue)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.function, c.arguments), c.expected);
    }
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
}

TEST_P(UnusableNumbers, NaturalNeighboursOfSamplesWhoseBoundingBoxOverflows)
{
    // The same triangle scaled by 9e307 gives the same Sibson value.
    const WorksheetValue expected = *call("Interp2d", {number(-3), number(0), column({-1, 1, 0}), column({-1, -1, 1}),
                                                       column({1, 2, 3}), number(0), number(0)});
    ASSERT_TRUE(expected.isArray() && expected(0, 0).isNumber());
    const double huge = 9e307;
    const auto result = call("Interp2d", {number(-3), number(0), column({-huge, huge, 0}),
                                          column({-huge, -huge, huge}), column({1, 2, 3}), number(0), number(0)});
    ASSERT_TRUE(result && result->isArray() && (*result)(0, 0).isNumber()) << (result ? format(*result) : "");
    EXPECT_NEAR((*result)(0, 0).asNumber(), expected(0, 0).asNumber(), 1e-12);
    EXPECT_EQ(call("InterpNd", {number(-3), number(0), value("{-9e307,-9e307;9e307,-9e307;0,9e307}"),
                                column({1, 2, 3}), row({0, 0})}),
              result);
}

INSTANTIATE_FOR_BOTH_GENERATIONS(UnusableNumbers);

} // namespace
