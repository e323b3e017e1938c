// Kriging variances of many model vectors from one factorisation. This file
// is compiled with -ffp-contract=off: no product and difference may fuse, or
// the kernels would differ in their last bits.
#include "engine/kriging_variance.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

struct KernelEntry {
    std::int32_t groupWidth;
    void (*solvePanel)(std::int32_t m, const double* rows, double* panel, std::int32_t nbGroups) noexcept;
};

// Rows solved together.
constexpr std::int32_t nbRows = 4;

// Vectors of lanes per row: 1 for the scalar kernel, 3 for SSE2 and AVX2, 4
// for AVX-512.
constexpr std::int32_t nbVectorsPerGroup(std::int32_t lanes)
{
    return lanes == 1 ? 1 : lanes == 8 ? 4 : 3;
}

namespace scalarKernel {
typedef double Vec __attribute__((vector_size(8)));
constexpr std::int32_t lanes = 1;
constexpr std::int32_t nbVectors = nbVectorsPerGroup(lanes);
#include "engine/kriging_variance_kernel.inc"
} // namespace scalarKernel

} // namespace

#ifdef TAVLERA_X86_KERNELS
#define TAVLERA_KERNEL_FILE "engine/kriging_variance_kernel.inc"
#include "engine/vector_kernels.inc"
#undef TAVLERA_KERNEL_FILE
#endif

namespace {

KernelEntry kernelEntry(VectorKernel kernel) noexcept
{
#ifdef TAVLERA_X86_KERNELS
    return vectorKernelEntry(kernel, scalarKernel::entry);
#else
    (void)kernel;
    return scalarKernel::entry;
#endif
}

// Model vectors solved together at most: their panel (1 MB at m = 1025)
// stays in the second-level cache while the rows of L pass.
constexpr std::int32_t maxPanelVectors = 128;

} // namespace

bool factorHasNaN(std::int32_t m, const double* factor) noexcept
{
    for (std::int64_t c = 0; c < m; ++c)
        for (std::int64_t r = c; r < m; ++r)
            if (std::isnan(factor[r + c * m]))
                return true;
    return false;
}

void applyFactorInterchanges(std::int32_t m, const std::int32_t* pivots, double* v) noexcept
{
    // Fortran indices: a positive pivot p at k exchanges rows k and p - 1; a
    // pair of negative pivots -p at k, k + 1 (a block of order 2) exchanges
    // rows k + 1 and p - 1.
    for (std::int32_t k = 0; k < m;) {
        if (pivots[k] > 0) {
            std::swap(v[k], v[pivots[k] - 1]);
            k += 1;
        } else {
            std::swap(v[k + 1], v[-pivots[k] - 1]);
            k += 2;
        }
    }
}

VarianceSolver::VarianceSolver(std::int32_t m, double* factor, const std::int32_t* pivots, double* panel,
                               std::int64_t panelSize, VectorKernel kernel) noexcept
    : m_(m), factor_(factor), pivots_(pivots), panel_(panel), kernel_(kernel)
{
    groupWidth_ = kernelEntry(kernel_).groupWidth;
    std::int64_t nbGroups = m > 0 ? panelSize / (static_cast<std::int64_t>(m) * groupWidth_) : 0;
    if (nbGroups == 0) {
        // Too small a panel for a group of this kernel: one vector at a time.
        kernel_ = VectorKernel::scalar;
        groupWidth_ = 1;
        nbGroups = m > 0 ? panelSize / m : 0;
    }
    nbGroups = std::min<std::int64_t>(nbGroups, std::max(1, maxPanelVectors / groupWidth_));
    capacity_ = static_cast<std::int32_t>(nbGroups * groupWidth_);

    // Row i of L, the interchanges applied, at factor + i * m. The element
    // (k + 1, k) of a block of order 2 belongs to D: it is 0 in L.
    const std::int64_t ld = m;
    for (std::int64_t i = 1; i < m; ++i)
        for (std::int64_t k = 0; k < i; ++k)
            factor[k + i * ld] = factor[i + k * ld];
    for (std::int32_t k = 0; k < m;) {
        if (pivots[k] > 0) {
            const std::int32_t p = pivots[k] - 1;
            std::swap_ranges(factor + k * ld, factor + k * ld + k, factor + p * ld);
            k += 1;
        } else {
            const std::int32_t p = -pivots[k] - 1;
            std::swap_ranges(factor + (k + 1) * ld, factor + (k + 1) * ld + k, factor + p * ld);
            factor[k + (k + 1) * ld] = 0;
            k += 2;
        }
    }
}

double* VarianceSolver::element(std::int32_t slot, std::int32_t row) const noexcept
{
    const std::int32_t group = slot / groupWidth_;
    const std::int32_t lane = slot % groupWidth_;
    return panel_ + (static_cast<std::int64_t>(group) * m_ + row) * groupWidth_ + lane;
}

void VarianceSolver::setVector(std::int32_t slot, const double* permuted) noexcept
{
    for (std::int32_t i = 0; i < m_; ++i)
        *element(slot, i) = permuted[i];
}

void VarianceSolver::solve(std::int32_t nbUsed) noexcept
{
    if (nbUsed <= 0)
        return;
    const std::int32_t nbGroups = (nbUsed + groupWidth_ - 1) / groupWidth_;
    for (std::int32_t slot = nbUsed; slot < nbGroups * groupWidth_; ++slot)
        for (std::int32_t i = 0; i < m_; ++i)
            *element(slot, i) = 0;
    kernelEntry(kernel_).solvePanel(m_, factor_, panel_, nbGroups);
}

double VarianceSolver::variance(std::int32_t slot) const noexcept
{
    // D^-1 u block by block as the solver forms it: the reciprocal of a pivot
    // of order 1 times u_k; a block of order 2 scaled by its off-diagonal
    // element first.
    const std::int64_t ld = m_;
    double sum = 0;
    for (std::int32_t k = 0; k < m_;) {
        const double uk = *element(slot, k);
        if (pivots_[k] > 0) {
            const double x = (1.0 / factor_[k + k * ld]) * uk;
            sum = sum + uk * x;
            k += 1;
        } else {
            const double uk1 = *element(slot, k + 1);
            const double akm1k = factor_[(k + 1) + k * ld];
            const double akm1 = factor_[k + k * ld] / akm1k;
            const double ak = factor_[(k + 1) + (k + 1) * ld] / akm1k;
            const double denom = akm1 * ak - 1;
            const double bkm1 = uk / akm1k;
            const double bk = uk1 / akm1k;
            const double x0 = (ak * bkm1 - bk) / denom;
            const double x1 = (akm1 * bk - bkm1) / denom;
            sum = sum + uk * x0;
            sum = sum + uk1 * x1;
            k += 2;
        }
    }
    return sum;
}
