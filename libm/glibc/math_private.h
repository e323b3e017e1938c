/* Stands in for the C library's internal header. The arithmetic must be
   that of double: with x87 intermediates (i686 without SSE2) the results
   would differ from every other build. */
#pragma once
#include <math.h>
_Static_assert (sizeof (double_t) == sizeof (double), "double_t must be double: build i686 with -msse2 -mfpmath=sse");
