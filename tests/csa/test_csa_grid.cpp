// Cell size, grid, binning, primary squares and the lattice of coefficients.
#include "csa_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace csatest;
using csalib::cellSize;
using csalib::Grid;
using csalib::latticeIndex;
using csalib::Settings;
using csalib::Spline;
using csalib::triangleCoefficients;

TEST(CsaCellSize, SquareRootRuleAndNarrowStrips)
{
    // Ordinary data: h = sqrt(dx dy nppc / n).
    EXPECT_EQ(cellSize(1, 1, 5, 100), std::sqrt(1.0 * 1.0 * 5 / 100));
    EXPECT_EQ(cellSize(2, 3, 7, 50), std::sqrt(2.0 * 3.0 * 7 / 50));
    // A narrow horizontal strip (dy < h): cells sized along x.
    EXPECT_EQ(cellSize(1000, 1, 5, 300), 1000.0 * 5 / 300);
    // A narrow vertical strip (dx < h): cells sized along y.
    EXPECT_EQ(cellSize(1, 1000, 5, 300), 1000.0 * 5 / 300);
    // The vertical-strip size is tested again against dy: more points per
    // cell than points makes it exceed dy, and the x rule takes over.
    EXPECT_EQ(cellSize(0.5, 1, 200, 100), 0.5 * 200 / 100);
}

TEST(CsaGrid, HundredPointsInTheUnitSquareGiveASevenBySevenGrid)
{
    auto points = randomPoints(96, 11, [](double, double) { return 1.0; });
    points.push_back({0, 0, 1});
    points.push_back({1, 0, 1});
    points.push_back({0, 1, 1});
    points.push_back({1, 1, 1});
    Spline spline;
    ASSERT_EQ(spline.build(points, nullptr, Settings{}), CSA_OK);
    const Grid& g = spline.grid();
    EXPECT_EQ(g.h, std::sqrt(0.05));
    EXPECT_NEAR(g.h, 0.2236, 1e-4);
    EXPECT_EQ(g.ni, 7);
    EXPECT_EQ(g.nj, 7);
    EXPECT_EQ(g.xmin, 0);
    EXPECT_EQ(g.ymin, 0);

    // Every point sits in the square (floor((x - xmin) / h) + 1, ...): the
    // margins (column and row 0, and the last ones) stay empty here.
    int total = 0;
    for (int j = 0; j < g.nj; ++j)
        for (int i = 0; i < g.ni; ++i) {
            const int count = spline.nbPointsInSquare(i, j);
            total += count;
            if (i == 0 || j == 0 || i == g.ni - 1 || j == g.nj - 1) {
                EXPECT_EQ(count, 0) << i << "," << j;
            }
        }
    EXPECT_EQ(total, 100);
    EXPECT_EQ(spline.nbPointsInSquare(1, 1), static_cast<int>(std::count_if(points.begin(), points.end(), [&](const point& p) {
                  return p.x < g.h && p.y < g.h;
              })));
}

TEST(CsaGrid, NarrowStripBecomesOneRowOfCells)
{
    auto points = randomPoints(296, 12, [](double x, double) { return std::sin(x / 100); }, 0, 1000, 0, 1);
    points.push_back({0, 0, 0});
    points.push_back({1000, 1, std::sin(10.0)});
    points.push_back({500, 0.5, std::sin(5.0)});
    points.push_back({250, 0.25, std::sin(2.5)});
    Spline spline;
    ASSERT_EQ(spline.build(points, nullptr, Settings{}), CSA_OK);
    const Grid& g = spline.grid();
    EXPECT_EQ(g.h, 1000.0 * 5 / 300);
    EXPECT_EQ(g.nj, 3);  // one row of data cells between the margins
    EXPECT_EQ(g.ni, static_cast<int>(std::ceil(1000 / g.h)) + 2);
    // Everything inside the data is covered, with low-degree patches.
    for (const point& p : points)
        EXPECT_FALSE(std::isnan(spline.evaluate(p.x, p.y))) << p.x << "," << p.y;
    int highest = -1;
    for (int j = 0; j < g.nj; ++j)
        for (int i = 0; i < g.ni; ++i)
            highest = std::max(highest, spline.degree(i, j));
    EXPECT_LE(highest, 1);
}

