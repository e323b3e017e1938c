// The index sort.
//
// The quicksort with the first key as pivot takes time growing with n^2 on
// keys that are already ascending or descending, the most common input. Its
// result is kept exactly, by three routes:
//
// - Keys that are pairwise distinct have one ascending order only, so any
//   correct sort gives the quicksort's result. Strictly ascending keys are
//   left as they are, strictly descending keys reversed, anything else is
//   sorted by a radix sort, whose result stands when it shows no two
//   equal keys.
// - With ties (or a NaN) the quicksort itself runs, on (key, index) pairs for
//   locality, performing exactly the same swaps in the same order. What costs
//   n^2 in it is the cursors walking over long stretches where they do not
//   stop; where that happens, a tree of block minima and maxima lets a
//   cursor jump to its next stop (see QuicksortOnPairs).
// - Without work space, the quicksort runs in place on the index array.
//
// The smaller part of each partition is sorted by nesting and the larger one
// by repetition; the parts are disjoint, so the result is the same as
// sorting the first part first, and the nesting stays within log2 n levels.
#include "engine/sort_index.h"

#include "engine/memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace {

struct KeyedIndex {
    double key;
    std::int32_t index;
};

// The arrangement as the index array and the key array.
struct IndirectItems {
    const double* key;
    std::int32_t* index;

    double keyAt(std::int32_t p) const noexcept { return key[index[p]]; }
    void swap(std::int32_t a, std::int32_t b) noexcept { std::swap(index[a], index[b]); }
};

// The arrangement as (key, index) pairs.
struct PairItems {
    KeyedIndex* items;

    double keyAt(std::int32_t p) const noexcept { return items[p].key; }
    void swap(std::int32_t a, std::int32_t b) noexcept { std::swap(items[a], items[b]); }
};

template <class Items>
std::int32_t hoarePartition(Items& items, std::int32_t first, std::int32_t last) noexcept
{
    const double pivot = items.keyAt(first);
    std::int32_t i = first - 1;
    std::int32_t j = last + 1;
    for (;;) {
        do
            --j;
        while (items.keyAt(j) > pivot);
        do
            ++i;
        while (items.keyAt(i) < pivot);
        if (i >= j)
            return j;
        items.swap(i, j);
    }
}

template <class Items>
void quicksort(Items& items, std::int32_t first, std::int32_t last) noexcept
{
    while (first < last) {
        const std::int32_t j = hoarePartition(items, first, last);
        if (j - first < last - j) {
            quicksort(items, first, j);
            first = j + 1;
        } else {
            quicksort(items, j + 1, last);
            last = j;
        }
    }
}

// The quicksort on (key, index) pairs without NaN keys, with the cursors
// jumping over stretches where they cannot stop.
//
// Positions are grouped into blocks of blockSize; a tree over the blocks
// holds the smallest and the largest key of every block and of every run of
// blocks under a node. A cursor scans its own block and the block where its
// search must end directly, and asks the tree for the first block in
// between that holds a stop.
//
// A range is partitioned plainly as long as its partitions split it well.
// After a split that leaves the smaller part below 1/16 of the range, the
// larger part goes on with the tree, rebuilt for that part, until a split
// is balanced again. A plain partition that fails costs O(m), and the ranges
// of an element that go back to plain partitions shrink by a constant factor
// each time; a tree partition costs O(log n) per swap, and the swaps are at
// most the smaller part. So the sort takes O(n log^2 n) at worst and about
// what the plain quicksort takes on well-split keys.
//
// In tree mode the tree is exact, for every whole block inside the range,
// when a partition begins. Within a partition only positions the cursors
// have already passed are swapped, and a cursor only consults whole blocks
// strictly between the two cursors, which no swap has touched yet; the
// blocks touched are brought up to date when the partition ends. Ranges in
// plain mode leave their blocks stale; only whole blocks inside a range are
// ever consulted, and a range takes up the tree again only after rebuilding
// it.
class QuicksortOnPairs
{
public:
    static constexpr std::int32_t blockShift = 4;
    static constexpr std::int32_t blockSize = std::int32_t{1} << blockShift;
    // Ranges of at most this many positions are finished plainly.
    static constexpr std::int32_t plainSize = 4 * blockSize;

