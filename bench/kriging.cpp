// Kriging against the floors its algorithm allows, measured in the same run:
// - the system: one pow per lower-triangle element and one bare
//   LAPACKE_dsysvx call on the same matrix. Twice: on arrays obtained once and
//   reused ("warm"), and on arrays obtained from the heap and released around
//   every solve ("fresh"), as every call of the engine must obtain its own;
//   the first touch of 2 x 8.4 MB of fresh pages costs as much as the solve
//   on some machines;
// - the estimates: a bare loop of pow over the same sample-target pairs, on
//   squared distances computed beforehand outside the timing.
// Every benchmark times the engine and its floors alternately and reports the
// best of each (the machine is shared) and their ratios. "engine_allocs"
// counts the engine's allocations in one call, whatever the number of targets.
//
// Global: 1024 samples of two parameters, 100,000 targets.
// Local: the 16 nearest of 20,000 samples, 100,000 targets.
#include "bench/peer_data.h"
#include "engine/engine.h"
#include "engine/kriging.h"
#include "engine/local_kriging.h"
#include "engine/memory.h"
#include "worksheet/workers.h"
#include "xlkit/temp_memory.h"

#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr double beta = 1.5;
constexpr std::int32_t nbDim = 2;
constexpr std::int32_t nbTargets = 100000;

// A record of random samples and targets in the unit square, made by the
// engine's own steps.
class BenchRecord
{
public:
    BenchRecord(std::int32_t nbData, std::int32_t nbStar, unsigned seed)
    {
        ds_ = allocDataSetRecordOrThrow();
        ds_->nbDim = nbDim;
        ds_->nbData = nbData;
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->scaling = 0;
        ds_->nbStar = nbStar;
        ds_->subKriging = 0;
        ds_->methodCode = kriging;
        ds_->beta = beta;
        ds_->nbSub = 0;
        ds_->distance = 0;
        allocDataSetOrThrow(*ds_);
        std::mt19937_64 generator(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(nbData) * nbDim; ++i)
            ds_->dataX[i] = unit(generator);
        for (std::int32_t i = 0; i < nbData; ++i)
            ds_->dataF[i] = std::sin(6 * ds_->dataX[2 * i]) + ds_->dataX[2 * i + 1];
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(nbStar) * nbDim; ++i)
            ds_->starX[i] = unit(generator);
    }
    BenchRecord(const BenchRecord&) = delete;
    BenchRecord& operator=(const BenchRecord&) = delete;
    ~BenchRecord() { releaseDataSet(*ds_); }

    DataSet& ds() { return *ds_; }

private:
    DataSet* ds_;
};

// Best engine and floor times over the iterations, reported as counters.
struct Pair {
    double engine = std::numeric_limits<double>::infinity();
    double floor = std::numeric_limits<double>::infinity();

    void add(double engineSeconds, double floorSeconds)
    {
        engine = std::min(engine, engineSeconds);
        floor = std::min(floor, floorSeconds);
    }
    void report(benchmark::State& state, const char* name) const
    {
        state.counters[std::string(name) + "_engine_ms"] = engine * 1e3;
        state.counters[std::string(name) + "_floor_ms"] = floor * 1e3;
        state.counters[std::string(name) + "_ratio"] = engine / floor;
    }
};

// The floor's own arrays, outside the engine's heap and obtained once.
struct FloorSystem {
    std::int32_t m;
    std::vector<double> matrix, factor, rhs, solution;
    std::vector<lapack_int> pivots;

    explicit FloorSystem(std::int32_t n)
        : m(n + 1), matrix(static_cast<std::size_t>(m) * m), factor(matrix.size()), rhs(m), solution(m), pivots(m)
    {
    }

    // Diagonal zeros and the row of ones: constants, written outside the timing.
    void prepare(std::int32_t n, const double* values)
    {
        const std::int32_t mm = n + 1;
        for (std::int32_t c = 0; c < n; ++c) {
            matrix[c + static_cast<std::size_t>(c) * mm] = 0;
            matrix[n + static_cast<std::size_t>(c) * mm] = 1;
            rhs[c] = values[c];
        }
        matrix[n + static_cast<std::size_t>(n) * mm] = 0;
        rhs[n] = 0;
    }

    // The timed part: one pow per lower-triangle element (squared distances
    // given, column by column) and the bare solver call.
    lapack_int solve(std::int32_t n, const double* lowerSquared)
    {
        const std::int32_t mm = n + 1;
        const double e = beta * 0.5;
        std::size_t j = 0;
        for (std::int32_t c = 0; c < n; ++c)
            for (std::int32_t r = c + 1; r < n; ++r)
                matrix[r + static_cast<std::size_t>(c) * mm] = std::pow(lowerSquared[j++], e);
        double rcond, ferr, berr;
        return LAPACKE_dsysvx(LAPACK_COL_MAJOR, 'N', 'L', mm, 1, matrix.data(), mm, factor.data(), mm, pivots.data(),
                              rhs.data(), mm, solution.data(), mm, &rcond, &ferr, &berr);
    }
};

