/*
 * Turns the shapes of the target arguments into a result grid, copies the targets into starX and
 * turns the engine's values into result cells. Per-parameter arguments are checked by outputSizes,
 * which gives each a starCode that readGridTargets later uses to pick its cells. A single xStar
 * matrix is checked by outputSizesNd, whose orientation steers readStarPoints. The checking
 * wrappers must run before allocation, so they release only the record; the readers write into
 * starX and so must come after it. resultFromStarF builds the cells from starF and then releases
 * the whole DataSet.
 */
#include "worksheet/targets.h"

#include "xlkit/excel_types.h"

#include <cmath>
#include <limits>

using xlkit::CellMatrix;
using xlkit::CellValue;
using xlkit::NCMatrix;

std::int32_t countOf(std::size_t n) noexcept
{
    // A size at or above the largest 32-bit value is held there, e.g. 3,000,000,000 becomes
    // 2,147,483,647, so no cast can wrap to a negative count.
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(n < largest ? n : largest);
}

namespace {

constexpr const char* inconsistentOutputSizes = "#ERROR: inconsistent output sizes";

} // namespace

// ---------------------------------------------------------------- per-parameter targets

std::int32_t outputSizes(std::int32_t count, const std::int32_t* rows, const std::int32_t* columns,
                         std::int32_t* starCode, std::int32_t& nbRows, std::int32_t& nbCols,
                         char* errorText) noexcept
{
    // Starting at 1 leaves an axis no argument spans one cell wide: rows {1,1} and columns {3,1}
    // give starCodes 3 and 0 and a 1 by 3 grid.
    nbRows = 1;
    nbCols = 1;
    for (std::int32_t a = 0; a < count; ++a) {
        const std::int32_t r = rows[a];
        const std::int32_t c = columns[a];
        if (r == 1 && c == 1) {
            starCode[a] = 0;
        } else if (r == 1 && c > 1) {
            starCode[a] = c;
        } else if (r > 1 && c == 1) {
            starCode[a] = -r;
        } else {
            writeErrorText(errorText, "%s", inconsistentOutputSizes);
            return 1;
        }
    }
    // Every pair of arguments is compared: all columns must share one length (else 2) and all rows
    // one length (else 3), e.g. codes -4 and -5 return 2.
    for (std::int32_t a = 0; a < count; ++a)
        for (std::int32_t b = a + 1; b < count; ++b) {
            if (starCode[a] < 0 && starCode[b] < 0 && starCode[a] != starCode[b]) {
                writeErrorText(errorText, "%s", inconsistentOutputSizes);
                return 2;
            }
            if (starCode[a] > 0 && starCode[b] > 0 && starCode[a] != starCode[b]) {
                writeErrorText(errorText, "%s", inconsistentOutputSizes);
                return 3;
            }
        }
    // After the pair checks all negative codes are equal, as are all positive ones, so whichever
    // comes last gives the same size: codes -4 and 5 give a 4 by 5 grid.
    for (std::int32_t a = 0; a < count; ++a) {
        if (starCode[a] < 0)
            nbRows = -starCode[a];
        else if (starCode[a] > 0)
            nbCols = starCode[a];
    }
    return 0;
}

// The wrappers of the target checks run before the DataSet's arrays exist, so
// a failure releases the record alone.
void outputSizesOrThrow(DataSet& ds, const std::int32_t* rows, const std::int32_t* columns,
                        std::int32_t* starCode, std::int32_t& nbRows, std::int32_t& nbCols)
{
    runStepOrThrow(
        ds, [&](char* errorText) { return outputSizes(ds.nbDim, rows, columns, starCode, nbRows, nbCols, errorText); },
        releaseDataSetRecord);
}

TargetGrid targetGridOrThrow(DataSet& ds, std::span<const NCMatrix* const> xStars)
{
    TargetGrid grid;
    // outputSizes reads the first ds.nbDim entries; the zeroes fill the slots beyond
    // xStars.size().
    std::array<std::int32_t, TargetGrid::maxNbArguments> rows{};
    std::array<std::int32_t, TargetGrid::maxNbArguments> columns{};
    for (std::size_t d = 0; d < xStars.size(); ++d) {
        rows[d] = countOf(xStars[d]->nbRows());
        columns[d] = countOf(xStars[d]->nbColumns());
    }
    outputSizesOrThrow(ds, rows.data(), columns.data(), grid.starCode.data(), grid.nbRows, grid.nbCols);
    return grid;
}

