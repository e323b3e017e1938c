// The spline approximation workers CsApprox2d (one range per parameter) and
// CsApprox2dTab (a table).
//
// Both build one DataSet of two parameters without a method and hand it to
// csApprox with an errorText of their own: shapes, result grid, arrays,
// points, sample check, targets, approximation, result. A throwing step of
// the engine releases the DataSet itself, so the workers never touch the
// record after a step has thrown.
#include "worksheet/workers.h"

#include "engine/cs_approx.h"
#include "engine/engine.h"
#include "worksheet/data_reading.h"
#include "worksheet/targets.h"

#include <array>
#include <cstdint>

using xlkit::CellMatrix;
using xlkit::NCMatrix;

namespace {

// The common course of both workers once the data shapes have passed:
// nbOffered candidate points, which readPoints(dataX, dataF) copies into the
// arrays, returning the number of complete ones.
template <class ReadPoints>
CellMatrix approximate(std::int32_t NbPointsPerCell, std::int32_t SplineSensitivity, std::int32_t Scaling,
                       std::int64_t nbOffered, const NCMatrix& x0Star, const NCMatrix& x1Star, ReadPoints readPoints)
{
    DataSet& ds = newDataSetRecordOrThrow(2, Scaling);

    const std::array xStars{&x0Star, &x1Star};
    const TargetGrid grid = targetGridOrThrow(ds, xStars);

    allocDataSetSizedOrThrow(ds, nbOffered, static_cast<std::int64_t>(grid.nbRows) * grid.nbCols);

    ds.nbData = readPoints(ds.dataX, ds.dataF);
    checkDataSetOrThrow(ds);

    readGridTargets(xStars, grid.starCode.data(), grid.nbRows, grid.nbCols, ds.starX);

    runStepOrThrow(
        ds, [&](char* errorText) { return csApprox(ds, NbPointsPerCell, SplineSensitivity, errorText); },
        releaseDataSet);
    return resultFromStarF(ds, grid.nbRows, grid.nbCols);
}

} // namespace

CellMatrix CsApprox2d(std::int32_t NbPointsPerCell, std::int32_t SplineSensitivity, std::int32_t Scaling,
                      const CellMatrix& x0Values, const CellMatrix& x1Values, const CellMatrix& fValues,
                      const NCMatrix& x0Star, const NCMatrix& x1Star)
{
    const std::array xValues{&x0Values, &x1Values};
    const SampleLayout layout = sampleLayoutOrThrow(xValues, fValues);
    return approximate(NbPointsPerCell, SplineSensitivity, Scaling, layout.nbOffered, x0Star, x1Star,
                       [&](double* dataX, double* dataF) { return readSamples(xValues, fValues, layout, dataX, dataF); });
}

CellMatrix CsApprox2dTab(std::int32_t NbPointsPerCell, std::int32_t SplineSensitivity, std::int32_t Scaling,
                         const CellMatrix& x0Values, const CellMatrix& x1Values, const CellMatrix& fValues,
                         const NCMatrix& x0Star, const NCMatrix& x1Star)
{
    const TableShape shape = tableShapeOrThrow(x0Values, x1Values, fValues);
    // Without a method there is no grid to keep: every complete cell is a
    // scattered point and the incomplete ones are left out.
    return approximate(NbPointsPerCell, SplineSensitivity, Scaling,
                       static_cast<std::int64_t>(shape.nbRows) * shape.nbColumns, x0Star, x1Star,
                       [&](double* dataX, double* dataF) {
                           return readTable(x0Values, x1Values, fValues, false, dataX, dataF);
                       });
}
