// csApprox: the checks in their order, the values of the spline, scaling, and
// the point array through the engine heap.
#include "csa/csa.h"
#include "engine/cs_approx.h"
#include "engine/engine.h"
#include "engine/memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One sample of two parameters and its value.
struct Sample {
    double x, y, f;
};

// Reproducible scattered samples on [x0, x1] x [y0, y1].
std::vector<Sample> samples(int n, double x0 = 0, double x1 = 1, double y0 = 0, double y1 = 1)
{
    std::vector<Sample> result;
    // A fixed seed, so every call with the same n returns the same samples.
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits of the state times 2^-53 give a double in [0, 1).
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (int i = 0; i < n; ++i) {
        const double u = next();
        const double v = next();
        // The value is taken on the unit coordinates u and v, so it is the same function whatever
        // box the samples fill.
        result.push_back({x0 + (x1 - x0) * u, y0 + (y1 - y0) * v, std::sin(3 * u) * std::cos(2 * v) + u * v});
    }
    return result;
}

// Cell centres of an n×n grid, e.g. n = 3 on [0, 1] gives 1/6, 1/2 and 5/6 on each axis; the value
// is 0.
std::vector<Sample> grid(int n, double x0 = 0, double x1 = 1, double y0 = 0, double y1 = 1)
{
    std::vector<Sample> result;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            result.push_back({x0 + (x1 - x0) * (i + 0.5) / n, y0 + (y1 - y0) * (j + 0.5) / n, 0});
    return result;
}

// A checked DataSet as the spline workers build it: two parameters, no method,
// room for nbOffered samples of which the given ones were read.
class SplineDataSet
{
public:
    SplineDataSet(const std::vector<Sample>& data, const std::vector<Sample>& targets, std::int32_t scaling,
                  std::int32_t nbOffered = -1)
    {
        ds_ = allocDataSetRecord();
        ds_->nbDim = 2;
        // With nbOffered the arrays get room for that many samples; nbData is then set to the
        // count read, so checkDataSet and csApprox see only that count.
        ds_->nbData = nbOffered < 0 ? static_cast<std::int32_t>(data.size()) : nbOffered;
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->methodCode = noMethod;
        ds_->scaling = scaling;
        ds_->nbStar = static_cast<std::int32_t>(targets.size());
        EXPECT_EQ(allocDataSet(*ds_), 0);
        ds_->nbData = static_cast<std::int32_t>(data.size());
        for (std::size_t i = 0; i < data.size(); ++i) {
            ds_->dataX[2 * i] = data[i].x;
            ds_->dataX[2 * i + 1] = data[i].y;
            ds_->dataF[i] = data[i].f;
        }
        char errorText[errorTextSize];
        // checkDataSet also fills xMin, xRange and isConstant, which the scaling tests read back.
        EXPECT_EQ(checkDataSet(*ds_, errorText), 0);
        for (std::size_t t = 0; t < targets.size(); ++t) {
            ds_->starX[2 * t] = targets[t].x;
            ds_->starX[2 * t + 1] = targets[t].y;
            // -1 in each result lets a test see that a refused run wrote nothing.
            ds_->starF[t] = -1;
        }
    }
    ~SplineDataSet() { releaseDataSet(*ds_); }
    SplineDataSet(const SplineDataSet&) = delete;
    SplineDataSet& operator=(const SplineDataSet&) = delete;

    DataSet& operator*() { return *ds_; }
    DataSet* operator->() { return ds_; }

    std::int32_t approximate(std::int32_t nbPointsPerCell, std::int32_t splineSensitivity)
    {
        // Cleared so that a run which writes no message reads back as "".
        errorText_[0] = '\0';
        return csApprox(*ds_, nbPointsPerCell, splineSensitivity, errorText_);
    }
    [[nodiscard]] std::string message() const { return errorText_; }
    [[nodiscard]] std::vector<double> results() const { return {ds_->starF, ds_->starF + ds_->nbStar}; }

private:
    DataSet* ds_;
    char errorText_[errorTextSize];
};

// The values of csa itself for the same points, settings and targets.
std::vector<double> direct(const std::vector<Sample>& data, const std::vector<Sample>& targets, int nppc, int k)
{
    std::vector<point> points;
    for (const Sample& s : data)
        points.push_back({s.x, s.y, s.f});
    csa* a = csa_create();
    csa_addpoints(a, static_cast<int>(points.size()), points.data());
    csa_setnppc(a, nppc);
    csa_setk(a, k);
    csa_calculatespline(a);
    std::vector<double> values;
    for (const Sample& t : targets) {
        point q{t.x, t.y, 0};
        csa_approximatepoint(a, &q);
        values.push_back(q.z);
    }
    csa_destroy(a);
    return values;
}

// Compares bit patterns: NaN matches NaN, while 0 and -0 differ.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
            return false;
    return true;
}

} // namespace

