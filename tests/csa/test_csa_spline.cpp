// The whole spline: reproduction of polynomials, C1 continuity, where it has
// values and where NaN, evaluation, failures, and the C interface.
#include "csa_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace csatest;
using csalib::Grid;
using csalib::Settings;
using csalib::Spline;

namespace {

// Centroid of triangle t of square (i, j).
std::pair<double, double> centroid(const Grid& g, int i, int j, int t)
{
    const double X = g.squareLeft(i);
    const double Y = g.squareBottom(j);
    const double h = g.h;
    switch (t) {
    case 0:
        return {X + h / 6, Y + h / 2};
    case 1:
        return {X + h / 2, Y + 5 * h / 6};
    case 2:
        return {X + 5 * h / 6, Y + h / 2};
    default:
        return {X + h / 2, Y + h / 6};
    }
}

// The primary squares whose fits determine triangle t of square (i, j): an
// even square's left triangle needs the square itself, its top triangle also
// (i+1, j+1), its bottom one (i+1, j-1), its right one all three; every
// triangle of an odd square needs the four edge neighbours.
std::vector<std::pair<int, int>> dependencies(int i, int j, int t)
{
    if ((i + j) % 2 != 0)
        return {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
    switch (t) {
    case 0:
        return {{i, j}};
    case 1:
        return {{i, j}, {i + 1, j + 1}};
    case 2:
        return {{i, j}, {i + 1, j + 1}, {i + 1, j - 1}};
    default:
        return {{i, j}, {i + 1, j - 1}};
    }
}

// Smallest degree among those fits, -1 when one of them does not exist.
int lowestDegree(const Spline& spline, int i, int j, int t)
{
    const Grid& g = spline.grid();
    int lowest = 3;
    for (const auto& [a, b] : dependencies(i, j, t)) {
        if (a < 0 || b < 0 || a >= g.ni || b >= g.nj)
            return -1;
        lowest = std::min(lowest, spline.degree(a, b));
    }
    return lowest;
}

// Square and triangle that evaluation uses for (x, y), as a triple (i, j, t).
std::array<int, 3> locate(const Grid& g, double x, double y)
{
    double u = (x - g.xmin) / g.h + 1;
    double v = (y - g.ymin) / g.h + 1;
    if (const double ru = std::rint(u); std::fabs(ru - u) / g.h < 1e-15)
        u = ru;
    if (const double rv = std::rint(v); std::fabs(rv - v) / g.h < 1e-15)
        v = rv;
    const int i = static_cast<int>(std::floor(u));
    const int j = static_cast<int>(std::floor(v));
    const double fu = u - i;
    const double fv = v - j;
    const int t = fv < fu ? (fu + fv < 1 ? 3 : 2) : (fu + fv < 1 ? 0 : 1);
    return {i, j, t};
}

// Largest error against f over an n x n lattice of [x0, x1]^2 where the
// spline has values; also counts the NaN.
struct Error {
    double largest = 0;
    int nbNan = 0;
};
Error errorOver(const Spline& spline, const Function& f, double x0, double x1, int n = 61)
{
    Error error;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const double x = x0 + (x1 - x0) * a / (n - 1);
            const double y = x0 + (x1 - x0) * b / (n - 1);
            const double z = spline.evaluate(x, y);
            if (std::isnan(z))
                ++error.nbNan;
            else
                error.largest = std::max(error.largest, std::fabs(z - f(x, y)));
        }
    return error;
}

} // namespace

