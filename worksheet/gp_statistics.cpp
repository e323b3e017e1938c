// GpStatsNd and the distance-class statistics of the pairs of samples.
#include "worksheet/gp_statistics.h"

#include "engine/memory.h"
#include "worksheet/data_reading.h"
#include "worksheet/targets.h"
#include "worksheet/workers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using xlkit::CellMatrix;
using xlkit::CellValue;

namespace {

// A sum of non-negative terms with the rounding error of its additions
// carried along (Neumaier's compensation), so that its value hardly depends
// on the order of the terms.
struct CompensatedSum {
    double sum;
    double compensation;

    void add(double term) noexcept
    {
        const double next = sum + term;
        compensation += sum >= term ? (sum - next) + term : (term - next) + sum;
        sum = next;
    }
    [[nodiscard]] double value() const noexcept { return sum + compensation; }
};

// The pairs of one class of distances: class c (counted from 0) holds those
// whose distance is below its upper bound and not below the bound of class
// c - 1. Pairs are added up plainly in runs of at most nbRunMax, each run
// then added to the totals with compensation: the plain additions are fast,
// and short runs keep their rounding small whatever the number of pairs.
struct DistanceClass {
    static constexpr std::int32_t nbRunMax = 1024;

    double upperBound;
    double runDistance;     // the pairs added since the last run was closed
    double runSquaredDiff;
    std::int32_t nbRun;
    std::int32_t nbPairs;   // in the closed runs
    CompensatedSum sumDistance;
    CompensatedSum sumSquaredDiff;

