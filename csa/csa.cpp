// The C interface of the approximator over csalib::Spline. No function lets an
// exception escape: a failed allocation becomes CSA_OUT_OF_MEMORY.
#include "csa/csa.h"
#include "csa/spline.h"

#include <limits>
#include <new>
#include <vector>

// The state behind the opaque handle: settings, points and deviations collect here until
// csa_calculatespline runs the spline build and then frees the inputs.
struct csa {
    csalib::Settings settings;
    std::vector<point> points;
    std::vector<double> sigma;  // empty when no deviations were given
    int inputStatus = CSA_OK;   // the first fault met while points or deviations were added
    // The status doubles as the run-once flag: any value other than CSA_NOT_CALCULATED makes later
    // add and build calls return at once.
    int status = CSA_NOT_CALCULATED;
    csalib::Spline spline;
};

namespace {

bool isCalculated(const csa* a) noexcept
{
    return a->status != CSA_NOT_CALCULATED;
}

void noteInputFault(csa* a, int status) noexcept
{
    // Only the first fault is kept, so a later out-of-memory cannot hide an earlier invalid-points
    // report.
    if (a->inputStatus == CSA_OK)
        a->inputStatus = status;
}

template <class T>
void release(std::vector<T>& v) noexcept
{
    // Swapping with an empty vector gives up the capacity, which clear() would keep.
    std::vector<T>().swap(v);
}

} // namespace

extern "C" {

csa* csa_create(void)
{
    // The nothrow form yields null on failure instead of throwing across the C boundary.
    return new (std::nothrow) csa;
}

void csa_destroy(csa* a)
{
    delete a;
}

void csa_addpoints(csa* a, int n, point points[])
{
    // A count of zero is a silent no-op, while a negative count or a null array is recorded as a
    // fault.
    if (a == nullptr || isCalculated(a) || n == 0)
        return;
    if (n < 0 || points == nullptr) {
        noteInputFault(a, CSA_INVALID_POINTS);
        return;
    }
    try {
        a->points.insert(a->points.end(), points, points + n);
    } catch (...) {
        noteInputFault(a, CSA_OUT_OF_MEMORY);
    }
}

void csa_addstd(csa* a, int n, double std[])
{
    // Unlike csa_addpoints, a null array is ignored here rather than recorded as a fault.
    if (a == nullptr || isCalculated(a) || std == nullptr || n == 0)
        return;
    if (n < 0) {
        noteInputFault(a, CSA_INVALID_STD);
        return;
    }
    try {
        a->sigma.insert(a->sigma.end(), std, std + n);
    } catch (...) {
        noteInputFault(a, CSA_OUT_OF_MEMORY);
    }
}

void csa_setnpmin(csa* a, int npmin)
{
    if (a != nullptr)
        a->settings.npmin = npmin;
}

void csa_setnpmax(csa* a, int npmax)
{
    if (a != nullptr)
        a->settings.npmax = npmax;
}

void csa_setk(csa* a, int k)
{
    if (a != nullptr)
        a->settings.k = k;
}

void csa_setnppc(csa* a, int nppc)
{
    if (a != nullptr)
        a->settings.nppc = nppc;
}

void csa_calculatespline(csa* a)
{
    if (a == nullptr || isCalculated(a))
        return;
    const bool hasSigma = !a->sigma.empty();
    // The checks run in order: a recorded input fault comes first, then a count mismatch (for
    // example, 10 points with 9 deviations gives CSA_INVALID_STD), and only then the build.
    if (a->inputStatus != CSA_OK)
        a->status = a->inputStatus;
    else if (hasSigma && a->sigma.size() != a->points.size())
        a->status = CSA_INVALID_STD;
    else {
        try {
            a->status = a->spline.build(a->points, hasSigma ? a->sigma.data() : nullptr, a->settings);
        } catch (...) {
            // The spline is emptied so that every query returns NaN.
            a->spline = csalib::Spline{};
            a->status = CSA_OUT_OF_MEMORY;
        }
    }
    // The grid and its coefficients are all that evaluation needs.
    release(a->points);
    // Both vectors are freed on every outcome, failures included, so the same data cannot be
    // corrected and rebuilt.
    release(a->sigma);
}

void csa_approximatepoint(csa* a, point* p)
{
    if (p == nullptr)
        return;
    // A null approximator yields NaN instead of being dereferenced.
    p->z = a != nullptr ? a->spline.evaluate(p->x, p->y) : std::numeric_limits<double>::quiet_NaN();
}

void csa_approximatepoints(csa* a, int n, point* points)
{
    if (points == nullptr)
        return;
    // A count of zero or less writes nothing.
    for (int i = 0; i < n; ++i)
        csa_approximatepoint(a, &points[i]);
}

int csa_getstatus(const csa* a)
{
    // A null handle reads as not calculated.
    return a != nullptr ? a->status : CSA_NOT_CALCULATED;
}

const char* csa_statustext(int status)
{
    // The texts are string literals that live for the whole program, so the caller must not free
    // them.
    switch (status) {
    case CSA_OK:
        return "spline built";
    case CSA_NOT_CALCULATED:
        return "spline not calculated";
    case CSA_TOO_FEW_POINTS:
        return "too few points (fewer than 3, or fewer than npmin)";
    case CSA_INVALID_SETTINGS:
        return "invalid settings (need npmin >= 3, npmax > npmin, k >= 1, nppc >= 1)";
    case CSA_INVALID_POINTS:
        return "invalid points (a non-finite x or y, or a null array)";
    case CSA_INVALID_STD:
        return "invalid standard deviations (each must be finite and > 0, one per point)";
    case CSA_NO_EXTENT:
        return "the points have no extent in x or in y";
    case CSA_GRID_TOO_LARGE:
        return "the cell size gives a grid out of proportion to the data";
    case CSA_NO_PRIMARY_SQUARE:
        return "no square inside the grid holds a point";
    case CSA_GATHERING_FAILED:
        return "a local fit found no usable set of points";
    case CSA_SVD_FAILED:
        return "a singular value decomposition did not converge";
    case CSA_OUT_OF_MEMORY:
        return "out of memory";
    default:
        return "unknown status";
    }
}

} // extern "C"
