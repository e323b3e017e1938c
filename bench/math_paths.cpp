// The worksheet calls whose values pass through exp, log, pow and hypot, whole
// through the add-in's entry points in the stand-in Excel, as Excel passes
// them: the argument conversions, the worker and the result's conversion.
// Every build computes these four functions with the add-in's own compiled
// copy, so the Linux build and the Windows build under wine64 should take
// about the same time for each case; scripts/bench.sh runs this program on
// both, and bench/summary.py tables its cases for each, to be set side by side.
//
// Samples uniform in the unit square (the 5-D case: the unit cube of five
// parameters) from the generator of addin_bench.h, targets on a grid:
// - Interp2d, kriging over all samples with a power variogram, 100 x 100
//   targets: exponent 1.99 (pow at every sample-pair and sample-target pair)
//   with 100 and 1024 samples; exponents 1.5 and 1, which need no pow, with
//   1024 samples (with 100 they take about a millisecond); the exponent
//   fitted (Method 100: log in the fit, then pow), 1024 samples;
// - GpRegressNd with standard errors (CalcError 1), 1024 samples, 64 x 64
//   targets: the power model given (pow) and fitted (log and pow), the
//   Gaussian model (exp) and the spherical model (none of the four); the
//   exponential model (exp) in 5-D, 1024 samples, 6^5 targets;
// - CsApprox2d, the bivariate cubic spline (hypot where it gathers the
//   samples of its cells), 20,000 samples, 500 x 500 targets.
// Each call must answer an array of numbers of the expected shape; its label
// is the mean of the results, which the two builds print alike.
#include "bench/addin_bench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using addinbench::ExcelValues;
using xlkit::Oper12;

// Smooth enough that the fitted power variogram's exponent lies between 1
// and 1.99 (about 1.54 for the samples of Interp2d), so that the fitted
// kriging needs pow.
double smooth2d(double x, double y)
{
    return std::sin(2 * x) * std::cos(1.5 * y) + x * y;
}

// n samples of nbDim parameters uniform in the unit cube, with smooth values.
struct Samples {
    std::int32_t nbDim;
    std::vector<double> x;  // sample after sample
    std::vector<double> f;

    Samples(std::int32_t n, std::int32_t dim, std::uint64_t seed) : nbDim(dim)
    {
        addinbench::UnitGenerator random(seed);
        for (std::int32_t i = 0; i < n; ++i) {
            double sum = 0;
            for (std::int32_t d = 0; d < dim; ++d) {
                x.push_back(random.unit());
                sum += x.back();
            }
            const double* p = &x[static_cast<std::size_t>(i) * dim];
            f.push_back(smooth2d(p[0], p[1]) + 0.5 * (sum - p[0] - p[1]));
        }
    }
    std::vector<double> coordinate(std::int32_t d) const
    {
        std::vector<double> values;
        for (std::size_t k = static_cast<std::size_t>(d); k < x.size(); k += static_cast<std::size_t>(nbDim))
            values.push_back(x[k]);
        return values;
    }
};

// Every point of the grid of nbPerAxis values from 0 to 1 on each of nbDim
// axes, one point after the other, the first coordinate varying fastest.
std::vector<double> gridPoints(std::int32_t nbPerAxis, std::int32_t nbDim)
{
    const std::vector<double> axis = addinbench::gridAxis(nbPerAxis);
    std::size_t nbPoints = 1;
    for (std::int32_t d = 0; d < nbDim; ++d)
        nbPoints *= static_cast<std::size_t>(nbPerAxis);
    std::vector<double> points;
    for (std::size_t k = 0; k < nbPoints; ++k) {
        std::size_t rest = k;
        for (std::int32_t d = 0; d < nbDim; ++d) {
            points.push_back(axis[rest % static_cast<std::size_t>(nbPerAxis)]);
            rest /= static_cast<std::size_t>(nbPerAxis);
        }
    }
    return points;
}

// A whole worksheet call on the values it holds, and the shape of the array
// it must answer.
struct Call {
    std::shared_ptr<ExcelValues> values = std::make_shared<ExcelValues>();
    std::function<void*()> run;
    std::size_t nbRows = 0;
    std::size_t nbColumns = 0;
};

// Fails the benchmark unless value is an array of the call's shape whose
// cells are all numbers; otherwise labels it with the mean of its cells.
void checkNumbers(benchmark::State& state, const void* value, const Call& call)
{
    addinbench::checkNumberArray(state, value, call.nbRows, call.nbColumns);
    if (state.error_occurred())
        return;
    const auto* array = static_cast<const Oper12*>(value);
    const std::size_t nbCells = call.nbRows * call.nbColumns;
    double sum = 0;
    for (std::size_t k = 0; k < nbCells; ++k) {
        const Oper12& cell = array->val.array.lparray[k];
        if ((cell.xltype & ~xlkit::typeFlags) != xlkit::typeNumber) {
            state.SkipWithError("the call answered a cell that is not a number");
            return;
        }
        sum += cell.val.num;
    }
    char label[64];
    std::snprintf(label, sizeof label, "mean of the results %.12g", sum / static_cast<double>(nbCells));
    state.SetLabel(label);
}

// The call is checked once, untimed, before it is timed.
void timeCall(benchmark::State& state, const Call& call)
{
    checkNumbers(state, call.run(), call);
    for (auto _ : state)
        benchmark::DoNotOptimize(call.run());
}

// ---------------------------------------------------------------- Interp2d, kriging over all samples

constexpr std::int32_t nbGrid2d = 100;  // Interp2d targets: 100 x 100

using Interp2dEntry = void*(double, double, void*, void*, void*, void*, void*, void*);

