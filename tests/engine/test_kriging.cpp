// Kriging over all samples and the choice of the kriging variant by SubKriging;
// the work arrays of every kriging entry on out-of-memory paths; threads.
#include "test_kriging_support.h"

#include "engine/fitted_variogram.h"
#include "engine/local_kriging.h"

#include <fstream>
#include <functional>

using namespace krigingtest;

namespace {

// Samples of a smooth function of two parameters at random places.
struct Samples {
    std::vector<double> x;
    std::vector<double> f;
};

// Draws n points of two coordinates each in [0, 10] and gives each the value sin(x0) + 0.1 x1^2;
// the seed fixes the set.
Samples smoothSamples(std::size_t n, unsigned seed)
{
    Samples s{uniform(2 * n, 0, 10, seed), {}};
    for (std::size_t i = 0; i < n; ++i)
        s.f.push_back(std::sin(s.x[2 * i]) + 0.1 * s.x[2 * i + 1] * s.x[2 * i + 1]);
    return s;
}

} // namespace

// Both SubKriging values select the global variant, as the boundary table below shows. With 1024
// samples, targets on the first and last samples reproduce them. With 1025 the call ends with
// status 1 and the tip, and the preset 7 shows that no estimate is written.
TEST(GlobalKriging, AcceptsAtMost1024Samples)
{
    const std::string tooMuch = "#ERROR: too much data for Kriging (Tip: use the SubKriging optional parameter)";
    for (double subKriging : {0.0, 5e-13}) {
        {
            const Samples s = smoothSamples(1024, 1);
            // The targets are sample 0 at (s.x[0], s.x[1]) and sample 1023 at (s.x[2046],
            // s.x[2047]).
            Record r(2, s.x, s.f, {s.x[0], s.x[1], s.x[2046], s.x[2047]}, 1.5, subKriging);
            ASSERT_EQ(r.run(), 0) << r.error();
            EXPECT_NEAR(r.ds().starF[0], s.f[0], 1e-8);
            EXPECT_NEAR(r.ds().starF[1], s.f[1023], 1e-8);
        }
        {
            const Samples s = smoothSamples(1025, 2);
            Record r(2, s.x, s.f, {5, 5}, 1.5, subKriging);
            r.ds().starF[0] = 7;
            EXPECT_EQ(r.run(), 1);
            EXPECT_EQ(r.error(), tooMuch);
            EXPECT_EQ(r.ds().starF[0], 7);  // no partial result
        }
    }
}

// For each Beta the samples themselves are reproduced to 1e-10. Constant data give the same
// constant at 25 targets drawn over [-5, 15], partly outside the samples' square.
TEST(GlobalKriging, ReproducesTheSamplesAndConstantData)
{
    const Samples s = smoothSamples(40, 3);
    for (double beta : {1.0, 1.5, 1.99}) {
        Record exact(2, s.x, s.f, s.x, beta);
        ASSERT_EQ(exact.run(), 0) << exact.error();
        for (std::size_t i = 0; i < s.f.size(); ++i)
            EXPECT_NEAR(exact.ds().starF[i], s.f[i], 1e-10) << beta << " " << i;

        const std::vector<double> constant(s.f.size(), -2.75);
        Record flat(2, s.x, constant, uniform(2 * 25, -5, 15, 4), beta);
        ASSERT_EQ(flat.run(), 0) << flat.error();
        for (double estimate : flat.results())
            EXPECT_NEAR(estimate, -2.75, 1e-12) << beta;
    }
}

// Worked values: -0.25 lies halfway between (-1, 2) and (0.5, -1), giving 0.5; 1.25 lies halfway
// between (0.5, -1) and (2, 6), giving 2.5; 5 lies halfway between (3, 4) and (7, 0), giving 2;
// -10 and 100 take the end values 2 and 0.
TEST(GlobalKriging, OneParameterWithBeta1IsThePolylineThroughTheSortedSamples)
{
    const std::vector<double> x = {3, -1, 0.5, 7, 2};
    const std::vector<double> f = {4, 2, -1, 0, 6};
    // Sorted: (-1, 2) (0.5, -1) (2, 6) (3, 4) (7, 0); flat beyond both ends.
    const std::vector<double> targets = {-10, -1, -0.25, 0.5, 1.25, 2.5, 5, 7, 100};
    const std::vector<double> expected = {2, 2, 0.5, -1, 2.5, 5, 2, 0, 0};
    Record r(1, x, f, targets, 1);
    ASSERT_EQ(r.run(), 0) << r.error();
    for (std::size_t t = 0; t < targets.size(); ++t)
        EXPECT_NEAR(r.ds().starF[t], expected[t], 1e-12) << targets[t];
}

