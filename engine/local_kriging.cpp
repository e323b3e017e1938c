// Local kriging over the k nearest samples of each target, or over the
// samples within a distance of it, and the selection of the nearest samples.
#include "engine/local_kriging.h"

#include "engine/kriging.h"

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
// target for systems of up to nbPoints points.
struct LocalKrigingArrays {
    KrigingSystemArrays system;
    EngineArray<double> localValues;
    EngineArray<double> distances;
    EngineArray<double> localPoints;
    EngineArray<std::int32_t> order;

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
};

// Obtains the work arrays for systems of up to nbPoints points and writes
// estimate(work, target) for every target. Status 0, or 1000 when a work array
// cannot be obtained.
template <class Estimate>
std::int32_t estimateEveryTarget(DataSet& ds, std::int32_t nbPoints, char* errorText, Estimate estimate) noexcept
{
    LocalKrigingArrays work;
    if (!work.allocate(nbPoints, ds.nbDim, ds.nbData)) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    ds.dataF[ds.nbData] = 0;
    for (std::int32_t t = 0; t < ds.nbStar; ++t)
        ds.starF[t] = estimate(work, ds.starX + static_cast<std::int64_t>(t) * ds.nbDim);
    return 0;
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

double subKrigingNearestEstimate(std::int32_t nbDim, std::int32_t nbData, std::int32_t k, double beta,
                                 const double* dataX, const double* dataF, double* matrix, double* solution,
                                 double* factor, std::int32_t* pivots, double* localValues, double* distances,
                                 double* localPoints, std::int32_t* order, const double* target) noexcept
{
    computeDistances(nbDim, nbData, dataX, target, distances);
    resetOrder(order, nbData);
    selectNearest(order, k, distances, nbData);
    gatherSelection(nbDim, k, order, dataX, dataF, localPoints, localValues);
    return solveAndEstimate(nbDim, k, beta, localPoints, localValues, matrix, solution, factor, pivots, target);
}

double subKrigingDistanceEstimate(std::int32_t nbDim, std::int32_t nbData, double r, double beta,
                                  const double* dataX, const double* dataF, double* matrix, double* solution,
                                  double* factor, std::int32_t* pivots, double* localValues, double* distances,
                                  double* localPoints, std::int32_t* order, const double* target) noexcept
{
    computeDistances(nbDim, nbData, dataX, target, distances);

    // The samples within r, in index order, up to the capacity of a system.
    const double rr = r * r;
    std::int32_t c = 0;
    bool overflow = false;
    for (std::int32_t j = 0; j < nbData; ++j) {
        if (distances[j] <= rr) {
            if (c == maxKrigingPoints) {
                overflow = true;
                break;
            }
            order[c++] = j;
        }
    }

    if (overflow) {
        // More qualify than one system holds: the nearest of them.
        c = maxKrigingPoints;
        resetOrder(order, nbData);
        selectNearest(order, c, distances, nbData);
    } else if (c <= nbDim) {
        // Too few within r: the nbDim + 1 nearest.
        c = nbDim + 1;
        resetOrder(order, nbData);
        if (c < nbData)
            selectNearest(order, c, distances, nbData);
    }

    if (c == nbData) {
        // Every sample, in index order: the record's arrays themselves.
        return solveAndEstimate(nbDim, c, beta, dataX, dataF, matrix, solution, factor, pivots, target);
    }
    gatherSelection(nbDim, c, order, dataX, dataF, localPoints, localValues);
    return solveAndEstimate(nbDim, c, beta, localPoints, localValues, matrix, solution, factor, pivots, target);
}

std::int32_t subKrigingNearest(DataSet& ds, char* errorText) noexcept
{
    const std::int32_t k = ds.nbSub;
    return estimateEveryTarget(ds, k, errorText, [&](LocalKrigingArrays& work, const double* target) {
        return subKrigingNearestEstimate(ds.nbDim, ds.nbData, k, ds.beta, ds.dataX, ds.dataF, work.system.matrix,
                                         work.system.solution, work.system.factor, work.system.pivots,
                                         work.localValues.get(), work.distances.get(), work.localPoints.get(),
                                         work.order.get(), target);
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
        return subKrigingDistanceEstimate(ds.nbDim, ds.nbData, ds.distance, ds.beta, ds.dataX, ds.dataF,
                                          work.system.matrix, work.system.solution, work.system.factor,
                                          work.system.pivots, work.localValues.get(), work.distances.get(),
                                          work.localPoints.get(), work.order.get(), target);
    });
}
