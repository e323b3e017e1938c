/* The tables of tavlera_pow and tavlera_exp (libm/CMakeLists.txt), for code
   that computes pow the same way elsewhere (pow_lanes.h). The layouts are the
   C library's; layout_check.c, compiled with its headers, fails the build if
   they ever differ. */
#pragma once

#include <stdint.h>

#define TAVLERA_EXP_TABLE_BITS 7
#define TAVLERA_POW_LOG_TABLE_BITS 7

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__ELF__)
#define TAVLERA_LIBM_HIDDEN __attribute__((visibility("hidden")))
#else
#define TAVLERA_LIBM_HIDDEN
#endif

struct tavlera_exp_layout {
    double invln2N;
    double negln2hiN;
    double negln2loN;
    double poly[4];
    double shift;
    double exp2_shift;
    double exp2_poly[5];
    uint64_t tab[2 * (1 << TAVLERA_EXP_TABLE_BITS)];
};

struct tavlera_pow_log_layout {
    double ln2hi;
    double ln2lo;
    double poly[7];
    struct {
        double invc, pad, logc, logctail;
    } tab[1 << TAVLERA_POW_LOG_TABLE_BITS];
};

/* layout_check.c sees the library's own declarations of these. */
#ifndef TAVLERA_LIBM_LAYOUTS_ONLY
extern const struct tavlera_exp_layout tavlera_exp_data TAVLERA_LIBM_HIDDEN;
extern const struct tavlera_pow_log_layout tavlera_pow_log_data TAVLERA_LIBM_HIDDEN;
#endif

#ifdef __cplusplus
}
#endif
