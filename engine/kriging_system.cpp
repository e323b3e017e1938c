/*
 * Builds and solves the kriging system of order m = n + 1 for a power variogram, and evaluates its
 * dual-form estimate at a target. fillPowerVariogramMatrix and krigingEstimate both halve beta,
 * because each power is taken of a squared distance: (d^2)^(beta/2) = d^beta. Both pick a
 * PowerOfSquared instantiation from that exponent. The arrays from allocKrigingSystem hold the
 * matrix, and the solve writes the factor and pivots that a later solveWithFactor call can reuse.
 */
#include "engine/kriging_system.h"

#include "engine/engine.h"
#include "engine/memory.h"
#include "engine/pow_values.h"
#include "engine/power_of_squared.h"

#include <cmath>
#include <lapacke.h>
#include <type_traits>

// The pivot array is declared as std::int32_t but is passed to LAPACKE as lapack_int*, so the two
// types must match.
static_assert(std::is_same_v<lapack_int, std::int32_t>, "the pivot array holds 32-bit LAPACK integers");

std::int32_t allocKrigingSystem(std::int32_t n, double*& matrix, double*& solution, double*& factor,
                                std::int32_t*& pivots) noexcept
{
    // The size is computed in 64 bits so that m * m is not formed in 32-bit arithmetic.
    const std::int64_t m = static_cast<std::int64_t>(n) + 1;
    // Each block is stored through its reference before the next one is tried, so after a failure
    // the blocks already obtained can still be released by freeKrigingSystem.
    matrix = engineAllocArray<double>(m * m);
    if (matrix == nullptr)
        return 1;
    solution = engineAllocArray<double>(m);
    if (solution == nullptr)
        return 1;
    factor = engineAllocArray<double>(m * m);
    if (factor == nullptr)
        return 1;
    pivots = engineAllocArray<std::int32_t>(m);
    if (pivots == nullptr)
        return 1;
    return 0;
}

void freeKrigingSystem(double*& matrix, double*& solution, double*& factor, std::int32_t*& pivots) noexcept
{
    engineFree(matrix);
    engineFree(solution);
    engineFree(factor);
    engineFree(pivots);
    // The references are reset so that the holders no longer point at released blocks.
    matrix = solution = factor = nullptr;
    pivots = nullptr;
}

namespace {

template <PowerOfSquared kind>
void fillPowers(std::int32_t nbDim, std::int32_t n, double e, const double* points, double* matrix) noexcept
{
    const std::int64_t m = static_cast<std::int64_t>(n) + 1;
    for (std::int64_t c = 0; c < n; ++c) {
        double* column = matrix + c * m;
        const double* pc = points + c * nbDim;
        // Column c holds rows c to n: 0 on the diagonal, the powers below it, and 1 in row n,
        // which is the unbiasedness constraint.
        column[c] = 0;
        if constexpr (kind == PowerOfSquared::general) {
            // The squared distances first, then their powers several at a time.
            for (std::int64_t r = c + 1; r < n; ++r)
                column[r] = squaredDistance(nbDim, pc, points + r * nbDim);
            // The squared distances in rows c + 1 to n - 1 are raised to the power e in place.
            powValues(column + c + 1, e, column + c + 1, n - c - 1);
        } else {
            for (std::int64_t r = c + 1; r < n; ++r)
                column[r] = powerOfSquared<kind>(squaredDistance(nbDim, pc, points + r * nbDim), e);
        }
        column[n] = 1;
    }
    // The corner (n, n) is written even when n = 0, the case where the loop writes nothing else.
    matrix[n + n * m] = 0;
}

template <PowerOfSquared kind>
double estimate(std::int32_t nbDim, std::int32_t n, double e, const double* points, const double* solution,
                const double* target) noexcept
{
    double s = 0;
    // The terms are summed in point order and solution[n] is added last; the vector lanes of
    // krigingEstimates reproduce these bits.
    for (std::int64_t i = 0; i < n; ++i)
        s = s + powerOfSquared<kind>(squaredDistance(nbDim, target, points + i * nbDim), e) * solution[i];
    return s + solution[n];
}

} // namespace

void fillPowerVariogramMatrix(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                              double* matrix) noexcept
{
    // For example, beta = 1.5 gives e = 0.75, the exponent applied to the squared distance.
    const double e = beta * 0.5;
    switch (powerOfSquaredKind(e)) {
    case PowerOfSquared::root:
        return fillPowers<PowerOfSquared::root>(nbDim, n, e, points, matrix);
    case PowerOfSquared::fiveEighths:
        return fillPowers<PowerOfSquared::fiveEighths>(nbDim, n, e, points, matrix);
    case PowerOfSquared::threeQuarters:
        return fillPowers<PowerOfSquared::threeQuarters>(nbDim, n, e, points, matrix);
    default:
        return fillPowers<PowerOfSquared::general>(nbDim, n, e, points, matrix);
    }
}

namespace {

// The one LAPACKE_dsysvx call of every kriging and regression system:
// column-major, lower triangle, one right-hand side. Only INFO is used; the
// condition estimate and the error bounds are not.
std::int32_t callDsysvx(char fact, std::int32_t m, const double* matrix, double* factor, std::int32_t* pivots,
                        const double* rhs, double* solution) noexcept
{
    double rcond = 0;
    double ferr = 0;
    double berr = 0;
    // The lower triangle is used, with one right-hand side, and every leading dimension is m. By
    // LAPACK's convention, INFO = m + 1 reports a condition below machine precision while a
    // solution is still returned.
    return LAPACKE_dsysvx(LAPACK_COL_MAJOR, fact, 'L', m, 1, matrix, m, factor, m, pivots, rhs, m, solution, m,
                          &rcond, &ferr, &berr);
}

} // namespace

std::int32_t solveFilledSystem(std::int32_t m, const double* matrix, const double* rhs, double* solution,
                               double* factor, std::int32_t* pivots) noexcept
{
    // Fact 'N' factors the matrix into factor and pivots, which stay available for
    // solveWithFactor.
    return callDsysvx('N', m, matrix, factor, pivots, rhs, solution);
}

std::int32_t solveWithFactor(std::int32_t m, const double* matrix, double* factor, std::int32_t* pivots,
                             const double* rhs, double* solution) noexcept
{
    // Fact 'F' takes factor and pivots as already holding the factored form of the same matrix.
    return callDsysvx('F', m, matrix, factor, pivots, rhs, solution);
}

std::int32_t solveKrigingSystem(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                                const double* rhs, double* matrix, double* solution, double* factor,
                                std::int32_t* pivots) noexcept
{
    fillPowerVariogramMatrix(nbDim, n, beta, points, matrix);
    // The solve is of order n + 1 because of the constraint row and column.
    return solveFilledSystem(n + 1, matrix, rhs, solution, factor, pivots);
}

double krigingEstimate(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                       const double* solution, const double* target) noexcept
{
    const double e = beta * 0.5;
    switch (powerOfSquaredKind(e)) {
    case PowerOfSquared::root:
        return estimate<PowerOfSquared::root>(nbDim, n, e, points, solution, target);
    case PowerOfSquared::fiveEighths:
        return estimate<PowerOfSquared::fiveEighths>(nbDim, n, e, points, solution, target);
    case PowerOfSquared::threeQuarters:
        return estimate<PowerOfSquared::threeQuarters>(nbDim, n, e, points, solution, target);
    default:
        return estimate<PowerOfSquared::general>(nbDim, n, e, points, solution, target);
    }
}
