// Target arguments and result cells of the worksheet functions.
//
// Two forms of targets reach the workers:
// - one argument per parameter (x0Star, x1Star, ...), each a single value, a
//   row or a column; together they span the result grid. Each argument gets a
//   starCode: 0 a single value, +n a row of n cells, -n a column of n cells;
// - one matrix xStar holding one point per row (orientation 1) or per column
//   (orientation -1), or the single target of one parameter (orientation 0).
//
// Target k = i * nbCols + j is result cell (i, j); its coordinates stand in
// starX at k * nbDim + d, its result in starF at k.
#pragma once

#include "engine/engine.h"
#include "xlkit/cell_matrix.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// A worksheet count (rows, columns) as a 32-bit count; Excel's sizes always
// fit, anything beyond is held at the largest value.
[[nodiscard]] std::int32_t countOf(std::size_t n) noexcept;

// ---------------------------------------------------------------- per-parameter targets

// The grid spanned by count target arguments of the given rows and columns.
// Returns 0, or a nonzero status with "#ERROR: inconsistent output sizes".
std::int32_t outputSizes(std::int32_t count, const std::int32_t* rows, const std::int32_t* columns,
                         std::int32_t* starCode, std::int32_t& nbRows, std::int32_t& nbCols,
                         char* errorText) noexcept;
// outputSizes over ds.nbDim arguments. Runs before the arrays exist: on any
// failure, also when its errorText cannot be had, it releases the record
// alone before it throws.
void outputSizesOrThrow(DataSet& ds, const std::int32_t* rows, const std::int32_t* columns,
                        std::int32_t* starCode, std::int32_t& nbRows, std::int32_t& nbCols);

// Row (column) of the target argument with this starCode that serves result
// row i (column j).
[[nodiscard]] constexpr std::int32_t starRow(std::int32_t starCode, std::int32_t i) noexcept
{
    return starCode < 0 ? i : 0;
}
[[nodiscard]] constexpr std::int32_t starColumn(std::int32_t starCode, std::int32_t j) noexcept
{
    return starCode > 0 ? j : 0;
}

// The grid spanned by one target argument per parameter (two to four).
struct TargetGrid {
    static constexpr std::size_t maxNbArguments = 4;
    std::array<std::int32_t, maxNbArguments> starCode{};
    std::int32_t nbRows = 0;
    std::int32_t nbCols = 0;
};

// outputSizesOrThrow over the shapes of xStars, one per parameter of ds.
TargetGrid targetGridOrThrow(DataSet& ds, std::span<const xlkit::NCMatrix* const> xStars);

// Writes the nbRows * nbCols targets of the grid into starX, row after row of
// the result, coordinate d taken from xStars[d] under starCode[d].
void readGridTargets(std::span<const xlkit::NCMatrix* const> xStars, const std::int32_t* starCode,
                     std::int32_t nbRows, std::int32_t nbCols, double* starX) noexcept;

// ---------------------------------------------------------------- one target matrix

// Orientation and result grid of xStar for nbDim parameters. Returns 0, 1
// ("#ERROR: ambiguous output sizes") or 2 ("#ERROR: inconsistent output sizes").
std::int32_t outputSizesNd(std::int32_t nbDim, std::int32_t rows, std::int32_t columns, std::int32_t& orientation,
                           std::int32_t& nbRows, std::int32_t& nbCols, char* errorText) noexcept;
// outputSizesNd with ds.nbDim; releases the record alone on any failure.
void outputSizesNdOrThrow(DataSet& ds, std::int32_t rows, std::int32_t columns, std::int32_t& orientation,
                          std::int32_t& nbRows, std::int32_t& nbCols);

// Copies the targets of xStar into starX (nbRows * nbCols points of nbDim).
void readStarPoints(std::int32_t nbDim, const xlkit::NCMatrix& xStar, std::int32_t orientation,
                    std::int32_t nbRows, std::int32_t nbCols, double* starX) noexcept;

// ---------------------------------------------------------------- result cells

// Excel has no number for a NaN or an infinity. A NaN (any sign or payload)
// marks a target without a value and becomes the error value with code 0
// (#NULL!); an infinity is a value that overflowed and becomes #NUM! (code
// 36); every other value a number.
void setCellDouble(double x, xlkit::CellValue& cell) noexcept;
// For a value that always exists (a variogram's value, a distance class's
// bounds and means): a finite x becomes the number, anything else overflowed
// on the way (NaN from inf / inf included) and becomes #NUM!.
void setCellNumber(double x, xlkit::CellValue& cell) noexcept;
// Cell (i, j) receives values[i * nbCols + j] by the rule of setCellDouble.
void setCellMatrixDoubles(std::int32_t nbRows, std::int32_t nbCols, const double* values,
                          xlkit::CellMatrix& result) noexcept;

// The last step of a worker: the result that make() returns, then the
// DataSet (arrays and record) released. The DataSet is released also when
// make() fails, before that failure leaves the call.
template <class Make>
[[nodiscard]] xlkit::CellMatrix resultReleasingDataSet(DataSet& ds, Make make)
{
    xlkit::CellMatrix result;
    try {
        result = make();
    } catch (...) {
        releaseDataSet(ds);
        throw;
    }
    releaseDataSet(ds);
    return result;
}

// resultReleasingDataSet with a result of nbRows by nbCols cells filled from
// starF by the rule of setCellDouble.
[[nodiscard]] xlkit::CellMatrix resultFromStarF(DataSet& ds, std::int32_t nbRows, std::int32_t nbCols);
