// The k-d tree of SpatialIndex: a complete binary tree whose leaves all lie at
// the same depth and hold 16 to 32 points each (fewer only when the whole tree
// is one leaf): in the common numbers of parameters the scan of a leaf costs
// less than the box distances that would split it further. Node j has the
// children 2j + 1 and 2j + 2; a node splits its points in halves by the median
// of its widest coordinate. Every node keeps the bounding box of its points.
#include "engine/spatial_index.h"

#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int32_t maxLeafSize = 32;

// The number of coordinates, fixed at compile time for the common counts so
// that the distance loops unroll (the same operations in the same order).
template <std::int32_t D>
struct FixedDim {
    constexpr std::int32_t operator()() const noexcept { return D; }
};
struct AnyDim {
    std::int32_t d;
    std::int32_t operator()() const noexcept { return d; }
};

template <class Call>
auto withDim(std::int32_t nbDim, Call call) noexcept
{
    switch (nbDim) {
    case 1:
        return call(FixedDim<1>{});
    case 2:
        return call(FixedDim<2>{});
    case 3:
        return call(FixedDim<3>{});
    case 4:
        return call(FixedDim<4>{});
    case 5:
        return call(FixedDim<5>{});
    case 6:
        return call(FixedDim<6>{});
    default:
        return call(AnyDim{nbDim});
    }
}

} // namespace

bool isFinitePoint(std::int32_t nbDim, const double* point) noexcept
{
    for (std::int32_t k = 0; k < nbDim; ++k)
        if (!std::isfinite(point[k]))
            return false;
    return true;
}

namespace {

// The depth of the tree over nbPoints points: the smallest whose leaves hold
// at most maxLeafSize points (halving gives every node of one depth the floor
// or the ceiling of n / 2^depth points).
std::int32_t treeDepth(std::int32_t nbPoints) noexcept
{
    std::int32_t depth = 0;
    while ((static_cast<std::int64_t>(nbPoints) + (std::int64_t{1} << depth) - 1) >> depth > maxLeafSize)
        ++depth;
    return depth;
}

} // namespace

bool pointsSuitIndex(std::int32_t nbDim, std::int32_t nbPoints, const double* points,
                     std::int64_t nbQueries) noexcept
{
    // Building costs about 8 distances per point and level of the tree, and a
    // search saves nearly a scan of every point. In many parameters the boxes
    // prune little unless the points outnumber the corners of a box.
    const std::int32_t depth = treeDepth(nbPoints);
    if (nbDim < 1 || nbDim > 30 || nbPoints < 4 * maxLeafSize || nbPoints < (std::int64_t{2} << nbDim) ||
        nbQueries < 8 * depth)
        return false;
    for (std::int32_t i = 0; i < nbPoints; ++i)
        if (!isFinitePoint(nbDim, points + static_cast<std::int64_t>(i) * nbDim))
            return false;
    return true;
}

namespace {

// Rearranges the rows first ... end - 1 (nbDim coordinates each, with their
// indices) so that the row at middle is the one that sorting them by
// coordinate k would put there, none before it greater and none after it
// smaller in that coordinate: a quickselect with two cursors that both stop
// at keys equal to the pivot, so equal keys still split evenly.
void selectRows(std::int64_t nbDim, double* rows, std::int32_t* indices, std::int64_t k, std::int32_t first,
                std::int32_t end, std::int32_t middle) noexcept
{
    const auto key = [&](std::int32_t i) { return rows[i * nbDim + k]; };
    const auto swapRows = [&](std::int32_t i, std::int32_t j) {
        std::swap_ranges(rows + i * nbDim, rows + (i + 1) * nbDim, rows + j * nbDim);
        std::swap(indices[i], indices[j]);
    };
    std::int32_t low = first;
    std::int32_t high = end - 1;
    while (low < high) {
        const double a = key(low), b = key(low + (high - low) / 2), c = key(high);
        const double pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        std::int32_t i = low;
        std::int32_t j = high;
        while (i <= j) {
            while (key(i) < pivot)
                ++i;
            while (key(j) > pivot)
                --j;
            if (i <= j)
                swapRows(i++, j--);
        }
        if (middle <= j)
            high = j;
        else if (middle >= i)
            low = i;
        else
            return;
    }
}

} // namespace

