#include "engine/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t megabyte = std::size_t{1} << 20;

// Sizes no other test asks for, so that the blocks kept from earlier tests
// never fit these requests better.
constexpr std::size_t oddBytes = 8 * megabyte + 8 * 1237;

} // namespace

// A large block freed by one call is the next call's block of its size, and
// is not counted live while kept; a block far larger than a request is not
// handed out for it. Large means from the arrays of a call on some ten
// thousand cells (about 100 KB) to those of a million cells.
TEST(EngineHeap, KeepsLargeFreedBlocksForRequestsOfAboutTheirSize)
{
    if (!engineKeepsFreedBlocks())
        GTEST_SKIP() << "this build hands every block back to the heap";
    const std::int64_t liveBefore = nbLiveEngineBlocks();

    for (const std::size_t size : {oddBytes, std::size_t{96 * 1024 + 8 * 1237}}) {
        void* first = engineAlloc(size);
        ASSERT_NE(first, nullptr);
        engineFree(first);
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);

        // Had the heap got the block back, this would take its place.
        void* heapBlock = std::malloc(size + 16);
        void* again = engineAlloc(size);
        EXPECT_EQ(again, first) << size;
        std::free(heapBlock);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again) % alignof(double), 0u);
        engineFree(again);
        void* smaller = engineAlloc(size / 4);  // the kept block would be four times larger
        EXPECT_NE(smaller, first) << size;
        engineFree(smaller);
    }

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

// Kept blocks serve every thread.
TEST(EngineHeapConcurrency, ABlockFreedOnOneThreadServesAnother)
{
    if (!engineKeepsFreedBlocks())
        GTEST_SKIP() << "this build hands every block back to the heap";
    void* first = engineAlloc(oddBytes + 8);
    engineFree(first);
    void* again = nullptr;
    std::thread([&] {
        again = engineAlloc(oddBytes + 8);
        engineFree(again);
    }).join();
    EXPECT_EQ(again, first);
}

// An injected failure comes before any kept block is looked at.
TEST(EngineHeap, InjectedFailuresRefuseKeptBlocksToo)
{
    engineFree(engineAlloc(4 * megabyte));
    AllocationFailureScope failure(0);
    EXPECT_EQ(engineAlloc(4 * megabyte), nullptr);
}
