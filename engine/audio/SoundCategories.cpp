/*
 * Owns heap copies of the category names in a fixed array that stays null-terminated after each
 * Add and Clear.
 */
#include "engine/audio/SoundCategories.h"

#include <cstring>

namespace Tessaly::SoundCategories {
namespace {

// One slot more than kCapacity, so the closing null still fits when the list is full.
char* g_names[kCapacity + 1] = {};
int32_t g_count = 0;

} // namespace

void Add(const char* name)
{
    if (!name || g_count >= kCapacity)
        return;
    const std::size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    g_names[g_count++] = copy;
    g_names[g_count] = nullptr;
}

void Clear()
{
    for (int32_t i = 0; i < g_count; ++i) {
        delete[] g_names[i];
        g_names[i] = nullptr;
    }
    g_count = 0;
}

int32_t Count()
{
    return g_count;
}

const char* const* Names()
{
    return g_names;
}

} // namespace Tessaly::SoundCategories