TEST(GlobalKriging, ASingularSystemEndsTheCallWithTheSolversInfo)
{
    // Two samples 2e-12 apart (distinct for the sample check) with Beta 1.99:
    // the solver finds the system numerically singular, INFO = m + 1 = 5.
    Record close(1, {0, 2e-12, 1}, {1, 2, 3}, {0.5}, 1.99);
    // Preset so the check after the failed call can show that the estimate is untouched.
    close.ds().starF[0] = 7;
    EXPECT_EQ(close.run(), 1);
    EXPECT_STREQ(close.error(), "#ERROR: singular Kriging matrix (dsysvx INFO = 5)");
    EXPECT_EQ(close.ds().starF[0], 7);
    // A value that is not a number: the solver refuses it with a negative INFO.
    Record notANumberValue(1, {0, 1, 2}, {1, notANumber, 3}, {0.5}, 1.5);
    EXPECT_EQ(notANumberValue.run(), 1);
    EXPECT_STREQ(notANumberValue.error(), "#ERROR: singular Kriging matrix (dsysvx INFO = -11)");
}

// ---------------------------------------------------------------- SubKriging

namespace {

// The entry a SubKriging value leads to, or its refusal.
enum class Variant { global, nearest, distance, outOfRange };

struct SubKrigingCase {
    std::int32_t nbDim;
    double subKriging;
    Variant variant;
    std::int32_t nbSub;  // as krigingInterp leaves it
    // The magnitude of a negative SubKriging for the distance variant; 0 in every other case
    // below.
    double distance;
};

void PrintTo(const SubKrigingCase& c, std::ostream* os)
{
    *os << c.nbDim << "D SubKriging " << c.subKriging;
}

class SubKrigingChoice : public ::testing::TestWithParam<SubKrigingCase>
{
};

} // namespace

// Runs the record through the normal entry, then runs the expected variant directly with the same
// nbSub and distance, and requires bit-identical estimates. A refused value must still leave nbSub
// and distance as the table states.
TEST_P(SubKrigingChoice, RunsTheVariantItsValueSelects)
{
    const SubKrigingCase c = GetParam();
    const std::size_t n = 10;
    const std::vector<double> x = uniform(n * c.nbDim, 0, 1, 11);
    const std::vector<double> f = uniform(n, -1, 1, 12);
    const std::vector<double> targets = uniform(6 * c.nbDim, -0.2, 1.2, 13);

    Record r(c.nbDim, x, f, targets, 1.5, c.subKriging);
    const std::int32_t status = r.run();
    EXPECT_EQ(r.ds().nbSub, c.nbSub);
    EXPECT_EQ(r.ds().distance, c.distance);
    if (c.variant == Variant::outOfRange) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(std::string(r.error()),
                  "#ERROR: SubKriging out of range (" + std::to_string(c.nbDim + 1) + " <= SubKriging <= 1024)");
        return;
    }
    ASSERT_EQ(status, 0) << r.error();

    // The same record run by the expected variant directly.
    Record reference(c.nbDim, x, f, targets, 1.5);
    // The variants read these fields, so the reference gets the values the dispatch left in the
    // first record.
    reference.ds().nbSub = c.nbSub;
    reference.ds().distance = c.distance;
    char* errorText = reference.errorBuffer();
    switch (c.variant) {
    case Variant::global:
        ASSERT_EQ(globalKriging(reference.ds(), errorText), 0);
        break;
    case Variant::nearest:
        ASSERT_EQ(subKrigingNearest(reference.ds(), errorText), 0);
        break;
    default:
        ASSERT_EQ(subKrigingDistance(reference.ds(), errorText), 0);
        break;
    }
    EXPECT_TRUE(sameBits(r.results(), reference.results()));
}

