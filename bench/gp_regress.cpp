// Gaussian-process regression of 1024 samples against its bare parts: the
// solver's factorisation of the same matrix, one solve with that factor, and
// a plain loop over the model values that the estimates need; and its
// standard errors at 10,000 targets, through the worksheet worker as a user
// pays them, against the goal of one second, the solver call per target that
// they replace, and the library's triangular solve of as many right-hand
// sides. bench/peers/gpspeed.py runs the peers on the same data.
#include "bench/peer_data.h"
#include "engine/engine.h"
#include "engine/gp_regress.h"
#include "engine/kriging_variance.h"
#include "engine/memory.h"
#include "engine/variogram.h"
#include "worksheet/workers.h"
#include "xlkit/temp_memory.h"

#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// The BLAS's own; the last four arguments are the hidden lengths of the
// character arguments.
extern "C" void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
                       const int* n, const double* alpha, const double* a, const int* lda, double* b, const int* ldb,
                       std::size_t, std::size_t, std::size_t, std::size_t);

namespace {

constexpr std::int32_t nbSamples = 1024;
constexpr std::int32_t nbDim = 2;
constexpr std::int32_t m = nbSamples + 1;
constexpr double range = 0.5;
constexpr double sill = 1.5;
constexpr double nugget = 0;
constexpr double sampleError = 0.05;
constexpr VariogramFunction model = exponentialVariogram;
constexpr std::int32_t exponentialCode = 3;
constexpr std::uint64_t sampleSeed = 2024;

// The grid of the targets: 100 x 100 for 10,000, 400 x 250 for 100,000, one
// row otherwise.
std::vector<double> gridOf(std::int32_t nbStar)
{
    if (nbStar == 10000)
        return peerdata::gridTargets(100, 100);
    if (nbStar == 100000)
        return peerdata::gridTargets(400, 250);
    return peerdata::gridTargets(nbStar, 1);
}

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
        const peerdata::Samples samples = peerdata::unitSquareSamples(nbSamples, sampleSeed);
        std::copy(samples.x.begin(), samples.x.end(), ds_->dataX);
        std::copy(samples.f.begin(), samples.f.end(), ds_->dataF);
        const std::vector<double> targets = gridOf(nbStar);
        std::copy(targets.begin(), targets.end(), ds_->starX);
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

constexpr std::int32_t nbTargetsWithErrors = 10000;
// The solver call per target, as the standard errors were once computed, on
// the first of the same targets.
constexpr std::int32_t nbBareFactorSolves = 200;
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

// GpRegressNd as the entry point calls it: the ranges of the samples, their
// errors and the targets converted already, the result built.
void BM_GpRegressNdWithStandardErrors(benchmark::State& state)
{
    const peerdata::Samples samples = peerdata::unitSquareSamples(nbSamples, sampleSeed);
    const std::vector<double> targets = gridOf(nbTargetsWithErrors);
    xlkit::CellMatrix x(nbSamples, nbDim), f(nbSamples, 1);
    for (std::int32_t i = 0; i < nbSamples; ++i) {
        x(i, 0) = samples.x[2 * i];
        x(i, 1) = samples.x[2 * i + 1];
        f(i, 0) = samples.f[i];
    }
    const xlkit::CellMatrix err{xlkit::CellValue(sampleError)};
    xlkit::NCMatrix star(nbTargetsWithErrors, nbDim);
    for (std::int32_t t = 0; t < nbTargetsWithErrors; ++t) {
        star(t, 0) = targets[2 * t];
        star(t, 1) = targets[2 * t + 1];
    }
    double meanEstimate = 0, meanStandardError = 0;
    for (auto _ : state) {
        // As inside an entry point: the worker's cell matrices in the thread's scratch memory.
        const xlkit::TempMemoryScope scope;
        const xlkit::CellMatrix result = GpRegressNd(exponentialCode, 0, x, f, err, star, range, sill, nugget, 1.0);
        state.PauseTiming();
        meanEstimate = meanStandardError = 0;
        for (std::int32_t t = 0; t < nbTargetsWithErrors; ++t) {
            meanEstimate += result(t, 0).numericValue() / nbTargetsWithErrors;
            meanStandardError += result(t, 1).numericValue() / nbTargetsWithErrors;
        }
        state.ResumeTiming();
    }
    // To set beside the peers' (bench/peers/gpspeed.py).
    state.counters["mean_estimate"] = meanEstimate;
    state.counters["mean_std"] = meanStandardError;
}

// The standard errors' own work on model vectors formed beforehand: the
// interchanges, the triangular solves and the variances; by the fastest
// kernel, or by the one of state.range(0) (VectorKernel) when given.
void BM_VarianceSolves(benchmark::State& state)
{
    const VectorKernel kernel =
        state.range(0) < 0 ? fastestVectorKernel() : static_cast<VectorKernel>(state.range(0));
    if (!vectorKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    BareSystem& system = bareSystem();
    std::vector<double> factor(system.factor.size()), panel(factor.size()), v(m);
    double sink = 0;
    for (auto _ : state) {
        state.PauseTiming();
        factor = system.factor;
        state.ResumeTiming();
        VarianceSolver solver(m, factor.data(), system.pivots.data(), panel.data(),
                              static_cast<std::int64_t>(panel.size()), kernel);
        for (std::int32_t t0 = 0; t0 < nbTargetsWithErrors; t0 += solver.capacity()) {
            const std::int32_t nbUsed = std::min(solver.capacity(), nbTargetsWithErrors - t0);
            for (std::int32_t slot = 0; slot < nbUsed; ++slot) {
                const double* g = system.modelVectors.data() + static_cast<std::size_t>(t0 + slot) * m;
                std::copy(g, g + m, v.begin());
                applyFactorInterchanges(m, system.pivots.data(), v.data());
                solver.setVector(slot, v.data());
            }
            solver.solve(nbUsed);
            for (std::int32_t slot = 0; slot < nbUsed; ++slot)
                sink += solver.variance(slot);
        }
    }
    benchmark::DoNotOptimize(sink);
}

// The library's unit lower triangular solve of the same model vectors,
// interchanged, as one call with 10,000 right-hand sides: L^T stands in the
// upper triangle once the variance solver has prepared the factor.
void BM_BlasTriangularSolve(benchmark::State& state)
{
    BareSystem& system = bareSystem();
    std::vector<double> factor(system.factor), rhs(system.modelVectors.size());
    VarianceSolver prepared(m, factor.data(), system.pivots.data(), rhs.data(), static_cast<std::int64_t>(m) * m,
                            VectorKernel::scalar);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::int32_t t = 0; t < nbTargetsWithErrors; ++t) {
            double* v = rhs.data() + static_cast<std::size_t>(t) * m;
            std::copy_n(system.modelVectors.data() + static_cast<std::size_t>(t) * m, m, v);
            applyFactorInterchanges(m, system.pivots.data(), v);
        }
        state.ResumeTiming();
        const char side = 'L', uplo = 'U', trans = 'T', diag = 'U';
        const int order = m, nbRhs = nbTargetsWithErrors;
        const double one = 1;
        dtrsm_(&side, &uplo, &trans, &diag, &order, &nbRhs, &one, factor.data(), &order, rhs.data(), &order, 1, 1, 1,
               1);
        benchmark::ClobberMemory();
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
// On a shared machine the fastest of the repetitions is the figure least
// disturbed by other work.
double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

void repeatedInMilliseconds(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", fastest);
}

BENCHMARK(BM_RegressionFactorisation)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_BareFactorisation)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_TouchFreshArrays)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_FillVariogramMatrix)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_RegressionWithStandardErrors)->Arg(nbTargetsWithErrors)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_GpRegressNdWithStandardErrors)->Apply(repeatedInMilliseconds);
BENCHMARK(BM_VarianceSolves)->Arg(-1)->Apply(repeatedInMilliseconds);
// Each kernel once: scalar, SSE2, AVX2, AVX-512.
BENCHMARK(BM_VarianceSolves)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlasTriangularSolve)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// One solve for each of the same targets, in turn.
BENCHMARK(BM_BareFactorSolve)->Iterations(nbBareFactorSolves)->Unit(benchmark::kMicrosecond)->UseRealTime();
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
                            "BM_GpRegressNdWithStandardErrors",
                            "BM_VarianceSolves",
                            "BM_BlasTriangularSolve",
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
    const double worker = seconds.at("BM_GpRegressNdWithStandardErrors");
    const double solves = seconds.at("BM_VarianceSolves");
    const double blasSolves = seconds.at("BM_BlasTriangularSolve");
    std::printf("10,000 standard errors: GpRegressNd %.1f ms, engine %.1f ms (goal: at most 1000 ms)\n", worker * 1e3,
                withErrors * 1e3);
    std::printf("  per standard error %.2f us / one dsysvx 'F' call per target %.1f us = 1/%.0f\n",
                perStandardError * 1e6, bareSolve * 1e6, bareSolve / perStandardError);
    std::printf("  the triangular solves and variances alone %.1f ms / BLAS dtrsm of the same right-hand sides "
                "%.1f ms = %.3f\n",
                solves * 1e3, blasSolves * 1e3, solves / blasSolves);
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
