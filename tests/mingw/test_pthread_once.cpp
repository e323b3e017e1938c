// std::call_once whose function throws, in the Windows builds: the flag stays
// usable on every thread, as C++ specifies (winpthreads' own pthread_once
// leaves it locked for good).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The call, on a thread of its own; a call that has not returned within the
// limit ends the program, which could not go on.
int callOnOtherThread(std::once_flag& flag, int value)
{
    auto result = std::async(std::launch::async, [&flag, value] {
        int ran = 0;
        std::call_once(flag, [&] { ran = value; });
        return ran;
    });
    if (result.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        std::fprintf(stderr, "std::call_once did not return: the flag stays locked\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    return result.get();
}

void callThatThrows(std::once_flag& flag)
{
    EXPECT_THROW(std::call_once(flag, [] { throw std::runtime_error("no value"); }), std::runtime_error);
}

TEST(CallOnce, FunctionThatThrowsLeavesTheFlagUncalled)
{
    std::once_flag flag;
    callThatThrows(flag);
    int ran = 0;
    std::call_once(flag, [&] { ran = 1; });  // runs again
    std::call_once(flag, [&] { ran = 2; });  // now done
    EXPECT_EQ(ran, 1);
}

// The threads below stand for Excel's calculation threads.
TEST(CallOnceConcurrency, FunctionThatThrowsLeavesTheFlagUncalledForOtherThreads)
{
    std::once_flag flag;
    callThatThrows(flag);
    EXPECT_EQ(callOnOtherThread(flag, 1), 1);
    EXPECT_EQ(callOnOtherThread(flag, 2), 0);
}

// CGAL's lazy numbers free their flags and build new ones at the same
// addresses all the time.
TEST(CallOnceConcurrency, FlagBuiltWhereOneThrewIsNew)
{
    alignas(std::once_flag) unsigned char place[sizeof(std::once_flag)];
    auto* flag = new (place) std::once_flag;
    callThatThrows(*flag);
    flag->~once_flag();
    flag = new (place) std::once_flag;
    EXPECT_EQ(callOnOtherThread(*flag, 3), 3);
    flag->~once_flag();
}

// Calls on one flag from many threads run the function once; nested calls
// on other flags inside it are free to run.
TEST(CallOnceConcurrency, ManyThreadsRunTheFunctionOnce)
{
    for (int round = 0; round < 50; ++round) {
        std::once_flag outer;
        std::once_flag inner;
        std::atomic<int> nbRuns{0};
        std::atomic<int> nbThrows{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                try {
                    std::call_once(outer, [&] {
                        // The first run throws; another thread runs it again.
                        if (nbThrows.fetch_add(1) == 0)
                            throw std::runtime_error("first run");
                        std::call_once(inner, [&] { ++nbRuns; });
                        ++nbRuns;
                    });
                } catch (const std::runtime_error&) {
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(nbRuns.load(), 2) << round;
        EXPECT_EQ(nbThrows.load(), 2) << round;
    }
}

} // namespace
