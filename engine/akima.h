// Akima interpolation of one parameter.
#pragma once

#include <cstdint>

// Sorts the n >= 3 samples of x and f in place into positions 1 .. n by
// ascending abscissa (position 0 of x and f no longer holds a sample), then
// fills slopes (n + 4 elements: element j + 2 holds the slope m_j, j = -1 ..
// n + 1) and derivatives (n + 1 elements: element j holds the derivative at
// sample j, j = 1 .. n). Returns 0, or 1000 when the work space of the sort
// cannot be had, in which case x and f are as they came.
std::int32_t akimaSlopes(std::int32_t n, double* slopes, double* derivatives, double* x, double* f) noexcept;

// The Akima curve at target over the sorted samples at positions 1 .. n of
// x and f: the cubic of the interval holding target, or beyond the first or
// the last sample the straight line with that sample's derivative.
double akimaEval(std::int32_t n, const double* slopes, const double* derivatives, const double* x,
                 const double* f, double target) noexcept;
