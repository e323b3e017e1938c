// Natural-neighbour interpolation: refusals, failures and their clean-up,
// Sibson's values inside the hull, the boundary rule, degenerate sample sets,
// scaling, independence of the target order and concurrent computations.
#include "engine/cgal/natural_neighbor_cgal.h"
#include "engine/engine.h"
#include "engine/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// Used both as bad sample or target coordinates and as the expected result where no value exists.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One sample: position (x, y) and value z.
struct Sample {
    double x;
    double y;
    double z;
};
using Target = std::array<double, 2>;
using Function = std::function<double(double, double)>;

// A plane: the tests expect natural-neighbour values to match it to rounding inside the hull.
double linearFunction(double x, double y)
{
    return 3.5 - 2.25 * x + 1.75 * y;
}

// A non-linear function, for tests where results are compared with sample values or with another
// computation rather than with a formula.
double curvedFunction(double x, double y)
{
    return std::sin(3 * x) + y * y - 0.5 * x * y;
}

// ---------------------------------------------------------------- sample sets

std::vector<Sample> randomSamples(int n, std::uint64_t seed, const Function& f, double width = 1, double height = 1)
{
    // Seeded, so the same seed rebuilds the same sample set in every test that uses it.
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    // The corners make the hull the whole box.
    std::vector<Sample> samples = {
        {0, 0, f(0, 0)}, {width, 0, f(width, 0)}, {0, height, f(0, height)}, {width, height, f(width, height)}};
    // `n` counts the four corners, so any `n` below 4 still returns the four corners.
    while (static_cast<int>(samples.size()) < n) {
        const double x = width * unit(random);
        const double y = height * unit(random);
        samples.push_back({x, y, f(x, y)});
    }
    return samples;
}

// A regular grid 0 .. m-1 in both directions: co-circular samples everywhere.
std::vector<Sample> gridSamples(int m, const Function& f)
{
    // Row-major order: sample j * m + i sits at (i, j).
    std::vector<Sample> samples;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i)
            samples.push_back({double(i), double(j), f(i, j)});
    return samples;
}

// A large triangle with slanted edges around random samples in the unit
// square: targets near its edges are where double-precision Sibson
// coordinates break down.
const std::array<Sample, 3> enclosingCorners = {{{-1.3, -0.7, 0}, {2.9, -0.3, 0}, {0.4, 3.1, 0}}};

std::vector<Sample> enclosedSamples(int nbInner, std::uint64_t seed, const Function& f)
{
    // The three corners come first in their array order, so `samples[e]` is corner e; the curved
    // edge test relies on this.
    std::vector<Sample> samples;
    for (const Sample& corner : enclosingCorners)
        samples.push_back({corner.x, corner.y, f(corner.x, corner.y)});
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < nbInner; ++i) {
        const double x = unit(random);
        const double y = unit(random);
        samples.push_back({x, y, f(x, y)});
    }
    return samples;
}

// The diagonal of the samples' bounding box, the D used for offsets. For the 5 x 5 grid it is 4
// sqrt 2. For the enclosing triangle the box spans 4.2 by 3.8.
double diagonalOf(const std::vector<Sample>& samples)
{
    auto [xMin, xMax] = std::minmax_element(samples.begin(), samples.end(),
                                            [](const Sample& a, const Sample& b) { return a.x < b.x; });
    auto [yMin, yMax] = std::minmax_element(samples.begin(), samples.end(),
                                            [](const Sample& a, const Sample& b) { return a.y < b.y; });
    return std::hypot(xMax->x - xMin->x, yMax->y - yMin->y);
}

// A target at fraction s along edge e of the enclosing triangle, moved by
// offset * D along the inner normal (a negative offset goes outside).
Target nearEnclosingEdge(int e, double s, double offset, double diagonal)
{
    const Sample& a = enclosingCorners[e];
    const Sample& b = enclosingCorners[(e + 1) % 3];
    const double ex = b.x - a.x;
    const double ey = b.y - a.y;
    const double length = std::hypot(ex, ey);
    // (-ey, ex) / length is the left normal of edge a to b. It points inward because the corners
    // run counter-clockwise: (4.2, 0.4) x (1.7, 3.8) = 15.28 > 0.
    return {a.x + s * ex - offset * diagonal * ey / length, a.y + s * ey + offset * diagonal * ex / length};
}

// Uniform targets in the box [x0, x1] x [y0, y1], seeded for repeatable runs.
std::vector<Target> randomTargets(int n, std::uint64_t seed, double x0, double x1, double y0, double y1)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> ux(x0, x1);
    std::uniform_real_distribution<double> uy(y0, y1);
    std::vector<Target> targets(n);
    for (Target& target : targets) {
        target[0] = ux(random);
        target[1] = uy(random);
    }
    return targets;
}

