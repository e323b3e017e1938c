/*
 * Turns worksheet ranges into DataSet records. A record is made by newDataSetRecordOrThrow and
 * sized by allocDataSetSizedOrThrow. For each argument layout, a shape check reads only the
 * dimensions and throws inconsistentDataSizesText when they do not fit, and a reader then copies
 * the complete samples: readSamples for one range per parameter, readTable and readTableAxes for a
 * grid, and readDataSet or readDataSetWithErrors for all parameters in one range. Each reader
 * returns how many samples it kept, which a caller such as GpStatsNd stores as nbData in place of
 * the number offered.
 */
#include "worksheet/data_reading.h"

#include "worksheet/targets.h"

#include <limits>

using xlkit::CellMatrix;
using xlkit::CellValue;

// The record comes from allocDataSetRecordOrThrow and is returned by reference. nbData and nbStar
// are left unset here, so allocDataSetSizedOrThrow must follow before any array is used.
DataSet& newDataSetRecordOrThrow(std::int32_t nbDim, std::int32_t Scaling)
{
    DataSet& ds = *allocDataSetRecordOrThrow();
    ds.nbDim = nbDim;
    ds.nbTabX0 = 0;
    ds.nbTabX1 = 0;
    ds.methodCode = noMethod;
    // Scaling collapses to 0 or 1: both 2 and -3 give 1, and only 0 gives 0.
    ds.scaling = Scaling != 0 ? 1 : 0;
    return ds;
}

void allocDataSetSizedOrThrow(DataSet& ds, std::int64_t nbData, std::int64_t nbStar)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    // This test comes before the casts below, where a count of 3000000000 would not fit an int32.
    // The record is released here, so on this throw the caller holds no record to release.
    if (nbData > largest || nbStar > largest) {
        releaseDataSetRecord(ds);
        throw outOfMemoryText;
    }
    ds.nbData = static_cast<std::int32_t>(nbData);
    ds.nbStar = static_cast<std::int32_t>(nbStar);
    allocDataSetOrThrow(ds);
}

// ---------------------------------------------------------------- one range per parameter

SampleLayout sampleLayoutOrThrow(std::span<const CellMatrix* const> xValues, const CellMatrix& fValues)
{
    const std::size_t rows = fValues.nbRows();
    const std::size_t columns = fValues.nbColumns();
    for (const CellMatrix* x : xValues)
        if (x->nbRows() != rows || x->nbColumns() != columns)
            throw inconsistentDataSizesText;
    // One column is tested first, so a single cell gives {1, false}, a 1x4 row gives {4, true},
    // and a 2x3 block throws.
    if (columns == 1)
        return {countOf(rows), false};
    if (rows == 1)
        return {countOf(columns), true};
    throw inconsistentDataSizesText;
}

std::int32_t readSamples(std::span<const CellMatrix* const> xValues, const CellMatrix& fValues,
                         SampleLayout layout, double* dataX, double* dataF)
{
    // Every range is one row or one column of the same shape, so sample k is
    // cell k of each, row after row.
    const CellValue* f = fValues.cells();
    std::int32_t nbTaken = 0;
    double* coordinates = dataX;
    // The layout supplies only the count. With x0 = {1, text, 3} and f = {10, 20, 30}, samples 0
    // and 2 are taken: dataX becomes {1, 3}, dataF {10, 30}, and the result is 2.
    for (std::int32_t k = 0; k < layout.nbOffered; ++k) {
        bool complete = true;
        for (const CellMatrix* x : xValues)
            complete = complete && x->cells()[k].isNumber();
        if (!complete || !f[k].isNumber())
            continue;
        // Coordinates are written only after every test has passed, so a skipped sample leaves
        // nothing in dataX. With two parameters, dataX holds x0 then x1 for each sample.
        for (const CellMatrix* x : xValues)
            *coordinates++ = x->cells()[k].numericValue();
        dataF[nbTaken++] = f[k].numericValue();
    }
    return nbTaken;
}

// ---------------------------------------------------------------- tables

TableShape tableShapeOrThrow(const CellMatrix& x0Values, const CellMatrix& x1Values, const CellMatrix& fValues)
{
    const std::size_t rows = fValues.nbRows();
    const std::size_t columns = fValues.nbColumns();
    if (x0Values.nbRows() != 1 || x1Values.nbColumns() != 1 || x0Values.nbColumns() != columns ||
        x1Values.nbRows() != rows)
        throw inconsistentDataSizesText;
    // For fValues of 3 rows by 4 columns, x0Values must be 1x4 and x1Values 3x1, giving {3, 4}.
    return {countOf(rows), countOf(columns)};
}

