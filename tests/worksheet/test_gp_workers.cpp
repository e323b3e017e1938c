// The Gaussian-process workers, driven as their entry points drive them.
//
// The regression itself is gpRegress's business: GpRegressNd is checked
// against gpRegress's own answer for the samples, errors and targets it
// should have read, and for its layouts, texts and releases.
#include "test_support.h"
#include "engine/fitted_variogram.h"
#include "engine/gp_regress.h"
#include "engine/variogram.h"
#include "worksheet/workers.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

using namespace test;

namespace {

// The error cell expected where a result block has no value, as in the lower right corner of the
// two-by-two answer for a single target with standard errors.
const CellValue notAvailable = CellValue::error(42);

// The outcome of a call, the kit's own failures (a standard exception)
// included.
template <class Call>
Outcome outcomeWithKit(Call call)
{
    // outcomeOf turns the worker's own failures into an Outcome. Any other std::exception escaping
    // the call is caught here and compared by its what() text, so a failure such as reading a
    // non-number cell as a number can be expected as well.
    try {
        return outcomeOf(call);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

// One estimate and one standard error per target, in the order of the targets in starX.
struct Estimates {
    std::vector<double> f;
    std::vector<double> err;
};

// gpRegress on a DataSet holding exactly these samples and targets, taken as
// they stand (neither scaled nor zeroed).
Estimates regression(std::int32_t nbDim, const std::vector<double>& dataX, const std::vector<double>& dataF,
                     const std::vector<double>& dataErr, const std::vector<double>& starX, std::int32_t variogram,
                     double range, double sill, double nugget)
{
    // The counts must be set before allocDataSetOrThrow, which sizes the arrays from them. With
    // scaling 0 and noMethod, gpRegress sees the samples exactly as copied in.
    DataSet& ds = *allocDataSetRecordOrThrow();
    ds.nbDim = nbDim;
    ds.nbData = static_cast<std::int32_t>(dataF.size());
    ds.nbTabX0 = 0;
    ds.nbTabX1 = 0;
    ds.methodCode = noMethod;
    ds.scaling = 0;
    // For three parameters, twelve coordinates give four targets.
    ds.nbStar = static_cast<std::int32_t>(starX.size()) / nbDim;
    allocDataSetOrThrow(ds);
    // The samples and targets are copied only after allocation, into the arrays just made.
    std::copy(dataX.begin(), dataX.end(), ds.dataX);
    std::copy(dataF.begin(), dataF.end(), ds.dataF);
    std::copy(starX.begin(), starX.end(), ds.starX);
    char errorText[errorTextSize];
    VariogramFunction model = nullptr;
    // selectVariogram fills model from the code, range, sill and nugget, and returns 0 on success;
    // the text is printed only on failure.
    EXPECT_EQ(selectVariogram(variogram, range, sill, nugget, model, errorText), 0) << errorText;
    Estimates e{std::vector<double>(ds.nbStar), std::vector<double>(ds.nbStar)};
    // The flag 1 asks gpRegress to write one standard error per target into e.err. The estimates
    // land in ds.starF and are copied out before the record is released.
    EXPECT_EQ(gpRegress(ds, dataErr.data(), range, sill, nugget, model, 1, e.err.data(), errorText), 0) << errorText;
    std::copy(ds.starF, ds.starF + ds.nbStar, e.f.begin());
    releaseDataSet(ds);
    return e;
}

// The power model's fits on these samples.
std::pair<double, double> fits(std::int32_t nbDim, const std::vector<double>& dataX, const std::vector<double>& dataF,
                               double nugget)
{
    // Nothing is allocated here: dataX and dataF borrow the caller's vectors, so there is nothing
    // to release. The exponent is fitted first because alphaBestFit takes it as an argument.
    DataSet ds{};
    ds.nbDim = nbDim;
    ds.nbData = static_cast<std::int32_t>(dataF.size());
    ds.dataX = const_cast<double*>(dataX.data());
    ds.dataF = const_cast<double*>(dataF.data());
    const double beta = betaBestFit(ds, nugget);
    return {beta, alphaBestFit(ds, beta, nugget)};
}

// Six samples of three parameters, each with its own error, and four targets.
const std::vector<double> x3 = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0.5, 0.2, 0.7};
// Six values, one per sample, followed by six errors starting at zero; star3 holds twelve
// coordinates, that is four targets of three parameters.
const std::vector<double> f3 = {1, 2, 3, 4, 6, 3};
const std::vector<double> err3 = {0, 0.05, 0.1, 0.15, 0.2, 0.25};
const std::vector<double> star3 = {0.2, 0.3, 0.1, 0.9, 0.1, 0.5, 0.4, 0.8, 0.3, 0.5, 0.5, 0.5};

// Point p of the flat coordinates as a row of cells.
std::vector<CellValue> row(const std::vector<double>& x, std::size_t nbDim, std::size_t p)
{
    // Point p occupies entries p * nbDim up to (p + 1) * nbDim - 1. For example, p = 2 with nbDim
    // = 3 takes x3[6..8] = {0, 1, 0}.
    return std::vector<CellValue>(x.begin() + p * nbDim, x.begin() + (p + 1) * nbDim);
}

// One row per point, x.size() / nbDim rows, each holding the point's nbDim coordinates.
CellMatrix pointsByRows(const std::vector<double>& x, std::size_t nbDim)
{
    std::vector<std::vector<CellValue>> rows;
    for (std::size_t p = 0; p < x.size() / nbDim; ++p)
        rows.push_back(row(x, nbDim, p));
    return cellRows(rows);
}

// Serves both CellMatrix and NCMatrix: entry (i, j) goes to (j, i), so an m × n block becomes n ×
// m.
template <class Matrix>
Matrix transposed(const Matrix& m)
{
    Matrix t(m.nbColumns(), m.nbRows());
    for (std::size_t i = 0; i < m.nbRows(); ++i)
        for (std::size_t j = 0; j < m.nbColumns(); ++j)
            t(j, i) = m(i, j);
    return t;
}

// Entry k goes to row k / nbDim and column k % nbDim, so star3 with nbDim 3 gives four rows of
// three.
NCMatrix targetsByRows(const std::vector<double>& x, std::size_t nbDim)
{
    NCMatrix m(x.size() / nbDim, nbDim);
    for (std::size_t k = 0; k < x.size(); ++k)
        m(k / nbDim, k % nbDim) = x[k];
    return m;
}

class GpWorkers : public NoLeak {};

// ---------------------------------------------------------------- reading and layouts

TEST_F(GpWorkers, EstimatesAndStandardErrorsFollowTheOrientationOfTheTargets)
{
    // Variogram code 3 with range 2, sill 7 and nugget 0.5: the same model that the GpRegressNd
    // calls below pass as doubles.
    const Estimates e = regression(3, x3, f3, err3, star3, 3, 2, 7, 0.5);
    // The expected block for targets by rows: column 0 holds the estimate and column 1 its
    // standard error.
    CellMatrix down(4, 2);
    for (std::size_t t = 0; t < 4; ++t) {
        down(t, 0) = CellValue(e.f[t]);
        down(t, 1) = CellValue(e.err[t]);
        // A positive error makes sure the second column actually carries something to compare.
        EXPECT_GT(e.err[t], 0);
    }
    CellMatrix downEstimates(4, 1);
    for (std::size_t t = 0; t < 4; ++t)
        downEstimates(t, 0) = down(t, 0);

    const CellMatrix xByRows = pointsByRows(x3, 3);
    const CellMatrix fByRows = valueColumn(f3);
    const CellMatrix errByRows = valueColumn(err3);
    const NCMatrix starByRows = targetsByRows(star3, 3);
    // The samples by rows and by columns, the targets by rows and by columns.
    for (const bool samplesByRows : {true, false}) {
        SCOPED_TRACE(samplesByRows);
        const CellMatrix x = samplesByRows ? xByRows : transposed(xByRows);
        const CellMatrix f = samplesByRows ? fByRows : transposed(fByRows);
        const CellMatrix err = samplesByRows ? errByRows : transposed(errByRows);
        // With targets by rows and errors asked for, the result is 4 × 2. With an empty calcError
        // it is the 4 × 1 estimates alone.
        EXPECT_EQ(GpRegressNd(3, 0, x, f, err, starByRows, 2.0, 7.0, 0.5, 1.0), down);
        EXPECT_EQ(GpRegressNd(3, 0, x, f, err, starByRows, 2.0, 7.0, 0.5, {}), downEstimates);
        // With targets by columns the block turns with them: -1.0 still asks for errors, giving 2
        // × 4, while 0.0 gives only the row of estimates.
        EXPECT_EQ(GpRegressNd(3, 0, x, f, err, transposed(starByRows), 2.0, 7.0, 0.5, -1.0), transposed(down));
        EXPECT_EQ(GpRegressNd(3, 0, x, f, err, transposed(starByRows), 2.0, 7.0, 0.5, 0.0),
                  transposed(downEstimates));
    }
}

TEST_F(GpWorkers, ASingleTargetOfOneParameterWithStandardErrorsFillsTwoByTwo)
{
    // Code 9 with range 3, sill 4 and nugget 0.5, one parameter, four samples.
    const std::vector<double> x = {0, 1, 2.5, 4};
    const std::vector<double> f = {1, 3, 2, 5};
    const std::vector<double> err = {0.1, 0.1, 0.1, 0.1};
    const Estimates e = regression(1, x, f, err, {1.7}, 9, 3, 4, 0.5);
    // A single error cell of 0.1 stands for all four samples, as the vector passed to regression
    // does. The single target yields estimate and error in the first row, the error again in the
    // first column and notAvailable in the corner.
    EXPECT_EQ(GpRegressNd(9, 0, valueColumn(x), valueColumn(f), cells({{0.1}}), single(1.7), 3.0, 4.0, 0.5, 1.0),
              cells({{e.f[0], e.err[0]}, {e.err[0], notAvailable}}));
    EXPECT_EQ(GpRegressNd(9, 0, valueColumn(x), valueColumn(f), cells({{0.1}}), single(1.7), 3.0, 4.0, 0.5, {}),
              cells({{e.f[0]}}));
    // One parameter, targets in a row or a column.
    const Estimates e2 = regression(1, x, f, err, {1.7, 3}, 9, 3, 4, 0.5);
    EXPECT_EQ(GpRegressNd(9, 0, valueColumn(x), valueColumn(f), valueColumn(err), numberRow({1.7, 3}), 3.0, 4.0, 0.5,
                          1.0),
              cells({{e2.f[0], e2.f[1]}, {e2.err[0], e2.err[1]}}));
    EXPECT_EQ(GpRegressNd(9, 0, valueColumn(x), valueColumn(f), valueColumn(err), numberColumn({1.7, 3}), 3.0, 4.0,
                          0.5, {}),
              cells({{e2.f[0]}, {e2.f[1]}}));
}

// Following the cases in the list, an empty value, 0, 1e-12 and -1e-12 give one column, while
// 2e-12, -1.0 and 0.5 give two. Only the magnitude decides, with the cut just above 1e-12.
TEST_F(GpWorkers, CalcErrorAsksForStandardErrorsAbove1e12)
{
    const CellMatrix x = valueColumn({0, 1, 2.5, 4});
    const CellMatrix f = valueColumn({1, 3, 2, 5});
    const NCMatrix star = numberColumn({1.7, 3});
    for (const auto& [calcError, nbColumns] :
         {std::pair{DoubleOrNothing(), 1u}, std::pair{DoubleOrNothing(0.0), 1u}, std::pair{DoubleOrNothing(1e-12), 1u},
          std::pair{DoubleOrNothing(-1e-12), 1u}, std::pair{DoubleOrNothing(2e-12), 2u},
          std::pair{DoubleOrNothing(-1.0), 2u}, std::pair{DoubleOrNothing(0.5), 2u}}) {
        // An empty calcError shows up as -99 in the trace.
        SCOPED_TRACE(calcError.getValueOrDefault(-99));
        // Code 5, a single zero error and an empty nugget: the count of columns is the only thing
        // checked.
        EXPECT_EQ(GpRegressNd(5, 0, x, f, cells({{0}}), star, 3.0, 4.0, {}, calcError).nbColumns(), nbColumns);
    }
}

// One cell of 0.12, a column of six 0.12s, and one cell with samples by columns must all give the
// same estimates.
TEST_F(GpWorkers, ErrorsComeFromOneCellOrOnePerValue)
{
    const CellMatrix xByRows = pointsByRows(x3, 3);
    const NCMatrix star = targetsByRows(star3, 3);
    const std::vector<double> same(6, 0.12);
    // Code 5 with range 1.5, sill 4 and nugget 0.1, the model of every call below.
    const Estimates e = regression(3, x3, f3, same, star3, 5, 1.5, 4, 0.1);
    CellMatrix expected(4, 1);
    for (std::size_t t = 0; t < 4; ++t)
        expected(t, 0) = CellValue(e.f[t]);
    EXPECT_EQ(GpRegressNd(5, 0, xByRows, valueColumn(f3), cells({{0.12}}), star, 1.5, 4.0, 0.1, {}), expected);
    EXPECT_EQ(GpRegressNd(5, 0, xByRows, valueColumn(f3), valueColumn(same), star, 1.5, 4.0, 0.1, {}), expected);
    EXPECT_EQ(
        GpRegressNd(5, 0, transposed(xByRows), transposed(valueColumn(f3)), cells({{0.12}}), star, 1.5, 4.0, 0.1, {}),
        expected);
}

TEST_F(GpWorkers, APointWithACellThatHoldsNoNumberDropsOut)
{
    // Without the third sample.
    std::vector<double> x = x3;
    std::vector<double> f = f3;
    std::vector<double> err = err3;
    // The third sample's three coordinates are x3[6..8]; its value and error are entry 2 of f3 and
    // err3.
    x.erase(x.begin() + 6, x.begin() + 9);
    f.erase(f.begin() + 2);
    err.erase(err.begin() + 2);
    const Estimates e = regression(3, x, f, err, star3, 5, 1.5, 4, 0.1);
    CellMatrix expected(4, 2);
    for (std::size_t t = 0; t < 4; ++t) {
        expected(t, 0) = CellValue(e.f[t]);
        expected(t, 1) = CellValue(e.err[t]);
    }
    const NCMatrix star = targetsByRows(star3, 3);
    // A blank, a text that looks like a number, a boolean and an error cell all count as holding
    // no number.
    const CellValue notNumbers[] = {blank, CellValue("0.1"), CellValue(true), CellValue::error(7)};
    for (const CellValue& spoilt : notNumbers)
        for (int where = 0; where < 5; ++where) {  // the error, the value, one of the parameters
            SCOPED_TRACE(::testing::Message() << where << ' ' << ::testing::PrintToString(spoilt));
            CellMatrix xs = pointsByRows(x3, 3);
            CellMatrix fs = valueColumn(f3);
            CellMatrix errs = valueColumn(err3);
            if (where == 0)
                errs(2, 0) = spoilt;
            else if (where == 1)
                fs(2, 0) = spoilt;
            else
                xs(2, where - 2) = spoilt;
            // Both estimates and errors must match the regression run without that sample,
            // whichever of its five cells is spoilt.
            EXPECT_EQ(GpRegressNd(5, 0, xs, fs, errs, star, 1.5, 4.0, 0.1, 1.0), expected);
        }
}

TEST_F(GpWorkers, ASingleErrorCellWithoutNumberEndsTheCallAtTheFirstCompletePoint)
{
    // Three one-parameter samples, so at least two complete points are needed in 1D.
    const CellMatrix x = valueColumn({0, 1, 2});
    const NCMatrix star = single(1);
    // Each non-number single error cell is only read once there is a point to give it to.
    for (const CellValue& cell : {blank, CellValue("0.1"), CellValue::error(42)}) {
        const CellMatrix err = cells({{cell}});
        EXPECT_EQ(outcomeWithKit([&] {
                      return GpRegressNd(3, 0, x, valueColumn({1, 2, 3}), err, star, 1.0, 2.0, {}, {});
                  }),
                  failure("non number cell asked to be a number"));
        // One complete point is enough, before the sample check.
        EXPECT_EQ(outcomeWithKit([&] {
                      // Only the second point is complete here, yet the error cell is read and
                      // refused before the sample check could report too few data.
                      return GpRegressNd(3, 0, x, cellColumn({blank, 2, "3"}), err, star, 1.0, 2.0, {}, {});
                  }),
                  failure("non number cell asked to be a number"));
        // Without any complete point it is never read.
        EXPECT_EQ(outcomeWithKit([&] {
                      // With no complete point the error cell is never read, so the sample check's
                      // text comes instead.
                      return GpRegressNd(3, 0, x, cellColumn({blank, "2", blank}), err, star, 1.0, 2.0, {}, {});
                  }),
                  failure("#ERROR: too few data, a minimum of 2 points are required in 1D"));
    }
}

// ---------------------------------------------------------------- scaling and constant parameters

TEST_F(GpWorkers, ScalingScalesEvenASingleParameter)
{
    // Samples from 2 to 10: scaled by (x - 2) / 8, targets with them.
    const std::vector<double> x = {2, 4, 5, 9, 10};
    // For example, 4 maps to (4 - 2) / 8 = 0.25 and 9 to 0.875. The targets 3 and 7 become 0.125
    // and 0.625 below.
    const std::vector<double> scaled = {0, 0.25, 0.375, 0.875, 1};
    const CellMatrix f = valueColumn({1, 3, 2, 5, 4});
    const CellMatrix err = cells({{0.05}});
    // The answer on the samples as given, to show that scaling changed something.
    const CellMatrix unscaled = GpRegressNd(3, 0, valueColumn(x), f, err, numberRow({3, 7}), 0.5, 4.0, {}, 1.0);
    // Both 1 and -2 must give the same scaled answer.
    for (const std::int32_t scaling : {1, -2}) {
        const CellMatrix result = GpRegressNd(3, scaling, valueColumn(x), f, err, numberRow({3, 7}), 0.5, 4.0, {}, 1.0);
        // The range 0.5 is passed unchanged to both calls, so it is taken in the units of the
        // scaled parameters.
        EXPECT_EQ(result, GpRegressNd(3, 0, valueColumn(scaled), f, err, numberRow({0.125, 0.625}), 0.5, 4.0, {}, 1.0));
        EXPECT_NE(result, unscaled);
    }
}

TEST_F(GpWorkers, AConstantParameterNeverAddsToADistance)
{
    // The second parameter is the same for every sample: zeroed in the samples
    // and in the targets, whatever the targets hold there.
    const CellMatrix f = valueColumn({1, 3, 2, 5});
    const CellMatrix err = cells({{0.1}});
    // The reference: the first parameter alone, three targets in a row.
    const CellMatrix oneParameter = GpRegressNd(5, 0, valueColumn({0, 1, 2.5, 4}), f, err, numberRow({1.7, 3, 0.2}),
                                                3.0, 4.0, 0.5, 1.0);
    for (const std::int32_t scaling : {0, 1}) {
        SCOPED_TRACE(scaling);
        // Four samples of two parameters with the second always 7. The 2 × 3 targets are three
        // points by columns, (1.7, -50), (3, 900) and (0.2, 7), whose second coordinates must make
        // no difference.
        const CellMatrix result = GpRegressNd(5, scaling, cells({{0, 7}, {1, 7}, {2.5, 7}, {4, 7}}), f, err,
                                              numbers({{1.7, 3, 0.2}, {-50, 900, 7}}), scaling ? 0.75 : 3.0, 4.0, 0.5, 1.0);
        // Unscaled, the answer is the one-parameter answer with range 3. Scaled, the first
        // parameter spans 0 to 4, so 1.7 becomes 0.425, and the caller passes range 0.75 = 3 / 4
        // to both calls.
        if (scaling == 0)
            EXPECT_EQ(result, oneParameter);
        else  // the first parameter scaled by 1 / 4, the range with it
            EXPECT_EQ(result, GpRegressNd(5, 0, valueColumn({0, 0.25, 0.625, 1}), f, err,
                                          numberRow({0.425, 0.75, 0.05}), 0.75, 4.0, 0.5, 1.0));
    }
}

// ---------------------------------------------------------------- the power model's fits

TEST_F(GpWorkers, EmptyPowerModelParametersAreFittedToTheSamplesAsScaled)
{
    // Samples from 0 to 7: scaled by x / 7, as the next vector spells out.
    const std::vector<double> x = {0, 1, 3, 4, 7};
    const std::vector<double> f = {0, 1, 5, 4, 12};
    const std::vector<double> scaled = {0, 1.0 / 7, 3.0 / 7, 4.0 / 7, 1};
    const CellMatrix err = cells({{0.2}});
    const NCMatrix star = numberRow({2, 5});
    for (const std::int32_t scaling : {0, 1}) {
        SCOPED_TRACE(scaling);
        // The samples as the worker sees them once scaling is applied, which is what the fits must
        // see.
        const std::vector<double>& seen = scaling ? scaled : x;
        const auto [beta, alpha] = fits(1, seen, f, 0.3);
        // Guards that the fits are valid power parameters, since the failure cases show an
        // exponent refused outside 1 to 1.99.
        ASSERT_GT(beta, 1);
        ASSERT_GT(alpha, 0);
        // For code 10 the range argument carries the exponent and the sill argument the constant.
        // Leaving both empty must equal passing the fitted pair.
        const CellMatrix result = GpRegressNd(10, scaling, valueColumn(x), valueColumn(f), err, star, {}, {}, 0.3, 1.0);
        EXPECT_EQ(result, GpRegressNd(10, scaling, valueColumn(x), valueColumn(f), err, star, beta, alpha, 0.3, 1.0));
        // The constant is fitted for the exponent given.
        DataSet ds{};
        ds.nbDim = 1;
        ds.nbData = 5;
        ds.dataX = const_cast<double*>(seen.data());
        ds.dataF = const_cast<double*>(f.data());
        const double alphaFor1_5 = alphaBestFit(ds, 1.5, 0.3);
        EXPECT_EQ(GpRegressNd(10, scaling, valueColumn(x), valueColumn(f), err, star, 1.5, {}, 0.3, 1.0),
                  GpRegressNd(10, scaling, valueColumn(x), valueColumn(f), err, star, 1.5, alphaFor1_5, 0.3, 1.0));
        // The exponent alone fitted, the constant given.
        EXPECT_EQ(GpRegressNd(10, scaling, valueColumn(x), valueColumn(f), err, star, {}, 2.0, 0.3, 1.0),
                  GpRegressNd(10, scaling, valueColumn(x), valueColumn(f), err, star, beta, 2.0, 0.3, 1.0));
    }
}

// ---------------------------------------------------------------- failures

const CellMatrix x52 = cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0.5}});
const CellMatrix f51 = cellColumn({1, 2, 3, 4, 5});
const CellMatrix e51 = cellColumn({0.1, 0.1, 0.1, 0.1, 0.1});
const CellMatrix e15 = cellRow({0.1, 0.1, 0.1, 0.1, 0.1});
const CellMatrix e1 = cells({{0.1}});
// A row of two values is one target in 2D. The 2 × 2 block could be two targets by rows or by
// columns.
const NCMatrix star2 = numberRow({0.5, 0.2});
const NCMatrix block22 = numbers({{1, 2}, {3, 4}});
const CellMatrix sameValues = cellColumn({2, 2, 2, 2});
const CellMatrix variedValues = cellColumn({1, 3, 2, 5});
const CellMatrix x41 = cellColumn({0, 1, 2, 3});