// Compares bit patterns, so a NaN matches a NaN with the same bits and 0.0 differs from -0.0. Used
// where results must be identical, not just close.
bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// ---------------------------------------------------------------- records

// A record filled as a worker fills it, released by the destructor.
class Record
{
public:
    // Sets every count before `allocDataSetOrThrow`, since the arrays are sized from them, then
    // copies samples and targets in.
    Record(std::int32_t nbDim, const std::vector<double>& x, const std::vector<double>& f,
           const std::vector<double>& starX, std::int32_t scaling = 0)
        : ds_(allocDataSetRecordOrThrow())
    {
        ds_->nbDim = nbDim;
        ds_->nbData = static_cast<std::int32_t>(f.size());
        ds_->nbTabX0 = 0;
        ds_->nbTabX1 = 0;
        ds_->nbSub = 0;
        // Left without a method. Tests that call `naturalNeighborInterp` directly need none, and
        // `interpolateNaturalNeighbor` sets it.
        ds_->methodCode = noMethod;
        ds_->scaling = scaling;
        ds_->nbStar = static_cast<std::int32_t>(starX.size()) / nbDim;
        ds_->beta = 0;
        ds_->subKriging = 0;
        ds_->distance = 0;
        allocDataSetOrThrow(*ds_);
        std::copy(x.begin(), x.end(), ds_->dataX);
        std::copy(f.begin(), f.end(), ds_->dataF);
        std::copy(starX.begin(), starX.end(), ds_->starX);
        // No parameter is marked constant even when `checkDataSet` is never called.
        std::fill(ds_->isConstant, ds_->isConstant + nbDim, 0);
    }
    // Interleaves sample and target coordinates as (x, y) pairs for the 2D constructor.
    Record(const std::vector<Sample>& samples, const std::vector<Target>& targets, std::int32_t scaling = 0)
        : Record(2, coordinatesOf(samples), valuesOf(samples), flatten(targets), scaling)
    {
    }
    // The tests that count live blocks put each `Record` in its own scope, so this runs before the
    // count is compared.
    ~Record() { releaseDataSet(*ds_); }
    // Copying would let two objects release the same record.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    DataSet& ds() { return *ds_; }
    // Reads exactly `nbStar` results from `starF`.
    std::vector<double> results() const { return {ds_->starF, ds_->starF + ds_->nbStar}; }

private:
    static std::vector<double> coordinatesOf(const std::vector<Sample>& samples)
    {
        std::vector<double> x;
        for (const Sample& sample : samples) {
            x.push_back(sample.x);
            x.push_back(sample.y);
        }
        return x;
    }
    static std::vector<double> valuesOf(const std::vector<Sample>& samples)
    {
        std::vector<double> f;
        for (const Sample& sample : samples)
            f.push_back(sample.z);
        return f;
    }
    static std::vector<double> flatten(const std::vector<Target>& targets)
    {
        std::vector<double> x;
        for (const Target& target : targets) {
            x.push_back(target[0]);
            x.push_back(target[1]);
        }
        return x;
    }

    // Owned from construction to the destructor's `releaseDataSet`.
    DataSet* ds_;
};

// The whole way of a worksheet call: sample check, method -3, interpolate.
std::vector<double> interpolateNaturalNeighbor(const std::vector<Sample>& samples, const std::vector<Target>& targets,
                                               std::int32_t scaling = 0)
{
    // `checkDataSet` runs before `setMethod` and `interpolate`, the order a worksheet call uses.
    // `EXPECT` rather than `ASSERT` keeps the function returning results even when a step fails.
    Record record(samples, targets, scaling);
    char errorText[errorTextSize] = "";
    EXPECT_EQ(checkDataSet(record.ds(), errorText), 0) << errorText;
    EXPECT_EQ(setMethod(record.ds(), -3, errorText), 0) << errorText;
    // Confirms that -3 selects `naturalNeighbor`.
    EXPECT_EQ(record.ds().methodCode, naturalNeighbor);
    EXPECT_EQ(interpolate(record.ds(), errorText), 0) << errorText;
    return record.results();
}

