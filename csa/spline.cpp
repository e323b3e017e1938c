#include "csa/spline.h"
#include "libm/portable_math.h"

#include <lapacke.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace csalib {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Lattice position (a, b) of coefficient c_ijk of triangle t: (i V0 + j V1 +
// k V2) / 3 with V0 the centre (3, 3) and V1, V2 the triangle's corners.
constexpr std::array<std::array<std::array<int, 2>, 2>, 4> triangleCorners{{
    {{{0, 6}, {0, 0}}},  // left: NW, SW
    {{{6, 6}, {0, 6}}},  // top: NE, NW
    {{{6, 0}, {6, 6}}},  // right: SE, NE
    {{{0, 0}, {6, 0}}},  // bottom: SW, SE
}};

// Cubic multi-indices (i, j, k) in coefficient order.
constexpr std::array<std::array<int, 3>, 10> cubicIndices{{
    {3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {1, 1, 1}, {1, 0, 2}, {0, 3, 0}, {0, 2, 1}, {0, 1, 2}, {0, 0, 3},
}};

constexpr std::array<std::array<std::uint8_t, 10>, 4> makeTriangleCoefficients()
{
    std::array<std::array<std::uint8_t, 10>, 4> table{};
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 10; ++c) {
            const auto [i, j, k] = cubicIndices[c];
            const int a = (3 * i + triangleCorners[t][0][0] * j + triangleCorners[t][1][0] * k) / 3;
            const int b = (3 * i + triangleCorners[t][0][1] * j + triangleCorners[t][1][1] * k) / 3;
            table[t][c] = static_cast<std::uint8_t>(latticeIndex(a, b));
        }
    return table;
}

// Position of the Bernstein coefficient (i, j, d - i - j) of degree d when
// the coefficients are listed by descending i, then descending j.
constexpr int bernsteinIndex(int d, int i, int j) noexcept
{
    int index = 0;
    for (int above = d; above > i; --above)
        index += d - above + 1;
    return index + (d - i - j);
}

// A double index bound clamped into [low, high] before it becomes an int.
int clampIndex(double value, int low, int high) noexcept
{
    if (!(value >= low))
        return low;
    if (value > high)
        return high;
    return static_cast<int>(value);
}

// Barycentric coordinates (l1, l2) of triangle t for an offset (dx, dy) from
// the square's centre; l0 = 1 - l1 - l2.
inline void barycentric(int t, double dx, double dy, double h, double& l1, double& l2) noexcept
{
    switch (t) {
    case leftTriangle:
        l1 = (dy - dx) / h;
        l2 = -(dx + dy) / h;
        break;
    case topTriangle:
        l1 = (dx + dy) / h;
        l2 = (dy - dx) / h;
        break;
    case rightTriangle:
        l1 = (dx - dy) / h;
        l2 = (dx + dy) / h;
        break;
    default:
        l1 = -(dx + dy) / h;
        l2 = (dx - dy) / h;
        break;
    }
}

} // namespace

const std::array<std::array<std::uint8_t, 10>, 4> triangleCoefficients = makeTriangleCoefficients();

// ---------------------------------------------------------------- grid

double cellSize(double dx, double dy, int nppc, std::int64_t nbPoints) noexcept
{
    const double n = static_cast<double>(nbPoints);
    double h = std::sqrt(dx * dy * nppc / n);
    if (dx < h)  // a narrow vertical strip: cells sized along y
        h = dy * nppc / n;
    if (dy < h)  // a narrow horizontal strip: cells sized along x
        h = dx * nppc / n;
    return h;
}

int thinningSide(int npmax) noexcept
{
    const std::int64_t cells = 3 * static_cast<std::int64_t>(npmax) / 2;
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
}

