#include "engine/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Frees maxKeptEngineBlocks new blocks of nbBytes, which then are all that
// the cache keeps, whatever earlier tests left in it.
void fillCacheWith(std::size_t nbBytes)
{
    std::vector<void*> blocks;
    for (int i = 0; i < maxKeptEngineBlocks; ++i)
        blocks.push_back(engineAlloc(nbBytes));
    for (void* block : blocks)
        engineFree(block);
}

} // namespace

// A large block freed by one call is the next call's block of its size, and
// is not counted live while kept. It serves a request that takes, header
// included, from half of it to all of it, and none below the size from which
// blocks are kept. Large means from the arrays of a call on some ten
// thousand cells (about 100 KB) to those of a million cells.
TEST(EngineHeap, KeepsLargeFreedBlocksForRequestsOfAboutTheirSize)
{
    if (!engineKeepsFreedBlocks())
        GTEST_SKIP() << "this build hands every block back to the heap";
    const std::int64_t liveBefore = nbLiveEngineBlocks();
    // The other kept blocks serve none of the requests below.
    fillCacheWith(megabyte);

    for (const std::size_t size : {oddBytes, std::size_t{96 * 1024 + 8 * 1237}}) {
        void* first = engineAlloc(size);
        ASSERT_NE(first, nullptr);
        engineFree(first);
        EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);

        // Had the heap got the block back, this would take its place.
        void* heapBlock = std::malloc(size + engineBlockHeaderBytes);
        void* again = engineAlloc(size);
        EXPECT_EQ(again, first) << size;
        std::free(heapBlock);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again) % alignof(double), 0u);
        engineFree(again);

        // For the larger block the least request served is half of it; for
        // the smaller, the least that a block is kept for.
        const std::size_t least =
            std::max((size + engineBlockHeaderBytes) / 2, minKeptEngineBlockBytes) - engineBlockHeaderBytes;
        const struct {
            std::size_t nbBytes;
            bool served;
        } requests[] = {{size, true}, {least, true}, {least - 1, false}, {size + 1, false}};
        for (const auto& request : requests) {
            const std::int64_t nbKept = nbKeptEngineBlocks();
            void* block = engineAlloc(request.nbBytes);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block == first, request.served) << size << ", request of " << request.nbBytes;
            // A request that is not served takes no other kept block either.
            EXPECT_EQ(nbKeptEngineBlocks(), nbKept - (request.served ? 1 : 0))
                << size << ", request of " << request.nbBytes;
            engineFree(block);
        }
    }
    EXPECT_EQ(nbLiveEngineBlocks(), liveBefore);
}

// Past maxKeptEngineBlocks, freeing a block releases the oldest kept one.
// Blocks from minKeptEngineBlockBytes on are kept, smaller ones never.
TEST(EngineHeap, KeepsAtMostTheCappedNumberOfBlocks)
{
    if (!engineKeepsFreedBlocks())
        GTEST_SKIP() << "this build hands every block back to the heap";
    constexpr int nbReleased = 4;
    constexpr std::size_t size = minKeptEngineBlockBytes - engineBlockHeaderBytes;  // the least kept
    // Kept blocks of a megabyte serve none of the requests below, which then
    // come fresh from the heap, of exactly their size.
    fillCacheWith(megabyte);
    std::vector<void*> blocks;
    for (int i = 0; i < maxKeptEngineBlocks + nbReleased; ++i) {
        blocks.push_back(engineAlloc(size));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (void* block : blocks)
        engineFree(block);
    EXPECT_EQ(nbKeptEngineBlocks(), maxKeptEngineBlocks);
    EXPECT_EQ(nbKeptEngineBytes(), maxKeptEngineBlocks * minKeptEngineBlockBytes);

    // One byte less is not kept, and releases none of those kept.
    engineFree(engineAlloc(size - 1));
    EXPECT_EQ(nbKeptEngineBlocks(), maxKeptEngineBlocks);
    EXPECT_EQ(nbKeptEngineBytes(), maxKeptEngineBlocks * minKeptEngineBlockBytes);

    // The blocks kept are the last freed, and they come back last freed first.
    for (std::size_t i = blocks.size(); i-- > nbReleased;)
        EXPECT_EQ(engineAlloc(size), blocks[i]) << i;
    EXPECT_EQ(nbKeptEngineBlocks(), 0);
    for (std::size_t i = nbReleased; i < blocks.size(); ++i)
        engineFree(blocks[i]);
}

// The kept blocks stay within maxKeptEngineBytes in all: freeing a block that
// would pass it releases the oldest kept ones, and a block larger than the
// whole of it is not kept. The blocks are large but their pages untouched.
TEST(EngineHeap, KeepsAtMostTheCappedNumberOfBytes)
{
    if (!engineKeepsFreedBlocks())
        GTEST_SKIP() << "this build hands every block back to the heap";
    // Three blocks of two fifths of the cap: the third releases the first.
    const std::size_t size = maxKeptEngineBytes / 5 * 2;
    fillCacheWith(megabyte);  // as above: the blocks come fresh from the heap
    void* blocks[3];
    for (void*& block : blocks) {
        block = engineAlloc(size);
        ASSERT_NE(block, nullptr);
    }
    for (void* block : blocks)
        engineFree(block);
    EXPECT_LE(nbKeptEngineBytes(), maxKeptEngineBytes);
    EXPECT_EQ(nbKeptEngineBlocks(), 2);
    EXPECT_EQ(nbKeptEngineBytes(), 2 * (size + engineBlockHeaderBytes));

    const std::size_t nbKeptBytes = nbKeptEngineBytes();
    void* tooLarge = engineAlloc(maxKeptEngineBytes + 1 - engineBlockHeaderBytes);
    ASSERT_NE(tooLarge, nullptr);
    engineFree(tooLarge);
    EXPECT_EQ(nbKeptEngineBlocks(), 2);
    EXPECT_EQ(nbKeptEngineBytes(), nbKeptBytes);

    EXPECT_EQ(engineAlloc(size), blocks[2]);
    EXPECT_EQ(engineAlloc(size), blocks[1]);
    EXPECT_EQ(nbKeptEngineBytes(), 0u);
    // Back to the heap rather than kept for later tests: the small blocks
    // kept after them release them.
    engineFree(blocks[1]);
    engineFree(blocks[2]);
    fillCacheWith(megabyte);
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
