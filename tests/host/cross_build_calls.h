// A table of worksheet calls whose values pass through exp, log, pow and
// hypot: the exponential, Gaussian and power variogram models, kriging with
// exponents that have no square-root form and with a fitted exponent,
// regression with each model and its standard errors, natural neighbour and
// the spline. Their arguments are formed by rounded arithmetic, which gives
// the same bits on every build: the project compiles with -ffp-contract=off,
// so no product and sum fuse into a multiply-add, and each operation is one
// IEEE double operation (SSE2 on 32-bit Windows too), in the order written.
// The generator, std::mt19937_64, gives the same numbers everywhere.
#pragma once

#include "host/excel_host.h"

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hosttest {

struct CrossBuildCall {
    std::string name;  // what the call covers
    std::string function;
    std::vector<xlhost::WorksheetValue> arguments;
};

namespace crossbuild {

using xlhost::WorksheetValue;

// A uniform double in [0, 1) from the generator's top 52 bits: a double in
// [1, 2) less 1, which is exact.
inline double unit(std::mt19937_64& generator)
{
    return std::bit_cast<double>((generator() >> 12) | 0x3ff0000000000000) - 1.0;
}

// n points of d parameters in the unit cube, one per row.
inline std::vector<double> points(std::mt19937_64& generator, int n, int d)
{
    std::vector<double> p(static_cast<std::size_t>(n) * d);
    for (double& x : p)
        x = unit(generator);
    return p;
}

// A smooth function of the first two parameters with a little noise.
inline std::vector<double> values(std::mt19937_64& generator, const std::vector<double>& p, int d)
{
    std::vector<double> f;
    for (std::size_t i = 0; i < p.size(); i += d) {
        const double x = p[i];
        const double y = p[i + 1];
        f.push_back(x * x - 0.5 * y + 2 * x * y * y + 0.01 * unit(generator));
    }
    return f;
}

inline WorksheetValue matrix(const std::vector<double>& p, std::size_t nbRows)
{
    std::vector<WorksheetValue> cells;
    for (const double x : p)
        cells.push_back(WorksheetValue::number(x));
    return WorksheetValue::array(nbRows, p.size() / nbRows, std::move(cells));
}

inline WorksheetValue column(const std::vector<double>& p)
{
    return matrix(p, p.size());
}

// Parameter k of row-major points, as a column.
inline WorksheetValue parameter(const std::vector<double>& p, int d, int k)
{
    std::vector<double> x;
    for (std::size_t i = k; i < p.size(); i += d)
        x.push_back(p[i]);
    return column(x);
}

// n values evenly spread from lo to hi, rounded, as a row or a column.
inline WorksheetValue axis(int n, double lo, double hi, bool asRow)
{
    std::vector<double> x;
    for (int i = 0; i < n; ++i)
        x.push_back(lo + (hi - lo) * i / (n - 1));
    return asRow ? matrix(x, 1) : column(x);
}

} // namespace crossbuild

inline std::vector<CrossBuildCall> crossBuildCalls()
{
    using namespace crossbuild;
    const auto number = WorksheetValue::number;
    const WorksheetValue missing = WorksheetValue::missing();

    std::mt19937_64 generator(2026);
    const std::vector<double> p2 = points(generator, 150, 2);
    const std::vector<double> f2 = values(generator, p2, 2);
    const std::vector<double> p5 = points(generator, 80, 5);
    const std::vector<double> f5 = values(generator, p5, 5);
    const std::vector<double> t5 = points(generator, 40, 5);
    const WorksheetValue x0 = parameter(p2, 2, 0);
    const WorksheetValue x1 = parameter(p2, 2, 1);
    const WorksheetValue f = column(f2);
    // The target grid reaches a little beyond the samples' square at each end.
    const WorksheetValue x0Star = axis(17, -0.05, 1.05, true);
    const WorksheetValue x1Star = axis(13, -0.05, 1.05, false);
    // Regression targets, one per row: 25 points on a line across the samples'
    // square, from (0, 1) to (0.96, 0.16).
    std::vector<double> t2;
    for (int i = 0; i < 25; ++i) {
        t2.push_back(0.04 * i);
        t2.push_back(1 - 0.035 * i);
    }
    const WorksheetValue x2Star = matrix(t2, 25);
    const WorksheetValue xy = matrix(p2, 150);
    const WorksheetValue x5 = matrix(p5, 80);
    const WorksheetValue x5Star = matrix(t5, 40);
    const WorksheetValue errors = number(0.001);

    std::vector<CrossBuildCall> calls;
    // The models themselves over lags from 0 to far beyond the range (0.9) of
    // the exponential and Gaussian models.
    for (const double h : {0.0, 1e-3, 0.05, 0.3, 0.77, 1.0, 2.5, 10.0}) {
        calls.push_back({"exponential model", "GpVariogram", {number(3), number(h), number(0.9), number(2), number(0.1)}});
        calls.push_back({"Gaussian model", "GpVariogram", {number(9), number(h), number(0.9), number(2), number(0.1)}});
        calls.push_back({"power model 1.37", "GpVariogram", {number(10), number(h), number(1.37), number(2), number(0.1)}});
    }
    calls.push_back({"kriging, exponent 1.99", "Interp2d", {number(1.99), number(0), x0, x1, f, x0Star, x1Star}});
    calls.push_back({"kriging, exponent 1.37, scaled", "Interp2d", {number(1.37), number(1), x0, x1, f, x0Star, x1Star}});
    calls.push_back({"local kriging, exponent 1.7, 16 nearest", "Interp2d",
                     {number(1.7), number(0), x0, x1, f, x0Star, x1Star, number(16)}});
    calls.push_back({"kriging, fitted exponent", "Interp2d", {number(100), number(0), x0, x1, f, x0Star, x1Star}});
    calls.push_back({"kriging, fitted exponent, 5 parameters", "InterpNd", {number(100), number(1), x5, column(f5), x5Star}});
    calls.push_back({"regression, exponential model, standard errors", "GpRegressNd",
                     {number(3), number(0), xy, f, errors, x2Star, number(0.6), number(1), number(0.01), number(1)}});
    calls.push_back({"regression, spherical model, standard errors", "GpRegressNd",
                     {number(5), number(0), xy, f, errors, x2Star, number(0.6), number(1), number(0.01), number(1)}});
    calls.push_back({"regression, Gaussian model, standard errors", "GpRegressNd",
                     {number(9), number(0), xy, f, errors, x2Star, number(0.6), number(1), number(0.01), number(1)}});
    calls.push_back({"regression, power model 1.37, standard errors", "GpRegressNd",
                     {number(10), number(0), xy, f, errors, x2Star, number(1.37), number(0.5), missing, number(1)}});
    calls.push_back({"regression, power model fitted, standard errors", "GpRegressNd",
                     {number(10), number(0), xy, f, errors, x2Star, missing, missing, missing, number(1)}});
    calls.push_back({"regression, exponential model, 5 parameters, standard errors", "GpRegressNd",
                     {number(3), number(1), x5, column(f5), errors, x5Star, number(0.8), number(1), missing, number(1)}});
    calls.push_back({"natural neighbour", "Interp2d", {number(-3), number(0), x0, x1, f, x0Star, x1Star}});
    calls.push_back({"spline", "CsApprox2d", {number(5), number(140), number(0), x0, x1, f, x0Star, x1Star}});
    calls.push_back({"spline, scaled, smoother", "CsApprox2d", {number(3), number(20), number(1), x0, x1, f, x0Star, x1Star}});
    return calls;
}

} // namespace hosttest
