// pow over an array with one exponent, several arguments at a time in vector
// lanes (libm/pow_lanes.h): every value has the bits portable::pow gives it.
#pragma once

#include "engine/vector_kernel.h"

#include <cstdint>

// values[i] = portable::pow(x[i], y) for i = 0 .. n - 1, with the kernel's
// lanes; x and values may be the same array.
void powValues(const double* x, double y, double* values, std::int64_t n,
               VectorKernel kernel = fastestVectorKernel()) noexcept;
