// A k-d tree over the samples of one call: the searches of nearest-neighbour
// interpolation and of local kriging, answered exactly as the plain scans
// over every sample answer them.
//
// Every distance is squaredDistance of the sample and the target, computed as
// the scans compute it, so a search finds the very samples, at the very same
// distances, that a scan finds. A subtree is left out only when the distance
// from the target to its bounding box exceeds the distance it is compared
// with; that box distance is a lower bound of every computed distance inside
// the box, because it is computed by the same sum of the same kind of terms
// from coordinate differences that are no larger, and rounding to nearest is
// monotonic. (squaredDistance(a, b) and squaredDistance(b, a) agree to the
// bit, as a - b is exactly -(b - a).)
//
// The searches need a target of finite coordinates and points of finite
// coordinates; pointsSuitIndex tells whether an index pays and may be built.
#pragma once

#include "engine/memory.h"

#include <cstdint>

// True when an index over the points pays for nbQueries searches (enough
// points and enough searches) and every coordinate of the points is finite.
bool pointsSuitIndex(std::int32_t nbDim, std::int32_t nbPoints, const double* points,
                     std::int64_t nbQueries) noexcept;

// True when every coordinate of the point is finite.
bool isFinitePoint(std::int32_t nbDim, const double* point) noexcept;

class SpatialIndex
{
public:
    SpatialIndex() = default;
    SpatialIndex(const SpatialIndex&) = delete;
    SpatialIndex& operator=(const SpatialIndex&) = delete;

    // Builds the tree over nbPoints >= 1 points of nbDim coordinates, point
    // after point; the points must stay in place, unchanged, while the index
    // serves. Its arrays come from the engine's heap; false when one is
    // refused (what was obtained is released with the index).
    [[nodiscard]] bool build(std::int32_t nbDim, std::int32_t nbPoints, const double* points) noexcept;

    // The point of smallest squaredDistance to the target, the lowest index
    // among equally near points: the answer of the scan that keeps the first
    // point and replaces it only by a strictly nearer one. start is any point
    // index, the first candidate (a nearby point, such as the answer for the
    // previous target, saves work).
    [[nodiscard]] std::int32_t nearest(const double* target, std::int32_t start) const noexcept;

    // The points whose squaredDistance to the target is at most bound, in no
    // particular order, into found; the search stops once limit + 1 are found.
    // Returns their number, limit + 1 when more than limit qualify.
    std::int32_t collectWithin(const double* target, double bound, std::int32_t limit,
                               std::int32_t* found) const noexcept;

    // Every point whose squaredDistance to the target is at most the k-th
    // smallest of them (1 <= k <= nbPoints), in no particular order, into
    // found, and their distances at the same positions into foundDistances
    // (both with room for nbPoints); heap is work space for k doubles.
    // Returns their number: k, or more when several points share the k-th
    // smallest distance.
    std::int32_t collectNearest(const double* target, std::int32_t k, double* heap, std::int32_t* found,
                                double* foundDistances) const noexcept;

private:
    template <class Dim>
    std::int32_t nearestIn(Dim dim, const double* target, std::int32_t start) const noexcept;
    template <class Dim>
    std::int32_t collectWithinIn(Dim dim, const double* target, double bound, std::int32_t limit,
                                 std::int32_t* found) const noexcept;
    template <class Dim>
    std::int32_t collectNearestIn(Dim dim, const double* target, std::int32_t k, double* heap,
                                  std::int32_t* found, double* foundDistances) const noexcept;
    // The depth-first walk shared by the searches: the nearer child first, a
    // subtree skipped when its box distance exceeds limit (read afresh at
    // every step, as the searches narrow it). visitLeaf(first, end) scans the
    // points at those positions of the leaf order and returns false to end
    // the walk.
    template <class Dim, class VisitLeaf>
    void walk(Dim dim, const double* target, const double& limit, VisitLeaf visitLeaf) const noexcept;
    template <class Dim>
    double boxDistance(Dim dim, std::int32_t node, const double* target) const noexcept;

    std::int32_t nbDim_ = 0;
    std::int32_t nbPoints_ = 0;
    const double* points_ = nullptr;
    std::int32_t firstLeaf_ = 0;          // nodes from here on are leaves
    EngineArray<double> coordinates_;     // the points in the order of the leaves
    EngineArray<std::int32_t> indices_;   // their indices among the given points
    EngineArray<std::int32_t> ranges_;    // per node: first and end position in the leaf order
    EngineArray<double> boxes_;           // per node: smallest then largest coordinates
};
