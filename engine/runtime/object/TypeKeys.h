// The type keys of every class the program can register in its plug-in tree, in name order: a key
// is the class name without namespace, what GetTypeKey answers and what lookups by key compare (by
// content, so every copy of a text finds the same node). A new class adds its key here.
#pragma once
#include <cstddef>

namespace Tessaly {

constexpr std::size_t kTypeKeyCount = 186;
extern const char* const kTypeKeys[kTypeKeyCount];

// True when `text` is one of the keys.
bool IsTypeKey(const char* text);

} // namespace Tessaly