TEST(CsaSpline, ConstantsAndLinearFunctionsAreReproduced)
{
    const Function constant = [](double, double) { return 2.5; };
    const Function linear = [](double x, double y) { return 1 + 2 * x - 3 * y; };
    // Constants everywhere; with five points per cell no fit falls to degree
    // 0, and linear functions are reproduced everywhere too.
    for (const auto& [f, nppc] : {std::pair{constant, 1}, {constant, 5}, {linear, 5}}) {
        const Spline spline = buildSpline(randomPoints(300, 31, f), Settings{.nppc = nppc});
        ASSERT_TRUE(spline.isBuilt());
        const Error error = errorOver(spline, f, -0.3, 1.3);
        EXPECT_LT(error.largest, 1e-12) << "nppc " << nppc;
        // Inside the data only one point per cell leaves (a few) holes.
        EXPECT_LE(errorOver(spline, f, 0.05, 0.95).nbNan, nppc == 1 ? 61 * 61 / 100 : 0);
    }
    // With one point per cell some fits fall to a constant: a linear function
    // is reproduced on exactly the triangles none of whose fits did.
    const Spline spline = buildSpline(randomPoints(300, 31, linear), Settings{.nppc = 1});
    const Grid& g = spline.grid();
    int exact = 0;
    int inexact = 0;
    for (int j = 0; j < g.nj - 1; ++j)
        for (int i = 0; i < g.ni - 1; ++i)
            for (int t = 0; t < 4; ++t) {
                const int lowest = lowestDegree(spline, i, j, t);
                if (lowest < 0)
                    continue;
                const auto [x, y] = centroid(g, i, j, t);
                const double error = std::fabs(spline.evaluate(x, y) - linear(x, y));
                if (lowest >= 1) {
                    EXPECT_LT(error, 1e-12) << i << "," << j << " triangle " << t;
                    ++exact;
                } else if (error > 1e-6) {
                    ++inexact;
                }
            }
    EXPECT_GT(exact, 1000);
    EXPECT_GT(inexact, 0);
}

TEST(CsaSpline, LatticeDataReproduceLinearFunctionsExceptNextToConstantFits)
{
    // On a small regular lattice the margin fits gather few points, and these
    // are often collinear: three points of one data row or column. The linear
    // fit on them is rank deficient (smallest singular value about 1e-16 of
    // the largest, so no k accepts it) and falls to degree 0, the mean of the
    // three values. A triangle fed by such a fit is in general off the
    // linear function; every other triangle reproduces it, on cell edges and
    // diagonals too.
    struct Lattice {
        int nx;
        int ny;
        bool scaled;  // [0, 1] x [0, 1]; else steps of 10 along x and 1 along y
    };
    const Lattice lattices[] = {{4, 3, false}, {4, 3, true}, {5, 4, true}, {8, 6, false},
                                {8, 6, true},  {7, 7, false}, {12, 9, true}};
    for (const Lattice& lattice : lattices)
        for (const double k : {140.0, 1e6}) {
            const double dx = lattice.scaled ? 1.0 / (lattice.nx - 1) : 10;
            const double dy = lattice.scaled ? 1.0 / (lattice.ny - 1) : 1;
            const Function linear = [](double x, double y) { return 3 + 2 * x + 50 * y; };
            std::vector<point> points;
            for (int r = 0; r < lattice.ny; ++r)
                for (int c = 0; c < lattice.nx; ++c)
                    points.push_back({c * dx, r * dy, linear(c * dx, r * dy)});
            const Spline spline = buildSpline(points, Settings{.k = k});
            ASSERT_TRUE(spline.isBuilt());
            const Grid& g = spline.grid();
            // Every Bezier domain point (steps of h/6) of the evaluable
            // rectangle: vertices, edges, diagonals and centres of the cells;
            // then the data points and the midpoints between them.
            std::vector<std::pair<double, double>> targets;
            for (int a = 0; a <= 6 * (g.ni - 1); ++a)
                for (int b = 0; b <= 6 * (g.nj - 1); ++b)
                    targets.emplace_back(g.xmin - g.h + a * g.h / 6, g.ymin - g.h + b * g.h / 6);
            for (int c = 0; c < 2 * lattice.nx - 1; ++c)
                for (int r = 0; r < 2 * lattice.ny - 1; ++r)
                    targets.emplace_back(c * dx / 2, r * dy / 2);
            int exact = 0;
            for (const auto& [x, y] : targets) {
                const auto [i, j, t] = locate(g, x, y);
                const double z = spline.evaluate(x, y);
                if (i >= g.ni - 1 || j >= g.nj - 1)
                    continue;  // the inner edge of the outer margin: no triangle of its own
                const int lowest = lowestDegree(spline, i, j, t);
                ASSERT_EQ(std::isnan(z), lowest < 0) << x << "," << y;
                if (lowest >= 1) {
                    ASSERT_NEAR(z, linear(x, y), 1e-9 * std::max(1.0, std::fabs(linear(x, y)))) << x << "," << y;
                    ++exact;
                }
            }
            EXPECT_GT(exact, 0) << lattice.nx << "x" << lattice.ny;
        }

    // The 8 x 6 lattice of x + 10 y with nppc 5: h = 1.909. The fits of the
    // margin squares (0, 2), (2, 4) and (4, 4) gather only (0, 2..4), (1..3, 5)
    // and (5..7, 5). Square (1, 2), fed by (0, 2), is off at (0.5, 2.5); the
    // left triangle of (1, 3), fed by its own quadratic fit only, is exact.
    std::vector<point> points;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            points.push_back({double(c), double(r), c + 10.0 * r});
    const Spline spline = buildSpline(points);
    for (const auto& [i, j] : {std::pair{0, 2}, {2, 4}, {4, 4}})
        EXPECT_EQ(spline.degree(i, j), 0) << i << "," << j;
    EXPECT_EQ(spline.coefficient(0, 2, 0, 0), 30);  // the mean of 20, 30, 40
    EXPECT_NEAR(spline.evaluate(0.5, 2.5), 25.00390094004494, 1e-9);
    EXPECT_NEAR(spline.evaluate(0.5, 4.5), 45.5, 1e-10);

    // The 4 x 3 table of x + 100 y, x in {0, 10, 20, 30}, y in {0, 1, 2},
    // scaled to [0, 1]: the fits of (2, 0) and (1, 3) gather the bottom and the
    // top data row only. A larger k cannot help a rank-deficient fit.
    std::vector<point> table;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            table.push_back({c / 3.0, r / 2.0, 10.0 * c + 100.0 * r});
    const Spline scaled = buildSpline(table, Settings{.k = 1e6});
    EXPECT_EQ(scaled.degree(2, 0), 0);
    EXPECT_EQ(scaled.degree(1, 3), 0);
    EXPECT_NEAR(scaled.evaluate(0.5, 0.25), 58.366734972964416, 1e-9);  // 65 for x + 100 y
    EXPECT_NEAR(scaled.evaluate(2.5 / 3, 0.75), 175, 1e-10);
}

