// Returned values live in the calling thread's scratch memory: valid until
// that thread's next outermost call, whatever other threads do.
#include <atomic>
#include <thread>

#include "tests/host/host_fixture.h"

using namespace hosttest;

namespace {

using ScratchMemory = HostTest;

TEST_P(ScratchMemory, ResultStaysValidUntilTheThreadsNextOutermostCall)
{
    const WorksheetValue square = value("{0,1;2,3}");
    const xlhost::CallResult first = excel->call("TestMatrix", {number(2), number(2)});
    ASSERT_TRUE(first.excelValue);

    // Other threads' calls leave this thread's value alone.
    std::thread other([&] {
        for (int i = 0; i < 20; ++i)
            excel->call("TestMatrix", {number(3), number(5)});
    });
    other.join();
    EXPECT_EQ(excel->read(first.excelValue), square);

    // A call made while this thread is inside an entry point (Excel calling
    // back into the add-in during a conversion) is not outermost: it
    // recycles nothing, and its value outlives the outer call.
    std::optional<xlhost::CallResult> inner;
    excel->setCoerceHook([&] {
        if (!inner)
            inner = excel->call("TestMatrix", {number(3), number(1)});
    });
    const xlhost::CallResult outer = excel->call("TestTargetRange", {value("{\"7\",8}")});
    excel->setCoerceHook(nullptr);
    ASSERT_TRUE(inner && inner->excelValue);
    EXPECT_EQ(excel->read(inner->excelValue), value("{0;1;2}"));
    EXPECT_EQ(excel->read(outer.excelValue), value("{7,8}"));

    // The next outermost call recycles: its value takes the place of the last one.
    const xlhost::CallResult again = excel->call("TestMatrix", {number(2), number(2)});
    const xlhost::CallResult thenAgain = excel->call("TestMatrix", {number(2), number(2)});
    EXPECT_EQ(again.excelValue, thenAgain.excelValue);
    EXPECT_EQ(excel->read(thenAgain.excelValue), square);
}

// A failure text is built after the scope was left and lives as long.
TEST_P(ScratchMemory, FailureTextLivesLikeAResult)
{
    const xlhost::CallResult failure = excel->call("TestThrow", {number(7)});
    const xlhost::CallResult next = excel->call("TestThrow", {number(7)});
    EXPECT_EQ(failure.excelValue, next.excelValue);
    EXPECT_EQ(excel->read(next.excelValue), text("#ERROR: buffer text 7"));
}

TEST_P(ScratchMemory, ThreadsCallAtOnce)
{
    constexpr int nbThreads = 8;
    constexpr int nbRounds = 60;
    std::atomic<int> nbWrong{0};
    std::atomic<int> nbReady{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nbThreads; ++t) {
        threads.emplace_back([&, t] {
            ++nbReady;
            while (nbReady.load() < nbThreads) {
            }
            const auto expect = [&](const xlhost::CallResult& result, const WorksheetValue& expected) {
                if (!result.value || !(*result.value == expected))
                    ++nbWrong;
            };
            for (int round = 0; round < nbRounds; ++round) {
                const double k = t * 1000 + round;
                const auto texts = array(1, 3, {text(std::to_string(k)), number(k + 1), logical(true)});
                expect(excel->call("TestMatrix", {number(1 + t % 3), number(2)}),
                       t % 3 == 0   ? value("{0,1}")
                       : t % 3 == 1 ? value("{0,1;2,3}")
                                    : value("{0,1;2,3;4,5}"));
                expect(excel->call("TestThrow", {number(7)}), text("#ERROR: buffer text 7"));
                expect(excel->call("TestInterp1d", {number(k), value("{1;2}"), value("{1;2}"), texts, number(k)}),
                       array(1, 8,
                             {number(k), number(2), number(1), number(2), number(1), number(1), number(3),
                              number(k)}));
                expect(excel->call("TestTargetRange", {texts}), array(1, 3, {number(k), number(k + 1), number(1)}));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(nbWrong.load(), 0);
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
}

INSTANTIATE_FOR_BOTH_GENERATIONS(ScratchMemory);

} // namespace
