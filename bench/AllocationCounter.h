// Counts the main thread's allocations while g_counting is set (other threads, such as the audio
// layer's, are not what a benchmark measures): malloc and its relatives are interposed (operator
// new, Bullet's and Box2D's allocators and the engine's aligned blocks all end in them).
// Not under AddressSanitizer or ThreadSanitizer, which interpose them themselves; there
// TESSALY_COUNT_ALLOCATIONS stays undefined. Include it in one file of a benchmark only.
#pragma once
#include <atomic>
#include <cstddef>
#include <pthread.h>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSALY_COUNT_ALLOCATIONS 1
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// Static initialisation runs on the main thread.
const pthread_t g_mainThread = pthread_self();
void Count()
{
    if (g_counting.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), g_mainThread))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace
// Every allocation of the process passes here: operator new, Bullet's and Box2D's allocators and
// the engine's aligned blocks all end in these.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* malloc(size_t size)
{
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size)
{
    Count();
    return __libc_realloc(block, size);
}
int posix_memalign(void** block, size_t alignment, size_t size)
{
    Count();
    *block = __libc_memalign(alignment, size);
    return *block ? 0 : 12;
}
void* aligned_alloc(size_t alignment, size_t size)
{
    Count();
    return __libc_memalign(alignment, size);
}
}
#endif

namespace {
// The main thread's allocations while `work` runs; 0 where allocations are not counted.
template <typename Work>
long CountAllocations(Work&& work)
{
#ifdef TESSALY_COUNT_ALLOCATIONS
    const long before = g_allocations.load();
    g_counting.store(true);
    work();
    g_counting.store(false);
    return g_allocations.load() - before;
#else
    work();
    return 0;
#endif
}
} // namespace
