// The vector kernels of the engine's hot loops, chosen at run time. Every
// kernel computes, lane by lane, the scalar code's operations in the scalar
// code's order, with no fused operation, so all give the same bits.
#pragma once

// Where the x86 kernels exist: GCC or Clang on x86 (engine/vector_kernels.inc).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TAVLERA_X86_KERNELS 1
#endif

enum class VectorKernel { scalar, sse2, avx2, avx512 };

// Whether the processor runs the kernel (scalar: always).
[[nodiscard]] bool vectorKernelAvailable(VectorKernel kernel) noexcept;

// The widest kernel the processor runs.
[[nodiscard]] VectorKernel fastestVectorKernel() noexcept;
