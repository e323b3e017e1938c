// exp, log, pow and hypot as every build of the add-in computes them: one
// copy of the code, compiled by the project from the C library's portable
// source (libm/CMakeLists.txt) to the same arithmetic on every target, so that
// Linux, 64-bit and 32-bit Windows give the same bits for every argument,
// whatever the processor or the system's mathematical library. Values that
// reach a worksheet call these, never the runtime library's functions.
//
// Each is accurate to within one unit in the last place and follows the C
// standard for zeros, infinities and NaN. For the code compiled here, which
// uses no fused multiply-add, the C library's source documents worst-case
// errors of 0.511 units in the last place for exp, 0.520 for log and 0.54 for
// pow, and an expected 0.792 for hypot. On their samples the tests
// (tests/libm) find exp, log and pow within 0.52 of the exact value, and
// hypot within 1.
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
