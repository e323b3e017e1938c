/*
 * Sets LIBM_SVID_COMPAT to 0, so any check of it under #if takes its false branch.
 */
#pragma once
#define LIBM_SVID_COMPAT 0