    // Without room for the tree every partition is plain.
    QuicksortOnPairs(KeyedIndex* items, std::int32_t n) noexcept : items_(items), n_(n)
    {
        nbBlocks_ = (n - 1) / blockSize + 1;
        while (size_ < nbBlocks_) {
            size_ *= 2;
            ++depth_;
        }
        minKey_ = engineAllocArray<double>(4 * static_cast<std::int64_t>(size_));
        dirty_ = engineAllocArray<std::int32_t>(2 * static_cast<std::int64_t>(nbBlocks_) + 2);
        if (minKey_ == nullptr || dirty_ == nullptr)
            return;
        maxKey_ = minKey_ + 2 * static_cast<std::int64_t>(size_);
        for (std::int32_t b = nbBlocks_; b < size_; ++b) {
            minKey_[size_ + b] = std::numeric_limits<double>::infinity();
            maxKey_[size_ + b] = -std::numeric_limits<double>::infinity();
        }
        hasTree_ = true;
    }

    ~QuicksortOnPairs()
    {
        engineFree(dirty_);
        engineFree(minKey_);
    }

    QuicksortOnPairs(const QuicksortOnPairs&) = delete;
    QuicksortOnPairs& operator=(const QuicksortOnPairs&) = delete;

    // Sorts positions first..last; treeExact: the tree is exact over the range.
    void sort(std::int32_t first, std::int32_t last, bool treeExact) noexcept
    {
        while (first < last) {
            if (last - first < plainSize) {
                PairItems plain{items_};
                quicksort(plain, first, last);
                return;
            }
            const std::int32_t j = treeExact ? treePartition(first, last) : plainPartition(first, last);
            const std::int64_t nbSmaller = std::min(j - first + 1, last - j);
            const bool balanced = nbSmaller * 16 >= static_cast<std::int64_t>(last) - first + 1;
            bool smallerExact = false;
            bool largerExact = false;
            if (treeExact && !balanced) {
                bringUpToDate(first, last);
                smallerExact = largerExact = true;
            } else if (!treeExact && !balanced && hasTree_) {
                if (j - first < last - j)
                    rebuild(j + 1, last);
                else
                    rebuild(first, j);
                largerExact = true;
            }
            if (j - first < last - j) {
                sort(first, j, smallerExact);
                first = j + 1;
            } else {
                sort(j + 1, last, smallerExact);
                last = j;
            }
            treeExact = largerExact;
        }
    }

private:
    double keyAt(std::int32_t p) const noexcept { return items_[p].key; }

    std::int32_t plainPartition(std::int32_t first, std::int32_t last) noexcept
    {
        PairItems plain{items_};
        return hoarePartition(plain, first, last);
    }

    void combine(std::int32_t node) noexcept
    {
        minKey_[node] = std::min(minKey_[2 * node], minKey_[2 * node + 1]);
        maxKey_[node] = std::max(maxKey_[2 * node], maxKey_[2 * node + 1]);
    }

    void refreshLeaf(std::int32_t b) noexcept
    {
        const std::int32_t begin = b << blockShift;
        const std::int32_t end = std::min(begin + blockSize, n_);
        double lowest = keyAt(begin);
        double highest = lowest;
        for (std::int32_t p = begin + 1; p < end; ++p) {
            lowest = std::min(lowest, keyAt(p));
            highest = std::max(highest, keyAt(p));
        }
        minKey_[size_ + b] = lowest;
        maxKey_[size_ + b] = highest;
    }

    // Recomputes every node above blocks bFirst..bLast, level by level.
    void combineAbove(std::int32_t bFirst, std::int32_t bLast) noexcept
    {
        std::int32_t l = (bFirst + size_) >> 1;
        std::int32_t r = (bLast + size_) >> 1;
        while (l >= 1) {
            for (std::int32_t node = l; node <= r; ++node)
                combine(node);
            l >>= 1;
            r >>= 1;
        }
    }

    // Makes the tree exact for every whole block inside first..last.
    void rebuild(std::int32_t first, std::int32_t last) noexcept
    {
        const std::int32_t bFirst = first >> blockShift;
        const std::int32_t bLast = last >> blockShift;
        for (std::int32_t b = bFirst; b <= bLast; ++b)
            refreshLeaf(b);
        combineAbove(bFirst, bLast);
    }

    // Brings the blocks touched by the last tree partition of first..last up to date.
    void bringUpToDate(std::int32_t first, std::int32_t last) noexcept
    {
        if (nbDirty_ == 0)
            return;
        for (std::int32_t k = 0; k < nbDirty_; ++k)
            refreshLeaf(dirty_[k]);
        const std::int32_t bFirst = first >> blockShift;
        const std::int32_t bLast = last >> blockShift;
        if (static_cast<std::int64_t>(nbDirty_) * depth_ > bLast - bFirst + 1) {
            combineAbove(bFirst, bLast);
        } else {
            for (std::int32_t k = 0; k < nbDirty_; ++k)
                for (std::int32_t node = (dirty_[k] + size_) >> 1; node >= 1; node >>= 1)
                    combine(node);
        }
    }

