// The Gaussian-process workers: GpRegressNd (regression with a variogram
// model, its power-model parameters fitted on request) and GpVariogram (one
// model at one lag).
//
// GpRegressNd owns, besides its DataSet, the samples' errors (dataErr) and
// the targets' standard errors (starErr) for the whole call. The engine's
// throwing steps release the DataSet themselves; the two error arrays are
// held so that every path out of the call releases them as well.
#include "worksheet/workers.h"

#include "engine/engine.h"
#include "engine/fitted_variogram.h"
#include "engine/gp_regress.h"
#include "engine/kriging_system.h"
#include "engine/memory.h"
#include "engine/variogram.h"
#include "worksheet/data_reading.h"
#include "worksheet/targets.h"

#include <cmath>
#include <cstdint>

using xlkit::CellMatrix;
using xlkit::DoubleOrNothing;
using xlkit::NCMatrix;

namespace {

// Whether errValues is the single error of every sample (one cell) or one
// error per function value (the rows and columns of fValues); any other shape
// throws inconsistentDataSizesText. A single fValues cell reads either way.
bool singleErrorOrThrow(const CellMatrix& errValues, const CellMatrix& fValues)
{
    if (errValues.nbRows() == 1 && errValues.nbColumns() == 1)
        return true;
    if (errValues.nbRows() == fValues.nbRows() && errValues.nbColumns() == fValues.nbColumns())
        return false;
    throw inconsistentDataSizesText;
}

// The result by orientation: estimates down a column (1), across a row (-1)
// or in one cell (0); with standard errors, a second column, a second row, or
// the 2 by 2 block whose off-diagonal cells hold the standard error and whose
// last cell is #N/A.
CellMatrix regressionResult(std::int32_t orientation, std::int32_t nbRows, std::int32_t nbCols, bool withErrors,
                            const double* starF, const double* starErr)
{
    const std::size_t width = withErrors ? 2 : 1;
    if (orientation == 1) {
        CellMatrix result(static_cast<std::size_t>(nbRows), width);
        for (std::int32_t t = 0; t < nbRows; ++t) {
            setCellDouble(starF[t], result(t, 0));
            if (withErrors)
                setCellDouble(starErr[t], result(t, 1));
        }
        return result;
    }
    if (orientation == -1) {
        CellMatrix result(width, static_cast<std::size_t>(nbCols));
        for (std::int32_t t = 0; t < nbCols; ++t) {
            setCellDouble(starF[t], result(0, t));
            if (withErrors)
                setCellDouble(starErr[t], result(1, t));
        }
        return result;
    }
    CellMatrix result(width, width);
    setCellDouble(starF[0], result(0, 0));
    if (withErrors) {
        setCellDouble(starErr[0], result(0, 1));
        setCellDouble(starErr[0], result(1, 0));
        result(1, 1).setError(42);
    }
    return result;
}

} // namespace

CellMatrix GpRegressNd(std::int32_t Variogram, std::int32_t Scaling, const CellMatrix& xValues,
                       const CellMatrix& fValues, const CellMatrix& errValues, const NCMatrix& xStar,
                       DoubleOrNothing RangeOrBeta, DoubleOrNothing SillOrAlpha, DoubleOrNothing Nugget,
                       DoubleOrNothing CalcError)
{
    const NdDataShape shape = ndDataShapeOrThrow(xValues, fValues);
    const bool singleError = singleErrorOrThrow(errValues, fValues);

    DataSet& ds = newDataSetRecordOrThrow(shape.nbDim, Scaling);

    double range = RangeOrBeta.getValueOrDefault(0);
    double sill = SillOrAlpha.getValueOrDefault(0);
    const double nugget = Nugget.getValueOrDefault(0);
    const double calcErrorValue = CalcError.getValueOrDefault(0);

    std::int32_t orientation = 0;
    std::int32_t nbRows = 0;
    std::int32_t nbCols = 0;
    outputSizesNdOrThrow(ds, countOf(xStar.nbRows()), countOf(xStar.nbColumns()), orientation, nbRows, nbCols);

    allocDataSetSizedOrThrow(ds, shape.nbOffered, static_cast<std::int64_t>(nbRows) * nbCols);

    // Both arrays are asked for before either is tested.
    const EngineArray<double> dataErr = allocEngineArray<double>(shape.nbOffered);
    const EngineArray<double> starErr = allocEngineArray<double>(ds.nbStar);
    if (!dataErr || !starErr) {
        releaseDataSet(ds);
        throw outOfMemoryText;
    }

    try {
        ds.nbData = readDataSetWithErrors(shape.nbDim, shape.nbOffered, shape.byRows, singleError, xValues, fValues,
                                          errValues, ds.dataX, ds.dataF, dataErr.get());
    } catch (...) {
        releaseDataSet(ds);
        throw;
    }
    checkDataSetOrThrow(ds);

    readStarPoints(ds.nbDim, xStar, orientation, nbRows, nbCols, ds.starX);

    // Regression scales whenever asked, a single parameter included.
    prepareCoordinates(ds, ds.scaling != 0);

    // The power model's parameters left empty are fitted to the samples as
    // they now stand; a failed fit (-1) is refused by selectVariogram below.
    // The fit goes over every pair of samples: with more samples than the
    // regression takes, the refusal that waits after it comes first.
    const bool fitted = RangeOrBeta.isEmpty() || SillOrAlpha.isEmpty();
    if (Variogram == powerVariogramCode && fitted && ds.nbData > maxKrigingPoints) {
        releaseDataSet(ds);
        throw tooMuchDataForKrigingText;
    }
    if (Variogram == powerVariogramCode) {
        if (RangeOrBeta.isEmpty())
            range = betaBestFit(ds, nugget);
        if (SillOrAlpha.isEmpty())
            sill = alphaBestFit(ds, range, nugget);
    }

    const bool calcError = std::fabs(calcErrorValue) > 1e-12;
    runStepOrThrow(
        ds,
        [&](char* errorText) {
            VariogramFunction model = nullptr;
            if (selectVariogram(Variogram, range, sill, nugget, model, errorText) != 0)
                return 1;
            return gpRegress(ds, dataErr.get(), range, sill, nugget, model, calcError ? 1 : 0, starErr.get(),
                             errorText);
        },
        releaseDataSet);

    return resultReleasingDataSet(
        ds, [&] { return regressionResult(orientation, nbRows, nbCols, calcError, ds.starF, starErr.get()); });
}

double GpVariogram(std::int32_t Variogram, double h, double RangeOrBeta, double SillOrAlpha, DoubleOrNothing Nugget)
{
    const double nugget = Nugget.getValueOrDefault(0);
    char* errorText = allocErrorText();
    VariogramFunction model = nullptr;
    if (selectVariogram(Variogram, RangeOrBeta, SillOrAlpha, nugget, model, errorText) != 0)
        throw errorText;
    freeErrorText(errorText);
    return model(RangeOrBeta, SillOrAlpha, nugget, h);
}
