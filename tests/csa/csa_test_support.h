// Shared helpers of the approximator's tests: reproducible scattered data and
// a spline built from it.
#pragma once

#include "csa/csa.h"
#include "csa/spline.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace csatest {

inline constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Uniform doubles in [0, 1) from a fixed seed (splitmix64), the same on every
// platform.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    double next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state_;
};

using Function = std::function<double(double, double)>;

// n points uniform in [x0, x1] x [y0, y1] with z = f(x, y).
inline std::vector<point> randomPoints(int n, std::uint64_t seed, const Function& f, double x0 = 0, double x1 = 1,
                                       double y0 = 0, double y1 = 1)
{
    Random random(seed);
    std::vector<point> points(static_cast<std::size_t>(n));
    for (point& p : points) {
        p.x = x0 + (x1 - x0) * random.next();
        p.y = y0 + (y1 - y0) * random.next();
        p.z = f(p.x, p.y);
    }
    return points;
}

inline double franke(double x, double y)
{
    return 0.75 * std::exp(-(std::pow(9 * x - 2, 2) + std::pow(9 * y - 2, 2)) / 4) +
           0.75 * std::exp(-std::pow(9 * x + 1, 2) / 49 - (9 * y + 1) / 10) +
           0.5 * std::exp(-(std::pow(9 * x - 7, 2) + std::pow(9 * y - 3, 2)) / 4) -
           0.2 * std::exp(-std::pow(9 * x - 4, 2) - std::pow(9 * y - 7, 2));
}

inline csalib::Spline buildSpline(const std::vector<point>& points, const csalib::Settings& settings = {},
                                  const double* sigma = nullptr)
{
    csalib::Spline spline;
    spline.build(points, sigma, settings);
    return spline;
}

} // namespace csatest
