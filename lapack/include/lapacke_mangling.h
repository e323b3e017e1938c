/*
 * Names each Fortran routine in lower case with one trailing underscore, as LAPACK_GLOBAL(dgesv,
 * DGESV) gives dgesv_.
 */
#ifndef LAPACK_HEADER_INCLUDED
#define LAPACK_HEADER_INCLUDED
#define LAPACK_GLOBAL(lcname, UCNAME) lcname##_
#endif
