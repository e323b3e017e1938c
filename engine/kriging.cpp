// Kriging with a power variogram: over all samples, and the entry of the
// kriging method, which chooses between all samples and a local selection.
#include "engine/kriging.h"

#include "engine/local_kriging.h"

#include <cmath>

std::int32_t krigeAllSamples(DataSet& ds, double beta, KrigingSystemArrays& system, char* errorText) noexcept
{
    const std::int32_t nbDim = ds.nbDim;
    const std::int32_t n = ds.nbData;
    ds.dataF[n] = 0;
    const std::int32_t info = solveKrigingSystem(nbDim, n, beta, ds.dataX, ds.dataF, system.matrix,
                                                 system.solution, system.factor, system.pivots);
    if (info != 0) {
        writeErrorText(errorText, "#ERROR: singular Kriging matrix (dsysvx INFO = %i)", info);
        return 10;
    }
    krigingEstimates(nbDim, n, beta, ds.dataX, system.solution, ds.nbStar, ds.starX, ds.starF);
    return 0;
}

std::int32_t globalKriging(DataSet& ds, char* errorText) noexcept
{
    if (ds.nbData > maxKrigingPoints) {
        writeErrorText(errorText, "%s", tooMuchDataForKrigingText);
        return 1;
    }
    KrigingSystemArrays system;
    if (!system.allocate(ds.nbData)) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    return krigeAllSamples(ds, ds.beta, system, errorText);
}

std::int32_t krigingInterp(DataSet& ds, char* errorText) noexcept
{
    const double s = ds.subKriging;
    ds.distance = 0;
    ds.nbSub = 0;

    std::int32_t status;
    if (std::fabs(s) < 1e-12) {
        status = globalKriging(ds, errorText);
    } else if (s < 0) {
        ds.distance = -s;
        status = subKrigingDistance(ds, errorText);
    } else {
        // s >= 1e-12, or not a number. A value of 2^31 or more (or NaN) has no
        // 32-bit truncation and is out of range like any other.
        const bool truncatable = s < 2147483648.0;
        const std::int32_t k = truncatable ? static_cast<std::int32_t>(s) : 0;
        ds.nbSub = k;
        if (!truncatable || k <= ds.nbDim || k > maxKrigingPoints) {
            writeErrorText(errorText, "#ERROR: SubKriging out of range (%i <= SubKriging <= %i)", ds.nbDim + 1,
                           maxKrigingPoints);
            status = 1;
        } else if (k >= ds.nbData) {
            status = globalKriging(ds, errorText);
        } else {
            status = subKrigingNearest(ds, errorText);
        }
    }
    return status == 0 ? 0 : 1;
}
