// Natural-neighbour (Sibson) interpolation of two parameters: the samples are
// triangulated (Delaunay) and each target takes the sum of its natural
// neighbours' values weighted by Sibson's coordinates.
#include "engine/cgal/natural_neighbor_cgal.h"
#include "engine/engine.h"
#include "engine/memory.h"

namespace {

// The limit handed to nnpiSetWmin, which reads only its sign: a negative one
// gives targets outside the hull only by rounding (within
// nnOuterSnapTolerance) the value at the nearest point of the hull.
constexpr double snapJustOutsideHull = -1e-6;

} // namespace

std::int32_t naturalNeighborInterp(DataSet& ds, char* errorText) noexcept
{
    if (ds.nbDim != 2) {
        writeErrorText(errorText, "#ERROR: natural neighbor interpolation not available in %iD", ds.nbDim);
        return 1;
    }
    if (ds.isConstant[0] + ds.isConstant[1] != 0) {
        writeErrorText(errorText, "#ERROR: data set is not 2D");
        return 2;
    }

    // The point array, and the order in which the targets are visited.
    const std::int32_t n = ds.nbData;
    NnPoint* points = engineAllocArray<NnPoint>(n);
    std::int32_t* order = points != nullptr ? engineAllocArray<std::int32_t>(ds.nbStar) : nullptr;
    if (order == nullptr) {
        engineFree(points);
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    for (std::int32_t i = 0; i < n; ++i)
        points[i] = NnPoint{ds.dataX[2 * static_cast<std::int64_t>(i)], ds.dataX[2 * static_cast<std::int64_t>(i) + 1],
                            ds.dataF[i]};

    NnStatus status = NnStatus::done;
    NnDelaunay* triangulation = delaunayBuild(n, points, status);
    NnInterpolator* interpolator = nnpiCreate(triangulation, status);
    if (interpolator == nullptr || triangulation == nullptr) {
        nnpiDestroy(interpolator);
        delaunayDestroy(triangulation);
        engineFree(points);
        engineFree(order);
        if (status == NnStatus::outOfMemory) {
            writeErrorText(errorText, "%s", outOfMemoryText);
            return 1000;
        }
        writeErrorText(errorText, "#ERROR: natural neighbor interpolation initialisation failed");
        return 4;
    }
    nnpiSetWmin(interpolator, snapJustOutsideHull);

    // One query per target, visited along a space-filling curve so that each
    // point location starts next to the previous target; every result goes to
    // the target's own slot.
    nnTargetOrder(ds.nbStar, ds.starX, order);
    for (std::int32_t j = 0; j < ds.nbStar; ++j) {
        const std::int32_t k = order[j];
        NnPoint target{ds.starX[2 * static_cast<std::int64_t>(k)], ds.starX[2 * static_cast<std::int64_t>(k) + 1], 0};
        status = nnpiInterpolatePoint(interpolator, target);
        if (status != NnStatus::done)
            break;
        ds.starF[k] = target.z;
    }

    nnpiDestroy(interpolator);
    delaunayDestroy(triangulation);
    engineFree(points);
    engineFree(order);
    if (status != NnStatus::done) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    return 0;
}