TEST(CsaSpline, CubicsAreReproducedWhereEveryNearbyFitStaysCubic)
{
    const Function cubic = [](double x, double y) { return x * x * x - 2 * x * y * y + y * y * y + x; };
    const auto points = randomPoints(3000, 32, cubic);
    // A large k keeps the dense interior fits cubic: exact there.
    const Spline exact = buildSpline(points, Settings{.k = 1e6});
    const Grid& g = exact.grid();
    for (int j = 0; j < g.nj; ++j)
        for (int i = 0; i < g.ni; ++i) {
            const double x = g.squareLeft(i);
            const double y = g.squareBottom(j);
            if (x > 0.15 && x < 0.85 && y > 0.15 && y < 0.85 && exact.degree(i, j) >= 0) {
                ASSERT_EQ(exact.degree(i, j), 3) << i << "," << j;
            }
        }
    const Error inner = errorOver(exact, cubic, 0.2, 0.8);
    EXPECT_EQ(inner.nbNan, 0);
    EXPECT_LT(inner.largest, 1e-11);
    // With the default k many fits fall to quadratics: close, not exact.
    const Error approximate = errorOver(buildSpline(points), cubic, 0.2, 0.8);
    EXPECT_GT(approximate.largest, 1e-9);
    EXPECT_LT(approximate.largest, 1e-3);
}

