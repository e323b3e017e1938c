// The spatial index against the scans of every sample: the nearest sample,
// the k nearest with selectNearest's order and tie rule, and the samples
// within a distance, on random, clustered, gridded (many equal distances) and
// far-from-origin samples, with repeated and nearly repeated points, in 1 to
// 8 parameters. Then the methods that use it, to the bit, and their refused
// allocations.
#include "test_kriging_support.h"

#include "engine/local_kriging.h"
#include "engine/spatial_index.h"

#include <numeric>
#include <string>

using namespace krigingtest;

namespace {

struct Cloud {
    std::string name;
    std::int32_t nbDim;
    std::vector<double> points;
    std::vector<double> targets;

    [[nodiscard]] std::int32_t nbPoints() const { return static_cast<std::int32_t>(points.size() / nbDim); }
    [[nodiscard]] std::int32_t nbTargets() const { return static_cast<std::int32_t>(targets.size() / nbDim); }
    [[nodiscard]] const double* target(std::int32_t t) const { return targets.data() + t * nbDim; }
};

void appendPoint(std::vector<double>& to, const std::vector<double>& from, std::int32_t nbDim, std::int32_t i)
{
    to.insert(to.end(), from.begin() + i * nbDim, from.begin() + (i + 1) * nbDim);
}

// Targets: some of the points themselves, and points spread over and beyond
// the samples.
std::vector<double> targetsAmong(std::int32_t nbDim, const std::vector<double>& points, std::vector<double> spread)
{
    const auto n = static_cast<std::int32_t>(points.size() / nbDim);
    for (std::int32_t i = 0; i < n; i += n / 7)
        appendPoint(spread, points, nbDim, i);
    return spread;
}

std::vector<Cloud> cloudsIn(std::int32_t nbDim)
{
    std::mt19937_64 random(1000 + nbDim);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> normal(0, 1);
    std::vector<Cloud> clouds;

    // Uniform in the unit cube.
    {
        std::vector<double> points = uniform(static_cast<std::size_t>(600) * nbDim, 0, 1, 2000 + nbDim);
        clouds.push_back({"uniform", nbDim, points,
                          targetsAmong(nbDim, points, uniform(static_cast<std::size_t>(40) * nbDim, -0.2, 1.2, 7))});
    }
    // Tight clusters, with repeated points and points 1e-13 apart.
    {
        std::vector<double> points;
        std::vector<double> centres = uniform(static_cast<std::size_t>(5) * nbDim, 0, 1, 3000 + nbDim);
        for (std::int32_t i = 0; i < 500; ++i)
            for (std::int32_t k = 0; k < nbDim; ++k)
                points.push_back(centres[(i % 5) * nbDim + k] + 1e-3 * normal(random));
        for (std::int32_t i = 0; i < 40; ++i) {
            appendPoint(points, points, nbDim, 7 * i);
            if (i % 2 == 0)
                points[points.size() - 1] += 1e-13;
        }
        std::vector<double> targets = centres;
        for (std::int32_t i = 0; i < 20 * nbDim; ++i)
            targets.push_back(centres[i % (5 * nbDim)] + 2e-3 * normal(random));
        clouds.push_back({"clustered", nbDim, points, targetsAmong(nbDim, points, targets)});
    }
    // Integer grid points drawn with repetition: a great many equal distances,
    // and more than 1024 samples for the largest selections.
    {
        std::vector<double> points;
        std::uniform_int_distribution<int> coordinate(0, 4);
        for (std::int32_t i = 0; i < 1300 * nbDim; ++i)
            points.push_back(coordinate(random));
        std::vector<double> targets;
        std::uniform_int_distribution<int> half(-2, 10);
        for (std::int32_t i = 0; i < 12 * nbDim; ++i)
            targets.push_back(0.5 * half(random));
        clouds.push_back({"grid", nbDim, points, targetsAmong(nbDim, points, targets)});
    }
    // Far from the origin: differences that round.
    {
        std::vector<double> points;
        for (std::int32_t i = 0; i < 400 * nbDim; ++i)
            points.push_back(1e6 + 1e-3 * unit(random));
        std::vector<double> targets;
        for (std::int32_t i = 0; i < 20 * nbDim; ++i)
            targets.push_back(1e6 + 1.2e-3 * unit(random) - 1e-4);
        clouds.push_back({"far", nbDim, points, targetsAmong(nbDim, points, targets)});
    }
    return clouds;
}

std::int32_t nearestByScan(const Cloud& c, const double* target)
{
    return nearestSampleByScan(c.nbDim, c.nbPoints(), c.points.data(), target);
}

std::vector<std::int32_t> selectionByScan(const Cloud& c, const double* target, std::int32_t k)
{
    std::vector<double> distances(c.nbPoints());
    for (std::int32_t i = 0; i < c.nbPoints(); ++i)
        distances[i] = squaredDistance(c.nbDim, c.points.data() + i * c.nbDim, target);
    std::vector<std::int32_t> order(c.nbPoints());
    std::iota(order.begin(), order.end(), 0);
    selectNearest(order.data(), k, distances.data(), c.nbPoints());
    order.resize(k);
    return order;
}

// The work arrays of the selections, sized for one cloud.
struct SelectionWork {
    std::vector<double> distances;
    std::vector<std::int32_t> order;
    std::vector<std::int32_t> found;
    std::vector<double> heap;