void readGridTargets(std::span<const NCMatrix* const> xStars, const std::int32_t* starCode,
                     std::int32_t nbRows, std::int32_t nbCols, double* starX) noexcept
{
    const auto nbDim = static_cast<std::int64_t>(xStars.size());
    for (std::int32_t i = 0; i < nbRows; ++i)
        for (std::int32_t j = 0; j < nbCols; ++j) {
            // Target k = i * nbCols + j begins at k * nbDim: with nbCols 3 and nbDim 2, cell (1,
            // 2) is k 5 and fills starX[10] and starX[11].
            double* target = starX + (static_cast<std::int64_t>(i) * nbCols + j) * nbDim;
            for (std::int64_t d = 0; d < nbDim; ++d)
                target[d] = (*xStars[d])(starRow(starCode[d], i), starColumn(starCode[d], j));
        }
}

// ---------------------------------------------------------------- one target matrix

std::int32_t outputSizesNd(std::int32_t nbDim, std::int32_t rows, std::int32_t columns, std::int32_t& orientation,
                           std::int32_t& nbRows, std::int32_t& nbCols, char* errorText) noexcept
{
    if (rows == 1 && columns == 1) {
        // A single cell is a whole point only for one parameter; two or more parameters would lack
        // coordinates.
        if (nbDim != 1) {
            writeErrorText(errorText, "%s", inconsistentOutputSizes);
            return 2;
        }
        orientation = 0;
        nbRows = 1;
        nbCols = 1;
        return 0;
    }
    // A square nbDim by nbDim matrix cannot tell points per row from points per column, e.g. 2 by
    // 2 for two parameters.
    if (rows == nbDim && columns == nbDim) {
        writeErrorText(errorText, "#ERROR: ambiguous output sizes");
        return 1;
    }
    // With one parameter a 5 by 1 column gives orientation 1 and five targets down a column; a 1
    // by 5 row fails this test and takes the next one, giving orientation -1 and five targets
    // across a row.
    if (rows > 0 && columns == nbDim) {
        orientation = 1;
        nbRows = rows;
        nbCols = 1;
        return 0;
    }
    if (rows == nbDim && columns > 0) {
        orientation = -1;
        nbRows = 1;
        nbCols = columns;
        return 0;
    }
    writeErrorText(errorText, "%s", inconsistentOutputSizes);
    return 2;
}

void outputSizesNdOrThrow(DataSet& ds, std::int32_t rows, std::int32_t columns, std::int32_t& orientation,
                          std::int32_t& nbRows, std::int32_t& nbCols)
{
    runStepOrThrow(
        ds, [&](char* errorText) { return outputSizesNd(ds.nbDim, rows, columns, orientation, nbRows, nbCols, errorText); },
        releaseDataSetRecord);
}

void readStarPoints(std::int32_t nbDim, const NCMatrix& xStar, std::int32_t orientation, std::int32_t nbRows,
                    std::int32_t nbCols, double* starX) noexcept
{
    for (std::int32_t i = 0; i < nbRows; ++i)
        for (std::int32_t j = 0; j < nbCols; ++j) {
            double* target = starX + (static_cast<std::int64_t>(i) * nbCols + j) * nbDim;
            // Orientation 0 arises only for one parameter and a single cell, so every target reads
            // xStar(0, 0).
            for (std::int32_t d = 0; d < nbDim; ++d) {
                if (orientation == 1)
                    target[d] = xStar(i, d);
                else if (orientation == -1)
                    target[d] = xStar(d, j);
                else
                    target[d] = xStar(0, 0);
            }
        }
}

// ---------------------------------------------------------------- result cells

void setCellDouble(double x, CellValue& cell) noexcept
{
    // NaN is tested first because std::isfinite is false for it too; in the other order a target
    // without a value would show #NUM! instead of #NULL!.
    if (std::isnan(x))
        cell.setError(xlkit::errorNull);
    else
        setCellNumber(x, cell);
}

void setCellNumber(double x, CellValue& cell) noexcept
{
    if (std::isfinite(x))
        cell.setNumber(x);
    else
        cell.setError(xlkit::errorNum);
}

void setCellMatrixDoubles(std::int32_t nbRows, std::int32_t nbCols, const double* values,
                          CellMatrix& result) noexcept
{
    for (std::int32_t i = 0; i < nbRows; ++i)
        for (std::int32_t j = 0; j < nbCols; ++j)
            setCellDouble(values[static_cast<std::int64_t>(i) * nbCols + j], result(i, j));
}

CellMatrix resultFromStarF(DataSet& ds, std::int32_t nbRows, std::int32_t nbCols)
{
    return resultReleasingDataSet(ds, [&] {
        // setCellMatrixDoubles, each cell made once in place.
        return CellMatrix::forThisCall(static_cast<std::size_t>(nbRows), static_cast<std::size_t>(nbCols),
                                       [&](std::size_t k) {
                                           // Each cell takes the same rule as setCellDouble, so a
                                           // NaN in starF marks its target without a value.
                                           CellValue cell;
                                           setCellDouble(ds.starF[k], cell);
                                           return cell;
                                       });
    });
}
