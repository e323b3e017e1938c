// GpStatsNd and the distance-class statistics of the pairs of samples.
#include "worksheet/gp_statistics.h"

#include "engine/memory.h"
#include "engine/sort_index.h"
#include "worksheet/data_reading.h"
#include "worksheet/targets.h"
#include "worksheet/workers.h"

#include <cmath>
#include <cstddef>
#include <limits>

using xlkit::CellMatrix;
using xlkit::CellValue;

namespace {

// The work arrays of one computation, released together on every path.
struct PairWork {
    EngineArray<double> distance;        // of pair m
    EngineArray<double> squaredDiff;     // of the two values of pair m
    EngineArray<std::int32_t> index;     // pair numbers, sorted by distance
    EngineArray<DistanceClass> classes;
};

void addPair(DistanceClass& c, double distance, double squaredDiff) noexcept
{
    c.sumDistance += distance;
    c.sumSquaredDiff += squaredDiff;
    c.nbPairs += 1;
}

} // namespace

CellMatrix gpStatistics(DataSet& ds, std::int32_t nbClass)
{
    if (nbClass < 1)
        throw nbClassOutOfRangeText;

    const std::int32_t nbDim = ds.nbDim;
    const std::int64_t n = ds.nbData < 0 ? 0 : ds.nbData;
    prepareCoordinates(ds, ds.scaling != 0);  // the samples alone: there are no targets

    // Pairs are numbered by 32-bit integers: a count beyond them cannot be
    // held, like any other that does not fit in memory.
    const std::int64_t nbPairs64 = n * (n - 1) / 2;
    PairWork work;
    if (nbPairs64 <= std::numeric_limits<std::int32_t>::max()) {
        work.distance = allocEngineArray<double>(nbPairs64);
        work.squaredDiff = allocEngineArray<double>(nbPairs64);
        work.index = allocEngineArray<std::int32_t>(nbPairs64);
    }
    work.classes = allocEngineArray<DistanceClass>(nbClass);
    if (!work.distance || !work.squaredDiff || !work.index || !work.classes)
        throw outOfMemoryText;
    const auto nbPairs = static_cast<std::int32_t>(nbPairs64);

    // Every pair (i, k), i < k, in this order; the sums over all pairs run in
    // the same order.
    double dmax = 0;
    double sumDistance = 0;
    double sumSquaredDiff = 0;
    std::int32_t m = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i)
        for (std::int64_t k = i + 1; k < n; ++k, ++m) {
            const double d = std::sqrt(squaredDistance(nbDim, ds.dataX + i * nbDim, ds.dataX + k * nbDim));
            const double diff = ds.dataF[i] - ds.dataF[k];
            work.distance[m] = d;
            work.squaredDiff[m] = diff * diff;
            work.index[m] = m;
            if (d > dmax)
                dmax = d;
            sumDistance += d;
            sumSquaredDiff += work.squaredDiff[m];
        }
    sortIndex(work.distance.get(), work.index.get(), 0, nbPairs - 1);

    DistanceClass* classes = work.classes.get();
    for (std::int32_t c = 0; c < nbClass; ++c)
        classes[c] = {c + 1, dmax * (c + 1) / nbClass, dmax * (c + 0.5) / nbClass, 0, 0, 0};
    // The last bound is the largest distance itself, not a product that may
    // round below it.
    classes[nbClass - 1].upperBound = dmax;

    // A pair goes into the first class whose bound exceeds its distance; one
    // on a bound belongs to the class above. The pairs left once the classes
    // are passed lie at dmax, the last bound: they close the last class.
    std::int32_t p = 0;
    for (std::int32_t c = 0; c < nbClass && p < nbPairs;) {
        const std::int32_t pair = work.index[p];
        if (work.distance[pair] < classes[c].upperBound) {
            addPair(classes[c], work.distance[pair], work.squaredDiff[pair]);
            ++p;
        } else {
            ++c;
        }
    }
    for (; p < nbPairs; ++p) {
        const std::int32_t pair = work.index[p];
        addPair(classes[nbClass - 1], work.distance[pair], work.squaredDiff[pair]);
    }

    CellMatrix result(static_cast<std::size_t>(nbClass) + 1, 6);
    for (std::int32_t c = 0; c < nbClass; ++c) {
        const DistanceClass& cls = classes[c];
        result(c, 0).setNumber(cls.classNumber);
        setCellNumber(cls.upperBound, result(c, 1));
        setCellNumber(cls.centre, result(c, 2));
        if (cls.nbPairs == 0) {
            result(c, 3).setError(42);
            result(c, 4).setError(42);
        } else {
            setCellNumber(cls.sumDistance / cls.nbPairs, result(c, 3));
            setCellNumber(cls.sumSquaredDiff / (2.0 * cls.nbPairs), result(c, 4));
        }
        result(c, 5).setNumber(cls.nbPairs);
    }
    const std::size_t global = static_cast<std::size_t>(nbClass);
    result(global, 0) = CellValue("Global");
    setCellNumber(dmax, result(global, 1));
    setCellNumber(dmax * 0.5, result(global, 2));
    setCellNumber(sumDistance / nbPairs, result(global, 3));
    setCellNumber(sumSquaredDiff / nbPairs * 0.5, result(global, 4));
    result(global, 5).setNumber(nbPairs);
    return result;
}

CellMatrix GpStatsNd(std::int32_t NbClass, std::int32_t Scaling, const CellMatrix& xValues, const CellMatrix& fValues)
{
    const NdDataShape shape = ndDataShapeOrThrow(xValues, fValues);

    DataSet& ds = newDataSetRecordOrThrow(shape.nbDim, Scaling);
    allocDataSetSizedOrThrow(ds, shape.nbOffered, 0);

    ds.nbData = readDataSet(shape.nbDim, shape.nbOffered, shape.byRows, xValues, fValues, ds.dataX, ds.dataF);
    checkDataSetOrThrow(ds);

    return resultReleasingDataSet(ds, [&] { return gpStatistics(ds, NbClass); });
}
