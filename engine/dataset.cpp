// The DataSet record, its arrays, its sample check and the array utilities.
#include "engine/engine.h"
#include "engine/memory.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- errorText

char* allocErrorText()
{
    auto* errorText = engineAllocArray<char>(errorTextSize);
    if (errorText == nullptr)
        throw std::bad_alloc();
    errorText[0] = '\0';
    return errorText;
}

void freeErrorText(char* errorText) noexcept
{
    engineFree(errorText);
}

void writeErrorText(char* errorText, const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(errorText, errorTextSize, format, arguments);
    va_end(arguments);
}

// ---------------------------------------------------------------- the record

DataSet* allocDataSetRecord() noexcept
{
    return static_cast<DataSet*>(engineAlloc(sizeof(DataSet)));
}

void releaseDataSetRecord(DataSet& ds) noexcept
{
    engineFree(&ds);
}

DataSet* allocDataSetRecordOrThrow()
{
    DataSet* ds = allocDataSetRecord();
    if (ds == nullptr)
        throw outOfMemoryText;
    return ds;
}

std::int32_t allocDataSet(DataSet& ds) noexcept
{
    ds.dataF = nullptr;
    ds.starX = nullptr;
    ds.starF = nullptr;
    ds.xMin = nullptr;
    ds.xRange = nullptr;
    ds.isConstant = nullptr;
    ds.tabX0 = nullptr;
    ds.tabX1 = nullptr;

    const std::int64_t nbDim = ds.nbDim;
    const std::int64_t nbRoom = static_cast<std::int64_t>(ds.nbData) + 1;

    ds.dataX = engineAllocArray<double>(nbRoom * nbDim);
    if (ds.dataX == nullptr)
        return 1;
    ds.dataF = engineAllocArray<double>(nbRoom);
    if (ds.dataF == nullptr)
        return 2;
    if (ds.nbStar > 0) {
        ds.starX = engineAllocArray<double>(static_cast<std::int64_t>(ds.nbStar) * nbDim);
        if (ds.starX == nullptr)
            return 3;
        ds.starF = engineAllocArray<double>(ds.nbStar);
        if (ds.starF == nullptr)
            return 4;
    }
    ds.xMin = engineAllocArray<double>(nbDim);
    if (ds.xMin == nullptr)
        return 8;
    ds.xRange = engineAllocArray<double>(nbDim);
    if (ds.xRange == nullptr)
        return 9;
    ds.isConstant = engineAllocArray<std::int32_t>(nbDim);
    if (ds.isConstant == nullptr)
        return 10;
    if (ds.nbTabX0 > 0) {
        ds.tabX0 = engineAllocArray<double>(ds.nbTabX0);
        if (ds.tabX0 == nullptr)
            return 11;
    }
    if (ds.nbTabX1 > 0) {
        ds.tabX1 = engineAllocArray<double>(ds.nbTabX1);
        if (ds.tabX1 == nullptr)
            return 12;
    }
    return 0;
}

void freeDataSet(DataSet& ds) noexcept
{
    engineFree(ds.dataX);
    engineFree(ds.dataF);
    if (ds.nbStar > 0) {
        engineFree(ds.starX);
        engineFree(ds.starF);
    }
    engineFree(ds.xMin);
    engineFree(ds.xRange);
    engineFree(ds.isConstant);
    if (ds.nbTabX0 > 0)
        engineFree(ds.tabX0);
    if (ds.nbTabX1 > 0)
        engineFree(ds.tabX1);
}

void releaseDataSet(DataSet& ds) noexcept
{
    freeDataSet(ds);
    releaseDataSetRecord(ds);
}

void allocDataSetOrThrow(DataSet& ds)
{
    if (allocDataSet(ds) != 0) {
        releaseDataSet(ds);
        throw outOfMemoryText;
    }
}

