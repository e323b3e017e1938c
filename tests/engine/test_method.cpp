/*
 * Tests how a method value is turned into a method code, and how a record is driven through
 * interpolation and released. `select` runs `setMethod` on a stack `DataSet` whose `methodCode`
 * starts at the marker -7, so a refused value shows up as an unchanged code. The table test uses
 * it to map the bands of accepted values. The other tests allocate records through the engine and
 * compare `nbLiveEngineBlocks()` before and after a thrown `char*` error, to see which blocks the
 * throw released. `run` follows the fixed call order: method, allocation, samples, check, targets,
 * interpolation, release.
 */
#include "engine/engine.h"
#include "engine/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// What one `setMethod` call left behind: its status, the record's fields it may change, and the
// error text.
struct Selection {
    int status;
    int methodCode;
    double beta;
    int scaling;
    std::string message;
};

// `scaling` defaults to 1, so the table can show which methods reset it to 0.
Selection select(double method, int nbDim, int scaling = 1)
{
    DataSet ds{};
    ds.nbDim = nbDim;
    ds.scaling = scaling;
    // The marker -7 is not a method code, so it survives only when `setMethod` refuses the value.
    ds.methodCode = -7;
    char errorText[errorTextSize] = "";
    const int status = setMethod(ds, method, errorText);
    // The buffer is read only on a nonzero status, so a success always yields an empty message.
    return {status, ds.methodCode, ds.beta, ds.scaling, status == 0 ? "" : errorText};
}

} // namespace

// The table pins each band's edges. For example, -3.5 gives natural neighbour, and -0.5 is
// refused. Values from 0 up to just under 1e-12 give nearest neighbour. Values 1 to 1.99 give
// kriging, with `beta` equal to the value (1.5 gives 1.5), while 1.991 is refused. Values 99.51 to
// 100.49 give best-fit kriging. Akima, 1D linear and bilinear reset `scaling` to 0. NaN and both
// infinities are refused.
TEST(SetMethod, BandsAndBoundaries)
{
    const char* invalid = "#ERROR: invalid method value";
    struct Case {
        double method;
        int nbDim;
        // The `-7` in the `methodCode` column is the marker that `select` sets.
        int methodCode;  // -7: unchanged
        double beta;
        int scaling;
        const char* message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {-3.6, 2, -7, 0, 1, invalid},
        {-3.5, 2, naturalNeighbor, 0, 1, ""},
        {-2.5, 1, akima, 0, 0, ""},
        {-1.5, 1, linear1d, 0, 0, ""},
        {-1, 2, bilinear, 0, 0, ""},
        {-1, 3, -7, 0, 1, "#ERROR: linear interpolation not available in 3D"},
        {-0.5, 1, -7, 0, 1, invalid},
        {0, 3, nearestNeighbor, 0, 1, ""},
        {-0.0, 3, nearestNeighbor, 0, 1, ""},
        {9e-13, 3, nearestNeighbor, 0, 1, ""},
        {1e-12, 3, -7, 0, 1, invalid},
        {0.5, 3, -7, 0, 1, invalid},
        {1, 2, kriging, 1, 1, ""},
        {1.5, 2, kriging, 1.5, 1, ""},
        {1.99, 2, kriging, 1.99, 1, ""},
        {1.991, 2, -7, 0, 1, invalid},
        {2, 2, -7, 0, 1, invalid},
        {99.5, 2, -7, 0, 1, invalid},
        {99.51, 2, krigingBestFit, 0, 1, ""},
        {100, 2, krigingBestFit, 0, 1, ""},
        {100.49, 2, krigingBestFit, 0, 1, ""},
        {100.5, 2, -7, 0, 1, invalid},
        {std::nan(""), 2, -7, 0, 1, invalid},
        {inf, 2, -7, 0, 1, invalid},
        {-inf, 2, -7, 0, 1, invalid},
    };
    for (const Case& c : cases) {
        const Selection s = select(c.method, c.nbDim);
        EXPECT_EQ(s.message, c.message) << "Method " << c.method;
        // A nonzero status must come exactly with a non-empty expected message.
        EXPECT_EQ(s.status != 0, *c.message != '\0') << "Method " << c.method;
        EXPECT_EQ(s.methodCode, c.methodCode) << "Method " << c.method;
        // `beta` is compared exactly: the table shows it copied from the method value for kriging
        // and left at 0 otherwise.
        EXPECT_EQ(s.beta, c.beta) << "Method " << c.method;
        EXPECT_EQ(s.scaling, c.scaling) << "Method " << c.method;
    }
}

TEST(SetMethodOrThrow, ReleasesTheRecordAlone)
{
    // The count is taken before the record exists. Equality afterwards therefore means the throw
    // released the record, and the test never releases it itself.
    const std::int64_t live = nbLiveEngineBlocks();
    DataSet* ds = allocDataSetRecordOrThrow();
    ds->nbDim = 4;
    ds->scaling = 0;
    try {
        setMethodOrThrow(*ds, -1);
        FAIL() << "no throw";
    } catch (char* text) {
        EXPECT_STREQ(text, "#ERROR: linear interpolation not available in 4D");
        // The error text is handed back before the block count is compared.
        freeErrorText(text);
    }
    EXPECT_EQ(nbLiveEngineBlocks(), live);
}

