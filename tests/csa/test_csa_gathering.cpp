// Gathering the points of a local fit: radius growth, thinning and its tie
// rules.
#include "csa_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace csatest;
using csalib::BinnedPoints;
using csalib::FitWorkspace;
using csalib::gatherPoints;
using csalib::GatherResult;
using csalib::Grid;
using csalib::Settings;
using csalib::thinningSide;
using csalib::thinPoints;

namespace {

std::vector<std::int32_t> thin(const std::vector<point>& points, const double* sigma, double xc, double yc, double r,
                               int G)
{
    std::vector<std::int32_t> gathered;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(points.size()); ++p)
        gathered.push_back(p);
    FitWorkspace work;
    std::vector<std::int32_t> kept;
    thinPoints(points, sigma, gathered, xc, yc, r, G, work, kept);
    return kept;
}

// Points binned into a grid of unit squares over [0, 10]^2 (margins included).
struct UnitGrid {
    explicit UnitGrid(std::vector<point> data) : points(std::move(data))
    {
        binned.grid = Grid{0, 0, 1, 12, 12};
        binned.points = points;
        csalib::binPoints(binned);
    }
    std::vector<point> points;
    BinnedPoints binned;
};

} // namespace

TEST(CsaThinning, GridSideFromNpmax)
{
    EXPECT_EQ(thinningSide(40), 8);  // ceil(sqrt(60))
    EXPECT_EQ(thinningSide(6), 3);   // sqrt(9) exactly
    EXPECT_EQ(thinningSide(10), 4);  // ceil(sqrt(15))
    EXPECT_EQ(thinningSide(5), 3);   // integer division: 15 / 2 = 7
    EXPECT_EQ(thinningSide(4), 3);   // ceil(sqrt(6))
}

TEST(CsaThinning, FirstPointStaysUnlessALaterOneIsStrictlyCloser)
{
    // G = 2 over [-1, 1]^2: cells of side 1 with centres (+-0.5, +-0.5).
    const std::vector<point> points = {
        {0.6, 0.5, 0},    // 0: cell (1, 1), 0.1 from its centre
        {-0.5, -0.4, 0},  // 1: cell (0, 0), 0.1
        {-0.4, -0.5, 0},  // 2: cell (0, 0), 0.1 as well: a tie keeps 1
        {0.5, 0.6, 0},    // 3: cell (1, 1), a tie with 0
        {0.5, -0.5, 1},   // 4: cell (1, 0), at its centre
        {0.5, -0.5, 2},   // 5: a duplicate of 4: the first copy stays
        {-0.45, -0.5, 0}, // 6: cell (0, 0), strictly closer than 1: replaces it
        {-0.5, 0.9, 0},   // 7: cell (0, 1), alone
    };
    // Kept points come out cell by cell, rows first.
    EXPECT_EQ(thin(points, nullptr, 0, 0, 1, 2), (std::vector<std::int32_t>{6, 4, 7, 0}));
}

TEST(CsaThinning, PointOnTheFarEdgeGoesToTheLastCell)
{
    // At distance r straight to the right or above: index G, kept in G - 1.
    // Both land in cell (1, 1) at the same distance from its centre.
    const std::vector<point> points = {{1, 0, 0}, {-0.5, -0.5, 0}, {0, 1, 0}};
    EXPECT_EQ(thin(points, nullptr, 0, 0, 1, 2), (std::vector<std::int32_t>{1, 0}));
}

TEST(CsaThinning, SmallerDeviationWinsThenDistance)
{
    // All in cell (0, 0) of the G = 2 grid over [-1, 1]^2, centre (-0.5, -0.5).
    const std::vector<point> points = {
        {-0.5, -0.5, 0}, // 0: sigma 2, at the centre
        {-0.2, -0.2, 0}, // 1: sigma 1: smaller, replaces 0 although farther
        {-0.5, -0.4, 0}, // 2: sigma 1, strictly closer: replaces 1
        {-0.4, -0.5, 0}, // 3: sigma 1, as close as 2: keeps 2
        {-0.5, -0.5, 0}, // 4: sigma 3: larger, never replaces
    };
    const double sigma[] = {2, 1, 1, 1, 3};
    EXPECT_EQ(thin(points, sigma, 0, 0, 1, 2), (std::vector<std::int32_t>{2}));
}

TEST(CsaThinning, DefaultGridKeepsAtMostSixtyPoints)
{
    // G = 8: 64 cells, of which the four corners lie outside the disc.
    std::vector<point> disc;
    Random random(21);
    while (disc.size() < 4000) {
        const double x = 2 * random.next() - 1;
        const double y = 2 * random.next() - 1;
        if (std::hypot(x, y) <= 1)
            disc.push_back({x, y, 0});
    }
    const auto kept = thin(disc, nullptr, 0, 0, 1, thinningSide(40));
    EXPECT_EQ(kept.size(), 60u);
}