    // The first block in [b1, b2] whose largest key is >= pivot, or -1.
    std::int32_t firstBlockReaching(std::int32_t b1, std::int32_t b2, double pivot) const noexcept
    {
        std::int32_t rightNodes[32];
        std::int32_t nbRight = 0;
        std::int32_t l = b1 + size_;
        std::int32_t r = b2 + size_ + 1;
        while (l < r) {
            if ((l & 1) != 0) {
                if (maxKey_[l] >= pivot)
                    return descendUp(l, pivot);
                ++l;
            }
            if ((r & 1) != 0)
                rightNodes[nbRight++] = --r;
            l >>= 1;
            r >>= 1;
        }
        while (nbRight > 0) {
            const std::int32_t node = rightNodes[--nbRight];
            if (maxKey_[node] >= pivot)
                return descendUp(node, pivot);
        }
        return -1;
    }

    // The leftmost block under node whose largest key is >= pivot.
    std::int32_t descendUp(std::int32_t node, double pivot) const noexcept
    {
        while (node < size_)
            node = maxKey_[2 * node] >= pivot ? 2 * node : 2 * node + 1;
        return node - size_;
    }

    // The last block in [b1, b2] whose smallest key is <= pivot, or -1.
    std::int32_t lastBlockReaching(std::int32_t b1, std::int32_t b2, double pivot) const noexcept
    {
        std::int32_t leftNodes[32];
        std::int32_t nbLeft = 0;
        std::int32_t l = b1 + size_;
        std::int32_t r = b2 + size_ + 1;
        while (l < r) {
            if ((r & 1) != 0) {
                --r;
                if (minKey_[r] <= pivot)
                    return descendDown(r, pivot);
            }
            if ((l & 1) != 0)
                leftNodes[nbLeft++] = l++;
            l >>= 1;
            r >>= 1;
        }
        while (nbLeft > 0) {
            const std::int32_t node = leftNodes[--nbLeft];
            if (minKey_[node] <= pivot)
                return descendDown(node, pivot);
        }
        return -1;
    }

    // The rightmost block under node whose smallest key is <= pivot.
    std::int32_t descendDown(std::int32_t node, double pivot) const noexcept
    {
        while (node < size_)
            node = minKey_[2 * node + 1] <= pivot ? 2 * node + 1 : 2 * node;
        return node - size_;
    }

    // The first position in [from, to] whose key is not below pivot, the
    // stop of the upward cursor. The key at `to` is known not to be below
    // pivot, and positions from .. to - 1 are untouched in this partition.
    std::int32_t stopUp(std::int32_t from, std::int32_t to, double pivot) const noexcept
    {
        const std::int32_t bFrom = from >> blockShift;
        const std::int32_t bTo = to >> blockShift;
        std::int32_t p = from;
        if (bFrom < bTo) {
            const std::int32_t blockEnd = (bFrom + 1) << blockShift;
            for (; p < blockEnd; ++p)
                if (!(keyAt(p) < pivot))
                    return p;
            const std::int32_t b = bTo - bFrom >= 2 ? firstBlockReaching(bFrom + 1, bTo - 1, pivot) : -1;
            p = (b >= 0 ? b : bTo) << blockShift;
        }
        while (keyAt(p) < pivot)
            ++p;
        return p;
    }

    // The last position in [from, to] whose key is not above pivot, the stop
    // of the downward cursor. The key at `from` is known not to be above
    // pivot, and positions from + 1 .. to are untouched in this partition.
    std::int32_t stopDown(std::int32_t from, std::int32_t to, double pivot) const noexcept
    {
        const std::int32_t bFrom = from >> blockShift;
        const std::int32_t bTo = to >> blockShift;
        std::int32_t p = to;
        if (bFrom < bTo) {
            const std::int32_t blockBegin = bTo << blockShift;
            for (; p >= blockBegin; --p)
                if (!(keyAt(p) > pivot))
                    return p;
            const std::int32_t b = bTo - bFrom >= 2 ? lastBlockReaching(bFrom + 1, bTo - 1, pivot) : -1;
            p = ((b >= 0 ? b : bFrom) << blockShift) + blockSize - 1;
        }
        while (keyAt(p) > pivot)
            --p;
        return p;
    }

