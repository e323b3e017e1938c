// Speed of the spline approximator: building a spline from random points in
// the unit square with the default settings, and evaluating it.
#include "csa/csa.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Each draw is a 64-bit linear congruential step, wrapping modulo 2^64, so the same seed always
// yields the same points; x and y use two successive draws.
std::vector<point> randomPoints(std::int64_t n, std::uint64_t seed)
{
    std::vector<point> points(static_cast<std::size_t>(n));
    std::uint64_t state = seed;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the top 53 bits, giving a multiple of 2^-53 in [0, 1).
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (point& p : points) {
        p.x = next();
        p.y = next();
        p.z = std::sin(6 * p.x) * std::cos(4 * p.y) + p.x * p.y;
    }
    return points;
}

void buildSpline(benchmark::State& state)
{
    // The points are made before the timed loop, so only the spline's construction is measured.
    auto points = randomPoints(state.range(0), 1);
    for (auto _ : state) {
        // A fresh approximator each iteration, so creation and destruction are timed with the
        // build.
        csa* a = csa_create();
        csa_addpoints(a, static_cast<int>(points.size()), points.data());
        csa_calculatespline(a);
        if (csa_getstatus(a) != CSA_OK)
            state.SkipWithError(csa_statustext(csa_getstatus(a)));
        csa_destroy(a);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Feeds the oN complexity fit requested at registration.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(buildSpline)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// 10,000 evaluations at random targets of a spline built from state.range(0)
// points.
void evaluate10000(benchmark::State& state)
{
    auto points = randomPoints(state.range(0), 2);
    // Built once outside the loop; only the evaluations are timed.
    csa* a = csa_create();
    csa_addpoints(a, static_cast<int>(points.size()), points.data());
    csa_calculatespline(a);
    auto targets = randomPoints(10000, 3);
    for (auto _ : state) {
        for (point& t : targets)
            csa_approximatepoint(a, &t);
        // Keeps the evaluations' writes to the targets from being optimised away.
        benchmark::DoNotOptimize(targets.data());
        benchmark::ClobberMemory();
    }
    csa_destroy(a);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(evaluate10000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
