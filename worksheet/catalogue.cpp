// The catalogue of the worksheet functions: how each is described to Excel.
//
// One static FunctionRegistration per function hands its description to the
// kit's registry while the library is loaded; xlAutoOpen then registers them
// with Excel in this order (the Excel names in character-code order). The
// texts are what users read in the function wizard: every description and
// help text ends with one blank, \n breaks a line.
#include "xlkit/registration.h"

namespace {

// Every function here is listed under this one category.
constexpr const char* category = "Tavlera 3 interpolation";
// Excel's type code for an argument passed as a double.
constexpr const char* number = "B";
// The kit's operand type code, used for every argument that takes a range, an optional value or
// cells.
constexpr const char* value = xlkit::operTypeCode;

// Every function is thread-safe and none is volatile; the result is Excel's
// value of the bound generation.
struct Registration : xlkit::FunctionRegistration {
    // `NbArguments` is deduced from the array, so the count given to the registry always equals
    // the table's length and no argument can be left out. The empty return type gives the value
    // type of the bound generation.
    template <int NbArguments>
    Registration(const char* exportedName, const char* excelName, const char* description,
                 const xlkit::ArgumentDescription (&arguments)[NbArguments])
        : xlkit::FunctionRegistration(exportedName, excelName, description, category, arguments, NbArguments,
                                      false, true, "", "", false, false, false)
    {
    }
};

// Help texts that several functions share.
constexpr const char* scalingHelp =
    "Scaling of parameters:\n0 = If parameters are homogeneous (no scaling)\n1 = If parameters are NOT homogeneous ";
// A positive value selects a count of nearest points. A negative value is minus the distance used
// to select them.
constexpr const char* subKrigingHelp = "[Optional for Kriging]\nIf positive = Number of nearest points to select\n"
                                       "If negative = -Distance for selection of nearest points ";
// Each `\n` starts a new line in the function wizard, and the text ends with one blank like every
// help text here.
constexpr const char* nbPointsPerCellHelp = "Average number of points per cell\ne.g. = 5 works best for uniform data\n"
                                            "decrease to get smaller cells or increase to get larger cells ";
constexpr const char* splineSensitivityHelp = "Spline sensitivity\ne.g. = 140, reduce to get smoother results ";
// Used both as an optional value argument (GpRegressNd) and as a value argument of GpVariogram.
constexpr const char* nuggetHelp =
    "[Optional] Height of the jump of\nthe variogram at the discontinuity at the origin\n(default = 0) ";
// Shared by Interp3d, Interp4d and InterpNd, which offer only nearest-neighbour and Kriging.
constexpr const char* nearestOrKrigingHelp =
    "Interpolation method:\n0 = Nearest-neighbor\n1 to 1.99 = Kriging (1.5 is a good choice) ";

// In the same order as the parameters of the `CsApprox2d` worker: three numbers, then three sample
// ranges and two target ranges.
const xlkit::ArgumentDescription csApprox2dArguments[] = {
    {"NbPointsPerCell", nbPointsPerCellHelp, number},
    {"SplineSensitivity", splineSensitivityHelp, number},
    {"Scaling", scalingHelp, number},
    {"x0Values", "Function first parameter values ", value},
    {"x1Values", "Function second parameter values ", value},
    {"fValues", "Function values ", value},
    {"x0Star", "First parameter value(s) to approximate ", value},
    {"x1Star", "Second parameter value(s) to approximate ", value},
};

// Same types and order as `CsApprox2d`. Here `x0Values` is a row and `x1Values` a column that
// frame the table `fValues`, as `tableShapeOrThrow` reads them.
const xlkit::ArgumentDescription csApprox2dTabArguments[] = {
    {"NbPointsPerCell", nbPointsPerCellHelp, number},
    {"SplineSensitivity", splineSensitivityHelp, number},
    {"Scaling", scalingHelp, number},
    {"x0Values", "Row of function first parameter values ", value},
    {"x1Values", "Column of function second parameter values ", value},
    {"fValues", "Table of function values ", value},
    {"x0Star", "First parameter value(s) to approximate ", value},
    {"x1Star", "Second parameter value(s) to approximate ", value},
};

// Ten arguments. Only the variogram code and the scaling are numbers; the rest, optional ones
// included, use the operand code.
const xlkit::ArgumentDescription gpRegressNdArguments[] = {
    {"Variogram", "Variogram: 3 = Exponential    5 = Spherical\n9 = Gaussian    10 = Power ", number},
    {"Scaling", scalingHelp, number},
    {"xValues", "Function parameters values ", value},
    {"fValues", "Function values ", value},
    {"errValues", "Function estimated error(s):\nA unique value\nor one value per function value ", value},
    {"xStar", "Parameters value(s) to interpolate ", value},
    {"RangeOrBeta",
     "[Optional if Variogram=10] Distance in which\nthe difference of the variogram from the sill becomes\n"
     "negligible or exponent of the power variogram ",
     value},
    {"SillOrAlpha",
     "[Optional if Variogram=10] Limit of\nthe variogram tending to infinity lag distances\n"
     "or power variogram constant ",
     value},
    {"Nugget", nuggetHelp, value},
    {"CalcError", "[Optional]\n0 = Do not calculate errors (default)\n1 = Calculate errors ", value},
};

// Four arguments: a class count, the scaling, and the parameter and function values.
const xlkit::ArgumentDescription gpStatsNdArguments[] = {
    {"NbClass", "Number of Classes ", number},
    {"Scaling", scalingHelp, number},
    {"xValues", "Function parameters values ", value},
    {"fValues", "Function values ", value},
};

// Unlike GpRegressNd, the lag distance, range and sill are plain numbers here; only the nugget is
// a value.
const xlkit::ArgumentDescription gpVariogramArguments[] = {
    {"Variogram", "Variogram:\n3 = Exponential    5 = Spherical\n9 = Gaussian    10 = Power ", number},
    {"h", "Lag distance ", number},
    {"RangeOrBeta",
     "Distance in which the difference of\nthe variogram from the sill becomes negligible\n"
     "or exponent of the power variogram ",
     number},
    {"SillOrAlpha", "Limit of the variogram tending to infinity lag distances\nor power variogram constant ", number},
    {"Nugget", nuggetHelp, value},
};

// The only method list that offers Akima (−2) and linear (−1).
const xlkit::ArgumentDescription interp1dArguments[] = {
    {"Method",
     "Interpolation method:\n-2 = Akima   -1 = Linear   0 = Nearest-neighbor\n"
     "1 to 1.99 = Kriging (1.5 is a good choice) ",
     number},
    {"x0Values", "Function parameter values ", value},
    {"fValues", "Function values ", value},
    {"x0Star", "Parameter value(s) to interpolate ", value},
    {"SubKriging", subKrigingHelp, value},
};

// Scattered data: only natural-neighbour, nearest-neighbour and Kriging are listed.
const xlkit::ArgumentDescription interp2dArguments[] = {
    {"Method",
     "Interpolation method: -3 = Natural-neighbor\n0 = Nearest-neighbor\n1 to 1.99 = Kriging (1.5 is a good choice) ",
     number},
    {"Scaling", scalingHelp, number},
    {"x0Values", "Function first parameter values ", value},
    {"x1Values", "Function second parameter values ", value},
    {"fValues", "Function values ", value},
    {"x0Star", "First parameter value(s) to interpolate ", value},
    {"x1Star", "Second parameter value(s) to interpolate ", value},
    {"SubKriging", subKrigingHelp, value},
};

// The table form adds bilinear (−1) to the methods of Interp2d.
const xlkit::ArgumentDescription interp2dTabArguments[] = {
    {"Method",
     "Interpolation method: -3 = Natural-neighbor\n-1 = Bilinear    0 = Nearest-neighbor\n"
     "1 to 1.99 = Kriging (1.5 is a good choice) ",
     number},
    {"Scaling", scalingHelp, number},
    {"x0Values", "Row of function first parameter values ", value},
    {"x1Values", "Column of function second parameter values ", value},
    {"fValues", "Table of function values ", value},
    {"x0Star", "First parameter value(s) to interpolate ", value},
    {"x1Star", "Second parameter value(s) to interpolate ", value},
    {"SubKriging", subKrigingHelp, value},
};

// One more parameter range and one more target range than Interp2d, with the shared method help.
const xlkit::ArgumentDescription interp3dArguments[] = {
    {"Method", nearestOrKrigingHelp, number},
    {"Scaling", scalingHelp, number},
    {"x0Values", "Function first parameter values ", value},
    {"x1Values", "Function second parameter values ", value},
    {"x2Values", "Function third parameter values ", value},
    {"fValues", "Function values ", value},
    {"x0Star", "First parameter value(s) to interpolate ", value},
    {"x1Star", "Second parameter value(s) to interpolate ", value},
    {"x2Star", "Third parameter value(s) to interpolate ", value},
    {"SubKriging", subKrigingHelp, value},
};

// Four parameter ranges and four target ranges, followed by SubKriging.
const xlkit::ArgumentDescription interp4dArguments[] = {
    {"Method", nearestOrKrigingHelp, number},
    {"Scaling", scalingHelp, number},
    {"x0Values", "Function first parameter values ", value},
    {"x1Values", "Function second parameter values ", value},
    {"x2Values", "Function third parameter values ", value},
    {"x3Values", "Function fourth parameter values ", value},
    {"fValues", "Function values ", value},
    {"x0Star", "First parameter value(s) to interpolate ", value},
    {"x1Star", "Second parameter value(s) to interpolate ", value},
    {"x2Star", "Third parameter value(s) to interpolate ", value},
    {"x3Star", "Fourth parameter value(s) to interpolate ", value},
    {"SubKriging", subKrigingHelp, value},
};

// All parameters in one `xValues` range and all target points in one `xStar` range, whatever the
// dimension.
const xlkit::ArgumentDescription interpNdArguments[] = {
    {"Method", nearestOrKrigingHelp, number},
    {"Scaling", scalingHelp, number},
    {"xValues", "Function parameters values ", value},
    {"fValues", "Function values ", value},
    {"xStar", "Parameters value(s) to interpolate ", value},
    {"SubKriging", subKrigingHelp, value},
};

// Defined in this order, so handed over in this order.
const Registration catalogue[] = {
    {"xlCsApprox2d", "CsApprox2d", "2D Bivariate Cubic Spline approximation ", csApprox2dArguments},
    {"xlCsApprox2dTab", "CsApprox2dTab", "2D Bivariate Cubic Spline approximation from table ",
     csApprox2dTabArguments},
    {"xlGpRegressNd", "GpRegressNd", "ND Gaussian Process Regression (Kriging) ", gpRegressNdArguments},
    {"xlGpStatsNd", "GpStatsNd", "ND Gaussian Process Statistics ", gpStatsNdArguments},
    {"xlGpVariogram", "GpVariogram", "Variogram ", gpVariogramArguments},
    {"xlInterp1d", "Interp1d", "1D interpolation function ", interp1dArguments},
    {"xlInterp2d", "Interp2d", "2D interpolation function ", interp2dArguments},
    {"xlInterp2dTab", "Interp2dTab", "2D interpolation function from table ", interp2dTabArguments},
    {"xlInterp3d", "Interp3d", "3D interpolation function ", interp3dArguments},
    {"xlInterp4d", "Interp4d", "4D interpolation function ", interp4dArguments},
    {"xlInterpNd", "InterpNd", "ND interpolation function ", interpNdArguments},
};

} // namespace
