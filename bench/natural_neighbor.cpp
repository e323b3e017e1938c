// Natural-neighbour interpolation of 10,000 random samples at 100,000 targets
// in random order, against its floor: CGAL's triangulation and a bare loop of
// CGAL's natural-neighbour coordinates over the same targets, in spatial order
// with the previous neighbour's face as the hint.
//
// Targets over the samples' square (Inside) and over a square 20% wider
// (Wider: about 31% of the targets outside the hull).
#include "engine/cgal/natural_neighbor_cgal.h"
#include "engine/engine.h"
#include "engine/memory.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/function_objects.h>
#include <CGAL/natural_neighbor_coordinates_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

// Both problems share these sizes, so the counters of every benchmark compare the same amount of
// work.
constexpr std::int32_t nbSamples = 10'000;
constexpr std::int32_t nbTargets = 100'000;

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<double, K>;
using Dt = CGAL::Delaunay_triangulation_2<K, CGAL::Triangulation_data_structure_2<Vb>>;

// The samples carry their value in z; the targets are interleaved x, y pairs, so target k sits at
// indices 2k and 2k + 1.
struct Problem {
    std::vector<NnPoint> samples;
    std::vector<double> targetXy;  // x, y target after target, in random order
};

Problem makeProblem(double targetMargin)
{
    // Each problem seeds its own generator with the same value and draws the samples first, so
    // inside and wider hold identical samples and differ only in their targets.
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> unit(0, 1);
    // With margin 0.1 the targets span -0.1 to 1.1, a square 1.2 wide: 1 - 1/1.44 ≈ 0.31 of them
    // fall outside the unit square.
    std::uniform_real_distribution<double> wide(-targetMargin, 1 + targetMargin);
    Problem problem;
    for (std::int32_t i = 0; i < nbSamples; ++i) {
        const double x = unit(random);
        const double y = unit(random);
        problem.samples.push_back({x, y, std::sin(6 * x) * std::cos(4 * y) + x * y});
    }
    // Two draws per target, x then y.
    for (std::int32_t k = 0; k < 2 * nbTargets; ++k)
        problem.targetXy.push_back(wide(random));
    return problem;
}

// Both problems are built during static initialisation, before main, so their generation is never
// timed.
const Problem inside = makeProblem(0);
const Problem wider = makeProblem(0.1);

const Problem& problemOf(const benchmark::State& state)
{
    // Argument 0 selects the inside problem; any other value selects the wider one.
    return state.range(0) == 0 ? inside : wider;
}

// ---------------------------------------------------------------- the floor

void floorTriangulate(const Problem& problem, Dt& dt)
{
    // Pairing each point with its value makes the range insertion store the value in the vertex
    // info, which floorTargets reads back.
    std::vector<std::pair<K::Point_2, double>> points;
    points.reserve(problem.samples.size());
    for (const NnPoint& sample : problem.samples)
        points.emplace_back(K::Point_2(sample.x, sample.y), sample.z);
    dt.insert(points.begin(), points.end());
}

void floorTargets(const Problem& problem, const Dt& dt, std::vector<double>& values)
{
    std::vector<K::Point_2> targets;
    targets.reserve(nbTargets);
    for (std::int32_t k = 0; k < nbTargets; ++k)
        targets.emplace_back(problem.targetXy[2 * k], problem.targetXy[2 * k + 1]);
    // Only the indices are sorted, through a property map onto targets, so each result can still
    // be written at its target's original position.
    std::vector<std::size_t> order(nbTargets);
    std::iota(order.begin(), order.end(), std::size_t{0});
    using Map = CGAL::Pointer_property_map<K::Point_2>::type;
    CGAL::spatial_sort(order.begin(), order.end(),
                       CGAL::Spatial_sort_traits_adapter_2<K, Map>(CGAL::make_property_map(targets)));

    std::vector<std::pair<Dt::Vertex_handle, double>> coordinates;
    // The hint starts as a default handle for the first target and then follows the previous
    // neighbours, which spatial order keeps close.
    Dt::Face_handle hint;
    for (const std::size_t k : order) {
        coordinates.clear();
        const auto result = CGAL::natural_neighbor_coordinates_2(
            dt, targets[k], std::back_inserter(coordinates), CGAL::Identity<std::pair<Dt::Vertex_handle, double>>(),
            hint);
        // A target outside the hull yields no coordinates; it gets NaN and leaves the hint
        // unchanged, because coordinates is empty.
        if (!result.third) {
            values[k] = std::nan("");
            continue;
        }
        double sum = 0;
        for (const auto& [vertex, weight] : coordinates)
            sum += weight * vertex->info();
        // result.second is the sum of the coordinates, so dividing turns the weighted sum into a
        // weighted mean.
        values[k] = sum / result.second;
        hint = coordinates.front().first->face();
    }
}

void BM_FloorTriangulation(benchmark::State& state)
{
    const Problem& problem = problemOf(state);
    // The triangulation is built and destroyed inside every iteration, so both costs are timed.
    for (auto _ : state) {
        Dt dt;
        floorTriangulate(problem, dt);
        benchmark::DoNotOptimize(dt.number_of_faces());
    }
}

