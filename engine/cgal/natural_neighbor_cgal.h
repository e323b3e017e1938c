// Delaunay triangulation and Sibson natural-neighbour interpolation of
// two-dimensional points, behind plain C++ types. The implementation is the
// one translation unit that includes CGAL; nothing of CGAL crosses this
// header, and no exception leaves it.
//
// Sequence of one computation:
//   delaunayBuild -> nnpiCreate -> nnpiSetWmin -> nnpiInterpolatePoint per
//   target (visited in the order of nnTargetOrder) -> nnpiDestroy ->
//   delaunayDestroy -> release of the point array.
//
// The triangulation and the interpolator hold all their state themselves:
// separate computations may run at once on separate threads without a lock.
#pragma once

#include <cstdint>

// A sample (x, y and its value z) or a target (x and y; z receives the result).
struct NnPoint {
    double x;
    double y;
    double z;
};

// Delaunay triangulation of a point array.
struct NnDelaunay;
// Sibson natural-neighbour interpolator on a triangulation.
struct NnInterpolator;

enum class NnStatus : std::int32_t {
    done = 0,
    outOfMemory = 1,  // the heap or the engine's allocation seam refused a block
    failed = 2,       // anything else: a point that is not finite, an exception of the geometry code
};

// Triangulates the nbPoints points. The triangulation refers to the array
// instead of copying it (the values are read at every interpolation), so the
// array must outlive it. Samples that all lie on one line give a triangulation
// without triangles, at which every target is NaN. Null when the triangulation
// cannot be built; status then says why.
NnDelaunay* delaunayBuild(std::int32_t nbPoints, const NnPoint* points, NnStatus& status) noexcept;
// Releases a triangulation; null does nothing.
void delaunayDestroy(NnDelaunay* triangulation) noexcept;

// An interpolator on the triangulation (null gives null and leaves status
// alone). It accepts no target outside the hull until nnpiSetWmin says so.
NnInterpolator* nnpiCreate(NnDelaunay* triangulation, NnStatus& status) noexcept;
// Whether targets just outside the hull get a value; only the sign of wmin
// is read. A negative wmin (the engine passes -1e-6) accepts targets outside
// the convex hull by no more than nnOuterSnapTolerance times the diagonal of
// the samples' bounding box: they take the value at the nearest point of the
// hull. Such targets are outside only by the rounding of their coordinates;
// whatever lies farther out has no value. Zero or more accepts none.
void nnpiSetWmin(NnInterpolator* interpolator, double wmin) noexcept;
// Sets target.z to the natural-neighbour value at (target.x, target.y), NaN
// where the target has none. Returns done, or outOfMemory (z is then NaN and
// the computation cannot go on).
NnStatus nnpiInterpolatePoint(NnInterpolator* interpolator, NnPoint& target) noexcept;
// Releases an interpolator (before its triangulation); null does nothing.
void nnpiDestroy(NnInterpolator* interpolator) noexcept;

// Writes into order a permutation of 0 .. nbTargets-1 that visits the targets
// (x, y pairs, target after target) along a space-filling curve, targets with
// a coordinate that is not finite last. Consecutive targets then lie close
// together and each point location starts next to its answer.
void nnTargetOrder(std::int32_t nbTargets, const double* xy, std::int32_t* order) noexcept;

// Tolerances of the boundary, relative to the diagonal of the samples'
// bounding box.
inline constexpr double nnOuterSnapTolerance = 1e-9;  // outside the hull: nearest hull point's value
inline constexpr double nnInnerSnapTolerance = 1e-12; // inside, when the double coordinates fail: edge value
// Largest relative residual of the linear-precision check that accepts the
// double-precision coordinates of a target.
inline constexpr double nnResidualLimit = 1e-12;

// How the targets of an interpolator were answered, for tests and diagnostics.
struct NnPathCounts {
    std::int64_t nbSibson;         // double-precision coordinates, accepted by the residual check
    std::int64_t nbAtSample;       // on a sample: its value
    std::int64_t nbInnerSnapped;   // inside within the inner tolerance of a hull edge: the edge's value
    std::int64_t nbExact;          // recomputed with exact constructions
    std::int64_t nbOuterSnapped;   // outside within the outer tolerance: nearest hull point's value
    std::int64_t nbWithoutValue;   // NaN
};
NnPathCounts nnpiPathCounts(const NnInterpolator* interpolator) noexcept;
