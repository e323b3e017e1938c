// Linear and Akima interpolation of 1,000,000 samples at 1,000,000 targets,
// with the samples ascending, descending and shuffled, against a bare binary
// search of the same targets over the same sorted abscissae.
//
// Each method run includes its sort, its work arrays and one evaluation per
// target; the per-target cost is the run time over the number of targets.
// The Akima runs restore the samples (which the method re-sorts in place)
// outside the timed part. The data sets live for the whole program and every
// benchmark warms up first, so that the figures are those of steady state:
// the first touch of a fresh 8 MB array costs far more than using it. The
// sort alone is measured as well, on the same orders and on tied keys.
//
// The whole worksheet call is measured too: Interp1d through the add-in's
// entry point, 1,000,000 samples in two columns and 1,000,000 targets in a
// third, as Excel passes them, against its floor: reading every argument cell
// once, the engine's method on the same data, and writing every result cell
// once. The samples come ascending, and shuffled (the method then sorts
// them). bench/peers/kitspeed.py runs scipy's equivalents on the same data,
// sorting the shuffled samples too.
#include "bench/addin_bench.h"
#include "engine/engine.h"
#include "engine/sort_index.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t nbSamples = 1'000'000;
constexpr std::int32_t nbTargets = 1'000'000;

enum Order : int { ascending = 0, descending = 1, shuffled = 2 };

struct Samples {
    std::vector<double> x;
    std::vector<double> f;
};

// Distinct abscissae over [0, 100), values of a smooth curve.
const Samples& samples(int order)
{
    static const std::vector<Samples> all = [] {
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> unit(0, 1);
        Samples sorted;
        for (std::int32_t i = 0; i < nbSamples; ++i) {
            const double x = (i + 0.8 * unit(random)) * (100.0 / nbSamples);
            sorted.x.push_back(x);
            sorted.f.push_back(std::sin(x) + 0.01 * x * x);
        }
        Samples reversed{{sorted.x.rbegin(), sorted.x.rend()}, {sorted.f.rbegin(), sorted.f.rend()}};
        std::vector<std::int32_t> permutation(nbSamples);
        std::iota(permutation.begin(), permutation.end(), 0);
        std::shuffle(permutation.begin(), permutation.end(), random);
        Samples mixed;
        for (std::int32_t i : permutation) {
            mixed.x.push_back(sorted.x[i]);
            mixed.f.push_back(sorted.f[i]);
        }
        return std::vector<Samples>{sorted, reversed, mixed};
    }();
    return all[order];
}

// Targets in random order over the samples' range and a little beyond.
const std::vector<double>& targets()
{
    static const std::vector<double> all = [] {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> spread(-1, 101);
        std::vector<double> t(nbTargets);
        for (double& x : t)
            x = spread(random);
        return t;
    }();
    return all;
}

class OneDimDataSet
{
public:
    explicit OneDimDataSet(int order) : ds_(allocDataSetRecordOrThrow())
    {
        ds_->nbDim = 1;
        ds_->nbData = nbSamples;
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->scaling = 0;
        ds_->nbStar = nbTargets;
        allocDataSetOrThrow(*ds_);
        restore(order);
        std::copy(targets().begin(), targets().end(), ds_->starX);
    }
    ~OneDimDataSet() { releaseDataSet(*ds_); }
    OneDimDataSet(const OneDimDataSet&) = delete;
    OneDimDataSet& operator=(const OneDimDataSet&) = delete;

    void restore(int order)
    {
        std::copy(samples(order).x.begin(), samples(order).x.end(), ds_->dataX);
        std::copy(samples(order).f.begin(), samples(order).f.end(), ds_->dataF);
    }
    DataSet& operator*() { return *ds_; }

private:
    DataSet* ds_;
};

const char* orderName(int order)
{
    return order == ascending ? "ascending" : order == descending ? "descending" : "shuffled";
}

// One data set per order, for the whole program.
OneDimDataSet& dataSet(int order)
{
    static OneDimDataSet all[] = {OneDimDataSet(ascending), OneDimDataSet(descending), OneDimDataSet(shuffled)};
    return all[order];
}