// The floor of a call that obtains its arrays: the same work on four blocks
// from the heap, obtained and released in the engine's order.
lapack_int solveOnFreshArrays(std::int32_t n, const double* values, const double* lowerSquared)
{
    const std::size_t m = static_cast<std::size_t>(n) + 1;
    auto* matrix = static_cast<double*>(std::malloc(m * m * sizeof(double)));
    auto* solution = static_cast<double*>(std::malloc(m * sizeof(double)));
    auto* factor = static_cast<double*>(std::malloc(m * m * sizeof(double)));
    auto* pivots = static_cast<lapack_int*>(std::malloc(m * sizeof(lapack_int)));
    const double e = beta * 0.5;
    std::size_t j = 0;
    for (std::size_t c = 0; c < static_cast<std::size_t>(n); ++c) {
        matrix[c + c * m] = 0;
        for (std::size_t r = c + 1; r < static_cast<std::size_t>(n); ++r)
            matrix[r + c * m] = std::pow(lowerSquared[j++], e);
        matrix[n + c * m] = 1;
    }
    matrix[n + n * m] = 0;
    std::vector<double> rhs(values, values + n);
    rhs.push_back(0);
    double rcond, ferr, berr;
    const lapack_int info =
        LAPACKE_dsysvx(LAPACK_COL_MAJOR, 'N', 'L', static_cast<lapack_int>(m), 1, matrix, static_cast<lapack_int>(m),
                       factor, static_cast<lapack_int>(m), pivots, rhs.data(), static_cast<lapack_int>(m), solution,
                       static_cast<lapack_int>(m), &rcond, &ferr, &berr);
    std::free(matrix);
    std::free(solution);
    std::free(factor);
    std::free(pivots);
    return info;
}

void lowerTriangleSquared(std::int32_t n, const double* points, std::vector<double>& out)
{
    out.clear();
    for (std::int32_t c = 0; c < n; ++c)
        for (std::int32_t r = c + 1; r < n; ++r)
            out.push_back(squaredDistance(nbDim, points + c * nbDim, points + r * nbDim));
}

double powSum(const double* squared, std::size_t count)
{
    const double e = beta * 0.5;
    double s = 0;
    for (std::size_t j = 0; j < count; ++j)
        s = s + std::pow(squared[j], e);
    return s;
}

// One call of an engine step, timed, with the number of engine allocations
// it made.
double timedEngineCall(benchmark::State& state, std::int32_t (*step)(DataSet&, char*), DataSet& ds,
                       int& nbAllocations)
{
    char errorText[errorTextSize];
    AllocationFailureScope counting(1 << 30);
    const Clock::time_point start = Clock::now();
    if (step(ds, errorText) != 0)
        state.SkipWithError(errorText);
    const double seconds = secondsSince(start);
    nbAllocations = counting.nbAllocations();
    return seconds;
}

// ---------------------------------------------------------------- global

// The system of 1024 samples: globalKriging without targets against the floor
// on fresh arrays and on warm ones, and the engine's fill and solve alone on
// warm arrays against the warm floor.
void globalSystem(benchmark::State& state)
{
    BenchRecord record(maxKrigingPoints, 0, 1);
    DataSet& ds = record.ds();
    FloorSystem floorSystem(ds.nbData);
    floorSystem.prepare(ds.nbData, ds.dataF);
    std::vector<double> squared;
    lowerTriangleSquared(ds.nbData, ds.dataX, squared);

    // The engine's own work without its allocation: fill and solve on arrays
    // obtained once, as globalKriging runs them once it has its arrays.
    KrigingSystemArrays reused;
    if (!reused.allocate(ds.nbData))
        state.SkipWithError("out of memory");

    Pair warm, fresh, work;
    int nbAllocations = 0;
    for (auto _ : state) {
        const double engine = timedEngineCall(state, globalKriging, ds, nbAllocations);

        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(floorSystem.solve(ds.nbData, squared.data()));
        const double floorWarm = secondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(solveOnFreshArrays(ds.nbData, ds.dataF, squared.data()));
        const double floorFresh = secondsSince(start);

        start = Clock::now();
        ds.dataF[ds.nbData] = 0;
        benchmark::DoNotOptimize(solveKrigingSystem(nbDim, ds.nbData, beta, ds.dataX, ds.dataF, reused.matrix,
                                                    reused.solution, reused.factor, reused.pivots));
        const double engineWork = secondsSince(start);

        warm.add(engine, floorWarm);
        fresh.add(engine, floorFresh);
        work.add(engineWork, floorWarm);
        state.SetIterationTime(engine);
    }
    fresh.report(state, "call_vs_fresh");
    work.report(state, "work_vs_warm");
    warm.report(state, "call_vs_warm");
    state.counters["engine_allocs"] = nbAllocations;
}