    explicit SelectionWork(std::int32_t nbPoints)
        : distances(nbPoints), order(nbPoints), found(nbPoints), heap(maxKrigingPoints)
    {
    }
};

std::vector<std::int32_t> selectionByIndex(const SpatialIndex& index, const Cloud& c, const double* target,
                                           std::int32_t k, SelectionWork& w)
{
    selectNearestIndexed(index, c.nbDim, c.points.data(), k, target, w.distances.data(), w.order.data(),
                         w.found.data(), w.heap.data());
    return std::vector<std::int32_t>(w.order.begin(), w.order.begin() + k);
}

std::vector<std::int32_t> withinDistance(const SpatialIndex* index, const Cloud& c, const double* target, double r,
                                         SelectionWork& w)
{
    const std::int32_t n = selectWithinDistance(index, c.nbDim, c.nbPoints(), r, c.points.data(), target,
                                                w.distances.data(), w.order.data(), w.found.data(), w.heap.data());
    return std::vector<std::int32_t>(w.order.begin(), w.order.begin() + n);
}

} // namespace

TEST(SpatialIndex, FindsWhatTheScansFind)
{
    for (std::int32_t nbDim : {1, 2, 3, 4, 5, 6, 8}) {
        for (const Cloud& c : cloudsIn(nbDim)) {
            SCOPED_TRACE(c.name + " in " + std::to_string(nbDim) + "D");
            SpatialIndex index;
            ASSERT_TRUE(index.build(nbDim, c.nbPoints(), c.points.data()));
            SelectionWork w(c.nbPoints());
            const std::int32_t ks[] = {1, 2, nbDim + 1, 16, 100};
            // Radii around the typical spacing, and one beyond every sample
            // (more than 1024 samples within it for the grid).
            const double spacing = c.name == "grid" ? 1 : c.name == "far" ? 1e-4 : 0.1;
            const double radii[] = {0.5 * spacing, spacing, 1.5 * spacing, 2 * spacing, 1e7};
            for (std::int32_t t = 0; t < c.nbTargets(); ++t) {
                SCOPED_TRACE(t);
                const double* target = c.target(t);
                const std::int32_t nearest = nearestByScan(c, target);
                for (std::int32_t start : {0, c.nbPoints() - 1, (t * 37) % c.nbPoints()})
                    EXPECT_EQ(index.nearest(target, start), nearest) << start;
                for (std::int32_t k : ks)
                    EXPECT_EQ(selectionByIndex(index, c, target, k, w), selectionByScan(c, target, k)) << k;
                for (double r : radii)
                    EXPECT_EQ(withinDistance(&index, c, target, r, w), withinDistance(nullptr, c, target, r, w))
                        << r;
            }
            // The largest selection, from the grid's many ties at the 1024th distance.
            if (c.nbPoints() > maxKrigingPoints) {
                EXPECT_EQ(selectionByIndex(index, c, c.target(0), maxKrigingPoints, w),
                          selectionByScan(c, c.target(0), maxKrigingPoints));
            }
        }
    }
}