TEST(CsApprox, ChecksInTheirOrder)
{
    const std::string notTwoD = "#ERROR: data set is not 2D";
    const std::string sensitivity = "#ERROR: spline sensitivity out of range ( 1 <= SplineSensitivity <= 1 million)";
    // 40 points read out of 55 offered: the bound is the number read.
    const std::string perCell = "#ERROR: average number of points per cell out of range (1 <= NbPointsPerCell <= 40)";
    // All samples on one y (or one x) make the set not 2D.
    auto flatY = samples(40);
    for (Sample& s : flatY)
        s.y = 2;
    auto flatX = samples(40);
    for (Sample& s : flatX)
        s.x = -1;
    const struct {
        const std::vector<Sample> data;
        std::int32_t nppc;
        std::int32_t k;
        std::int32_t status;
        // The order shows up in the settings: the 2D check comes before both settings, sensitivity
        // (1 to 1e6) before points per cell (1 to the count read), and each bound itself passes.
        std::string message;
    } cases[] = {
        {flatY, 0, 0, 2, notTwoD},
        {flatX, 5, 140, 2, notTwoD},
        {samples(40), 0, 0, 3, sensitivity},
        {samples(40), 5, -3, 3, sensitivity},
        {samples(40), 5, 1000001, 3, sensitivity},
        {samples(40), 0, 140, 10, perCell},
        {samples(40), -2, 1, 10, perCell},
        {samples(40), 41, 1000000, 10, perCell},
        {samples(40), 40, 1, 0, ""},
        {samples(40), 1, 1000000, 0, ""},
    };
    for (const auto& c : cases) {
        // 55 samples offered, 40 read, 9 targets and no scaling.
        SplineDataSet ds(c.data, grid(3), 0, 55);
        EXPECT_EQ(ds.approximate(c.nppc, c.k), c.status) << c.nppc << " " << c.k;
        EXPECT_EQ(ds.message(), c.message);
        if (c.status != 0) {
            EXPECT_EQ(ds.results(), std::vector<double>(9, -1));  // untouched
        }
    }
}

TEST(CsApprox, ScalesBeforeItChecks)
{
    auto data = samples(30, 10, 30);
    for (Sample& s : data)
        s.y = 7;
    SplineDataSet ds(data, {{20, 7, 0}}, 1);
    // Status 2 is the 2D refusal, yet the coordinates below were already scaled: scaling runs
    // before the check.
    EXPECT_EQ(ds.approximate(5, 140), 2);
    // The varying parameter was scaled, the constant one left alone.
    for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(ds->dataX[2 * i], (data[i].x - ds->xMin[0]) / ds->xRange[0]);
        EXPECT_EQ(ds->dataX[2 * i + 1], 7);
    }
    EXPECT_EQ(ds->starX[0], (20 - ds->xMin[0]) / ds->xRange[0]);
}

TEST(CsApprox, ValuesAreThoseOfTheSplineWithTheGivenSettings)
{
    const auto data = samples(300);
    auto targets = grid(12, -0.1, 1.1, -0.1, 1.1);
    targets.push_back({5, 5, 0});                  // far outside the grid
    targets.push_back({data[17].x, data[17].y, 0}); // on a data point
    // The default-like settings and both bounds of the sensitivity.
    for (const auto& [nppc, k] : {std::pair{5, 140}, {3, 1000000}, {1, 1}}) {
        SplineDataSet ds(data, targets, 0);
        ASSERT_EQ(ds.approximate(nppc, k), 0);
        const auto values = ds.results();
        EXPECT_TRUE(sameBits(values, direct(data, targets, nppc, k))) << nppc << " " << k;
        // The target at (5, 5), far beyond the data, gives NaN.
        EXPECT_TRUE(std::isnan(values[values.size() - 2]));
        EXPECT_FALSE(std::isnan(values.back()));
        EXPECT_NE(values.back(), data[17].f);  // an approximation, not an interpolation
    }
}

TEST(CsApprox, ScalingEqualsDataGivenScaled)
{
    // x spans 200 and y only 10, so scaling changes the spline.
    const auto raw = samples(200, 100, 300, -5, 5);
    const auto rawTargets = grid(7, 100, 300, -5, 5);
    SplineDataSet scaled(raw, rawTargets, 1);
    ASSERT_EQ(scaled.approximate(4, 500), 0);

    std::vector<Sample> data;
    for (const Sample& s : raw)
        data.push_back({(s.x - scaled->xMin[0]) / scaled->xRange[0], (s.y - scaled->xMin[1]) / scaled->xRange[1], s.f});
    std::vector<Sample> targets;
    for (const Sample& t : rawTargets)
        targets.push_back({(t.x - scaled->xMin[0]) / scaled->xRange[0], (t.y - scaled->xMin[1]) / scaled->xRange[1], 0});
    SplineDataSet given(data, targets, 0);
    ASSERT_EQ(given.approximate(4, 500), 0);
    EXPECT_TRUE(sameBits(scaled.results(), given.results()));
    // Unscaled, the anisotropic data give another spline.
    SplineDataSet unscaled(raw, rawTargets, 0);
    ASSERT_EQ(unscaled.approximate(4, 500), 0);
    EXPECT_FALSE(sameBits(scaled.results(), unscaled.results()));
}

TEST(CsApprox, PointArrayComesFromTheEngineHeapAndGoesBack)
{
    SplineDataSet ds(samples(100), grid(4), 0);
    const std::int64_t live = nbLiveEngineBlocks();
    {
        // The first allocation is refused: status 1000, and only one was tried.
        AllocationFailureScope failNext(0);
        EXPECT_EQ(ds.approximate(5, 140), 1000);
        EXPECT_EQ(failNext.nbAllocations(), 1);
    }
    EXPECT_EQ(ds.message(), "#ERROR: out of memory");
    // A refused run leaves every result at -1 and no engine block behind.
    EXPECT_EQ(ds.results(), std::vector<double>(16, -1));
    EXPECT_EQ(nbLiveEngineBlocks(), live);

    // The refusal number 1000000 is never reached, so this scope only counts: one point array is
    // taken and given back.
    AllocationFailureScope counting(1000000);
    EXPECT_EQ(ds.approximate(5, 140), 0);
    EXPECT_EQ(counting.nbAllocations(), 1);
    EXPECT_EQ(nbLiveEngineBlocks(), live);
}
