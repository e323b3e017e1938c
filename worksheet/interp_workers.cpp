// The interpolation workers: Interp1d to Interp4d (one range per parameter),
// Interp2dTab (a table) and InterpNd (one range for all parameters).
//
// Each builds one DataSet and drives the engine through its steps in a fixed
// order: shapes, result grid, method, arrays, samples, sample check, targets,
// interpolation, result. A throwing step of the engine releases the DataSet
// itself (only the record while the arrays do not exist yet), so a worker
// never touches the record after a step has thrown.
#include "worksheet/workers.h"

#include "engine/engine.h"
#include "worksheet/data_reading.h"
#include "worksheet/targets.h"

#include <array>
#include <span>

using xlkit::CellMatrix;
using xlkit::DoubleOrNothing;
using xlkit::NCMatrix;

namespace {

// newDataSetRecordOrThrow with the choice of local kriging set as well.
DataSet& newInterpDataSet(std::int32_t nbDim, std::int32_t Scaling, const DoubleOrNothing& SubKriging)
{
    DataSet& ds = newDataSetRecordOrThrow(nbDim, Scaling);
    ds.subKriging = SubKriging.getValueOrDefault(0);
    return ds;
}

// Interp1d to Interp4d, by the number of parameters: xValues and xStars hold
// one argument per parameter. With one parameter every cell of the target
// argument is one target and the result keeps its shape (no Scaling argument:
// the caller passes 0); with more the target arguments span a grid.
CellMatrix interpPerParameter(double Method, std::int32_t Scaling, std::span<const CellMatrix* const> xValues,
                              const CellMatrix& fValues, std::span<const NCMatrix* const> xStars,
                              const DoubleOrNothing& SubKriging)
{
    const SampleLayout layout = sampleLayoutOrThrow(xValues, fValues);
    const auto nbDim = static_cast<std::int32_t>(xValues.size());
    DataSet& ds = newInterpDataSet(nbDim, Scaling, SubKriging);

    TargetGrid grid;
    if (nbDim == 1) {
        grid.nbRows = countOf(xStars[0]->nbRows());
        grid.nbCols = countOf(xStars[0]->nbColumns());
    } else {
        grid = targetGridOrThrow(ds, xStars);
    }

    setMethodOrThrow(ds, Method);
    allocDataSetSizedOrThrow(ds, layout.nbOffered, static_cast<std::int64_t>(grid.nbRows) * grid.nbCols);

    ds.nbData = readSamples(xValues, fValues, layout, ds.dataX, ds.dataF);
    sortOneParameterSamples(ds);
    checkDataSetOrThrow(ds);

    if (nbDim == 1) {
        const NCMatrix& x0Star = *xStars[0];
        for (std::int32_t r = 0; r < grid.nbRows; ++r)
            for (std::int32_t c = 0; c < grid.nbCols; ++c)
                ds.starX[static_cast<std::int64_t>(r) * grid.nbCols + c] = x0Star(r, c);
    } else {
        readGridTargets(xStars, grid.starCode.data(), grid.nbRows, grid.nbCols, ds.starX);
    }

    interpolateOrThrow(ds);
    return resultFromStarF(ds, grid.nbRows, grid.nbCols);
}

} // namespace

CellMatrix Interp1d(double Method, const CellMatrix& x0Values, const CellMatrix& fValues, const NCMatrix& x0Star,
                    DoubleOrNothing SubKriging)
{
    const std::array xValues{&x0Values};
    const std::array xStars{&x0Star};
    return interpPerParameter(Method, 0, xValues, fValues, xStars, SubKriging);
}

CellMatrix Interp2d(double Method, std::int32_t Scaling, const CellMatrix& x0Values, const CellMatrix& x1Values,
                    const CellMatrix& fValues, const NCMatrix& x0Star, const NCMatrix& x1Star,
                    DoubleOrNothing SubKriging)
{
    const std::array xValues{&x0Values, &x1Values};
    const std::array xStars{&x0Star, &x1Star};
    return interpPerParameter(Method, Scaling, xValues, fValues, xStars, SubKriging);
}