Call interp2dCall(double method, std::int32_t nbSamples)
{
    Call call;
    ExcelValues* values = call.values.get();
    const Samples samples(nbSamples, 2, 11);
    std::vector<double> star = addinbench::gridAxis(nbGrid2d);
    Oper12* x0 = values->column(samples.coordinate(0));
    Oper12* x1 = values->column(samples.coordinate(1));
    Oper12* f = values->column(samples.f);
    Oper12* x0Star = values->row(star);
    Oper12* x1Star = values->column(star);
    Oper12* subKriging = values->missing();
    auto* interp2d = addinbench::entryPoint<Interp2dEntry>("xlInterp2d");
    call.run = [=] { return interp2d(method, 0, x0, x1, f, x0Star, x1Star, subKriging); };
    call.nbRows = call.nbColumns = nbGrid2d;
    return call;
}

// ---------------------------------------------------------------- GpRegressNd with standard errors

constexpr std::int32_t nbGpSamples = 1024;
constexpr double sampleError = 0.05;

using GpRegressNdEntry = void*(double, double, void*, void*, void*, void*, void*, void*, void*, void*);

// Variogram code and parameters; a parameter below 0 is left missing.
struct Model {
    double variogram;
    double rangeOrBeta;
    double sillOrAlpha;
};

Call gpRegressNdCall(Model model, std::int32_t nbDim, std::int32_t nbPerAxis)
{
    Call call;
    ExcelValues* values = call.values.get();
    const Samples samples(nbGpSamples, nbDim, 12);
    const std::vector<double> star = gridPoints(nbPerAxis, nbDim);
    const std::size_t nbStar = star.size() / static_cast<std::size_t>(nbDim);
    const auto optional = [values](double v) { return v < 0 ? values->missing() : values->numbers(1, 1, {v}); };
    Oper12* x = values->numbers(nbGpSamples, static_cast<std::size_t>(nbDim), samples.x);
    Oper12* f = values->column(samples.f);
    Oper12* err = values->numbers(1, 1, {sampleError});
    Oper12* xStar = values->numbers(nbStar, static_cast<std::size_t>(nbDim), star);
    Oper12* range = optional(model.rangeOrBeta);
    Oper12* sill = optional(model.sillOrAlpha);
    Oper12* nugget = values->missing();
    Oper12* calcError = values->numbers(1, 1, {1});
    auto* gpRegressNd = addinbench::entryPoint<GpRegressNdEntry>("xlGpRegressNd");
    call.run = [=, variogram = model.variogram] {
        return gpRegressNd(variogram, 0, x, f, err, xStar, range, sill, nugget, calcError);
    };
    call.nbRows = nbStar;
    call.nbColumns = 2;
    return call;
}

// ---------------------------------------------------------------- CsApprox2d

using CsApprox2dEntry = void*(double, double, double, void*, void*, void*, void*, void*);

Call csApprox2dCall(std::int32_t nbSamples, std::int32_t nbPerAxis)
{
    Call call;
    ExcelValues* values = call.values.get();
    const Samples samples(nbSamples, 2, 13);
    // Inside the samples' hull, so that every target lies on the spline's grid.
    std::vector<double> star = addinbench::gridAxis(nbPerAxis);
    for (double& t : star)
        t = 0.01 + 0.98 * t;
    Oper12* x0 = values->column(samples.coordinate(0));
    Oper12* x1 = values->column(samples.coordinate(1));
    Oper12* f = values->column(samples.f);
    Oper12* x0Star = values->row(star);
    Oper12* x1Star = values->column(star);
    auto* csApprox2d = addinbench::entryPoint<CsApprox2dEntry>("xlCsApprox2d");
    call.run = [=] { return csApprox2d(5, 140, 0, x0, x1, f, x0Star, x1Star); };
    call.nbRows = call.nbColumns = static_cast<std::size_t>(nbPerAxis);
    return call;
}

// ---------------------------------------------------------------- the cases

struct Case {
    const char* name;
    std::function<Call()> make;
};

const Model power{10, 1.5, 1};
const Model powerFitted{10, -1, -1};
const Model gaussian{9, 0.5, 1.5};
const Model spherical{5, 0.5, 1.5};
const Model exponential{3, 0.5, 1.5};

const std::vector<Case> cases = {
    {"Interp2d/kriging_power_1.99/samples:100", [] { return interp2dCall(1.99, 100); }},
    {"Interp2d/kriging_power_1.99/samples:1024", [] { return interp2dCall(1.99, 1024); }},
    {"Interp2d/kriging_power_1.5/samples:1024", [] { return interp2dCall(1.5, 1024); }},
    {"Interp2d/kriging_power_1/samples:1024", [] { return interp2dCall(1, 1024); }},
    {"Interp2d/kriging_fitted_power/samples:1024", [] { return interp2dCall(100, 1024); }},
    {"GpRegressNd/power_1.5/dim:2", [] { return gpRegressNdCall(power, 2, 64); }},
    {"GpRegressNd/power_fitted/dim:2", [] { return gpRegressNdCall(powerFitted, 2, 64); }},
    {"GpRegressNd/gaussian/dim:2", [] { return gpRegressNdCall(gaussian, 2, 64); }},
    {"GpRegressNd/spherical/dim:2", [] { return gpRegressNdCall(spherical, 2, 64); }},
    {"GpRegressNd/exponential/dim:5", [] { return gpRegressNdCall(exponential, 5, 6); }},
    {"CsApprox2d/samples:20000", [] { return csApprox2dCall(20000, 500); }},
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const Case& c : cases) {
        // Each call's values are built on its first run only, when it is not filtered out.
        auto call = std::make_shared<Call>();
        benchmark::RegisterBenchmark(c.name, [make = c.make, call](benchmark::State& state) {
            if (!call->run)
                *call = make();
            timeCall(state, *call);
        })->Apply(addinbench::settings);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
