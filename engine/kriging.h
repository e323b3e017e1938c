// Kriging with a power variogram over all samples, and the step that kriging
// over all samples and kriging with a fitted exponent share.
#pragma once

#include "engine/engine.h"
#include "engine/kriging_system.h"
#include "engine/memory.h"

#include <cstdint>

// Kriging over all nbData samples with the record's beta. Status 0, 1 (more
// than maxKrigingPoints samples), 1000 (out of memory) or 10 (the solver
// refused the system).
std::int32_t globalKriging(DataSet& ds, char* errorText) noexcept;

// The part that kriging over all samples and kriging with a fitted exponent
// share, on arrays already obtained for nbData points: clears the
// right-hand-side slot dataF[nbData], solves the system of all samples with
// dataF as the right-hand side and, when INFO is 0, writes every starF.
// Status 0, or 10 with the singular-matrix message.
std::int32_t krigeAllSamples(DataSet& ds, double beta, KrigingSystemArrays& system, char* errorText) noexcept;
