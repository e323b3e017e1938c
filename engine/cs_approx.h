// Cubic spline approximation of a function of two parameters: the engine step
// that checks a DataSet and the two settings, hands the data points to the
// csa approximator and collects its values at the targets.
#pragma once

#include "engine/engine.h"

#include <cstdint>

// Approximates the data of ds (nbDim 2, already through checkDataSet) by a
// bivariate cubic spline with nbPointsPerCell points per cell on average and
// the given spline sensitivity, and writes its value at every target into
// starF (NaN where the spline has none). Scales dataX and starX first when
// ds.scaling is 1. Returns 0, or 2, 3, 10 or 1000 with a message in errorText.
std::int32_t csApprox(DataSet& ds, std::int32_t nbPointsPerCell, std::int32_t splineSensitivity,
                      char* errorText) noexcept;