TEST(CsaSpline, ContinuouslyDifferentiableAcrossEveryKindOfEdge)
{
    const Spline spline = buildSpline(randomPoints(1000, 33, franke));
    const Grid& g = spline.grid();
    const double h = g.h;
    const double eps = 1e-5 * h;
    // One-sided derivatives along n on both sides of (x, y), second order.
    const auto jump = [&](double x, double y, double nx, double ny, double& size) {
        const auto f = [&](double s) { return spline.evaluate(x + s * nx, y + s * ny); };
        const double values[] = {f(-2 * eps), f(-eps), f(0), f(eps), f(2 * eps)};
        for (const double v : values)
            if (std::isnan(v))
                return false;
        const double before = (3 * values[2] - 4 * values[1] + values[0]) / (2 * eps);
        const double after = (-3 * values[2] + 4 * values[3] - values[4]) / (2 * eps);
        size = std::fabs(after - before) / (1 + std::fabs(after));
        // No jump in the value either.
        EXPECT_NEAR(values[1], values[3], 1e-4);
        return true;
    };
    const double r = 1 / std::sqrt(2.0);
    int checked[4] = {0, 0, 0, 0};
    double largest[4] = {0, 0, 0, 0};
    for (int j = 0; j < g.nj; ++j)
        for (int i = 0; i < g.ni; ++i) {
            const double X = g.squareLeft(i);
            const double Y = g.squareBottom(j);
            for (const double s : {0.15, 0.35, 0.65, 0.85}) {
                struct Edge {
                    int kind;
                    double x, y, nx, ny;
                } edges[] = {
                    {0, X, Y + s * h, 1, 0},             // vertical square edge
                    {1, X + s * h, Y, 0, 1},             // horizontal square edge
                    {2, X + s * h, Y + s * h, r, -r},    // diagonal SW-NE
                    {3, X + s * h, Y + h - s * h, r, r}, // diagonal NW-SE
                };
                for (const Edge& e : edges) {
                    double size;
                    if (jump(e.x, e.y, e.nx, e.ny, size)) {
                        ++checked[e.kind];
                        largest[e.kind] = std::max(largest[e.kind], size);
                    }
                }
            }
        }
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_GT(checked[kind], 500) << "edge kind " << kind;
        EXPECT_LT(largest[kind], 1e-4) << "edge kind " << kind;
    }
}

TEST(CsaSpline, TrianglesHaveValuesExactlyWhereTheirPrimariesExist)
{
    for (const int nppc : {1, 5}) {
        const Spline spline = buildSpline(randomPoints(300, 34, franke), Settings{.nppc = nppc});
        const Grid& g = spline.grid();
        int holes = 0;
        for (int j = 0; j < g.nj; ++j)
            for (int i = 0; i < g.ni; ++i) {
                const bool inside = i >= 1 && j >= 1 && i <= g.ni - 2 && j <= g.nj - 2;
                for (int t = 0; t < 4; ++t) {
                    const bool expected = lowestDegree(spline, i, j, t) >= 0;
                    EXPECT_EQ(spline.isComplete(i, j, t), expected) << i << "," << j << " triangle " << t;
                    // Squares that hold data are always covered.
                    if (inside && spline.nbPointsInSquare(i, j) > 0) {
                        EXPECT_TRUE(expected);
                    }
                    // Of the last column and row only the inner edge can be
                    // evaluated.
                    const auto [x, y] = centroid(g, i, j, t);
                    const bool evaluable = expected && i < g.ni - 1 && j < g.nj - 1;
                    EXPECT_EQ(std::isnan(spline.evaluate(x, y)), !evaluable) << i << "," << j << " triangle " << t;
                    if (inside && !expected)
                        ++holes;
                }
            }
        // One point per cell leaves holes next to empty squares.
        if (nppc == 1) {
            EXPECT_GT(holes, 0);
        }
        // The left margin column: odd squares never complete; in the bottom
        // row even squares have at most their left and top triangles.
        for (int j = 1; j < g.nj - 1; j += 2)
            for (int t = 0; t < 4; ++t)
                EXPECT_FALSE(spline.isComplete(0, j, t));
        for (int i = 0; i < g.ni; i += 2) {
            EXPECT_FALSE(spline.isComplete(i, 0, 2));
            EXPECT_FALSE(spline.isComplete(i, 0, 3));
        }
    }
}

