// The eleven worksheet entry points: what Excel calls for each worksheet
// function. All of them run the kit's frame (xlkit::runEntryPoint: scratch
// scope, TRUE while the function wizard is open, the worker's result as an
// Excel value, every failure turned into the formula's value) and differ only
// in their arguments. An errorText that a worker or an engine step throws
// is released with freeErrorText once the frame has copied its text.
//
// Inside the frame each argument is converted in a statement of its own, in
// argument order, so that the first unusable argument decides the failure.
// Number arguments that a worker takes as an integer are truncated toward
// zero by xlkit::integerArgument (saturating at the ends of the 32-bit range,
// NaN giving 0); Method, and h, RangeOrBeta and SillOrAlpha of GpVariogram,
// stay doubles.
#include "engine/engine.h"
#include "worksheet/targets.h"
#include "worksheet/workers.h"

#include "xlkit/entry_point.h"

#include <string_view>

// The kit answers a refused heap block with the engine's own text.
static_assert(std::string_view(xlkit::outOfMemoryMessage) == outOfMemoryText);

using xlkit::CellMatrix;
using xlkit::DoubleOrNothing;
using xlkit::NCMatrix;
using xlkit::XlfOperPtr;

// Method stays a double and there is no Scaling argument; SubKriging is the only optional
// argument, read with optionalNumber into a DoubleOrNothing.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlInterp1d(double Method, XlfOperPtr x0Values, XlfOperPtr fValues,
                                            XlfOperPtr x0Star, XlfOperPtr SubKriging)
{
    // The lambda captures the arguments by reference. The converted ranges are its locals, alive
    // until the worker has returned its result to the frame.
    return xlkit::runEntryPoint(freeErrorText, [&] {
        // Each conversion is given the argument's name exactly as it appears in the signature, and
        // the statements follow the signature's order.
        const CellMatrix x0 = xlkit::dataRange(x0Values, "x0Values");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        // Targets go through targetRange into an NCMatrix, not through dataRange into a CellMatrix
        // like the data ranges above.
        const NCMatrix star0 = xlkit::targetRange(x0Star, "x0Star");
        const DoubleOrNothing sub = xlkit::optionalNumber(SubKriging, "SubKriging");
        return Interp1d(Method, x0, f, star0, sub);
    });
}

namespace {

// Interp2d and Interp2dTab take the same arguments, and so do CsApprox2d and
// CsApprox2dTab: each pair differs only in its worker.
template <class Worker>
XlfOperPtr interpolate2d(Worker worker, double Method, double Scaling, XlfOperPtr x0Values, XlfOperPtr x1Values,
                         XlfOperPtr fValues, XlfOperPtr x0Star, XlfOperPtr x1Star, XlfOperPtr SubKriging)
{
    // This is the same conversion sequence as the 3d and 4d entry points: one data range and one
    // target range per parameter, then SubKriging.
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix x0 = xlkit::dataRange(x0Values, "x0Values");
        const CellMatrix x1 = xlkit::dataRange(x1Values, "x1Values");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        const NCMatrix star0 = xlkit::targetRange(x0Star, "x0Star");
        const NCMatrix star1 = xlkit::targetRange(x1Star, "x1Star");
        const DoubleOrNothing sub = xlkit::optionalNumber(SubKriging, "SubKriging");
        // Scaling is truncated inside the worker call, after every range has been converted; 1.9
        // gives 1 and -0.5 gives 0.
        return worker(Method, xlkit::integerArgument(Scaling), x0, x1, f, star0, star1, sub);
    });
}