CellMatrix Interp3d(double Method, std::int32_t Scaling, const CellMatrix& x0Values, const CellMatrix& x1Values,
                    const CellMatrix& x2Values, const CellMatrix& fValues, const NCMatrix& x0Star,
                    const NCMatrix& x1Star, const NCMatrix& x2Star, DoubleOrNothing SubKriging)
{
    const std::array xValues{&x0Values, &x1Values, &x2Values};
    const std::array xStars{&x0Star, &x1Star, &x2Star};
    return interpPerParameter(Method, Scaling, xValues, fValues, xStars, SubKriging);
}

CellMatrix Interp4d(double Method, std::int32_t Scaling, const CellMatrix& x0Values, const CellMatrix& x1Values,
                    const CellMatrix& x2Values, const CellMatrix& x3Values, const CellMatrix& fValues,
                    const NCMatrix& x0Star, const NCMatrix& x1Star, const NCMatrix& x2Star, const NCMatrix& x3Star,
                    DoubleOrNothing SubKriging)
{
    const std::array xValues{&x0Values, &x1Values, &x2Values, &x3Values};
    const std::array xStars{&x0Star, &x1Star, &x2Star, &x3Star};
    return interpPerParameter(Method, Scaling, xValues, fValues, xStars, SubKriging);
}

CellMatrix Interp2dTab(double Method, std::int32_t Scaling, const CellMatrix& x0Values, const CellMatrix& x1Values,
                       const CellMatrix& fValues, const NCMatrix& x0Star, const NCMatrix& x1Star,
                       DoubleOrNothing SubKriging)
{
    const TableShape shape = tableShapeOrThrow(x0Values, x1Values, fValues);
    const std::int64_t nbCells = static_cast<std::int64_t>(shape.nbRows) * shape.nbColumns;
    DataSet& ds = newInterpDataSet(2, Scaling, SubKriging);
    ds.nbTabX0 = shape.nbColumns;
    ds.nbTabX1 = shape.nbRows;

    const std::array xStars{&x0Star, &x1Star};
    const TargetGrid grid = targetGridOrThrow(ds, xStars);

    setMethodOrThrow(ds, Method);
    allocDataSetSizedOrThrow(ds, nbCells, static_cast<std::int64_t>(grid.nbRows) * grid.nbCols);

    // Bilinear interpolation works on the grid itself, so it needs every cell;
    // every other method takes the complete cells as scattered points.
    const bool onGrid = ds.methodCode == bilinear;
    const std::int32_t nbRead = readTable(x0Values, x1Values, fValues, onGrid, ds.dataX, ds.dataF);
    if (nbRead == incompleteTable) {
        releaseDataSet(ds);
        throw "#ERROR: Incomplete data for bilinear interpolation";
    }
    ds.nbData = nbRead;
    if (onGrid)
        readTableAxes(x0Values, x1Values, shape, ds.tabX0, ds.tabX1);
    checkDataSetOrThrow(ds);

    readGridTargets(xStars, grid.starCode.data(), grid.nbRows, grid.nbCols, ds.starX);

    interpolateOrThrow(ds);
    return resultFromStarF(ds, grid.nbRows, grid.nbCols);
}

CellMatrix InterpNd(double Method, std::int32_t Scaling, const CellMatrix& xValues, const CellMatrix& fValues,
                    const NCMatrix& xStar, DoubleOrNothing SubKriging)
{
    const NdDataShape shape = ndDataShapeOrThrow(xValues, fValues);
    DataSet& ds = newInterpDataSet(shape.nbDim, Scaling, SubKriging);

    std::int32_t orientation = 0;
    std::int32_t nbRows = 0;
    std::int32_t nbCols = 0;
    outputSizesNdOrThrow(ds, countOf(xStar.nbRows()), countOf(xStar.nbColumns()), orientation, nbRows, nbCols);

    setMethodOrThrow(ds, Method);
    allocDataSetSizedOrThrow(ds, shape.nbOffered, static_cast<std::int64_t>(nbRows) * nbCols);

    ds.nbData = readDataSet(shape.nbDim, shape.nbOffered, shape.byRows, xValues, fValues, ds.dataX, ds.dataF);
    sortOneParameterSamples(ds);
    checkDataSetOrThrow(ds);

    readStarPoints(shape.nbDim, xStar, orientation, nbRows, nbCols, ds.starX);

    interpolateOrThrow(ds);
    return resultFromStarF(ds, nbRows, nbCols);
}
