// Method selection, the dispatch of interpolate, and nearest-neighbour
// interpolation.
#include "engine/engine.h"
#include "engine/spatial_index.h"

#include <cmath>

// Maps the method value to a code by ranges: below -3.5 is refused; -3.5 up to -2.5 is natural
// neighbour; -2.5 up to -1.5 is Akima; -1.5 up to -0.5 is linear (1D) or bilinear (2D); within
// 1e-12 of 0 is nearest neighbour; 1 to 1.99 is kriging with beta = v; within 0.5 of 100 is
// best-fit kriging. For example, -3 selects natural neighbour, 1.5 selects kriging with beta 1.5,
// and both -0.2 and 1.995 return status 1.
std::int32_t setMethod(DataSet& ds, double method, char* errorText) noexcept
{
    const double v = method;
    // Cleared first, so every path except kriging leaves beta at 0, a refused value included.
    ds.beta = 0;
    if (v < -3.5) {
        writeErrorText(errorText, "#ERROR: invalid method value");
        return 1;
    }
    if (v < -2.5) {
        ds.methodCode = naturalNeighbor;
        return 0;
    }
    if (v < -1.5) {
        ds.methodCode = akima;
        // Akima and linear methods clear scaling, so interpolate passes false to
        // prepareCoordinates for them.
        ds.scaling = 0;
        return 0;
    }
    if (v < -0.5) {
        if (ds.nbDim == 1 || ds.nbDim == 2) {
            ds.methodCode = ds.nbDim == 1 ? linear1d : bilinear;
            ds.scaling = 0;
            return 0;
        }
        writeErrorText(errorText, "#ERROR: linear interpolation not available in %iD", ds.nbDim);
        return 1;
    }
    if (std::fabs(v) < 1e-12) {
        ds.methodCode = nearestNeighbor;
        return 0;
    }
    if (1 <= v && v <= 1.99) {
        ds.methodCode = kriging;
        ds.beta = v;
        return 0;
    }
    if (std::fabs(v - 100) < 0.5) {
        ds.methodCode = krigingBestFit;
        return 0;
    }
    // Anything else, NaN and infinities included.
    writeErrorText(errorText, "#ERROR: invalid method value");
    return 1;
}

// Runs setMethod through runStepOrThrow with releaseDataSetRecord; interpolateOrThrow passes
// releaseDataSet instead.
void setMethodOrThrow(DataSet& ds, double method)
{
    runStepOrThrow(ds, [&](char* errorText) { return setMethod(ds, method, errorText); }, releaseDataSetRecord);
}

std::int32_t interpolate(DataSet& ds, char* errorText) noexcept
{
    // A single parameter is never scaled.
    prepareCoordinates(ds, ds.scaling != 0 && ds.nbDim > 1);

    std::int32_t status;
    switch (ds.methodCode) {
    case nearestNeighbor:
        nearestNeighborInterp(ds);
        status = 0;
        break;
    case linear1d:
        status = linearInterp(ds, errorText);
        break;
    case bilinear:
        status = bilinearInterp(ds, errorText);
        break;
    case akima:
        status = akimaInterp(ds, errorText);
        break;
    case kriging:
        status = krigingInterp(ds, errorText);
        break;
    case naturalNeighbor:
        status = naturalNeighborInterp(ds, errorText);
        break;
    case krigingBestFit:
        status = krigingBestFitInterp(ds, errorText);
        break;
    default:
        writeErrorText(errorText, "#ERROR: unknown interpolation method");
        status = 1;
        break;
    }
    // Any nonzero status, such as 1000 or 4, reaches the caller as 1; errorText keeps the detail.
    return status == 0 ? 0 : 1;
}

void interpolateOrThrow(DataSet& ds)
{
    runStepOrThrow(ds, [&](char* errorText) { return interpolate(ds, errorText); }, releaseDataSet);
}

// Sample 0 is read unconditionally, so nbData must be at least 1. Only a strictly smaller distance
// replaces the current best, so a tie keeps the lowest index, and a target whose distances are all
// NaN gets sample 0.
std::int32_t nearestSampleByScan(std::int32_t d, std::int32_t nbData, const double* dataX,
                                 const double* target) noexcept
{
    std::int32_t nearest = 0;
    double nearestDistance = squaredDistance(d, target, dataX);
    for (std::int32_t i = 1; i < nbData; ++i) {
        const double distance = squaredDistance(d, target, dataX + static_cast<std::int64_t>(i) * d);
        if (distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void nearestNeighborInterp(DataSet& ds) noexcept
{
    // With enough samples and targets, an index finds the same samples as the
    // scan. Without it (a refused allocation included) the scan serves: the
    // method never fails.
    const std::int32_t d = ds.nbDim;
    SpatialIndex index;
    // The index is used only when pointsSuitIndex accepts the data and build succeeds; otherwise
    // every target is found by the scan.
    const bool indexed = pointsSuitIndex(d, ds.nbData, ds.dataX, ds.nbStar) && index.build(d, ds.nbData, ds.dataX);
    std::int32_t nearest = 0;
    for (std::int32_t t = 0; t < ds.nbStar; ++t) {
        const double* target = ds.starX + static_cast<std::int64_t>(t) * d;
        // A target with a non-finite coordinate always goes to the scan, even when the index
        // exists.
        nearest = indexed && isFinitePoint(d, target) ? index.nearest(target, nearest)
                                                      : nearestSampleByScan(d, ds.nbData, ds.dataX, target);
        ds.starF[t] = ds.dataF[nearest];
    }
}
