// The duplicate test of every sample check, against sorting the same values.
#include "engine/engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

// The point count for every benchmark here; table2d holds two coordinates per point, so it has 2 x
// nbSamples values.
constexpr int nbSamples = 1'000'000;

std::vector<double> randomColumn()
{
    // A fixed seed makes each call produce the same column, so sortedColumn holds exactly the
    // values of random1d in ascending order.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(0, 1000);
    std::vector<double> x(nbSamples);
    for (double& v : x)
        v = uniform(random);
    return x;
}

std::vector<double> sortedColumn()
{
    std::vector<double> x = randomColumn();
    std::sort(x.begin(), x.end());
    return x;
}

// The cells of a 1000 x 1000 table: (column value, row value) per cell.
std::vector<double> tableCells()
{
    // Each point is distinct, though each coordinate repeats 1000 times: for example, row 1 and
    // column 3 give (0.75, 1.5).
    std::vector<double> x;
    x.reserve(2 * nbSamples);
    for (int row = 0; row < 1000; ++row)
        for (int column = 0; column < 1000; ++column) {
            x.push_back(column * 0.25);
            x.push_back(row * 1.5);
        }
    return x;
}

// The points vector must hold nbSamples x d values, stored point by point.
void hasDuplicatesOf(benchmark::State& state, const std::vector<double>& points, int d)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(hasDuplicates(d, nbSamples, points.data()));
}

// The floor: sorting the same values (the points as d-tuples, by their coordinates).
void sortOf(benchmark::State& state, const std::vector<double>& points, int d)
{
    for (auto _ : state) {
        // Pausing keeps the copy into tuples out of the measured time, so only std::sort is
        // counted.
        state.PauseTiming();
        // Two slots fit d of 1 or 2; with d = 1 the second slot stays zero, so the tuples compare
        // by their first value alone.
        std::vector<std::array<double, 2>> tuples(nbSamples);
        for (int i = 0; i < nbSamples; ++i)
            for (int k = 0; k < d; ++k)
                tuples[i][k] = points[static_cast<std::size_t>(i) * d + k];
        state.ResumeTiming();
        std::sort(tuples.begin(), tuples.end());
        benchmark::DoNotOptimize(tuples.data());
    }
}

// These are built before BENCHMARK_MAIN runs, so no benchmark times data generation.
const std::vector<double> random1d = randomColumn();
const std::vector<double> sorted1d = sortedColumn();
const std::vector<double> table2d = tableCells();

void BM_HasDuplicatesRandom(benchmark::State& s) { hasDuplicatesOf(s, random1d, 1); }
void BM_SortRandom(benchmark::State& s) { sortOf(s, random1d, 1); }
void BM_HasDuplicatesSorted(benchmark::State& s) { hasDuplicatesOf(s, sorted1d, 1); }
void BM_SortSorted(benchmark::State& s) { sortOf(s, sorted1d, 1); }
void BM_HasDuplicatesTable(benchmark::State& s) { hasDuplicatesOf(s, table2d, 2); }
void BM_SortTable(benchmark::State& s) { sortOf(s, table2d, 2); }

} // namespace

BENCHMARK(BM_HasDuplicatesRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasDuplicatesSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasDuplicatesTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTable)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
