/* Raising the underflow flag for a tiny result changes no value. */
#pragma once
#define math_check_force_underflow_nonneg(x) ((void) 0)