// The adapter driven directly, for what only it shows: which way each target
// was answered.
class Interpolator
{
public:
    explicit Interpolator(const std::vector<Sample>& samples)
    {
        for (const Sample& sample : samples)
            points_.push_back({sample.x, sample.y, sample.z});
        NnStatus status;
        // The adapter is built on the Delaunay triangulation of all samples, and the interpolator
        // is made from that triangulation.
        triangulation_ = delaunayBuild(static_cast<std::int32_t>(points_.size()), points_.data(), status);
        interpolator_ = nnpiCreate(triangulation_, status);
        EXPECT_NE(interpolator_, nullptr);
        nnpiSetWmin(interpolator_, -1e-6);
    }
    // Destroys in reverse order of creation: the interpolator before the triangulation it came
    // from.
    ~Interpolator()
    {
        nnpiDestroy(interpolator_);
        delaunayDestroy(triangulation_);
    }
    Interpolator(const Interpolator&) = delete;
    Interpolator& operator=(const Interpolator&) = delete;

    // The call writes the value into `point.z`, and each call must report `NnStatus::done`.
    double at(const Target& target)
    {
        NnPoint point{target[0], target[1], 0};
        EXPECT_EQ(nnpiInterpolatePoint(interpolator_, point), NnStatus::done);
        return point.z;
    }
    // The tallies cover every `at()` call made on this object, not just the last.
    NnPathCounts counts() const { return nnpiPathCounts(interpolator_); }

private:
    std::vector<NnPoint> points_;
    NnDelaunay* triangulation_ = nullptr;
    NnInterpolator* interpolator_ = nullptr;
};

// ---------------------------------------------------------------- refusals and failures

