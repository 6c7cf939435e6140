/*
 * Maps collision-group names to single bits through one process-wide list, where a name's position
 * fixes its bit. Names are only appended or all cleared together, so a bit keeps its meaning until
 * Clear. Each public function that reads or changes the list holds the registry's lock while it
 * does so.
 */
#include "engine/physics/CollisionGroups.h"

#include "engine/runtime/app/Log.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace Tessaly {
namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::string> names;
};

Registry& Groups()
{
    // Built on first use, so it can be called during static initialization too.
    static Registry registry;
    return registry;
}

// The caller must hold the registry's lock.
int IndexOf(const std::vector<std::string>& names, const char* name)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

} // namespace

uint32_t AddCollisionGroup(const char* name)
{
    if (!name || !*name) {
        TESSALY_LOG_ERROR("A collision group needs a name");
        return 0;
    }
    Registry& registry = Groups();
    std::lock_guard<std::mutex> hold(registry.lock);
    // Looked up before the room check, so a known name still gets its bit when the list is full.
    if (int index = IndexOf(registry.names, name); index >= 0)
        return 1u << index;
    if (int(registry.names.size()) >= kMaxCollisionGroups) {
        TESSALY_LOG_ERROR("No room for the collision group %s: %d groups are registered", name, kMaxCollisionGroups);
        return 0;
    }
    registry.names.emplace_back(name);
    // The first three names get 1, 2 and 4.
    return 1u << (registry.names.size() - 1);
}

int CollisionGroupRegistry::Count()
{
    Registry& registry = Groups();
    std::lock_guard<std::mutex> hold(registry.lock);
    return int(registry.names.size());
}

std::string CollisionGroupRegistry::NameAt(int index)
{
    Registry& registry = Groups();
    std::lock_guard<std::mutex> hold(registry.lock);
    // Returns a copy, which stays valid after the lock is released.
    return index >= 0 && index < int(registry.names.size()) ? registry.names[std::size_t(index)] : std::string();
}

uint32_t CollisionGroupRegistry::BitOf(const char* name)
{
    if (!name)
        return 0;
    Registry& registry = Groups();
    std::lock_guard<std::mutex> hold(registry.lock);
    const int index = IndexOf(registry.names, name);
    return index >= 0 ? 1u << index : 0;
}

void CollisionGroupRegistry::Clear()
{
    Registry& registry = Groups();
    std::lock_guard<std::mutex> hold(registry.lock);
    // The next name added gets bit 1 again, so bits kept from before may then stand for other
    // names.
    registry.names.clear();
}

} // namespace Tessaly
