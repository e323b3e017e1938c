// GpStatsNd, the distance-class statistics of every pair of samples, against
// the floor of any statistic over all pairs, measured in the same run: one
// bare loop that takes each pair's distance (squared distance and root) and
// adds it up. The worker's call is timed whole: reading the cells of the
// ranges, both passes over the pairs and building the result table.
//
// Samples: n points uniform in the unit square from the generator of
// peer_data.h, values sin(6 x) + y; the same data as
// bench/peers/stats.py, so that the figures compare with numpy/scipy's.
// Every benchmark times the worker and the floor alternately and reports the
// best of each (the machine is shared) and their ratio.
#include "bench/peer_data.h"
#include "engine/engine.h"
#include "worksheet/workers.h"
#include "xlkit/temp_memory.h"
#include "xlkit/cell_matrix.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using xlkit::CellMatrix;

struct Samples {
    std::vector<double> x;  // by rows, two parameters
    std::vector<double> f;
    CellMatrix xCells;
    CellMatrix fCells;

    explicit Samples(std::int32_t n) : xCells(n, 2), fCells(n, 1)
    {
        peerdata::Generator generator(20240601);
        for (std::int32_t i = 0; i < n; ++i) {
            const double x0 = generator.next();
            const double x1 = generator.next();
            x.push_back(x0);
            x.push_back(x1);
            f.push_back(std::sin(6 * x0) + x1);
            xCells(i, 0).setNumber(x0);
            xCells(i, 1).setNumber(x1);
            fCells(i, 0).setNumber(f.back());
        }
    }
};

// The floor: every pair's distance, added up.
double sumOfPairDistances(const Samples& s)
{
    const auto n = static_cast<std::int64_t>(s.f.size());
    double sum = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i)
        for (std::int64_t k = i + 1; k < n; ++k)
            sum += std::sqrt(squaredDistance(2, &s.x[2 * i], &s.x[2 * k]));
    return sum;
}

double secondsOf(auto&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: samples, classes.
void gpStatsNd(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto nbClass = static_cast<std::int32_t>(state.range(1));
    const Samples samples(n);
    double worker = std::numeric_limits<double>::infinity();
    double floor = std::numeric_limits<double>::infinity();
    double firstMean = 0;
    for (auto _ : state) {
        const double seconds = secondsOf([&] {
            // As inside an entry point: the worker's cell matrices in the thread's scratch memory.
            const xlkit::TempMemoryScope scope;
            CellMatrix table = GpStatsNd(nbClass, 0, samples.xCells, samples.fCells);
            benchmark::DoNotOptimize(table);
            firstMean = table(0, 3).isNumber() ? table(0, 3).numericValue() : 0;
        });
        state.SetIterationTime(seconds);
        worker = std::min(worker, seconds);
        floor = std::min(floor, secondsOf([&] { benchmark::DoNotOptimize(sumOfPairDistances(samples)); }));
    }
    // The peer script prints the same figure, to show that both saw the same data.
    char label[64];
    std::snprintf(label, sizeof label, "mean distance of class 1 %.15g", firstMean);
    state.SetLabel(label);
    state.counters["pairs"] = static_cast<double>(n) * (n - 1) / 2;
    state.counters["worker_ms"] = worker * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = worker / floor;
    state.counters["ns_per_pair"] = worker * 1e9 / (static_cast<double>(n) * (n - 1) / 2);
}

} // namespace

BENCHMARK(gpStatsNd)
    ->ArgNames({"n", "classes"})
    ->Args({1024, 20})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(gpStatsNd)
    ->ArgNames({"n", "classes"})
    ->Args({10000, 20})
    ->Args({30000, 20})
    ->Args({30000, 1048575})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
