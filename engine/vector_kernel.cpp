/*
 * Tells which vector kernels the running processor supports, and picks the widest of them by
 * trying avx512, then avx2, then sse2, falling back to the scalar kernel, which is always
 * available.
 */
#include "engine/vector_kernel.h"

#include <initializer_list>

bool vectorKernelAvailable(VectorKernel kernel) noexcept
{
    switch (kernel) {
    case VectorKernel::scalar:
        return true;
#ifdef TAVLERA_X86_KERNELS
    case VectorKernel::sse2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2");
    case VectorKernel::avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    case VectorKernel::avx512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f");
#endif
    // Without TAVLERA_X86_KERNELS, every kernel but scalar lands here and is reported unavailable.
    default:
        return false;
    }
}

VectorKernel fastestVectorKernel() noexcept
{
    for (const VectorKernel kernel : {VectorKernel::avx512, VectorKernel::avx2, VectorKernel::sse2})
        if (vectorKernelAvailable(kernel))
            return kernel;
    return VectorKernel::scalar;
}