TEST(CsaSpline, UnknownValueLeavesALocalHole)
{
    auto points = randomPoints(500, 35, franke);
    points[123].z = notANumber;
    const Spline spline = buildSpline(points);
    ASSERT_TRUE(spline.isBuilt());
    EXPECT_TRUE(std::isnan(spline.evaluate(points[123].x, points[123].y)));
    // Far from it the spline is untouched.
    const Spline clean = buildSpline(randomPoints(500, 35, franke));
    int same = 0;
    int unknown = 0;
    for (const point& p : points) {
        const double z = spline.evaluate(p.x, p.y);
        if (std::isnan(z))
            ++unknown;
        else if (z == clean.evaluate(p.x, p.y))
            ++same;
    }
    EXPECT_GT(unknown, 0);
    EXPECT_LT(unknown, 100);
    EXPECT_EQ(same + unknown, 500);
}

TEST(CsaEvaluation, OutsideTheClosedGridRectangleIsNan)
{
    const Spline spline = buildSpline(randomPoints(400, 36, franke));
    const Grid& g = spline.grid();
    const double left = g.xmin - g.h;
    const double right = g.xmin + (g.ni - 2) * g.h;
    const double bottom = g.ymin - g.h;
    const double top = g.ymin + (g.nj - 2) * g.h;
    const double step = 1e-9 * g.h;
    int onEdge = 0;
    for (int k = 0; k <= 100; ++k) {
        const double y = bottom + (top - bottom) * k / 100;
        const double x = left + (right - left) * k / 100;
        EXPECT_TRUE(std::isnan(spline.evaluate(left - step, y)));
        EXPECT_TRUE(std::isnan(spline.evaluate(right + step, y)));
        EXPECT_TRUE(std::isnan(spline.evaluate(x, bottom - step)));
        EXPECT_TRUE(std::isnan(spline.evaluate(x, top + step)));
        onEdge += !std::isnan(spline.evaluate(left, y));
    }
    // The rectangle is closed: its left edge still reaches the margin's
    // complete triangles.
    EXPECT_GT(onEdge, 0);
    for (const double bad : {notANumber, HUGE_VAL, -HUGE_VAL}) {
        EXPECT_TRUE(std::isnan(spline.evaluate(bad, 0.5)));
        EXPECT_TRUE(std::isnan(spline.evaluate(0.5, bad)));
    }
    EXPECT_TRUE(std::isnan(Spline{}.evaluate(0.5, 0.5)));
}

TEST(CsaEvaluation, PointsOnADiagonalGoToTheLeftOrTopTriangle)
{
    // Corners at 0 and 1 and 64 points with one per cell make h = 1/8, so
    // grid coordinates are exact; one point per cell leaves triangles that
    // are complete next to ones that are not.
    auto points = randomPoints(60, 51, franke);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {1.0, 0.0}})
        points.push_back({x, y, 0});
    const Spline spline = buildSpline(points, Settings{.nppc = 1});
    const Grid& g = spline.grid();
    ASSERT_EQ(g.h, 0.125);
    int seen[3] = {0, 0, 0};
    for (int j = 0; j < g.nj - 1; ++j)
        for (int i = 0; i < g.ni - 1; ++i) {
            const double X = g.squareLeft(i);
            const double Y = g.squareBottom(j);
            const bool complete[4] = {spline.isComplete(i, j, 0), spline.isComplete(i, j, 1),
                                      spline.isComplete(i, j, 2), spline.isComplete(i, j, 3)};
            // The lower half of the main diagonal belongs to the left
            // triangle, not the bottom one.
            if (complete[0] && !complete[3]) {
                EXPECT_FALSE(std::isnan(spline.evaluate(X + g.h / 4, Y + g.h / 4)));
                ++seen[0];
            }
            // The anti-diagonal belongs to the top and right triangles, not
            // the left and bottom ones.
            if (complete[0] && !complete[1]) {
                EXPECT_TRUE(std::isnan(spline.evaluate(X + g.h / 4, Y + 3 * g.h / 4)));
                ++seen[1];
            }
            if (complete[3] && !complete[2]) {
                EXPECT_TRUE(std::isnan(spline.evaluate(X + 3 * g.h / 4, Y + g.h / 4)));
                ++seen[2];
            }
        }
    for (const int count : seen)
        EXPECT_GT(count, 0);
}

