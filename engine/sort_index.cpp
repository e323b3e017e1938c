// The index sort: the order of (key, index) pairs, by the quickest route.
//
// - Strictly ascending keys are left as they are, strictly descending keys
//   reversed.
// - Other keys without NaN go through a radix sort of their bits, after
//   which each run of equal keys is sorted by index.
// - Short ranges, NaN keys, or work space the heap refuses: std::sort of the
//   index array in place.
#include "engine/sort_index.h"

#include "engine/memory.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// The order of the sort: ascending key, NaN after every number, equal keys
// (and NaN keys) by ascending index.
bool comesBefore(double keyA, std::int32_t a, double keyB, std::int32_t b) noexcept
{
    if (keyA < keyB)
        return true;
    if (keyB < keyA)
        return false;
    const bool isNanA = std::isnan(keyA);
    if (isNanA != std::isnan(keyB))
        return !isNanA;
    return a < b;
}

void sortInPlace(const double* key, std::int32_t* index, std::int32_t first, std::int32_t last) noexcept
{
    std::sort(index + first, index + last + 1,
              [key](std::int32_t a, std::int32_t b) { return comesBefore(key[a], a, key[b], b); });
}

// A key's orderBits in two halves, so that the record takes 12 bytes.
struct RadixItem {
    std::uint32_t low;
    std::uint32_t high;
    std::int32_t index;

    std::uint64_t order() const noexcept { return std::uint64_t{high} << 32 | low; }
};

// Bits of a key that is not NaN, ascending as the key ascends; -0 and +0,
// which compare equal, get the same bits.
std::uint64_t orderBits(double key) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t>(key == 0 ? 0.0 : key);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Sorts items by order() in place, most significant byte first (American
// flag sort): `digit` is the byte to distribute by, 7 the highest. Short
// runs are finished by insertion.
void radixSort(RadixItem* items, std::int32_t n, int digit) noexcept
{
    if (n <= 32) {
        for (std::int32_t p = 1; p < n; ++p) {
            const RadixItem item = items[p];
            std::int32_t q = p;
            for (; q > 0 && items[q - 1].order() > item.order(); --q)
                items[q] = items[q - 1];
            items[q] = item;
        }
        return;
    }
    const int shift = 8 * digit;
    const auto byteOf = [shift](const RadixItem& item) { return static_cast<int>((item.order() >> shift) & 0xff); };
    std::int32_t counts[256] = {};
    for (std::int32_t p = 0; p < n; ++p)
        ++counts[byteOf(items[p])];
    std::int32_t next[256];
    std::int32_t end[256];
    std::int32_t start = 0;
    for (int b = 0; b < 256; ++b) {
        next[b] = start;
        start += counts[b];
        end[b] = start;
    }
    for (int b = 0; b < 256; ++b)
        while (next[b] < end[b]) {
            // Carry items to the next free place of their bucket until one
            // of bucket b fills the place that was taken.
            RadixItem item = items[next[b]];
            for (int d = byteOf(item); d != b; d = byteOf(item))
                std::swap(item, items[next[d]++]);
            items[next[b]++] = item;
        }
    if (digit == 0)
        return;
    for (int b = 0; b < 256; ++b)
        if (counts[b] > 1)
            radixSort(items + end[b] - counts[b], counts[b], digit - 1);
}

// Sorts positions first .. first + n - 1 of index in the order of the sort
// when no key is NaN, with work space for n items, and returns true.
// Otherwise returns false with index as it came.
bool sortByRadix(const double* key, std::int32_t* index, std::int32_t first, std::int32_t n,
                 RadixItem* items) noexcept
{
    for (std::int32_t p = 0; p < n; ++p) {
        const double k = key[index[first + p]];
        if (std::isnan(k))
            return false;
        const std::uint64_t order = orderBits(k);
        items[p] = {static_cast<std::uint32_t>(order), static_cast<std::uint32_t>(order >> 32), index[first + p]};
    }
    radixSort(items, n, 7);
    // Equal keys now stand together, in no particular order: by index.
    for (std::int32_t p = 0; p < n;) {
        std::int32_t q = p + 1;
        while (q < n && items[q].order() == items[p].order())
            ++q;
        if (q - p > 1)
            std::sort(items + p, items + q, [](const RadixItem& a, const RadixItem& b) { return a.index < b.index; });
        p = q;
    }
    for (std::int32_t p = 0; p < n; ++p)
        index[first + p] = items[p].index;
    return true;
}

// Below this many positions the sort in place is quick enough.
constexpr std::int32_t smallRange = 48;

} // namespace

void sortIndex(const double* key, std::int32_t* index, std::int32_t first, std::int32_t last) noexcept
{
    if (first >= last)
        return;

    // Strictly monotone keys are distinct: their order is settled at once.
    bool ascending = true;
    bool descending = true;
    double previous = key[index[first]];
    for (std::int32_t p = first + 1; p <= last && (ascending || descending); ++p) {
        const double current = key[index[p]];
        ascending = ascending && previous < current;
        descending = descending && previous > current;
        previous = current;
    }
    if (ascending)
        return;
    if (descending) {
        std::reverse(index + first, index + last + 1);
        return;
    }
    if (last - first < smallRange) {
        sortInPlace(key, index, first, last);
        return;
    }

    const std::int32_t n = last - first + 1;
    RadixItem* items = engineAllocArray<RadixItem>(n);
    const bool done = items != nullptr && sortByRadix(key, index, first, n, items);
    engineFree(items);
    if (!done)
        sortInPlace(key, index, first, last);
}
