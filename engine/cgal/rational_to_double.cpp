#include "engine/cgal/rational_to_double.h"

#include <cmath>
#include <cstdint>
#include <limits>

double quotientTowardZero(const boost::multiprecision::cpp_int& numerator,
                          const boost::multiprecision::cpp_int& denominator)
{
    using boost::multiprecision::cpp_int;
    if (numerator.is_zero())
        return 0;
    const bool negative = (numerator.sign() < 0) != (denominator.sign() < 0);
    const cpp_int a = abs(numerator);
    const cpp_int b = abs(denominator);

    // a / b lies in [2^exponent, 2^(exponent + 1)).
    const long bitsA = static_cast<long>(msb(a));
    const long bitsB = static_cast<long>(msb(b));
    long exponent = bitsA - bitsB;
    if (exponent >= 0 ? a < (b << exponent) : (a << -exponent) < b)
        --exponent;

    double magnitude = std::numeric_limits<double>::infinity();
    if (exponent <= std::numeric_limits<double>::max_exponent - 1) {
        // The result is a multiple of 2^unit below 2^53 * 2^unit: 53 bits for
        // a normal double, fewer for a subnormal one.
        const long unit = std::max(exponent - (std::numeric_limits<double>::digits - 1),
                                   static_cast<long>(std::numeric_limits<double>::min_exponent -
                                                     std::numeric_limits<double>::digits));
        const cpp_int multiple = unit >= 0 ? cpp_int(a / (b << unit)) : cpp_int((a << -unit) / b);  // truncates
        // multiple < 2^53 converts exactly, and multiple * 2^unit is a double.
        magnitude = std::ldexp(multiple.convert_to<double>(), static_cast<int>(unit));
    }
    if (magnitude == 0)
        return 0;
    return negative ? -magnitude : magnitude;
}

void splitDouble(double value, boost::multiprecision::cpp_int& numerator, boost::multiprecision::cpp_int& denominator)
{
    // value = mantissa * 2^exponent with an integer mantissa below 2^53, made
    // odd where the exponent is negative, so that the quotient is in lowest
    // terms (CGAL's quotients grow with their terms).
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    constexpr int digits = std::numeric_limits<double>::digits;
    std::int64_t mantissa = static_cast<std::int64_t>(std::ldexp(fraction, digits));
    exponent -= digits;
    if (mantissa == 0)
        exponent = 0;
    while (exponent < 0 && mantissa % 2 == 0) {
        mantissa /= 2;
        ++exponent;
    }
    numerator = mantissa;
    denominator = 1;
    if (exponent >= 0)
        numerator <<= exponent;
    else
        denominator <<= -exponent;
}
