// The kriging system of n points: the linear system of order m = n + 1 held
// column-major with leading dimension m, of which only the lower triangle and
// the diagonal are written, and its solution by one LAPACKE_dsysvx call.
// Kriging, local kriging, the fitted power variogram and Gaussian-process
// regression all use it.
#pragma once

#include "engine/vector_kernel.h"

#include <cstdint>

// At most this many points take part in one system.
inline constexpr std::int32_t maxKrigingPoints = 1024;

// The refusal of a system over all samples when they are more than that.
inline constexpr const char* tooMuchDataForKrigingText =
    "#ERROR: too much data for Kriging (Tip: use the SubKriging optional parameter)";

// Obtains the four work arrays for n points, in this order: the system
// matrix (m * m), the solution (m), the factor (m * m), the pivot array (m).
// Each reference receives its block as soon as it is obtained; the first
// failure returns 1 and leaves the later references untouched. Callers set
// all four to null first and call freeKrigingSystem on every path.
std::int32_t allocKrigingSystem(std::int32_t n, double*& matrix, double*& solution, double*& factor,
                                std::int32_t*& pivots) noexcept;
void freeKrigingSystem(double*& matrix, double*& solution, double*& factor, std::int32_t*& pivots) noexcept;

// The four work arrays of one kriging system (allocKrigingSystem), released
// by freeKrigingSystem when the holder goes, whatever path the call took.
struct KrigingSystemArrays {
    double* matrix = nullptr;
    double* solution = nullptr;
    double* factor = nullptr;
    std::int32_t* pivots = nullptr;

    KrigingSystemArrays() = default;
    KrigingSystemArrays(const KrigingSystemArrays&) = delete;
    KrigingSystemArrays& operator=(const KrigingSystemArrays&) = delete;
    ~KrigingSystemArrays() { freeKrigingSystem(matrix, solution, factor, pivots); }

    // allocKrigingSystem for n points; false when an allocation failed (the
    // arrays obtained so far are still released by the destructor).
    [[nodiscard]] bool allocate(std::int32_t n) noexcept
    {
        return allocKrigingSystem(n, matrix, solution, factor, pivots) == 0;
    }
};

// Writes the lower triangle of the power-variogram system of the n points.
// Each power is powerOfSquared (engine/power_of_squared.h) of the squared
// distance.
void fillPowerVariogramMatrix(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                              double* matrix) noexcept;

// The one solver call on a filled system of order m: LAPACKE_dsysvx,
// column-major, fact 'N', uplo 'L', one right-hand side. Returns INFO.
std::int32_t solveFilledSystem(std::int32_t m, const double* matrix, const double* rhs, double* solution,
                               double* factor, std::int32_t* pivots) noexcept;

// The solver call again for the right-hand side rhs, fact 'F': reuses the
// factor and the pivots that a successful solveFilledSystem left for the same
// matrix. Returns INFO.
std::int32_t solveWithFactor(std::int32_t m, const double* matrix, double* factor, std::int32_t* pivots,
                             const double* rhs, double* solution) noexcept;

// fillPowerVariogramMatrix, then the solver call; returns INFO.
std::int32_t solveKrigingSystem(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                                const double* rhs, double* matrix, double* solution, double* factor,
                                std::int32_t* pivots) noexcept;

// The dual-form estimate at one target: the power terms (powerOfSquared) of
// the n points in their order, the constant solution[n] added last.
double krigingEstimate(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                       const double* solution, const double* target) noexcept;

// krigingEstimate at nbTargets targets (held point after point), written to
// estimates: the same bits, several targets at a time in the vector lanes of
// the kernel, which the processor must run.
void krigingEstimates(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                      const double* solution, std::int32_t nbTargets, const double* targets, double* estimates,
                      VectorKernel kernel = fastestVectorKernel()) noexcept;
