/*
 * Steps one shared atomic state, so concurrent callers each consume their own step of the
 * sequence.
 */
#include "platform/Random15.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<uint32_t> g_state{1};
}

void SeedRandom15(uint32_t seed)
{
    g_state.store(seed, std::memory_order_relaxed);
}

int Random15()
{
    uint32_t old = g_state.load(std::memory_order_relaxed);
    uint32_t next;
    // A failed exchange reloads `old`, so `next` must be recomputed inside the loop.
    do {
        next = old * 214013u + 2531011u;
    } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
    // From seed 1 the state becomes 2745024, which gives 41.
    return int((next >> 16) & 0x7fff);
}

} // namespace platform
