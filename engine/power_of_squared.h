// The power variogram at a squared distance: pow(squared, e) with e = Beta /
// 2. For the exponents of Beta 1, 1.25 and 1.5 it is formed from square roots,
// which are correctly rounded, as fast as a product on every platform and
// give the same bits everywhere; the results lie within 2 units in the last
// place of the power function's (within 1 for Beta 1). Other exponents use
// the power function.
#pragma once

#include "libm/portable_math.h"

#include <cmath>

enum class PowerOfSquared {
    root,          // e = 0.5:   sqrt(x)
    fiveEighths,   // e = 0.625: sqrt(x) * sqrt(sqrt(sqrt(x)))
    threeQuarters, // e = 0.75:  sqrt(x) * sqrt(sqrt(x))
    general,       // pow(x, e)
};

[[nodiscard]] inline PowerOfSquared powerOfSquaredKind(double e) noexcept
{
    if (e == 0.5)
        return PowerOfSquared::root;
    if (e == 0.625)
        return PowerOfSquared::fiveEighths;
    if (e == 0.75)
        return PowerOfSquared::threeQuarters;
    return PowerOfSquared::general;
}

// x^e for an x of any sign or value: the square roots give what pow gives
// for 0, infinity and NaN; a negative x, which no squared distance is, gives
// NaN from both.
template <PowerOfSquared kind>
[[nodiscard]] inline double powerOfSquared(double x, double e) noexcept
{
    if constexpr (kind == PowerOfSquared::root) {
        return std::sqrt(x);
    } else if constexpr (kind == PowerOfSquared::fiveEighths) {
        const double s = std::sqrt(x);
        return s * std::sqrt(std::sqrt(s));
    } else if constexpr (kind == PowerOfSquared::threeQuarters) {
        const double s = std::sqrt(x);
        return s * std::sqrt(s);
    } else {
        return portable::pow(x, e);
    }
}

[[nodiscard]] inline double powerOfSquared(PowerOfSquared kind, double x, double e) noexcept
{
    switch (kind) {
    case PowerOfSquared::root:
        return powerOfSquared<PowerOfSquared::root>(x, e);
    case PowerOfSquared::fiveEighths:
        return powerOfSquared<PowerOfSquared::fiveEighths>(x, e);
    case PowerOfSquared::threeQuarters:
        return powerOfSquared<PowerOfSquared::threeQuarters>(x, e);
    default:
        return powerOfSquared<PowerOfSquared::general>(x, e);
    }
}
