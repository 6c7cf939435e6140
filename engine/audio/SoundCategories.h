// The process-wide registry of sound category names ("Sound", "Music", "Voice" at start): a
// null-terminated list of at most 31 names, the form enumeration values are matched against. The
// sound manager fills it once its plug-ins are initialised (main thread) and frees it at Uninit.
#pragma once
#include <cstdint>

namespace Tessaly {

namespace SoundCategories {
constexpr int kCapacity = 31;

// Appends a copy of the name; ignored once 31 names are held.
void Add(const char* name);
// Frees every name; the list is empty afterwards.
void Clear();
int32_t Count();
// The names followed by null.
const char* const* Names();
} // namespace SoundCategories

} // namespace Tessaly