// The whole call with 100,000 targets against the fresh-array system floor plus
// the estimate floor, and its estimates alone (krigingEstimates over the
// targets, as the call runs it) against the floor of one pow per term.
void globalKriging100k(benchmark::State& state)
{
    BenchRecord record(maxKrigingPoints, nbTargets, 2);
    DataSet& ds = record.ds();
    const std::int32_t n = ds.nbData;
    std::vector<double> squared;
    lowerTriangleSquared(n, ds.dataX, squared);

    KrigingSystemArrays solved;
    if (!solved.allocate(n))
        state.SkipWithError("out of memory");
    ds.dataF[n] = 0;
    solveKrigingSystem(nbDim, n, beta, ds.dataX, ds.dataF, solved.matrix, solved.solution, solved.factor,
                       solved.pivots);

    constexpr std::int32_t block = 128;
    std::vector<double> blockSquared(static_cast<std::size_t>(block) * n);

    Pair whole, estimates;
    int nbAllocations = 0;
    for (auto _ : state) {
        const double engineWhole = timedEngineCall(state, globalKriging, ds, nbAllocations);

        Clock::time_point start = Clock::now();
        krigingEstimates(nbDim, n, beta, ds.dataX, solved.solution, ds.nbStar, ds.starX, ds.starF);
        const double engineEstimates = secondsSince(start);

        double floorEstimates = 0;
        for (std::int32_t t0 = 0; t0 < ds.nbStar; t0 += block) {
            const std::int32_t t1 = std::min(t0 + block, ds.nbStar);
            std::size_t j = 0;
            for (std::int32_t t = t0; t < t1; ++t)
                for (std::int32_t i = 0; i < n; ++i)
                    blockSquared[j++] = squaredDistance(nbDim, ds.starX + t * nbDim, ds.dataX + i * nbDim);
            start = Clock::now();
            benchmark::DoNotOptimize(powSum(blockSquared.data(), j));
            floorEstimates += secondsSince(start);
        }
        start = Clock::now();
        benchmark::DoNotOptimize(solveOnFreshArrays(n, ds.dataF, squared.data()));
        const double floorSystemSeconds = secondsSince(start);

        whole.add(engineWhole, floorSystemSeconds + floorEstimates);
        estimates.add(engineEstimates, floorEstimates);
        state.SetIterationTime(engineWhole);
    }
    whole.report(state, "call");
    estimates.report(state, "estimates");
    state.counters["engine_allocs"] = nbAllocations;
}

// InterpNd as the entry point calls it, with Method = Beta = state.range(0) /
// 100: 1024 samples and 400 x 250 targets of bench/peer_data.h, the ranges
// converted already, the result built. bench/peers/gpspeed.py times scipy's
// RBFInterpolator on the same data (the linear kernel with a constant is
// kriging with Beta 1).
void globalKrigingInterpNd(benchmark::State& state)
{
    const peerdata::Samples samples = peerdata::unitSquareSamples(maxKrigingPoints, 2024);
    const std::vector<double> targets = peerdata::gridTargets(400, 250);
    const std::int32_t nbStar = static_cast<std::int32_t>(targets.size() / 2);
    xlkit::CellMatrix x(maxKrigingPoints, 2), f(maxKrigingPoints, 1);
    for (std::int32_t i = 0; i < maxKrigingPoints; ++i) {
        x(i, 0) = samples.x[2 * i];
        x(i, 1) = samples.x[2 * i + 1];
        f(i, 0) = samples.f[i];
    }
    xlkit::NCMatrix star(nbStar, 2);
    for (std::int32_t t = 0; t < nbStar; ++t) {
        star(t, 0) = targets[2 * t];
        star(t, 1) = targets[2 * t + 1];
    }
    const double method = static_cast<double>(state.range(0)) / 100;
    double best = std::numeric_limits<double>::infinity();
    double mean = 0;
    for (auto _ : state) {
        // As inside an entry point: the worker's cell matrices in the thread's scratch memory.
        const xlkit::TempMemoryScope scope;
        const Clock::time_point start = Clock::now();
        const xlkit::CellMatrix result = InterpNd(method, 0, x, f, star, xlkit::DoubleOrNothing());
        const double seconds = secondsSince(start);
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
        mean = 0;
        for (std::int32_t t = 0; t < nbStar; ++t)
            mean += result(t, 0).numericValue() / nbStar;
    }
    state.counters["best_ms"] = best * 1e3;
    state.counters["mean_estimate"] = mean;  // beside the peer's at Beta 1
}