bool SpatialIndex::build(std::int32_t nbDim, std::int32_t nbPoints, const double* points) noexcept
{
    nbDim_ = nbDim;
    nbPoints_ = nbPoints;
    points_ = points;

    const std::int32_t depth = treeDepth(nbPoints);
    const std::int64_t nbNodes = (std::int64_t{2} << depth) - 1;
    firstLeaf_ = static_cast<std::int32_t>((std::int64_t{1} << depth) - 1);
    const std::int64_t d = nbDim;

    indices_ = allocEngineArray<std::int32_t>(nbPoints);
    if (!indices_)
        return false;
    ranges_ = allocEngineArray<std::int32_t>(2 * nbNodes);
    if (!ranges_)
        return false;
    boxes_ = allocEngineArray<double>(2 * d * nbNodes);
    if (!boxes_)
        return false;
    coordinates_ = allocEngineArray<double>(d * nbPoints);
    if (!coordinates_)
        return false;

    // The rows are rearranged in place, node after node, into the leaf order.
    double* rows = coordinates_.get();
    std::int32_t* index = indices_.get();
    std::copy_n(points, d * nbPoints, rows);
    for (std::int32_t i = 0; i < nbPoints; ++i)
        index[i] = i;
    ranges_[0] = 0;
    ranges_[1] = nbPoints;

    // Top down, the splits: each node halves its rows by the median of the
    // coordinate in which its box is widest. The box of a node is first the
    // region its parent's split leaves it (the samples' box at the root), which
    // serves only to choose the coordinate; the leaves then get the boxes of
    // their rows, and bottom up every other node the box of its children's.
    double* boxes = boxes_.get();
    std::copy_n(rows, d, boxes);
    std::copy_n(rows, d, boxes + d);
    for (std::int32_t i = 1; i < nbPoints; ++i) {
        for (std::int64_t k = 0; k < d; ++k) {
            boxes[k] = std::min(boxes[k], rows[i * d + k]);
            boxes[d + k] = std::max(boxes[d + k], rows[i * d + k]);
        }
    }
    for (std::int64_t j = 0; j < firstLeaf_; ++j) {
        const std::int32_t first = ranges_[2 * j];
        const std::int32_t end = ranges_[2 * j + 1];
        const double* low = boxes + 2 * d * j;
        const double* high = low + d;
        std::int64_t widest = 0;
        for (std::int64_t k = 1; k < d; ++k)
            if (high[k] - low[k] > high[widest] - low[widest])
                widest = k;
        const std::int32_t middle = first + (end - first) / 2;
        selectRows(d, rows, index, widest, first, end, middle);
        const double median = rows[middle * d + widest];
        for (const std::int64_t child : {2 * j + 1, 2 * j + 2}) {
            std::copy_n(low, 2 * d, boxes + 2 * d * child);
            (child == 2 * j + 1 ? boxes[2 * d * child + d + widest] : boxes[2 * d * child + widest]) = median;
        }
        ranges_[2 * (2 * j + 1)] = first;
        ranges_[2 * (2 * j + 1) + 1] = middle;
        ranges_[2 * (2 * j + 2)] = middle;
        ranges_[2 * (2 * j + 2) + 1] = end;
    }
    for (std::int64_t j = nbNodes - 1; j >= 0; --j) {
        double* low = boxes + 2 * d * j;
        double* high = low + d;
        if (j >= firstLeaf_) {
            const std::int32_t first = ranges_[2 * j];
            const std::int32_t end = ranges_[2 * j + 1];
            std::copy_n(rows + first * d, d, low);
            std::copy_n(rows + first * d, d, high);
            for (std::int32_t i = first + 1; i < end; ++i) {
                for (std::int64_t k = 0; k < d; ++k) {
                    low[k] = std::min(low[k], rows[i * d + k]);
                    high[k] = std::max(high[k], rows[i * d + k]);
                }
            }
        } else {
            const double* left = boxes + 2 * d * (2 * j + 1);
            const double* right = left + 2 * d;
            for (std::int64_t k = 0; k < d; ++k) {
                low[k] = std::min(left[k], right[k]);
                high[k] = std::max(left[d + k], right[d + k]);
            }
        }
    }
    return true;
}

// The distance from the target to the nearest point of the node's box: the
// terms of squaredDistance with each coordinate of the target clamped into
// the box.
template <class Dim>
inline double SpatialIndex::boxDistance(Dim dim, std::int32_t node, const double* target) const noexcept
{
    const std::int32_t d = dim();
    const double* low = boxes_.get() + 2 * static_cast<std::int64_t>(d) * node;
    const double* high = low + d;
    double sum = 0;
#pragma GCC unroll 8
    for (std::int32_t k = 0; k < d; ++k) {
        const double t = target[k];
        const double nearestInBox = t < low[k] ? low[k] : (t > high[k] ? high[k] : t);
        const double delta = nearestInBox - t;
        sum += delta * delta;
    }
    return sum;
}

namespace {

struct Pending {
    std::int32_t node;
    double bound;
};

} // namespace