TEST(NaturalNeighborRefusal, OnlyTwoVaryingParametersAreAccepted)
{
    struct Case {
        std::int32_t nbDim;
        std::vector<double> x;
        std::int32_t status;
        const char* message;
    };
    // 1D and 3D are refused with status 1. In the two 2D cases y is always 5 or x is always 7, and
    // status 2 is returned.
    const Case cases[] = {
        {1, {0, 1, 2, 3}, 1, "#ERROR: natural neighbor interpolation not available in 1D"},
        {3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, "#ERROR: natural neighbor interpolation not available in 3D"},
        {2, {0, 5, 1, 5, 2, 5, 3, 5}, 2, "#ERROR: data set is not 2D"},
        {2, {7, 0, 7, 1, 7, 2, 7, 3}, 2, "#ERROR: data set is not 2D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::int64_t liveBefore = nbLiveEngineBlocks();
        {
            // A single target: the first sample's own coordinates.
            Record record(c.nbDim, c.x, {1, 2, 3, 4}, std::vector<double>(c.x.begin(), c.x.begin() + c.nbDim));
            char errorText[errorTextSize] = "";
            // The check passes even with a constant parameter; the refusal comes only from the
            // interpolation.
            ASSERT_EQ(checkDataSet(record.ds(), errorText), 0) << errorText;
            EXPECT_EQ(naturalNeighborInterp(record.ds(), errorText), c.status);
            EXPECT_STREQ(errorText, c.message);

            // The dispatch passes the refusal on.
            ASSERT_EQ(setMethod(record.ds(), -3, errorText), 0);
            // The dispatch reports 1 even where the method returned 2, with the same text.
            EXPECT_EQ(interpolate(record.ds(), errorText), 1);
            EXPECT_STREQ(errorText, c.message);
        }
        // Outside the scope, so the record has been released and the count must be back where it
        // started.
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
    }
}

// Every allocation of a computation that needs the exact recomputation, made
// to fail in turn: each failure is reported as out of memory and releases
// everything; the unhindered run gives the reference results.
TEST(NaturalNeighborFailure, EachRefusedAllocationIsReportedAndReleased)
{
    // Thirty inner samples plus the three corners. The last target lies 3e-9 D inside edge 0,
    // where the exact recomputation is taken.
    const std::vector<Sample> samples = enclosedSamples(30, 5, curvedFunction);
    const double diagonal = diagonalOf(samples);
    std::vector<Target> targets = randomTargets(20, 6, 0, 1, 0, 1);
    targets.push_back(nearEnclosingEdge(0, 0.5, 3e-9, diagonal));
    Record record(samples, targets);
    char errorText[errorTextSize] = "";

    int nbAllocations;
    {
        // A failure index that is never reached: the scope only counts allocations here.
        AllocationFailureScope counter(std::numeric_limits<int>::max());
        ASSERT_EQ(naturalNeighborInterp(record.ds(), errorText), 0) << errorText;
        nbAllocations = counter.nbAllocations();
    }
    const std::vector<double> reference = record.results();
    {
        Interpolator interpolator(samples);
        interpolator.at(targets.back());
        // The adapter confirms the near-edge target took the exact path, so the counted
        // allocations include that path's.
        ASSERT_EQ(interpolator.counts().nbExact, 1);  // the exact triangulation is among the allocations
    }

    for (int k = 0; k < nbAllocations; ++k) {
        SCOPED_TRACE(k);
        const std::int64_t liveBefore = nbLiveEngineBlocks();
        std::int32_t status;
        {
            // Only allocation k is refused, for k = 0 to nbAllocations - 1, so every allocation of
            // the reference run fails once.
            AllocationFailureScope failure(k);
            status = naturalNeighborInterp(record.ds(), errorText);
        }
        EXPECT_EQ(status, 1000);
        EXPECT_STREQ(errorText, "#ERROR: out of memory");
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
    }

    // Cleared so the final run must write every value itself for the bit comparison to pass.
    std::fill(record.ds().starF, record.ds().starF + record.ds().nbStar, 0.0);
    ASSERT_EQ(naturalNeighborInterp(record.ds(), errorText), 0);
    const std::vector<double> results = record.results();
    // Bit equality shows the failed runs left nothing behind that changes later results.
    for (std::size_t k = 0; k < results.size(); ++k)
        EXPECT_TRUE(sameBits(results[k], reference[k])) << k;
}

TEST(NaturalNeighborFailure, SampleThatIsNotFiniteFailsTheInitialisation)
{
    for (const double bad : {inf, -inf, nan}) {
        const std::int64_t liveBefore = nbLiveEngineBlocks();
        {
            // The bad value replaces the third sample's y.
            Record record({{0, 0, 1}, {1, 0, 2}, {0, bad, 3}, {1, 1, 4}}, {{0.5, 0.5}});
            char errorText[errorTextSize] = "";
            EXPECT_EQ(naturalNeighborInterp(record.ds(), errorText), 4);
            EXPECT_STREQ(errorText, "#ERROR: natural neighbor interpolation initialisation failed");
        }
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
    }
}

// ---------------------------------------------------------------- values inside the hull

TEST(NaturalNeighbor, ReproducesLinearFunctionsInsideTheHull)
{
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::vector<Target> targets;
        std::int32_t scaling;
    };
    // Shared by the two random cases; the hull of `randomSamples` is the unit square.
    const std::vector<Target> unitTargets = randomTargets(400, 11, 0, 1, 0, 1);
    const Case cases[] = {
        {"random 100", randomSamples(100, 1, linearFunction), unitTargets, 0},
        {"random 2000", randomSamples(2000, 2, linearFunction), unitTargets, 0},
        {"wide", randomSamples(300, 3, linearFunction, 1000, 1), randomTargets(400, 12, 0, 1000, 0, 1), 0},
        {"wide, scaled", randomSamples(300, 3, linearFunction, 1000, 1), randomTargets(400, 12, 0, 1000, 0, 1), 1},
        {"grid", gridSamples(5, linearFunction), randomTargets(400, 13, 0, 4, 0, 4), 0},
        // Cell centres and edge midpoints of the grid: co-circular samples.
        {"grid, degenerate targets", gridSamples(5, linearFunction),
         {{0.5, 0.5}, {1.5, 2.5}, {3.5, 3.5}, {1.5, 1}, {2, 2.5}, {0.5, 0}, {4, 3.5}, {2.5, 1.5}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance 1e-13 is relative to the largest sample value.
        double scale = 0;
        for (const Sample& sample : c.samples)
            scale = std::max(scale, std::fabs(sample.z));
        const std::vector<double> values = interpolateNaturalNeighbor(c.samples, c.targets, c.scaling);
        for (std::size_t k = 0; k < c.targets.size(); ++k)
            EXPECT_NEAR(values[k], linearFunction(c.targets[k][0], c.targets[k][1]), 1e-13 * scale) << k;
    }
}

TEST(NaturalNeighbor, SamplesGiveTheirOwnValuesBitForBit)
{
    const std::vector<std::vector<Sample>> sets = {randomSamples(500, 21, curvedFunction),
                                                   gridSamples(5, curvedFunction),
                                                   enclosedSamples(50, 22, curvedFunction)};
    for (const std::vector<Sample>& samples : sets) {
        std::vector<Target> targets;
        // Targets in reverse sample order, so target k is sample size - 1 - k.
        for (auto sample = samples.rbegin(); sample != samples.rend(); ++sample)
            targets.push_back({sample->x, sample->y});
        const std::vector<double> values = interpolateNaturalNeighbor(samples, targets);
        for (std::size_t k = 0; k < targets.size(); ++k)
            EXPECT_TRUE(sameBits(values[k], samples[samples.size() - 1 - k].z)) << k;
    }
}

// With three samples the natural-neighbour coordinates are the barycentric
// ones; nothing outside the triangle has a value.
TEST(NaturalNeighbor, ThreeSamplesGiveBarycentricValues)
{
    const std::vector<Sample> samples = {{0.2, 0.1, 1}, {3.1, 0.7, -2}, {1.4, 2.6, 5}};
    std::vector<Target> targets;
    std::vector<double> expected;
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < 50; ++k) {
        double u = unit(random), v = unit(random);
        // Reflecting a pair with u + v > 1 to (1 - u, 1 - v) keeps the target inside the triangle
        // with w = 1 - u - v >= 0.
        if (u + v > 1) {
            u = 1 - u;
            v = 1 - v;
        }
        const double w = 1 - u - v;
        targets.push_back({u * samples[0].x + v * samples[1].x + w * samples[2].x,
                           u * samples[0].y + v * samples[1].y + w * samples[2].y});
        expected.push_back(u * samples[0].z + v * samples[1].z + w * samples[2].z);
    }
    targets.push_back({(0.2 + 3.1) / 2, (0.1 + 0.7) / 2});  // middle of an edge
    // The mean of the values 1 and -2 at the edge's ends.
    expected.push_back(-0.5);
    // Both of these targets lie outside the triangle.
    targets.push_back({5, 5});
    expected.push_back(nan);
    targets.push_back({1.4, -1});
    expected.push_back(nan);

    const std::vector<double> values = interpolateNaturalNeighbor(samples, targets);
    for (std::size_t k = 0; k < targets.size(); ++k) {
        if (std::isnan(expected[k]))
            EXPECT_TRUE(std::isnan(values[k])) << k;
        else
            EXPECT_NEAR(values[k], expected[k], 1e-13) << k;
    }
}

// At the centre of a grid cell the four corners are the only natural
// neighbours, with equal weights, whatever the function.
TEST(NaturalNeighbor, GridCellCentresTakeTheMeanOfTheirCorners)
{
    const std::vector<Sample> samples = gridSamples(5, curvedFunction);
    std::vector<Target> targets;
    std::vector<double> expected;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            targets.push_back({i + 0.5, j + 0.5});
            expected.push_back((curvedFunction(i, j) + curvedFunction(i + 1, j) + curvedFunction(i, j + 1) +
                                curvedFunction(i + 1, j + 1)) /
                               4);
        }
    const std::vector<double> values = interpolateNaturalNeighbor(samples, targets);
    for (std::size_t k = 0; k < targets.size(); ++k)
        EXPECT_NEAR(values[k], expected[k], 1e-14) << k;
}

