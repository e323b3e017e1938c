/*
 * Checks the four variogram models and the selector that picks one from a numeric code.
 * Table-driven cases pass the worked values, the exact grouping of each formula, the strict range
 * boundary and negative lags. They also check the order in which selectVariogram tests its
 * parameters and which message it writes. Results are compared to the bit wherever a case's
 * tolerance is zero.
 */
#include "engine/engine.h"
#include "engine/memory.h"
#include "engine/variogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace {

// Used in the selector table for parameters that are not a number; every comparison with it is
// false, so it fails any bound.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ModelCase {
    const char* name;
    VariogramFunction model;
    // Passed to the model in this order. For the power model a is the exponent and b the factor on
    // h to that power, since 2 * 4^1.5 gives 16.
    double a, b, c, h;
    double expected;
    double tolerance;  // 0: the value must be exact
};

TEST(VariogramModels, ValuesAtWorkedLags)
{
    // Worked values: spherical with a 2, b 3, c 1, h 1 gives 1 + 2 * (0.75 - 0.0625) = 2.375.
    // Exponential at h = a gives 1 - exp(-3) = 0.950213. Gaussian at h = a/2 gives 1 - exp(-0.75)
    // = 0.527633.
    const ModelCase cases[] = {
        {"exponential at 0 gives the nugget", exponentialVariogram, 2, 3, 0.5, 0, 0.5, 0},
        {"spherical at 0 gives the nugget", sphericalVariogram, 2, 3, 0.5, 0, 0.5, 0},
        {"Gaussian at 0 gives the nugget", gaussianVariogram, 2, 3, 0.5, 0, 0.5, 0},
        {"power at 0 gives the nugget", powerVariogram, 1.5, 3, 0.5, 0, 0.5, 0},
        {"exponential within 5% of the sill at the range", exponentialVariogram, 1, 1, 0, 1, 0.950213, 1e-6},
        {"Gaussian within 5% of the sill at the range", gaussianVariogram, 1, 1, 0, 1, 0.950213, 1e-6},
        {"Gaussian at half the range", gaussianVariogram, 1, 1, 0, 0.5, 0.527633, 1e-6},
        {"spherical inside the range", sphericalVariogram, 2, 3, 1, 1, 2.375, 0},
        {"spherical at the range takes the sill", sphericalVariogram, 2, 3, 1, 2, 3, 0},
        {"spherical beyond the range stays at the sill", sphericalVariogram, 2, 3, 1, 5, 3, 0},
        {"power", powerVariogram, 1.5, 2, 0, 4, 16, 0},
        {"power with a nugget above the constant", powerVariogram, 1.5, 1, 2, 4, 10, 0},
    };
    for (const auto& k : cases) {
        const double value = k.model(k.a, k.b, k.c, k.h);
        // Cases with an exact expected value use EXPECT_EQ so that no rounding slack is allowed.
        if (k.tolerance == 0)
            EXPECT_EQ(value, k.expected) << k.name;
        else
            EXPECT_NEAR(value, k.expected, k.tolerance) << k.name;
    }
}

// Results are reproduced to the bit, so each model must keep the grouping of
// its formula; a regrouping such as exp(-3 * (h / a)) differs in the last
// bits for some of these arguments.
TEST(VariogramModels, FormulasKeepTheirGrouping)
{
    const double lags[] = {0.1, 0.3, 0.7, 1.1, 1.7, 2.9, 0.123456789, 3.3};
    const double ranges[] = {0.3, 0.7, 1.3, 2.9, 3.7};
    // Counts spherical values that a regrouped formula would change, to prove the table can detect
    // a regrouping.
    int nbDifferingRegroupings = 0;
    for (const double a : ranges)
        for (const double h : lags) {
            const double b = 2.5;
            const double c = 0.3;
            EXPECT_EQ(exponentialVariogram(a, b, c, h), c + (b - c) * (1 - std::exp((-3 * h) / a)));
            EXPECT_EQ(gaussianVariogram(a, b, c, h), c + (b - c) * (1 - std::exp((-3 * h * h) / (a * a))));
            // The reference uses a strict a > h test and returns the sill b at and beyond the
            // range, as the model must.
            const double spherical = a > h ? c + (b - c) * ((1.5 * h) / a - (0.5 * h * h * h) / (a * a * a)) : b;
            EXPECT_EQ(sphericalVariogram(a, b, c, h), spherical);
            if (a > h && spherical != c + (b - c) * (1.5 * (h / a) - 0.5 * std::pow(h / a, 3)))
                ++nbDifferingRegroupings;
        }
    // The table above does tell groupings apart.
    EXPECT_GT(nbDifferingRegroupings, 0);
    // The power model adds the nugget c to b times h to the power a.
    EXPECT_EQ(powerVariogram(1.37, 2, 0.25, 3.1), 0.25 + 2 * std::pow(3.1, 1.37));
}

