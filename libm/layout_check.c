/* Compiled with the C library's headers: the tables' layouts that
   pow_tables.h declares for other code are the library's own. */
#include <stddef.h>

#include "math_config.h"
#define TAVLERA_LIBM_LAYOUTS_ONLY
#include "libm/pow_tables.h"

#define SAME_FIELD(ours, theirs, field) \
    _Static_assert (offsetof (struct ours, field) == offsetof (struct theirs, field), #field)

SAME_FIELD (tavlera_exp_layout, exp_data, invln2N);
SAME_FIELD (tavlera_exp_layout, exp_data, negln2hiN);
SAME_FIELD (tavlera_exp_layout, exp_data, negln2loN);
SAME_FIELD (tavlera_exp_layout, exp_data, poly);
SAME_FIELD (tavlera_exp_layout, exp_data, shift);
SAME_FIELD (tavlera_exp_layout, exp_data, tab);
_Static_assert (sizeof (struct tavlera_exp_layout) == sizeof (struct exp_data), "exp_data");
_Static_assert (TAVLERA_EXP_TABLE_BITS == EXP_TABLE_BITS && EXP_POLY_ORDER == 5, "exp tables");

SAME_FIELD (tavlera_pow_log_layout, pow_log_data, ln2hi);
SAME_FIELD (tavlera_pow_log_layout, pow_log_data, ln2lo);
SAME_FIELD (tavlera_pow_log_layout, pow_log_data, poly);
SAME_FIELD (tavlera_pow_log_layout, pow_log_data, tab);
_Static_assert (sizeof (struct tavlera_pow_log_layout) == sizeof (struct pow_log_data), "pow_log_data");
_Static_assert (TAVLERA_POW_LOG_TABLE_BITS == POW_LOG_TABLE_BITS && POW_LOG_POLY_ORDER == 8, "pow tables");
