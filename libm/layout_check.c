/* Compiled with the C library's own math_config.h: the declarations that
   pow_tables.h gives other code (pow_lanes.h) describe the library's tables
   member by member, and the library is configured for the computation that
   pow_lanes.h copies. A failed assertion stops the build. */
#include <stddef.h>

#include "math_config.h"
#define TAVLERA_LIBM_LAYOUTS_ONLY
#include "libm/pow_tables.h"

/* A member of struct s, or of an entry of its table, for __typeof__ and
   sizeof. */
#define MEMBER(s, member) (((const struct s *) 0)->member)
#define ENTRY(s) (MEMBER (s, tab)[0])

/* The member at the same offset, of the same type: for an array, of the same
   element type and count, so that each index reads the same element. */
#define SAME_MEMBER(ours, theirs, member)                                          \
  _Static_assert (offsetof (struct ours, member) == offsetof (struct theirs, member) \
                  && __builtin_types_compatible_p (__typeof__ (MEMBER (ours, member)), \
                                                   __typeof__ (MEMBER (theirs, member))), \
                  #theirs "." #member)

/* A field of an entry of the table `tab`, at the same offset in the entry
   and of the same type. */
#define SAME_ENTRY_FIELD(ours, theirs, field)                                    \
  _Static_assert (offsetof (__typeof__ (ENTRY (ours)), field)                      \
                      == offsetof (__typeof__ (ENTRY (theirs)), field)             \
                  && __builtin_types_compatible_p (__typeof__ (ENTRY (ours).field), \
                                                   __typeof__ (ENTRY (theirs).field)), \
                  #theirs ".tab[i]." #field)

/* The tables of exp, which pow's last step reads: every member, in order.
   pow_lanes.h reads invln2N, negln2hiN, negln2loN, shift, poly[0] to poly[3]
   (glibc's C2 to C5: poly[k - EXP_POLY_ORDER] for k = 5 to 8) and pairs of
   tab[2i] and tab[2i + 1]. */
SAME_MEMBER (tavlera_exp_layout, exp_data, invln2N);
SAME_MEMBER (tavlera_exp_layout, exp_data, negln2hiN);
SAME_MEMBER (tavlera_exp_layout, exp_data, negln2loN);
SAME_MEMBER (tavlera_exp_layout, exp_data, poly);
SAME_MEMBER (tavlera_exp_layout, exp_data, shift);
SAME_MEMBER (tavlera_exp_layout, exp_data, exp2_shift);
SAME_MEMBER (tavlera_exp_layout, exp_data, exp2_poly);
SAME_MEMBER (tavlera_exp_layout, exp_data, tab);
_Static_assert (sizeof (struct tavlera_exp_layout) == sizeof (struct exp_data), "exp_data");
_Static_assert (TAVLERA_EXP_TABLE_BITS == EXP_TABLE_BITS && EXP_POLY_ORDER == 5, "exp tables");
_Static_assert (sizeof MEMBER (exp_data, poly) / sizeof MEMBER (exp_data, poly)[0] == 4
                && sizeof MEMBER (exp_data, tab) / sizeof MEMBER (exp_data, tab)[0] == 2 << EXP_TABLE_BITS,
                "exp_data.poly holds C2 to C5, exp_data.tab a pair per interval");

/* The tables of pow's logarithm: every member, in order, and every field of
   an entry of tab, in order. pow_lanes.h reads ln2hi, ln2lo, poly[0] to
   poly[6] (glibc's A[0] to A[6]) and the invc, logc and logctail of
   tab[i]. */
SAME_MEMBER (tavlera_pow_log_layout, pow_log_data, ln2hi);
SAME_MEMBER (tavlera_pow_log_layout, pow_log_data, ln2lo);
SAME_MEMBER (tavlera_pow_log_layout, pow_log_data, poly);
_Static_assert (offsetof (struct tavlera_pow_log_layout, tab) == offsetof (struct pow_log_data, tab)
                && sizeof MEMBER (tavlera_pow_log_layout, tab) == sizeof MEMBER (pow_log_data, tab)
                && sizeof ENTRY (tavlera_pow_log_layout) == sizeof ENTRY (pow_log_data),
                "pow_log_data.tab");
SAME_ENTRY_FIELD (tavlera_pow_log_layout, pow_log_data, invc);
SAME_ENTRY_FIELD (tavlera_pow_log_layout, pow_log_data, pad);
SAME_ENTRY_FIELD (tavlera_pow_log_layout, pow_log_data, logc);
SAME_ENTRY_FIELD (tavlera_pow_log_layout, pow_log_data, logctail);
_Static_assert (sizeof (struct tavlera_pow_log_layout) == sizeof (struct pow_log_data), "pow_log_data");
_Static_assert (TAVLERA_POW_LOG_TABLE_BITS == POW_LOG_TABLE_BITS && POW_LOG_POLY_ORDER == 8, "pow tables");
_Static_assert (sizeof MEMBER (pow_log_data, poly) / sizeof MEMBER (pow_log_data, poly)[0] == 7
                && sizeof MEMBER (pow_log_data, tab) / sizeof ENTRY (pow_log_data) == 1 << POW_LOG_TABLE_BITS,
                "pow_log_data.poly holds A[0] to A[6], pow_log_data.tab an entry per interval");

/* The computation pow_lanes.h copies: the rounding to an integer by adding
   and subtracting exp_data.shift (not TOINT_INTRINSICS), and no fused
   multiply-add (the code under __FP_FAST_FMA computes r and the low parts of
   log(x) and y log(x) otherwise). */
_Static_assert (!TOINT_INTRINSICS, "pow_lanes.h rounds with exp_data.shift");
#ifdef __FP_FAST_FMA
#error "pow_lanes.h copies the code that glibc compiles without FMA"
#endif
