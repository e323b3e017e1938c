// A quotient of two arbitrary-precision integers as a double, rounded toward
// zero: the rounding of GMP's mpq_get_d, which the builds with GMP use for the
// exact rationals. Builds without GMP hold the same rationals as
// Boost.Multiprecision integers; this gives them the same bits.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

// numerator / denominator (denominator not zero), truncated to the nearest
// double toward zero, subnormal results included; +0 when that is zero, and
// an infinity when the quotient is at least 2^1024. Exact when the quotient is
// a double. Numerator and denominator may lie far outside the range of a
// double.
double quotientTowardZero(const boost::multiprecision::cpp_int& numerator,
                          const boost::multiprecision::cpp_int& denominator);
