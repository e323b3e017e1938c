// Delaunay triangulation and Sibson natural-neighbour interpolation on CGAL.
//
// The triangulation uses exact predicates with double-precision
// constructions, so whether a target lies inside the hull, on a hull edge, on
// a sample or outside is decided exactly. The Sibson coordinates themselves
// are built from circumcentres in double precision, which loses accuracy for
// targets very close to a hull edge. Every target's coordinates are therefore
// checked with the linear-precision identity of Sibson's coordinates
// (sum w * (xi - p) = 0); the rare targets that fail are either on a hull edge
// to within the inner tolerance (they take the edge's value) or recomputed
// with exact constructions on a second triangulation, built the first time a
// target needs it.
//
// Every entry point is noexcept: CGAL reports failed preconditions and
// assertions by exceptions, and none of them may leave the engine.
#include "engine/cgal/natural_neighbor_cgal.h"

#include "engine/cgal/rational_to_double.h"
#include "engine/memory.h"
#include "libm/portable_math.h"

// CGAL keeps scratch objects in static thread_local variables. With mingw-w64
// the destructor of a thread_local object in a DLL runs when the thread ends,
// after the object's storage has been freed: the heap is corrupted by every
// thread that ends after using them, and Excel ends its calculation threads
// when it likes. There each thread's objects are made on the heap once and
// kept (a few hundred bytes a thread); the variable holds only a reference.
#ifdef __MINGW32__
#define CGAL_TSS_H
#define CGAL_STATIC_THREAD_LOCAL_VARIABLE_0(TYPE, VAR) static thread_local TYPE& VAR = *new TYPE()
#define CGAL_STATIC_THREAD_LOCAL_VARIABLE(TYPE, VAR, ARG1) static thread_local TYPE& VAR = *new TYPE(ARG1)
#define CGAL_STATIC_THREAD_LOCAL_VARIABLE_2(TYPE, VAR, ARG1, ARG2) \
    static thread_local TYPE& VAR = *new TYPE(ARG1, ARG2)
#define CGAL_STATIC_THREAD_LOCAL_VARIABLE_3(TYPE, VAR, ARG1, ARG2, ARG3) \
    static thread_local TYPE& VAR = *new TYPE(ARG1, ARG2, ARG3)
#define CGAL_STATIC_THREAD_LOCAL_VARIABLE_4(TYPE, VAR, ARG1, ARG2, ARG3, ARG4) \
    static thread_local TYPE& VAR = *new TYPE(ARG1, ARG2, ARG3, ARG4)
#endif

// Before any kernel: how an exact rational of Boost integers takes a double.
#include <CGAL/Quotient.h>
#include <CGAL/boost_mp.h>

namespace CGAL {

// CGAL's own split of a double into a quotient of Boost integers doubles the
// numerator and the denominator in double arithmetic until the numerator is
// whole: below about 2^-970 the denominator overflows to infinity and the
// conversion throws, inside the exact constructions, from a sample or target
// that has such a coordinate. This split is exact for every finite double.
template <>
struct Split_double<boost::multiprecision::cpp_int> {
    void operator()(double value, boost::multiprecision::cpp_int& numerator,
                    boost::multiprecision::cpp_int& denominator) const
    {
        splitDouble(value, numerator, denominator);
    }
};

} // namespace CGAL

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/function_objects.h>
#include <CGAL/natural_neighbor_coordinates_2.h>
#include <CGAL/spatial_sort.h>

#include <boost/iterator/counting_iterator.hpp>
#include <boost/iterator/transform_iterator.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;
using Epeck = CGAL::Exact_predicates_exact_constructions_kernel;

// A vertex carries the index of its sample in the point array.
template <class Kernel>
using DelaunayOf = CGAL::Delaunay_triangulation_2<
    Kernel, CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_with_info_2<std::int32_t, Kernel>>>;

using Dt = DelaunayOf<Epick>;
using ExactDt = DelaunayOf<Epeck>;

constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

bool isFinite(double x, double y) noexcept
{
    return std::isfinite(x) && std::isfinite(y);
}

