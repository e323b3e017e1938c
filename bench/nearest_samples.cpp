// The searches for the nearest samples: nearest-neighbour interpolation and
// local kriging (the 16 nearest samples, and the samples within a distance),
// each beside the scan of every sample that it replaced, run in the same
// program on the same data.
//
// The data are those of bench/peers/nnspeed.py, which times scipy on them:
// samples uniform in the unit cube from the generator of peer_data.h (seed
// 12345, point after point), values of a
// smooth function, targets on a grid over the cube (m points per parameter,
// m^d >= the number of targets, the first targets of the grid in its order).
//
// Figures, the best of a few runs on one core:
// - engine_ms: the method's entry (nearestNeighborInterp, subKrigingNearest,
//   subKrigingDistance) over every target, the index built inside;
// - worker_ms: the whole InterpNd call, from the worksheet cells of the
//   arguments to the result cells;
// - scan_ms: the scan of every sample per target as the method ran before
//   the index, timed on every 50th target and scaled to all of them;
// - systems_ms (local kriging): the local systems alone (fill, LAPACKE_dsysvx,
//   estimate) on the same selections, the floor of the method;
// - selection_ms (local kriging): the selections alone through the index,
//   its building included, part of engine_ms;
// - index_ms (nearest neighbour): the building of the index alone, part of
//   engine_ms;
// - us_per_target: engine_ms per target, which grows far slower than the
//   number of samples (the *Growth benchmarks).
#include "bench/peer_data.h"
#include "engine/engine.h"
#include "engine/kriging.h"
#include "engine/local_kriging.h"
#include "engine/spatial_index.h"
#include "worksheet/workers.h"
#include "xlkit/temp_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::int32_t nbTargets = 100000;
constexpr std::int32_t scanStride = 50;

struct Problem {
    std::int32_t nbDim;
    std::int32_t nbData;
    std::vector<double> x;        // nbData * nbDim
    std::vector<double> f;        // nbData
    std::vector<double> targets;  // nbTargets * nbDim
};

double smooth(std::int32_t nbDim, const double* p)
{
    double value = std::sin(6 * p[0]);
    for (std::int32_t k = 1; k < nbDim; ++k)
        value += std::cos(3 * p[k] + k);
    return value;
}

const Problem& problem(std::int32_t nbDim, std::int32_t nbData)
{
    static std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<Problem>> made;
    auto& slot = made[{nbDim, nbData}];
    if (!slot) {
        slot = std::make_unique<Problem>();
        Problem& p = *slot;
        p.nbDim = nbDim;
        p.nbData = nbData;
        peerdata::Generator generator(12345);
        p.x.resize(static_cast<std::size_t>(nbData) * nbDim);
        for (double& v : p.x)
            v = generator.next();
        for (std::int32_t i = 0; i < nbData; ++i)
            p.f.push_back(smooth(nbDim, &p.x[static_cast<std::size_t>(i) * nbDim]));
        std::int32_t m = 1;
        while (std::pow(m, nbDim) < nbTargets)
            ++m;
        for (std::int64_t t = 0; t < nbTargets; ++t)
            for (std::int64_t k = 0, rest = t; k < nbDim; ++k, rest /= m)
                p.targets.push_back((static_cast<double>(rest % m) + 0.5) / m);
        // The same sum as the peer script prints: the data are the same.
        std::fprintf(stderr, "samples %dD x %d: sum %.6f\n", nbDim, nbData,
                     std::accumulate(p.x.begin(), p.x.end(), 0.0));
    }
    return *slot;
}

// A record holding the problem, as the worker leaves it before interpolate
// (no scaling: the samples fill the unit cube already).
class BenchRecord
{
public:
    BenchRecord(const Problem& p, double beta, std::int32_t nbSub, double distance)
    {
        ds_ = allocDataSetRecordOrThrow();
        ds_->nbDim = p.nbDim;
        ds_->nbData = p.nbData;
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->scaling = 0;
        ds_->nbStar = nbTargets;
        ds_->methodCode = beta == 0 ? nearestNeighbor : kriging;
        ds_->beta = beta;
        ds_->subKriging = 0;
        ds_->nbSub = nbSub;
        ds_->distance = distance;
        allocDataSetOrThrow(*ds_);
        std::copy(p.x.begin(), p.x.end(), ds_->dataX);
        std::copy(p.f.begin(), p.f.end(), ds_->dataF);
        std::copy(p.targets.begin(), p.targets.end(), ds_->starX);
    }
    BenchRecord(const BenchRecord&) = delete;
    BenchRecord& operator=(const BenchRecord&) = delete;
    ~BenchRecord() { releaseDataSet(*ds_); }

