// Gaussian-process regression of 1024 samples against its bare parts: the
// solver's factorisation of the same matrix, one solve with that factor, and
// a plain loop over the model values that the estimates need.
#include "engine/engine.h"
#include "engine/gp_regress.h"
#include "engine/memory.h"
#include "engine/variogram.h"

#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t nbSamples = 1024;
constexpr std::int32_t nbDim = 2;
constexpr std::int32_t m = nbSamples + 1;
constexpr double range = 0.5;
constexpr double sill = 1.5;
constexpr double nugget = 0;
constexpr double sampleError = 0.05;
constexpr VariogramFunction model = exponentialVariogram;

// A record of the samples (uniform over the unit square, smooth values) and
// nbStar targets, with the worker's error arrays.
class Problem
{
public:
    explicit Problem(std::int32_t nbStar)
        : dataErr(nbSamples, sampleError), starErr(static_cast<std::size_t>(nbStar)), ds_(allocDataSetRecord())
    {
        ds_->nbDim = nbDim;
        ds_->nbData = nbSamples;
        ds_->nbTabX0 = ds_->nbTabX1 = 0;
        ds_->nbStar = nbStar;
        ds_->methodCode = noMethod;
        ds_->scaling = 0;
        if (allocDataSet(*ds_) != 0)
            throw std::runtime_error("out of memory");
        std::mt19937 generator(2024);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (std::int32_t i = 0; i < nbSamples; ++i) {
            const double x = unit(generator);
            const double y = unit(generator);
            ds_->dataX[i * nbDim] = x;
            ds_->dataX[i * nbDim + 1] = y;
            ds_->dataF[i] = std::sin(3 * x) + std::cos(2 * y) + 0.1 * unit(generator);
        }
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(nbStar) * nbDim; ++k)
            ds_->starX[k] = unit(generator);
    }
    ~Problem() { releaseDataSet(*ds_); }
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;

    DataSet& ds() { return *ds_; }

    void regress(std::int32_t calcError)
    {
        char errorText[errorTextSize];
        if (gpRegress(*ds_, dataErr.data(), range, sill, nugget, model, calcError, starErr.data(), errorText) != 0)
            throw std::runtime_error(errorText);
    }

    std::vector<double> dataErr;
    std::vector<double> starErr;

private:
    DataSet* ds_;
};

constexpr std::int32_t nbTargetsWithErrors = 1000;
constexpr std::int32_t nbTargetsWithoutErrors = 100000;

// The regression system of the samples, factorised once by the bare solver
// call, with its weights and the model vectors of the targets for which the
// regression computes standard errors (the same samples and targets).
struct BareSystem {
    std::vector<double> matrix = std::vector<double>(static_cast<std::size_t>(m) * m);
    std::vector<double> factor = std::vector<double>(static_cast<std::size_t>(m) * m);
    std::vector<lapack_int> pivots = std::vector<lapack_int>(m);
    std::vector<double> weights = std::vector<double>(m);
    std::vector<double> modelVectors = std::vector<double>(static_cast<std::size_t>(nbTargetsWithErrors) * m);
    std::vector<double> y = std::vector<double>(m);
    Problem problem{nbTargetsWithErrors};

    BareSystem()
    {
        DataSet& ds = problem.ds();
        ds.dataF[nbSamples] = 0;
        fillVariogramMatrix(nbDim, nbSamples, problem.dataErr.data(), range, sill, nugget, model, ds.dataX,
                            matrix.data());
        if (factorise() != 0)
            throw std::runtime_error("singular system");
        for (std::int32_t t = 0; t < nbTargetsWithErrors; ++t) {
            double* g = modelVectors.data() + static_cast<std::size_t>(t) * m;
            for (std::int32_t i = 0; i < nbSamples; ++i)
                g[i] = model(range, sill, nugget,
                             std::sqrt(squaredDistance(nbDim, ds.starX + t * nbDim, ds.dataX + i * nbDim)));
            g[nbSamples] = 1;
        }
    }

    lapack_int factorise()
    {
        double rcond, ferr, berr;
        return LAPACKE_dsysvx(LAPACK_COL_MAJOR, 'N', 'L', m, 1, matrix.data(), m, factor.data(), m, pivots.data(),
                              problem.ds().dataF, m, weights.data(), m, &rcond, &ferr, &berr);
    }

    // The standard-error solve of target t, reusing the factor.
    lapack_int solveWithFactor(std::int32_t t)
    {
        double rcond, ferr, berr;
        return LAPACKE_dsysvx(LAPACK_COL_MAJOR, 'F', 'L', m, 1, matrix.data(), m, factor.data(), m, pivots.data(),
                              modelVectors.data() + static_cast<std::size_t>(t) * m, m, y.data(), m, &rcond, &ferr,
                              &berr);
    }
};

BareSystem& bareSystem()
{
    static BareSystem system;
    return system;
}

void BM_RegressionFactorisation(benchmark::State& state)
{
    Problem problem(0);
    for (auto _ : state)
        problem.regress(0);
}

void BM_BareFactorisation(benchmark::State& state)
{
    BareSystem& system = bareSystem();
    for (auto _ : state)
        benchmark::DoNotOptimize(system.factorise());
}

// Obtaining and first touching two arrays of the size of the matrix and the
// factor, as every regression must: the part of its cost that the operating
// system sets.
void BM_TouchFreshArrays(benchmark::State& state)
{
    const std::int64_t nbElements = static_cast<std::int64_t>(m) * m;
    for (auto _ : state) {
        double* matrix = engineAllocArray<double>(nbElements);
        double* factor = engineAllocArray<double>(nbElements);
        for (std::int64_t k = 0; k < nbElements; ++k)
            matrix[k] = factor[k] = 0;
        benchmark::ClobberMemory();
        engineFree(factor);
        engineFree(matrix);
    }
}

