// The fits of the power variogram and kriging with a fitted exponent.
#include "engine/fitted_variogram.h"

#include "engine/kriging.h"
#include "libm/portable_math.h"

#include <cmath>

namespace {

// Visits the pairs (i, k), i < k, in order, calling visit(squared distance, e)
// for each pair whose e = 0.5 (f_i - f_k)^2 - nugget exceeds 1e-24.
template <class Visit>
void forEachQualifyingPair(const DataSet& ds, double nugget, Visit&& visit) noexcept
{
    const std::int32_t nbDim = ds.nbDim;
    const std::int32_t n = ds.nbData;
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        const double* xi = ds.dataX + static_cast<std::int64_t>(i) * nbDim;
        for (std::int32_t k = i + 1; k < n; ++k) {
            const double difference = ds.dataF[i] - ds.dataF[k];
            const double e = 0.5 * (difference * difference) - nugget;
            if (e > 1e-24)
                visit(squaredDistance(nbDim, xi, ds.dataX + static_cast<std::int64_t>(k) * nbDim), e);
        }
    }
}

} // namespace

double betaBestFit(const DataSet& ds, double nugget) noexcept
{
    if (ds.nbData <= 0)
        return -1;
    double w = 0;
    double sl = 0;
    double sy = 0;
    double sly = 0;
    double sll = 0;
    bool anyPair = false;
    bool oneDistance = true;  // every qualifying pair so far has the first pair's L
    double firstL = 0;
    forEachQualifyingPair(ds, nugget, [&](double squared, double e) {
        const double l = 0.5 * portable::log(squared);
        const double y = portable::log(e);
        if (!anyPair) {
            anyPair = true;
            firstL = l;
        } else if (l != firstL) {
            oneDistance = false;
        }
        w += e;
        sl += e * l;
        sy += e * y;
        sly += e * l * y;
        sll += e * (l * l);
    });
    // With one distance only, numerator and denominator of the slope vanish
    // in exact arithmetic and the quotient is meaningless: no fit.
    if (!anyPair || oneDistance)
        return -1;
    const double lMean = sl / w;
    const double beta = (sly - sy * lMean) / (sll - 2 * sl * lMean + w * (lMean * lMean));
    if (std::isnan(beta))
        return -1;
    if (beta < 1)
        return 1;
    if (beta > 1.99)
        return 1.99;
    return beta;
}

double alphaBestFit(const DataSet& ds, double beta, double nugget) noexcept
{
    if (ds.nbData <= 0)
        return -1;
    const double e = 0.5 * beta;
    double seg = 0;
    double sgg = 0;
    bool anyPair = false;
    forEachQualifyingPair(ds, nugget, [&](double squared, double pairE) {
        const double g = portable::pow(squared, e);
        anyPair = true;
        seg += pairE * g;
        sgg += g * g;
    });
    if (!anyPair)
        return -1;
    return seg / sgg;
}

std::int32_t krigingBestFitInterp(DataSet& ds, char* errorText) noexcept
{
    if (ds.nbData > maxKrigingPoints) {
        writeErrorText(errorText, "#ERROR: too much data for user defined");
        return 1;
    }
    KrigingSystemArrays system;
    if (!system.allocate(ds.nbData)) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    ds.dataF[ds.nbData] = 0;
    const double beta = betaBestFit(ds, 0);
    if (beta < 0) {
        writeErrorText(errorText, "#ERROR: betaBestFit has failed");
        return 5;
    }
    return krigeAllSamples(ds, beta, system, errorText);
}
