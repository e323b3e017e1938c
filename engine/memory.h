// Heap seam of the engine.
//
// Every block the engine obtains (the DataSet record, its arrays, error
// buffers and the work arrays of every method) comes from engineAlloc and
// goes back through engineFree. Tests make a chosen allocation fail through
// AllocationFailureScope, so the out-of-memory paths run without exhausting
// the machine. The failure counter is per thread, so concurrent tests and
// worksheet calls never see each other's injected failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

// A raw heap block of nbBytes, or null when the heap (or an injected failure)
// refuses it. A request of 0 bytes still returns a distinct block.
void* engineAlloc(std::size_t nbBytes) noexcept;

// Releases a block from engineAlloc; null does nothing. A block of 64 KB or
// more, its header included (minKeptEngineBlockBytes), is kept rather than
// handed back to the heap, and serves a later request of 64 KB or more that,
// header included, is from half its size to all of it (see
// engine/memory.cpp). At most maxKeptEngineBlocks blocks, of
// maxKeptEngineBytes in all, are kept: the oldest are released to make room,
// and a block larger than maxKeptEngineBytes is not kept.
void engineFree(void* block) noexcept;

// Whether engineFree keeps large blocks (not under AddressSanitizer, which
// must see every block freed).
[[nodiscard]] bool engineKeepsFreedBlocks() noexcept;

// Every block carries a header of this size ahead of the bytes requested;
// the sizes and totals of kept blocks count it.
inline constexpr std::size_t engineBlockHeaderBytes = 16;
inline constexpr std::size_t minKeptEngineBlockBytes = std::size_t{64} << 10;
inline constexpr int maxKeptEngineBlocks = 16;
inline constexpr std::size_t maxKeptEngineBytes = (sizeof(void*) == 8 ? std::size_t{256} : std::size_t{64}) << 20;

// nbElements elements of T, or null on failure. A negative count, or one whose
// size in bytes does not fit in size_t, is a failure too.
template <class T>
T* engineAllocArray(std::int64_t nbElements) noexcept
{
    if (nbElements < 0 ||
        static_cast<std::uint64_t>(nbElements) > std::numeric_limits<std::size_t>::max() / sizeof(T))
        return nullptr;
    return static_cast<T*>(engineAlloc(static_cast<std::size_t>(nbElements) * sizeof(T)));
}

struct EngineFreeDeleter {
    void operator()(void* block) const noexcept { engineFree(block); }
};

// A work array from the engine's heap, released through engineFree.
template <class T>
using EngineArray = std::unique_ptr<T[], EngineFreeDeleter>;

// nbElements elements from engineAllocArray; empty when the heap refuses.
template <class T>
EngineArray<T> allocEngineArray(std::int64_t nbElements) noexcept
{
    return EngineArray<T>(engineAllocArray<T>(nbElements));
}

// Test seam: while an AllocationFailureScope lives on a thread, the
// nbAllocationsBeforeFailure + 1-th engineAlloc of that thread fails (0: the
// next one), and so does every later one when failAllAfter is set.
class AllocationFailureScope
{
public:
    explicit AllocationFailureScope(int nbAllocationsBeforeFailure, bool failAllAfter = false) noexcept;
    ~AllocationFailureScope();
    AllocationFailureScope(const AllocationFailureScope&) = delete;
    AllocationFailureScope& operator=(const AllocationFailureScope&) = delete;

    // Number of engineAlloc calls on this thread since the scope began.
    [[nodiscard]] int nbAllocations() const noexcept;

private:
    int savedCountdown_;
    bool savedFailAll_;
    int startCount_;
};

// Number of blocks engineAlloc gave this thread less those the thread passed
// to engineFree, kept or not (tests use it to show that a path released
// everything it obtained).
[[nodiscard]] std::int64_t nbLiveEngineBlocks() noexcept;

// Number of blocks engineFree keeps at present, on all threads, and their
// total size, headers included; 0 when engineKeepsFreedBlocks() is false.
[[nodiscard]] std::int64_t nbKeptEngineBlocks() noexcept;
[[nodiscard]] std::size_t nbKeptEngineBytes() noexcept;
