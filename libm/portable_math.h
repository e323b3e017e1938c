// exp, log, pow and hypot as every build of the add-in computes them: one
// copy of the code, compiled by the project from the C library's portable
// source (libm/CMakeLists.txt) with the same flags for every target, so that
// Linux, 64-bit and 32-bit Windows give the same bits for every argument,
// whatever the processor or the system's mathematical library. Values that
// reach a worksheet call these, never the runtime library's functions.
//
// Each is accurate to within one unit in the last place (exp, log and pow to
// about 0.52) and follows the C standard for zeros, infinities and NaN.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

double tavlera_exp(double x);
double tavlera_log(double x);
double tavlera_pow(double x, double y);
double tavlera_hypot(double x, double y);

#ifdef __cplusplus
}

namespace portable {

[[nodiscard]] inline double exp(double x) noexcept { return tavlera_exp(x); }
[[nodiscard]] inline double log(double x) noexcept { return tavlera_log(x); }
[[nodiscard]] inline double pow(double x, double y) noexcept { return tavlera_pow(x, y); }
[[nodiscard]] inline double hypot(double x, double y) noexcept { return tavlera_hypot(x, y); }

} // namespace portable
#endif
