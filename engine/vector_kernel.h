// The vector kernels of the engine's hot loops, chosen at run time. Every
// kernel computes, lane by lane, the scalar code's operations in the scalar
// code's order, with no fused operation, so all give the same bits.
#pragma once

enum class VectorKernel { scalar, sse2, avx2, avx512 };

// Whether the processor runs the kernel (scalar: always).
[[nodiscard]] bool vectorKernelAvailable(VectorKernel kernel) noexcept;

// The widest kernel the processor runs.
[[nodiscard]] VectorKernel fastestVectorKernel() noexcept;