// The model values of the matrix alone, on arrays already in use.
void BM_FillVariogramMatrix(benchmark::State& state)
{
    BareSystem& system = bareSystem();
    std::vector<double> matrix(system.matrix.size());
    const DataSet& ds = system.problem.ds();
    for (auto _ : state) {
        fillVariogramMatrix(nbDim, nbSamples, system.problem.dataErr.data(), range, sill, nugget, model, ds.dataX,
                            matrix.data());
        benchmark::ClobberMemory();
    }
}

// The regression of the samples at state.range(0) targets, with or without
// their standard errors.
void regressAtTargets(benchmark::State& state, std::int32_t calcError)
{
    Problem problem(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
        problem.regress(calcError);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RegressionWithStandardErrors(benchmark::State& state)
{
    regressAtTargets(state, 1);
}

void BM_BareFactorSolve(benchmark::State& state)
{
    BareSystem& system = bareSystem();
    std::int32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(system.solveWithFactor(t));
        t = (t + 1) % nbTargetsWithErrors;
    }
}

void BM_RegressionEstimates(benchmark::State& state)
{
    regressAtTargets(state, 0);
}

// The model values that the estimates need: for every target the model at its
// distance from every sample, each times its weight, summed.
void BM_BareModelLoop(benchmark::State& state)
{
    BareSystem& system = bareSystem();
    Problem targets(static_cast<std::int32_t>(state.range(0)));
    const DataSet& ds = targets.ds();
    const double* w = system.weights.data();
    VariogramFunction volatile chosen = model;
    for (auto _ : state) {
        const VariogramFunction f = chosen;
        for (std::int32_t t = 0; t < ds.nbStar; ++t) {
            const double* target = ds.starX + static_cast<std::int64_t>(t) * nbDim;
            double s = 0;
            for (std::int32_t i = 0; i < nbSamples; ++i) {
                const double* p = ds.dataX + i * nbDim;
                const double dx = target[0] - p[0];
                const double dy = target[1] - p[1];
                s = s + f(range, sill, nugget, std::sqrt(dx * dx + dy * dy)) * w[i];
            }
            benchmark::DoNotOptimize(s + w[nbSamples]);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The short ones are repeated and compared by their medians; the machine is
// shared, and first touches of fresh memory vary with its load.
void repeatedInMilliseconds(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_RegressionFactorisation)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_BareFactorisation)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_TouchFreshArrays)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_FillVariogramMatrix)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_RegressionWithStandardErrors)->Arg(nbTargetsWithErrors)->Unit(benchmark::kMillisecond)->UseRealTime();
// One solve for each of the same targets, in turn.
BENCHMARK(BM_BareFactorSolve)->Iterations(nbTargetsWithErrors)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RegressionEstimates)->Arg(nbTargetsWithoutErrors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareModelLoop)->Arg(nbTargetsWithoutErrors)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping each benchmark's real time in seconds for the
// ratios printed at the end: the median when the run was repeated.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration)
                last_[run.run_name.function_name] = time;
            else if (run.aggregate_name == "median")
                median_[run.run_name.function_name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> seconds() const
    {
        std::map<std::string, double> result = last_;
        for (const auto& [name, time] : median_)
            result[name] = time;
        return result;
    }

private:
    std::map<std::string, double> last_;
    std::map<std::string, double> median_;
};

void printRatios(const std::map<std::string, double>& seconds)
{
    const char* needed[] = {"BM_RegressionFactorisation",
                            "BM_BareFactorisation",
                            "BM_TouchFreshArrays",
                            "BM_FillVariogramMatrix",
                            "BM_RegressionWithStandardErrors",
                            "BM_BareFactorSolve",
                            "BM_RegressionEstimates",
                            "BM_BareModelLoop"};
    for (const char* name : needed)
        if (seconds.find(name) == seconds.end())
            return;  // a filtered run: no ratios
    const double factorisation = seconds.at("BM_RegressionFactorisation");
    const double bareFactorisation = seconds.at("BM_BareFactorisation");
    // Everything a target with its standard error costs beyond the
    // factorisation: its model vector, estimate, solve and variance.
    const double withErrors = seconds.at("BM_RegressionWithStandardErrors");
    const double perStandardError = (withErrors - factorisation) / nbTargetsWithErrors;
    const double bareSolve = seconds.at("BM_BareFactorSolve");
    const double estimates = seconds.at("BM_RegressionEstimates");
    const double bareLoop = seconds.at("BM_BareModelLoop");
    const double touch = seconds.at("BM_TouchFreshArrays");
    const double fill = seconds.at("BM_FillVariogramMatrix");
    std::printf("\nfactorisation (arrays, fill, solve) %.2f ms / bare dsysvx 'N' %.2f ms = %.3f (limit 1.2)\n",
                factorisation * 1e3, bareFactorisation * 1e3, factorisation / bareFactorisation);
    std::printf("  of which the fill alone %.2f ms: (fill + bare) / bare = %.3f\n", fill * 1e3,
                (fill + bareFactorisation) / bareFactorisation);
    std::printf("  first touch of two fresh arrays of that size alone %.2f ms\n", touch * 1e3);
    std::printf("per standard error %.1f us / bare dsysvx 'F' %.1f us = %.3f (limit 1.5)\n", perStandardError * 1e6,
                bareSolve * 1e6, perStandardError / bareSolve);
    std::printf("100,000 estimates %.1f ms / bare model loop %.1f ms = %.3f (limit 1.5)\n", estimates * 1e3,
                bareLoop * 1e3, estimates / bareLoop);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatios(reporter.seconds());
    return 0;
}
