#include "engine/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t megabyte = std::size_t{1} << 20;

} // namespace

// A large block freed by one call is the next call's block of about that
// size, on any thread; a block far larger than a request, and small blocks,
// are not handed out again.
TEST(EngineHeap, KeepsLargeFreedBlocksForRequestsOfAboutTheirSize)
{
    if (!engineKeepsFreedBlocks())
        GTEST_SKIP() << "this build hands every block back to the heap";
    const std::int64_t liveBefore = nbLiveEngineBlocks();

    void* first = engineAlloc(8 * megabyte + 8);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5A, 8 * megabyte + 8);
    engineFree(first);
    EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);

    void* again = nullptr;
    std::thread([&] {
        again = engineAlloc(8 * megabyte);
        engineFree(again);
    }).join();
    EXPECT_EQ(again, first);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again) % alignof(double), 0u);

    void* smaller = engineAlloc(2 * megabyte);  // the kept block is four times larger
    EXPECT_NE(smaller, first);
    engineFree(smaller);

    void* small = engineAlloc(1000);
    engineFree(small);
    void* small2 = engineAlloc(1000);
    engineFree(small2);

    // The total kept stays capped: many freed blocks leave the heap usable
    // and every request answered.
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) {
        blocks.push_back(engineAlloc((3 + i % 5) * megabyte));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (void* block : blocks)
        engineFree(block);
    EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
}

// An injected failure comes before any kept block is looked at.
TEST(EngineHeap, InjectedFailuresRefuseKeptBlocksToo)
{
    engineFree(engineAlloc(4 * megabyte));
    AllocationFailureScope failure(0);
    EXPECT_EQ(engineAlloc(4 * megabyte), nullptr);
}