// (point, index) pairs straight from the point array, for bulk insertion.
template <class Point>
struct IndexedPoint {
    const NnPoint* points;
    std::pair<Point, std::int32_t> operator()(std::int32_t i) const
    {
        return {Point(points[i].x, points[i].y), i};
    }
};

template <class Triangulation>
void triangulate(Triangulation& dt, std::int32_t nbPoints, const NnPoint* points)
{
    using Point = typename Triangulation::Point;
    const IndexedPoint<Point> indexed{points};
    dt.insert(boost::make_transform_iterator(boost::counting_iterator<std::int32_t>(0), indexed),
              boost::make_transform_iterator(boost::counting_iterator<std::int32_t>(nbPoints), indexed));
}

// Coordinates in the order of the samples' indices, so that a target's value
// does not depend on where the walk of the point location entered.
template <class Coordinates>
void sortBySample(Coordinates& coordinates)
{
    std::sort(coordinates.begin(), coordinates.end(),
              [](const auto& a, const auto& b) { return a.first->info() < b.first->info(); });
}

// The point of a hull edge nearest to a target.
struct EdgeProjection {
    double distance = std::numeric_limits<double>::infinity();
    std::int32_t a = -1;
    std::int32_t b = -1;
    double t = 0;  // position along the edge from a (0) to b (1)
};

EdgeProjection projectOnEdge(const NnPoint* points, std::int32_t a, std::int32_t b, double px, double py) noexcept
{
    const double ax = points[a].x;
    const double ay = points[a].y;
    const double ex = points[b].x - ax;
    const double ey = points[b].y - ay;
    double t = ((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey);
    t = std::clamp(t, 0.0, 1.0);
    EdgeProjection projection;
    projection.distance = portable::hypot(px - (ax + t * ex), py - (ay + t * ey));
    projection.a = a;
    projection.b = b;
    projection.t = t;
    return projection;
}

// Linear interpolation along the edge; an end of the edge gives its value
// exactly.
double edgeValue(const NnPoint* points, const EdgeProjection& projection) noexcept
{
    const double t = projection.t;
    if (t == 0)
        return points[projection.a].z;
    if (t == 1)
        return points[projection.b].z;
    return (1 - t) * points[projection.a].z + t * points[projection.b].z;
}

} // namespace

// ---------------------------------------------------------------- triangulation

struct NnDelaunay {
    NnDelaunay(std::int32_t nbPoints_, const NnPoint* points_) : nbPoints(nbPoints_), points(points_) {}

    std::int32_t nbPoints;
    const NnPoint* points;
    Dt dt;
    double diagonal = 0;  // of the points' bounding box
};

NnDelaunay* delaunayBuild(std::int32_t nbPoints, const NnPoint* points, NnStatus& status) noexcept
{
    status = NnStatus::failed;
    if (nbPoints < 0 || (nbPoints > 0 && points == nullptr))
        return nullptr;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    for (std::int32_t i = 0; i < nbPoints; ++i) {
        const NnPoint& point = points[i];
        if (!isFinite(point.x, point.y))
            return nullptr;
        if (i == 0) {
            xMin = xMax = point.x;
            yMin = yMax = point.y;
        } else {
            xMin = std::min(xMin, point.x);
            xMax = std::max(xMax, point.x);
            yMin = std::min(yMin, point.y);
            yMax = std::max(yMax, point.y);
        }
    }

    void* block = engineAlloc(sizeof(NnDelaunay));
    if (block == nullptr) {
        status = NnStatus::outOfMemory;
        return nullptr;
    }
    NnDelaunay* triangulation = nullptr;
    try {
        triangulation = new (block) NnDelaunay(nbPoints, points);
        // Samples further apart than the largest double still get a finite
        // diagonal, so that the snap tolerances stay finite.
        triangulation->diagonal =
            std::min(portable::hypot(xMax - xMin, yMax - yMin), std::numeric_limits<double>::max());
        triangulate(triangulation->dt, nbPoints, points);
        status = NnStatus::done;
        return triangulation;
    } catch (const std::bad_alloc&) {
        status = NnStatus::outOfMemory;
    } catch (...) {
        status = NnStatus::failed;
    }
    if (triangulation != nullptr)
        triangulation->~NnDelaunay();
    engineFree(block);
    return nullptr;
}

