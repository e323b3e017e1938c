// The estimates of kriging over all samples at many targets, several targets
// at a time in vector lanes. This file is compiled with -ffp-contract=off: no
// product and sum may fuse, or the lanes would differ from krigingEstimate in
// their last bits.
#include "engine/engine.h"
#include "engine/kriging_system.h"
#include "engine/power_of_squared.h"
#include "engine/vector_kernel.h"

#include <cmath>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

namespace {

// Targets of more parameters go one at a time through krigingEstimate.
constexpr std::int32_t maxVectorDim = 8;

#pragma GCC push_options
#pragma GCC target("sse2")
namespace sse2Kernel {
typedef double Vec __attribute__((vector_size(16)));
constexpr std::int32_t lanes = 2;
constexpr std::int32_t nbVectors = 2;
inline Vec root(Vec x) noexcept
{
    return reinterpret_cast<Vec>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x)));
}
#include "engine/kriging_estimates_kernel.inc"
} // namespace sse2Kernel
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2Kernel {
typedef double Vec __attribute__((vector_size(32)));
constexpr std::int32_t lanes = 4;
constexpr std::int32_t nbVectors = 2;
inline Vec root(Vec x) noexcept
{
    return reinterpret_cast<Vec>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(x)));
}
#include "engine/kriging_estimates_kernel.inc"
} // namespace avx2Kernel
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace avx512Kernel {
typedef double Vec __attribute__((vector_size(64)));
constexpr std::int32_t lanes = 8;
constexpr std::int32_t nbVectors = 2;
inline Vec root(Vec x) noexcept
{
    return reinterpret_cast<Vec>(_mm512_maskz_sqrt_pd(0xff, reinterpret_cast<__m512d>(x)));
}
#include "engine/kriging_estimates_kernel.inc"
} // namespace avx512Kernel
#pragma GCC pop_options

using EstimateGroups = std::int32_t (*)(std::int32_t nbDim, std::int32_t n, double e, const double* points,
                                        const double* solution, std::int32_t nbTargets, const double* targets,
                                        double* estimates) noexcept;

EstimateGroups estimateGroupsOf(VectorKernel kernel) noexcept
{
    switch (kernel) {
    case VectorKernel::sse2:
        return sse2Kernel::estimateGroups;
    case VectorKernel::avx2:
        return avx2Kernel::estimateGroups;
    case VectorKernel::avx512:
        return avx512Kernel::estimateGroups;
    default:
        return nullptr;
    }
}

} // namespace
#endif

void krigingEstimates(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                      const double* solution, std::int32_t nbTargets, const double* targets, double* estimates,
                      VectorKernel kernel) noexcept
{
    std::int32_t t = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const EstimateGroups groups = estimateGroupsOf(kernel);
    if (groups != nullptr && nbDim <= maxVectorDim)
        t = groups(nbDim, n, beta * 0.5, points, solution, nbTargets, targets, estimates);
#endif
    for (; t < nbTargets; ++t)
        estimates[t] =
            krigingEstimate(nbDim, n, beta, points, solution, targets + static_cast<std::int64_t>(t) * nbDim);
}
