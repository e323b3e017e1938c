// The local least-squares fit on a primary square's left triangle: degree from
// the number of points, the singular-value test against k, degree raising.
#include "csa_test_support.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace csatest;
using csalib::fitLeftTriangle;
using csalib::FitWorkspace;
using csalib::LocalFit;

namespace {

// The square [0, 1]^2: centre (0.5, 0.5), h = 1. The left triangle's
// coefficients c300 .. c003 sit at these lattice positions (units of h / 6).
constexpr double cx = 0.5;
constexpr double cy = 0.5;
constexpr double h = 1;
constexpr int lattice[10][2] = {{3, 3}, {2, 4}, {2, 2}, {1, 5}, {1, 3}, {1, 1}, {0, 6}, {0, 4}, {0, 2}, {0, 0}};

// m points scattered around the left triangle, as a gathering would find them.
std::vector<point> around(int m, std::uint64_t seed, const Function& f)
{
    return randomPoints(m, seed, f, -0.6, 0.9, -0.3, 1.3);
}

std::vector<std::int32_t> all(const std::vector<point>& points)
{
    std::vector<std::int32_t> subset(points.size());
    for (std::size_t p = 0; p < subset.size(); ++p)
        subset[p] = static_cast<std::int32_t>(p);
    return subset;
}

LocalFit fit(const std::vector<point>& points, double k, const double* sigma = nullptr)
{
    FitWorkspace work;
    return fitLeftTriangle(points, sigma, all(points), cx, cy, h, k, work);
}

// The cubic in Bernstein form on the left triangle at (x, y).
double cubicAt(const std::array<double, 10>& c, double x, double y)
{
    const double dx = x - cx;
    const double dy = y - cy;
    const double l1 = (dy - dx) / h;
    const double l2 = -(dx + dy) / h;
    const double l0 = 1 - l1 - l2;
    const int index[10][3] = {{3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {1, 1, 1},
                              {1, 0, 2}, {0, 3, 0}, {0, 2, 1}, {0, 1, 2}, {0, 0, 3}};
    const double factorial[4] = {1, 1, 2, 6};
    double sum = 0;
    for (int n = 0; n < 10; ++n) {
        const auto [i, j, k] = index[n];
        sum += c[n] * 6 / (factorial[i] * factorial[j] * factorial[k]) * std::pow(l0, i) * std::pow(l1, j) *
               std::pow(l2, k);
    }
    return sum;
}

// Condition number (largest over smallest singular value) of the Bernstein
// design matrix of degree q.
double conditionNumber(const std::vector<point>& points, int q)
{
    const int m = static_cast<int>(points.size());
    const int p = (q + 1) * (q + 2) / 2;
    std::vector<double> a(static_cast<std::size_t>(m) * p);
    for (int r = 0; r < m; ++r) {
        const double dx = points[r].x - cx;
        const double dy = points[r].y - cy;
        const double l1 = (dy - dx) / h;
        const double l2 = -(dx + dy) / h;
        const double l0 = 1 - l1 - l2;
        int c = 0;
        for (int i = q; i >= 0; --i)
            for (int j = q - i; j >= 0; --j) {
                const int k = q - i - j;
                const double factorial[4] = {1, 1, 2, 6};
                a[static_cast<std::size_t>(c++) * m + r] = factorial[q] / (factorial[i] * factorial[j] * factorial[k]) *
                                                           std::pow(l0, i) * std::pow(l1, j) * std::pow(l2, k);
            }
    }
    std::vector<double> s(static_cast<std::size_t>(p));
    std::vector<double> superb(static_cast<std::size_t>(p));
    EXPECT_EQ(LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'N', 'N', m, p, a.data(), m, s.data(), nullptr, 1, nullptr, 1,
                             superb.data()),
              0);
    return s[0] / s[p - 1];
}

} // namespace

TEST(CsaFit, DegreeFromTheNumberOfPointsAndLinearDataExact)
{
    // For a linear function every Bernstein coefficient, whatever the degree
    // of the fit before raising, is the value at its lattice position.
    const auto f = [](double x, double y) { return 2 - 3 * x + 0.5 * y; };
    const struct {
        int m;
        int degree;
    } cases[] = {{3, 1}, {5, 1}, {6, 2}, {9, 2}, {10, 3}, {25, 3}};
    for (const auto& c : cases) {
        const auto points = around(c.m, 100 + c.m, f);
        const LocalFit result = fit(points, 1e9);
        ASSERT_EQ(result.status, CSA_OK);
        EXPECT_EQ(result.degree, c.degree) << c.m << " points";
        for (int n = 0; n < 10; ++n)
            EXPECT_NEAR(result.c[n], f(lattice[n][0] * h / 6, lattice[n][1] * h / 6), 1e-12)
                << c.m << " points, coefficient " << n;
    }
}

