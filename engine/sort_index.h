// The index sort of linear, bilinear and Akima interpolation: an array of
// sample indices ordered by a key array.
//
// No result of the engine depends on how it orders equal keys. Linear and
// Akima interpolation sort their abscissae and bilinear interpolation its
// table axes after checkDataSet, which refuses two samples within 1e-12 of
// each other, so their keys are pairwise distinct. sortOneParameterSamples
// sorts before the check, but samples with two equal abscissae are then
// refused as duplicates whatever their order. Equal keys come out by
// ascending index, so that every route of the sort gives one result.
#pragma once

#include <cstdint>

// Reorders positions first..last (inclusive) of index so that the keys read
// through it ascend, equal keys by ascending index and NaN keys last (by
// ascending index among them); the key array is not touched. first >= last
// does nothing.
//
// The work takes O(n log n) time. It takes work space from the engine's heap
// for the call; when the heap refuses it, the same result comes from a sort
// of the index array in place, which is slower.
void sortIndex(const double* key, std::int32_t* index, std::int32_t first, std::int32_t last) noexcept;