TEST(CsaEvaluation, GridCoordinatesSnapToLinesWithinATolerancePerUnitOfLength)
{
    // |round(u) - u| / h < 1e-15: with h about 1e6 a point 1e-10 cells past
    // the grid's right edge is put on it, one 1e-8 cells past is not.
    auto points = randomPoints(316, 50, franke, 0, 1e7, 0, 1e7);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1e7, 1e7}, {0.0, 1e7}, {1e7, 0.0}})
        points.push_back({x, y, 0});
    const Spline spline = buildSpline(points);
    const Grid& g = spline.grid();
    const double right = g.xmin + (g.ni - 2) * g.h;
    int onEdge = 0;
    for (int k = 0; k <= 100; ++k) {
        const double y = g.ymin + (g.nj - 2) * g.h * k / 100;
        const double atEdge = spline.evaluate(right, y);
        onEdge += !std::isnan(atEdge);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(spline.evaluate(right + 1e-10 * g.h, y)),
                  std::bit_cast<std::uint64_t>(spline.evaluate(right, y)));
        EXPECT_TRUE(std::isnan(spline.evaluate(right + 1e-8 * g.h, y)));
    }
    EXPECT_GT(onEdge, 0);
}

TEST(CsaInterface, FailuresGiveAStatusAndNanEverywhere)
{
    const auto good = randomPoints(100, 37, franke);
    std::vector<point> cluster(60, point{0, 0, 1});
    cluster.push_back({1, 0, 2});
    cluster.push_back({0, 1, 3});
    auto withNan = good;
    withNan[5].y = notANumber;
    auto withInf = good;
    withInf[7].x = INFINITY;
    auto flat = good;
    for (point& p : flat)
        p.y = 3;
    const std::vector<point> outerMargin = {{0, 1, 1}, {1, 1, 2}, {1, 0, 3}};
    const std::vector<point> sliver = {{0, 0, 0}, {1e-10, 0.5, 0}, {0, 1, 0}};

    const struct Case {
        const char* name;
        std::vector<point> points;
        int npmin, npmax, k, nppc;
        int status;
    } cases[] = {
        {"two points", {good.begin(), good.begin() + 2}, 3, 40, 140, 1, CSA_TOO_FEW_POINTS},
        {"fewer points than npmin", {good.begin(), good.begin() + 9}, 10, 40, 140, 1, CSA_TOO_FEW_POINTS},
        {"npmin below 3", good, 2, 40, 140, 5, CSA_INVALID_SETTINGS},
        {"npmax not above npmin", good, 3, 3, 140, 5, CSA_INVALID_SETTINGS},
        {"k below 1", good, 3, 40, 0, 5, CSA_INVALID_SETTINGS},
        {"nppc below 1", good, 3, 40, 140, 0, CSA_INVALID_SETTINGS},
        {"NaN coordinate", withNan, 3, 40, 140, 5, CSA_INVALID_POINTS},
        {"infinite coordinate", withInf, 3, 40, 140, 5, CSA_INVALID_POINTS},
        {"all y equal", flat, 3, 40, 140, 5, CSA_NO_EXTENT},
        {"cell size far out of proportion", sliver, 3, 40, 140, 4, CSA_GRID_TOO_LARGE},
        {"every point in the outer margin", outerMargin, 3, 40, 140, 3, CSA_NO_PRIMARY_SQUARE},
        {"no usable set for a fit", cluster, 3, 40, 140, 5, CSA_GATHERING_FAILED},
    };
    for (const Case& c : cases) {
        csa* a = csa_create();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(csa_getstatus(a), CSA_NOT_CALCULATED);
        auto points = c.points;
        csa_addpoints(a, static_cast<int>(points.size()), points.data());
        csa_setnpmin(a, c.npmin);
        csa_setnpmax(a, c.npmax);
        csa_setk(a, c.k);
        csa_setnppc(a, c.nppc);
        csa_calculatespline(a);
        EXPECT_EQ(csa_getstatus(a), c.status) << c.name << ": " << csa_statustext(csa_getstatus(a));
        for (const point& p : good) {
            point q{p.x, p.y, 0};
            csa_approximatepoint(a, &q);
            EXPECT_TRUE(std::isnan(q.z)) << c.name;
        }
        csa_destroy(a);
    }

    // Deviations: one not above zero, or not one per point.
    auto points = good;
    std::vector<double> sigma(points.size(), 1.0);
    for (const int bad : {0, 1}) {
        csa* a = csa_create();
        csa_addpoints(a, static_cast<int>(points.size()), points.data());
        if (bad == 0) {
            sigma[4] = 0;
            csa_addstd(a, static_cast<int>(sigma.size()), sigma.data());
        } else {
            csa_addstd(a, static_cast<int>(sigma.size()) - 1, sigma.data());
        }
        csa_calculatespline(a);
        EXPECT_EQ(csa_getstatus(a), CSA_INVALID_STD);
        csa_destroy(a);
    }
    // A query without a spline, and a null approximator.
    csa* a = csa_create();
    point q{0.5, 0.5, 0};
    csa_approximatepoint(a, &q);
    EXPECT_TRUE(std::isnan(q.z));
    csa_destroy(a);
    q.z = 0;
    csa_approximatepoint(nullptr, &q);
    EXPECT_TRUE(std::isnan(q.z));
    csa_destroy(nullptr);
}

