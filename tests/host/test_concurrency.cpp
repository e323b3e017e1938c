// Excel's calculation threads calling every worksheet function at once get
// what a single thread gets, bit for bit.
#include <atomic>
#include <cmath>
#include <thread>

#include "tests/host/tavlera_fixture.h"

using namespace hosttest;

namespace {

// Points spread over [0, 10)^nbDim without repeats (a Kronecker sequence),
// one point per row, and a smooth function of them as a column.
WorksheetValue points(int nbPoints, int nbDim)
{
    // Step d moves dimension d, so row k holds 10 times the fractional part of k times each step;
    // row 1 of dimension 0 is about 6.18.
    static const double steps[] = {0.6180339887, 0.4142135624, 0.7320508076, 0.2360679775};
    std::vector<WorksheetValue> cells;
    for (int k = 1; k <= nbPoints; ++k)
        for (int d = 0; d < nbDim; ++d)
            cells.push_back(number(10 * std::fmod(k * steps[d], 1.0)));
    return array(static_cast<std::size_t>(nbPoints), static_cast<std::size_t>(nbDim), std::move(cells));
}

// One value per row: the sum over its columns d of sin(x * (d + 1) * 0.3); a one-column row of
// 6.18 gives about sin(1.854), 0.96.
WorksheetValue values(const WorksheetValue& x)
{
    std::vector<double> f;
    for (std::size_t i = 0; i < x.nbRows(); ++i) {
        double sum = 0;
        for (std::size_t d = 0; d < x.nbColumns(); ++d)
            sum += std::sin(x(i, d).asNumber() * (d + 1) * 0.3);
        f.push_back(sum);
    }
    return WorksheetValue::column(f);
}

// Column d of x as a column of its own, the form the functions with one range per parameter take.
WorksheetValue parameter(const WorksheetValue& x, std::size_t d)
{
    std::vector<double> column;
    for (std::size_t i = 0; i < x.nbRows(); ++i)
        column.push_back(x(i, d).asNumber());
    return WorksheetValue::column(column);
}

// Cell (i, j) is sin(0.7 j) + 0.1 i²; cell (2, 0) is 0.4.
WorksheetValue table(std::size_t nbRows, std::size_t nbColumns)
{
    std::vector<WorksheetValue> cells;
    for (std::size_t i = 0; i < nbRows; ++i)
        for (std::size_t j = 0; j < nbColumns; ++j)
            cells.push_back(number(std::sin(0.7 * static_cast<double>(j)) + 0.1 * static_cast<double>(i * i)));
    return array(nbRows, nbColumns, std::move(cells));
}

struct Formula {
    std::string function;
    std::vector<WorksheetValue> arguments;
};

// One formula per function, each with some work to do, and one refusal.
std::vector<Formula> formulas()
{
    // Sample counts per dimension; x2 serves Interp2d, GpRegressNd and CsApprox2d alike.
    const WorksheetValue x1 = points(30, 1), x2 = points(60, 2), x3 = points(40, 3), x4 = points(40, 4);
    const WorksheetValue f1 = values(x1), f2 = values(x2), f3 = values(x3), f4 = values(x4);
    const WorksheetValue axis0 = value("{0,1,2,3,4,5,6,7}"), axis1 = value("{0;1.5;3;4.5;6;7.5}");
    const WorksheetValue fTable = table(6, 8);
    const WorksheetValue starRow = value("{0.5,2.5,4.5,6.5,8.5}"), starColumn = value("{1;3;5;7}");
    return {
        {"Interp1d", {number(1.5), x1, f1, value("{0.5,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5}"), number(8)}},
        {"Interp2d", {number(-3), number(0), parameter(x2, 0), parameter(x2, 1), f2, starRow, starColumn}},
        {"Interp2dTab", {number(1.5), number(1), axis0, axis1, fTable, value("{0.3,3.3,6.3}"), starColumn}},
        {"Interp3d", {number(1.5), number(1), parameter(x3, 0), parameter(x3, 1), parameter(x3, 2), f3, starRow,
                      starRow, starColumn, number(10)}},
        {"Interp4d", {number(0), number(0), parameter(x4, 0), parameter(x4, 1), parameter(x4, 2), parameter(x4, 3),
                      f4, starRow, number(3), starColumn, number(6)}},
        {"InterpNd", {number(100), number(1), x3, f3, value("{1,2,3;4,5,6;7,8,9;2,4,6;9,1,5}")}},
        {"GpRegressNd", {number(10), number(1), x2, f2, number(0.01), value("{1,2;3,4;5,6;7,8;9,1;2,9}"),
                         missing(), missing(), number(0), number(1)}},
        {"GpVariogram", {number(5), number(1.3), number(2), number(3), number(0.5)}},
        {"GpStatsNd", {number(6), number(1), x3, f3}},
        {"CsApprox2d",
         {number(5), number(140), number(0), parameter(x2, 0), parameter(x2, 1), f2, starRow, starColumn}},
        {"CsApprox2dTab", {number(5), number(140), number(1), axis0, axis1, fTable, starRow, starColumn}},
        {"Interp2d",
         {number(0), number(0), value("{1;2;1}"), value("{1;2;1}"), value("{1;2;3}"), number(1), number(1)}},
    };
}

using Concurrency = TavleraTest;

TEST_P(Concurrency, EightThreadsGetWhatOneThreadGets)
{
    const std::vector<Formula> sheet = formulas();
    std::vector<std::optional<WorksheetValue>> expected;
    for (const Formula& formula : sheet) {
        expected.push_back(call(formula.function, formula.arguments));
        ASSERT_TRUE(expected.back()) << formula.function;
        // An array, a number or the duplicates text are the accepted single-thread answers;
        // anything else would make the threaded comparison meaningless.
        EXPECT_TRUE(expected.back()->isArray() || expected.back()->isNumber() ||
                    expected.back()->asText().starts_with("#ERROR: duplicates"))
            << formula.function << ": " << xlhost::format(*expected.back());
    }

    constexpr int nbThreads = 8;
    constexpr int nbRounds = 25;
    // A spin barrier: no thread starts calling until all eight exist, so calls overlap as much as
    // possible.
    std::atomic<int> nbReady{0};
    std::atomic<int> nbWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nbThreads; ++t) {
        threads.emplace_back([&, t] {
            ++nbReady;
            while (nbReady.load() < nbThreads)
                std::this_thread::yield();
            for (int round = 0; round < nbRounds; ++round) {
                // Each thread goes through the sheet from its own starting point.
                for (std::size_t i = 0; i < sheet.size(); ++i) {
                    // Each thread starts at a different place in the sheet. With t = 3, round = 2
                    // and twelve formulas, i = 0 calls formula 5.
                    const std::size_t k = (i + static_cast<std::size_t>(t + round)) % sheet.size();
                    // The whole optional answer is compared, so a null answer, a different shape
                    // or a single bit of difference in a number all count as wrong.
                    if (excel->call(sheet[k].function, sheet[k].arguments).value != expected[k])
                        ++nbWrong;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(nbWrong.load(), 0);
    // Every value the add-in handed back to Excel must have been freed after the threaded calls.
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
}

INSTANTIATE_FOR_BOTH_GENERATIONS(Concurrency);

} // namespace
