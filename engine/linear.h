// Linear interpolation of one parameter and bilinear interpolation of a
// table, with the segment search that Akima interpolation shares.
#pragma once

#include <cmath>
#include <cstdint>

// The segment (a, a + 1) of n >= 2 ascending keys, keyAt(0) < ... <
// keyAt(n - 1), that serves x: a = 0 when x <= the first key, a = n - 2
// when x >= the last key, otherwise the last position whose key is <= x,
// found by binary search (a key equal to x ends the search at once).
template <class KeyAt>
std::int32_t findSegment(std::int32_t n, const KeyAt& keyAt, double x) noexcept
{
    if (x <= keyAt(0))
        return 0;
    if (x >= keyAt(n - 1))
        return n - 2;
    std::int32_t lo = 0;
    std::int32_t hi = n - 1;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const double k = keyAt(mid);
        if (k > x)
            hi = mid;
        else if (k == x)
            return mid;
        else
            lo = mid + 1;
    }
    return lo - 1;
}

// Whether the n keys strictly ascend: no two equal and none NaN.
template <class KeyAt>
bool keysAscend(std::int32_t n, const KeyAt& keyAt) noexcept
{
    for (std::int32_t p = 0; p + 1 < n; ++p)
        if (!(keyAt(p) < keyAt(p + 1)))
            return false;
    return true;
}

// findSegment over keys that strictly ascend (keysAscend), starting from the
// segment of the previous search (hint) and walking up a few segments:
// targets in ascending order, as on a grid, find theirs in a step or two, any
// others by findSegment. Over such keys findSegment's segment for an x that
// is no NaN is the one a with (a = 0 or keyAt(a) <= x) and (a = n - 2 or
// x < keyAt(a + 1)); the walk keeps the first condition and stops at the
// first segment that meets the second, so the answer is findSegment's.
template <class KeyAt>
std::int32_t findSegmentFrom(std::int32_t hint, std::int32_t n, const KeyAt& keyAt, double x) noexcept
{
    constexpr std::int32_t maxSteps = 8;
    if (!std::isnan(x) && hint >= 0 && hint <= n - 2 && (hint == 0 || keyAt(hint) <= x)) {
        std::int32_t a = hint;
        for (std::int32_t step = 0; step < maxSteps; ++step) {
            if (a == n - 2 || x < keyAt(a + 1))
                return a;
            ++a;  // keyAt(a) <= x
        }
    }
    return findSegment(n, keyAt, x);
}

// Linear interpolation at x over n >= 2 samples whose abscissae x[index[0]]
// < x[index[1]] < ... ascend through index: with the segment's samples A and
// B, f_A + (x - x_A) * (f_A - f_B) / (x_A - x_B). Beyond the ends the first
// or the last segment is extended.
double linearEval(std::int32_t n, const std::int32_t* index, const double* x, const double* f,
                  double target) noexcept;

// Bilinear interpolation at point (point[0], point[1]) of the table whose
// node (i, j) has the value f[i + nbTabX0 * j] at (tabX0[i], tabX1[j]);
// index0 and index1 list the positions of each axis in ascending order.
// Beyond the grid the border cell is extended.
double bilinearEval(std::int32_t nbTabX0, std::int32_t nbTabX1, const std::int32_t* index0,
                    const std::int32_t* index1, const double* tabX0, const double* tabX1, const double* f,
                    const double* point) noexcept;