    // hoarePartition with the cursors jumping; the same swaps in the same order.
    std::int32_t treePartition(std::int32_t first, std::int32_t last) noexcept
    {
        const double pivot = keyAt(first);
        // The pivot itself stops both cursors on their first move.
        std::int32_t j = stopDown(first, last, pivot);
        std::int32_t i = first;
        nbDirty_ = 0;
        std::int32_t lowBlock = -1;
        std::int32_t highBlock = -1;
        while (i < j) {
            std::swap(items_[i], items_[j]);
            if ((i >> blockShift) != lowBlock)
                dirty_[nbDirty_++] = lowBlock = i >> blockShift;
            if ((j >> blockShift) != highBlock)
                dirty_[nbDirty_++] = highBlock = j >> blockShift;
            // Position i now holds a key <= pivot and position j one >= pivot:
            // each bounds the other cursor's search.
            const std::int32_t nextJ = stopDown(i, j - 1, pivot);
            i = stopUp(i + 1, j, pivot);
            j = nextJ;
        }
        return j;
    }

    KeyedIndex* items_;
    std::int32_t n_;
    std::int32_t nbBlocks_ = 0;
    std::int32_t size_ = 1;  // leaves of the tree, a power of two
    std::int32_t depth_ = 0;
    double* minKey_ = nullptr;  // 2 * size_ nodes, node 1 the root, leaves from size_
    double* maxKey_ = nullptr;
    std::int32_t* dirty_ = nullptr;  // blocks touched by the last tree partition
    std::int32_t nbDirty_ = 0;
    bool hasTree_ = false;
};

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

// Sorts positions first .. first + n - 1 of index by their keys when those
// are pairwise distinct and none is NaN, with work space for n items, and
// returns true. Otherwise returns false with index as it came.
bool sortDistinctKeys(const double* key, std::int32_t* index, std::int32_t first, std::int32_t n,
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
    for (std::int32_t p = 1; p < n; ++p)
        if (items[p - 1].order() == items[p].order())
            return false;
    for (std::int32_t p = 0; p < n; ++p)
        index[first + p] = items[p].index;
    return true;
}

// True when a sample of the keys at positions first .. first + n - 1 shows
// two equal keys or a NaN, which rules out the route for distinct keys.
bool sampleShowsTies(const double* key, const std::int32_t* index, std::int32_t first, std::int32_t n) noexcept
{
    constexpr std::int32_t nbSampled = 1024;
    double sample[nbSampled];
    const std::int32_t m = std::min(n, nbSampled);
    for (std::int32_t k = 0; k < m; ++k) {
        sample[k] = key[index[first + static_cast<std::int32_t>(static_cast<std::int64_t>(k) * n / m)]];
        if (std::isnan(sample[k]))
            return true;
    }
    std::sort(sample, sample + m);
    return std::adjacent_find(sample, sample + m) != sample + m;
}

// Below this many positions the plain quicksort in place is quick enough.
constexpr std::int32_t smallRange = 48;

} // namespace

std::int32_t partitionIndex(const double* key, std::int32_t* index, std::int32_t first,
                            std::int32_t last) noexcept
{
    IndirectItems items{key, index};
    return hoarePartition(items, first, last);
}

void sortIndex(const double* key, std::int32_t* index, std::int32_t first, std::int32_t last) noexcept
{
    if (first >= last)
        return;
    IndirectItems inPlace{key, index};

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
        quicksort(inPlace, first, last);
        return;
    }

    const std::int32_t n = last - first + 1;
    if (!sampleShowsTies(key, index, first, n)) {
        RadixItem* radixItems = engineAllocArray<RadixItem>(n);
        const bool done = radixItems != nullptr && sortDistinctKeys(key, index, first, n, radixItems);
        engineFree(radixItems);
        if (done)
            return;
    }

    // Ties (or NaN keys): the quicksort itself decides the order.
    KeyedIndex* items = engineAllocArray<KeyedIndex>(n);
    if (items == nullptr) {
        quicksort(inPlace, first, last);
        return;
    }
    bool hasNan = false;
    for (std::int32_t p = 0; p < n; ++p) {
        items[p] = {key[index[first + p]], index[first + p]};
        hasNan = hasNan || std::isnan(items[p].key);
    }
    if (hasNan) {
        PairItems pairs{items};
        quicksort(pairs, 0, n - 1);
    } else {
        QuicksortOnPairs sorter(items, n);
        sorter.sort(0, n - 1, false);
    }
    for (std::int32_t p = 0; p < n; ++p)
        index[first + p] = items[p].index;
    engineFree(items);
}