    DataSet& ds() { return *ds_; }

private:
    DataSet* ds_;
};

// The worksheet arguments of InterpNd: one sample per row, one target per row.
struct WorkerArguments {
    xlkit::CellMatrix xValues;
    xlkit::CellMatrix fValues;
    xlkit::NCMatrix xStar;

    explicit WorkerArguments(const Problem& p)
        : xValues(p.nbData, p.nbDim), fValues(p.nbData, 1), xStar(nbTargets, p.nbDim)
    {
        for (std::int32_t i = 0; i < p.nbData; ++i) {
            for (std::int32_t k = 0; k < p.nbDim; ++k)
                xValues(i, k) = xlkit::CellValue(p.x[static_cast<std::size_t>(i) * p.nbDim + k]);
            fValues(i, 0) = xlkit::CellValue(p.f[i]);
        }
        for (std::int32_t t = 0; t < nbTargets; ++t)
            for (std::int32_t k = 0; k < p.nbDim; ++k)
                xStar(t, k) = p.targets[static_cast<std::size_t>(t) * p.nbDim + k];
    }
};

double best(double a, double b)
{
    return std::min(a, b);
}

constexpr double never = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- nearest neighbour

// The point of comparison: the scan that nearestNeighborInterp ran for every
// target before the index (nearestSampleByScan, which it still runs where it
// builds no index), over every scanStride-th target, scaled to every target.
double nearestScanSeconds(const Problem& p, double& sink)
{
    const Clock::time_point start = Clock::now();
    for (std::int32_t t = 0; t < nbTargets; t += scanStride)
        sink += p.f[nearestSampleByScan(p.nbDim, p.nbData, p.x.data(),
                                        &p.targets[static_cast<std::size_t>(t) * p.nbDim])];
    return secondsSince(start) * scanStride;
}

void nearestNeighbour(benchmark::State& state, std::int32_t nbDim, std::int32_t nbData, bool withWorker)
{
    const Problem& p = problem(nbDim, nbData);
    BenchRecord record(p, 0, 0, 0);
    const WorkerArguments arguments(p);
    double engine = never, worker = never, scan = never, build = never, sink = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        nearestNeighborInterp(record.ds());
        const double engineSeconds = secondsSince(start);
        engine = best(engine, engineSeconds);
        if (withWorker) {
            // As inside an entry point: the worker's cell matrices in the thread's scratch memory.
            const xlkit::TempMemoryScope scope;
            start = Clock::now();
            const xlkit::CellMatrix result = InterpNd(0, 0, arguments.xValues, arguments.fValues, arguments.xStar, {});
            worker = best(worker, secondsSince(start));
            sink += result(0, 0).numericValue();
        }
        scan = best(scan, nearestScanSeconds(p, sink));
        start = Clock::now();
        SpatialIndex index;
        benchmark::DoNotOptimize(index.build(nbDim, nbData, p.x.data()));
        build = best(build, secondsSince(start));
        state.SetIterationTime(engineSeconds);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["engine_ms"] = engine * 1e3;
    if (withWorker)
        state.counters["worker_ms"] = worker * 1e3;
    state.counters["scan_ms"] = scan * 1e3;
    state.counters["scan_over_engine"] = scan / engine;
    state.counters["index_ms"] = build * 1e3;
    state.counters["us_per_target"] = engine * 1e6 / nbTargets;
}

// ---------------------------------------------------------------- local kriging

constexpr double beta = 1;  // the linear variogram
constexpr std::int32_t nbNearest = 16;

// The scan-based estimate of one target, as the method ran before the index.
struct ScanWork {
    KrigingSystemArrays system;
    std::vector<double> localValues, distances, localPoints;
    std::vector<std::int32_t> order;

    ScanWork(std::int32_t nbDim, std::int32_t nbData)
        : localValues(maxKrigingPoints + 1), distances(nbData),
          localPoints(static_cast<std::size_t>(maxKrigingPoints) * nbDim), order(nbData)
    {
        if (!system.allocate(maxKrigingPoints))
            throw std::bad_alloc();
    }

    double estimate(const DataSet& ds, const double* target)
    {
        return ds.nbSub > 0
                   ? subKrigingNearestEstimate(ds.nbDim, ds.nbData, ds.nbSub, ds.beta, ds.dataX, ds.dataF,
                                               system.matrix, system.solution, system.factor, system.pivots,
                                               localValues.data(), distances.data(), localPoints.data(),
                                               order.data(), target)
                   : subKrigingDistanceEstimate(ds.nbDim, ds.nbData, ds.distance, ds.beta, ds.dataX, ds.dataF,
                                                system.matrix, system.solution, system.factor, system.pivots,
                                                localValues.data(), distances.data(), localPoints.data(),
                                                order.data(), target);
    }
};

