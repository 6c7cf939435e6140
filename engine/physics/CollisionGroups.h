// The process-wide collision-group names: the name at position i stands for the group bit 1 << i.
// Bodies and queries carry their group and mask as numbers; the names are the vocabulary behind
// those bits. The physics manager registers "Static", "Dynamic" and "Kinematic" first, the game its
// own names after them. Any thread; guarded by a lock of its own.
#pragma once
#include <cstdint>
#include <string>

namespace Tessaly {

// Room for 31 names (bits 1 to 1 << 30).
inline constexpr int kMaxCollisionGroups = 31;

// Appends a copy of the name and answers its bit. A name already registered keeps its bit and is
// not added twice. A null or empty name, or a 32nd name, is refused with an error: 0.
uint32_t AddCollisionGroup(const char* name);

// The registered names in bit order; position i stands for 1 << i.
class CollisionGroupRegistry {
public:
    static int Count();
    // The name of bit 1 << index; empty past the end.
    static std::string NameAt(int index);
    // The bit of a registered name; 0 when it is not registered.
    static uint32_t BitOf(const char* name);
    // Frees every name; the physics manager base does it when it is destroyed.
    static void Clear();
};

} // namespace Tessaly