// ---------------------------------------------------------------- the boundary

// On the 5 x 5 grid (D = 4 sqrt 2): on the hull, the edge's linear value;
// outside by 1e-12 D, the value at the nearest hull point (a corner's value
// exactly); outside by 1e-7 D or more, no value.
TEST(NaturalNeighbor, TargetsOnAndOutsideTheHull)
{
    const std::vector<Sample> samples = gridSamples(5, curvedFunction);
    // D for the 5 x 5 grid, whose bounding box is 4 by 4.
    const double d = 4 * std::sqrt(2.0);
    const double close = 1e-12 * d;
    // Equal steps on both axes give a total distance of `close`.
    const double diagonalClose = close / std::sqrt(2.0);
    // The value on the hull edge from (x0, y0) to (x1, y1) at fraction t, linear between the two
    // samples.
    const auto along = [](double x0, double y0, double x1, double y1, double t) {
        return (1 - t) * curvedFunction(x0, y0) + t * curvedFunction(x1, y1);
    };
    struct Case {
        const char* where;
        Target target;
        double expected;  // NaN: no value
    };
    const Case cases[] = {
        {"on the lower edge", {1.25, 0}, along(1, 0, 2, 0, 0.25)},
        {"on the right edge", {4, 2.5}, along(4, 2, 4, 3, 0.5)},
        {"on a corner", {4, 4}, curvedFunction(4, 4)},
        {"below the lower edge by 1e-12 D", {1.25, -close}, along(1, 0, 2, 0, 0.25)},
        {"left of the left edge by 1e-12 D", {-close, 3.75}, along(0, 3, 0, 4, 0.75)},
        {"above the upper edge by 1e-12 D", {0.5, 4 + close}, along(0, 4, 1, 4, 0.5)},
        {"diagonally off a corner by 1e-12 D", {-diagonalClose, -diagonalClose}, curvedFunction(0, 0)},
        {"diagonally off a corner by 1e-12 D", {4 + diagonalClose, 4 + diagonalClose}, curvedFunction(4, 4)},
        {"beyond a corner along its side by 1e-12 D", {4 + close, 0}, curvedFunction(4, 0)},
        {"below the lower edge by 1e-7 D", {1.25, -1e-7 * d}, nan},
        {"right of the right edge by 1e-7 D", {4 + 1e-7 * d, 2.5}, nan},
        {"diagonally off a corner by 1e-7 D", {4 + 1e-7 * d, -1e-7 * d}, nan},
        {"beyond a corner along its side by 1e-7 D", {-1e-7 * d, 0}, nan},
        {"far outside", {10, -3}, nan},
        {"not a number", {nan, 1}, nan},
        {"infinitely far", {1, inf}, nan},
    };
    std::vector<Target> targets;
    for (const Case& c : cases)
        targets.push_back(c.target);
    const std::vector<double> values = interpolateNaturalNeighbor(samples, targets);
    for (std::size_t k = 0; k < targets.size(); ++k) {
        SCOPED_TRACE(cases[k].where);
        if (std::isnan(cases[k].expected))
            EXPECT_TRUE(std::isnan(values[k])) << values[k];
        else
            EXPECT_NEAR(values[k], cases[k].expected, 1e-15);
    }
}

