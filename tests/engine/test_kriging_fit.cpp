// The fitted power variogram and kriging with a fitted exponent (Method 100).
#include "test_kriging_support.h"

#include "engine/fitted_variogram.h"

using namespace krigingtest;

namespace {

struct FitCase {
    const char* what;
    std::int32_t nbDim;
    std::vector<double> x;
    std::vector<double> f;
    double nugget;
    double beta;   // betaBestFit
    double alpha;  // alphaBestFit with exponent 1
};

} // namespace

TEST(FittedVariogram, FitsTheExponentAndTheConstant)
{
    const FitCase cases[] = {
        // Half squared differences 0.5, 0.5, 2 at distances 1, 1, 2: slope 2;
        // alpha = (0.5 + 0.5 + 2 * 2) / (1 + 1 + 4).
        {"slope 2, clamped", 1, {0, 1, 2}, {0, 1, 2}, 0, 1.99, 5.0 / 6},
        // 2, 0.5, 0.5 at distances 1, 2, 1: alpha = (2 + 1 + 0.5) / (1 + 4 + 1).
        {"slope -1.6, clamped", 1, {0, 1, 2}, {0, 2, 1}, 0, 1, 3.5 / 6},
        {"single pair", 1, {0, 2}, {0, 4}, 0, -1, 4},
        {"constant values", 2, {0, 0, 1, 0, 0, 1}, {3, 3, 3}, 0, -1, -1},
        {"nugget at half the largest squared difference", 1, {0, 1, 2}, {0, 1, 2}, 2, -1, -1},
        {"one qualifying pair under a nugget", 1, {0, 1, 2}, {0, 1, 2}, 1.5, -1, 0.5 / 2},
        // A unit square with equal values on each diagonal: every qualifying pair
        // is a side, all at distance 1.
        {"one distance", 2, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 0, 1}, 0, -1, 0.5},
    };
    for (const FitCase& c : cases) {
        Record r(c.nbDim, c.x, c.f, {}, 1);
        // An exact comparison holds because every expected beta here is a clamp bound (1.99 or 1)
        // or the -1 no-fit value, none of which is computed.
        EXPECT_EQ(betaBestFit(r.ds(), c.nugget), c.beta) << c.what;
        EXPECT_DOUBLE_EQ(alphaBestFit(r.ds(), 1, c.nugget), c.alpha) << c.what;
    }
}

TEST(FittedVariogram, AnInteriorExponentIsTheWeightedLeastSquaresSlope)
{
    // There are 25 points in two parameters on [0, 4). Their values grow with the first parameter
    // and carry a small ripple in the second, so the fitted slope falls strictly between the
    // bounds.
    const std::vector<double> x = uniform(2 * 25, 0, 4, 91);
    std::vector<double> f;
    for (std::size_t i = 0; i < 25; ++i)
        f.push_back(x[2 * i] + 0.3 * std::sin(7 * x[2 * i + 1]));
    Record r(2, x, f, {}, 1);

    // The slope of ln e against ln d, weighted by e, by the centred formula.
    struct Pair {
        double w, l, y;
    };
    std::vector<Pair> pairs;
    double w = 0, lMean = 0, yMean = 0;
    for (std::size_t i = 0; i < 25; ++i)
        for (std::size_t k = i + 1; k < 25; ++k) {
            const double e = 0.5 * (f[i] - f[k]) * (f[i] - f[k]);
            // Half the log of the squared distance is ln d, which avoids taking a square root
            // first.
            const double l = 0.5 * std::log(squaredDistance(2, &x[2 * i], &x[2 * k]));
            pairs.push_back({e, l, std::log(e)});
            w += e;
            lMean += e * l;
            yMean += e * std::log(e);
        }
    lMean /= w;
    yMean /= w;
    double covariance = 0, variance = 0;
    for (const Pair& p : pairs) {
        covariance += p.w * (p.l - lMean) * (p.y - yMean);
        variance += p.w * (p.l - lMean) * (p.l - lMean);
    }
    const double slope = covariance / variance;
    // This guards that the fit is interior. A clamped result would still equal the bound and would
    // not test the weighted slope.
    ASSERT_GT(slope, 1);
    ASSERT_LT(slope, 1.99);
    EXPECT_NEAR(betaBestFit(r.ds(), 0), slope, 1e-9);
    // With a nugget, e is the half squared difference less the nugget.
    EXPECT_NE(betaBestFit(r.ds(), 1e-3), betaBestFit(r.ds(), 0));
}