std::int32_t checkDataSet(DataSet& ds, char* errorText) noexcept
{
    if (ds.nbDim >= ds.nbData) {
        writeErrorText(errorText, "#ERROR: too few data, a minimum of %i points are required in %iD", ds.nbDim + 1,
                       ds.nbDim);
        return 1;
    }
    // No method is written for coordinates beyond the doubles' finite range
    // (nor table axes: their values are the coordinates of the table cells).
    const std::int64_t nbCoordinates = static_cast<std::int64_t>(ds.nbData) * ds.nbDim;
    for (std::int64_t k = 0; k < nbCoordinates; ++k)
        if (!std::isfinite(ds.dataX[k])) {
            writeErrorText(errorText, "%s", nonFiniteParameterText);
            return 1;
        }
    if (hasDuplicates(ds.nbDim, ds.nbData, ds.dataX) != 0) {
        writeErrorText(errorText, "#ERROR: duplicates in the set of parameters");
        return 1;
    }
    computeRanges(ds.nbDim, ds.nbData, ds.dataX, ds.xMin, ds.xRange, ds.isConstant);
    return 0;
}

void checkDataSetOrThrow(DataSet& ds)
{
    runStepOrThrow(ds, [&](char* errorText) { return checkDataSet(ds, errorText); }, releaseDataSet);
}

// ---------------------------------------------------------------- utilities

void computeRanges(std::int32_t d, std::int32_t n, const double* points, double* xMin, double* xRange,
                   std::int32_t* isConstant) noexcept
{
    for (std::int32_t k = 0; k < d; ++k) {
        double minimum = points[k];
        double maximum = points[k];
        for (std::int32_t i = 1; i < n; ++i) {
            const double x = points[static_cast<std::int64_t>(i) * d + k];
            if (x < minimum)
                minimum = x;
            if (x > maximum)
                maximum = x;
        }
        xMin[k] = minimum;
        xRange[k] = maximum - minimum;
        if (maximum - minimum < 1e-12) {
            isConstant[k] = 1;
            xMin[k] = 0;
            xRange[k] = 1;
        } else {
            isConstant[k] = 0;
        }
    }
}

void scaleParameters(std::int32_t d, std::int32_t n, double* points, const double* xMin,
                     const double* xRange) noexcept
{
    for (std::int32_t k = 0; k < d; ++k)
        for (std::int32_t i = 0; i < n && std::isfinite(xRange[k]); ++i) {
            double& x = points[static_cast<std::int64_t>(i) * d + k];
            x = (x - xMin[k]) / xRange[k];
        }
}

void zeroConstantParameters(std::int32_t d, std::int32_t n, double* points,
                            const std::int32_t* isConstant) noexcept
{
    for (std::int32_t k = 0; k < d; ++k)
        if (isConstant[k] != 0)
            for (std::int32_t i = 0; i < n; ++i)
                points[static_cast<std::int64_t>(i) * d + k] = 0;
}

namespace {

// Parameter k of n points scaled to the half range of its samples: halves are
// exact where the whole range overflows.
void scaleByHalves(std::int32_t d, std::int32_t k, std::int32_t n, double* points, double halfMin,
                   double halfRange) noexcept
{
    for (std::int32_t i = 0; i < n; ++i) {
        double& x = points[static_cast<std::int64_t>(i) * d + k];
        x = (x * 0.5 - halfMin) / halfRange;
    }
}

} // namespace

void scaleCoordinates(DataSet& ds) noexcept
{
    const std::int32_t d = ds.nbDim;
    // A parameter whose samples lie further apart than the largest double
    // (xRange infinite) is left by scaleParameters and scaled here.
    for (std::int32_t k = 0; k < d; ++k) {
        if (std::isfinite(ds.xRange[k]))
            continue;
        double maximum = ds.xMin[k];
        for (std::int32_t i = 0; i < ds.nbData; ++i)
            maximum = std::max(maximum, ds.dataX[static_cast<std::int64_t>(i) * d + k]);
        const double halfMin = ds.xMin[k] * 0.5;
        const double halfRange = maximum * 0.5 - halfMin;
        scaleByHalves(d, k, ds.nbData, ds.dataX, halfMin, halfRange);
        scaleByHalves(d, k, ds.nbStar, ds.starX, halfMin, halfRange);
    }
    scaleParameters(d, ds.nbData, ds.dataX, ds.xMin, ds.xRange);
    scaleParameters(d, ds.nbStar, ds.starX, ds.xMin, ds.xRange);
}

