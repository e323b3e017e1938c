/*
 * Exercises `TempMemory`, a scratch allocator that hands out blocks until `recycle` makes all of
 * its storage reusable at once. Blocks keep their alignment, do not overlap and come
 * value-initialised. A request larger than a chunk is served whole. `TempMemoryScope` tracks a
 * per-thread nesting depth: entering at depth 0 recycles that thread's memory, while deeper
 * entries and every exit release nothing. So blocks outlive their scope until the next outermost
 * scope begins. `releaseAllThreads` starts each thread over with empty memory.
 */
#include "xlkit/temp_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

namespace {

using xlkit::TempMemory;
using xlkit::TempMemoryScope;

TEST(TempMemory, BlocksAreAlignedAndDistinct)
{
    TempMemory memory;
    char* text = memory.allocateArray<char>(3);
    auto* numbers = memory.allocateArray<double>(4);
    // An explicit 64-byte alignment, stricter than any of the element types above.
    void* wide = memory.allocate(10, 64);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(numbers) % alignof(double), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
    // The doubles must start past the three chars, so the blocks do not overlap even when padding
    // is added for alignment.
    EXPECT_GE(reinterpret_cast<char*>(numbers), text + 3);
    EXPECT_EQ(numbers[3], 0.0);  // value-initialised
    // A block larger than a chunk, and what follows it, are whole too.
    auto* big = memory.allocateArray<std::uint8_t>(1 << 20);
    std::memset(big, 0xAB, 1 << 20);
    // Allocated after the large block, to show that the allocator keeps serving from a fresh
    // place.
    auto* after = memory.allocateArray<int>(100);
    after[99] = 1;
    EXPECT_EQ(big[(1 << 20) - 1], 0xAB);
    // The total is 1 MiB plus 100 four-byte ints, which is at least 400 bytes. Smaller earlier
    // blocks and padding can only add to it.
    EXPECT_GE(memory.nbBytesInUse(), (1u << 20) + 400u);
}

TEST(TempMemory, RecycleReusesTheStorage)
{
    TempMemory memory;
    void* first = memory.allocate(100);
    memory.recycle();
    EXPECT_EQ(memory.nbBytesInUse(), 0u);
    // After `recycle`, the first request of the same size gets the same address back.
    EXPECT_EQ(memory.allocate(100), first);
    // After a call that needed several chunks, one chunk holds as much.
    memory.allocate(200 * 1024);
    memory.allocate(200 * 1024);
    memory.recycle();
    void* a = memory.allocate(200 * 1024);
    void* b = memory.allocate(200 * 1024);
    // Both blocks now come from one region back to back, with exactly 200 × 1024 bytes between
    // their starts. So after recycling, storage that was spread over several chunks is reused as
    // one chunk.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 200 * 1024);
}

// Entering at depth 0 recycles the thread's scratch memory; entering deeper
// and leaving release nothing.
TEST(TempMemory, DepthRule)
{
    EXPECT_EQ(TempMemory::depth(), 0);
    void* outer = nullptr;
    void* inner = nullptr;
    {
        const TempMemoryScope scope;
        EXPECT_EQ(TempMemory::depth(), 1);
        // Allocated at depth 1; it stays handed out after this scope ends.
        outer = TempMemory::forThisThread().allocate(64);
        {
            // Entering at depth 1 does not recycle, so `outer` is not reused for `inner`.
            const TempMemoryScope nested;
            EXPECT_EQ(TempMemory::depth(), 2);
            inner = TempMemory::forThisThread().allocate(64);
        }
        EXPECT_NE(inner, outer);
        EXPECT_EQ(TempMemory::depth(), 1);
    }
    EXPECT_EQ(TempMemory::depth(), 0);
    // Both blocks are still handed out after the outermost scope ended.
    EXPECT_GE(TempMemory::forThisThread().nbBytesInUse(), 128u);
    {
        const TempMemoryScope next;
        EXPECT_EQ(TempMemory::forThisThread().nbBytesInUse(), 0u);
        // Entering at depth 0 recycled the memory, so the first 64-byte block lands where `outer`
        // was.
        EXPECT_EQ(TempMemory::forThisThread().allocate(64), outer);
    }
    TempMemory::leaveScope();  // leaving at depth 0 stays at 0
    EXPECT_EQ(TempMemory::depth(), 0);
}

TEST(TempMemory, EachThreadHasItsOwn)
{
    TempMemory* mine = &TempMemory::forThisThread();
    TempMemory* theirs = nullptr;
    int theirDepth = -1;
    // Raises this thread's depth to 1; the other thread still reports 0.
    const TempMemoryScope scope;
    std::thread([&] {
        theirs = &TempMemory::forThisThread();
        theirDepth = TempMemory::depth();
    }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirDepth, 0);
    EXPECT_EQ(&TempMemory::forThisThread(), mine);
}

TEST(TempMemory, ReleasingAllThreadsGivesFreshMemory)
{
    TempMemory::forThisThread().allocate(100);
    // Afterwards this thread's memory reports nothing in use, even though 100 bytes were handed
    // out just before.
    TempMemory::releaseAllThreads();
    EXPECT_EQ(TempMemory::forThisThread().nbBytesInUse(), 0u);
}

} // namespace