namespace {

// Interpolates through a fresh record the way a worker drives it.
std::vector<double> run(double method, int nbDim, int scaling, const std::vector<double>& x,
                        const std::vector<double>& f, const std::vector<double>& targets,
                        std::string* message = nullptr, std::vector<double>* preparedTargets = nullptr)
{
    DataSet* ds = allocDataSetRecordOrThrow();
    ds->nbDim = nbDim;
    ds->nbData = static_cast<int>(f.size());
    ds->nbTabX0 = ds->nbTabX1 = 0;
    ds->scaling = scaling;
    ds->subKriging = 0;
    // Targets are packed `nbDim` values each: four values in 1D give four targets, two values in
    // 2D give one.
    ds->nbStar = static_cast<int>(targets.size()) / nbDim;
    std::vector<double> results;
    try {
        setMethodOrThrow(*ds, method);
        // Allocation must follow the counts set above, since the arrays are sized from them.
        allocDataSetOrThrow(*ds);
        std::copy(x.begin(), x.end(), ds->dataX);
        std::copy(f.begin(), f.end(), ds->dataF);
        checkDataSetOrThrow(*ds);
        // Targets are copied only after the check, in the order a worker uses.
        std::copy(targets.begin(), targets.end(), ds->starX);
        interpolateOrThrow(*ds);
        results.assign(ds->starF, ds->starF + ds->nbStar);
        // `starX` is read after interpolation because it then holds the targets as the engine
        // prepared them, scaled and with constant parameters set to 0.
        if (preparedTargets != nullptr)
            preparedTargets->assign(ds->starX, ds->starX + targets.size());
        // Only reached without a throw. The catch below does not release the record.
        releaseDataSet(*ds);
    } catch (char* text) {
        if (message != nullptr)
            *message = text;
        freeErrorText(text);
    }
    // Empty on any thrown error.
    return results;
}

} // namespace

TEST(NearestNeighbor, TiesGoToTheLowestIndexAndConstantParametersAreIgnored)
{
    // samples 2 and 5 are equally near to 3.5 (2.5 and 4.5 around it): sample 2 wins
    const std::vector<double> x = {0, 1, 2.5, 7, 8, 4.5};
    const std::vector<double> f = {10, 11, 12, 13, 14, 15};
    // 3.5 lies 1 from both 2.5 and 4.5 and takes 12. The value -3 is nearest 0 and takes 10. The
    // value 100 is nearest 8 and takes 14.
    EXPECT_EQ(run(0, 1, 0, x, f, {3.5, 4.5, -3, 100}), (std::vector<double>{12, 15, 10, 14}));

    // the second parameter is constant over the samples: (1.9, 100) counts as (1.9, 0)
    std::vector<double> prepared;
    // The second parameter is 5 for all three samples. The target (1.9, 100) is nearest x = 2 and
    // takes 3.
    EXPECT_EQ(run(0, 2, 0, {0, 5, 1, 5, 2, 5}, {1, 2, 3}, {1.9, 100}, nullptr, &prepared),
              (std::vector<double>{3}));
    EXPECT_EQ(prepared, (std::vector<double>{1.9, 0}));
}

TEST(Interpolate, ScalesOnlyWithTwoParametersOrMore)
{
    std::vector<double> prepared;
    // one parameter: nothing scaled even when asked
    run(0, 1, 1, {0, 4}, {1, 2}, {2}, nullptr, &prepared);
    EXPECT_EQ(prepared, (std::vector<double>{2}));
    // two parameters: targets scaled by the samples' ranges
    const std::vector<double> x = {0, 0, 4, 10, 0, 10};
    // The ranges are 4 in x and 10 in y, so (2, 5) becomes (0.5, 0.5).
    run(0, 2, 1, x, {1, 2, 3}, {2, 5}, nullptr, &prepared);
    EXPECT_EQ(prepared, (std::vector<double>{0.5, 0.5}));
    // scaling changes which sample is nearest: (3, 4) is nearer (0, 0) unscaled,
    // nearer (4, 10) once both parameters are brought to [0, 1]
    EXPECT_EQ(run(0, 2, 0, x, {1, 2, 3}, {3, 4}), (std::vector<double>{1}));
    EXPECT_EQ(run(0, 2, 1, x, {1, 2, 3}, {3, 4}), (std::vector<double>{2}));
}

TEST(Interpolate, UnknownMethodCodeIsRefused)
{
    DataSet* ds = allocDataSetRecordOrThrow();
    ds->nbDim = 1;
    ds->nbData = 2;
    ds->nbTabX0 = ds->nbTabX1 = 0;
    ds->scaling = 0;
    ds->nbStar = 1;
    // Set directly rather than through `setMethod`, so the interpolation's own dispatch meets a
    // code it does not handle.
    ds->methodCode = noMethod;
    allocDataSetOrThrow(*ds);
    ds->dataX[0] = 0;
    ds->dataX[1] = 1;
    checkDataSetOrThrow(*ds);
    ds->starX[0] = 0.5;
    // Counted after allocation, so the expected drop is the blocks the throw released.
    const std::int64_t live = nbLiveEngineBlocks();
    try {
        interpolateOrThrow(*ds);
        FAIL() << "no throw";
    } catch (char* text) {
        EXPECT_STREQ(text, "#ERROR: unknown interpolation method");
        freeErrorText(text);
    }
    EXPECT_EQ(nbLiveEngineBlocks(), live - 8);  // record and its seven arrays released
}