// The local systems alone (fill, solve, estimate) on the selections of every
// scanStride-th target, gathered beforehand, scaled to every target.
struct Selections {
    std::vector<std::int32_t> targets, sizes;
    std::vector<double> points, values;
};

Selections selectionsByScan(const DataSet& ds, ScanWork& work)
{
    Selections s;
    for (std::int32_t t = 0; t < ds.nbStar; t += scanStride) {
        const double* target = ds.starX + static_cast<std::int64_t>(t) * ds.nbDim;
        std::int32_t c = ds.nbSub;
        if (ds.nbSub > 0) {
            for (std::int32_t i = 0; i < ds.nbData; ++i)
                work.distances[i] =
                    squaredDistance(ds.nbDim, ds.dataX + static_cast<std::int64_t>(i) * ds.nbDim, target);
            std::iota(work.order.begin(), work.order.end(), 0);
            selectNearest(work.order.data(), c, work.distances.data(), ds.nbData);
        } else {
            c = selectWithinDistance(nullptr, ds.nbDim, ds.nbData, ds.distance, ds.dataX, target,
                                     work.distances.data(), work.order.data(), nullptr, nullptr);
        }
        s.targets.push_back(t);
        s.sizes.push_back(c);
        for (std::int32_t i = 0; i < c; ++i) {
            const double* sample = ds.dataX + static_cast<std::int64_t>(work.order[i]) * ds.nbDim;
            s.points.insert(s.points.end(), sample, sample + ds.nbDim);
            s.values.push_back(ds.dataF[work.order[i]]);
        }
        s.values.push_back(0);
    }
    return s;
}

double systemsSeconds(const DataSet& ds, const Selections& s, ScanWork& work, double& sink)
{
    const Clock::time_point start = Clock::now();
    const double* points = s.points.data();
    const double* values = s.values.data();
    for (std::size_t j = 0; j < s.targets.size(); ++j) {
        const std::int32_t c = s.sizes[j];
        const double* target = ds.starX + static_cast<std::int64_t>(s.targets[j]) * ds.nbDim;
        if (solveKrigingSystem(ds.nbDim, c, ds.beta, points, values, work.system.matrix, work.system.solution,
                               work.system.factor, work.system.pivots) == 0)
            sink += krigingEstimate(ds.nbDim, c, ds.beta, points, work.system.solution, target);
        points += static_cast<std::int64_t>(c) * ds.nbDim;
        values += c + 1;
    }
    return secondsSince(start) * scanStride;
}

// The selections alone through an index, built inside, for every target.
double indexedSelectionSeconds(DataSet& ds, ScanWork& work, double& sink)
{
    const Clock::time_point start = Clock::now();
    SpatialIndex index;
    if (!index.build(ds.nbDim, ds.nbData, ds.dataX))
        throw std::bad_alloc();
    std::vector<std::int32_t> found(ds.nbData);
    std::vector<double> heap(maxKrigingPoints);
    for (std::int32_t t = 0; t < ds.nbStar; ++t) {
        const double* target = ds.starX + static_cast<std::int64_t>(t) * ds.nbDim;
        if (ds.nbSub > 0)
            selectNearestIndexed(index, ds.nbDim, ds.dataX, ds.nbSub, target, work.distances.data(),
                                 work.order.data(), found.data(), heap.data());
        else
            selectWithinDistance(&index, ds.nbDim, ds.nbData, ds.distance, ds.dataX, target, work.distances.data(),
                                 work.order.data(), found.data(), heap.data());
        sink += work.order[0];
    }
    return secondsSince(start);
}

double localScanSeconds(DataSet& ds, ScanWork& work, double& sink)
{
    const Clock::time_point start = Clock::now();
    for (std::int32_t t = 0; t < ds.nbStar; t += scanStride)
        sink += work.estimate(ds, ds.starX + static_cast<std::int64_t>(t) * ds.nbDim);
    return secondsSince(start) * scanStride;
}