TEST(KrigingBestFit, KrigesOverAllSamplesWithTheFittedExponent)
{
    const std::vector<double> targets = {0.5, 1.5, 3, -1};
    // Fitted exponent 1.99, the upper bound: as Method 1.99.
    Record fitted(1, {0, 1, 2}, {0, 1, 2}, targets, 100, 3);
    Record given(1, {0, 1, 2}, {0, 1, 2}, targets, 1.99);
    ASSERT_EQ(fitted.run(), 0) << fitted.error();
    ASSERT_EQ(given.run(), 0) << given.error();
    EXPECT_TRUE(sameBits(fitted.results(), given.results()));
    // After the run, the record's own Beta stays 0.
    EXPECT_EQ(fitted.ds().beta, 0);  // the fit serves the call only

    // An interior exponent, in two scaled parameters; SubKriging plays no part.
    const std::vector<double> x = uniform(2 * 30, 0, 4, 92);
    std::vector<double> f;
    for (std::size_t i = 0; i < 30; ++i)
        f.push_back(x[2 * i] + 0.3 * std::sin(7 * x[2 * i + 1]));
    const std::vector<double> someTargets = uniform(2 * 10, 0, 4, 93);
    // Scaling is 1 and SubKriging is -0.5, so the run fits its exponent on scaled parameters.
    Record fittedNd(2, x, f, someTargets, 100, -0.5, 1);
    ASSERT_EQ(fittedNd.run(), 0) << fittedNd.error();
    Record probe(2, x, f, someTargets, 100, 0, 1);
    // The probe applies the same scaling by hand, so betaBestFit sees the parameters that the run
    // sees. It then yields the Beta for the given-exponent record.
    scaleParameters(2, 30, probe.ds().dataX, probe.ds().xMin, probe.ds().xRange);
    const double beta = betaBestFit(probe.ds(), 0);
    ASSERT_GT(beta, 1);
    ASSERT_LT(beta, 1.99);
    Record givenNd(2, x, f, someTargets, beta, 0, 1);
    ASSERT_EQ(givenNd.run(), 0) << givenNd.error();
    EXPECT_TRUE(sameBits(fittedNd.results(), givenNd.results()));
}

TEST(KrigingBestFit, RefusesWhatItCannotFitOrSolve)
{
    struct Case {
        const char* what;
        std::vector<double> x;
        std::vector<double> f;
        double subKriging;
        std::string message;
    };
    // There are 1025 samples, one above the 1024 that the fitted method accepts. The refusal is
    // expected whatever SubKriging is: 0, by number (16) or by distance (-2).
    std::vector<double> many(1025);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<double>(i);
    const std::vector<double> manyValues = uniform(1025, 0, 1, 94);
    const Case cases[] = {
        {"constant values", {0, 1, 2}, {3, 3, 3}, 0, "#ERROR: betaBestFit has failed"},
        {"one distance", {0, 1}, {0, 1}, 0, "#ERROR: betaBestFit has failed"},
        {"too much data", many, manyValues, 0, "#ERROR: too much data for user defined"},
        {"too much data, local", many, manyValues, 16, "#ERROR: too much data for user defined"},
        {"too much data, by distance", many, manyValues, -2, "#ERROR: too much data for user defined"},
        {"a value that is not a number", {0, 1, 3, 4}, {0, notANumber, 2, 5}, 0,
         "#ERROR: singular Kriging matrix (dsysvx INFO = -11)"},
    };
    for (const Case& c : cases) {
        Record r(1, c.x, c.f, {0.5}, 100, c.subKriging);
        // This is a sentinel. A refused run must return 1 and leave the estimate at 7 rather than
        // write into it.
        r.ds().starF[0] = 7;
        EXPECT_EQ(r.run(), 1) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
        EXPECT_EQ(r.ds().starF[0], 7) << c.what;
    }

    // 1024 samples are accepted.
    many.pop_back();
    // The last value is dropped as well, so the sample and value counts both equal 1024.
    Record accepted(1, many, std::vector<double>(manyValues.begin(), manyValues.end() - 1), {0.5}, 100);
    ASSERT_EQ(accepted.run(), 0) << accepted.error();
}
