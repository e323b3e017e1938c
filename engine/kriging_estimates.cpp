// The estimates of kriging over all samples at many targets, several targets
// at a time in vector lanes. This file is compiled with -ffp-contract=off: no
// product and sum may fuse, or the lanes would differ from krigingEstimate in
// their last bits.
#include "engine/engine.h"
#include "engine/kriging_system.h"
#include "engine/power_of_squared.h"
#include "engine/vector_kernel.h"
#include "libm/pow_lanes.h"

#include <cmath>

#ifdef TAVLERA_X86_KERNELS
namespace {

// Targets of more parameters go one at a time through krigingEstimate.
constexpr std::int32_t maxVectorDim = 8;

constexpr std::int32_t nbVectorsPerGroup(std::int32_t /*lanes*/)
{
    return 2;
}

using EstimateGroups = std::int32_t (*)(std::int32_t nbDim, std::int32_t n, double e, const double* points,
                                        const double* solution, std::int32_t nbTargets, const double* targets,
                                        double* estimates) noexcept;

} // namespace

#define TAVLERA_KERNEL_FILE "engine/kriging_estimates_kernel.inc"
#include "engine/vector_kernels.inc"
#undef TAVLERA_KERNEL_FILE
#endif

void krigingEstimates(std::int32_t nbDim, std::int32_t n, double beta, const double* points,
                      const double* solution, std::int32_t nbTargets, const double* targets, double* estimates,
                      VectorKernel kernel) noexcept
{
    std::int32_t t = 0;
#ifdef TAVLERA_X86_KERNELS
    const EstimateGroups groups = vectorKernelEntry(kernel, EstimateGroups{});
    if (groups != nullptr && nbDim <= maxVectorDim)
        t = groups(nbDim, n, beta * 0.5, points, solution, nbTargets, targets, estimates);
#endif
    for (; t < nbTargets; ++t)
        estimates[t] =
            krigingEstimate(nbDim, n, beta, points, solution, targets + static_cast<std::int64_t>(t) * nbDim);
}
