// The add-in's exp, log, pow and hypot: accurate against a reference in
// extended precision, the C standard's values at zeros, infinities and NaN,
// and the same bits on every build, which the digests pin: every build runs
// this suite and must arrive at the same numbers.
#include "libm/portable_math.h"
#include "tests/bits_digest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// A double spread uniformly from lo to hi: a unit in [0, 1) from the
// generator's top 52 bits (a double in [1, 2) less 1, which is exact), then
// lo + (hi - lo) * unit, which rounds. Every build draws the same arguments:
// std::mt19937_64 gives the same numbers everywhere, the project compiles
// with -ffp-contract=off, so the product and the sum do not fuse into a
// multiply-add, and each operation is one IEEE double operation (SSE2 on
// 32-bit Windows too), in the order written.
double uniform(std::mt19937_64& generator, double lo, double hi)
{
    const double unit = std::bit_cast<double>((generator() >> 12) | 0x3ff0000000000000) - 1.0;
    return lo + (hi - lo) * unit;
}

// A positive finite double of any magnitude: random bits under the sign.
double anyPositive(std::mt19937_64& generator)
{
    for (;;) {
        const double x = std::bit_cast<double>(generator() >> 1);
        if (std::isfinite(x) && x > 0)
            return x;
    }
}

struct Arguments {
    std::vector<double> x;
    std::vector<double> y;
};

// The arguments of exp: from below the underflow to zero to beyond the
// overflow, which holds the models' exponents -3 h / a and -3 h h / (a a);
// then, more densely, from -1 to 1.
Arguments expArguments()
{
    std::mt19937_64 generator(101);
    Arguments a;
    for (int i = 0; i < 100000; ++i)
        a.x.push_back(uniform(generator, -746, 710));
    for (int i = 0; i < 100000; ++i)
        a.x.push_back(uniform(generator, -1, 1));
    return a;
}

// The arguments of log: every positive magnitude, subnormals included; then
// around 1, where the result is near zero.
Arguments logArguments()
{
    std::mt19937_64 generator(202);
    Arguments a;
    for (int i = 0; i < 100000; ++i)
        a.x.push_back(anyPositive(generator));
    for (int i = 0; i < 100000; ++i)
        a.x.push_back(uniform(generator, 0.9, 1.1));
    return a;
}

// The arguments of pow: squared distances with the exponents Beta / 2 of
// kriging and of the fitted variogram (Beta 1 to 1.99); wider bases, and
// exponents of either sign; then bases around 1 with exponents up to 60000 in
// magnitude, where an error in the logarithm of the base grows by the
// exponent.
Arguments powArguments()
{
    std::mt19937_64 generator(303);
    Arguments a;
    for (int i = 0; i < 100000; ++i) {
        a.x.push_back(uniform(generator, 0, 1e4));
        a.y.push_back(uniform(generator, 0.5, 0.995));
    }
    for (int i = 0; i < 100000; ++i) {
        a.x.push_back(uniform(generator, 0, 100));
        a.y.push_back(uniform(generator, -100, 100));
    }
    for (int i = 0; i < 20000; ++i) {
        a.x.push_back(uniform(generator, 0.99, 1.01));
        a.y.push_back(uniform(generator, -6e4, 6e4));
    }
    return a;
}

// The arguments of hypot: differences of coordinates, of either sign; then
// pairs of any magnitudes, many of whose squares would overflow or underflow.
Arguments hypotArguments()
{
    std::mt19937_64 generator(404);
    Arguments a;
    for (int i = 0; i < 100000; ++i) {
        a.x.push_back(uniform(generator, -10, 10));
        a.y.push_back(uniform(generator, -10, 10));
    }
    for (int i = 0; i < 100000; ++i) {
        a.x.push_back(anyPositive(generator));
        a.y.push_back(anyPositive(generator));
    }
    return a;
}

// The distance in units of the last place of double from value to a
// reference in extended precision.
double ulpsFrom(double value, long double reference)
{
    const double nearest = static_cast<double>(reference);
    const double ulp = std::nextafter(std::fabs(nearest), infinity) - std::fabs(nearest);
    return static_cast<double>(std::fabs(static_cast<long double>(value) - reference) / ulp);
}

struct Function {
    const char* name;
    Arguments (*arguments)();
    std::function<double(double, double)> portable;
    std::function<long double(long double, long double)> reference;
    double maxUlps;  // the bound on the distance from the reference
    std::uint64_t digest;
};