void binPoints(BinnedPoints& binned)
{
    const Grid& g = binned.grid;
    const std::int64_t nbSquares = g.nbSquares();
    const auto n = static_cast<std::int32_t>(binned.points.size());
    std::vector<std::int64_t> square(static_cast<std::size_t>(n));
    binned.first.assign(static_cast<std::size_t>(nbSquares) + 1, 0);
    for (std::int32_t p = 0; p < n; ++p) {
        const point& q = binned.points[p];
        const int i = clampIndex(std::floor((q.x - g.xmin) / g.h) + 1, 0, g.ni - 1);
        const int j = clampIndex(std::floor((q.y - g.ymin) / g.h) + 1, 0, g.nj - 1);
        square[p] = g.index(i, j);
        ++binned.first[square[p] + 1];
    }
    for (std::int64_t s = 0; s < nbSquares; ++s)
        binned.first[s + 1] += binned.first[s];
    binned.order.resize(static_cast<std::size_t>(n));
    std::vector<std::int32_t> next(binned.first.begin(), binned.first.end() - 1);
    for (std::int32_t p = 0; p < n; ++p)
        binned.order[next[square[p]]++] = p;
}

// ---------------------------------------------------------------- gathering

void thinPoints(std::span<const point> points, const double* sigma, std::span<const std::int32_t> gathered,
                double xc, double yc, double r, int G, FitWorkspace& work, std::vector<std::int32_t>& kept)
{
    const double x0 = xc - r;
    const double y0 = yc - r;
    const double s = (2 * r) / G;
    const std::size_t nbCells = static_cast<std::size_t>(G) * G;
    work.cellPoint.assign(nbCells, -1);
    work.cellDistance.resize(nbCells);
    for (const std::int32_t p : gathered) {
        const point& q = points[p];
        // A point exactly at distance r to the right or above would fall into
        // cell G: it belongs to the last one.
        const int ci = clampIndex(std::floor((q.x - x0) / s), 0, G - 1);
        const int cj = clampIndex(std::floor((q.y - y0) / s), 0, G - 1);
        const std::size_t cell = static_cast<std::size_t>(cj) * G + ci;
        const double d = portable::hypot(q.x - (x0 + s * ci + s / 2), q.y - (y0 + s * cj + s / 2));
        const std::int32_t holder = work.cellPoint[cell];
        bool replace;
        if (holder < 0)
            replace = true;
        else if (sigma != nullptr)
            replace = sigma[p] < sigma[holder] || (sigma[p] == sigma[holder] && d < work.cellDistance[cell]);
        else
            replace = d < work.cellDistance[cell];
        if (replace) {
            work.cellPoint[cell] = p;
            work.cellDistance[cell] = d;
        }
    }
    kept.clear();
    for (const std::int32_t p : work.cellPoint)
        if (p >= 0)
            kept.push_back(p);
}

GatherResult gatherPoints(const BinnedPoints& binned, double xc, double yc, const Settings& settings,
                          FitWorkspace& work)
{
    const Grid& g = binned.grid;
    const int G = thinningSide(settings.npmax);

    // Every point lies in the grid. Once the radius is well past G times the
    // distance to the grid's farthest corner, thinning puts the points into
    // the same few central cells at every larger radius: growing further
    // cannot help, and the fit is abandoned.
    const double left = g.xmin - g.h;
    const double right = g.xmin + g.h * (g.ni - 1);
    const double bottom = g.ymin - g.h;
    const double top = g.ymin + g.h * (g.nj - 1);
    const double reach = std::max(portable::hypot(std::max(xc - left, right - xc), std::max(yc - bottom, top - yc)), g.h);
    const double largestRadius = 4.0 * G * reach;

    GatherResult result;
    double r = 1.25 * g.h;
    for (;;) {
        work.gathered.clear();
        const int i0 = clampIndex(std::floor((xc - r - g.xmin) / g.h), 0, g.ni);
        const int i1 = clampIndex(std::ceil((xc + r - g.xmin) / g.h), -1, g.ni - 1);
        const int j0 = clampIndex(std::floor((yc - r - g.ymin) / g.h), 0, g.nj);
        const int j1 = clampIndex(std::ceil((yc + r - g.ymin) / g.h), -1, g.nj - 1);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                for (const std::int32_t p : binned.inSquare(i, j)) {
                    const point& q = binned.points[p];
                    if (portable::hypot(q.x - xc, q.y - yc) <= r)
                        work.gathered.push_back(p);
                }

        const auto count = static_cast<std::int64_t>(work.gathered.size());
        if (count >= settings.npmin) {
            if (count <= settings.npmax) {
                result.radius = r;
                result.thinned = false;
                return result;
            }
            thinPoints(binned.points, binned.sigma, work.gathered, xc, yc, r, G, work, work.kept);
            if (static_cast<std::int64_t>(work.kept.size()) > settings.npmin) {
                result.radius = r;
                result.thinned = true;
                return result;
            }
        }
        // Far out data make largestRadius overflow: the radius stops growing
        // before it does.
        if (!(r <= largestRadius) || !(r * 1.25 <= DBL_MAX)) {
            result.status = CSA_GATHERING_FAILED;
            return result;
        }
        r *= 1.25;
    }
}