void BM_FloorTargets(benchmark::State& state)
{
    const Problem& problem = problemOf(state);
    // Built once, untimed; only the queries are timed, and the items processed give targets per
    // second.
    Dt dt;
    floorTriangulate(problem, dt);
    std::vector<double> values(nbTargets);
    for (auto _ : state) {
        floorTargets(problem, dt, values);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

// ---------------------------------------------------------------- the method

void BM_Triangulation(benchmark::State& state)
{
    const Problem& problem = problemOf(state);
    for (auto _ : state) {
        NnStatus status;
        // Both the build and the destroy fall inside the timed loop, matching
        // BM_FloorTriangulation.
        NnDelaunay* triangulation = delaunayBuild(nbSamples, problem.samples.data(), status);
        benchmark::DoNotOptimize(triangulation);
        delaunayDestroy(triangulation);
    }
}

void evaluateTargets(const Problem& problem, NnDelaunay* triangulation, std::vector<std::int32_t>& order,
                     std::vector<double>& values)
{
    NnStatus status;
    // The interpolator is created and destroyed inside each call, so its setup is timed together
    // with the targets.
    NnInterpolator* interpolator = nnpiCreate(triangulation, status);
    nnpiSetWmin(interpolator, -1e-6);
    // The visiting order comes from nnTargetOrder, but each value is stored at its own index k, so
    // the layout of values does not depend on that order.
    nnTargetOrder(nbTargets, problem.targetXy.data(), order.data());
    for (const std::int32_t k : order) {
        // z is zeroed and read back after the call, which writes the interpolated value into it.
        NnPoint target{problem.targetXy[2 * k], problem.targetXy[2 * k + 1], 0};
        nnpiInterpolatePoint(interpolator, target);
        values[k] = target.z;
    }
    nnpiDestroy(interpolator);
}

void BM_Targets(benchmark::State& state)
{
    const Problem& problem = problemOf(state);
    NnStatus status;
    NnDelaunay* triangulation = delaunayBuild(nbSamples, problem.samples.data(), status);
    std::vector<std::int32_t> order(nbTargets);
    std::vector<double> values(nbTargets);
    for (auto _ : state) {
        evaluateTargets(problem, triangulation, order, values);
        benchmark::DoNotOptimize(values.data());
    }
    delaunayDestroy(triangulation);
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

// A record as interpolate hands it to the method.
struct Record {
    explicit Record(const Problem& problem)
    {
        // The record starts from a value-initialised DataSet, so any field not set here is zero
        // before allocDataSet sizes the arrays from nbData, nbStar and nbDim.
        ds = DataSet{};
        ds.nbDim = 2;
        ds.nbData = nbSamples;
        ds.nbStar = nbTargets;
        ds.methodCode = naturalNeighbor;
        allocDataSet(ds);
        for (std::int32_t i = 0; i < nbSamples; ++i) {
            ds.dataX[2 * i] = problem.samples[i].x;
            ds.dataX[2 * i + 1] = problem.samples[i].y;
            ds.dataF[i] = problem.samples[i].z;
        }
        // This copies 2 * nbTargets values, so starX must hold nbStar * nbDim doubles.
        std::copy(problem.targetXy.begin(), problem.targetXy.end(), ds.starX);
        ds.isConstant[0] = ds.isConstant[1] = 0;
    }
    // The destructor frees what allocDataSet allocated in the constructor.
    ~Record() { freeDataSet(ds); }
    DataSet ds;
};

void BM_WholeMethod(benchmark::State& state)
{
    Record record(problemOf(state));
    char errorText[errorTextSize];
    for (auto _ : state)
        benchmark::DoNotOptimize(naturalNeighborInterp(record.ds, errorText));
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

// The whole method and the whole floor (triangulation and targets) timed
// alternately in the same iterations; the counters give both and their ratio.
void BM_MethodOverFloor(benchmark::State& state)
{
    const Problem& problem = problemOf(state);
    Record record(problem);
    char errorText[errorTextSize];
    std::vector<double> values(nbTargets);
    using Clock = std::chrono::steady_clock;
    double methodSeconds = 0;
    double floorSeconds = 0;
    // Within one iteration the method runs first and the floor second, so a slower run affects
    // both timings together.
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(naturalNeighborInterp(record.ds, errorText));
        const auto middle = Clock::now();
        {
            Dt dt;
            floorTriangulate(problem, dt);
            floorTargets(problem, dt, values);
            benchmark::DoNotOptimize(values.data());
        }
        const auto end = Clock::now();
        methodSeconds += std::chrono::duration<double>(middle - start).count();
        floorSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["method_ms"] = 1e3 * methodSeconds / n;
    state.counters["floor_ms"] = 1e3 * floorSeconds / n;
    // A ratio of the sums equals the ratio of the per-iteration means, since both share the same
    // iteration count.
    state.counters["ratio"] = methodSeconds / floorSeconds;
}

} // namespace

// The triangulations depend only on the samples, which the two problems share, so only argument 0
// is run.
BENCHMARK(BM_FloorTriangulation)->ArgName("wider")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Triangulation)->ArgName("wider")->Arg(0)->Unit(benchmark::kMillisecond);
// Argument 0 uses the inside targets and 1 the wider ones.
BENCHMARK(BM_FloorTargets)->ArgName("wider")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Targets)->ArgName("wider")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeMethod)->ArgName("wider")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodOverFloor)->ArgName("wider")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