// The digest of the bits of every result.
std::uint64_t digestOf(const Function& f)
{
    const Arguments a = f.arguments();
    BitsDigest digest;
    for (std::size_t i = 0; i < a.x.size(); ++i)
        digest.add(std::bit_cast<std::uint64_t>(f.portable(a.x[i], a.y.empty() ? 0 : a.y[i])));
    return digest.value();
}

// exp, log and pow lie within about half a unit of the exact value. glibc's
// extended-precision functions, the reference on Linux, show it; mingw-w64's
// powl errs by more than a tenth of a unit of double at large exponents, so
// the Windows builds, whose bits the digests below tie to Linux's, allow one.
#ifdef __GLIBC__
constexpr double halfUnit = 0.52;
#else
constexpr double halfUnit = 1;
#endif

const Function functions[] = {
    {"exp", expArguments, [](double x, double) { return portable::exp(x); },
     [](long double x, long double) { return std::exp(x); }, halfUnit, 0x6d44a94e7f9fb240},
    {"log", logArguments, [](double x, double) { return portable::log(x); },
     [](long double x, long double) { return std::log(x); }, halfUnit, 0x2dc46efbb3416b41},
    {"pow", powArguments, [](double x, double y) { return portable::pow(x, y); },
     [](long double x, long double y) { return std::pow(x, y); }, halfUnit, 0x5244f22788f69929},
    {"hypot", hypotArguments, [](double x, double y) { return portable::hypot(x, y); },
     [](long double x, long double y) { return std::hypot(x, y); }, 1, 0x96c5e0b0bd3d7056},
};

} // namespace

TEST(PortableMath, AccurateAgainstExtendedPrecision)
{
    for (const Function& f : functions) {
        const Arguments a = f.arguments();
        double worst = 0;
        for (std::size_t i = 0; i < a.x.size(); ++i) {
            const double y = a.y.empty() ? 0 : a.y[i];
            const long double reference = f.reference(a.x[i], y);
            const double value = f.portable(a.x[i], y);
            if (!std::isfinite(static_cast<double>(reference)) || static_cast<double>(reference) == 0 ||
                std::fabs(reference) < std::numeric_limits<double>::min()) {
                // Overflow, underflow and subnormal results: the rounded value itself.
                ASSERT_EQ(value, static_cast<double>(reference)) << f.name << "(" << a.x[i] << ", " << y << ")";
                continue;
            }
            const double ulps = ulpsFrom(value, reference);
            worst = std::max(worst, ulps);
            ASSERT_LE(ulps, f.maxUlps) << f.name << "(" << a.x[i] << ", " << y << ")";
        }
        RecordProperty(f.name, std::to_string(worst));
    }
}

TEST(PortableMath, SpecialValuesAsTheCStandardSays)
{
    struct Case {
        double value;
        double expected;
    };
    const Case cases[] = {
        {portable::exp(0), 1},
        {portable::exp(-infinity), 0},
        {portable::exp(infinity), infinity},
        {portable::exp(710), infinity},
        {portable::exp(-746), 0},
        {portable::log(1), 0},
        {portable::log(0), -infinity},
        {portable::log(infinity), infinity},
        {portable::pow(0, 0.5), 0},
        {portable::pow(0, -1), infinity},
        {portable::pow(2, 10), 1024},
        {portable::pow(1, notANumber), 1},
        {portable::pow(notANumber, 0), 1},
        {portable::pow(-2, 3), -8},
        {portable::pow(infinity, 0.7), infinity},
        {portable::pow(1e300, 2), infinity},
        {portable::hypot(3, 4), 5},
        {portable::hypot(-infinity, notANumber), infinity},
        {portable::hypot(0, -0.0), 0},
        {portable::hypot(1.5e308, 1.5e308), infinity},
        {portable::hypot(5e-324, 0), 5e-324},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].value, cases[i].expected) << "case " << i;
    for (const double nan : {portable::exp(notANumber), portable::log(-1), portable::log(notANumber),
                             portable::pow(-2, 0.5), portable::pow(notANumber, 1), portable::hypot(notANumber, 1)})
        EXPECT_TRUE(std::isnan(nan));
}

// Linux, 64-bit and 32-bit Windows all run this test, on the same arguments:
// a digest that differs on one build means that build computes other bits.
TEST(PortableMath, TheSameBitsOnEveryBuild)
{
    for (const Function& f : functions)
        EXPECT_EQ(digestOf(f), f.digest) << f.name << ": 0x" << std::hex << digestOf(f);
}
