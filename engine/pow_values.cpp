// This file is compiled with -ffp-contract=off: no product and sum may fuse,
// or the lanes would differ from portable::pow in their last bits.
#include "engine/pow_values.h"

#include "libm/pow_lanes.h"
#include "libm/portable_math.h"

#ifdef TAVLERA_X86_KERNELS
namespace {

constexpr std::int32_t nbVectorsPerGroup(std::int32_t /*lanes*/)
{
    return 1;
}

using PowValues = void (*)(const double* x, double y, double* values, std::int64_t n) noexcept;

} // namespace

#define TAVLERA_KERNEL_FILE "engine/pow_values_kernel.inc"
#include "engine/vector_kernels.inc"
#undef TAVLERA_KERNEL_FILE
#endif

void powValues(const double* x, double y, double* values, std::int64_t n, VectorKernel kernel) noexcept
{
#ifdef TAVLERA_X86_KERNELS
    if (const PowValues lanes = vectorKernelEntry(kernel, PowValues{}); lanes != nullptr)
        return lanes(x, y, values, n);
#else
    (void)kernel;
#endif
    for (std::int64_t i = 0; i < n; ++i)
        values[i] = portable::pow(x[i], y);
}
