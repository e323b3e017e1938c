/* Double arithmetic is evaluated in double (math_private.h checks it). */
#pragma once
#define math_narrow_eval(x) (x)