// Close to a long slanted hull edge the double-precision coordinates fail:
// such targets are recomputed exactly (inside by a few 1e-12 D to 1e-7 D) or
// take the edge's value (on the edge up to rounding, or within 1e-12 D).
TEST(NaturalNeighbor, TargetsCloseToASlantedHullEdge)
{
    const std::vector<Sample> samples = enclosedSamples(200, 41, linearFunction);
    const double diagonal = diagonalOf(samples);
    // A snapped target takes the value at its nearest hull point, which
    // differs from the plane's value at the target by the slope times the
    // distance.
    const double slope = std::hypot(2.25, 1.75);
    double scale = 0;
    for (const Sample& sample : samples)
        scale = std::max(scale, std::fabs(sample.z));
    Interpolator interpolator(samples);
    // An offset of 0 is on the edge, positive offsets are inside, and -1e-12 is outside.
    for (const double offset : {0.0, 1e-12, 3e-12, 1e-10, 3e-9, 5e-9, 1e-8, 1e-7, -1e-12})
        for (int e = 0; e < 3; ++e)
            for (const double s : {0.1, 0.3, 0.5, 0.77}) {
                const Target target = nearEnclosingEdge(e, s, offset, diagonal);
                // Only targets within 1e-12 D of the edge are snapped, so only they get the slope
                // allowance.
                const double snapTolerance = std::fabs(offset) <= 1e-12 ? slope * 1e-12 * diagonal : 0;
                EXPECT_NEAR(interpolator.at(target), linearFunction(target[0], target[1]), 1e-12 * scale + snapTolerance)
                    << "edge " << e << " at " << s << " offset " << offset;
            }
    // Every path was used, and no target near the edge, not even the outside one, was left without
    // a value.
    const NnPathCounts counts = interpolator.counts();
    EXPECT_GT(counts.nbExact, 0);
    EXPECT_GT(counts.nbInnerSnapped, 0);
    EXPECT_GT(counts.nbOuterSnapped, 0);
    EXPECT_EQ(counts.nbWithoutValue, 0);
}

// The same edge scaled by 2^-1000: products of coordinates underflow, every
// target near the edge takes the exact path, and exact numbers must take
// coordinates whose lowest bits lie below 2^-1023.
TEST(NaturalNeighbor, TinyCoordinatesTakeTheExactPath)
{
    const double tiny = 0x1p-1000;
    std::vector<Sample> samples = enclosedSamples(50, 41, linearFunction);
    for (Sample& sample : samples) {
        sample.x *= tiny;
        sample.y *= tiny;
    }
    double scale = 0;
    for (const Sample& sample : samples)
        scale = std::max(scale, std::fabs(sample.z));
    // Divided back, so offsets are measured in the unscaled triangle. The targets are then shrunk
    // with the samples.
    const double diagonal = diagonalOf(samples) / tiny;
    Interpolator interpolator(samples);
    for (const double offset : {1e-9, 1e-7, 1e-3})
        for (int e = 0; e < 3; ++e)
            for (const double s : {0.1, 0.3, 0.77}) {
                const Target target = nearEnclosingEdge(e, s, offset, diagonal);
                // Only positions are scaled, not values, so the plane's value at the unscaled
                // target is still the expected one.
                EXPECT_NEAR(interpolator.at({target[0] * tiny, target[1] * tiny}),
                            linearFunction(target[0], target[1]), 1e-12 * scale)
                    << "edge " << e << " at " << s << " offset " << offset;
            }
    EXPECT_GT(interpolator.counts().nbExact, 0);
    EXPECT_EQ(interpolator.counts().nbWithoutValue, 0);
}