// One run of method per iteration over the samples in the order
// state.range(0). A method that sorts the samples in place has them restored
// before each run, outside the timed part.
void methodRun(benchmark::State& state, std::int32_t (*method)(DataSet&, char*), bool sortsInPlace)
{
    const auto order = static_cast<int>(state.range(0));
    state.SetLabel(orderName(order));
    OneDimDataSet& ds = dataSet(order);
    if (!sortsInPlace)
        ds.restore(order);
    char errorText[errorTextSize];
    for (auto _ : state) {
        if (sortsInPlace) {
            state.PauseTiming();
            ds.restore(order);
            state.ResumeTiming();
        }
        if (method(*ds, errorText) != 0)
            state.SkipWithError(errorText);
        benchmark::DoNotOptimize((*ds).starF);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

void linearRun(benchmark::State& state)
{
    methodRun(state, linearInterp, false);
}

void akimaRun(benchmark::State& state)
{
    methodRun(state, akimaInterp, true);
}

// The search alone: the segment start of every target, by std::upper_bound
// over the sorted abscissae.
void bareBinarySearch(benchmark::State& state)
{
    const std::vector<double>& x = samples(ascending).x;
    const std::vector<double>& t = targets();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (double target : t)
            sum += std::upper_bound(x.begin(), x.end(), target) - x.begin();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

void sortRun(benchmark::State& state, const std::vector<double>& key)
{
    std::vector<std::int32_t> index(key.size());
    for (auto _ : state) {
        std::iota(index.begin(), index.end(), 0);
        sortIndex(key.data(), index.data(), 0, static_cast<std::int32_t>(key.size()) - 1);
        benchmark::DoNotOptimize(index.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(key.size()));
}

void sortDistinct(benchmark::State& state)
{
    const auto order = static_cast<int>(state.range(0));
    state.SetLabel(orderName(order));
    sortRun(state, samples(order).x);
}

// Tied keys: 1,000,000 keys of 1,000 values in random order; every key
// twice in ascending order; the pair distances of 1,415 equally spaced
// points in pair order.
void sortTied(benchmark::State& state)
{
    std::vector<double> key;
    const auto kind = state.range(0);
    if (kind == 0) {
        state.SetLabel("1000 values, random order");
        std::mt19937 random(3);
        for (std::int32_t i = 0; i < nbSamples; ++i)
            key.push_back(static_cast<double>(random() % 1000));
    } else if (kind == 1) {
        state.SetLabel("each key twice, ascending");
        for (std::int32_t i = 0; i < nbSamples; ++i)
            key.push_back(i / 2);
    } else {
        state.SetLabel("pair distances on a line");
        for (std::int32_t a = 0; a < 1415; ++a)
            for (std::int32_t b = a + 1; b < 1415; ++b)
                key.push_back(b - a);
    }
    sortRun(state, key);
}

// ---------------------------------------------------------------- the whole worksheet call

// Stratified samples over [0, 1) with smooth values, targets on a grid over
// [0, 1]: the data of bench/peers/kitspeed.py. The shuffled samples are the
// same ones ordered by a key drawn for each (seed 4, ties by position), as the
// peer orders them.
struct SheetData {
    std::vector<double> x = addinbench::stratifiedAxis(nbSamples, 1);
    std::vector<double> f;
    std::vector<double> star = addinbench::gridAxis(nbTargets);
    addinbench::ExcelValues values;
    xlkit::Oper12* x0Values[2];  // [ascending], [shuffled]
    xlkit::Oper12* fValues[2];
    xlkit::Oper12* x0Star;
    xlkit::Oper12* subKriging;

    SheetData()
    {
        for (double v : x)
            f.push_back(std::sin(6 * v) + v * v);
        x0Values[0] = values.column(x);
        fValues[0] = values.column(f);
        addinbench::UnitGenerator random(4);
        std::vector<double> key(x.size());
        for (double& k : key)
            k = random.unit();
        std::vector<std::int32_t> order(x.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) { return key[a] < key[b]; });
        std::vector<double> mixedX, mixedF;
        for (std::int32_t i : order) {
            mixedX.push_back(x[i]);
            mixedF.push_back(f[i]);
        }
        x0Values[1] = values.column(mixedX);
        fValues[1] = values.column(mixedF);
        x0Star = values.column(star);
        subKriging = values.missing();
    }
};

const SheetData& sheetData()
{
    static const SheetData data;
    return data;
}

using Interp1dEntry = void*(double, void*, void*, void*, void*);

std::string sheetLabel(benchmark::State& state)
{
    return std::string(state.range(0) == -1 ? "linear" : "Akima") + (state.range(1) == 0 ? ", ascending" : ", shuffled");
}

// xlInterp1d with Method -1 (linear) or -2 (Akima), on the samples ascending
// (0) or shuffled (1).
void worksheetCall(benchmark::State& state)
{
    const double method = static_cast<double>(state.range(0));
    const auto order = state.range(1);
    state.SetLabel(sheetLabel(state));
    const SheetData& data = sheetData();
    auto* interp1d = addinbench::entryPoint<Interp1dEntry>("xlInterp1d");
    for (auto _ : state) {
        void* result = interp1d(method, data.x0Values[order], data.fValues[order], data.x0Star, data.subKriging);
        addinbench::checkNumberArray(state, result, nbTargets, 1);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

// The floor of that call: every argument cell read once into the engine's
// arrays, the method on them, every result cell written once.
void worksheetFloor(benchmark::State& state)
{
    const auto method = state.range(0) == -1 ? linearInterp : akimaInterp;
    const auto order = state.range(1);
    state.SetLabel(sheetLabel(state));
    const SheetData& data = sheetData();
    OneDimDataSet ds(ascending);
    std::vector<xlkit::Oper12> result(nbTargets);
    char errorText[errorTextSize];
    const auto readColumn = [](const xlkit::Oper12* column, double* to) {
        const xlkit::Oper12* cells = column->val.array.lparray;
        for (std::int32_t k = 0; k < column->val.array.rows; ++k)
            to[k] = cells[k].val.num;
    };
    for (auto _ : state) {
        readColumn(data.x0Values[order], (*ds).dataX);
        readColumn(data.fValues[order], (*ds).dataF);
        readColumn(data.x0Star, (*ds).starX);
        if (method(*ds, errorText) != 0)
            state.SkipWithError(errorText);
        for (std::int32_t k = 0; k < nbTargets; ++k) {
            result[k].val.num = (*ds).starF[k];
            result[k].xltype = xlkit::typeNumber;
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

} // namespace

BENCHMARK(bareBinarySearch)->Apply(addinbench::settings);
BENCHMARK(linearRun)->DenseRange(ascending, shuffled)->Apply(addinbench::settings);
BENCHMARK(akimaRun)->DenseRange(ascending, shuffled)->Apply(addinbench::settings);
BENCHMARK(worksheetCall)->ArgsProduct({{-1, -2}, {0, 1}})->Apply(addinbench::settings);
BENCHMARK(worksheetFloor)->ArgsProduct({{-1, -2}, {0, 1}})->Apply(addinbench::settings);
BENCHMARK(sortDistinct)->DenseRange(ascending, shuffled)->Apply(addinbench::settings);
BENCHMARK(sortTied)->DenseRange(0, 2)->Apply(addinbench::settings);

BENCHMARK_MAIN();
