// The data that a benchmark shares with its peer script (bench/peers/): a
// 64-bit linear congruential generator that the script implements the same
// way, samples uniform in the unit square with smooth values, and targets on
// a grid over the square.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace peerdata {

class Generator
{
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}

    // The next number in [0, 1): the top 53 bits of the state.
    double next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) * 0x1p-53;
    }

private:
    std::uint64_t state_;
};

// nbSamples points (x, y) uniform in the unit square, held point after point,
// and their values sin(3 x) + cos(2 y).
struct Samples {
    std::vector<double> x;
    std::vector<double> f;
};

inline Samples unitSquareSamples(std::int32_t nbSamples, std::uint64_t seed)
{
    Generator generator(seed);
    Samples s;
    for (std::int32_t i = 0; i < nbSamples; ++i) {
        const double x = generator.next();
        const double y = generator.next();
        s.x.push_back(x);
        s.x.push_back(y);
        s.f.push_back(std::sin(3 * x) + std::cos(2 * y));
    }
    return s;
}

// The centres of a grid of nbX by nbY cells over the unit square, held point
// after point, x varying fastest.
inline std::vector<double> gridTargets(std::int32_t nbX, std::int32_t nbY)
{
    std::vector<double> targets;
    for (std::int32_t j = 0; j < nbY; ++j)
        for (std::int32_t i = 0; i < nbX; ++i) {
            targets.push_back((i + 0.5) / nbX);
            targets.push_back((j + 0.5) / nbY);
        }
    return targets;
}

} // namespace peerdata