// The same place with a curved function, through the method: the values stay
// next to the edge's value, where unchecked double coordinates can be off by
// percents of the data's range.
TEST(NaturalNeighbor, CurvedFunctionCloseToASlantedHullEdge)
{
    const std::vector<Sample> samples = enclosedSamples(200, 41, curvedFunction);
    const double diagonal = diagonalOf(samples);
    std::vector<Target> targets;
    std::vector<double> edgeValues;
    for (const double offset : {0.0, 1e-12, 3e-12, 1e-10, 3e-9, 1e-8})
        for (int e = 0; e < 3; ++e)
            for (const double s : {0.1, 0.3, 0.5, 0.77}) {
                targets.push_back(nearEnclosingEdge(e, s, offset, diagonal));
                // Corner e is `samples[e]`, so this is the edge's linear value at fraction s.
                edgeValues.push_back((1 - s) * samples[e].z + s * samples[(e + 1) % 3].z);
            }
    const std::vector<double> values = interpolateNaturalNeighbor(samples, targets);
    for (std::size_t k = 0; k < targets.size(); ++k)
        EXPECT_NEAR(values[k], edgeValues[k], 1e-6) << k;
}

TEST(NaturalNeighbor, CollinearSamplesGiveNoValue)
{
    std::vector<Sample> samples;
    for (int i = 0; i < 6; ++i)
        samples.push_back({0.5 * i, 1 + 1.0 * i, double(i * i)});
    const std::vector<double> values =
        interpolateNaturalNeighbor(samples, {{0.5, 2}, {1.25, 3.5}, {1, 1}, {0, 1}, {-4, 7}});
    for (const double value : values)
        EXPECT_TRUE(std::isnan(value)) << value;
}

// ---------------------------------------------------------------- scaling, order, threads

// With scaling the triangulation and the weights are those of the scaled
// plane: the same as unscaled samples and targets scaled beforehand, and not
// the same as without scaling.
TEST(NaturalNeighbor, ScalingWorksInTheScaledPlane)
{
    const std::vector<Sample> samples = randomSamples(60, 51, curvedFunction, 1000, 1);
    const std::vector<Target> targets = randomTargets(100, 52, 0, 1000, 0, 1);
    std::vector<Sample> scaledSamples = samples;
    // The x range runs from 0 to 1000, so dividing by 1000 gives what scaling produces; the y
    // range is already 1.
    for (Sample& sample : scaledSamples)
        sample.x /= 1000;
    std::vector<Target> scaledTargets = targets;
    for (Target& target : scaledTargets)
        target[0] /= 1000;

    const std::vector<double> scaled = interpolateNaturalNeighbor(samples, targets, 1);
    const std::vector<double> prescaled = interpolateNaturalNeighbor(scaledSamples, scaledTargets, 0);
    const std::vector<double> unscaled = interpolateNaturalNeighbor(samples, targets, 0);
    double largestChange = 0;
    for (std::size_t k = 0; k < targets.size(); ++k) {
        EXPECT_TRUE(sameBits(scaled[k], prescaled[k])) << k;
        largestChange = std::max(largestChange, std::fabs(scaled[k] - unscaled[k]));
    }
    // Scaling must change some value by more than 1e-3, or the check above would hold trivially.
    EXPECT_GT(largestChange, 1e-3);
}

// A target's value does not depend on the other targets or on their order,
// also where the samples are co-circular and targets lie on edges.
TEST(NaturalNeighbor, ValuesDoNotDependOnTheOrderOfTheTargets)
{
    struct Case {
        std::vector<Sample> samples;
        double size;
    };
    for (const auto& [samples, size] : {Case{randomSamples(300, 61, curvedFunction), 1}, Case{gridSamples(6, curvedFunction), 5}}) {
        // The box is widened by 2% on each side, so some targets fall outside the hull.
        std::vector<Target> targets = randomTargets(300, 62, -0.02 * size, 1.02 * size, -0.02 * size, 1.02 * size);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                // Cell centres, edge midpoints and other half-step points: ties for the grid,
                // mostly outside the hull for the unit-square samples.
                targets.push_back({i + 0.5, j + 0.5});
                targets.push_back({i + 0.5, double(j)});
                targets.push_back({0.5 * i, 0.5 * (i + j) / 2});
            }
        std::vector<std::size_t> permutation(targets.size());
        std::iota(permutation.begin(), permutation.end(), 0);
        // Fixed seed: `shuffled[k]` is `targets[permutation[k]]`.
        std::shuffle(permutation.begin(), permutation.end(), std::mt19937_64(63));
        std::vector<Target> shuffled;
        for (const std::size_t k : permutation)
            shuffled.push_back(targets[k]);

        const std::vector<double> values = interpolateNaturalNeighbor(samples, targets);
        const std::vector<double> shuffledValues = interpolateNaturalNeighbor(samples, shuffled);
        for (std::size_t k = 0; k < permutation.size(); ++k)
            EXPECT_TRUE(sameBits(shuffledValues[k], values[permutation[k]])) << k;
        // Every 37th target is also computed on its own.
        for (std::size_t k = 0; k < targets.size(); k += 37) {
            const std::vector<double> alone = interpolateNaturalNeighbor(samples, {targets[k]});
            EXPECT_TRUE(sameBits(alone[0], values[k])) << k;
        }
    }
}