// ---------------------------------------------------------------- local fit

namespace {

// Lowest workspace that dgelss accepts for an m x n problem with one
// right-hand side, or the size it asks for, whichever is larger.
lapack_int leastSquaresWorkSize(lapack_int m, lapack_int n)
{
    double query = 0;
    lapack_int rank = 0;
    double dummy = 0;
    LAPACKE_dgelss_work(LAPACK_COL_MAJOR, m, n, 1, &dummy, m, &dummy, std::max(m, n), &dummy, -1.0, &rank, &query,
                        -1);
    const lapack_int minimum = 3 * std::min(m, n) + std::max({2 * std::min(m, n), std::max(m, n), lapack_int{1}});
    return std::max(static_cast<lapack_int>(query), minimum);
}

void prepareWorkspace(FitWorkspace& work, int maxRows)
{
    const lapack_int rows = std::max(maxRows, 10);
    work.matrix.resize(static_cast<std::size_t>(rows) * 10);
    work.rhs.resize(static_cast<std::size_t>(rows));
    work.singularValues.resize(10);
    const lapack_int size = leastSquaresWorkSize(rows, 10);
    if (work.work.size() < static_cast<std::size_t>(size))
        work.work.resize(static_cast<std::size_t>(size));
}

// Bernstein basis values of degree q at (l0, l1, l2), in coefficient order.
void basisRow(int q, double l0, double l1, double l2, double* row) noexcept
{
    switch (q) {
    case 3:
        row[0] = l0 * l0 * l0;
        row[1] = 3 * l0 * l0 * l1;
        row[2] = 3 * l0 * l0 * l2;
        row[3] = 3 * l0 * l1 * l1;
        row[4] = 6 * l0 * l1 * l2;
        row[5] = 3 * l0 * l2 * l2;
        row[6] = l1 * l1 * l1;
        row[7] = 3 * l1 * l1 * l2;
        row[8] = 3 * l1 * l2 * l2;
        row[9] = l2 * l2 * l2;
        break;
    case 2:
        row[0] = l0 * l0;
        row[1] = 2 * l0 * l1;
        row[2] = 2 * l0 * l2;
        row[3] = l1 * l1;
        row[4] = 2 * l1 * l2;
        row[5] = l2 * l2;
        break;
    default:
        row[0] = l0;
        row[1] = l1;
        row[2] = l2;
        break;
    }
}

// The cubic coefficients of a polynomial of degree q given by its Bernstein
// coefficients b: c_ijk = (i b_(i-1)jk + j b_i(j-1)k + k b_ij(k-1)) / 3 for a
// quadratic, (i b0 + j b1 + k b2) / 3 for a linear polynomial; terms whose
// index would be negative are left out.
void raiseToCubic(int q, const double* b, std::array<double, 10>& c) noexcept
{
    if (q == 3) {
        std::copy(b, b + 10, c.begin());
        return;
    }
    for (int n = 0; n < 10; ++n) {
        const auto [i, j, k] = cubicIndices[n];
        double sum = 0;
        bool any = false;
        const auto add = [&](double term) {
            sum = any ? sum + term : term;
            any = true;
        };
        if (q == 2) {
            if (i > 0)
                add(i * b[bernsteinIndex(2, i - 1, j)]);
            if (j > 0)
                add(j * b[bernsteinIndex(2, i, j - 1)]);
            if (k > 0)
                add(k * b[bernsteinIndex(2, i, j)]);
        } else {
            if (i > 0)
                add(i * b[0]);
            if (j > 0)
                add(j * b[1]);
            if (k > 0)
                add(k * b[2]);
        }
        c[n] = sum / 3;
    }
}

} // namespace

