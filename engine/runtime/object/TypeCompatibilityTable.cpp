#include "engine/runtime/object/TypeCompatibilityTable.h"

#include "engine/runtime/object/TypeRegistry.h"

#include <atomic>
#include <vector>

namespace Tessaly {
namespace {

// Written once on the main thread at the end of registration, then only read.
std::vector<uint8_t> g_table;
uint32_t g_count = 0;
int32_t g_heldIndex = -1;
std::atomic<ScriptBindingHook> g_bindingHook{nullptr};

} // namespace

void SetScriptBindingHook(ScriptBindingHook hook)
{
    g_bindingHook.store(hook);
}

void DeclareAllClassMembers()
{
    Plugins* root = Plugins::Root();
    if (!root)
        return;
    // Copy the keys: declaring members may register keys met in signatures.
    std::vector<std::string> keys;
    for (const auto& [key, index] : ClassIndexMap())
        keys.push_back(key);
    for (const std::string& key : keys) {
        PluginNode* node = PluginNode::FindChild(root, key);
        if (!node)
            continue;
        node->RegisterMembers(key.c_str());
        Scriptable::BuildAttributeMap(key.c_str());
    }
}

void TypeCompatibilityTable::Build()
{
    Plugins* root = Plugins::Root();
    DeclareAllClassMembers();
    if (ScriptBindingHook hook = g_bindingHook.load())
        hook();
    CloseRegistration();

    const uint32_t count = ClassCount();
    std::vector<PluginNode*> nodes(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        nodes[i] = root ? PluginNode::FindChild(root, TypeKeyOf(i)) : nullptr;
    g_table.assign(std::size_t(count) * count, 0);
    for (uint32_t a = 0; a < count; ++a) {
        for (uint32_t b = 0; b < count; ++b) {
            if (!nodes[a] || !nodes[b])
                continue;
            if (nodes[a] == nodes[b] || nodes[b]->IsKindOf(nodes[a]))
                g_table[std::size_t(a) * count + b] = 255;
        }
    }
    g_count = count;
    uint32_t held = 0;
    g_heldIndex = FindTypeId("Resource", held) ? int32_t(held) : -1;
}

void TypeCompatibilityTable::Free()
{
    g_count = 0;
    g_table.clear();
    g_table.shrink_to_fit();
}

bool TypeCompatibilityTable::Allows(uint32_t from, int32_t to)
{
    if (to < 0 || from >= g_count || uint32_t(to) >= g_count)
        return false;
    return g_table[std::size_t(from) * g_count + uint32_t(to)] != 0;
}

uint32_t TypeCompatibilityTable::Count()
{
    return g_count;
}

Scriptable* CheckedCastHeld(Scriptable* object)
{
    if (!object)
        return nullptr;
    if (TypeCompatibilityTable::Allows(object->GetClassIndex(), g_heldIndex))
        return object;
    // The "Resource" key may be held by a class derived from the plain resource (the entity
    // resource): every resource master still comes back.
    const auto* node = dynamic_cast<const PluginNode*>(object);
    return node && (node->GetFlags() & NODE_MASTER_RESOURCE) ? object : nullptr;
}

} // namespace Tessaly