// Unlike interpolate2d, this takes no Method and no SubKriging: three number arguments, all
// truncated to integers, come before the ranges.
template <class Worker>
XlfOperPtr approximate2d(Worker worker, double NbPointsPerCell, double SplineSensitivity, double Scaling,
                         XlfOperPtr x0Values, XlfOperPtr x1Values, XlfOperPtr fValues, XlfOperPtr x0Star,
                         XlfOperPtr x1Star)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix x0 = xlkit::dataRange(x0Values, "x0Values");
        const CellMatrix x1 = xlkit::dataRange(x1Values, "x1Values");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        const NCMatrix star0 = xlkit::targetRange(x0Star, "x0Star");
        const NCMatrix star1 = xlkit::targetRange(x1Star, "x1Star");
        // NbPointsPerCell 3.7 and SplineSensitivity -2.2 reach the worker as 3 and -2; the ranges
        // have already been converted by then.
        return worker(xlkit::integerArgument(NbPointsPerCell), xlkit::integerArgument(SplineSensitivity),
                      xlkit::integerArgument(Scaling), x0, x1, f, star0, star1);
    });
}

} // namespace

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlInterp2d(double Method, double Scaling, XlfOperPtr x0Values,
                                            XlfOperPtr x1Values, XlfOperPtr fValues, XlfOperPtr x0Star,
                                            XlfOperPtr x1Star, XlfOperPtr SubKriging)
{
    // Interp2d is handed to the template as the Worker, so its parameters must take, in order,
    // Method, the truncated Scaling, the three data ranges, the two targets and SubKriging.
    return interpolate2d(Interp2d, Method, Scaling, x0Values, x1Values, fValues, x0Star, x1Star, SubKriging);
}

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlInterp2dTab(double Method, double Scaling, XlfOperPtr x0Values,
                                               XlfOperPtr x1Values, XlfOperPtr fValues, XlfOperPtr x0Star,
                                               XlfOperPtr x1Star, XlfOperPtr SubKriging)
{
    // Differs from xlInterp2d only in the worker; argument conversion, its order and its failures
    // are those of interpolate2d.
    return interpolate2d(Interp2dTab, Method, Scaling, x0Values, x1Values, fValues, x0Star, x1Star, SubKriging);
}

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlInterp3d(double Method, double Scaling, XlfOperPtr x0Values,
                                            XlfOperPtr x1Values, XlfOperPtr x2Values, XlfOperPtr fValues,
                                            XlfOperPtr x0Star, XlfOperPtr x1Star, XlfOperPtr x2Star,
                                            XlfOperPtr SubKriging)
{
    // Three data ranges and three target ranges follow the pattern of interpolate2d extended by
    // x2, written out in full here rather than through a helper.
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix x0 = xlkit::dataRange(x0Values, "x0Values");
        const CellMatrix x1 = xlkit::dataRange(x1Values, "x1Values");
        const CellMatrix x2 = xlkit::dataRange(x2Values, "x2Values");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        const NCMatrix star0 = xlkit::targetRange(x0Star, "x0Star");
        const NCMatrix star1 = xlkit::targetRange(x1Star, "x1Star");
        const NCMatrix star2 = xlkit::targetRange(x2Star, "x2Star");
        const DoubleOrNothing sub = xlkit::optionalNumber(SubKriging, "SubKriging");
        return Interp3d(Method, xlkit::integerArgument(Scaling), x0, x1, x2, f, star0, star1, star2, sub);
    });
}

// Four parameter ranges and four target ranges are converted in the same order as in xlInterp3d,
// with x3 added.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlInterp4d(double Method, double Scaling, XlfOperPtr x0Values,
                                            XlfOperPtr x1Values, XlfOperPtr x2Values, XlfOperPtr x3Values,
                                            XlfOperPtr fValues, XlfOperPtr x0Star, XlfOperPtr x1Star,
                                            XlfOperPtr x2Star, XlfOperPtr x3Star, XlfOperPtr SubKriging)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix x0 = xlkit::dataRange(x0Values, "x0Values");
        const CellMatrix x1 = xlkit::dataRange(x1Values, "x1Values");
        const CellMatrix x2 = xlkit::dataRange(x2Values, "x2Values");
        const CellMatrix x3 = xlkit::dataRange(x3Values, "x3Values");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        const NCMatrix star0 = xlkit::targetRange(x0Star, "x0Star");
        const NCMatrix star1 = xlkit::targetRange(x1Star, "x1Star");
        const NCMatrix star2 = xlkit::targetRange(x2Star, "x2Star");
        const NCMatrix star3 = xlkit::targetRange(x3Star, "x3Star");
        const DoubleOrNothing sub = xlkit::optionalNumber(SubKriging, "SubKriging");
        // Twelve arguments reach Interp4d, in signature order, with Scaling truncated.
        return Interp4d(Method, xlkit::integerArgument(Scaling), x0, x1, x2, x3, f, star0, star1, star2, star3,
                        sub);
    });
}

// All parameters come in one range, xValues, and all targets in one range, xStar, instead of one
// range per parameter.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlInterpNd(double Method, double Scaling, XlfOperPtr xValues, XlfOperPtr fValues,
                                            XlfOperPtr xStar, XlfOperPtr SubKriging)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix x = xlkit::dataRange(xValues, "xValues");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        const NCMatrix star = xlkit::targetRange(xStar, "xStar");
        const DoubleOrNothing sub = xlkit::optionalNumber(SubKriging, "SubKriging");
        return InterpNd(Method, xlkit::integerArgument(Scaling), x, f, star, sub);
    });
}