void prepareCoordinates(DataSet& ds, bool scale) noexcept
{
    if (scale)
        scaleCoordinates(ds);
    zeroConstantParameters(ds.nbDim, ds.nbData, ds.dataX, ds.isConstant);
    zeroConstantParameters(ds.nbDim, ds.nbStar, ds.starX, ds.isConstant);
}

namespace {

bool coincide(std::int32_t d, const double* a, const double* b) noexcept
{
    for (std::int32_t k = 0; k < d; ++k)
        if (!(std::fabs(a[k] - b[k]) < 1e-12))
            return false;
    return true;
}

} // namespace

std::int32_t hasDuplicatesPairwise(std::int32_t d, std::int32_t n, const double* points) noexcept
{
    for (std::int64_t a = 0; a + 1 < n; ++a)
        for (std::int64_t b = a + 1; b < n; ++b)
            if (coincide(d, points + a * d, points + b * d))
                return 1;
    return 0;
}

namespace {

struct KeyedIndex {
    double key;
    std::int32_t index;
};

struct PendingRun {
    std::int32_t begin;
    std::int32_t end;
    std::int32_t dim;
};

// Two points within 1e-12 in every coordinate lie, once the points are sorted
// by one coordinate, in one run of neighbours that differ by less than 1e-12
// (b - a' <= b - a for a <= a' <= b, rounding included). So the runs of one
// coordinate are refined by the next, and only the runs of the last one are
// compared point by point, over the window where that coordinate still agrees.
// A NaN coordinate agrees with nothing and leaves the run at once.
std::int32_t hasDuplicatesSorted(std::int32_t d, std::int32_t n, const double* points, KeyedIndex* items,
                                 PendingRun* pending) noexcept
{
    for (std::int32_t i = 0; i < n; ++i)
        items[i].index = i;
    std::int32_t nbPending = 0;
    pending[nbPending++] = {0, n, 0};
    while (nbPending > 0) {
        const PendingRun run = pending[--nbPending];
        std::int32_t end = run.begin;
        for (std::int32_t i = run.begin; i < run.end; ++i) {
            const double key = points[static_cast<std::int64_t>(items[i].index) * d + run.dim];
            if (!std::isnan(key))
                items[end++] = {key, items[i].index};
        }
        // Only the keys' order matters below, not the order of equal keys, so
        // keys that ascend already (samples in worksheet order) stay as they are.
        const auto byKey = [](const KeyedIndex& a, const KeyedIndex& b) { return a.key < b.key; };
        if (!std::is_sorted(items + run.begin, items + end, byKey))
            std::sort(items + run.begin, items + end, byKey);
        if (run.dim == d - 1) {
            for (std::int32_t a = run.begin; a < end; ++a)
                for (std::int32_t b = a + 1; b < end && items[b].key - items[a].key < 1e-12; ++b)
                    if (coincide(d, points + static_cast<std::int64_t>(items[a].index) * d,
                                 points + static_cast<std::int64_t>(items[b].index) * d))
                        return 1;
            continue;
        }
        for (std::int32_t first = run.begin; first < end;) {
            std::int32_t last = first + 1;
            while (last < end && items[last].key - items[last - 1].key < 1e-12)
                ++last;
            if (last - first >= 2)
                pending[nbPending++] = {first, last, run.dim + 1};
            first = last;
        }
    }
    return 0;
}

} // namespace

