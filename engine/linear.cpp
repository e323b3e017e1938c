// Linear interpolation of one parameter and bilinear interpolation of a
// table built by Interp2dTab.
#include "engine/linear.h"

#include "engine/engine.h"
#include "engine/memory.h"
#include "engine/sort_index.h"

#include <algorithm>

namespace {

double linearFormula(double target, double xA, double xB, double fA, double fB) noexcept
{
    return fA + (target - xA) * (fA - fB) / (xA - xB);
}

} // namespace

double linearEval(std::int32_t n, const std::int32_t* index, const double* x, const double* f,
                  double target) noexcept
{
    const auto keyAt = [index, x](std::int32_t p) { return x[index[p]]; };
    const std::int32_t a = findSegment(n, keyAt, target);
    const std::int32_t sampleA = index[a];
    const std::int32_t sampleB = index[a + 1];
    return linearFormula(target, x[sampleA], x[sampleB], f[sampleA], f[sampleB]);
}

namespace {

// Linear interpolation at every target over the n samples sortedX, sortedF in
// ascending order: linearEval's numbers through linearEval's operations.
void linearOverSorted(DataSet& ds, std::int32_t n, const double* sortedX, const double* sortedF) noexcept
{
    const auto keyAt = [sortedX](std::int32_t p) { return sortedX[p]; };
    const bool ascend = keysAscend(n, keyAt);
    std::int32_t a = 0;
    for (std::int32_t k = 0; k < ds.nbStar; ++k) {
        const double target = ds.starX[k];
        a = ascend ? findSegmentFrom(a, n, keyAt, target) : findSegment(n, keyAt, target);
        ds.starF[k] = linearFormula(target, sortedX[a], sortedX[a + 1], sortedF[a], sortedF[a + 1]);
    }
}

} // namespace

void sortOneParameterSamples(DataSet& ds) noexcept
{
    const std::int32_t n = ds.nbData;
    if (ds.nbDim != 1 || (ds.methodCode != linear1d && ds.methodCode != akima) ||
        keysAscend(n, [&ds](std::int32_t p) { return ds.dataX[p]; }))
        return;
    // The check refuses an abscissa that is not finite at once; a NaN would
    // only slow the sort down.
    if (!std::all_of(ds.dataX, ds.dataX + n, [](double x) { return std::isfinite(x); }))
        return;
    EngineArray<std::int32_t> index = allocEngineArray<std::int32_t>(n);
    EngineArray<double> staging = allocEngineArray<double>(n);
    if (index == nullptr || staging == nullptr)
        return;
    for (std::int32_t i = 0; i < n; ++i)
        index[i] = i;
    sortIndex(ds.dataX, index.get(), 0, n - 1);
    for (double* values : {ds.dataX, ds.dataF}) {
        for (std::int32_t p = 0; p < n; ++p)
            staging[p] = values[index[p]];
        std::copy(staging.get(), staging.get() + n, values);
    }
}

std::int32_t linearInterp(DataSet& ds, char* errorText) noexcept
{
    const std::int32_t n = ds.nbData;
    // Samples whose abscissae strictly ascend are in the order the sort
    // would leave them: they are read where they stand.
    if (keysAscend(n, [&ds](std::int32_t p) { return ds.dataX[p]; })) {
        linearOverSorted(ds, n, ds.dataX, ds.dataF);
        return 0;
    }
    std::int32_t* index = engineAllocArray<std::int32_t>(n);
    if (index == nullptr) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    for (std::int32_t i = 0; i < n; ++i)
        index[i] = i;
    sortIndex(ds.dataX, index, 0, n - 1);

    // The search runs faster over the abscissae and values laid out in
    // sorted order; the same numbers go through the same operations, so the
    // results are those of linearEval. Without room for them, linearEval
    // reads the samples through the index.
    double* sorted = engineAllocArray<double>(2 * static_cast<std::int64_t>(n));
    if (sorted != nullptr) {
        for (std::int32_t p = 0; p < n; ++p) {
            sorted[p] = ds.dataX[index[p]];
            sorted[n + p] = ds.dataF[index[p]];
        }
        linearOverSorted(ds, n, sorted, sorted + n);
        engineFree(sorted);
    } else {
        for (std::int32_t k = 0; k < ds.nbStar; ++k)
            ds.starF[k] = linearEval(n, index, ds.dataX, ds.dataF, ds.starX[k]);
    }
    engineFree(index);
    return 0;
}