// ---------------------------------------------------------------- local

// subKrigingNearest with k = 16 over 20,000 samples and 100,000 targets, then
// its parts target by target with the engine's own functions, each beside its
// floor: the systems (k = 16 points each) and the estimates. The selection (a
// squared distance to every sample and one selection pass) has no floor of pow
// and dsysvx; it is set beside a bare scan of the squared distances.
void localKriging16Of20k(benchmark::State& state)
{
    constexpr std::int32_t nbData = 20000;
    constexpr std::int32_t k = 16;
    BenchRecord record(nbData, nbTargets, 3);
    DataSet& ds = record.ds();
    ds.nbSub = k;

    KrigingSystemArrays system;
    if (!system.allocate(k))
        state.SkipWithError("out of memory");
    std::vector<double> distances(nbData), localPoints(k * nbDim), localValues(k + 1);
    std::vector<std::int32_t> order(nbData);
    FloorSystem floorSystem(k);
    std::vector<double> squared, targetSquared(k);

    Pair whole, systems, estimates, selection;
    int nbAllocations = 0;
    for (auto _ : state) {
        const double engineWhole = timedEngineCall(state, subKrigingNearest, ds, nbAllocations);

        Clock::time_point start;
        double engineSelection = 0, engineSystems = 0, engineEstimates = 0;
        double floorScan = 0, floorSystems = 0, floorEstimates = 0;
        double sink = 0;
        for (std::int32_t t = 0; t < ds.nbStar; ++t) {
            const double* target = ds.starX + t * nbDim;

            start = Clock::now();
            for (std::int32_t i = 0; i < nbData; ++i)
                distances[i] = squaredDistance(nbDim, ds.dataX + i * nbDim, target);
            std::iota(order.begin(), order.end(), 0);
            selectNearest(order.data(), k, distances.data(), nbData);
            for (std::int32_t i = 0; i < k; ++i) {
                std::copy_n(ds.dataX + order[i] * nbDim, nbDim, localPoints.data() + i * nbDim);
                localValues[i] = ds.dataF[order[i]];
            }
            localValues[k] = 0;
            engineSelection += secondsSince(start);

            start = Clock::now();
            const std::int32_t info = solveKrigingSystem(nbDim, k, beta, localPoints.data(), localValues.data(),
                                                         system.matrix, system.solution, system.factor,
                                                         system.pivots);
            engineSystems += secondsSince(start);

            start = Clock::now();
            const double estimate =
                info != 0 ? std::numeric_limits<double>::quiet_NaN()
                          : krigingEstimate(nbDim, k, beta, localPoints.data(), system.solution, target);
            engineEstimates += secondsSince(start);
            sink += estimate;

            // The floors, on the same selection; their inputs prepared untimed.
            lowerTriangleSquared(k, localPoints.data(), squared);
            floorSystem.prepare(k, localValues.data());
            for (std::int32_t i = 0; i < k; ++i)
                targetSquared[i] = squaredDistance(nbDim, target, localPoints.data() + i * nbDim);

            start = Clock::now();
            const double tx = target[0], ty = target[1];
            for (std::int32_t i = 0; i < nbData; ++i) {
                const double dx = ds.dataX[2 * i] - tx, dy = ds.dataX[2 * i + 1] - ty;
                distances[i] = dx * dx + dy * dy;
            }
            benchmark::DoNotOptimize(distances.data());
            benchmark::ClobberMemory();
            floorScan += secondsSince(start);

            start = Clock::now();
            benchmark::DoNotOptimize(floorSystem.solve(k, squared.data()));
            floorSystems += secondsSince(start);

            start = Clock::now();
            benchmark::DoNotOptimize(powSum(targetSquared.data(), k));
            floorEstimates += secondsSince(start);
        }
        benchmark::DoNotOptimize(sink);

        whole.add(engineWhole, floorScan + floorSystems + floorEstimates);
        systems.add(engineSystems, floorSystems);
        estimates.add(engineEstimates, floorEstimates);
        selection.add(engineSelection, floorScan);
        state.SetIterationTime(engineWhole);
    }
    whole.report(state, "call");
    systems.report(state, "systems");
    estimates.report(state, "estimates");
    selection.report(state, "selection");
    state.counters["engine_allocs"] = nbAllocations;
}

} // namespace

BENCHMARK(globalSystem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(globalKriging100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(globalKrigingInterpNd)->Arg(100)->Arg(150)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(localKriging16Of20k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
