// Gaussian-process regression: kriging with a chosen variogram model, a
// nugget and a measurement error per sample, with the standard error of each
// estimate on request.
#pragma once

#include "engine/engine.h"
#include "engine/variogram.h"

#include <cstdint>

// Writes the lower triangle of the regression system of the n points (held
// point after point, nbDim coordinates each) into matrix, column-major with
// leading dimension m = n + 1: element (i, i) is the model at lag 0 minus
// dataErr[i] squared, element (j, i) for i < j < n the model at the distance
// of points i and j, element (n, i) is 1 and the corner (n, n) is 0. With
// n = 0 only the corner is written; a negative n writes nothing. The upper
// triangle is never written.
void fillVariogramMatrix(std::int32_t nbDim, std::int32_t n, const double* dataErr, double rangeOrBeta,
                         double sillOrAlpha, double nugget, VariogramFunction model, const double* points,
                         double* matrix) noexcept;

// Estimates every target of ds (starF) from its nbData samples, whose
// coordinates the caller has already scaled and zeroed, and, when calcError
// is nonzero, the standard error of each estimate (starErr, nbStar elements
// of the caller's). A target whose standard-error solve fails gets NaN in
// starErr alone. Sets dataF[nbData] to 0 (the right-hand side's last
// element). Returns 0, or writes its message and returns 1 (more than 1024
// samples), 1000 or 2000 (out of memory) or 10 (singular system); starF and
// starErr are then not to be used. The model and its three parameters are
// those that selectVariogram accepted.
std::int32_t gpRegress(DataSet& ds, const double* dataErr, double rangeOrBeta, double sillOrAlpha, double nugget,
                       VariogramFunction model, std::int32_t calcError, double* starErr, char* errorText) noexcept;