TEST(VariogramModels, SphericalTestIsStrictAtTheRange)
{
    const double a = 0.7;
    // The largest double below the range, so the formula branch is taken at its very edge.
    const double below = std::nextafter(a, 0.0);
    EXPECT_EQ(sphericalVariogram(a, 3, 1, a), 3);
    const double justBelow = sphericalVariogram(a, 3, 1, below);
    EXPECT_NEAR(justBelow, 3, 1e-12);
    // Just below the range the value still comes from the formula, not the sill, though it lies
    // within 1e-12 of it.
    EXPECT_EQ(justBelow, 1 + 2 * ((1.5 * below) / a - (0.5 * below * below * below) / (a * a * a)));
}

TEST(VariogramModels, NegativeLagGoesThroughTheFormula)
{
    // A negative lag is not clamped. pow of -1 to 1.5 is NaN, while exponent 1 gives 2 * -1 = -2.
    EXPECT_TRUE(std::isnan(powerVariogram(1.5, 2, 0, -1)));
    EXPECT_EQ(powerVariogram(1, 2, 0, -1), -2);
    EXPECT_EQ(exponentialVariogram(1, 1, 0, -1), 1 - std::exp(3.0));
    // With h = -1 and a = 2: 1.5 * -1 / 2 = -0.75 and 0.5 * -1 / 8 = -0.0625, so the result is 1 +
    // 2 * (-0.75 + 0.0625).
    EXPECT_EQ(sphericalVariogram(2, 3, 1, -1), 1 + 2 * (-0.75 + 0.0625));
}

struct SelectCase {
    std::int32_t code;
    double a, b, c;
    std::int32_t status;
    const char* message;  // null when accepted
    VariogramFunction model;
};

const char* const sillText = "#ERROR: Sill must be larger than Nugget (Sill > Nugget)";
const char* const sillOrAlphaText = "#ERROR: SillOrAlpha out of range (0 < SillOrAlpha)";
const char* const rangeText = "#ERROR: Range out of range (0 < Range)";
const char* const betaText = "#ERROR: Beta out of range (1 <= Beta <= 1.99)";
const char* const codeText = "#ERROR: invalid variogram value";