TEST(CsaGrid, LatticeDataOnAnExactMultipleOfTheCellLandInTheOuterMargin)
{
    // A 6 x 6 lattice on [0, 1]^2 with one point per cell: h = 1/6 and
    // dx / h = 6, so the points at x = 1 and y = 1 fall into the last column
    // and row, which never mark primaries: the right and top edges of the
    // data evaluate to NaN.
    std::vector<point> points;
    for (int j = 0; j <= 5; ++j)
        for (int i = 0; i <= 5; ++i)
            points.push_back({i / 5.0, j / 5.0, 1.0 + i / 5.0 + j / 5.0});
    Settings settings;
    settings.nppc = 1;
    Spline spline;
    ASSERT_EQ(spline.build(points, nullptr, settings), CSA_OK);
    const Grid& g = spline.grid();
    ASSERT_EQ(1 / g.h, 6.0);
    EXPECT_EQ(g.ni, 8);
    EXPECT_EQ(g.nj, 8);
    int lastColumn = 0;
    int lastRow = 0;
    for (int k = 0; k < 8; ++k) {
        lastColumn += spline.nbPointsInSquare(7, k);
        lastRow += spline.nbPointsInSquare(k, 7);
    }
    EXPECT_EQ(lastColumn, 6);
    EXPECT_EQ(lastRow, 6);
    EXPECT_EQ(spline.nbPointsInSquare(7, 7), 1);  // the point (1, 1)
    EXPECT_TRUE(std::isnan(spline.evaluate(1, 0.5)));
    EXPECT_TRUE(std::isnan(spline.evaluate(0.5, 1)));
    EXPECT_TRUE(std::isnan(spline.evaluate(1, 1)));
    EXPECT_NEAR(spline.evaluate(0.5, 0.5), 2.0, 1e-12);
}

TEST(CsaGrid, PrimarySquaresFollowTheMarkingRule)
{
    for (const int nppc : {1, 3, 5}) {
        const auto points = randomPoints(300, 13 + nppc, franke);
        Settings settings;
        settings.nppc = nppc;
        Spline spline;
        ASSERT_EQ(spline.build(points, nullptr, settings), CSA_OK);
        const Grid& g = spline.grid();
        std::vector<int> expected(static_cast<std::size_t>(g.nbSquares()), 0);
        const auto mark = [&](int i, int j) { expected[g.index(i, j)] = 1; };
        for (int j = 1; j <= g.nj - 2; ++j)
            for (int i = 1; i <= g.ni - 2; ++i) {
                if (spline.nbPointsInSquare(i, j) == 0)
                    continue;
                if ((i + j) % 2 == 0) {
                    for (const auto& [di, dj] : {std::pair{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
                        mark(i + di, j + dj);
                } else {
                    for (const auto& [di, dj] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                        mark(i + di, j + dj);
                }
            }
        for (int j = 0; j < g.nj; ++j)
            for (int i = 0; i < g.ni; ++i) {
                const bool isPrimary = spline.degree(i, j) >= 0;
                EXPECT_EQ(isPrimary, expected[g.index(i, j)] != 0) << "nppc " << nppc << " square " << i << "," << j;
                if (isPrimary) {
                    EXPECT_EQ((i + j) % 2, 0);
                }
            }
    }
}

TEST(CsaLattice, TrianglesShareTheTwentyFiveCoefficientsOfASquare)
{
    // The left triangle's coefficients c300 .. c003 in lattice units.
    const int left[10][2] = {{3, 3}, {2, 4}, {2, 2}, {1, 5}, {1, 3}, {1, 1}, {0, 6}, {0, 4}, {0, 2}, {0, 0}};
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(triangleCoefficients[0][n], latticeIndex(left[n][0], left[n][1]));
    // c300 is the centre in all four; c030 and c003 the corners V1 and V2:
    // top NE, NW; right SE, NE; bottom SW, SE.
    const int corners[4][2][2] = {{{0, 6}, {0, 0}}, {{6, 6}, {0, 6}}, {{6, 0}, {6, 6}}, {{0, 0}, {6, 0}}};
    std::set<int> all;
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(triangleCoefficients[t][0], latticeIndex(3, 3));
        EXPECT_EQ(triangleCoefficients[t][6], latticeIndex(corners[t][0][0], corners[t][0][1]));
        EXPECT_EQ(triangleCoefficients[t][9], latticeIndex(corners[t][1][0], corners[t][1][1]));
        all.insert(triangleCoefficients[t].begin(), triangleCoefficients[t].end());
    }
    EXPECT_EQ(all.size(), 25u);
    EXPECT_EQ(*all.rbegin(), 24);
    // Storage runs column by column, bottom to top.
    EXPECT_EQ(latticeIndex(0, 0), 0);
    EXPECT_EQ(latticeIndex(1, 1), 4);
    EXPECT_EQ(latticeIndex(3, 5), 13);
    EXPECT_EQ(latticeIndex(6, 6), 24);
}
