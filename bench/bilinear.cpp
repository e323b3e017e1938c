// Bilinear interpolation of a 1000 x 1000 table at 1000 x 1000 targets, the
// whole worksheet call: Interp2dTab through the add-in's entry point with the
// axes as a row and a column, the values as a table and the targets as a row
// and a column spanning the result grid, as Excel passes them. Against its
// floor: every argument cell read once into the engine's arrays, the method
// on them, every result cell written once. bench/peers/kitspeed.py runs
// scipy's RegularGridInterpolator on the same data.
#include "bench/addin_bench.h"
#include "engine/engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::int32_t nbAxis = 1000;
constexpr std::int32_t nbStarAxis = 1000;
constexpr std::int64_t nbTargets = static_cast<std::int64_t>(nbStarAxis) * nbStarAxis;

// Stratified axes over [0, 1), smooth values, targets on a grid over the unit
// square: the data of bench/peers/kitspeed.py.
struct SheetData {
    std::vector<double> x0 = addinbench::stratifiedAxis(nbAxis, 2);
    std::vector<double> x1 = addinbench::stratifiedAxis(nbAxis, 3);
    std::vector<double> f;  // row j (x1[j]) after row, column i (x0[i])
    std::vector<double> star = addinbench::gridAxis(nbStarAxis);
    addinbench::ExcelValues values;
    xlkit::Oper12* x0Values;
    xlkit::Oper12* x1Values;
    xlkit::Oper12* fValues;
    xlkit::Oper12* x0Star;
    xlkit::Oper12* x1Star;
    xlkit::Oper12* subKriging;

    SheetData()
    {
        for (double y : x1)
            for (double x : x0)
                f.push_back(std::sin(6 * x) * std::cos(4 * y) + x * y);
        x0Values = values.row(x0);
        x1Values = values.column(x1);
        fValues = values.numbers(nbAxis, nbAxis, f);
        x0Star = values.row(star);
        x1Star = values.column(star);
        subKriging = values.missing();
    }
};

const SheetData& sheetData()
{
    static const SheetData data;
    return data;
}

using Interp2dTabEntry = void*(double, double, void*, void*, void*, void*, void*, void*);

void worksheetCall(benchmark::State& state)
{
    const SheetData& data = sheetData();
    auto* interp2dTab = addinbench::entryPoint<Interp2dTabEntry>("xlInterp2dTab");
    for (auto _ : state) {
        void* result = interp2dTab(-1, 0, data.x0Values, data.x1Values, data.fValues, data.x0Star, data.x1Star,
                                   data.subKriging);
        addinbench::checkNumberArray(state, result, nbStarAxis, nbStarAxis);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

// The floor of that call.
void worksheetFloor(benchmark::State& state)
{
    const SheetData& data = sheetData();
    DataSet& ds = *allocDataSetRecordOrThrow();
    ds.nbDim = 2;
    ds.nbData = nbAxis * nbAxis;
    ds.nbTabX0 = nbAxis;
    ds.nbTabX1 = nbAxis;
    ds.nbStar = static_cast<std::int32_t>(nbTargets);
    ds.scaling = 0;
    allocDataSetOrThrow(ds);
    ds.isConstant[0] = ds.isConstant[1] = 0;
    std::vector<xlkit::Oper12> result(static_cast<std::size_t>(nbTargets));
    char errorText[errorTextSize];
    const auto read = [](const xlkit::Oper12* array, double* to, std::int64_t stride) {
        const std::int64_t n = static_cast<std::int64_t>(array->val.array.rows) * array->val.array.columns;
        for (std::int64_t k = 0; k < n; ++k)
            to[k * stride] = array->val.array.lparray[k].val.num;
    };
    for (auto _ : state) {
        read(data.x0Values, ds.tabX0, 1);
        read(data.x1Values, ds.tabX1, 1);
        read(data.fValues, ds.dataF, 1);
        for (std::int32_t i = 0; i < nbStarAxis; ++i)
            for (std::int32_t j = 0; j < nbStarAxis; ++j) {
                double* target = ds.starX + 2 * (static_cast<std::int64_t>(i) * nbStarAxis + j);
                target[0] = data.x0Star->val.array.lparray[j].val.num;
                target[1] = data.x1Star->val.array.lparray[i].val.num;
            }
        if (bilinearInterp(ds, errorText) != 0)
            state.SkipWithError(errorText);
        for (std::int64_t k = 0; k < nbTargets; ++k) {
            result[k].val.num = ds.starF[k];
            result[k].xltype = xlkit::typeNumber;
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    releaseDataSet(ds);
    state.SetItemsProcessed(state.iterations() * nbTargets);
}

} // namespace

BENCHMARK(worksheetCall)->Apply(addinbench::settings);
BENCHMARK(worksheetFloor)->Apply(addinbench::settings);

BENCHMARK_MAIN();
