#include "engine/memory.h"

#include <cstdlib>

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

} // namespace

void* engineAlloc(std::size_t nbBytes) noexcept
{
    if (injectedFailure())
        return nullptr;
    void* block = std::malloc(nbBytes == 0 ? 1 : nbBytes);
    if (block != nullptr)
        ++liveBlocks;
    return block;
}

void engineFree(void* block) noexcept
{
    if (block == nullptr)
        return;
    --liveBlocks;
    std::free(block);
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
