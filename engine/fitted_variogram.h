// The power variogram alpha * h^beta (+ nugget) fitted to the samples of a
// DataSet, and kriging over all samples with a fitted exponent.
#pragma once

#include "engine/engine.h"

// The exponent fitted by weighted least squares to the pairs of samples whose
// half squared difference of values, less the nugget, exceeds 1e-24: clamped
// to 1 ... 1.99. Returns -1 when no pair qualifies, or when every qualifying
// pair lies at one and the same distance (no slope can be fitted). Reads
// nbDim, nbData, dataX and dataF; allocates nothing.
double betaBestFit(const DataSet& ds, double nugget) noexcept;

// The constant fitted through the origin for the given exponent, over the
// same pairs as betaBestFit; -1 when no pair qualifies. Not bounded.
double alphaBestFit(const DataSet& ds, double beta, double nugget) noexcept;
