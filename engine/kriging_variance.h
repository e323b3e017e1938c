// Kriging variances g^T A^-1 g of many model vectors g, from the one
// symmetric indefinite factorisation of the regression system A that the
// solver call left: P A P^T = L D L^T with L unit lower triangular, D block
// diagonal (blocks of order 1 and 2) and P the product of the row
// interchanges. With u = L^-1 P g the variance is u^T D^-1 u, so each model
// vector costs one triangular solve, and the solves of many model vectors run
// together in one cache-friendly pass over L.
//
// The arithmetic of every model vector is one fixed sequence of scalar
// operations, whatever the kernel (scalar, SSE2, AVX2 or AVX-512): each lane
// of a vector holds one model vector, and no operation is fused. Every
// kernel therefore gives the same bits.
#pragma once

#include "engine/vector_kernel.h"

#include <cstdint>

// True when the lower triangle of the factor (diagonal included) holds a
// value that is not a number: the solver then refuses every right-hand side
// that it is given with this factor.
[[nodiscard]] bool factorHasNaN(std::int32_t m, const double* factor) noexcept;

// Applies the row interchanges of the factorisation to v (m elements), in the
// order in which the solver applies them: v becomes P v.
void applyFactorInterchanges(std::int32_t m, const std::int32_t* pivots, double* v) noexcept;

// The variances of up to capacity() model vectors at a time. The panel, of
// panelSize doubles of the caller's, holds the vectors being solved. The
// constructor writes L with the interchanges applied, row after row, into the
// strictly upper triangle of the factor array (the factorisation itself stays
// in the lower triangle, which nothing here changes). The factor and the
// pivots are those of a successful solver call on a system of order m.
class VarianceSolver
{
public:
    VarianceSolver(std::int32_t m, double* factor, const std::int32_t* pivots, double* panel,
                   std::int64_t panelSize, VectorKernel kernel) noexcept;

    // Number of model vectors that one solve takes; at least 1 when the
    // panel holds m doubles.
    [[nodiscard]] std::int32_t capacity() const noexcept { return capacity_; }

    // Places P g (applyFactorInterchanges) in slot 0 <= slot < capacity().
    void setVector(std::int32_t slot, const double* permuted) noexcept;

    // Solves the slots 0 .. nbUsed - 1 (the vectors placed since the last
    // solve); the other slots of their lane group are solved as zeros.
    void solve(std::int32_t nbUsed) noexcept;

    // u^T D^-1 u of a solved slot, summed in the order of the rows.
    [[nodiscard]] double variance(std::int32_t slot) const noexcept;

private:
    double* element(std::int32_t slot, std::int32_t row) const noexcept;

    std::int32_t m_;
    const double* factor_;
    const std::int32_t* pivots_;
    double* panel_;
    VectorKernel kernel_;
    std::int32_t groupWidth_;
    std::int32_t capacity_;
};