// n distinct numbers 0 .. n - 1, so the 1025 samples below are never duplicates.
std::vector<CellValue> oneToN(int n)
{
    std::vector<CellValue> cells;
    for (int i = 0; i < n; ++i)
        cells.emplace_back(i);
    return cells;
}

// Each case names a call and the text of the first check it fails. Each call is built to pass the
// earlier steps and fail several later ones, so only the order of the checks decides which text
// appears.
const FailureCase failureCases[] = {
    // The data shapes, then the shape of the errors, before everything else.
    {"DataBlock", [] { return GpRegressNd(7, 0, x52, cells({{1, 2, 3}, {4, 5, 6}}), e1, block22, {}, {}, {}, {}); },
     "#ERROR: inconsistent data sizes"},
    {"ErrorsAcrossValuesDown", [] { return GpRegressNd(7, 0, x52, f51, e15, block22, {}, {}, {}, {}); },
     "#ERROR: inconsistent data sizes"},
    {"ErrorsDownValuesAcross",
     [] { return GpRegressNd(3, 0, transposed(x52), transposed(f51), e51, star2, 1.0, 2.0, {}, {}); },
     "#ERROR: inconsistent data sizes"},
    {"ErrorsTooShort",
     [] { return GpRegressNd(3, 0, x52, f51, cellColumn({0.1, 0.1, 0.1, 0.1}), star2, 1.0, 2.0, {}, {}); },
     "#ERROR: inconsistent data sizes"},
    // Then the targets.
    {"AmbiguousTargetsBeforeTheErrorCell",
     [] { return GpRegressNd(7, 0, x52, f51, cells({{blank}}), block22, {}, {}, {}, {}); },
     "#ERROR: ambiguous output sizes"},
    {"SingleTargetIn2d", [] { return GpRegressNd(3, 0, x52, f51, e1, single(1), 1.0, 2.0, {}, {}); },
     "#ERROR: inconsistent output sizes"},
    // Then the samples.
    {"TooFewBeforeTheModel",
     [] { return GpRegressNd(7, 0, cells({{0, 0}, {1, 1}}), cellColumn({1, 2}), e1, star2, {}, {}, {}, {}); },
     "#ERROR: too few data, a minimum of 3 points are required in 2D"},
    {"Duplicates",
     [] { return GpRegressNd(7, 0, cells({{0, 0}, {1, 1}, {0, 0}}), cellColumn({1, 2, 3}), e1, star2, {}, {}, {}, {}); },
     "#ERROR: duplicates in the set of parameters"},
    // Too many samples for any model: refused before the power model's fit
    // (which would have failed on these equal values) goes over every pair.
    {"TooMuchDataBeforeTheFit",
     [] { return GpRegressNd(10, 0, cellColumn(oneToN(1025)), cellColumn(std::vector<CellValue>(1025, CellValue(2))),
                             e1, single(1), {}, {}, {}, {}); },
     "#ERROR: too much data for Kriging (Tip: use the SubKriging optional parameter)"},
    // Then the model.
    {"InvalidCode", [] { return GpRegressNd(7, 0, x52, f51, e51, star2, 1.0, 2.0, {}, {}); },
     "#ERROR: invalid variogram value"},
    {"SillAndNuggetEmpty", [] { return GpRegressNd(3, 0, x52, f51, e51, star2, 1.0, {}, {}, {}); },
     "#ERROR: Sill must be larger than Nugget (Sill > Nugget)"},
    {"RangeEmpty", [] { return GpRegressNd(3, 0, x52, f51, e51, star2, {}, 1.0, {}, {}); },
     "#ERROR: Range out of range (0 < Range)"},
    {"GaussianRangeEmpty", [] { return GpRegressNd(9, 0, x52, f51, e51, star2, {}, 1.0, 0.5, {}); },
     "#ERROR: Range out of range (0 < Range)"},
    {"SphericalSillEmptyBelowANegativeNugget",
     [] { return GpRegressNd(5, 0, x52, f51, e51, star2, 1.0, {}, -1.0, {}); },
     "#ERROR: SillOrAlpha out of range (0 < SillOrAlpha)"},
    {"PowerBothFittedOnEqualValues", [] { return GpRegressNd(10, 0, x41, sameValues, e1, single(1), {}, {}, {}, {}); },
     "#ERROR: SillOrAlpha out of range (0 < SillOrAlpha)"},
    {"PowerExponentFittedOnEqualValues",
     [] { return GpRegressNd(10, 0, x41, sameValues, e1, single(1), {}, 1.0, {}, {}); },
     "#ERROR: Range out of range (0 < Range)"},
    {"PowerExponentGivenAs2", [] { return GpRegressNd(10, 0, x52, f51, e51, star2, 2.0, {}, {}, {}); },
     "#ERROR: Beta out of range (1 <= Beta <= 1.99)"},
    {"PowerExponentGivenAs0_5", [] { return GpRegressNd(10, 1, x52, f51, e51, star2, 0.5, 3.0, 9.0, {}); },
     "#ERROR: Beta out of range (1 <= Beta <= 1.99)"},
    {"OtherCodesFitNothing", [] { return GpRegressNd(9, 0, x41, variedValues, e1, single(1), {}, {}, -1.0, {}); },
     "#ERROR: SillOrAlpha out of range (0 < SillOrAlpha)"},
    // Then the regression.
    {"TooMuchData", [] { return GpRegressNd(3, 0, cellColumn(oneToN(1025)), cellColumn(oneToN(1025)), e1, single(1),
                                            1.0, 2.0, {}, {}); },
     "#ERROR: too much data for Kriging (Tip: use the SubKriging optional parameter)"},
};

