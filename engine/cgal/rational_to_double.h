// Doubles to and from quotients of two arbitrary-precision integers, for the
// builds without GMP, which hold CGAL's exact rationals as Boost.Multiprecision
// integers. A quotient becomes a double rounded toward zero: the rounding of
// GMP's mpq_get_d, which the builds with GMP use; this gives both the same
// bits.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

// numerator / denominator (denominator not zero), truncated to the nearest
// double toward zero, subnormal results included; +0 when that is zero, and
// an infinity when the quotient is at least 2^1024. Exact when the quotient is
// a double. Numerator and denominator may lie far outside the range of a
// double.
double quotientTowardZero(const boost::multiprecision::cpp_int& numerator,
                          const boost::multiprecision::cpp_int& denominator);

// value (finite) as numerator / denominator exactly, the denominator a power
// of two, for any finite double, subnormals included.
void splitDouble(double value, boost::multiprecision::cpp_int& numerator,
                 boost::multiprecision::cpp_int& denominator);