namespace {

// Bilinear interpolation at (x, y) in the cell between the positions a and
// a + 1 of the first axis and c and c + 1 of the second, in ascending order.
double bilinearInCell(std::int32_t nbTabX0, std::int32_t a, std::int32_t c, const std::int32_t* index0,
                      const std::int32_t* index1, const double* tabX0, const double* tabX1, const double* f,
                      double x, double y) noexcept
{
    const std::int64_t ia = index0[a];
    const std::int64_t ib = index0[a + 1];
    const std::int64_t ja = index1[c];
    const std::int64_t jb = index1[c + 1];
    const double t = (x - tabX0[ia]) / (tabX0[ib] - tabX0[ia]);
    const double u = (y - tabX1[ja]) / (tabX1[jb] - tabX1[ja]);
    const auto value = [f, nbTabX0](std::int64_t i, std::int64_t j) { return f[i + nbTabX0 * j]; };
    double sum = (1 - t) * (1 - u) * value(ia, ja);
    sum += t * (1 - u) * value(ib, ja);
    sum += t * u * value(ib, jb);
    sum += (1 - t) * u * value(ia, jb);
    return sum;
}

} // namespace

double bilinearEval(std::int32_t nbTabX0, std::int32_t nbTabX1, const std::int32_t* index0,
                    const std::int32_t* index1, const double* tabX0, const double* tabX1, const double* f,
                    const double* point) noexcept
{
    const double x = point[0];
    const double y = point[1];
    const std::int32_t a = findSegment(nbTabX0, [index0, tabX0](std::int32_t p) { return tabX0[index0[p]]; }, x);
    const std::int32_t c = findSegment(nbTabX1, [index1, tabX1](std::int32_t p) { return tabX1[index1[p]]; }, y);
    return bilinearInCell(nbTabX0, a, c, index0, index1, tabX0, tabX1, f, x, y);
}

std::int32_t bilinearInterp(DataSet& ds, char* errorText) noexcept
{
    if (ds.isConstant[0] + ds.isConstant[1] != 0) {
        writeErrorText(errorText, "#ERROR: data set is not 2D");
        return 2;
    }
    if (ds.nbTabX0 == 0 || ds.nbTabX1 == 0) {
        writeErrorText(errorText, "#ERROR: bilinear interpolation available only with Interp2dTab()");
        return 2;
    }
    std::int32_t* index0 = engineAllocArray<std::int32_t>(ds.nbTabX0);
    std::int32_t* index1 = index0 == nullptr ? nullptr : engineAllocArray<std::int32_t>(ds.nbTabX1);
    if (index1 == nullptr) {
        engineFree(index0);
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    for (std::int32_t i = 0; i < ds.nbTabX0; ++i)
        index0[i] = i;
    sortIndex(ds.tabX0, index0, 0, ds.nbTabX0 - 1);
    for (std::int32_t j = 0; j < ds.nbTabX1; ++j)
        index1[j] = j;
    sortIndex(ds.tabX1, index1, 0, ds.nbTabX1 - 1);

    // Targets in grid order find their cells from the previous target's.
    const auto key0 = [index0, &ds](std::int32_t p) { return ds.tabX0[index0[p]]; };
    const auto key1 = [index1, &ds](std::int32_t p) { return ds.tabX1[index1[p]]; };
    const bool ascend = keysAscend(ds.nbTabX0, key0) && keysAscend(ds.nbTabX1, key1);
    std::int32_t a = 0;
    std::int32_t c = 0;
    for (std::int32_t k = 0; k < ds.nbStar; ++k) {
        const double* point = ds.starX + 2 * static_cast<std::int64_t>(k);
        if (!ascend) {
            ds.starF[k] = bilinearEval(ds.nbTabX0, ds.nbTabX1, index0, index1, ds.tabX0, ds.tabX1, ds.dataF, point);
            continue;
        }
        a = findSegmentFrom(a, ds.nbTabX0, key0, point[0]);
        c = findSegmentFrom(c, ds.nbTabX1, key1, point[1]);
        ds.starF[k] = bilinearInCell(ds.nbTabX0, a, c, index0, index1, ds.tabX0, ds.tabX1, ds.dataF, point[0],
                                     point[1]);
    }
    engineFree(index1);
    engineFree(index0);
    return 0;
}
