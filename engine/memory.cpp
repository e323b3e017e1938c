#include "engine/memory.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace {

thread_local int failureCountdown = -1;  // -1: no injected failure pending
thread_local bool failAllAfterFirst = false;
thread_local bool failing = false;
thread_local int allocationCount = 0;
thread_local std::int64_t liveBlocks = 0;

bool injectedFailure() noexcept
{
    ++allocationCount;
    if (failing)
        return true;
    if (failureCountdown < 0)
        return false;
    if (failureCountdown-- > 0)
        return false;
    failing = failAllAfterFirst;
    return true;
}

// Every block carries in a header ahead of it the size of what malloc gave,
// header included; 16 bytes, so that the block keeps malloc's alignment.
constexpr std::size_t headerBytes = engineBlockHeaderBytes;
static_assert(headerBytes >= sizeof(std::size_t));

std::size_t& capacityOf(void* raw) noexcept
{
    return *static_cast<std::size_t*>(raw);
}

// Large blocks that the engine frees, kept for the next call. A call on a
// million cells takes tens of megabytes of arrays; the system hands fresh
// pages to a fresh large block, and touching them costs more than the
// interpolation itself. On Windows this begins far lower: the heap gives the
// pages of a freed block of some tens of kilobytes back to the system, so
// that a call on ten thousand cells would fault in each of its arrays anew
// every time; hence blocks from 64 KB on are kept. Kept blocks are shared by
// all threads under a lock, taken a few times per call only, and capped in
// number and in total size (256 MB, 64 MB in a 32-bit process). When the heap
// refuses a block, the kept ones are released and the request is tried
// again, so keeping them never makes a call fail. Sizes here are those of
// whole blocks, header included.
class BlockCache
{
public:
    static constexpr std::size_t minBytes = minKeptEngineBlockBytes;
    static constexpr int maxBlocks = maxKeptEngineBlocks;
    static constexpr std::size_t maxBytes = maxKeptEngineBytes;

    BlockCache() noexcept { alive.store(true); }
    ~BlockCache()
    {
        alive.store(false);
        releaseAll();
    }
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // A kept block of capacity nbBytes to twice that, the smallest such and,
    // among equals, the one kept last (its pages are the likeliest to be in
    // the caches still); null when there is none, or nbBytes is below
    // minBytes.
    void* take(std::size_t nbBytes) noexcept
    {
        if (nbBytes < minBytes || !alive.load())
            return nullptr;
        const std::lock_guard lock(mutex_);
        int best = -1;
        for (int i = nbBlocks_ - 1; i >= 0; --i) {
            const std::size_t capacity = capacityOf(blocks_[i]);
            if (capacity >= nbBytes && capacity / 2 <= nbBytes &&
                (best < 0 || capacity < capacityOf(blocks_[best])))
                best = i;
        }
        if (best < 0)
            return nullptr;
        void* raw = blocks_[best];
        nbBytes_ -= capacityOf(raw);
        removeAt(best);
        return raw;
    }

    // Keeps a freed block, releasing the oldest kept ones to make room;
    // false, and nothing released, when the block is below minBytes or above
    // maxBytes.
    bool keep(void* raw) noexcept
    {
        const std::size_t capacity = capacityOf(raw);
        if (capacity < minBytes || capacity > maxBytes || !alive.load())
            return false;
        const std::lock_guard lock(mutex_);
        while (nbBlocks_ == maxBlocks || nbBytes_ + capacity > maxBytes) {
            nbBytes_ -= capacityOf(blocks_[0]);
            std::free(blocks_[0]);
            removeAt(0);
        }
        blocks_[nbBlocks_++] = raw;
        nbBytes_ += capacity;
        return true;
    }

    // Releases every kept block; false when there was none.
    bool releaseAll() noexcept
    {
        const std::lock_guard lock(mutex_);
        const bool released = nbBlocks_ > 0;
        for (int i = 0; i < nbBlocks_; ++i)
            std::free(blocks_[i]);
        nbBlocks_ = 0;
        nbBytes_ = 0;
        return released;
    }

    std::int64_t nbBlocks() noexcept
    {
        const std::lock_guard lock(mutex_);
        return nbBlocks_;
    }

    std::size_t nbBytes() noexcept
    {
        const std::lock_guard lock(mutex_);
        return nbBytes_;
    }

    // Cleared once the cache is destroyed (the library is unloading): blocks
    // freed after that go straight back to the heap.
    static inline std::atomic<bool> alive{false};

private:
    void removeAt(int i) noexcept
    {
        for (; i + 1 < nbBlocks_; ++i)
            blocks_[i] = blocks_[i + 1];
        --nbBlocks_;
    }

    std::mutex mutex_;
    void* blocks_[maxBlocks] = {};
    int nbBlocks_ = 0;
    std::size_t nbBytes_ = 0;
};

// Under AddressSanitizer the blocks go back to the heap at once, so that a
// use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keepsBlocks = false;
#else
constexpr bool keepsBlocks = true;
#endif

BlockCache blockCache;

void* newRawBlock(std::size_t nbRaw) noexcept
{
    if (keepsBlocks) {
        if (void* raw = blockCache.take(nbRaw))
            return raw;
    }
    void* raw = std::malloc(nbRaw);
    if (raw == nullptr && keepsBlocks && blockCache.releaseAll())
        raw = std::malloc(nbRaw);
    if (raw != nullptr)
        capacityOf(raw) = nbRaw;
    return raw;
}

} // namespace

void* engineAlloc(std::size_t nbBytes) noexcept
{
    if (injectedFailure())
        return nullptr;
    if (nbBytes > static_cast<std::size_t>(-1) - headerBytes)
        return nullptr;
    void* raw = newRawBlock(headerBytes + (nbBytes == 0 ? 1 : nbBytes));
    if (raw == nullptr)
        return nullptr;
    ++liveBlocks;
    return static_cast<std::byte*>(raw) + headerBytes;
}

void engineFree(void* block) noexcept
{
    if (block == nullptr)
        return;
    --liveBlocks;
    void* raw = static_cast<std::byte*>(block) - headerBytes;
    if (!keepsBlocks || !blockCache.keep(raw))
        std::free(raw);
}

bool engineKeepsFreedBlocks() noexcept
{
    return keepsBlocks;
}

AllocationFailureScope::AllocationFailureScope(int nbAllocationsBeforeFailure, bool failAllAfter) noexcept
    : savedCountdown_(failureCountdown), savedFailAll_(failAllAfterFirst), startCount_(allocationCount)
{
    failureCountdown = nbAllocationsBeforeFailure;
    failAllAfterFirst = failAllAfter;
    failing = false;
}

AllocationFailureScope::~AllocationFailureScope()
{
    failureCountdown = savedCountdown_;
    failAllAfterFirst = savedFailAll_;
    failing = false;
}

int AllocationFailureScope::nbAllocations() const noexcept
{
    return allocationCount - startCount_;
}

std::int64_t nbLiveEngineBlocks() noexcept
{
    return liveBlocks;
}

std::int64_t nbKeptEngineBlocks() noexcept
{
    return keepsBlocks ? blockCache.nbBlocks() : 0;
}

std::size_t nbKeptEngineBytes() noexcept
{
    return keepsBlocks ? blockCache.nbBytes() : 0;
}
