// Gaussian-process regression over the kriging system's storage and solver.
#include "engine/gp_regress.h"

#include "engine/kriging_system.h"
#include "engine/memory.h"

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
            column[j] = model(rangeOrBeta, sillOrAlpha, nugget,
                              std::sqrt(squaredDistance(nbDim, pi, points + j * nbDim)));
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
    for (std::int32_t t = 0; t < ds.nbStar; ++t) {
        const double* target = ds.starX + static_cast<std::int64_t>(t) * d;
        // The model vector and the estimate sum_k g[k] * w[k], k = 0 .. n in
        // order, formed in one pass.
        double estimate = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            g[i] = model(rangeOrBeta, sillOrAlpha, nugget,
                         std::sqrt(squaredDistance(d, target, ds.dataX + i * d)));
            estimate = estimate + g[i] * w[i];
        }
        g[n] = 1;
        ds.starF[t] = estimate + g[n] * w[n];

        if (calcError != 0) {
            if (solveWithFactor(m, system.matrix, system.factor, system.pivots, g, y) != 0) {
                starErr[t] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            double variance = 0;
            for (std::int32_t k = 0; k <= n; ++k)
                variance = variance + g[k] * y[k];
            if (variance < 0)
                variance = 0;  // chiefly the rounding residue of a variance of 0
            starErr[t] = std::sqrt(variance);
        }
    }
    return 0;
}
