/*
 * Replaces the program's global operator new and delete so that a test can count allocations. The
 * throwing and non-throwing forms of new all end in Allocate, which adds to a per-thread count
 * while that thread's flag is on. An AllocationCounter only switches the flag and reads the count.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* Allocate(std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    // A request for 0 bytes asks for 1, because malloc(0) may return null, which would be taken
    // for a failure and thrown.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

// The non-throwing forms too: the library's own would allocate where the replaced delete cannot
// free (a sanitizer reports the pair as mismatched), and their allocations count as well.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

namespace TestSupport {

AllocationCounter::AllocationCounter()
{
    // The count and flag belong to the thread, not the object: a second counter on the same thread
    // would restart the first one's count.
    t_allocations = 0;
    t_counting = true;
}

AllocationCounter::~AllocationCounter()
{
    t_counting = false;
}

long AllocationCounter::Count() const
{
    return t_allocations;
}

} // namespace TestSupport
