// Reading worksheet ranges into a DataSet: the shape rules of the data
// arguments and the copying of the complete samples.
//
// A sample takes part only when its value cell and each of its parameter
// cells hold numbers; any other sample is left out without a message, and the
// samples taken keep their worksheet order without gaps.
#pragma once

#include "engine/engine.h"
#include "xlkit/cell_matrix.h"

#include <cstdint>
#include <span>

// The fixed text of every data argument whose shape does not fit.
inline constexpr const char* inconsistentDataSizesText = "#ERROR: inconsistent data sizes";

// A new record for nbDim parameters, not a table, without a method yet, its
// parameters scaled when Scaling is nonzero; the counts that size the arrays
// follow with allocDataSetSizedOrThrow. A record that cannot be had ends the
// call with "#ERROR: out of memory".
DataSet& newDataSetRecordOrThrow(std::int32_t nbDim, std::int32_t Scaling);

// Sets the counts that size the arrays and allocates them (allocDataSetOrThrow).
// A count beyond the record's 32-bit range cannot be allocated either: the
// record is released and "#ERROR: out of memory" thrown, as for any other
// failed allocation.
void allocDataSetSizedOrThrow(DataSet& ds, std::int64_t nbData, std::int64_t nbStar);

// ---------------------------------------------------------------- one range per parameter

// Where the samples of per-parameter data lie: sample k in row k, column 0 when
// the ranges are one column (or one cell), in row 0, column k when they are one
// row of two or more cells.
struct SampleLayout {
    std::int32_t nbOffered;
    bool acrossColumns;
};

// Every parameter range must have the rows and columns of fValues, and that
// shape must be one row, one column or one cell; otherwise throws
// inconsistentDataSizesText.
SampleLayout sampleLayoutOrThrow(std::span<const xlkit::CellMatrix* const> xValues,
                                 const xlkit::CellMatrix& fValues);

// Copies the complete samples (parameter cells in order, then the value cell)
// into dataX (xValues.size() coordinates each) and dataF; returns their number.
std::int32_t readSamples(std::span<const xlkit::CellMatrix* const> xValues, const xlkit::CellMatrix& fValues,
                         SampleLayout layout, double* dataX, double* dataF);

// ---------------------------------------------------------------- tables

// A table: the grid values of the first parameter as one row x0Values of C
// cells, those of the second as one column x1Values of R cells, the function
// values as fValues of R rows by C columns.
struct TableShape {
    std::int32_t nbRows;     // R
    std::int32_t nbColumns;  // C
};

// x0Values must be exactly one row of C cells and x1Values one column of R
// cells, R and C those of fValues; otherwise throws inconsistentDataSizesText.
TableShape tableShapeOrThrow(const xlkit::CellMatrix& x0Values, const xlkit::CellMatrix& x1Values,
                             const xlkit::CellMatrix& fValues);

// Returned by readTable when it stopped at an incomplete cell.
inline constexpr std::int32_t incompleteTable = -1;

// Cell (j, i) of the table is the point (x0Values(0, i), x1Values(j, 0)) of
// value fValues(j, i); it is complete when all three hold numbers. The cells
// are visited row after row; every complete one is appended to dataX (two
// coordinates) and dataF. Returns the number of points, or incompleteTable at
// the first incomplete cell when stopAtIncomplete is set.
std::int32_t readTable(const xlkit::CellMatrix& x0Values, const xlkit::CellMatrix& x1Values,
                       const xlkit::CellMatrix& fValues, bool stopAtIncomplete, double* dataX, double* dataF);

// Copies the two grids of a table every cell of which is complete into tabX0
// (C values) and tabX1 (R values), in worksheet order.
void readTableAxes(const xlkit::CellMatrix& x0Values, const xlkit::CellMatrix& x1Values, TableShape shape,
                   double* tabX0, double* tabX1);

// ---------------------------------------------------------------- N-dimensional data

// All parameters in one range xValues, the values in one row or column fValues.
struct NdDataShape {
    std::int32_t nbDim;
    std::int32_t nbOffered;
    bool byRows;  // each row of xValues and fValues is a point, else each column
};

// fValues one column (also a single cell): the rows are the points and
// xValues must have as many rows; otherwise fValues must be one row, the
// columns are the points and xValues must have as many columns. Anything else
// throws inconsistentDataSizesText.
NdDataShape ndDataShapeOrThrow(const xlkit::CellMatrix& xValues, const xlkit::CellMatrix& fValues);

// Copies the complete points among the nbOffered of xValues and fValues (value
// cell first, then the parameter cells in order) into dataX and dataF; returns
// their number.
std::int32_t readDataSet(std::int32_t nbDim, std::int32_t nbOffered, bool byRows, const xlkit::CellMatrix& xValues,
                         const xlkit::CellMatrix& fValues, double* dataX, double* dataF);

// readDataSet with an error per point into dataErr: errValues is the single
// error of every point (one cell, singleError) or one error per value cell. A
// point is complete when its value cell, then (one error per value) its error
// cell, then its parameter cells hold numbers. The single error cell is not
// tested: when it holds no number, the first complete point ends the call with
// the kit's own failure.
std::int32_t readDataSetWithErrors(std::int32_t nbDim, std::int32_t nbOffered, bool byRows, bool singleError,
                                   const xlkit::CellMatrix& xValues, const xlkit::CellMatrix& fValues,
                                   const xlkit::CellMatrix& errValues, double* dataX, double* dataF, double* dataErr);
