// The workers behind the worksheet functions. Each takes the arguments as its
// entry point has converted them (numbers taken as integers already truncated
// toward zero), returns the result matrix, or throws a "#ERROR: " text: a
// const char* for a fixed text, a char* from allocErrorText (which the catcher
// releases with freeErrorText) for a formatted one. Every worker releases what
// it holds before any failure leaves it.
#pragma once

#include "xlkit/cell_matrix.h"

#include <cstdint>

// Interpolation of one to four parameters, one range per parameter.
xlkit::CellMatrix Interp1d(double Method, const xlkit::CellMatrix& x0Values, const xlkit::CellMatrix& fValues,
                           const xlkit::NCMatrix& x0Star, xlkit::DoubleOrNothing SubKriging);
xlkit::CellMatrix Interp2d(double Method, std::int32_t Scaling, const xlkit::CellMatrix& x0Values,
                           const xlkit::CellMatrix& x1Values, const xlkit::CellMatrix& fValues,
                           const xlkit::NCMatrix& x0Star, const xlkit::NCMatrix& x1Star,
                           xlkit::DoubleOrNothing SubKriging);
xlkit::CellMatrix Interp3d(double Method, std::int32_t Scaling, const xlkit::CellMatrix& x0Values,
                           const xlkit::CellMatrix& x1Values, const xlkit::CellMatrix& x2Values,
                           const xlkit::CellMatrix& fValues, const xlkit::NCMatrix& x0Star,
                           const xlkit::NCMatrix& x1Star, const xlkit::NCMatrix& x2Star,
                           xlkit::DoubleOrNothing SubKriging);
xlkit::CellMatrix Interp4d(double Method, std::int32_t Scaling, const xlkit::CellMatrix& x0Values,
                           const xlkit::CellMatrix& x1Values, const xlkit::CellMatrix& x2Values,
                           const xlkit::CellMatrix& x3Values, const xlkit::CellMatrix& fValues,
                           const xlkit::NCMatrix& x0Star, const xlkit::NCMatrix& x1Star,
                           const xlkit::NCMatrix& x2Star, const xlkit::NCMatrix& x3Star,
                           xlkit::DoubleOrNothing SubKriging);

// Interpolation of a two-parameter table: the grid of the first parameter as a
// row, that of the second as a column, the values as a table.
xlkit::CellMatrix Interp2dTab(double Method, std::int32_t Scaling, const xlkit::CellMatrix& x0Values,
                              const xlkit::CellMatrix& x1Values, const xlkit::CellMatrix& fValues,
                              const xlkit::NCMatrix& x0Star, const xlkit::NCMatrix& x1Star,
                              xlkit::DoubleOrNothing SubKriging);

// Interpolation in any number of parameters: one point per row or per column
// of xValues and of xStar.
xlkit::CellMatrix InterpNd(double Method, std::int32_t Scaling, const xlkit::CellMatrix& xValues,
                           const xlkit::CellMatrix& fValues, const xlkit::NCMatrix& xStar,
                           xlkit::DoubleOrNothing SubKriging);

// Bivariate cubic spline approximation of scattered points, given one range
// per parameter (CsApprox2d) or as a table (CsApprox2dTab, laid out as for
// Interp2dTab); the target arguments span the result grid.
xlkit::CellMatrix CsApprox2d(std::int32_t NbPointsPerCell, std::int32_t SplineSensitivity, std::int32_t Scaling,
                             const xlkit::CellMatrix& x0Values, const xlkit::CellMatrix& x1Values,
                             const xlkit::CellMatrix& fValues, const xlkit::NCMatrix& x0Star,
                             const xlkit::NCMatrix& x1Star);
xlkit::CellMatrix CsApprox2dTab(std::int32_t NbPointsPerCell, std::int32_t SplineSensitivity, std::int32_t Scaling,
                                const xlkit::CellMatrix& x0Values, const xlkit::CellMatrix& x1Values,
                                const xlkit::CellMatrix& fValues, const xlkit::NCMatrix& x0Star,
                                const xlkit::NCMatrix& x1Star);

// Gaussian-process regression in any number of parameters, from samples with
// measurement errors (errValues: one cell for all, or one per value), with
// the variogram model of code Variogram; the standard errors of the estimates
// stand beside them when CalcError is nonzero.
xlkit::CellMatrix GpRegressNd(std::int32_t Variogram, std::int32_t Scaling, const xlkit::CellMatrix& xValues,
                              const xlkit::CellMatrix& fValues, const xlkit::CellMatrix& errValues,
                              const xlkit::NCMatrix& xStar, xlkit::DoubleOrNothing RangeOrBeta,
                              xlkit::DoubleOrNothing SillOrAlpha, xlkit::DoubleOrNothing Nugget,
                              xlkit::DoubleOrNothing CalcError);
// The value at lag h of the variogram model of code Variogram.
double GpVariogram(std::int32_t Variogram, double h, double RangeOrBeta, double SillOrAlpha,
                   xlkit::DoubleOrNothing Nugget);

// The empirical variogram of the samples: every pair of samples placed by its
// distance into NbClass classes of equal width, one row per class and a last
// row "Global" over all pairs.
xlkit::CellMatrix GpStatsNd(std::int32_t NbClass, std::int32_t Scaling, const xlkit::CellMatrix& xValues,
                            const xlkit::CellMatrix& fValues);
