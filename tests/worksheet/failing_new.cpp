// The test program's global operator new, which a FailingNewScope can make
// fail, so that the paths where the kit cannot allocate a result run without
// exhausting the machine.
#include "test_support.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int newCountdown = -1;  // -1: no failure pending

} // namespace

void* operator new(std::size_t nbBytes)
{
    if (newCountdown >= 0 && newCountdown-- == 0)
        throw std::bad_alloc();
    if (void* block = std::malloc(nbBytes == 0 ? 1 : nbBytes))
        return block;
    throw std::bad_alloc();
}

// The nothrow form (csa's) goes through the one above, so that it can fail
// in the same way and its blocks meet the same operator delete.
void* operator new(std::size_t nbBytes, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(nbBytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace test {

FailingNewScope::FailingNewScope(int nbBeforeFailure) noexcept
{
    newCountdown = nbBeforeFailure;
}

FailingNewScope::~FailingNewScope()
{
    newCountdown = -1;
}

} // namespace test
