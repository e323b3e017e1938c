// Gaussian-process regression over the kriging system's storage and solver.
#include "engine/gp_regress.h"

#include "engine/kriging_system.h"
#include "engine/kriging_variance.h"
#include "engine/memory.h"

#include <algorithm>
#include <cmath>
#include <limits>

void fillVariogramMatrix(std::int32_t nbDim, std::int32_t n, const double* dataErr, double rangeOrBeta,
                         double sillOrAlpha, double nugget, VariogramFunction model, const double* points,
                         double* matrix) noexcept
{
    if (n < 0)
        return;  // no system at all: there is no corner to write
    const std::int64_t m = static_cast<std::int64_t>(n) + 1;
    for (std::int64_t i = 0; i < n; ++i) {
        double* column = matrix + i * m;
        const double* pi = points + i * nbDim;
        column[i] = model(rangeOrBeta, sillOrAlpha, nugget, 0.0) - dataErr[i] * dataErr[i];
        for (std::int64_t j = i + 1; j < n; ++j)
            column[j] = std::sqrt(squaredDistance(nbDim, pi, points + j * nbDim));
        variogramValues(model, rangeOrBeta, sillOrAlpha, nugget, column + i + 1, n - i - 1);
        column[n] = 1;
    }
    matrix[n * m + n] = 0;
}

std::int32_t gpRegress(DataSet& ds, const double* dataErr, double rangeOrBeta, double sillOrAlpha, double nugget,
                       VariogramFunction model, std::int32_t calcError, double* starErr, char* errorText) noexcept
{
    // A negative count cannot come from a checked record; it is taken as no
    // samples rather than indexing before the arrays.
    const std::int32_t n = ds.nbData < 0 ? 0 : ds.nbData;
    if (n > maxKrigingPoints) {
        writeErrorText(errorText, "%s", tooMuchDataForKrigingText);
        return 1;
    }

    KrigingSystemArrays system;
    if (!system.allocate(n)) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    const std::int32_t m = n + 1;
    // The model vector of the current target and the solution of its
    // standard-error system; both are obtained before either is tested.
    const EngineArray<double> modelVector = allocEngineArray<double>(m);
    const EngineArray<double> errorSolution = allocEngineArray<double>(m);
    if (!modelVector || !errorSolution) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 2000;
    }

    ds.dataF[n] = 0;
    fillVariogramMatrix(ds.nbDim, n, dataErr, rangeOrBeta, sillOrAlpha, nugget, model, ds.dataX, system.matrix);
    const std::int32_t info =
        solveFilledSystem(m, system.matrix, ds.dataF, system.solution, system.factor, system.pivots);
    if (info != 0) {
        writeErrorText(errorText, "#ERROR: singular Kriging matrix (dsysvx INFO = %i)", info);
        return 10;
    }

    const std::int32_t d = ds.nbDim;
    const double* w = system.solution;
    double* g = modelVector.get();
    double* y = errorSolution.get();
    // The model vector of target t (its lags, then the model at all of them)
    // and its estimate sum_k g[k] * w[k], k = 0 .. n in order.
    auto estimateAt = [&](std::int32_t t) noexcept {
        const double* target = ds.starX + static_cast<std::int64_t>(t) * d;
        for (std::int64_t i = 0; i < n; ++i)
            g[i] = std::sqrt(squaredDistance(d, target, ds.dataX + i * d));
        variogramValues(model, rangeOrBeta, sillOrAlpha, nugget, g, n);
        double estimate = 0;
        for (std::int64_t i = 0; i < n; ++i)
            estimate = estimate + g[i] * w[i];
        g[n] = 1;
        ds.starF[t] = estimate + g[n] * w[n];
    };
    if (calcError == 0) {
        for (std::int32_t t = 0; t < ds.nbStar; ++t)
            estimateAt(t);
        return 0;
    }

    // The standard error of target t is the square root of the kriging
    // variance g^T A^-1 g, from the factor of the solve above. A solver call
    // for g alone would refuse g when g holds a value that is not a number,
    // and every g when the factor holds one: such a target gets NaN. The
    // condition of A, the other ground for a refusal, was accepted above.
    // The system matrix is not read again: it holds the model vectors being
    // solved.
    const bool refuseAll = factorHasNaN(m, system.factor);
    VarianceSolver solver(m, system.factor, system.pivots, system.matrix, static_cast<std::int64_t>(m) * m,
                          fastestVectorKernel());
    for (std::int32_t t0 = 0; t0 < ds.nbStar; t0 += solver.capacity()) {
        const std::int32_t nbUsed = std::min(solver.capacity(), ds.nbStar - t0);
        for (std::int32_t slot = 0; slot < nbUsed; ++slot) {
            estimateAt(t0 + slot);
            bool refused = refuseAll;
            for (std::int32_t k = 0; k <= n; ++k) {
                refused = refused || std::isnan(g[k]);
                y[k] = g[k];
            }
            applyFactorInterchanges(m, system.pivots, y);
            solver.setVector(slot, y);
            starErr[t0 + slot] = refused ? std::numeric_limits<double>::quiet_NaN() : 0;
        }
        solver.solve(nbUsed);
        for (std::int32_t slot = 0; slot < nbUsed; ++slot) {
            double& standardError = starErr[t0 + slot];
            if (std::isnan(standardError))
                continue;
            double variance = solver.variance(slot);
            if (variance < 0)
                variance = 0;  // chiefly the rounding residue of a variance of 0
            standardError = std::sqrt(variance);
        }
    }
    return 0;
}