    void add(double distance, double squaredDiff) noexcept
    {
        runDistance += distance;
        runSquaredDiff += squaredDiff;
        if (++nbRun == nbRunMax)
            closeRun();
    }
    void closeRun() noexcept
    {
        sumDistance.add(runDistance);
        sumSquaredDiff.add(runSquaredDiff);
        nbPairs += nbRun;
        runDistance = runSquaredDiff = 0;
        nbRun = 0;
    }
};

// The work arrays of one computation, released together on every path: the
// samples' coordinates by parameter, the pairs of one sample at a time, and
// the classes.
struct PairWork {
    EngineArray<double> coordinates;  // parameter j of sample k at j * n + k
    EngineArray<double> distance;     // from the current sample i to sample k, at k
    EngineArray<double> squaredDiff;  // of the values of samples i and k, at k
    EngineArray<DistanceClass> classes;
};

// The squared distances from sample i to each later sample k, into out[k]:
// the deltas squared and added parameter after parameter, as squaredDistance
// adds them from 0, so the same bits (0 plus the first square is that square).
// coordinates holds parameter j of sample k at j * n + k; nbDim >= 1.
void squaredDistancesFrom(std::int64_t i, std::int64_t n, std::int32_t nbDim, const double* coordinates,
                          double* out) noexcept
{
    const double x0i = coordinates[i];
    for (std::int64_t k = i + 1; k < n; ++k) {
        const double delta = x0i - coordinates[k];
        out[k] = delta * delta;
    }
    for (std::int32_t j = 1; j < nbDim; ++j) {
        const double* x = coordinates + j * n;
        const double xi = x[i];
        for (std::int64_t k = i + 1; k < n; ++k) {
            const double delta = xi - x[k];
            out[k] += delta * delta;
        }
    }
}

// The largest of values[first .. last - 1], all of them non-negative, and 0
// when there is none.
double largestOf(const double* values, std::int64_t first, std::int64_t last) noexcept
{
    double m[4] = {0, 0, 0, 0};
    std::int64_t k = first;
    for (; k + 4 <= last; k += 4)
        for (int lane = 0; lane < 4; ++lane)
            m[lane] = values[k + lane] > m[lane] ? values[k + lane] : m[lane];
    for (; k < last; ++k)
        m[0] = values[k] > m[0] ? values[k] : m[0];
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

// The square roots of values[first .. last - 1], in place. Each root is the
// correctly rounded one, two at a time where the processor allows.
void squareRoots(double* values, std::int64_t first, std::int64_t last) noexcept
{
    std::int64_t k = first;
#if defined(__SSE2__)
    for (; k + 2 <= last; k += 2)
        _mm_storeu_pd(values + k, _mm_sqrt_pd(_mm_loadu_pd(values + k)));
#endif
    for (; k < last; ++k)
        values[k] = std::sqrt(values[k]);
}

// The squared differences of value i and each later value k, into out[k].
void squaredDiffsFrom(std::int64_t i, std::int64_t n, const double* values, double* out) noexcept
{
    const double fi = values[i];
    for (std::int64_t k = i + 1; k < n; ++k) {
        const double diff = fi - values[k];
        out[k] = diff * diff;
    }
}

// a[first .. last - 1] added to sumA and b[first .. last - 1] to sumB, one
// after the other in index order. Out of line, so that the two sums run in
// registers whatever the caller holds.
[[gnu::noinline]] void addInOrder(const double* a, const double* b, std::int64_t first, std::int64_t last,
                                  double& sumA, double& sumB) noexcept
{
    double x = sumA;
    double y = sumB;
    for (std::int64_t k = first; k < last; ++k) {
        x += a[k];
        y += b[k];
    }
    sumA = x;
    sumB = y;
}

// The class of a pair at distance d: the first class whose upper bound
// exceeds d, else the last one; the bounds ascend. d * classesPerDistance
// (nbClass / dmax) gives it up to rounding: the guess is kept when the bounds
// around it confirm it, and searched for otherwise.
std::int32_t classOf(double d, double classesPerDistance, const DistanceClass* classes,
                     std::int32_t nbClass) noexcept
{
    const double guess = d * classesPerDistance;
    const std::int32_t c = guess < nbClass ? static_cast<std::int32_t>(guess) : nbClass - 1;  // NaN: the last
    if ((c == 0 || !(d < classes[c - 1].upperBound)) && (c == nbClass - 1 || d < classes[c].upperBound))
        return c;
    std::int32_t low = 0;
    std::int32_t high = nbClass - 1;
    while (low < high) {
        const std::int32_t middle = low + (high - low) / 2;
        if (d < classes[middle].upperBound)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

CellMatrix gpStatistics(DataSet& ds, std::int32_t nbClass)
{
    if (nbClass < 1 || nbClass > maxNbClass)
        throw nbClassOutOfRangeText;

    const std::int32_t nbDim = ds.nbDim;
    const std::int64_t n = ds.nbData < 0 ? 0 : ds.nbData;
    prepareCoordinates(ds, ds.scaling != 0);  // the samples alone: there are no targets

    // The counts of pairs are 32-bit integers: more pairs cannot be counted,
    // and are refused like any other work that does not fit in memory.
    const std::int64_t nbPairs64 = n * (n - 1) / 2;
    PairWork work;
    if (nbPairs64 <= std::numeric_limits<std::int32_t>::max()) {
        work.coordinates = allocEngineArray<double>(n * nbDim);
        work.distance = allocEngineArray<double>(n);
        work.squaredDiff = allocEngineArray<double>(n);
    }
    work.classes = allocEngineArray<DistanceClass>(nbClass);
    if (!work.coordinates || !work.distance || !work.squaredDiff || !work.classes)
        throw outOfMemoryText;
    const auto nbPairs = static_cast<std::int32_t>(nbPairs64);

    double* coordinates = work.coordinates.get();
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int32_t j = 0; j < nbDim; ++j)
            coordinates[j * n + k] = ds.dataX[k * nbDim + j];
    double* distance = work.distance.get();
    double* squaredDiff = work.squaredDiff.get();

    // First pass: the largest distance, the root of the largest squared one
    // (the root is monotonic and correctly rounded, so the same number).
    double largestSquared = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        squaredDistancesFrom(i, n, nbDim, coordinates, distance);
        largestSquared = std::max(largestSquared, largestOf(distance, i + 1, n));
    }
    const double dmax = std::sqrt(largestSquared);

    DistanceClass* classes = work.classes.get();
    for (std::int32_t c = 0; c < nbClass; ++c)
        classes[c] = {dmax * (c + 1) / nbClass, 0, 0, 0, 0, {0, 0}, {0, 0}};
    // The last bound is the largest distance itself, not a product that may
    // round below it.
    classes[nbClass - 1].upperBound = dmax;

    // Second pass: every pair (i, k), i < k, in this order. A pair goes into
    // the first class whose bound exceeds its distance, so one on a bound
    // belongs to the class above, and those at dmax close the last class.
    // The sums over all pairs run in pair order.
    const double classesPerDistance = nbClass / dmax;
    double sumDistance = 0;
    double sumSquaredDiff = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        squaredDistancesFrom(i, n, nbDim, coordinates, distance);
        squareRoots(distance, i + 1, n);
        squaredDiffsFrom(i, n, ds.dataF, squaredDiff);
        addInOrder(distance, squaredDiff, i + 1, n, sumDistance, sumSquaredDiff);
        for (std::int64_t k = i + 1; k < n; ++k)
            classes[classOf(distance[k], classesPerDistance, classes, nbClass)].add(distance[k], squaredDiff[k]);
    }
    for (std::int32_t c = 0; c < nbClass; ++c)
        classes[c].closeRun();

    CellMatrix result(static_cast<std::size_t>(nbClass) + 1, 6);
    for (std::int32_t c = 0; c < nbClass; ++c) {
        const DistanceClass& cls = classes[c];
        result(c, 0).setNumber(c + 1);
        setCellNumber(cls.upperBound, result(c, 1));
        setCellNumber(dmax * (c + 0.5) / nbClass, result(c, 2));
        if (cls.nbPairs == 0) {
            result(c, 3).setError(42);
            result(c, 4).setError(42);
        } else {
            setCellNumber(cls.sumDistance.value() / cls.nbPairs, result(c, 3));
            setCellNumber(cls.sumSquaredDiff.value() / (2.0 * cls.nbPairs), result(c, 4));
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
    // A heap that refuses a block anywhere in the call, the result's cells
    // included, reads as the engine's own refusal.
    try {
        const NdDataShape shape = ndDataShapeOrThrow(xValues, fValues);

        DataSet& ds = newDataSetRecordOrThrow(shape.nbDim, Scaling);
        allocDataSetSizedOrThrow(ds, shape.nbOffered, 0);

        ds.nbData = readDataSet(shape.nbDim, shape.nbOffered, shape.byRows, xValues, fValues, ds.dataX, ds.dataF);
        checkDataSetOrThrow(ds);

        return resultReleasingDataSet(ds, [&] { return gpStatistics(ds, NbClass); });
    } catch (const std::bad_alloc&) {
        throw outOfMemoryText;
    }
}