template <class Dim, class VisitLeaf>
inline void SpatialIndex::walk(Dim dim, const double* target, const double& limit,
                               VisitLeaf visitLeaf) const noexcept
{
    // The depth is at most 31, and each level leaves at most one pending node.
    Pending stack[64];
    std::int32_t top = 0;
    std::int32_t node = 0;
    double bound = boxDistance(dim, 0, target);
    for (;;) {
        while (bound <= limit && node < firstLeaf_) {
            const std::int32_t left = 2 * node + 1;
            const double leftBound = boxDistance(dim, left, target);
            const double rightBound = boxDistance(dim, left + 1, target);
            if (leftBound <= rightBound) {
                stack[top++] = Pending{left + 1, rightBound};
                node = left;
                bound = leftBound;
            } else {
                stack[top++] = Pending{left, leftBound};
                node = left + 1;
                bound = rightBound;
            }
        }
        if (bound <= limit && !visitLeaf(ranges_[2 * node], ranges_[2 * node + 1]))
            return;
        if (top == 0)
            return;
        --top;
        node = stack[top].node;
        bound = stack[top].bound;
    }
}

template <class Dim>
std::int32_t SpatialIndex::nearestIn(Dim dim, const double* target, std::int32_t start) const noexcept
{
    const std::int32_t d = dim();
    double best = squaredDistance(d, target, points_ + static_cast<std::int64_t>(start) * d);
    std::int32_t bestIndex = start;
    const double* coordinates = coordinates_.get();
    const std::int32_t* indices = indices_.get();
    const auto visitLeaf = [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t i = first; i < end; ++i) {
            const double distance = squaredDistance(d, target, coordinates + static_cast<std::int64_t>(i) * d);
            if (distance < best || (distance == best && indices[i] < bestIndex)) {
                best = distance;
                bestIndex = indices[i];
            }
        }
        return true;
    };
    walk(dim, target, best, visitLeaf);
    return bestIndex;
}

template <class Dim>
std::int32_t SpatialIndex::collectWithinIn(Dim dim, const double* target, double bound, std::int32_t limit,
                                           std::int32_t* found) const noexcept
{
    const std::int32_t d = dim();
    std::int32_t nbFound = 0;
    const double* coordinates = coordinates_.get();
    const std::int32_t* indices = indices_.get();
    const auto visitLeaf = [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t i = first; i < end; ++i) {
            if (squaredDistance(d, coordinates + static_cast<std::int64_t>(i) * d, target) <= bound) {
                found[nbFound++] = indices[i];
                if (nbFound > limit)
                    return false;
            }
        }
        return true;
    };
    walk(dim, target, bound, visitLeaf);
    return nbFound;
}

template <class Dim>
std::int32_t SpatialIndex::collectNearestIn(Dim dim, const double* target, std::int32_t k, double* heap,
                                            std::int32_t* found, double* foundDistances) const noexcept
{
    // heap: a max-heap of the k smallest distances met so far; worst is its
    // top once full. Every point met at a distance of at most worst is kept:
    // worst only decreases, so no point at or below the final k-th distance
    // is ever skipped, and the last pass drops those above it.
    const std::int32_t d = dim();
    std::int32_t nbHeap = 0;
    std::int32_t nbFound = 0;
    double worst = std::numeric_limits<double>::infinity();
    const double* coordinates = coordinates_.get();
    const std::int32_t* indices = indices_.get();
    const auto visitLeaf = [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t i = first; i < end; ++i) {
            const double distance = squaredDistance(d, coordinates + static_cast<std::int64_t>(i) * d, target);
            if (distance > worst)
                continue;
            found[nbFound] = indices[i];
            foundDistances[nbFound] = distance;
            ++nbFound;
            if (nbHeap < k) {
                heap[nbHeap++] = distance;
                std::push_heap(heap, heap + nbHeap);
                if (nbHeap == k)
                    worst = heap[0];
            } else if (distance < worst) {
                std::pop_heap(heap, heap + k);
                heap[k - 1] = distance;
                std::push_heap(heap, heap + k);
                worst = heap[0];
            }
        }
        return true;
    };
    walk(dim, target, worst, visitLeaf);

    std::int32_t nbKept = 0;
    for (std::int32_t i = 0; i < nbFound; ++i) {
        if (foundDistances[i] <= worst) {
            found[nbKept] = found[i];
            foundDistances[nbKept] = foundDistances[i];
            ++nbKept;
        }
    }
    return nbKept;
}

std::int32_t SpatialIndex::nearest(const double* target, std::int32_t start) const noexcept
{
    return withDim(nbDim_, [&](auto dim) { return nearestIn(dim, target, start); });
}

std::int32_t SpatialIndex::collectWithin(const double* target, double bound, std::int32_t limit,
                                         std::int32_t* found) const noexcept
{
    return withDim(nbDim_, [&](auto dim) { return collectWithinIn(dim, target, bound, limit, found); });
}

std::int32_t SpatialIndex::collectNearest(const double* target, std::int32_t k, double* heap, std::int32_t* found,
                                          double* foundDistances) const noexcept
{
    return withDim(nbDim_, [&](auto dim) { return collectNearestIn(dim, target, k, heap, found, foundDistances); });
}