class GpFailureTest : public NoLeakWithParam<FailureCase> {};

TEST_P(GpFailureTest, FirstFailingStepDecidesTheText)
{
    // outcomeWithKit, so a case failing through a standard exception is compared the same way.
    EXPECT_EQ(outcomeWithKit(GetParam().call), failure(GetParam().text));
}

// Each case runs under its own name.
INSTANTIATE_TEST_SUITE_P(Regression, GpFailureTest, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpWorkers, TheSingularSystemIsReportedAndReleased)
{
    // Two samples 1e-9 apart under a Gaussian model of range 1 without nugget
    // or errors: their rows of the system agree to 1e-18.
    EXPECT_EQ(outcomeWithKit([] {
                  // Code 9 with range 1, sill 1 and one zero error. The expected text passes on
                  // the INFO that LAPACK's dsysvx reported for the system.
                  return GpRegressNd(9, 0, cellColumn({0, 1e-9, 1}), cellColumn({1, 2, 3}), cells({{0}}), single(0.5),
                                     1.0, 1.0, {}, {});
              }),
              failure("#ERROR: singular Kriging matrix (dsysvx INFO = 5)"));
}

// ---------------------------------------------------------------- GpVariogram

TEST_F(GpWorkers, GpVariogramIsTheModelAtTheLag)
{
    // Code 5 with lag 1, range 2, sill 3 and nugget 1: with h / a = 0.5, 1.5 × 0.5 - 0.5 × 0.125 =
    // 0.6875, times sill minus nugget (2) gives 1.375, plus the nugget gives 2.375.
    EXPECT_DOUBLE_EQ(GpVariogram(5, 1, 2, 3, 1.0), 2.375);
    // At lag 0 the model gives its nugget: 0 when empty, 0.5 when given.
    EXPECT_EQ(GpVariogram(3, 0, 2, 3, {}), 0);
    EXPECT_EQ(GpVariogram(3, 0, 2, 3, 0.5), 0.5);
    // For code 10 the range argument is the exponent and the sill the constant: 2 × 4^1.5 = 16.
    EXPECT_EQ(GpVariogram(10, 4, 1.5, 2, {}), 16);
    EXPECT_EQ(GpVariogram(9, 1, 1, 1, {}), gaussianVariogram(1, 1, 0, 1));
    // The lag is used as it stands, a negative one included.
    EXPECT_EQ(GpVariogram(3, -1, 2, 3, {}), exponentialVariogram(2, 3, 0, -1));
    // A negative lag raised to the exponent 1.5 gives NaN, which is returned as it stands.
    EXPECT_TRUE(std::isnan(GpVariogram(10, -1, 1.5, 2, {})));
    // GpVariogram reports a bad model by throwing, so it is wrapped in a CellMatrix for outcomeOf:
    // code 7 is not a model, sill 1 equals nugget 1, and exponent 2 lies outside 1 to 1.99.
    EXPECT_EQ(outcomeOf([] { return CellMatrix(CellValue(GpVariogram(7, 1, 1, 1, {}))); }),
              failure("#ERROR: invalid variogram value"));
    EXPECT_EQ(outcomeOf([] { return CellMatrix(CellValue(GpVariogram(3, 1, 1, 1, 1.0))); }),
              failure("#ERROR: Sill must be larger than Nugget (Sill > Nugget)"));
    EXPECT_EQ(outcomeOf([] { return CellMatrix(CellValue(GpVariogram(10, 1, 2, 1, {}))); }),
              failure("#ERROR: Beta out of range (1 <= Beta <= 1.99)"));
}

