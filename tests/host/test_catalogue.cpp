// What the add-in registers with Excel: every text of every worksheet
// function, in both generations.
#include <algorithm>

#include "tests/host/tavlera_fixture.h"

using namespace hosttest;

namespace {

// Texts shared by several functions' help lists; the trailing space is part of what the add-in
// registers, and the test compares texts exactly, so a dropped space fails it.
constexpr const char* scaling =
    "Scaling of parameters:\n0 = If parameters are homogeneous (no scaling)\n1 = If parameters are NOT homogeneous ";
// Help of the SubKriging argument, the last argument of Interp1d, Interp2d, Interp2dTab, Interp3d,
// Interp4d and InterpNd.
constexpr const char* subKriging =
    "[Optional for Kriging]\nIf positive = Number of nearest points to select\nIf negative = -Distance for selection "
    "of nearest points ";
constexpr const char* nbPointsPerCell = "Average number of points per cell\ne.g. = 5 works best for uniform data\n"
                                        "decrease to get smaller cells or increase to get larger cells ";
constexpr const char* splineSensitivity = "Spline sensitivity\ne.g. = 140, reduce to get smoother results ";
constexpr const char* nugget =
    "[Optional] Height of the jump of\nthe variogram at the discontinuity at the origin\n(default = 0) ";
// Help of Method for Interp3d, Interp4d and InterpNd; Interp1d, Interp2d and Interp2dTab each
// spell out their own list of methods.
constexpr const char* method3d =
    "Interpolation method:\n0 = Nearest-neighbor\n1 to 1.99 = Kriging (1.5 is a good choice) ";

// One function's registration as the test expects it; the fields fill the expected argument list
// in the order the test builds it.
struct Expected {
    const char* procedure;
    const char* name;
    // One letter for the result, then one per argument, then '$'. For CsApprox2d, "QBBBQQQQQ$" is
    // a Q result, three B numbers and five Q ranges for its eight arguments.
    const char* typeText;  // as Excel 2007 and later get it
    const char* argumentNames;
    const char* description;
    // One help text per name in argumentNames, in the same order; a count that differs makes the
    // comparison fail.
    std::vector<std::string> help;
};

// In the order of registration.
const std::vector<Expected> catalogue = {
    {"xlCsApprox2d",
     "CsApprox2d",
     "QBBBQQQQQ$",
     "NbPointsPerCell,SplineSensitivity,Scaling,x0Values,x1Values,fValues,x0Star,x1Star",
     "2D Bivariate Cubic Spline approximation ",
     {nbPointsPerCell, splineSensitivity, scaling, "Function first parameter values ",
      "Function second parameter values ", "Function values ", "First parameter value(s) to approximate ",
      "Second parameter value(s) to approximate "}},
    {"xlCsApprox2dTab",
     "CsApprox2dTab",
     "QBBBQQQQQ$",
     "NbPointsPerCell,SplineSensitivity,Scaling,x0Values,x1Values,fValues,x0Star,x1Star",
     "2D Bivariate Cubic Spline approximation from table ",
     {nbPointsPerCell, splineSensitivity, scaling, "Row of function first parameter values ",
      "Column of function second parameter values ", "Table of function values ",
      "First parameter value(s) to approximate ", "Second parameter value(s) to approximate "}},
    {"xlGpRegressNd",
     "GpRegressNd",
     "QBBQQQQQQQQ$",
     "Variogram,Scaling,xValues,fValues,errValues,xStar,RangeOrBeta,SillOrAlpha,Nugget,CalcError",
     "ND Gaussian Process Regression (Kriging) ",
     {"Variogram: 3 = Exponential    5 = Spherical\n9 = Gaussian    10 = Power ", scaling,
      "Function parameters values ", "Function values ",
      "Function estimated error(s):\nA unique value\nor one value per function value ",
      "Parameters value(s) to interpolate ",
      "[Optional if Variogram=10] Distance in which\nthe difference of the variogram from the sill becomes\nnegligible "
      "or exponent of the power variogram ",
      "[Optional if Variogram=10] Limit of\nthe variogram tending to infinity lag distances\nor power variogram "
      "constant ",
      nugget, "[Optional]\n0 = Do not calculate errors (default)\n1 = Calculate errors "}},
    {"xlGpStatsNd",
     "GpStatsNd",
     "QBBQQ$",
     "NbClass,Scaling,xValues,fValues",
     "ND Gaussian Process Statistics ",
     {"Number of Classes ", scaling, "Function parameters values ", "Function values "}},
    {"xlGpVariogram",
     "GpVariogram",
     "QBBBBQ$",
     "Variogram,h,RangeOrBeta,SillOrAlpha,Nugget",
     "Variogram ",
     {"Variogram:\n3 = Exponential    5 = Spherical\n9 = Gaussian    10 = Power ", "Lag distance ",
      "Distance in which the difference of\nthe variogram from the sill becomes negligible\nor exponent of the power "
      "variogram ",
      "Limit of the variogram tending to infinity lag distances\nor power variogram constant ", nugget}},
    {"xlInterp1d",
     "Interp1d",
     "QBQQQQ$",
     "Method,x0Values,fValues,x0Star,SubKriging",
     "1D interpolation function ",
     {"Interpolation method:\n-2 = Akima   -1 = Linear   0 = Nearest-neighbor\n1 to 1.99 = Kriging (1.5 is a good "
      "choice) ",
      "Function parameter values ", "Function values ", "Parameter value(s) to interpolate ", subKriging}},
    {"xlInterp2d",
     "Interp2d",
     "QBBQQQQQQ$",
     "Method,Scaling,x0Values,x1Values,fValues,x0Star,x1Star,SubKriging",
     "2D interpolation function ",
     {"Interpolation method: -3 = Natural-neighbor\n0 = Nearest-neighbor\n1 to 1.99 = Kriging (1.5 is a good choice) ",
      scaling, "Function first parameter values ", "Function second parameter values ", "Function values ",
      "First parameter value(s) to interpolate ", "Second parameter value(s) to interpolate ", subKriging}},
    {"xlInterp2dTab",
     "Interp2dTab",
     "QBBQQQQQQ$",
     "Method,Scaling,x0Values,x1Values,fValues,x0Star,x1Star,SubKriging",
     "2D interpolation function from table ",
     {"Interpolation method: -3 = Natural-neighbor\n-1 = Bilinear    0 = Nearest-neighbor\n1 to 1.99 = Kriging (1.5 "
      "is a good choice) ",
      scaling, "Row of function first parameter values ", "Column of function second parameter values ",
      "Table of function values ", "First parameter value(s) to interpolate ",
      "Second parameter value(s) to interpolate ", subKriging}},
    {"xlInterp3d",
     "Interp3d",
     "QBBQQQQQQQQ$",
     "Method,Scaling,x0Values,x1Values,x2Values,fValues,x0Star,x1Star,x2Star,SubKriging",
     "3D interpolation function ",
     {method3d, scaling, "Function first parameter values ", "Function second parameter values ",
      "Function third parameter values ", "Function values ", "First parameter value(s) to interpolate ",
      "Second parameter value(s) to interpolate ", "Third parameter value(s) to interpolate ", subKriging}},
    {"xlInterp4d",
     "Interp4d",
     "QBBQQQQQQQQQQ$",
     "Method,Scaling,x0Values,x1Values,x2Values,x3Values,fValues,x0Star,x1Star,x2Star,x3Star,SubKriging",
     "4D interpolation function ",
     {method3d, scaling, "Function first parameter values ", "Function second parameter values ",
      "Function third parameter values ", "Function fourth parameter values ", "Function values ",
      "First parameter value(s) to interpolate ", "Second parameter value(s) to interpolate ",
      "Third parameter value(s) to interpolate ", "Fourth parameter value(s) to interpolate ", subKriging}},
    {"xlInterpNd",
     "InterpNd",
     "QBBQQQQ$",
     "Method,Scaling,xValues,fValues,xStar,SubKriging",
     "ND interpolation function ",
     {method3d, scaling, "Function parameters values ", "Function values ", "Parameters value(s) to interpolate ",
      subKriging}},
};

// Excel before 2007: "P" for every value and no thread-safe mark.
std::string oldTypeText(std::string typeText)
{
    // For example "QBBQQ$" becomes "PBBPP": every Q, the result included, turns into P.
    std::replace(typeText.begin(), typeText.end(), 'Q', 'P');
    // The check keeps a type text that has no '$' unchanged.
    if (typeText.ends_with('$'))
        typeText.pop_back();
    return typeText;
}

using Catalogue = TavleraTest;

// Checks both the number of registrations and, for each one, every text in order, so any
// reordering or edit of the catalogue shows up here.
TEST_P(Catalogue, RegistersElevenFunctionsWithEveryText)
{
    // The size is asserted first because the loop below indexes registrations by the catalogue's
    // positions.
    const auto registrations = excel->registrations();
    ASSERT_EQ(registrations.size(), catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const Expected& function = catalogue[i];
        SCOPED_TRACE(function.name);
        // Arguments as the add-in registers them: its path, procedure, type text, worksheet name,
        // argument names, macro type 1 (a worksheet function), category, two empty texts,
        // description, then one help text per argument.
        std::vector<WorksheetValue> expected = {
            text(TAVLERA_ADDIN),
            text(function.procedure),
            text(isNew() ? function.typeText : oldTypeText(function.typeText)),
            text(function.name),
            text(function.argumentNames),
            number(1),
            text("Tavlera 3 interpolation"),
            text(""),
            text(""),
            text(function.description),
        };
        for (const std::string& help : function.help)
            expected.push_back(text(help));
        EXPECT_EQ(registrations[i].arguments, expected);
        // The new generation must register through the new callback and the old one through the
        // old, never the other way round.
        EXPECT_EQ(registrations[i].throughNewCallback, isNew());
    }
    // Any call the add-in made through the callback of the other generation is counted; none may
    // occur.
    EXPECT_EQ(excel->nbWrongGenerationCalls(), 0);
}

TEST_P(Catalogue, RemovingTheAddInUnregistersEveryFunction)
{
    // The ids are collected before removal, while the registrations are still listed.
    std::vector<double> ids;
    for (const auto& registration : excel->registrations())
        ids.push_back(registration.id);
    excel->removeAddIn();
    // Equality of the vectors also requires the functions to be unregistered in the order they
    // were registered.
    EXPECT_EQ(excel->unregisteredIds(), ids);
}

// Each test runs twice, once with version "16.0" and once with "11.0".
INSTANTIATE_FOR_BOTH_GENERATIONS(Catalogue);

} // namespace
