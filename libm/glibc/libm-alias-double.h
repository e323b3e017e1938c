/*
 * Both alias macros expand to nothing, so no extra name is exported for any double function.
 */
#pragma once
#define libm_alias_double(from, to)
#define libm_alias_double_other(from, to)