void delaunayDestroy(NnDelaunay* triangulation) noexcept
{
    if (triangulation == nullptr)
        return;
    triangulation->~NnDelaunay();
    engineFree(triangulation);
}

// ---------------------------------------------------------------- interpolator

namespace {

// The triangulation with exact constructions, for the targets whose double
// coordinates fail the check.
struct ExactTriangulation {
    ExactDt dt;
    ExactDt::Face_handle hint;
    std::vector<std::pair<ExactDt::Vertex_handle, Epeck::FT>> coordinates;
};

} // namespace

struct NnInterpolator {
    explicit NnInterpolator(NnDelaunay& triangulation_) : triangulation(triangulation_) {}
    ~NnInterpolator()
    {
        if (exact != nullptr) {
            exact->~ExactTriangulation();
            engineFree(exact);
        }
    }
    NnInterpolator(const NnInterpolator&) = delete;
    NnInterpolator& operator=(const NnInterpolator&) = delete;

    NnDelaunay& triangulation;
    double outerTolerance = 0;
    Dt::Face_handle hint;  // the face of the previous target
    std::vector<std::pair<Dt::Vertex_handle, double>> coordinates;
    std::vector<Dt::Edge> hole;  // the hole's edges for the current target
    ExactTriangulation* exact = nullptr;
    NnPathCounts counts{};
};

NnInterpolator* nnpiCreate(NnDelaunay* triangulation, NnStatus& status) noexcept
{
    if (triangulation == nullptr)
        return nullptr;
    void* block = engineAlloc(sizeof(NnInterpolator));
    if (block == nullptr) {
        status = NnStatus::outOfMemory;
        return nullptr;
    }
    auto* interpolator = new (block) NnInterpolator(*triangulation);
    try {
        interpolator->coordinates.reserve(16);
        interpolator->hole.reserve(16);
        status = NnStatus::done;
        return interpolator;
    } catch (...) {
        status = NnStatus::outOfMemory;
    }
    nnpiDestroy(interpolator);
    return nullptr;
}

void nnpiSetWmin(NnInterpolator* interpolator, double wmin) noexcept
{
    if (interpolator == nullptr)
        return;
    interpolator->outerTolerance = wmin < 0 ? nnOuterSnapTolerance * interpolator->triangulation.diagonal : 0;
}

void nnpiDestroy(NnInterpolator* interpolator) noexcept
{
    if (interpolator == nullptr)
        return;
    interpolator->~NnInterpolator();
    engineFree(interpolator);
}

NnPathCounts nnpiPathCounts(const NnInterpolator* interpolator) noexcept
{
    return interpolator != nullptr ? interpolator->counts : NnPathCounts{};
}

