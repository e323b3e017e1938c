// Scratch memory for the values the add-in hands to Excel, and for the
// matrices a call builds for itself on the way (its converted arguments, its
// result: CellMatrix::forThisCall), so that a thread's calls reuse one
// block of memory instead of taking fresh pages from the system each time.
//
// A TempMemory is an arena: allocate() hands out blocks that live until the
// arena is recycled, and nothing is released one block at a time. Each thread
// that calls the add-in has one, created on the thread's first call under the
// kit's lock and found again through a thread-local slot.
//
// The depth rule: each thread counts how deeply it is inside the add-in's
// entry points. Entering at depth 0 first recycles the thread's scratch
// memory of earlier calls, then raises the depth; leaving lowers the depth and
// releases nothing. A value an entry point returns therefore stays valid until
// the same thread next enters an entry point at depth 0, and Excel never has
// to release it.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace xlkit {

class TempMemory {
public:
    TempMemory() = default;
    TempMemory(const TempMemory&) = delete;
    TempMemory& operator=(const TempMemory&) = delete;

    // nbBytes of storage aligned to alignment (a power of two); throws
    // std::bad_alloc when the heap refuses more.
    void* allocate(std::size_t nbBytes, std::size_t alignment = alignof(std::max_align_t));

    // n value-initialised objects of a trivially destructible T.
    template <class T>
    T* allocateArray(std::size_t n)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        T* first = static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
        for (std::size_t i = 0; i < n; ++i)
            new (first + i) T();
        return first;
    }

    // Makes all storage reusable. Every block handed out before is invalid
    // afterwards.
    void recycle() noexcept;

    // Bytes handed out since the last recycle (alignment padding included).
    [[nodiscard]] std::size_t nbBytesInUse() const noexcept;

    // The calling thread's scratch memory, created on first use.
    static TempMemory& forThisThread();
    // The calling thread's depth inside entry points.
    [[nodiscard]] static int depth() noexcept;
    // Enters one level: at depth 0 the thread's scratch memory is recycled
    // first (and created when the thread has none yet).
    static void enterScope();
    // Leaves one level; releases nothing.
    static void leaveScope() noexcept;
    // Releases the scratch memory of every thread (the add-in is closing).
    static void releaseAllThreads() noexcept;

private:
    struct Chunk {
        std::unique_ptr<std::byte[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<Chunk> chunks_;
    std::size_t nextChunkSize_ = 0;
};

// Enters the calling thread's scratch-memory scope for its lifetime.
class TempMemoryScope {
public:
    TempMemoryScope() { TempMemory::enterScope(); }
    ~TempMemoryScope() { TempMemory::leaveScope(); }
    TempMemoryScope(const TempMemoryScope&) = delete;
    TempMemoryScope& operator=(const TempMemoryScope&) = delete;
};

} // namespace xlkit
