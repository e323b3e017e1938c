// The kriging system: its work arrays, the matrix it writes, its solution and
// the estimate.
#include "test_kriging_support.h"

#include "engine/kriging_system.h"
#include "engine/power_of_squared.h"

using namespace krigingtest;

namespace {

// Stands in for "never written" in a matrix or a reference.
constexpr double untouched = 12345.0;

} // namespace

TEST(KrigingSystem, EachFailedAllocationStopsAndLeavesTheLaterReferencesAlone)
{
    const std::int64_t before = nbLiveEngineBlocks();
    for (int failing = 0; failing < 4; ++failing) {
        double sentinel = 0;
        double* matrix = &sentinel;
        double* solution = &sentinel;
        double* factor = &sentinel;
        std::int32_t pivot = 0;
        std::int32_t* pivots = &pivot;
        std::int32_t status;
        {
            AllocationFailureScope scope(failing);
            status = allocKrigingSystem(8, matrix, solution, factor, pivots);
        }
        EXPECT_EQ(status, 1) << failing;
        // Obtained before the failure, null at it, untouched after it.
        const bool obtained[4] = {matrix != &sentinel && matrix != nullptr,
                                  solution != &sentinel && solution != nullptr,
                                  factor != &sentinel && factor != nullptr, pivots != &pivot && pivots != nullptr};
        const bool isNull[4] = {matrix == nullptr, solution == nullptr, factor == nullptr, pivots == nullptr};
        const bool isUntouched[4] = {matrix == &sentinel, solution == &sentinel, factor == &sentinel,
                                     pivots == &pivot};
        for (int a = 0; a < 4; ++a) {
            if (a < failing)
                EXPECT_TRUE(obtained[a]) << failing << " " << a;
            else if (a == failing)
                EXPECT_TRUE(isNull[a]) << failing << " " << a;
            else
                EXPECT_TRUE(isUntouched[a]) << failing << " " << a;
        }
        if (matrix == &sentinel)
            matrix = nullptr;
        if (solution == &sentinel)
            solution = nullptr;
        if (factor == &sentinel)
            factor = nullptr;
        if (pivots == &pivot)
            pivots = nullptr;
        freeKrigingSystem(matrix, solution, factor, pivots);
        EXPECT_EQ(nbLiveEngineBlocks(), before) << failing;
    }
}

TEST(KrigingSystem, WritesTheLowerTriangleOnlyWithPowersOfTheSquaredDistance)
{
    // Three points in two parameters; the arrays are sized for five points,
    // so the system uses their leading 4 x 4 part with leading dimension 4.
    const std::vector<double> points = {0, 0, 3, 4, 1, -2};
    const double beta = 1.37;
    std::vector<double> matrix(6 * 6, untouched);
    fillPowerVariogramMatrix(2, 3, beta, points.data(), matrix.data());

    const std::int32_t m = 4;
    auto at = [&](int r, int c) { return matrix[r + c * m]; };
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(at(c, c), 0.0);
        for (int r = c + 1; r < 3; ++r)
            EXPECT_EQ(at(r, c), std::pow(squaredDistance(2, &points[2 * c], &points[2 * r]), beta * 0.5));
        EXPECT_EQ(at(3, c), 1.0);
        for (int r = 0; r < c; ++r)
            EXPECT_EQ(at(r, c), untouched) << r << " " << c;
    }
    EXPECT_EQ(at(3, 3), 0.0);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(at(r, 3), untouched);
    for (std::size_t i = m * m; i < matrix.size(); ++i)
        EXPECT_EQ(matrix[i], untouched) << i;
}

