// Variogram models: the value of a model at a lag (the distance between two
// points), and the choice of a model by its worksheet Variogram code after a
// check of its three parameters.
#pragma once

#include <cstdint>

// A model: its value at lag h for the parameters rangeOrBeta, sillOrAlpha and
// nugget. A model keeps no state and never fails; callers hold the chosen one
// as such a pointer and pass the three parameters again at every call.
using VariogramFunction = double (*)(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept;

// Worksheet Variogram codes.
inline constexpr std::int32_t exponentialVariogramCode = 3;
inline constexpr std::int32_t sphericalVariogramCode = 5;
inline constexpr std::int32_t gaussianVariogramCode = 9;
inline constexpr std::int32_t powerVariogramCode = 10;

// With a = rangeOrBeta, b = sillOrAlpha, c = nugget:
// c + (b - c) * (1 - exp((-3 h) / a)); a is the range, b the sill.
double exponentialVariogram(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept;
// When a > h: c + (b - c) * ((1.5 h) / a - (0.5 h h h) / (a a a)); otherwise b.
double sphericalVariogram(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept;
// c + (b - c) * (1 - exp((-3 h h) / (a a))).
double gaussianVariogram(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept;
// c + b * pow(h, a); a is the exponent Beta, b the constant Alpha.
double powerVariogram(double rangeOrBeta, double sillOrAlpha, double nugget, double h) noexcept;

// The model's values at n lags, in place: lags[i] becomes model(rangeOrBeta,
// sillOrAlpha, nugget, lags[i]), the same bits, computed several lags at a
// time where the model allows.
void variogramValues(VariogramFunction model, double rangeOrBeta, double sillOrAlpha, double nugget, double* lags,
                     std::int64_t n) noexcept;

// Checks the parameters, in this order: sill above nugget (all codes but the
// power model's), positive sill, positive range, then the code (Beta within
// 1 to 1.99 for the power model). A parameter that is not a number fails the
// first of these tests that concerns it; a nugget that is not a number fails
// the first test whatever the code. Returns 0 with the model in `model`, or
// a nonzero status (1, or 2 for Beta out of bounds) with the message in
// errorText; `model` is then not to be used.
std::int32_t selectVariogram(std::int32_t code, double rangeOrBeta, double sillOrAlpha, double nugget,
                             VariogramFunction& model, char* errorText) noexcept;