namespace {

// One coordinate whose values ascend (no NaN): two of them agree within
// 1e-12 exactly when two neighbours do, since b - a <= c - a for a <= b <= c,
// rounding included, and an infinity agrees with nothing. Answers -1 when
// the values do not ascend.
std::int32_t ascendingDuplicates(std::int32_t n, const double* x) noexcept
{
    std::int32_t answer = 0;
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        if (!(x[i] <= x[i + 1]))
            return -1;
        if (x[i + 1] - x[i] < 1e-12)
            answer = 1;
    }
    return answer;
}

// Points of two finite coordinates that form a complete table, the layout
// of a table read row after row: some nbColumns divides n, and point
// j * nbColumns + i is (the first coordinate of point i, the second of point
// j * nbColumns) for every i and j, by ==.
bool isTable(std::int32_t n, const double* points, std::int32_t& nbColumns) noexcept
{
    std::int32_t c = 1;
    while (c < n && points[2 * static_cast<std::int64_t>(c) + 1] == points[1])
        ++c;
    if (n % c != 0)
        return false;
    for (std::int64_t i = 0; i < c; ++i)
        if (!std::isfinite(points[2 * i]))
            return false;
    for (std::int64_t first = 0; first < n; first += c) {
        const double y = points[2 * first + 1];
        if (!std::isfinite(y))
            return false;
        for (std::int64_t i = 0; i < c; ++i)
            if (!(points[2 * (first + i)] == points[2 * i]) || !(points[2 * (first + i) + 1] == y))
                return false;
    }
    nbColumns = c;
    return true;
}

// A complete table of C columns and R rows holds two points that agree in
// both coordinates exactly when two of its C column values agree or two of
// its R row values do: points (i, j) and (i', j') agree when their column
// values agree (or i = i') and their row values agree (or j = j'), a finite
// value agreeing with itself. Answers
// -1 when the work space cannot be had.
std::int32_t tableDuplicates(std::int32_t n, const double* points, std::int32_t nbColumns) noexcept
{
    const std::int32_t nbRows = n / nbColumns;
    EngineArray<double> axis = allocEngineArray<double>(nbColumns > nbRows ? nbColumns : nbRows);
    if (axis == nullptr)
        return -1;
    for (std::int32_t i = 0; i < nbColumns; ++i)
        axis[i] = points[2 * static_cast<std::int64_t>(i)];
    if (nbColumns > 1 && hasDuplicates(1, nbColumns, axis.get()) != 0)
        return 1;
    for (std::int32_t j = 0; j < nbRows; ++j)
        axis[j] = points[2 * static_cast<std::int64_t>(j) * nbColumns + 1];
    return nbRows > 1 ? hasDuplicates(1, nbRows, axis.get()) : 0;
}

} // namespace

std::int32_t hasDuplicates(std::int32_t d, std::int32_t n, const double* points) noexcept
{
    if (n <= 1)
        return 0;
    if (d <= 0)
        return 1;  // with no coordinate to differ in, any two points coincide
    // Two shortcuts that give the answer of the search below: samples of one
    // parameter in ascending order, and the points of a table.
    if (d == 1) {
        const std::int32_t answer = ascendingDuplicates(n, points);
        if (answer >= 0)
            return answer;
    }
    std::int32_t nbColumns = 0;
    if (d == 2 && isTable(n, points, nbColumns)) {
        const std::int32_t answer = tableDuplicates(n, points, nbColumns);
        if (answer >= 0)
            return answer;
    }
    // Pending runs are disjoint and hold two points or more: at most n / 2.
    auto* items = engineAllocArray<KeyedIndex>(n);
    auto* pending = engineAllocArray<PendingRun>(n / 2 + 1);
    std::int32_t answer;
    if (items == nullptr || pending == nullptr)
        answer = hasDuplicatesPairwise(d, n, points);  // same answer, without work space
    else
        answer = hasDuplicatesSorted(d, n, points, items, pending);
    engineFree(pending);
    engineFree(items);
    return answer;
}
