// Local kriging over the k nearest samples of each target, or over the
// samples within a distance of it, and the selection of the nearest samples.
#include "engine/local_kriging.h"

#include "engine/kriging.h"
#include "engine/spatial_index.h"

#include <algorithm>
#include <limits>

namespace {

void computeDistances(std::int32_t nbDim, std::int32_t nbData, const double* dataX, const double* target,
                      double* distances) noexcept
{
    for (std::int32_t i = 0; i < nbData; ++i)
        distances[i] = squaredDistance(nbDim, dataX + static_cast<std::int64_t>(i) * nbDim, target);
}

void resetOrder(std::int32_t* order, std::int32_t nbData) noexcept
{
    for (std::int32_t i = 0; i < nbData; ++i)
        order[i] = i;
}

// Copies the c selected samples order[0 ... c - 1] into the local points and
// values, in the order of the selection, and closes the right-hand side with 0.
void gatherSelection(std::int32_t nbDim, std::int32_t c, const std::int32_t* order, const double* dataX,
                     const double* dataF, double* localPoints, double* localValues) noexcept
{
    for (std::int32_t i = 0; i < c; ++i) {
        const double* sample = dataX + static_cast<std::int64_t>(order[i]) * nbDim;
        std::copy(sample, sample + nbDim, localPoints + static_cast<std::int64_t>(i) * nbDim);
        localValues[i] = dataF[order[i]];
    }
    localValues[c] = 0;
}

double solveAndEstimate(std::int32_t nbDim, std::int32_t c, double beta, const double* points, const double* rhs,
                        double* matrix, double* solution, double* factor, std::int32_t* pivots,
                        const double* target) noexcept
{
    if (solveKrigingSystem(nbDim, c, beta, points, rhs, matrix, solution, factor, pivots) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    return krigingEstimate(nbDim, c, beta, points, solution, target);
}

// The work arrays of one local-kriging call, obtained once before the first
// target for systems of up to nbPoints points; with an index, the index and
// the arrays of its searches as well.
struct LocalKrigingArrays {
    KrigingSystemArrays system;
    EngineArray<double> localValues;
    EngineArray<double> distances;
    EngineArray<double> localPoints;
    EngineArray<std::int32_t> order;
    SpatialIndex index;
    EngineArray<std::int32_t> found;
    EngineArray<double> heap;
    bool indexed = false;

    [[nodiscard]] bool allocate(std::int32_t nbPoints, std::int32_t nbDim, std::int32_t nbData) noexcept
    {
        if (!system.allocate(nbPoints))
            return false;
        localValues = allocEngineArray<double>(static_cast<std::int64_t>(nbPoints) + 1);
        if (!localValues)
            return false;
        distances = allocEngineArray<double>(nbData);
        if (!distances)
            return false;
        localPoints = allocEngineArray<double>(static_cast<std::int64_t>(nbPoints) * nbDim);
        if (!localPoints)
            return false;
        order = allocEngineArray<std::int32_t>(nbData);
        return static_cast<bool>(order);
    }

    // The index over the samples and the arrays of its searches of up to
    // nbPoints nearest samples.
    [[nodiscard]] bool allocateIndex(std::int32_t nbPoints, std::int32_t nbDim, std::int32_t nbData,
                                     const double* dataX) noexcept
    {
        if (!index.build(nbDim, nbData, dataX))
            return false;
        found = allocEngineArray<std::int32_t>(nbData);
        if (!found)
            return false;
        heap = allocEngineArray<double>(nbPoints);
        indexed = static_cast<bool>(heap);
        return indexed;
    }

    // The index for this target, or null when the scan must serve.
    [[nodiscard]] const SpatialIndex* indexFor(std::int32_t nbDim, const double* target) const noexcept
    {
        return indexed && isFinitePoint(nbDim, target) ? &index : nullptr;
    }
};

// Obtains the work arrays for systems of up to nbPoints points, and the index
// when it pays, and writes estimate(work, target) for every target. Status 0,
// or 1000 when a work array cannot be obtained.
template <class Estimate>
std::int32_t estimateEveryTarget(DataSet& ds, std::int32_t nbPoints, char* errorText, Estimate estimate) noexcept
{
    LocalKrigingArrays work;
    if (!work.allocate(nbPoints, ds.nbDim, ds.nbData) ||
        (pointsSuitIndex(ds.nbDim, ds.nbData, ds.dataX, ds.nbStar) &&
         !work.allocateIndex(nbPoints, ds.nbDim, ds.nbData, ds.dataX))) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    ds.dataF[ds.nbData] = 0;
    for (std::int32_t t = 0; t < ds.nbStar; ++t)
        ds.starF[t] = estimate(work, ds.starX + static_cast<std::int64_t>(t) * ds.nbDim);
    return 0;
}

// The estimate from the k nearest samples selected in order[0 ... k - 1].
double estimateFromNearest(std::int32_t nbDim, std::int32_t k, double beta, const double* dataX,
                           const double* dataF, double* matrix, double* solution, double* factor,
                           std::int32_t* pivots, double* localValues, double* localPoints, const std::int32_t* order,
                           const double* target) noexcept
{
    gatherSelection(nbDim, k, order, dataX, dataF, localPoints, localValues);
    return solveAndEstimate(nbDim, k, beta, localPoints, localValues, matrix, solution, factor, pivots, target);
}

// The estimate from the c samples selected in order[0 ... c - 1] by
// selectWithinDistance; every sample when c = nbData.
double estimateFromWithin(std::int32_t nbDim, std::int32_t nbData, std::int32_t c, double beta, const double* dataX,
                          const double* dataF, double* matrix, double* solution, double* factor, std::int32_t* pivots,
                          double* localValues, double* localPoints, const std::int32_t* order,
                          const double* target) noexcept
{
    if (c == nbData) {
        // Every sample, in index order: the record's arrays themselves.
        return solveAndEstimate(nbDim, c, beta, dataX, dataF, matrix, solution, factor, pivots, target);
    }
    gatherSelection(nbDim, c, order, dataX, dataF, localPoints, localValues);
    return solveAndEstimate(nbDim, c, beta, localPoints, localValues, matrix, solution, factor, pivots, target);
}

} // namespace

void selectNearest(std::int32_t* order, std::int32_t k, const double* distances, std::int32_t n) noexcept
{
    std::int32_t c = 1;
    double worst = distances[0];
    for (std::int32_t j = 1; j < n; ++j) {
        const double d = distances[j];
        if (c < k)
            ++c;
        else if (!(d < worst))
            continue;
        std::int32_t p = c - 1;
        while (p > 0 && d <= distances[order[p - 1]]) {
            order[p] = order[p - 1];
            --p;
        }
        order[p] = j;
        worst = distances[order[c - 1]];
    }
}

void selectNearestIndexed(const SpatialIndex& index, std::int32_t nbDim, const double* dataX, std::int32_t k,
                          const double* target, double* distances, std::int32_t* order, std::int32_t* found,
                          double* heap) noexcept
{
    // The index gives every sample at or below the k-th smallest distance D.
    // selectNearest over these alone, in index order, selects what it selects
    // over every sample: a sample farther than D only ever stands in the
    // list's last positions, behind every listed sample at or below D, and
    // the nearer samples enter and leave the list as they would without it;
    // none remains at the end.
    const std::int32_t m = index.collectNearest(target, k, heap, found, distances);
    std::sort(found, found + m);
    for (std::int32_t i = 0; i < m; ++i)
        distances[i] = squaredDistance(nbDim, dataX + static_cast<std::int64_t>(found[i]) * nbDim, target);
    resetOrder(order, m);
    selectNearest(order, k, distances, m);
    for (std::int32_t i = 0; i < k; ++i)
        order[i] = found[order[i]];
}

std::int32_t selectWithinDistance(const SpatialIndex* index, std::int32_t nbDim, std::int32_t nbData, double r,
                                  const double* dataX, const double* target, double* distances, std::int32_t* order,
                                  std::int32_t* found, double* heap) noexcept
{
    // The samples within r, in index order, up to the capacity of a system.
    const double rr = r * r;
    std::int32_t c = 0;
    bool overflow = false;
    if (index != nullptr) {
        c = index->collectWithin(target, rr, maxKrigingPoints, order);
        overflow = c > maxKrigingPoints;
        if (!overflow)
            std::sort(order, order + c);
    } else {
        computeDistances(nbDim, nbData, dataX, target, distances);
        for (std::int32_t j = 0; j < nbData; ++j) {
            if (distances[j] <= rr) {
                if (c == maxKrigingPoints) {
                    overflow = true;
                    break;
                }
                order[c++] = j;
            }
        }
    }

    // More than one system holds: the nearest of them. Too few within r: the
    // nbDim + 1 nearest, or every sample when there are no more.
    std::int32_t k = 0;
    if (overflow)
        k = maxKrigingPoints;
    else if (c <= nbDim && nbDim + 1 < nbData)
        k = nbDim + 1;
    else if (c <= nbDim)
        c = nbData;
    if (k == 0) {
        if (c == nbData)
            resetOrder(order, nbData);
        return c;
    }
    if (index != nullptr) {
        selectNearestIndexed(*index, nbDim, dataX, k, target, distances, order, found, heap);
    } else {
        resetOrder(order, nbData);
        selectNearest(order, k, distances, nbData);
    }
    return k;
}

double subKrigingNearestEstimate(std::int32_t nbDim, std::int32_t nbData, std::int32_t k, double beta,
                                 const double* dataX, const double* dataF, double* matrix, double* solution,
                                 double* factor, std::int32_t* pivots, double* localValues, double* distances,
                                 double* localPoints, std::int32_t* order, const double* target) noexcept
{
    computeDistances(nbDim, nbData, dataX, target, distances);
    resetOrder(order, nbData);
    selectNearest(order, k, distances, nbData);
    return estimateFromNearest(nbDim, k, beta, dataX, dataF, matrix, solution, factor, pivots, localValues,
                               localPoints, order, target);
}

double subKrigingDistanceEstimate(std::int32_t nbDim, std::int32_t nbData, double r, double beta,
                                  const double* dataX, const double* dataF, double* matrix, double* solution,
                                  double* factor, std::int32_t* pivots, double* localValues, double* distances,
                                  double* localPoints, std::int32_t* order, const double* target) noexcept
{
    const std::int32_t c =
        selectWithinDistance(nullptr, nbDim, nbData, r, dataX, target, distances, order, nullptr, nullptr);
    return estimateFromWithin(nbDim, nbData, c, beta, dataX, dataF, matrix, solution, factor, pivots, localValues,
                              localPoints, order, target);
}

std::int32_t subKrigingNearest(DataSet& ds, char* errorText) noexcept
{
    const std::int32_t k = ds.nbSub;
    return estimateEveryTarget(ds, k, errorText, [&](LocalKrigingArrays& work, const double* target) {
        const SpatialIndex* index = work.indexFor(ds.nbDim, target);
        if (index == nullptr) {
            return subKrigingNearestEstimate(ds.nbDim, ds.nbData, k, ds.beta, ds.dataX, ds.dataF,
                                             work.system.matrix, work.system.solution, work.system.factor,
                                             work.system.pivots, work.localValues.get(), work.distances.get(),
                                             work.localPoints.get(), work.order.get(), target);
        }
        selectNearestIndexed(*index, ds.nbDim, ds.dataX, k, target, work.distances.get(), work.order.get(),
                             work.found.get(), work.heap.get());
        return estimateFromNearest(ds.nbDim, k, ds.beta, ds.dataX, ds.dataF, work.system.matrix,
                                   work.system.solution, work.system.factor, work.system.pivots,
                                   work.localValues.get(), work.localPoints.get(), work.order.get(), target);
    });
}

std::int32_t subKrigingDistance(DataSet& ds, char* errorText) noexcept
{
    if (ds.nbDim >= maxKrigingPoints) {
        writeErrorText(errorText, "#ERROR: too many parameters for SubKriging by distance (%iD, at most %iD)",
                       ds.nbDim, maxKrigingPoints - 1);
        return 1;
    }
    return estimateEveryTarget(ds, maxKrigingPoints, errorText, [&](LocalKrigingArrays& work, const double* target) {
        const std::int32_t c =
            selectWithinDistance(work.indexFor(ds.nbDim, target), ds.nbDim, ds.nbData, ds.distance, ds.dataX,
                                 target, work.distances.get(), work.order.get(), work.found.get(), work.heap.get());
        return estimateFromWithin(ds.nbDim, ds.nbData, c, ds.beta, ds.dataX, ds.dataF, work.system.matrix,
                                  work.system.solution, work.system.factor, work.system.pivots,
                                  work.localValues.get(), work.localPoints.get(), work.order.get(), target);
    });
}