namespace {

// The finite edge of an infinite face, as the indices of its two samples in
// counterclockwise order around the hull's inside.
EdgeProjection projectOnHullEdge(const NnDelaunay& triangulation, Dt::Face_handle face, double px, double py)
{
    const int i = face->index(triangulation.dt.infinite_vertex());
    return projectOnEdge(triangulation.points, face->vertex(Dt::ccw(i))->info(), face->vertex(Dt::cw(i))->info(), px,
                         py);
}

// A target the point location found outside the hull, seeing the hull edge of
// the infinite face `face`: the value at the nearest hull point when that is
// within the outer tolerance, else NaN.
double outsideValue(NnInterpolator& interpolator, double px, double py, Dt::Face_handle face)
{
    const NnDelaunay& triangulation = interpolator.triangulation;
    const double tolerance = interpolator.outerTolerance;
    const int i = face->index(triangulation.dt.infinite_vertex());
    const NnPoint& a = triangulation.points[face->vertex(Dt::ccw(i))->info()];
    const NnPoint& b = triangulation.points[face->vertex(Dt::cw(i))->info()];

    // The whole hull lies on the inner side of every edge the target sees, so
    // no hull point is nearer than that edge's line.
    const double ex = b.x - a.x;
    const double ey = b.y - a.y;
    const double lineDistance = std::fabs(ex * (py - a.y) - ey * (px - a.x)) / portable::hypot(ex, ey);
    if (!(lineDistance <= tolerance)) {
        ++interpolator.counts.nbWithoutValue;
        return noValue;
    }

    // Walk along the hull both ways while the edges come nearer; this passes
    // runs of collinear hull samples such as the sides of a grid.
    EdgeProjection best = projectOnHullEdge(triangulation, face, px, py);
    const std::size_t nbHullEdges = triangulation.dt.number_of_vertices();
    for (const bool forward : {true, false}) {
        Dt::Face_handle current = face;
        for (std::size_t step = 0; step < nbHullEdges; ++step) {
            const int j = current->index(triangulation.dt.infinite_vertex());
            const Dt::Face_handle next = current->neighbor(forward ? Dt::ccw(j) : Dt::cw(j));
            const EdgeProjection candidate = projectOnHullEdge(triangulation, next, px, py);
            if (!(candidate.distance < best.distance))
                break;
            best = candidate;
            current = next;
        }
    }
    if (!(best.distance <= tolerance)) {
        ++interpolator.counts.nbWithoutValue;
        return noValue;
    }
    ++interpolator.counts.nbOuterSnapped;
    return edgeValue(triangulation.points, best);
}

// The nearest hull edge at a vertex of the triangulation, if the vertex lies
// on the hull.
void nearestHullEdgeAt(const NnDelaunay& triangulation, Dt::Vertex_handle vertex, double px, double py,
                       EdgeProjection& best)
{
    if (triangulation.dt.is_infinite(vertex))
        return;
    Dt::Face_circulator face = triangulation.dt.incident_faces(vertex);
    const Dt::Face_circulator done = face;
    do {
        if (triangulation.dt.is_infinite(face)) {
            const EdgeProjection candidate = projectOnHullEdge(triangulation, face, px, py);
            if (candidate.distance < best.distance)
                best = candidate;
        }
    } while (++face != done);
}

// A target inside whose double coordinates failed: on a hull edge to within
// the inner tolerance, the edge's value. The candidates are the hull edges at
// the target's natural neighbours (those found) and at the corners of its face.
std::optional<double> innerSnapValue(NnInterpolator& interpolator, double px, double py, Dt::Face_handle face)
{
    const NnDelaunay& triangulation = interpolator.triangulation;
    EdgeProjection best;
    for (const auto& [vertex, weight] : interpolator.coordinates)
        nearestHullEdgeAt(triangulation, vertex, px, py, best);
    for (int k = 0; k < 3; ++k)
        nearestHullEdgeAt(triangulation, face->vertex(k), px, py, best);
    if (best.a < 0 || !(best.distance <= nnInnerSnapTolerance * triangulation.diagonal))
        return std::nullopt;
    ++interpolator.counts.nbInnerSnapped;
    return edgeValue(triangulation.points, best);
}

// An exact rational rounded toward zero, the same bits in every build: GMP's
// mpq_get_d where the rationals are GMP's, our own truncation where they are
// Boost.Multiprecision integers (CGAL's own conversion of those divides the
// numerator's double by the denominator's, which is NaN once both overflow).
// A rational of any other kind does not compile.
#ifdef CGAL_USE_GMPXX
double roundTowardZero(const mpq_class& q)
{
    return q.get_d();
}
#else
double roundTowardZero(const CGAL::Quotient<boost::multiprecision::cpp_int>& q)
{
    return quotientTowardZero(q.numerator(), q.denominator());
}
#endif

// The Sibson value recomputed with exact constructions: coordinates exact,
// the weighted sum formed exactly, rounded once at the end.
double exactValue(NnInterpolator& interpolator, double px, double py)
{
    const NnDelaunay& triangulation = interpolator.triangulation;
    const NnPoint* points = triangulation.points;
    if (interpolator.exact == nullptr) {
        void* block = engineAlloc(sizeof(ExactTriangulation));
        if (block == nullptr)
            throw std::bad_alloc();
        auto* exact = new (block) ExactTriangulation;
        try {
            triangulate(exact->dt, triangulation.nbPoints, points);
        } catch (...) {
            exact->~ExactTriangulation();
            engineFree(block);
            throw;
        }
        interpolator.exact = exact;
    }
    ExactTriangulation& exact = *interpolator.exact;

    const ExactDt::Point p(px, py);
    ExactDt::Locate_type locateType;
    int li;
    const ExactDt::Face_handle face = exact.dt.locate(p, locateType, li, exact.hint);
    exact.hint = face;
    ++interpolator.counts.nbExact;
    if (locateType == ExactDt::VERTEX)
        return points[face->vertex(li)->info()].z;
    if (locateType == ExactDt::OUTSIDE_CONVEX_HULL)
        return noValue;  // not reached: the inexact triangulation decided inside, exactly

    exact.coordinates.clear();
    const auto result = CGAL::natural_neighbor_coordinates_2(
        exact.dt, p, std::back_inserter(exact.coordinates),
        CGAL::Identity<std::pair<ExactDt::Vertex_handle, Epeck::FT>>(), face);
    if (!result.third || exact.coordinates.empty())
        return noValue;
    sortBySample(exact.coordinates);

    bool finiteValues = true;
    for (const auto& [vertex, weight] : exact.coordinates)
        finiteValues = finiteValues && std::isfinite(points[vertex->info()].z);
    if (!finiteValues) {
        // Rational arithmetic cannot hold infinities or NaN: sum in double.
        double sum = 0;
        const double norm = CGAL::to_double(result.second);
        for (const auto& [vertex, weight] : exact.coordinates)
            sum += CGAL::to_double(weight) / norm * points[vertex->info()].z;
        return sum;
    }
    using Rational = std::decay_t<decltype(CGAL::exact(result.second))>;
    Rational weightedSum(0);
    Rational norm(0);
    for (const auto& [vertex, weight] : exact.coordinates) {
        const Rational& w = CGAL::exact(weight);
        weightedSum += w * Rational(points[vertex->info()].z);
        norm += w;
    }
    return roundTowardZero(Rational(weightedSum / norm));
}

// The Sibson coordinates of p (not normalised) into interpolator.coordinates,
// as CGAL::natural_neighbor_coordinates_2(dt, p, out, fct, start) gives them:
// the same steps in the same order, so the same bits. That function gathers
// the edges of the hole (around the faces whose circumcircle holds p) in a
// std::list of its own, a heap block per edge, about six per target. Blocks
// cost more from the heap of Windows than from glibc's, most of all under
// Wine 8, whose heap takes a lock and searches its free lists for each one:
// there the lists took a quarter of the method's time. Here the edges go into
// a vector that the interpolator keeps from target to target.
CGAL::Triple<std::back_insert_iterator<std::vector<std::pair<Dt::Vertex_handle, double>>>, double, bool>
naturalNeighborCoordinates(NnInterpolator& interpolator, const Dt::Point& p, Dt::Face_handle start)
{
    const Dt& dt = interpolator.triangulation.dt;
    const auto out = std::back_inserter(interpolator.coordinates);
    const CGAL::Identity<std::pair<Dt::Vertex_handle, double>> identity;
    Dt::Locate_type locateType;
    int li;
    const Dt::Face_handle face = dt.locate(p, locateType, li, start);
    const bool insideEdge =
        locateType == Dt::EDGE && !dt.is_infinite(face) && !dt.is_infinite(face->neighbor(li));
    if (locateType != Dt::FACE && !insideEdge)
        // Outside, on a sample or on a hull edge: CGAL answers without a hole.
        return CGAL::natural_neighbor_coordinates_2(dt, p, out, identity, start);
    interpolator.hole.clear();
    dt.get_boundary_of_conflicts(p, std::back_inserter(interpolator.hole), face);
    return CGAL::natural_neighbor_coordinates_2(dt, p, out, identity, interpolator.hole.begin(),
                                                interpolator.hole.end());
}

double interpolatePoint(NnInterpolator& interpolator, double px, double py)
{
    const NnDelaunay& triangulation = interpolator.triangulation;
    const Dt& dt = triangulation.dt;
    const NnPoint* points = triangulation.points;
    if (!isFinite(px, py) || dt.dimension() < 2) {
        ++interpolator.counts.nbWithoutValue;
        return noValue;
    }

    const Dt::Point p(px, py);
    Dt::Locate_type locateType;
    int li;
    const Dt::Face_handle face = dt.locate(p, locateType, li, interpolator.hint);
    interpolator.hint = face;
    if (locateType == Dt::OUTSIDE_CONVEX_HULL)
        return outsideValue(interpolator, px, py, face);
    if (locateType == Dt::VERTEX) {
        ++interpolator.counts.nbAtSample;
        return points[face->vertex(li)->info()].z;
    }

    interpolator.coordinates.clear();
    try {
        const auto result = naturalNeighborCoordinates(interpolator, p, face);
        if (result.third && !interpolator.coordinates.empty()) {
            sortBySample(interpolator.coordinates);
            double norm = 0;
            double weightedSum = 0;
            double residualX = 0;
            double residualY = 0;
            double scale = 0;
            for (const auto& [vertex, weight] : interpolator.coordinates) {
                const NnPoint& sample = points[vertex->info()];
                const double dx = sample.x - px;
                const double dy = sample.y - py;
                norm += weight;
                weightedSum += weight * sample.z;
                residualX += weight * dx;
                residualY += weight * dy;
                scale = std::max(scale, std::fabs(dx) + std::fabs(dy));
            }
            const double residual = (std::fabs(residualX) + std::fabs(residualY)) / (norm * scale);
            if (residual <= nnResidualLimit) {
                ++interpolator.counts.nbSibson;
                return weightedSum / norm;
            }
        }
    } catch (const CGAL::Failure_exception&) {
        // A construction from points collinear in double arithmetic: the
        // same as a failed check.
    }

    if (const std::optional<double> snapped = innerSnapValue(interpolator, px, py, face))
        return *snapped;
    return exactValue(interpolator, px, py);
}

} // namespace

