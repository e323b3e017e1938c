/* The tables of tavlera_pow and tavlera_exp (libm/CMakeLists.txt), for code
   that computes pow the same way elsewhere (pow_lanes.h). The layouts are the
   C library's. layout_check.c, compiled with the library's math_config.h,
   fails the build unless: each member below has the offset and the type of
   the library's member of that name (for an array, its element type and
   count, so that an index reads the same element); each field of an entry of
   the logarithm's table has the offset and type of the library's, and the
   entries the same size; both structures have the library's size; the table
   sizes and the polynomials' orders are those below; and the library rounds
   with `shift` and without FMA, as pow_lanes.h does.
   What the checks cannot see, the pins do: the tables' values, and the
   constants pow_lanes.h copies from the library's e_pow.c (the reduction's
   offset, the bounds of the common case), are those of the glibc version
   whose files glibc-sources.sha256 pins. */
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