TEST(CsaFit, QuadraticsAndCubicsAreRaisedExactly)
{
    const auto quadratic = [](double x, double y) { return 1 + x * x - 2 * x * y + 0.5 * y * y - y; };
    const auto cubic = [](double x, double y) { return x * x * x - 2 * x * y * y + y * y * y + x - 1; };
    const struct {
        Function f;
        int m;
        int degree;
    } cases[] = {{quadratic, 8, 2}, {quadratic, 14, 3}, {cubic, 14, 3}};
    for (const auto& c : cases) {
        const auto points = around(c.m, 200 + c.m, c.f);
        const LocalFit result = fit(points, 1e9);
        ASSERT_EQ(result.degree, c.degree);
        for (const auto& [x, y] : {std::pair{0.0, 0.5}, {0.1, 0.2}, {0.3, 0.5}, {0.05, 0.9}, {-0.2, 0.4}})
            EXPECT_NEAR(cubicAt(result.c, x, y), c.f(x, y), 1e-11) << x << "," << y;
    }
}

TEST(CsaFit, DegreeDropsWhileTheConditionNumberExceedsK)
{
    const auto points = around(12, 300, franke);
    const double cubic = conditionNumber(points, 3);
    const double quadratic = conditionNumber(points, 2);
    const double linear = conditionNumber(points, 1);
    ASSERT_GT(cubic, quadratic);
    ASSERT_GT(quadratic, linear);
    EXPECT_EQ(fit(points, cubic * (1 + 1e-9)).degree, 3);
    EXPECT_EQ(fit(points, cubic * (1 - 1e-9)).degree, 2);
    EXPECT_EQ(fit(points, quadratic * (1 - 1e-9)).degree, 1);
    EXPECT_EQ(fit(points, linear * (1 - 1e-9)).degree, 0);
}

TEST(CsaFit, DegreeZeroIsTheMean)
{
    const auto points = around(12, 400, franke);
    double sum = 0;
    double weighted = 0;
    double weights = 0;
    std::vector<double> sigma;
    for (std::size_t p = 0; p < points.size(); ++p) {
        sigma.push_back(0.5 + static_cast<double>(p % 3));
        sum += points[p].z;
        weighted += points[p].z / (sigma[p] * sigma[p]);
        weights += 1 / (sigma[p] * sigma[p]);
    }
    // k = 1 accepts only a perfectly conditioned matrix: a constant.
    LocalFit result = fit(points, 1);
    EXPECT_EQ(result.degree, 0);
    for (const double c : result.c)
        EXPECT_NEAR(c, sum / 12, 1e-14);
    result = fit(points, 1, sigma.data());
    EXPECT_EQ(result.degree, 0);
    for (const double c : result.c)
        EXPECT_NEAR(c, weighted / weights, 1e-14);

    // Collinear points: every degree from 1 up is rank deficient.
    std::vector<point> line;
    for (int p = 0; p < 12; ++p)
        line.push_back({0.05 * p - 0.1, 0.05 * p + 0.1, static_cast<double>(p)});
    result = fit(line, 1e6);
    EXPECT_EQ(result.degree, 0);
    EXPECT_NEAR(result.c[4], 5.5, 1e-14);
}

TEST(CsaFit, DeviationsWeightTheRows)
{
    // A row counted twice weighs as one row divided by 1/sqrt(2).
    auto points = around(15, 500, franke);
    std::vector<double> sigma(points.size(), 1.0);
    sigma[3] = 1 / std::sqrt(2.0);
    const LocalFit weighted = fit(points, 1e9, sigma.data());
    points.push_back(points[3]);
    const LocalFit doubled = fit(points, 1e9);
    ASSERT_EQ(weighted.degree, 3);
    ASSERT_EQ(doubled.degree, 3);
    for (int n = 0; n < 10; ++n)
        EXPECT_NEAR(weighted.c[n], doubled.c[n], 1e-10);
}

TEST(CsaFit, UnknownValueGivesUnknownCoefficients)
{
    auto points = around(15, 600, franke);
    const int clean = fit(points, 140).degree;
    points[7].z = notANumber;
    const LocalFit result = fit(points, 140);
    EXPECT_EQ(result.status, CSA_OK);
    EXPECT_EQ(result.degree, clean);  // the singular values do not see z
    for (const double c : result.c)
        EXPECT_TRUE(std::isnan(c));
}
