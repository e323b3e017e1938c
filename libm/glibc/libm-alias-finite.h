/*
 * libm_alias_finite expands to nothing, so no alias name is defined for any function.
 */
#pragma once
#define libm_alias_finite(from, to)