// ---------------------------------------------------------------- lack of memory

const CellMatrix xMemory = pointsByRows(x3, 3);
const CellMatrix fMemory = valueColumn(f3);
const CellMatrix errMemory = valueColumn(err3);
const NCMatrix starMemory = targetsByRows(star3, 3);

// Code 10 with both power parameters fitted, scaling 1 and errors asked, so the call passes
// through the fits, the scaling and gpRegress with standard errors.
CellMatrix memoryCall()
{
    return GpRegressNd(10, 1, xMemory, fMemory, errMemory, starMemory, {}, {}, 0.1, 1.0);
}

// The engine's blocks of a call, in order: the record, the buffer of the
// target check, the seven arrays, dataErr, starErr, the buffer of the sample
// check and its two work arrays (without which it still answers), the
// worker's buffer, the four arrays of the system and the two vectors of
// gpRegress. Each failing allocation ends the call with its text, or with the
// kit's failure for a buffer, and leaves nothing behind.
TEST_F(GpWorkers, EveryFailedEngineAllocationIsReportedAndReleasesEverything)
{
    // Counting the blocks listed above gives 1 + 1 + 7 + 2 + 1 + 2 + 1 + 4 + 2 = 21. Blocks 1, 11
    // and 14 are the buffers that fail with the kit's text, and 12 and 13 are the work arrays
    // whose loss still gives an answer.
    expectEachEngineBlockRefusedCleanly(memoryCall, 21, {1, 11, 14}, {12, 13});
}

TEST_F(GpWorkers, AResultThatCannotBeCreatedReleasesEverything)
{
    // Here it is the program's own new, rather than the engine's blocks, that is made to fail, and
    // nothing may remain after.
    expectEachFailedNewReleasesEverything(memoryCall, 1000, false);
}

} // namespace