namespace {

std::vector<double> approximate(const std::vector<point>& data, const std::vector<point>& targets,
                                const std::vector<double>* sigma = nullptr, bool inTwoParts = false)
{
    csa* a = csa_create();
    auto points = data;
    if (inTwoParts) {
        csa_addpoints(a, 40, points.data());
        csa_addpoints(a, static_cast<int>(points.size()) - 40, points.data() + 40);
    } else {
        csa_addpoints(a, static_cast<int>(points.size()), points.data());
    }
    if (sigma != nullptr) {
        auto copy = *sigma;
        csa_addstd(a, static_cast<int>(copy.size()), copy.data());
    }
    csa_calculatespline(a);
    EXPECT_EQ(csa_getstatus(a), CSA_OK);
    auto queries = targets;
    csa_approximatepoints(a, static_cast<int>(queries.size()), queries.data());
    // Adding points or calculating again changes nothing once built.
    csa_addpoints(a, static_cast<int>(points.size()), points.data());
    csa_calculatespline(a);
    std::vector<double> values;
    for (point& q : queries) {
        values.push_back(q.z);
        const double z = q.z;
        csa_approximatepoint(a, &q);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(q.z), std::bit_cast<std::uint64_t>(z));
    }
    csa_destroy(a);
    return values;
}

bool identical(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

TEST(CsaInterface, SameResultsHoweverThePointsArrive)
{
    const auto data = randomPoints(400, 38, franke);
    const auto targets = randomPoints(500, 39, [](double, double) { return 0.0; }, -0.2, 1.2, -0.2, 1.2);
    const auto once = approximate(data, targets);
    EXPECT_TRUE(identical(approximate(data, targets, nullptr, true), once));
    // Unit deviations weigh nothing and favour nothing in thinning.
    const std::vector<double> ones(data.size(), 1.0);
    EXPECT_TRUE(identical(approximate(data, targets, &ones), once));
    // The C interface evaluates the same spline as the class.
    const Spline spline = buildSpline(data);
    for (std::size_t t = 0; t < targets.size(); ++t)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(spline.evaluate(targets[t].x, targets[t].y)),
                  std::bit_cast<std::uint64_t>(once[t]));
}

TEST(CsaInterface, SeparateApproximatorsRunOnSeparateThreads)
{
    const auto data = randomPoints(2000, 40, franke);
    const auto targets = randomPoints(300, 41, [](double, double) { return 0.0; });
    const auto expected = approximate(data, targets);
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = approximate(data, targets); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_TRUE(identical(result, expected));
}
