// pow over arrays in vector lanes: every kernel gives, for every argument,
// the bits of the scalar function, including the arguments the lanes hand
// back to it: zero, negative, subnormal, infinite and NaN bases; irregular
// exponents; results that overflow or underflow; and results next to 1, from
// bases other than 1 where the high part of y log x is below 2^-54 (the
// scalar function gives 1 for them). The last come from every normal base
// with the least regular exponents, +-2^-65; from bases of some hundredths
// to some hundreds with 1e-17; and from bases a few ulps from 1 with
// exponents that put the high part of y log x just below 2^-54 and the whole
// of it just above, where the lanes' own formula would give 1 - 2^-53.
#include "engine/pow_values.h"
#include "libm/portable_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

std::vector<double> bases()
{
    std::mt19937_64 generator(505);
    std::uniform_real_distribution<double> squared(0, 8), wide(0, 1e4);
    std::vector<double> x;
    for (int i = 0; i < 30000; ++i)
        x.push_back(squared(generator));
    for (int i = 0; i < 10000; ++i)
        x.push_back(wide(generator));
    for (int i = 0; i < 10000; ++i)  // any positive finite double
        if (const double v = std::bit_cast<double>(generator() >> 1); v > 0 && v < infinity)
            x.push_back(v);
    // Among ordinary values, so that every kernel meets them in some lane.
    const double special[] = {0, -0.0, -1, -2.5, 5e-324, 1e-310, 2.2250738585072014e-308, infinity, -infinity,
                              notANumber, 1e300, 1e-300,
                              // a few ulps from 1
                              1, 1 + 0x1p-52, 1 + 0x1p-51, 1 - 0x1p-53, 1 - 0x1p-52, 1 - 0x3p-53, 1 - 0x5p-53};
    for (std::size_t i = 0; i < std::size(special); ++i)
        x.insert(x.begin() + 7 * static_cast<std::ptrdiff_t>(i) + 3, special[i]);
    return x;
}

} // namespace

TEST(PowValues, EveryKernelGivesTheScalarBits)
{
    const std::vector<double> x = bases();
    // The variogram exponents (Beta / 2 and Beta), irregular ones, then
    // those that give results within 2^-54 of 1.
    const double exponents[] = {0.685, 0.995, 0.5000000000000001, 1.37, 1.99, 2, -0.7,
                                0, 1e-70, -1e-70, 1e70, infinity, notANumber, 700,
                                0x1p-65, -0x1p-65, 1e-17, 0.1000000001, -0.125000001, 0.1666666667, -0.25000000001};
    for (const double y : exponents) {
        std::vector<double> expected(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            expected[i] = portable::pow(x[i], y);
        for (const VectorKernel kernel :
             {VectorKernel::scalar, VectorKernel::sse2, VectorKernel::avx2, VectorKernel::avx512}) {
            if (!vectorKernelAvailable(kernel))
                continue;
            // In place, as the callers use it; the second length leaves a
            // partial vector at the end.
            for (const std::size_t n : {x.size(), x.size() - 3}) {
                std::vector<double> values(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
                powValues(values.data(), y, values.data(), static_cast<std::int64_t>(n), kernel);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(values[i]), std::bit_cast<std::uint64_t>(expected[i]))
                        << "pow(" << x[i] << ", " << y << "), kernel " << static_cast<int>(kernel);
            }
        }
    }
}