// Variogram is truncated to an integer here, whereas Method in the interpolation entry points
// stays a double. RangeOrBeta, SillOrAlpha, Nugget and CalcError are all optional numbers.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlGpRegressNd(double Variogram, double Scaling, XlfOperPtr xValues,
                                               XlfOperPtr fValues, XlfOperPtr errValues, XlfOperPtr xStar,
                                               XlfOperPtr RangeOrBeta, XlfOperPtr SillOrAlpha, XlfOperPtr Nugget,
                                               XlfOperPtr CalcError)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix x = xlkit::dataRange(xValues, "xValues");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        // errValues is converted like the data ranges, as a CellMatrix, before the target range.
        const CellMatrix err = xlkit::dataRange(errValues, "errValues");
        const NCMatrix star = xlkit::targetRange(xStar, "xStar");
        const DoubleOrNothing range = xlkit::optionalNumber(RangeOrBeta, "RangeOrBeta");
        const DoubleOrNothing sill = xlkit::optionalNumber(SillOrAlpha, "SillOrAlpha");
        const DoubleOrNothing nugget = xlkit::optionalNumber(Nugget, "Nugget");
        const DoubleOrNothing calcError = xlkit::optionalNumber(CalcError, "CalcError");
        return GpRegressNd(xlkit::integerArgument(Variogram), xlkit::integerArgument(Scaling), x, f, err, star,
                           range, sill, nugget, calcError);
    });
}

// Only Nugget arrives as an Excel value to convert; Variogram, h, RangeOrBeta and SillOrAlpha come
// as plain doubles and are not converted.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlGpVariogram(double Variogram, double h, double RangeOrBeta, double SillOrAlpha,
                                               XlfOperPtr Nugget)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const DoubleOrNothing nugget = xlkit::optionalNumber(Nugget, "Nugget");
        // GpVariogram returns a double, which is turned into the result here rather than through a
        // matrix of result cells.
        const double value = GpVariogram(xlkit::integerArgument(Variogram), h, RangeOrBeta, SillOrAlpha, nugget);
        // The single number by the rule of the result cells for a value that
        // always exists: one that is not finite overflowed, #NUM!.
        xlkit::CellValue cell;
        setCellNumber(value, cell);
        // A value such as 0.75 comes back unchanged; the cell exists only to apply setCellNumber's
        // rule and is dropped once tested.
        return cell.isNumber() ? xlkit::XlfOper(cell.numericValue()) : xlkit::XlfOper::error(xlkit::errorNum);
    });
}

// GpStatsNd checks the shapes with ndDataShapeOrThrow and reads the points with readDataSet, so
// all parameters lie in xValues and incomplete points are skipped.
XLKIT_EXPORT XlfOperPtr XLKIT_CC xlGpStatsNd(double NbClass, double Scaling, XlfOperPtr xValues, XlfOperPtr fValues)
{
    return xlkit::runEntryPoint(freeErrorText, [&] {
        const CellMatrix x = xlkit::dataRange(xValues, "xValues");
        const CellMatrix f = xlkit::dataRange(fValues, "fValues");
        // NbClass 2.7 truncates to 2, giving, within maxNbClass, a result of 3 rows by 6 columns:
        // one row per class plus a Global row. NbClass 0.9 truncates to 0, below 1, and fails with
        // nbClassOutOfRangeText.
        return GpStatsNd(xlkit::integerArgument(NbClass), xlkit::integerArgument(Scaling), x, f);
    });
}

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlCsApprox2d(double NbPointsPerCell, double SplineSensitivity, double Scaling,
                                              XlfOperPtr x0Values, XlfOperPtr x1Values, XlfOperPtr fValues,
                                              XlfOperPtr x0Star, XlfOperPtr x1Star)
{
    // Hands CsApprox2d to approximate2d, so its parameters must take the three truncated numbers,
    // the three data ranges and the two targets, in that order.
    return approximate2d(CsApprox2d, NbPointsPerCell, SplineSensitivity, Scaling, x0Values, x1Values, fValues,
                         x0Star, x1Star);
}

XLKIT_EXPORT XlfOperPtr XLKIT_CC xlCsApprox2dTab(double NbPointsPerCell, double SplineSensitivity, double Scaling,
                                                 XlfOperPtr x0Values, XlfOperPtr x1Values, XlfOperPtr fValues,
                                                 XlfOperPtr x0Star, XlfOperPtr x1Star)
{
    // Differs from xlCsApprox2d only in the worker passed to approximate2d.
    return approximate2d(CsApprox2dTab, NbPointsPerCell, SplineSensitivity, Scaling, x0Values, x1Values, fValues,
                         x0Star, x1Star);
}