// Computations on separate threads at once hold no shared state: every
// thread's results equal, bit for bit, those of the same computation alone.
TEST(NaturalNeighborConcurrency, ThreadsGiveTheSingleThreadedResults)
{
    constexpr int nbThreads = 6;
    constexpr int nbRounds = 3;
    struct Job {
        std::vector<Sample> samples;
        std::vector<Target> targets;
        std::vector<double> reference;
    };
    std::vector<Job> jobs(nbThreads);
    for (int t = 0; t < nbThreads; ++t) {
        Job& job = jobs[t];
        // Each thread gets its own sample count (600 + 150t) and seeds. Its targets reach beyond
        // the triangle, so some have no value.
        job.samples = enclosedSamples(600 + 150 * t, 70 + t, curvedFunction);
        job.targets = randomTargets(3000, 80 + t, -1.5, 3, -1, 3.2);
        const double diagonal = diagonalOf(job.samples);
        for (const double offset : {0.0, 1e-12, 3e-9, -1e-12})
            for (const double s : {0.2, 0.6})
                job.targets.push_back(nearEnclosingEdge(t % 3, s, offset, diagonal));
        // The references are computed on this thread before any worker starts.
        job.reference = interpolateNaturalNeighbor(job.samples, job.targets);
    }

    std::vector<std::vector<std::vector<double>>> results(nbThreads, std::vector<std::vector<double>>(nbRounds));
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < nbThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < nbRounds; ++round) {
                    Record record(jobs[t].samples, jobs[t].targets);
                    char errorText[errorTextSize] = "";
                    // A failed round leaves its results empty, which the size assertion below
                    // reports.
                    if (naturalNeighborInterp(record.ds(), errorText) == 0)
                        results[t][round] = record.results();
                }
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    for (int t = 0; t < nbThreads; ++t)
        for (int round = 0; round < nbRounds; ++round) {
            const std::vector<double>& values = results[t][round];
            // `ASSERT` stops at a wrong size before the loop below indexes the reference.
            ASSERT_EQ(values.size(), jobs[t].reference.size()) << t;
            int nbDifferent = 0;
            for (std::size_t k = 0; k < values.size(); ++k)
                nbDifferent += sameBits(values[k], jobs[t].reference[k]) ? 0 : 1;
            EXPECT_EQ(nbDifferent, 0) << "thread " << t << ", round " << round;
        }
}

} // namespace

namespace {

// Threads that end after natural-neighbour calls, as Excel's calculation
// threads may: what they kept for themselves goes without touching freed
// memory (on Windows the heaps are walked; elsewhere the sanitizers watch).
TEST(NaturalNeighborConcurrency, ThreadsThatEndLeaveTheHeapIntact)
{
    const std::vector<Sample> samples = enclosedSamples(40, 9, curvedFunction);
    const double diagonal = diagonalOf(samples);
    std::vector<Target> targets = randomTargets(50, 10, 0, 1, 0, 1);
    for (const double s : {0.2, 0.5, 0.8})
        targets.push_back(nearEnclosingEdge(0, s, 3e-9, diagonal));  // the exact path
    // Sixteen rounds of six threads. Each thread creates, uses and releases its own record before
    // it ends.
    for (int round = 0; round < 16; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                Record record(samples, targets);
                char errorText[errorTextSize] = "";
                EXPECT_EQ(naturalNeighborInterp(record.ds(), errorText), 0) << errorText;
            });
        for (std::thread& thread : threads)
            thread.join();
#ifdef _WIN32
        HANDLE heaps[256];
        // `GetProcessHeaps` returns the total number of heaps, which can exceed the 256 it filled,
        // hence the second bound.
        const DWORD nbHeaps = GetProcessHeaps(256, heaps);
        // `HeapValidate` returns nonzero when the heap's structures are consistent.
        for (DWORD k = 0; k < nbHeaps && k < 256; ++k)
            EXPECT_TRUE(HeapValidate(heaps[k], 0, nullptr)) << "heap " << k << " after round " << round;
#endif
    }
}

} // namespace
