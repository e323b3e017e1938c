// The index sort shared by linear, bilinear and Akima interpolation and the
// distance-class statistics: a quicksort of an array of sample indices by a
// key array, pivot at the first position, Hoare's two-cursor partition.
//
// It is not stable, and the order in which it leaves equal keys is part of
// its contract: every caller sees the order that the quicksort below leaves,
// however the work is actually carried out.
#pragma once

#include <cstdint>

// One partition of positions first..last (first < last) of index by
// key[index[...]]: p = key[index[first]]; cursors i = first - 1 and
// j = last + 1; j moves down by one and then on while its key is > p; i moves
// up by one and then on while its key is < p; while i < j the two entries are
// swapped and the cursors go on. Returns j, first <= j < last: every key at
// positions first..j is <= p and every key at j + 1..last is >= p.
std::int32_t partitionIndex(const double* key, std::int32_t* index, std::int32_t first,
                            std::int32_t last) noexcept;

// Reorders positions first..last (inclusive) of index so that the keys read
// through it ascend; the key array is not touched. The result is the one of
// the quicksort "while first < last: j = partitionIndex(first, last); sort
// first..j; first = j + 1", tie order included. first >= last does nothing.
//
// The work takes O(n log n) time for keys that are pairwise distinct, in any
// order, and O(n log^2 n) at worst with ties; the nesting stays within
// log2 n levels. It takes work space from the engine's heap for the call;
// when the heap refuses it, or when a key is NaN, the same result comes from
// the plain quicksort, which may be much slower.
void sortIndex(const double* key, std::int32_t* index, std::int32_t first, std::int32_t last) noexcept;
