/* The three routines of LAPACK and LAPACKE that the add-in supplies itself.
 * Those of the reference source would print, end the process (a Fortran
 * STOP takes Excel down with it) or read the environment into a global on
 * the first call. Each caller sees a bad argument in the info it gets back.
 */
#include <stddef.h>

#include "lapacke.h"

/* Called by every LAPACK and BLAS routine that refuses an argument. The
 * routine returns at once after it, with info set. The length is the hidden
 * length of the Fortran name. */
void xerbla_(const char* name, const int* info, size_t nameLength);

void xerbla_(const char* name, const int* info, size_t nameLength)
{
    (void)name;
    (void)info;
    (void)nameLength;
}

void LAPACKE_xerbla(const char* name, lapack_int info)
{
    (void)name;
    (void)info;
}

/* LAPACKE always checks its matrices for NaN. */
int LAPACKE_get_nancheck(void)
{
    return 1;
}