TEST(SpatialIndex, SmallSetsAndEqualPoints)
{
    // One leaf, a leaf per point pair, and every point at the same place.
    struct Case {
        std::int32_t nbDim;
        std::vector<double> points;
        std::vector<double> targets;
    };
    const Case cases[] = {
        {1, {3}, {0, 3, 5}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {2.5, 5.5, -1, 12, 6}},
        {2, std::vector<double>(2 * 40, 0.25), {0.25, 0.25, 0, 0, 1, -1}},
        {3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1},
         {0, 0, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        const Cloud cloud{"small", c.nbDim, c.points, c.targets};
        SCOPED_TRACE(cloud.nbPoints());
        SpatialIndex index;
        ASSERT_TRUE(index.build(c.nbDim, cloud.nbPoints(), c.points.data()));
        SelectionWork w(cloud.nbPoints());
        for (std::int32_t t = 0; t < cloud.nbTargets(); ++t) {
            const double* target = cloud.target(t);
            EXPECT_EQ(index.nearest(target, cloud.nbPoints() - 1), nearestByScan(cloud, target));
            for (std::int32_t k = 1; k <= cloud.nbPoints(); ++k)
                EXPECT_EQ(selectionByIndex(index, cloud, target, k, w), selectionByScan(cloud, target, k)) << k;
            for (double r : {0.0, 0.5, 1.0, 1.5, 100.0})
                EXPECT_EQ(withinDistance(&index, cloud, target, r, w), withinDistance(nullptr, cloud, target, r, w))
                    << r;
        }
    }
}

TEST(SpatialIndex, ServesEnoughFinitePointsForEnoughSearches)
{
    const std::vector<double> points = uniform(3 * 1000, 0, 1, 9);
    std::vector<double> notFinite = points;
    notFinite[1234] = std::numeric_limits<double>::infinity();
    std::vector<double> notANumberToo = points;
    notANumberToo[5] = notANumber;
    struct Case {
        std::int32_t nbDim, nbPoints;
        const std::vector<double>& points;
        std::int64_t nbQueries;
        bool suits;
    };
    const Case cases[] = {
        {3, 1000, points, 1000, true},
        {3, 1000, points, 3, false},            // too few searches to pay for the tree
        {3, 20, points, 1000, false},           // too few points
        {10, 300, points, 1000, false},         // too few points for their number of parameters
        {3, 1000, notFinite, 1000, false},      // the searches need finite coordinates
        {3, 1000, notANumberToo, 1000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointsSuitIndex(c.nbDim, c.nbPoints, c.points.data(), c.nbQueries), c.suits)
            << c.nbDim << " " << c.nbPoints << " " << c.nbQueries;
}

// ---------------------------------------------------------------- the methods

namespace {

// Distinct grid points of two or three parameters, many equally far from
// the targets, and smooth values; targets on and between the grid points, and
// one of infinite coordinates, which the scan serves.
struct GridCase {
    std::int32_t nbDim;
    std::int32_t side;  // grid points per parameter, 1 apart
    std::vector<double> x;
    std::vector<double> f;
    std::vector<double> targets;
};

GridCase gridCase(std::int32_t nbDim)
{
    const std::int32_t side = nbDim == 2 ? 20 : 7;
    GridCase g{nbDim, side, {}, {}, {}};
    const std::int32_t n = nbDim == 2 ? side * side : side * side * side;
    for (std::int32_t i = 0; i < n; ++i) {
        double value = 0;
        for (std::int32_t k = 0, rest = i; k < nbDim; ++k, rest /= side) {
            g.x.push_back(rest % side);
            value += std::sin(0.3 * (k + 1) * (rest % side));
        }
        g.f.push_back(value);
    }
    std::mt19937_64 random(5);
    std::uniform_int_distribution<int> half(-3, 2 * side + 2);
    for (std::int32_t i = 0; i < 80 * nbDim; ++i)
        g.targets.push_back(0.5 * half(random));
    for (std::int32_t k = 0; k < nbDim; ++k)
        g.targets.push_back(k == 0 ? std::numeric_limits<double>::infinity() : 1);
    return g;
}

// The estimates of local kriging by the per-target functions, which scan
// every sample, on the coordinates the record holds after interpolate.
std::vector<double> localKrigingByScan(DataSet& ds, double subKriging)
{
    KrigingSystemArrays system;
    EXPECT_TRUE(system.allocate(maxKrigingPoints));
    std::vector<double> localValues(maxKrigingPoints + 1), distances(ds.nbData),
        localPoints(static_cast<std::size_t>(maxKrigingPoints) * ds.nbDim);
    std::vector<std::int32_t> order(ds.nbData);
    std::vector<double> results;
    for (std::int32_t t = 0; t < ds.nbStar; ++t) {
        const double* target = ds.starX + t * ds.nbDim;
        results.push_back(subKriging > 0
                              ? subKrigingNearestEstimate(ds.nbDim, ds.nbData, static_cast<std::int32_t>(subKriging),
                                                          ds.beta, ds.dataX, ds.dataF, system.matrix,
                                                          system.solution, system.factor, system.pivots,
                                                          localValues.data(), distances.data(), localPoints.data(),
                                                          order.data(), target)
                              : subKrigingDistanceEstimate(ds.nbDim, ds.nbData, -subKriging, ds.beta, ds.dataX,
                                                           ds.dataF, system.matrix, system.solution, system.factor,
                                                           system.pivots, localValues.data(), distances.data(),
                                                           localPoints.data(), order.data(), target));
    }
    return results;
}

std::vector<double> nearestNeighborByScan(DataSet& ds)
{
    std::vector<double> results;
    for (std::int32_t t = 0; t < ds.nbStar; ++t)
        results.push_back(ds.dataF[nearestSampleByScan(ds.nbDim, ds.nbData, ds.dataX, ds.starX + t * ds.nbDim)]);
    return results;
}

// The engine allocations of one run of the record's method.
int allocationsOf(Record& r)
{
    AllocationFailureScope counting(1 << 30);
    EXPECT_EQ(r.run(), 0) << r.error();
    return counting.nbAllocations();
}

} // namespace

TEST(IndexedMethods, GiveTheResultsOfTheScansToTheBit)
{
    for (std::int32_t nbDim : {2, 3}) {
        const GridCase g = gridCase(nbDim);
        // Method, SubKriging, the engine allocations of the call with its index.
        const std::tuple<double, double, int> cases[] = {
            {0, 0, 4}, {1.5, 5, 14}, {1.3, 16, 14}, {1.7, -1.0, 14}, {1.5, -1.5, 14}, {1.5, -0.2, 14},
        };
        for (const auto& [method, subKriging, nbAllocations] : cases) {
            SCOPED_TRACE(::testing::Message() << nbDim << "D, method " << method << ", SubKriging " << subKriging);
            for (std::int32_t scaling : {0, 1}) {
                // Scaled, the grid points are 1 / (side - 1) apart: so is the distance.
                const double s = subKriging < 0 && scaling != 0 ? subKriging / (g.side - 1) : subKriging;
                Record r(nbDim, g.x, g.f, g.targets, method, s, scaling);
                EXPECT_EQ(allocationsOf(r), nbAllocations);
                const std::vector<double> expected =
                    method == 0 ? nearestNeighborByScan(r.ds()) : localKrigingByScan(r.ds(), s);
                EXPECT_TRUE(sameBits(r.results(), expected));
            }
        }
    }
}

TEST(IndexedMethods, ARefusedAllocation)
{
    // Local kriging reports it as every refused work array; nearest neighbour
    // scans instead, with the same results.
    const GridCase g = gridCase(2);
    for (double subKriging : {0.0, 6.0, -1.5}) {
        const double method = subKriging == 0 ? 0 : 1.5;
        Record counted(2, g.x, g.f, g.targets, method, subKriging);
        const int nbAllocations = allocationsOf(counted);
        for (int failing = 0; failing < nbAllocations; ++failing) {
            SCOPED_TRACE(::testing::Message() << subKriging << " " << failing);
            Record r(2, g.x, g.f, g.targets, method, subKriging);
            const std::int64_t before = nbLiveEngineBlocks();
            std::int32_t status;
            {
                AllocationFailureScope scope(failing);
                status = r.run();
            }
            EXPECT_EQ(nbLiveEngineBlocks(), before);
            if (subKriging == 0) {
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(sameBits(r.results(), counted.results()));
            } else {
                EXPECT_EQ(status, 1);
                EXPECT_STREQ(r.error(), "#ERROR: out of memory");
            }
        }
    }
}
