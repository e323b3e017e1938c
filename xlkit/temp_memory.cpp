#include "xlkit/temp_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "xlkit/platform.h"

namespace xlkit {

namespace {

constexpr std::size_t defaultChunkSize = 64 * 1024;

// Every thread's scratch memory, owned here so that closing the add-in can
// release it all. The epoch tells a thread that its memory was released.
struct Pool {
    platform::Lock lock;  // the kit's one lock
    std::vector<TempMemory*> memories;
    std::atomic<std::uint64_t> epoch{1};

    ~Pool();
};

// Set once the pool is gone (library unload, process exit): threads that end
// later find their memory already released.
std::atomic<bool> poolGone{false};

Pool::~Pool()
{
    for (TempMemory* memory : memories)
        delete memory;
    poolGone.store(true);
}

Pool& pool()
{
    static Pool instance;
    return instance;
}

// What the kit keeps for each thread, in the platform's thread slot.
struct ThreadSlot {
    TempMemory* memory = nullptr;
    std::uint64_t epoch = 0;
    int depth = 0;
};

// The thread ends: its memory goes, unless closing the add-in released it.
void endThread(void* value)
{
    auto* slot = static_cast<ThreadSlot*>(value);
    if (slot->memory != nullptr && !poolGone.load()) {
        Pool& all = pool();
        const std::lock_guard guard(all.lock);
        if (slot->epoch == all.epoch.load()) {
            std::erase(all.memories, slot->memory);
            delete slot->memory;
        }
    }
    delete slot;
}

// The calling thread's slot, made on its first call.
ThreadSlot& threadSlot()
{
    if (void* value = platform::threadValue())
        return *static_cast<ThreadSlot*>(value);
    auto* slot = new ThreadSlot;
    platform::setThreadValue(slot, endThread);
    return *slot;
}

} // namespace

void* TempMemory::allocate(std::size_t nbBytes, std::size_t alignment)
{
    const auto place = [&](Chunk& chunk) -> void* {
        const auto base = reinterpret_cast<std::uintptr_t>(chunk.data.get());
        const std::uintptr_t start = (base + chunk.used + (alignment - 1)) & ~static_cast<std::uintptr_t>(alignment - 1);
        const std::size_t offset = start - base;
        if (offset > chunk.size || chunk.size - offset < nbBytes)
            return nullptr;
        chunk.used = offset + nbBytes;
        return chunk.data.get() + offset;
    };
    if (!chunks_.empty())
        if (void* block = place(chunks_.back()))
            return block;
    if (nbBytes > static_cast<std::size_t>(-1) - alignment)
        throw std::bad_alloc();
    Chunk chunk;
    chunk.size = std::max({defaultChunkSize, nextChunkSize_, nbBytes + alignment});
    chunk.data.reset(new std::byte[chunk.size]);
    nextChunkSize_ = 0;
    chunks_.push_back(std::move(chunk));
    return place(chunks_.back());
}

void TempMemory::recycle() noexcept
{
    if (chunks_.size() > 1) {
        // Next time one chunk holds what these held together.
        std::size_t total = 0;
        for (const Chunk& chunk : chunks_)
            total += chunk.size;
        chunks_.clear();
        nextChunkSize_ = total;
    } else if (!chunks_.empty()) {
        chunks_.front().used = 0;
    }
}

std::size_t TempMemory::nbBytesInUse() const noexcept
{
    std::size_t total = 0;
    for (const Chunk& chunk : chunks_)
        total += chunk.used;
    return total;
}

TempMemory& TempMemory::forThisThread()
{
    Pool& all = pool();
    ThreadSlot& slot = threadSlot();
    if (slot.memory != nullptr && slot.epoch == all.epoch.load(std::memory_order_acquire))
        return *slot.memory;
    const std::lock_guard guard(all.lock);
    auto memory = std::make_unique<TempMemory>();
    all.memories.push_back(memory.get());
    slot.memory = memory.release();
    slot.epoch = all.epoch.load(std::memory_order_relaxed);
    return *slot.memory;
}

int TempMemory::depth() noexcept
{
    const void* slot = platform::threadValue();
    return slot != nullptr ? static_cast<const ThreadSlot*>(slot)->depth : 0;
}

void TempMemory::enterScope()
{
    TempMemory& memory = forThisThread();
    ThreadSlot& slot = threadSlot();
    if (slot.depth == 0)
        memory.recycle();
    ++slot.depth;
}

void TempMemory::leaveScope() noexcept
{
    if (void* value = platform::threadValue()) {
        auto& slot = *static_cast<ThreadSlot*>(value);
        if (slot.depth > 0)
            --slot.depth;
    }
}

void TempMemory::releaseAllThreads() noexcept
{
    Pool& all = pool();
    const std::lock_guard guard(all.lock);
    for (TempMemory* memory : all.memories)
        delete memory;
    all.memories.clear();
    all.epoch.fetch_add(1, std::memory_order_release);
}

} // namespace xlkit
