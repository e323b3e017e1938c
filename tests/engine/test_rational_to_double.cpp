// Exact quotients rounded to a double toward zero, as GMP's mpq_get_d rounds
// them, and doubles split exactly into quotients: the builds with and without
// GMP give the natural-neighbour exact path the same bits.
#include "engine/cgal/rational_to_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using boost::multiprecision::cpp_int;

cpp_int power(int base, int exponent)
{
    return boost::multiprecision::pow(cpp_int(base), static_cast<unsigned>(exponent));
}

struct QuotientCase {
    std::string name;
    cpp_int numerator;
    cpp_int denominator;
    double expected;
};

TEST(QuotientTowardZero, TruncatesToTheBitsOfGmp)
{
    const double tenth = 0x1.9999999999999p-4;  // 1/10 rounded to nearest is 0x1.999999999999ap-4
    const cpp_int huge = power(10, 400);        // beyond the largest double
    const double largest = std::numeric_limits<double>::max();
    const std::vector<QuotientCase> cases = {
        {"zero", 0, 7, 0.0},
        {"integer", 12, 4, 3.0},
        {"tenth", 1, 10, tenth},
        {"negative numerator", -1, 10, -tenth},
        {"negative denominator", 1, -10, -tenth},
        {"both negative", -1, -10, tenth},
        {"both beyond a double", huge, 10 * huge, tenth},
        {"both beyond a double, negative", -3 * huge, huge, -3.0},
        {"numerator beyond a double", power(10, 310), 3 * power(10, 300), 0x1.8d5d42aaaaaaap+31},
        {"both beyond a double, ten thirds", huge, 3 * power(10, 399), 0x1.aaaaaaaaaaaaap+1},
        {"2^1024 - 1 truncates to the largest double", (cpp_int(1) << 1024) - 1, 1, largest},
        {"2^1024 is infinite", cpp_int(1) << 1024, 1, std::numeric_limits<double>::infinity()},
        {"subnormal, 10.67 units of 2^-1074 truncate to 10", 2, 3 * (cpp_int(1) << 1070), 10 * 0x1p-1074},
        {"below the smallest subnormal", 2, 3 * (cpp_int(1) << 1074), 0.0},
        {"below the smallest subnormal, negative", -2, 3 * (cpp_int(1) << 1074), 0.0},
        {"smallest normal", huge, huge << 1022, 0x1p-1022},
    };
    for (const QuotientCase& c : cases) {
        const double value = quotientTowardZero(c.numerator, c.denominator);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.expected))
            << c.name << ": " << value << " instead of " << c.expected;
    }
}

// Every finite double splits exactly, in lowest terms over a power of two:
// CGAL's own split fails for those whose lowest bit lies below 2^-1023.
TEST(SplitDouble, IsExactInLowestTermsForEveryFiniteDouble)
{
    const double values[] = {0.0,
                             1.0,
                             -3.0,
                             0.1,
                             -0.1,
                             0x1.fffffffffffffp+1023,  // the largest double
                             0x1p+600,
                             0x1.8p-970,
                             5.5626846462680035e-309,  // subnormal
                             0x1p-1022,                // the smallest normal
                             0x1p-1074,                // the smallest subnormal
                             -0x1.3p-1060,
                             0x1.123456789abcdp-1000};
    for (const double value : values) {
        cpp_int numerator;
        cpp_int denominator;
        splitDouble(value, numerator, denominator);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(quotientTowardZero(numerator, denominator)),
                  std::bit_cast<std::uint64_t>(value))
            << value;
        ASSERT_GT(denominator, 0) << value;
        EXPECT_EQ(denominator & (denominator - 1), 0) << value << ": the denominator is a power of two";
        if (denominator > 1) {
            EXPECT_TRUE(bit_test(numerator, 0)) << value << ": an odd numerator over 2^k";
        }
    }
    cpp_int numerator;
    cpp_int denominator;
    splitDouble(0x1.8p+1000, numerator, denominator);
    EXPECT_EQ(numerator, 3 * (cpp_int(1) << 999));
    EXPECT_EQ(denominator, 1);
}

} // namespace