TEST(CsaGathering, RadiusGrowsByAQuarterUntilEnoughPoints)
{
    // Around (5, 5) with r = 1.25, 1.5625, 1.953125, ...
    UnitGrid grid({
        {5, 6.9, 0},  // 0: 1.9 away, square row 7
        {6.5, 5, 0},  // 1: 1.5 away, row 6
        {5, 4, 0},    // 2: 1.0 away, row 5
        {8, 5, 0},    // 3: 3.0 away
        {5.5, 4, 0},  // 4: 1.118 away, row 5, in the same square as 2
    });
    Settings settings;
    settings.npmin = 4;
    settings.npmax = 10;
    FitWorkspace work;
    const GatherResult result = gatherPoints(grid.binned, 5, 5, settings, work);
    ASSERT_EQ(result.status, CSA_OK);
    EXPECT_EQ(result.radius, 1.25 * 1.25 * 1.25);
    EXPECT_FALSE(result.thinned);
    // Squares row by row, points of a square in their order of addition.
    EXPECT_EQ(work.gathered, (std::vector<std::int32_t>{2, 4, 1, 0}));
}

TEST(CsaGathering, PointsAtExactlyTheRadiusBelongToTheDisc)
{
    UnitGrid grid({{5, 3.75, 0}, {6.25, 5, 0}, {5, 6.25, 0}});
    Settings settings;
    FitWorkspace work;
    const GatherResult result = gatherPoints(grid.binned, 5, 5, settings, work);
    EXPECT_EQ(result.radius, 1.25);
    EXPECT_EQ(work.gathered, (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(CsaGathering, ThinnedSetMustExceedNpmin)
{
    // Six copies of the centre and three neighbours: 9 > npmax = 5 points,
    // thinned (G = 3) to four cells, 4 > npmin = 3: accepted at once.
    std::vector<point> points(6, point{5, 5, 1});
    points.push_back({3.8, 5, 0});  // 6
    points.push_back({6.2, 5, 0});  // 7
    points.push_back({5, 6.2, 0});  // 8
    Settings settings;
    settings.npmin = 3;
    settings.npmax = 5;
    {
        UnitGrid grid(points);
        FitWorkspace work;
        const GatherResult result = gatherPoints(grid.binned, 5, 5, settings, work);
        ASSERT_EQ(result.status, CSA_OK);
        EXPECT_TRUE(result.thinned);
        EXPECT_EQ(result.radius, 1.25);
        EXPECT_EQ(work.kept, (std::vector<std::int32_t>{6, 0, 7, 8}));
    }
    // Without the left neighbour only three cells are left: not more than
    // npmin, so the radius grows until three far points (4 away) join and
    // the thinned set spreads over four cells again.
    points.erase(points.begin() + 6);
    points.push_back({9, 5, 0});
    points.push_back({1, 5, 0});
    points.push_back({5, 1, 0});
    {
        UnitGrid grid(points);
        FitWorkspace work;
        const GatherResult result = gatherPoints(grid.binned, 5, 5, settings, work);
        ASSERT_EQ(result.status, CSA_OK);
        EXPECT_TRUE(result.thinned);
        double r = 1.25;
        while (r < 4)
            r *= 1.25;
        EXPECT_EQ(result.radius, r);
        EXPECT_EQ(work.kept.size(), 4u);
    }
    // With no far points the thinned set never exceeds npmin at any radius:
    // the gathering gives up instead of growing for ever.
    points.resize(8);
    {
        UnitGrid grid(points);
        FitWorkspace work;
        EXPECT_EQ(gatherPoints(grid.binned, 5, 5, settings, work).status, CSA_GATHERING_FAILED);
    }
}

TEST(CsaGathering, EveryFitUsesThePointsAroundItsLeftTriangle)
{
    // With k = 1 every fit is the mean of its points; without thinning those
    // are the points within 1.25 h of the left triangle's centroid, the
    // radius growing by a quarter until there are npmin of them.
    const auto points = randomPoints(300, 61, franke);
    Settings settings;
    settings.k = 1;
    settings.npmax = 1000;
    settings.nppc = 2;
    csalib::Spline spline;
    ASSERT_EQ(spline.build(points, nullptr, settings), CSA_OK);
    const Grid& g = spline.grid();
    int nbFits = 0;
    for (int j = 0; j < g.nj; ++j)
        for (int i = 0; i < g.ni; ++i) {
            if (spline.degree(i, j) < 0)
                continue;
            ++nbFits;
            EXPECT_EQ(spline.degree(i, j), 0);
            const double xc = g.squareLeft(i) + g.h / 6;
            const double yc = g.squareBottom(j) + g.h / 2;
            double sum = 0;
            int count = 0;
            for (double r = 1.25 * g.h; count < 3; r *= 1.25) {
                sum = 0;
                count = 0;
                for (const point& p : points)
                    if (std::hypot(p.x - xc, p.y - yc) <= r) {
                        sum += p.z;
                        ++count;
                    }
            }
            // The fit's value fills the whole left triangle.
            for (const auto& [a, b] : {std::pair{3, 3}, {0, 0}, {0, 6}, {1, 3}})
                EXPECT_NEAR(spline.coefficient(i, j, a, b), sum / count, 1e-14) << i << "," << j;
        }
    EXPECT_GT(nbFits, 50);
}