NnStatus nnpiInterpolatePoint(NnInterpolator* interpolator, NnPoint& target) noexcept
{
    target.z = noValue;
    if (interpolator == nullptr)
        return NnStatus::done;
    try {
        target.z = interpolatePoint(*interpolator, target.x, target.y);
        return NnStatus::done;
    } catch (const std::bad_alloc&) {
        return NnStatus::outOfMemory;
    } catch (...) {
        // Not expected from any path: the target simply has no value.
        ++interpolator->counts.nbWithoutValue;
        return NnStatus::done;
    }
}

// ---------------------------------------------------------------- target order

namespace {

// Reads target i of an x, y array as a point.
struct TargetPointMap {
    using key_type = std::int32_t;
    using value_type = Epick::Point_2;
    using reference = Epick::Point_2;
    using category = boost::readable_property_map_tag;

    const double* xy;

    friend Epick::Point_2 get(const TargetPointMap& map, std::int32_t i)
    {
        return {map.xy[2 * static_cast<std::int64_t>(i)], map.xy[2 * static_cast<std::int64_t>(i) + 1]};
    }
};

} // namespace

void nnTargetOrder(std::int32_t nbTargets, const double* xy, std::int32_t* order) noexcept
{
    if (nbTargets <= 0)
        return;
    // Finite targets first, in their given order, then the others.
    std::int32_t nbFinite = 0;
    for (std::int32_t k = 0; k < nbTargets; ++k)
        if (isFinite(xy[2 * static_cast<std::int64_t>(k)], xy[2 * static_cast<std::int64_t>(k) + 1]))
            order[nbFinite++] = k;
    std::int32_t last = nbTargets;
    for (std::int32_t k = nbTargets - 1; k >= 0; --k)
        if (!isFinite(xy[2 * static_cast<std::int64_t>(k)], xy[2 * static_cast<std::int64_t>(k) + 1]))
            order[--last] = k;
    try {
        CGAL::spatial_sort(order, order + nbFinite,
                           CGAL::Spatial_sort_traits_adapter_2<Epick, TargetPointMap>(TargetPointMap{xy}));
    } catch (...) {
        // The given order gives the same values, only more slowly.
    }
}
