// Akima interpolation of one parameter.
#include "engine/akima.h"

#include "engine/engine.h"
#include "engine/linear.h"
#include "engine/memory.h"
#include "engine/sort_index.h"

#include <cmath>

std::int32_t akimaSlopes(std::int32_t n, double* slopes, double* derivatives, double* x, double* f) noexcept
{
    // The index and staging arrays are freed before any slope is computed, so the only allocation
    // failure this can report is here, before x and f have been touched.
    std::int32_t* index = engineAllocArray<std::int32_t>(n);
    double* staging = index == nullptr ? nullptr : engineAllocArray<double>(static_cast<std::int64_t>(n) + 1);
    if (staging == nullptr) {
        engineFree(index);
        return 1000;
    }
    for (std::int32_t k = 0; k < n; ++k)
        index[k] = k;
    sortIndex(x, index, 0, n - 1);
    // The sorted order is gathered in staging first: writing x[index[k]] straight into x[k + 1]
    // would overwrite samples not yet read.
    for (std::int32_t k = 0; k < n; ++k)
        staging[k] = x[index[k]];
    for (std::int32_t k = 0; k < n; ++k)
        x[k + 1] = staging[k];
    for (std::int32_t k = 0; k < n; ++k)
        staging[k] = f[index[k]];
    for (std::int32_t k = 0; k < n; ++k)
        f[k + 1] = staging[k];
    engineFree(staging);
    engineFree(index);

    // m(j) is the slope of interval j, between samples j and j + 1.
    double* m = slopes + 2;
    // Slope m_j sits at slopes[j + 2], so m[-1] through m[n + 1] stay in bounds of the n + 4
    // elements.
    for (std::int32_t j = 1; j <= n - 1; ++j)
        m[j] = (f[j + 1] - f[j]) / (x[j + 1] - x[j]);
    // Two slopes are added at each end by linear extension, e.g. m_{n-2} = 1 and m_{n-1} = 3 give
    // m_n = 5 and m_{n+1} = 7. With n = 2, m_0 would be read here before it is set.
    m[n] = 2 * m[n - 1] - m[n - 2];
    m[n + 1] = 2 * m[n] - m[n - 1];
    m[0] = 2 * m[1] - m[2];
    m[-1] = 2 * m[0] - m[1];

    // Each derivative is a mix of the slopes of sample j's own intervals, m_{j-1} and m_j. Each
    // takes the weight of the change of slope on the far side, e.g. slopes 0, 1, 3, 3 give weights
    // 0 and 1, so the derivative is 3.
    for (std::int32_t j = 1; j <= n; ++j) {
        const double weightRight = std::fabs(m[j + 1] - m[j]);
        const double weightLeft = std::fabs(m[j - 1] - m[j - 2]);
        if (weightRight + weightLeft < 1e-12) {
            // On a plateau the curve meets it flat.
            if (std::fabs(m[j]) < 1e-12 || std::fabs(m[j - 2]) < 1e-12)
                derivatives[j] = 0;
            else
                derivatives[j] = (m[j - 1] + m[j]) / 2;
        } else {
            derivatives[j] = (weightRight * m[j - 1] + weightLeft * m[j]) / (weightRight + weightLeft);
        }
    }
    return 0;
}

namespace {

// The cubic of the interval between the sorted samples a and a + 1 at target.
double akimaCubic(std::int32_t a, const double* slopes, const double* derivatives, const double* x,
                  const double* f, double target) noexcept
{
    // Hermite cubic: at s = 0 it gives f[a] with slope ta; at s = h the terms sum to f[a] + m h =
    // f[b].
    const std::int32_t b = a + 1;
    const double h = x[b] - x[a];
    const double s = target - x[a];
    const double m = slopes[a + 2];
    const double ta = derivatives[a];
    const double tb = derivatives[b];
    double sum = f[a] + ta * s;
    sum += (3 * m - 2 * ta - tb) * (s * s) / h;
    sum += (ta + tb - 2 * m) * (s * s * s) / (h * h);
    return sum;
}

} // namespace

double akimaEval(std::int32_t n, const double* slopes, const double* derivatives, const double* x,
                 const double* f, double target) noexcept
{
    if (target < x[1])
        return f[1] + (target - x[1]) * derivatives[1];
    if (target > x[n])
        return f[n] + (target - x[n]) * derivatives[n];
    // Positions 1 .. n searched as keys 0 .. n - 1.
    const double* keys = x + 1;
    // findSegment counts from key 0, so one is added to reach the sorted position.
    const std::int32_t a = findSegment(n, [keys](std::int32_t p) { return keys[p]; }, target) + 1;
    return akimaCubic(a, slopes, derivatives, x, f, target);
}

std::int32_t akimaInterp(DataSet& ds, char* errorText) noexcept
{
    if (ds.nbDim != 1) {
        writeErrorText(errorText, "#ERROR: Akima interpolation not available in %iD", ds.nbDim);
        return 1;
    }
    const std::int32_t n = ds.nbData;
    // Three points are needed because akimaSlopes reads m_{n-2} before extending the slopes to the
    // left.
    if (n <= 2) {
        writeErrorText(errorText, "#ERROR: too few data for Akima interpolation, 3 or more points are required");
        return 2;
    }
    double* slopes = engineAllocArray<double>(static_cast<std::int64_t>(n) + 4);
    double* derivatives = slopes == nullptr ? nullptr : engineAllocArray<double>(static_cast<std::int64_t>(n) + 1);
    if (derivatives == nullptr) {
        engineFree(slopes);
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    // From here on the samples of dataX and dataF are sorted and sit at positions 1 .. n.
    if (akimaSlopes(n, slopes, derivatives, ds.dataX, ds.dataF) != 0) {
        engineFree(derivatives);
        engineFree(slopes);
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1001;
    }
    // akimaEval, with targets in ascending order finding their intervals from
    // the previous target's.
    const double* x = ds.dataX;
    const double* keys = x + 1;
    const auto keyAt = [keys](std::int32_t p) { return keys[p]; };
    const bool ascend = keysAscend(n, keyAt);
    std::int32_t segment = 0;
    for (std::int32_t k = 0; k < ds.nbStar; ++k) {
        const double target = ds.starX[k];
        // Targets outside the samples, and every target when the keys do not ascend, take the
        // general path, leaving segment where it was.
        if (!ascend || target < x[1] || target > x[n]) {
            ds.starF[k] = akimaEval(n, slopes, derivatives, x, ds.dataF, target);
            continue;
        }
        // The search resumes from the previous segment, so ascending targets walk the samples
        // about once in all.
        segment = findSegmentFrom(segment, n, keyAt, target);
        ds.starF[k] = akimaCubic(segment + 1, slopes, derivatives, x, ds.dataF, target);
    }
    engineFree(derivatives);
    engineFree(slopes);
    return 0;
}