// With ten samples a positive value is truncated to nbSub. 2.7 gives 2 and 9.99 gives 9, fewer
// than the samples, so the nearest variant runs; 10, 50 and 1024.9 reach all ten samples and run
// the global one. Zero and values of magnitude 5e-13 also run it, while -1e-12 and below set
// distance to the magnitude. The range is nbDim + 1 to 1024, so 1 fails in 1-D and 3 in 3-D.
// Values beyond a 32-bit integer, infinity and NaN leave nbSub 0 and are refused.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, SubKrigingChoice,
    ::testing::Values(SubKrigingCase{1, 0, Variant::global, 0, 0},
                      SubKrigingCase{1, 5e-13, Variant::global, 0, 0},
                      SubKrigingCase{1, -5e-13, Variant::global, 0, 0},
                      SubKrigingCase{1, 0.5, Variant::outOfRange, 0, 0},
                      SubKrigingCase{1, 1, Variant::outOfRange, 1, 0},
                      SubKrigingCase{1, 2.7, Variant::nearest, 2, 0},
                      SubKrigingCase{1, 9.99, Variant::nearest, 9, 0},
                      SubKrigingCase{1, 10, Variant::global, 10, 0},
                      SubKrigingCase{1, 50, Variant::global, 50, 0},
                      SubKrigingCase{1, 1024.9, Variant::global, 1024, 0},
                      SubKrigingCase{1, 1025, Variant::outOfRange, 1025, 0},
                      SubKrigingCase{1, 2000, Variant::outOfRange, 2000, 0},
                      SubKrigingCase{1, 2147483647.9, Variant::outOfRange, 2147483647, 0},
                      SubKrigingCase{1, 2147483648.0, Variant::outOfRange, 0, 0},
                      SubKrigingCase{1, 3e9, Variant::outOfRange, 0, 0},
                      SubKrigingCase{1, std::numeric_limits<double>::infinity(), Variant::outOfRange, 0, 0},
                      SubKrigingCase{1, notANumber, Variant::outOfRange, 0, 0},
                      SubKrigingCase{1, -1e-12, Variant::distance, 0, 1e-12},
                      SubKrigingCase{1, -0.3, Variant::distance, 0, 0.3},
                      SubKrigingCase{1, -std::numeric_limits<double>::infinity(), Variant::distance, 0,
                                     std::numeric_limits<double>::infinity()},
                      SubKrigingCase{3, 3, Variant::outOfRange, 3, 0},
                      SubKrigingCase{3, 4.7, Variant::nearest, 4, 0}));

// ---------------------------------------------------------------- memory

namespace {

struct EntryCase {
    const char* name;
    double method;
    double subKriging;
    int nbAllocations;  // work arrays the entry obtains, whatever the number of targets
};

void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name;
}

class KrigingOutOfMemory : public ::testing::TestWithParam<EntryCase>
{
};

} // namespace

// First counts the allocations of a normal run, then fails each in turn. The call must report out
// of memory, with status 1000 for the best-fit entry and 1 otherwise, and leave no engine block
// live.
TEST_P(KrigingOutOfMemory, EveryFailedAllocationReleasesEverythingObtained)
{
    const EntryCase c = GetParam();
    const Samples s = smoothSamples(30, 21);
    const std::vector<double> targets = uniform(2 * 50, 0, 10, 22);

    {
        Record r(2, s.x, s.f, targets, c.method, c.subKriging);
        // A failure index of 2^30 is never reached, so the scope only counts.
        AllocationFailureScope counting(1 << 30);
        ASSERT_EQ(r.run(), 0) << r.error();
        EXPECT_EQ(counting.nbAllocations(), c.nbAllocations);
    }
    for (int failing = 0; failing < c.nbAllocations; ++failing) {
        Record r(2, s.x, s.f, targets, c.method, c.subKriging);
        const std::int64_t before = nbLiveEngineBlocks();
        std::int32_t status;
        {
            AllocationFailureScope scope(failing);
            // A method of 100 goes to krigingBestFitInterp, every other value to krigingInterp.
            status = c.method == 100 ? krigingBestFitInterp(r.ds(), r.errorBuffer())
                                     : krigingInterp(r.ds(), r.errorBuffer());
        }
        EXPECT_EQ(status, c.method == 100 ? 1000 : 1) << failing;
        EXPECT_STREQ(r.error(), "#ERROR: out of memory") << failing;
        EXPECT_EQ(nbLiveEngineBlocks(), before) << failing;
    }
}

// The nearest and distance variants obtain eight work arrays, the global and best-fit ones four;
// each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Entries, KrigingOutOfMemory,
                         ::testing::Values(EntryCase{"global", 1.5, 0, 4}, EntryCase{"nearest", 1.5, 6, 8},
                                           EntryCase{"distance", 1.5, -1.5, 8},
                                           EntryCase{"bestFit", 100, 0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- threads

namespace {

// Reads the Threads: line of the Linux process status file; returns -1 when the file or line is
// absent.
int nbThreads()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

} // namespace

// A 1024-sample system with 100 targets must start no thread: the count is unchanged and the
// process holds only the test's thread. Where the count cannot be read, nbThreads returns -1 and
// the second check fails.
TEST(KrigingThreads, ALargeSystemRunsInTheCallingThreadAlone)
{
    // A threaded BLAS starts its workers when it loads or at its first large
    // call; either way the process would hold more than the test's thread.
    const int before = nbThreads();
    const Samples s = smoothSamples(1024, 31);
    Record r(2, s.x, s.f, uniform(2 * 100, 0, 10, 32), 1.7);
    ASSERT_EQ(r.run(), 0) << r.error();
    const int after = nbThreads();
    EXPECT_EQ(after, before);
    EXPECT_EQ(after, 1);
}
