/* Included before every compiled file of the library (-include): the
   functions and their tables take names of the add-in's own, so that no
   runtime library's exp, log, pow or hypot, nor its internal helpers, can
   stand in for them or collide with them at link time. */
#define __exp tavlera_exp
#define __log tavlera_log
#define __pow tavlera_pow
#define __hypot tavlera_hypot
#define __exp_data tavlera_exp_data
#define __log_data tavlera_log_data
#define __pow_log_data tavlera_pow_log_data
#define __math_oflow tavlera_math_oflow
#define __math_uflow tavlera_math_uflow
#define __math_may_uflow tavlera_math_may_uflow
#define __math_divzero tavlera_math_divzero
#define __math_invalid tavlera_math_invalid
#define __math_check_oflow tavlera_math_check_oflow
#define __math_check_uflow tavlera_math_check_uflow

#define attribute_hidden __attribute__ ((visibility ("hidden")))
#define __glibc_likely(cond) __builtin_expect ((cond), 1)
#define __glibc_unlikely(cond) __builtin_expect ((cond), 0)
#define __set_errno(value) (errno = (value))

/* The aliases under which the C library exports its functions: none here. */
#define hidden_def(name)
#define strong_alias(name, alias)
#define versioned_symbol(lib, local, symbol, version)
