/* Bivariate cubic spline approximation of scattered data.
 *
 * The approximator lays a grid of square cells over the data, fits a local
 * polynomial (cubic when the data allow, else of lower degree) by least squares
 * on one triangle of every other cell, and completes a C1 cubic spline on the
 * criss-cross triangulation of the grid from the smoothness conditions between
 * the patches. The result is an approximation: it need not pass through the
 * data.
 *
 * Use: csa_create, csa_addpoints (once or more), optionally the setters and
 * csa_addstd, csa_calculatespline once, then csa_approximatepoint for every
 * query, and csa_destroy. An approximator keeps no state outside itself, so
 * separate approximators may be used on separate threads at once.
 *
 * Nothing here ends the process or writes to the standard streams. A spline
 * that cannot be built evaluates to NaN everywhere and csa_getstatus tells why.
 * Queries outside the grid, or where the spline has no coefficients, give NaN.
 */
#ifndef TAVLERA_CSA_H
#define TAVLERA_CSA_H

/* One data or query point. The same three doubles, under the same guard, as
 * other scattered-data libraries declare, so that both headers can be used
 * together. */
#if !defined(_POINT_STRUCT)
#define _POINT_STRUCT
typedef struct {
    double x;
    double y;
    double z;
} point;
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct csa;
typedef struct csa csa;

/* What csa_getstatus reports. */
enum {
    CSA_OK = 0,                /* the spline is built */
    CSA_NOT_CALCULATED = 1,    /* csa_calculatespline has not run yet */
    CSA_TOO_FEW_POINTS = 2,    /* fewer than 3 points, or fewer than npmin */
    CSA_INVALID_SETTINGS = 3,  /* npmin < 3, npmax <= npmin, k < 1 or nppc < 1 */
    CSA_INVALID_POINTS = 4,    /* a point with a non-finite x or y, or a null array */
    CSA_INVALID_STD = 5,       /* a standard deviation that is not finite and > 0, or a count that
                                  differs from the number of points */
    CSA_NO_EXTENT = 6,         /* all x equal, or all y equal */
    CSA_GRID_TOO_LARGE = 7,    /* the cell size gives a grid out of proportion to the data */
    CSA_NO_PRIMARY_SQUARE = 8, /* every point lies in the outer margin of the grid */
    CSA_GATHERING_FAILED = 9,  /* a local fit found no usable set of points at any radius */
    CSA_SVD_FAILED = 10,       /* a singular value decomposition did not converge */
    CSA_OUT_OF_MEMORY = 11
};

/* A new approximator with the defaults npmin 3, npmax 40, k 140, nppc 5, or
 * null when memory runs out. */
csa* csa_create(void);
/* Releases everything the approximator owns (never the caller's arrays). Null
 * does nothing. */
void csa_destroy(csa* a);

/* Appends n points; the sets of several calls accumulate. The points are
 * copied. Ignored after csa_calculatespline. */
void csa_addpoints(csa* a, int n, point points[]);
/* Appends n standard deviations, one per point in the order of the points; a
 * null array is ignored. Rows of the local fits are weighted by 1/std, and
 * thinning prefers the smaller std. Ignored after csa_calculatespline. */
void csa_addstd(csa* a, int n, double std[]);

/* Minimum number of points of one local fit (default 3). */
void csa_setnpmin(csa* a, int npmin);
/* Number of gathered points above which the set is thinned (default 40). */
void csa_setnpmax(csa* a, int npmax);
/* Largest accepted condition number of a local fit (default 140). */
void csa_setk(csa* a, int k);
/* Average number of points per cell, which sets the cell size (default 5). */
void csa_setnppc(csa* a, int nppc);

/* Builds the spline from the points added so far; runs once, later calls do
 * nothing. */
void csa_calculatespline(csa* a);

/* Writes into p->z the spline's value at (p->x, p->y), or NaN. */
void csa_approximatepoint(csa* a, point* p);
/* csa_approximatepoint for each of the n points in order. */
void csa_approximatepoints(csa* a, int n, point* points);

/* CSA_OK once the spline is built, else why there is none. */
int csa_getstatus(const csa* a);
/* A short English description of a status. */
const char* csa_statustext(int status);

#ifdef __cplusplus
}
#endif

#endif