TEST(KrigingSystem, SolvesToTheKnownWeightsAndEstimatesWithTheConstantLast)
{
    // One parameter, Beta 1, samples at 0, 1, 3 with values 0, 1, 5: the
    // estimate is the polyline 0.5|t| + 0.5|t - 1| - |t - 3| + 2.5.
    const std::vector<double> points = {0, 1, 3};
    const std::vector<double> rhs = {0, 1, 5, 0};
    KrigingSystemArrays system;
    ASSERT_TRUE(system.allocate(3));
    ASSERT_EQ(solveKrigingSystem(1, 3, 1.0, points.data(), rhs.data(), system.matrix, system.solution,
                                 system.factor, system.pivots),
              0);
    const double* w = system.solution;
    const double weights[] = {0.5, 0.5, -1, 2.5};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(w[i], weights[i], 1e-14) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(krigingEstimate(1, 3, 1.0, points.data(), w, &points[i]), rhs[i], 1e-13);
    // Beta 1 in one parameter is the polyline: 0.5 -> 0.5, 2 -> 3, beyond -> flat.
    const double targets[] = {0.5, 2, -7, 10};
    const double expected[] = {0.5, 3, 0, 5};
    for (int t = 0; t < 4; ++t)
        EXPECT_NEAR(krigingEstimate(1, 3, 1.0, points.data(), w, &targets[t]), expected[t], 1e-13) << t;

    // The terms are added in the order of the points, the constant last.
    const double target = 2.2;
    double s = 0;
    for (int i = 0; i < 3; ++i)
        s = s + std::pow(squaredDistance(1, &target, &points[i]), 0.5) * w[i];
    EXPECT_EQ(krigingEstimate(1, 3, 1.0, points.data(), w, &target), s + w[3]);
}

TEST(KrigingSystem, ALeadingPartOfLargerArraysGivesTheSameSolution)
{
    const std::vector<double> points = uniform(2 * 6, -1, 1, 7);
    const std::vector<double> rhs = {0.3, -1, 2, 0.5, 4, 1, 0};
    KrigingSystemArrays exact;
    KrigingSystemArrays larger;
    ASSERT_TRUE(exact.allocate(6));
    ASSERT_TRUE(larger.allocate(40));
    ASSERT_EQ(solveKrigingSystem(2, 6, 1.6, points.data(), rhs.data(), exact.matrix, exact.solution, exact.factor,
                                 exact.pivots),
              0);
    ASSERT_EQ(solveKrigingSystem(2, 6, 1.6, points.data(), rhs.data(), larger.matrix, larger.solution,
                                 larger.factor, larger.pivots),
              0);
    EXPECT_TRUE(sameBits({exact.solution, exact.solution + 7}, {larger.solution, larger.solution + 7}));
}

TEST(KrigingSystem, AnyNonzeroInfoIsReturned)
{
    KrigingSystemArrays system;
    ASSERT_TRUE(system.allocate(2));
    // Two points 2e-12 apart with Beta 1.99: numerically singular (INFO = m + 1).
    const std::vector<double> close = {0, 2e-12};
    const std::vector<double> rhs = {1, 2, 0};
    EXPECT_EQ(solveKrigingSystem(1, 2, 1.99, close.data(), rhs.data(), system.matrix, system.solution,
                                 system.factor, system.pivots),
              4);
    // A value that is not a number: the solver refuses its right-hand side.
    const std::vector<double> apart = {0, 1};
    const std::vector<double> nanRhs = {1, notANumber, 0};
    EXPECT_LT(solveKrigingSystem(1, 2, 1.5, apart.data(), nanRhs.data(), system.matrix, system.solution,
                                 system.factor, system.pivots),
              0);
}

namespace {

std::int64_t ulpDistance(double a, double b)
{
    const auto ia = std::bit_cast<std::int64_t>(a);
    const auto ib = std::bit_cast<std::int64_t>(b);
    return ia > ib ? ia - ib : ib - ia;
}

} // namespace

