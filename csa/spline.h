// The spline behind the csa interface, in C++: the grid of squares, the
// binned points, gathering and thinning, the local fits, the smoothness passes
// and evaluation. The C interface in csa.h wraps Spline; the tests use the
// pieces directly.
#pragma once

#include "csa/csa.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace csalib {

struct Settings {
    int npmin = 3;    // minimum points of one local fit
    int npmax = 40;   // gathered points above which the set is thinned
    double k = 140;   // largest accepted condition number of a local fit
    int nppc = 5;     // average points per cell
};

// Cell side from the data extents (dx, dy), nppc and the number of points,
// with the two narrow-strip rules.
double cellSize(double dx, double dy, int nppc, std::int64_t nbPoints) noexcept;

// Side G of the thinning grid: ceil(sqrt(floor(3 * npmax / 2))).
int thinningSide(int npmax) noexcept;

// ---------------------------------------------------------------- lattice
// A square's 25 Bezier coefficients sit at lattice positions (a, b), in
// units of h/6 from its lower-left corner, with a and b of equal parity. They
// are stored column by column, bottom to top.
inline constexpr int nbSquareCoefficients = 25;

constexpr int latticeIndex(int a, int b) noexcept
{
    return 7 * (a / 2) + (a % 2 != 0 ? 4 : 0) + b / 2;
}

// The four triangles of a square; vertex 0 of each is the square's centre.
enum Triangle : int { leftTriangle = 0, topTriangle = 1, rightTriangle = 2, bottomTriangle = 3 };

// Storage index of triangle t's coefficients, in the order c300, c210, c201,
// c120, c111, c102, c030, c021, c012, c003.
extern const std::array<std::array<std::uint8_t, 10>, 4> triangleCoefficients;

// ---------------------------------------------------------------- grid

struct Grid {
    double xmin = 0;
    double ymin = 0;
    double h = 0;
    int ni = 0;  // squares along x, margins included
    int nj = 0;  // squares along y, margins included

    [[nodiscard]] double squareLeft(int i) const noexcept { return xmin + h * (i - 1); }
    [[nodiscard]] double squareBottom(int j) const noexcept { return ymin + h * (j - 1); }
    [[nodiscard]] std::int64_t index(int i, int j) const noexcept
    {
        return static_cast<std::int64_t>(j) * ni + i;
    }
    [[nodiscard]] std::int64_t nbSquares() const noexcept { return static_cast<std::int64_t>(ni) * nj; }
};

// The data points sorted into the grid's squares, keeping their order within
// a square.
struct BinnedPoints {
    Grid grid;
    std::span<const point> points;
    const double* sigma = nullptr;     // standard deviation of each point, or null
    std::vector<std::int32_t> first;   // first[s] .. first[s + 1] - 1: square s's slice of order
    std::vector<std::int32_t> order;   // point indices, square after square

    [[nodiscard]] std::span<const std::int32_t> inSquare(int i, int j) const noexcept
    {
        const std::int64_t s = grid.index(i, j);
        return {order.data() + first[s], static_cast<std::size_t>(first[s + 1] - first[s])};
    }
};

// Sorts the points into the grid's squares.
void binPoints(BinnedPoints& binned);

// ---------------------------------------------------------------- gathering

// Scratch space of gathering and fitting, reused from one fit to the next.
struct FitWorkspace {
    std::vector<std::int32_t> gathered;
    std::vector<std::int32_t> kept;
    std::vector<std::int32_t> cellPoint;
    std::vector<double> cellDistance;
    std::vector<double> matrix;
    std::vector<double> rhs;
    std::vector<double> singularValues;
    std::vector<double> work;
};

// Keeps at most one of the gathered points (indices into points, in gathered
// order) per cell of the G x G grid over [xc - r, xc + r] x [yc - r, yc + r]:
// the first to arrive, replaced only by a strictly closer point (with sigma:
// a strictly smaller sigma, or an equal sigma and strictly closer). The kept
// indices come out cell by cell, rows first.
void thinPoints(std::span<const point> points, const double* sigma, std::span<const std::int32_t> gathered,
                double xc, double yc, double r, int G, FitWorkspace& work, std::vector<std::int32_t>& kept);

struct GatherResult {
    int status = CSA_OK;        // CSA_OK or CSA_GATHERING_FAILED
    double radius = 0;          // radius of the accepted set
    bool thinned = false;       // the accepted set is work.kept rather than work.gathered
};

// Gathers the points of one local fit around (xc, yc): radius 1.25 h, grown
// by 1.25 while too few points are found, thinning above npmax.
GatherResult gatherPoints(const BinnedPoints& binned, double xc, double yc, const Settings& settings,
                          FitWorkspace& work);

// ---------------------------------------------------------------- local fit

struct LocalFit {
    int status = CSA_OK;  // CSA_OK or CSA_SVD_FAILED
    int degree = 0;       // degree of the accepted polynomial
    std::array<double, 10> c{};  // cubic coefficients c300 .. c003 of the left triangle
};

// Least-squares fit on the left triangle of the square with centre (cx, cy)
// and side h, from the given points: the degree from their number, lowered
// while the smallest singular value is below the largest divided by k, and
// raised to a cubic.
LocalFit fitLeftTriangle(std::span<const point> points, const double* sigma, std::span<const std::int32_t> subset,
                         double cx, double cy, double h, double k, FitWorkspace& work);

// ---------------------------------------------------------------- the spline

class Spline
{
public:
    // Builds the spline; returns CSA_OK or the reason why there is none, in
    // which case the spline stays empty and evaluates to NaN everywhere.
    int build(std::span<const point> points, const double* sigma, const Settings& settings);

    // The spline's value, or NaN outside the grid or where coefficients are
    // missing.
    [[nodiscard]] double evaluate(double x, double y) const noexcept;

    [[nodiscard]] bool isBuilt() const noexcept { return !coefficients_.empty(); }
    [[nodiscard]] const Grid& grid() const noexcept { return grid_; }
    // Degree of the square's local fit, -1 when it is not primary.
    [[nodiscard]] int degree(int i, int j) const noexcept { return degrees_[grid_.index(i, j)]; }
    [[nodiscard]] double coefficient(int i, int j, int a, int b) const noexcept
    {
        return coefficients_[grid_.index(i, j) * nbSquareCoefficients + latticeIndex(a, b)];
    }
    // All ten coefficients of triangle t of the square are known.
    [[nodiscard]] bool isComplete(int i, int j, int t) const noexcept
    {
        return (complete_[grid_.index(i, j)] >> t & 1) != 0;
    }
    // Number of data points binned into the square.
    [[nodiscard]] int nbPointsInSquare(int i, int j) const noexcept { return counts_[grid_.index(i, j)]; }

private:
    // build without the clean-up: a failure may leave parts of the spline set.
    int construct(std::span<const point> points, const double* sigma, const Settings& settings);
    int buildGrid(std::span<const point> points, const Settings& settings, BinnedPoints& binned);
    void applySmoothness(const std::vector<std::int64_t>& primaries);
    void reset() noexcept;

    Grid grid_;
    std::vector<double> coefficients_;   // 25 per square, NaN where unknown
    std::vector<std::uint8_t> complete_; // per square: bit t set when triangle t is complete
    std::vector<std::int8_t> degrees_;   // per square: degree of its fit, -1 when not primary
    std::vector<std::int32_t> counts_;   // per square: number of data points
};

} // namespace csalib