LocalFit fitLeftTriangle(std::span<const point> points, const double* sigma, std::span<const std::int32_t> subset,
                         double cx, double cy, double h, double k, FitWorkspace& work)
{
    const auto m = static_cast<lapack_int>(subset.size());
    if (work.matrix.size() < static_cast<std::size_t>(std::max(m, 10)) * 10)
        prepareWorkspace(work, m);

    LocalFit fit;
    int q = m >= 10 ? 3 : m >= 6 ? 2 : 1;
    for (; q > 0; --q) {
        const lapack_int p = (q + 1) * (q + 2) / 2;
        if (m < p)
            continue;
        double row[10];
        for (lapack_int r = 0; r < m; ++r) {
            const point& pt = points[subset[r]];
            double l1;
            double l2;
            barycentric(leftTriangle, pt.x - cx, pt.y - cy, h, l1, l2);
            const double l0 = 1 - l1 - l2;
            basisRow(q, l0, l1, l2, row);
            const double weight = sigma != nullptr ? sigma[subset[r]] : 1;
            for (lapack_int c = 0; c < p; ++c)
                work.matrix[static_cast<std::size_t>(c) * m + r] = sigma != nullptr ? row[c] / weight : row[c];
            work.rhs[r] = sigma != nullptr ? pt.z / weight : pt.z;
        }
        lapack_int rank = 0;
        const lapack_int info =
            LAPACKE_dgelss_work(LAPACK_COL_MAJOR, m, p, 1, work.matrix.data(), m, work.rhs.data(), m,
                                work.singularValues.data(), -1.0, &rank, work.work.data(),
                                static_cast<lapack_int>(work.work.size()));
        if (info != 0) {
            fit.status = CSA_SVD_FAILED;
            return fit;
        }
        // Too badly conditioned for this degree: try the next lower one.
        if (work.singularValues[p - 1] < work.singularValues[0] / k)
            continue;
        fit.degree = q;
        raiseToCubic(q, work.rhs.data(), fit.c);
        return fit;
    }

    // Degree 0, always accepted: the (weighted) mean.
    double sum = 0;
    double weights = 0;
    for (const std::int32_t p : subset) {
        if (sigma != nullptr) {
            const double w = 1 / (sigma[p] * sigma[p]);
            sum += w * points[p].z;
            weights += w;
        } else {
            sum += points[p].z;
        }
    }
    const double mean = sigma != nullptr ? sum / weights : sum / static_cast<double>(subset.size());
    fit.degree = 0;
    fit.c.fill(mean);
    return fit;
}

// ---------------------------------------------------------------- the spline

void Spline::reset() noexcept
{
    grid_ = Grid{};
    std::vector<double>().swap(coefficients_);
    std::vector<std::uint8_t>().swap(complete_);
    std::vector<std::int8_t>().swap(degrees_);
    std::vector<std::int32_t>().swap(counts_);
}

int Spline::buildGrid(std::span<const point> points, const Settings& settings, BinnedPoints& binned)
{
    double xmin = DBL_MAX;
    double xmax = -DBL_MAX;
    double ymin = DBL_MAX;
    double ymax = -DBL_MAX;
    for (const point& p : points) {
        if (p.x < xmin)
            xmin = p.x;
        if (p.x > xmax)
            xmax = p.x;
        if (p.y < ymin)
            ymin = p.y;
        if (p.y > ymax)
            ymax = p.y;
    }
    const double dx = xmax - xmin;
    const double dy = ymax - ymin;
    if (!(dx > 0) || !(dy > 0))
        return CSA_NO_EXTENT;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return CSA_GRID_TOO_LARGE;

    const auto n = static_cast<std::int64_t>(points.size());
    const double h = cellSize(dx, dy, settings.nppc, n);
    if (!(h > 0) || !std::isfinite(h))
        return CSA_GRID_TOO_LARGE;
    const double ni = std::ceil(dx / h) + 2;
    const double nj = std::ceil(dy / h) + 2;
    // With nppc up to the number of points the grid has at most about 7 n
    // squares; a far larger one comes from a cell size out of proportion to
    // the data (nppc far above the number of points with very unequal
    // extents) and is refused rather than allocated.
    const double largestGrid = 16.0 * static_cast<double>(n) + 65536;
    if (!(ni * nj <= largestGrid) || ni > std::numeric_limits<std::int32_t>::max() / 2 ||
        nj > std::numeric_limits<std::int32_t>::max() / 2)
        return CSA_GRID_TOO_LARGE;

    grid_ = Grid{xmin, ymin, h, static_cast<int>(ni), static_cast<int>(nj)};
    binned.grid = grid_;
    binned.points = points;
    binPoints(binned);
    return CSA_OK;
}

