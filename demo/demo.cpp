// A first look at the engine: nearest-neighbour interpolation of a few
// samples, the way a worksheet call drives it.
#include "engine/engine.h"

#include <cstdio>

int main()
{
    const double x[] = {0, 1, 2, 4};
    const double f[] = {10, 11, 14, 30};
    const double targets[] = {-1, 0.4, 0.6, 2.9, 3.1, 5};

    try {
        DataSet* ds = allocDataSetRecordOrThrow();
        ds->nbDim = 1;
        ds->nbData = 4;
        ds->nbTabX0 = 0;
        ds->nbTabX1 = 0;
        ds->scaling = 0;
        ds->subKriging = 0;
        ds->nbStar = 6;
        setMethodOrThrow(*ds, 0);
        allocDataSetOrThrow(*ds);
        for (int i = 0; i < 4; ++i) {
            ds->dataX[i] = x[i];
            ds->dataF[i] = f[i];
        }
        checkDataSetOrThrow(*ds);
        for (int t = 0; t < 6; ++t)
            ds->starX[t] = targets[t];
        interpolateOrThrow(*ds);
        std::printf("Nearest-neighbour interpolation of f(0)=10, f(1)=11, f(2)=14, f(4)=30\n");
        for (int t = 0; t < 6; ++t)
            std::printf("  f(%g) = %g\n", targets[t], ds->starF[t]);
        releaseDataSet(*ds);
    } catch (char* text) {
        std::printf("%s\n", text);
        freeErrorText(text);
        return 1;
    } catch (const char* text) {
        std::printf("%s\n", text);
        return 1;
    }
    return 0;
}