// nbSub > 0: the nbSub nearest samples; otherwise the samples within distance.
void localKriging(benchmark::State& state, std::int32_t nbDim, std::int32_t nbData, std::int32_t nbSub,
                  double distance, bool withWorker)
{
    const Problem& p = problem(nbDim, nbData);
    BenchRecord record(p, beta, nbSub, distance);
    DataSet& ds = record.ds();
    ScanWork work(nbDim, nbData);
    std::unique_ptr<WorkerArguments> arguments;
    if (withWorker)
        arguments = std::make_unique<WorkerArguments>(p);
    const double subKriging = nbSub > 0 ? nbSub : -distance;
    const Selections selections = selectionsByScan(ds, work);
    double engine = never, worker = never, scan = never, systems = never, selection = never, sink = 0;
    char errorText[errorTextSize];
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const std::int32_t status =
            nbSub > 0 ? subKrigingNearest(ds, errorText) : subKrigingDistance(ds, errorText);
        const double engineSeconds = secondsSince(start);
        if (status != 0)
            state.SkipWithError(errorText);
        engine = best(engine, engineSeconds);
        sink += ds.starF[0];
        if (withWorker) {
            // As inside an entry point: the worker's cell matrices in the thread's scratch memory.
            const xlkit::TempMemoryScope scope;
            start = Clock::now();
            const xlkit::CellMatrix result =
                InterpNd(beta, 0, arguments->xValues, arguments->fValues, arguments->xStar, subKriging);
            worker = best(worker, secondsSince(start));
            sink += result(0, 0).numericValue();
        }
        scan = best(scan, localScanSeconds(ds, work, sink));
        systems = best(systems, systemsSeconds(ds, selections, work, sink));
        selection = best(selection, indexedSelectionSeconds(ds, work, sink));
        state.SetIterationTime(engineSeconds);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["engine_ms"] = engine * 1e3;
    if (withWorker)
        state.counters["worker_ms"] = worker * 1e3;
    state.counters["scan_ms"] = scan * 1e3;
    state.counters["systems_ms"] = systems * 1e3;
    state.counters["engine_over_systems"] = engine / systems;
    state.counters["selection_ms"] = selection * 1e3;
    state.counters["us_per_target"] = engine * 1e6 / nbTargets;
    if (nbSub == 0) {
        // The mean number of samples per local system, for the record.
        state.counters["mean_selected"] = static_cast<double>(selections.values.size()) / selections.sizes.size() - 1;
    }
}

// The radius that holds about 16 of n samples uniform in the unit square.
double radiusFor16(std::int32_t nbData)
{
    return std::sqrt(16.0 / (3.141592653589793 * nbData));
}

// Timed by the benchmark itself, in milliseconds.
void manualMilliseconds(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(nearestNeighbour, 2d_20k, 2, 20000, true)->Apply(manualMilliseconds)->Iterations(5);
BENCHMARK_CAPTURE(nearestNeighbour, 3d_20k, 3, 20000, true)->Apply(manualMilliseconds)->Iterations(5);
BENCHMARK_CAPTURE(nearestNeighbour, 5d_20k, 5, 20000, true)->Apply(manualMilliseconds)->Iterations(5);
BENCHMARK_CAPTURE(nearestNeighbour, growth_2d_2k, 2, 2000, false)->Apply(manualMilliseconds)->Iterations(5);
BENCHMARK_CAPTURE(nearestNeighbour, growth_2d_200k, 2, 200000, false)->Apply(manualMilliseconds)->Iterations(2);

BENCHMARK_CAPTURE(localKriging, nearest16_2d_20k, 2, 20000, nbNearest, 0.0, true)
    ->Apply(manualMilliseconds)->Iterations(2);
BENCHMARK_CAPTURE(localKriging, nearest16_3d_20k, 3, 20000, nbNearest, 0.0, true)
    ->Apply(manualMilliseconds)->Iterations(2);
BENCHMARK_CAPTURE(localKriging, nearest16_5d_20k, 5, 20000, nbNearest, 0.0, true)
    ->Apply(manualMilliseconds)->Iterations(2);
BENCHMARK_CAPTURE(localKriging, growth_nearest16_2d_2k, 2, 2000, nbNearest, 0.0, false)
    ->Apply(manualMilliseconds)->Iterations(2);
BENCHMARK_CAPTURE(localKriging, growth_nearest16_2d_200k, 2, 200000, nbNearest, 0.0, false)
    ->Apply(manualMilliseconds)->Iterations(2);
BENCHMARK_CAPTURE(localKriging, within_2d_2k, 2, 2000, 0, radiusFor16(2000), false)
    ->Apply(manualMilliseconds)->Iterations(2);
BENCHMARK_CAPTURE(localKriging, within_2d_20k, 2, 20000, 0, radiusFor16(20000), true)
    ->Apply(manualMilliseconds)->Iterations(2);
BENCHMARK_CAPTURE(localKriging, within_2d_200k, 2, 200000, 0, radiusFor16(200000), false)
    ->Apply(manualMilliseconds)->Iterations(2);

BENCHMARK_MAIN();