int Spline::build(std::span<const point> points, const double* sigma, const Settings& settings)
{
    reset();
    int status;
    try {
        status = construct(points, sigma, settings);
    } catch (const std::bad_alloc&) {
        status = CSA_OUT_OF_MEMORY;
    } catch (const std::length_error&) {
        status = CSA_OUT_OF_MEMORY;
    }
    // Whatever the failure, the spline is left empty.
    if (status != CSA_OK)
        reset();
    return status;
}

int Spline::construct(std::span<const point> points, const double* sigma, const Settings& settings)
{
    if (settings.npmin < 3 || settings.npmax <= settings.npmin || !(settings.k >= 1) || settings.nppc < 1)
        return CSA_INVALID_SETTINGS;
    const auto n = static_cast<std::int64_t>(points.size());
    if (n < 3 || n < settings.npmin || n > std::numeric_limits<std::int32_t>::max())
        return CSA_TOO_FEW_POINTS;
    for (const point& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return CSA_INVALID_POINTS;
    if (sigma != nullptr)
        for (std::int64_t p = 0; p < n; ++p)
            if (!(sigma[p] > 0) || !std::isfinite(sigma[p]))
                return CSA_INVALID_STD;

    BinnedPoints binned;
    binned.sigma = sigma;
    if (const int status = buildGrid(points, settings, binned); status != CSA_OK)
        return status;
    const Grid& g = grid_;
    const std::int64_t nbSquares = g.nbSquares();

    counts_.resize(static_cast<std::size_t>(nbSquares));
    for (std::int64_t s = 0; s < nbSquares; ++s)
        counts_[s] = binned.first[s + 1] - binned.first[s];

    // Primary squares: an even square with data marks itself and its
    // diagonal neighbours, an odd one its edge neighbours. Squares in the
    // outer margin never mark.
    std::vector<std::uint8_t> primary(static_cast<std::size_t>(nbSquares), 0);
    for (int j = 1; j <= g.nj - 2; ++j)
        for (int i = 1; i <= g.ni - 2; ++i) {
            if (counts_[g.index(i, j)] == 0)
                continue;
            if ((i + j) % 2 == 0) {
                primary[g.index(i, j)] = 1;
                primary[g.index(i - 1, j - 1)] = 1;
                primary[g.index(i + 1, j - 1)] = 1;
                primary[g.index(i - 1, j + 1)] = 1;
                primary[g.index(i + 1, j + 1)] = 1;
            } else {
                primary[g.index(i - 1, j)] = 1;
                primary[g.index(i + 1, j)] = 1;
                primary[g.index(i, j - 1)] = 1;
                primary[g.index(i, j + 1)] = 1;
            }
        }
    std::vector<std::int64_t> primaries;
    for (std::int64_t s = 0; s < nbSquares; ++s)
        if (primary[s] != 0)
            primaries.push_back(s);
    if (primaries.empty())
        return CSA_NO_PRIMARY_SQUARE;

    coefficients_.assign(static_cast<std::size_t>(nbSquares) * nbSquareCoefficients, nan);
    degrees_.assign(static_cast<std::size_t>(nbSquares), -1);

    FitWorkspace work;
    const int G = thinningSide(settings.npmax);
    prepareWorkspace(work, std::max(settings.npmax, G * G));
    for (const std::int64_t s : primaries) {
        const int i = static_cast<int>(s % g.ni);
        const int j = static_cast<int>(s / g.ni);
        const double X = g.squareLeft(i);
        const double Y = g.squareBottom(j);
        const GatherResult gathered = gatherPoints(binned, X + g.h / 6, Y + g.h / 2, settings, work);
        if (gathered.status != CSA_OK)
            return gathered.status;
        const std::vector<std::int32_t>& subset = gathered.thinned ? work.kept : work.gathered;
        const LocalFit fit =
            fitLeftTriangle(points, sigma, subset, X + g.h / 2, Y + g.h / 2, g.h, settings.k, work);
        if (fit.status != CSA_OK)
            return fit.status;
        double* c = &coefficients_[static_cast<std::size_t>(s) * nbSquareCoefficients];
        for (int n = 0; n < 10; ++n)
            c[triangleCoefficients[leftTriangle][n]] = fit.c[n];
        degrees_[s] = static_cast<std::int8_t>(fit.degree);
    }

    applySmoothness(primaries);

    complete_.assign(static_cast<std::size_t>(nbSquares), 0);
    for (std::int64_t s = 0; s < nbSquares; ++s) {
        const double* c = &coefficients_[static_cast<std::size_t>(s) * nbSquareCoefficients];
        for (int t = 0; t < 4; ++t)
            if (std::none_of(triangleCoefficients[t].begin(), triangleCoefficients[t].end(),
                             [c](std::uint8_t n) { return std::isnan(c[n]); }))
                complete_[s] |= static_cast<std::uint8_t>(1u << t);
    }
    return CSA_OK;
}

// The coefficients that the fits leave open follow from the C1 conditions
// between neighbouring triangles, in three passes over the primary squares.
// Every coefficient is written at most once, and a pass reads only what the
// fits, earlier passes or earlier lines of the same square wrote, so the order
// of the primaries does not matter. A NaN (unknown) input gives a NaN result.
void Spline::applySmoothness(const std::vector<std::int64_t>& primaries)
{
    const int ni = grid_.ni;
    const int nj = grid_.nj;
    const auto at = [this](int i, int j, int a, int b) -> double& {
        return coefficients_[static_cast<std::size_t>(grid_.index(i, j)) * nbSquareCoefficients +
                             latticeIndex(a, b)];
    };

    // Pass 1: across P's own diagonals, then into its left, lower and upper
    // neighbours and the corners between them.
    for (const std::int64_t s : primaries) {
        const int i = static_cast<int>(s % ni);
        const int j = static_cast<int>(s / ni);
        // Accessors of P and its neighbours, used only where the neighbour exists.
        const auto P = [&](int a, int b) -> double& { return at(i, j, a, b); };
        const auto L = [&](int a, int b) -> double& { return at(i - 1, j, a, b); };
        const auto D = [&](int a, int b) -> double& { return at(i, j - 1, a, b); };
        const auto U = [&](int a, int b) -> double& { return at(i, j + 1, a, b); };
        const auto LD = [&](int a, int b) -> double& { return at(i - 1, j - 1, a, b); };
        const auto LU = [&](int a, int b) -> double& { return at(i - 1, j + 1, a, b); };
        P(2, 0) = 2 * P(1, 1) - P(0, 2);
        P(3, 1) = 2 * P(2, 2) - P(1, 3);
        P(4, 2) = 2 * P(3, 3) - P(2, 4);
        P(2, 6) = 2 * P(1, 5) - P(0, 4);
        P(3, 5) = 2 * P(2, 4) - P(1, 3);
        P(4, 4) = 2 * P(3, 3) - P(2, 2);
        P(5, 3) = 2 * P(4, 2) - P(3, 1);

        const bool hasL = i > 0;
        const bool hasD = j > 0;
        const bool hasU = j < nj - 1;
        if (hasL) {
            L(6, 0) = P(0, 0);
            L(6, 2) = P(0, 2);
            L(6, 4) = P(0, 4);
            L(6, 6) = P(0, 6);
            L(5, 1) = P(0, 0) + P(0, 2) - P(1, 1);
            L(5, 3) = P(0, 2) + P(0, 4) - P(1, 3);
            L(5, 5) = P(0, 4) + P(0, 6) - P(1, 5);
            L(4, 6) = 2 * L(5, 5) - L(6, 4);
            L(4, 0) = 2 * L(5, 1) - L(6, 2);
        }
        if (hasD) {
            D(0, 6) = P(0, 0);
            D(2, 6) = P(2, 0);
            D(1, 5) = P(0, 0) + P(2, 0) - P(1, 1);
            D(0, 4) = 2 * D(1, 5) - D(2, 6);
        }
        if (hasL && hasD) {
            LD(6, 4) = D(0, 4);
            LD(6, 6) = D(0, 6);
            LD(5, 5) = D(0, 4) + D(0, 6) - D(1, 5);
            LD(4, 6) = L(4, 0);
        }
        if (hasU) {
            U(0, 0) = P(0, 6);
            U(2, 0) = P(2, 6);
            U(1, 1) = P(0, 6) + P(2, 6) - P(1, 5);
            U(0, 2) = 2 * U(1, 1) - U(2, 0);
        }
        if (hasL && hasU) {
            LU(6, 0) = P(0, 6);
            LU(6, 2) = U(0, 2);
            LU(5, 1) = U(0, 0) + U(0, 2) - U(1, 1);
            LU(4, 0) = L(4, 6);
        }
    }

    // Pass 2: the midpoints of the right neighbour's (odd) edges.
    for (const std::int64_t s : primaries) {
        const int i = static_cast<int>(s % ni);
        const int j = static_cast<int>(s / ni);
        if (i >= ni - 1)
            continue;
        const auto P = [&](int a, int b) -> double& { return at(i, j, a, b); };
        const auto R = [&](int a, int b) -> double& { return at(i + 1, j, a, b); };
        if (j < nj - 1) {
            const auto RU = [&](int a, int b) -> double& { return at(i + 1, j + 1, a, b); };
            R(3, 5) = RU(2, 0) + RU(4, 0) - RU(3, 1);
        }
        if (j > 0) {
            const auto RD = [&](int a, int b) -> double& { return at(i + 1, j - 1, a, b); };
            R(3, 1) = RD(2, 6) + RD(4, 6) - RD(3, 5);
        }
        R(1, 3) = P(6, 2) + P(6, 4) - P(5, 3);
    }

    // Pass 3: the inner coefficients of the right neighbour.
    for (const std::int64_t s : primaries) {
        const int i = static_cast<int>(s % ni);
        const int j = static_cast<int>(s / ni);
        if (i >= ni - 1)
            continue;
        const auto R = [&](int a, int b) -> double& { return at(i + 1, j, a, b); };
        R(2, 4) = (R(1, 3) + R(3, 5)) / 2;
        R(2, 2) = (R(1, 3) + R(3, 1)) / 2;
        R(4, 2) = (R(3, 1) + R(5, 3)) / 2;
        R(4, 4) = (R(3, 5) + R(5, 3)) / 2;
        R(3, 3) = (R(2, 2) + R(4, 4)) / 2;
    }
}

// ---------------------------------------------------------------- evaluation

double Spline::evaluate(double x, double y) const noexcept
{
    if (!isBuilt())
        return nan;
    const Grid& g = grid_;
    double u = (x - g.xmin) / g.h + 1;
    double v = (y - g.ymin) / g.h + 1;
    if (std::isnan(u) || std::isnan(v))
        return nan;
    // Coordinates within rounding of a grid line are put on it.
    if (const double ru = std::rint(u); std::fabs(ru - u) / g.h < 1e-15)
        u = ru;
    if (const double rv = std::rint(v); std::fabs(rv - v) / g.h < 1e-15)
        v = rv;
    if (u < 0 || v < 0 || u > g.ni - 1 || v > g.nj - 1)
        return nan;

    const int i = static_cast<int>(std::floor(u));
    const int j = static_cast<int>(std::floor(v));
    const double fu = u - i;
    const double fv = v - j;
    int t;
    if (fv < fu)
        t = fu + fv < 1 ? bottomTriangle : rightTriangle;
    else
        t = fu + fv < 1 ? leftTriangle : topTriangle;
    const std::int64_t s = g.index(i, j);
    if ((complete_[s] >> t & 1) == 0)
        return nan;

    double l1;
    double l2;
    barycentric(t, x - (g.squareLeft(i) + g.h / 2), y - (g.squareBottom(j) + g.h / 2), g.h, l1, l2);
    const double l0 = 1 - l1 - l2;
    const double* sq = &coefficients_[static_cast<std::size_t>(s) * nbSquareCoefficients];
    const auto& at = triangleCoefficients[t];
    const auto c = [&](int n) { return sq[at[n]]; };
    const double pure = c(0) * l0 * l0 * l0 + c(6) * l1 * l1 * l1 + c(9) * l2 * l2 * l2;
    const double edge = c(1) * l0 * l0 * l1 + c(2) * l0 * l0 * l2 + c(3) * l0 * l1 * l1 + c(5) * l0 * l2 * l2 +
                        c(7) * l1 * l1 * l2 + c(8) * l1 * l2 * l2;
    return pure + 3 * edge + 6 * c(4) * l0 * l1 * l2;
}

} // namespace csalib