std::int32_t readTable(const CellMatrix& x0Values, const CellMatrix& x1Values, const CellMatrix& fValues,
                       bool stopAtIncomplete, double* dataX, double* dataF)
{
    std::int32_t nbRead = 0;
    const std::size_t rows = fValues.nbRows();
    const std::size_t columns = fValues.nbColumns();
    for (std::size_t j = 0; j < rows; ++j)
        for (std::size_t i = 0; i < columns; ++i) {
            const auto& x0 = x0Values(0, i);
            const auto& x1 = x1Values(j, 0);
            const auto& f = fValues(j, i);
            // The grid cells are tested again for every table cell, so a non-number in x0Values
            // drops its whole column and one in x1Values drops its whole row.
            if (!x0.isNumber() || !x1.isNumber() || !f.isNumber()) {
                // Points copied before the incomplete cell stay in dataX and dataF, but the result
                // no longer counts them.
                if (stopAtIncomplete)
                    return incompleteTable;
                continue;
            }
            // The index is widened before doubling, so 2 * nbRead cannot overflow 32 bits once
            // nbRead passes 1073741823.
            dataX[2 * static_cast<std::int64_t>(nbRead)] = x0.numericValue();
            dataX[2 * static_cast<std::int64_t>(nbRead) + 1] = x1.numericValue();
            dataF[nbRead++] = f.numericValue();
        }
    return nbRead;
}

void readTableAxes(const CellMatrix& x0Values, const CellMatrix& x1Values, TableShape shape, double* tabX0,
                   double* tabX1)
{
    for (std::int32_t i = 0; i < shape.nbColumns; ++i)
        tabX0[i] = x0Values(0, i).numericValue();
    for (std::int32_t j = 0; j < shape.nbRows; ++j)
        tabX1[j] = x1Values(j, 0).numericValue();
}

// ---------------------------------------------------------------- N-dimensional data

NdDataShape ndDataShapeOrThrow(const CellMatrix& xValues, const CellMatrix& fValues)
{
    const std::size_t rows = fValues.nbRows();
    const std::size_t columns = fValues.nbColumns();
    // A one-cell fValues counts as a column. fValues 5x1 with xValues 5x3 gives {3, 5, true}, and
    // fValues 1x5 with xValues 3x5 gives {3, 5, false}; the other extent of xValues sets nbDim
    // unchecked.
    if (columns == 1) {
        if (xValues.nbRows() != rows)
            throw inconsistentDataSizesText;
        return {countOf(xValues.nbColumns()), countOf(rows), true};
    }
    if (rows == 1) {
        if (xValues.nbColumns() != columns)
            throw inconsistentDataSizesText;
        return {countOf(xValues.nbRows()), countOf(columns), false};
    }
    throw inconsistentDataSizesText;
}

namespace {

// readDataSet, and with errValues readDataSetWithErrors: the error cell of a
// point (one per value) is tested between its value cell and its parameter
// cells, and read before its coordinates.
std::int32_t readPoints(std::int32_t nbDim, std::int32_t nbOffered, bool byRows, const CellMatrix& xValues,
                        const CellMatrix& fValues, const CellMatrix* errValues, bool singleError, double* dataX,
                        double* dataF, double* dataErr)
{
    std::int32_t nbRead = 0;
    double* coordinates = dataX;
    for (std::int32_t p = 0; p < nbOffered; ++p) {
        const std::size_t row = byRows ? p : 0;
        const std::size_t column = byRows ? 0 : p;
        const CellValue& f = fValues(row, column);
        if (!f.isNumber())
            continue;
        const CellValue* err = nullptr;
        if (errValues != nullptr) {
            // With singleError, every point shares cell (0, 0), and dataErr receives that same
            // value at each index; otherwise the error cell sits at the value cell's own position.
            err = singleError ? &(*errValues)(0, 0) : &(*errValues)(row, column);
            if (!singleError && !err->isNumber())
                continue;
        }
        bool complete = true;
        for (std::int32_t d = 0; d < nbDim && complete; ++d)
            complete = (byRows ? xValues(p, d) : xValues(d, p)).isNumber();
        if (!complete)
            continue;
        if (err != nullptr)
            dataErr[nbRead] = err->numericValue();
        for (std::int32_t d = 0; d < nbDim; ++d)
            *coordinates++ = (byRows ? xValues(p, d) : xValues(d, p)).numericValue();
        dataF[nbRead++] = f.numericValue();
    }
    return nbRead;
}

} // namespace

std::int32_t readDataSet(std::int32_t nbDim, std::int32_t nbOffered, bool byRows, const CellMatrix& xValues,
                         const CellMatrix& fValues, double* dataX, double* dataF)
{
    return readPoints(nbDim, nbOffered, byRows, xValues, fValues, nullptr, false, dataX, dataF, nullptr);
}

std::int32_t readDataSetWithErrors(std::int32_t nbDim, std::int32_t nbOffered, bool byRows, bool singleError,
                                   const CellMatrix& xValues, const CellMatrix& fValues, const CellMatrix& errValues,
                                   double* dataX, double* dataF, double* dataErr)
{
    return readPoints(nbDim, nbOffered, byRows, xValues, fValues, &errValues, singleError, dataX, dataF, dataErr);
}
