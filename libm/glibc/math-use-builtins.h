/* Plain comparisons, the same code on every target. */
#pragma once
#define USE_FMAX_BUILTIN 0
#define USE_FMIN_BUILTIN 0
