// Exact quotients rounded to a double toward zero, as GMP's mpq_get_d rounds
// them: the builds with and without GMP give the natural-neighbour exact path
// the same bits.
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

} // namespace