// The square-root forms stay within 1 unit in the last place of the power
// function for Beta 1 and 2 units for Beta 1.25 and 1.5, over squared
// distances of every magnitude; 0, infinity and NaN give pow's values, and
// every other Beta is the add-in's power function itself.
TEST(PowerOfSquared, StaysWithinTwoUnitsInTheLastPlaceOfPow)
{
    struct Case {
        double beta;
        PowerOfSquared kind;
        std::int64_t maxUlps;
    };
    const Case cases[] = {{1, PowerOfSquared::root, 1},
                          {1.25, PowerOfSquared::fiveEighths, 2},
                          {1.5, PowerOfSquared::threeQuarters, 2},
                          {1.37, PowerOfSquared::general, 0},
                          {1.99, PowerOfSquared::general, 0}};
    std::mt19937_64 generator(17);
    std::uniform_real_distribution<double> exponent(-40, 10);
    std::vector<double> xs = {0, 1, 4, 1e-300, 5e-324, std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(), notANumber};
    for (int i = 0; i < 200000; ++i)
        xs.push_back(std::pow(10.0, exponent(generator)));
    for (const Case& k : cases) {
        const double e = k.beta * 0.5;
        ASSERT_EQ(powerOfSquaredKind(e), k.kind) << k.beta;
        for (const double x : xs) {
            const double expected = portable::pow(x, e);
            const double actual = powerOfSquared(k.kind, x, e);
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(actual)) << k.beta << " at " << x;
                continue;
            }
            ASSERT_LE(ulpDistance(actual, expected), k.maxUlps) << k.beta << " at " << x;
        }
    }
}

// krigingEstimates gives krigingEstimate's bits at every target, by every
// kernel the processor runs, with targets on samples (distance 0), targets
// left over after the last whole group, and parameters beyond the vector
// kernels' limit. Against the sums of pow terms that the estimates were
// once, the difference stays within a few units in the last place of the
// sum of the terms' magnitudes.
TEST(KrigingSystem, EstimatesAtManyTargetsHaveEachTargetsBits)
{
    struct Case {
        std::int32_t nbDim;
        double beta;
    };
    const Case cases[] = {{2, 1.5}, {2, 1}, {1, 1.25}, {3, 1.37}, {9, 1.5}};
    for (const Case& k : cases) {
        const std::int32_t n = 40, nbTargets = 77;
        std::mt19937_64 generator(static_cast<unsigned>(k.nbDim * 100 + k.beta * 10));
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<double> points(n * k.nbDim), targets(nbTargets * k.nbDim), rhs(n + 1, 0);
        for (double& x : points)
            x = unit(generator);
        for (double& x : targets)
            x = unit(generator);
        std::copy(points.begin(), points.begin() + 5 * k.nbDim, targets.begin() + 10 * k.nbDim);
        for (std::int32_t i = 0; i < n; ++i)
            rhs[i] = std::sin(5 * points[i * k.nbDim]);
        KrigingSystemArrays system;
        ASSERT_TRUE(system.allocate(n));
        ASSERT_EQ(solveKrigingSystem(k.nbDim, n, k.beta, points.data(), rhs.data(), system.matrix, system.solution,
                                     system.factor, system.pivots),
                  0);
        const double* w = system.solution;
        for (const VectorKernel kernel :
             {VectorKernel::scalar, VectorKernel::sse2, VectorKernel::avx2, VectorKernel::avx512}) {
            if (!vectorKernelAvailable(kernel))
                continue;
            std::vector<double> estimates(nbTargets);
            krigingEstimates(k.nbDim, n, k.beta, points.data(), w, nbTargets, targets.data(), estimates.data(),
                             kernel);
            for (std::int32_t t = 0; t < nbTargets; ++t) {
                const double* target = &targets[t * k.nbDim];
                const double one = krigingEstimate(k.nbDim, n, k.beta, points.data(), w, target);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(estimates[t]), std::bit_cast<std::uint64_t>(one))
                    << "dim " << k.nbDim << ", Beta " << k.beta << ", kernel " << static_cast<int>(kernel)
                    << ", target " << t;
                double withPow = 0, magnitude = std::fabs(w[n]);
                for (std::int32_t i = 0; i < n; ++i) {
                    const double term =
                        std::pow(squaredDistance(k.nbDim, target, &points[i * k.nbDim]), k.beta * 0.5) * w[i];
                    withPow = withPow + term;
                    magnitude += std::fabs(term);
                }
                withPow = withPow + w[n];
                EXPECT_LE(std::fabs(one - withPow), 4 * std::numeric_limits<double>::epsilon() * magnitude)
                    << "dim " << k.nbDim << ", Beta " << k.beta << ", target " << t;
            }
        }
    }
}
