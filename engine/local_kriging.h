// Local kriging: for every target, the power-variogram kriging system of the
// samples near it, either its k nearest samples or those within a distance.
#pragma once

#include "engine/engine.h"

#include <cstdint>

class SpatialIndex;

// The selection of the k nearest samples (1 <= k <= n). order holds 0 ... n - 1
// on entry; on return order[0 ... k - 1] lists the k samples of smallest
// distance by ascending distance. Among equal distances the later sample
// stands first; a sample at the largest listed distance never enters a full
// list; a closer sample entering a full list pushes out the last listed one.
void selectNearest(std::int32_t* order, std::int32_t k, const double* distances, std::int32_t n) noexcept;

// The selection of selectNearest over every sample for one target (finite
// coordinates), found through an index over the nbData samples of dataX:
// order[0 ... k - 1] as squaredDistance(sample i, target) for every i and
// selectNearest(order, k, distances, nbData) leave it. distances, order and
// found: room for nbData each; heap: room for k.
void selectNearestIndexed(const SpatialIndex& index, std::int32_t nbDim, const double* dataX, std::int32_t k,
                          const double* target, double* distances, std::int32_t* order, std::int32_t* found,
                          double* heap) noexcept;

// The selection of subKrigingDistanceEstimate for one target: returns c and
// leaves the selection in order[0 ... c - 1], in the order of the local
// system; c = nbData means every sample, in index order. Through the index
// when one is given (the target's coordinates then finite), by the scan of
// every sample otherwise; the same selection either way. distances and order:
// room for nbData; found and heap (used with an index only): room for nbData
// and maxKrigingPoints.
std::int32_t selectWithinDistance(const SpatialIndex* index, std::int32_t nbDim, std::int32_t nbData, double r,
                                  const double* dataX, const double* target, double* distances, std::int32_t* order,
                                  std::int32_t* found, double* heap) noexcept;

// The estimate at one target from its k nearest samples, or NaN when their
// system is refused by the solver. The work arrays are those that
// subKrigingNearest obtains for k points: the four system arrays, the local
// values (k + 1), the distances (nbData), the local points (k * nbDim) and
// the order (nbData).
double subKrigingNearestEstimate(std::int32_t nbDim, std::int32_t nbData, std::int32_t k, double beta,
                                 const double* dataX, const double* dataF, double* matrix, double* solution,
                                 double* factor, std::int32_t* pivots, double* localValues, double* distances,
                                 double* localPoints, std::int32_t* order, const double* target) noexcept;

// The estimate at one target from the samples within distance r of it
// (inclusive): at least nbDim + 1 of them (the nearest) and at most
// maxKrigingPoints (the nearest), or NaN when their system is refused. When
// the selection is every sample, dataX and dataF themselves serve, so
// dataF[nbData] must hold 0. The work arrays are those that
// subKrigingDistance obtains: the four system arrays and the local values
// for maxKrigingPoints points, the distances (nbData), the local points
// (maxKrigingPoints * nbDim) and the order (nbData). Needs nbDim < maxKrigingPoints.
double subKrigingDistanceEstimate(std::int32_t nbDim, std::int32_t nbData, double r, double beta,
                                  const double* dataX, const double* dataF, double* matrix, double* solution,
                                  double* factor, std::int32_t* pivots, double* localValues, double* distances,
                                  double* localPoints, std::int32_t* order, const double* target) noexcept;

// Local kriging of every target over its nbSub nearest samples
// (nbDim < nbSub <= maxKrigingPoints, nbSub < nbData). Status 0, or 1000 when
// a work array cannot be obtained. With enough samples and targets, the
// selections go through a SpatialIndex built for the call; the selections,
// and so the estimates, are those of the scan of every sample.
std::int32_t subKrigingNearest(DataSet& ds, char* errorText) noexcept;

// Local kriging of every target over the samples within ds.distance of it,
// through a SpatialIndex as subKrigingNearest. Status 0, 1000 when a work
// array cannot be obtained, or 1 when nbDim is maxKrigingPoints or more (the
// smallest selection, nbDim + 1 samples, would not fit in one system).
std::int32_t subKrigingDistance(DataSet& ds, char* errorText) noexcept;
