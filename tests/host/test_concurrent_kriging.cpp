// Kriging systems of about a thousand samples solved by many calculation
// threads at once: every answer equals the single-thread answer, bit for bit.
// Small systems never reach the blocked BLAS paths that large ones take, so
// this case is a large one: 1006 samples of three parameters, 20 targets.
// ThreadSanitizer cannot see inside LAPACK and BLAS; this test can, in the
// optimised build.
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/host/tavlera_fixture.h"

using namespace hosttest;

namespace {

xlhost::Formula formulaFromFile(const std::string& path)
{
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return xlhost::parseFormula(text.substr(0, text.find_last_not_of("\r\n") + 1));
}

using ConcurrentKriging = TavleraTest;

TEST_P(ConcurrentKriging, SixteenThreadsSolvingLargeSystemsGetWhatOneThreadGets)
{
    const xlhost::Formula formula = formulaFromFile(TAVLERA_TEST_DATA "/kriging-1006-samples.txt");
    ASSERT_EQ(formula.arguments.size(), 10u);
    const std::optional<WorksheetValue> expected = call(formula.function, formula.arguments);
    ASSERT_TRUE(expected && expected->isArray()) << (expected ? xlhost::format(*expected) : "null");
    ASSERT_EQ(expected->nbColumns(), 20u);
    ASSERT_TRUE((*expected)(0, 0).isNumber()) << xlhost::format(*expected);

    constexpr int nbThreads = 16;
    constexpr int nbRounds = 8;
    std::atomic<int> nbReady{0};
    std::atomic<int> nbWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nbThreads; ++t) {
        threads.emplace_back([&] {
            ++nbReady;
            while (nbReady.load() < nbThreads)
                std::this_thread::yield();
            for (int round = 0; round < nbRounds; ++round)
                if (excel->call(formula.function, formula.arguments).value != expected)
                    ++nbWrong;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(nbWrong.load(), 0) << "of " << nbThreads * nbRounds << " answers";
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
}

// The generation of Excel's values plays no part in the solver.
INSTANTIATE_TEST_SUITE_P(Generations, ConcurrentKriging, ::testing::Values(newGeneration), generationName);

} // namespace