TEST(SelectVariogram, AcceptsAndRefusesInOrder)
{
    // Tests run in this order: sill over nugget (skipped for code 10), positive sill, positive
    // range, exponent bounds for code 10, then the code itself. Accepted codes here are 3, 5, 9
    // and 10 with status 0. The exponent refusals are the only rows with status 2; every other
    // refusal has status 1.
    const SelectCase cases[] = {
        {3, 1, 1, 0, 0, nullptr, exponentialVariogram},
        {5, 2, 3, 1, 0, nullptr, sphericalVariogram},
        {9, 1, 1, 0, 0, nullptr, gaussianVariogram},
        {10, 1.5, 2, 0, 0, nullptr, powerVariogram},
        {3, 1, 2, -5, 0, nullptr, exponentialVariogram},  // a negative nugget is a number like any other
        // A nugget equal to the sill is refused; the power model skips that test.
        {3, 1, 1, 1, 1, sillText, nullptr},
        {10, 1.5, 1, 2, 0, nullptr, powerVariogram},
        {10, 1.5, 1, 1, 0, nullptr, powerVariogram},
        // Power model: both bounds of the exponent are accepted.
        {10, 1, 1, 0, 0, nullptr, powerVariogram},
        {10, 1.99, 1, 0, 0, nullptr, powerVariogram},
        {10, 0.5, 1, 0, 2, betaText, nullptr},
        {10, 2, 1, 0, 2, betaText, nullptr},
        {10, std::nextafter(1.99, 2.0), 1, 0, 2, betaText, nullptr},
        {10, std::nextafter(1.0, 0.0), 1, 0, 2, betaText, nullptr},
        // The positive range comes before the exponent's bounds.
        {10, 0, 1, 0, 1, rangeText, nullptr},
        {10, -1, 1, 0, 1, rangeText, nullptr},
        {3, 0, 1, 0, 1, rangeText, nullptr},
        // The positive sill comes before the range, and holds even above the nugget.
        {5, 1, 0, -1, 1, sillOrAlphaText, nullptr},
        {5, 0, 0, -1, 1, sillOrAlphaText, nullptr},
        {10, -1, -1, 0, 1, sillOrAlphaText, nullptr},
        // The sill over the nugget comes first of all.
        {3, -1, -1, 0, 1, sillText, nullptr},
        // The code is looked at last.
        {4, 1, 1, 0, 1, codeText, nullptr},
        {0, 1, 1, 0, 1, codeText, nullptr},
        {-3, 1, 1, 0, 1, codeText, nullptr},
        {4, 1, 1, 2, 1, sillText, nullptr},
        {4, 0, 1, 0, 1, rangeText, nullptr},
        // A parameter that is not a number fails the first test that concerns it.
        {3, 1, 1, nan, 1, sillText, nullptr},
        {3, 1, nan, 0, 1, sillText, nullptr},
        {10, 1.5, 1, nan, 1, sillText, nullptr},
        {10, 1.5, nan, 0, 1, sillOrAlphaText, nullptr},
        {10, nan, 1, 0, 1, rangeText, nullptr},
        {10, nan, nan, 0, 1, sillOrAlphaText, nullptr},
        {9, nan, 1, 0, 1, rangeText, nullptr},
        {4, nan, 1, 0, 1, rangeText, nullptr},
    };
    // The buffer from allocErrorText is owned here and released with freeErrorText; errorTextSize
    // bounds the writes below.
    std::unique_ptr<char, decltype(&freeErrorText)> errorText(allocErrorText(), &freeErrorText);
    for (const auto& k : cases) {
        const std::string label = "code " + std::to_string(k.code) + " a " + std::to_string(k.a) + " b " +
                                  std::to_string(k.b) + " c " + std::to_string(k.c);
        // Reset each case so that a match proves selectVariogram wrote the model.
        VariogramFunction model = nullptr;
        // Overwritten each case so that a message left by the previous case cannot satisfy the
        // next check.
        std::snprintf(errorText.get(), errorTextSize, "untouched");
        const std::int32_t status = selectVariogram(k.code, k.a, k.b, k.c, model, errorText.get());
        EXPECT_EQ(status, k.status) << label;
        // Accepted cases check only the chosen model, and refused cases only the message.
        if (k.message == nullptr)
            EXPECT_EQ(model, k.model) << label;
        else
            EXPECT_STREQ(errorText.get(), k.message) << label;
    }
}

TEST(SelectVariogram, ChosenModelAnswersLikeTheWorksheetFunction)
{
    std::unique_ptr<char, decltype(&freeErrorText)> errorText(allocErrorText(), &freeErrorText);
    VariogramFunction model = nullptr;
    // The selection parameters are not bound into the model, so they are passed again on the call.
    // Spherical at h 1 gives 2.375 as in the worked table, and exponential at lag 0 with nugget 0
    // gives 0.
    ASSERT_EQ(selectVariogram(5, 2, 3, 1, model, errorText.get()), 0);
    EXPECT_EQ(model(2, 3, 1, 1), 2.375);
    ASSERT_EQ(selectVariogram(3, 2, 3, 0, model, errorText.get()), 0);
    EXPECT_EQ(model(2, 3, 0, 0), 0);
}

} // namespace
