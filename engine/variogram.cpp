// The variogram models and their selection.
#include "engine/variogram.h"

#include "engine/engine.h"
#include "engine/pow_values.h"
#include "libm/portable_math.h"

#include <cmath>

// Each formula is formed exactly as written below; results are reproduced to
// the bit, so the grouping of the products and quotients must not change.

double exponentialVariogram(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept
{
    const double a = rangeOrBeta;
    const double b = sillOrAlpha;
    const double c = nugget;
    return c + (b - c) * (1 - portable::exp((-3 * h) / a));
}

double sphericalVariogram(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept
{
    const double a = rangeOrBeta;
    const double b = sillOrAlpha;
    const double c = nugget;
    // Strict: at h = a the sill branch is taken (both branches agree there).
    if (a > h)
        return c + (b - c) * ((1.5 * h) / a - (0.5 * h * h * h) / (a * a * a));
    return b;
}

double gaussianVariogram(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept
{
    const double a = rangeOrBeta;
    const double b = sillOrAlpha;
    const double c = nugget;
    return c + (b - c) * (1 - portable::exp((-3 * h * h) / (a * a)));
}

double powerVariogram(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept
{
    return nugget + sillOrAlpha * portable::pow(h, rangeOrBeta);
}

void variogramValues(VariogramFunction model, double rangeOrBeta, double sillOrAlpha, double nugget, double* lags,
                     std::int64_t n) noexcept
{
    if (model == powerVariogram) {
        // The powers several at a time, then powerVariogram's sum.
        powValues(lags, rangeOrBeta, lags, n);
        for (std::int64_t i = 0; i < n; ++i)
            lags[i] = nugget + sillOrAlpha * lags[i];
        return;
    }
    for (std::int64_t i = 0; i < n; ++i)
        lags[i] = model(rangeOrBeta, sillOrAlpha, nugget, lags[i]);
}

std::int32_t selectVariogram(std::int32_t code, double rangeOrBeta, double sillOrAlpha, double nugget,
                             VariogramFunction& model, char* errorText) noexcept
{
    // Every test is written so that a value that is not a number fails it
    // (a comparison with NaN is false). The power model takes any nugget
    // except one that is not a number.
    if ((code != powerVariogramCode && !(nugget < sillOrAlpha)) || std::isnan(nugget)) {
        writeErrorText(errorText, "#ERROR: Sill must be larger than Nugget (Sill > Nugget)");
        return 1;
    }
    if (!(sillOrAlpha > 0)) {
        writeErrorText(errorText, "#ERROR: SillOrAlpha out of range (0 < SillOrAlpha)");
        return 1;
    }
    if (!(rangeOrBeta > 0)) {
        writeErrorText(errorText, "#ERROR: Range out of range (0 < Range)");
        return 1;
    }
    switch (code) {
    case exponentialVariogramCode:
        model = exponentialVariogram;
        return 0;
    case sphericalVariogramCode:
        model = sphericalVariogram;
        return 0;
    case gaussianVariogramCode:
        model = gaussianVariogram;
        return 0;
    case powerVariogramCode:
        model = powerVariogram;
        if (rangeOrBeta < 1 || rangeOrBeta > 1.99) {
            writeErrorText(errorText, "#ERROR: Beta out of range (1 <= Beta <= 1.99)");
            return 2;
        }
        return 0;
    default:
        writeErrorText(errorText, "#ERROR: invalid variogram value");
        return 1;
    }
}
