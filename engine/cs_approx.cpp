// Cubic spline approximation through the csa approximator.
#include "engine/cs_approx.h"

#include "csa/csa.h"
#include "engine/memory.h"

std::int32_t csApprox(DataSet& ds, std::int32_t nbPointsPerCell, std::int32_t splineSensitivity,
                      char* errorText) noexcept
{
    // Scaling comes before every check; a constant parameter, with xMin 0
    // and xRange 1, stays as it is and is refused below.
    if (ds.scaling == 1)
        scaleCoordinates(ds);

    // What csa cannot work with is refused before it is called.
    if (ds.isConstant[0] == 1 || ds.isConstant[1] == 1) {
        writeErrorText(errorText, "#ERROR: data set is not 2D");
        return 2;
    }
    if (splineSensitivity < 1 || splineSensitivity > 1000000) {
        writeErrorText(errorText,
                       "#ERROR: spline sensitivity out of range ( 1 <= SplineSensitivity <= 1 million)");
        return 3;
    }
    if (nbPointsPerCell < 1 || nbPointsPerCell > ds.nbData) {
        writeErrorText(errorText,
                       "#ERROR: average number of points per cell out of range (1 <= NbPointsPerCell <= %i)",
                       ds.nbData);
        return 10;
    }

    auto* points = engineAllocArray<point>(ds.nbData);
    if (points == nullptr) {
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    for (std::int64_t i = 0; i < ds.nbData; ++i)
        points[i] = point{ds.dataX[2 * i], ds.dataX[2 * i + 1], ds.dataF[i]};

    csa* approximator = csa_create();
    if (approximator == nullptr) {
        engineFree(points);
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }
    csa_addpoints(approximator, ds.nbData, points);
    csa_setnppc(approximator, nbPointsPerCell);
    csa_setk(approximator, splineSensitivity);
    csa_calculatespline(approximator);
    // From here on the approximator works on its grid and coefficients only.
    engineFree(points);

    // Running out of memory inside the approximator is a failure; any other
    // reason for a missing spline leaves NaN at every target, like a target
    // outside the grid.
    if (csa_getstatus(approximator) == CSA_OUT_OF_MEMORY) {
        csa_destroy(approximator);
        writeErrorText(errorText, "%s", outOfMemoryText);
        return 1000;
    }

    for (std::int64_t i = 0; i < ds.nbStar; ++i) {
        point target{ds.starX[2 * i], ds.starX[2 * i + 1], 0};
        csa_approximatepoint(approximator, &target);
        ds.starF[i] = target.z;
    }
    csa_destroy(approximator);
    return 0;
}
