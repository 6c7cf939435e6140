/*
 * Translates vertex format ids into element masks and byte sizes, and hands out ids for new masks.
 * Built-in ids index a constant table, while custom ids index a registry shared by the whole
 * process and guarded by one lock. Register appends a mask under that lock, then calls the
 * renderer's hook so the new format gets its declarations. Sizes are always summed from the mask,
 * so an id and its mask cannot disagree about the stride.
 */
#include "engine/render/VertexFormat.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <atomic>

namespace Tessaly {

namespace {

struct ElementInfo {
    uint32_t bit;
    const char* name;
    uint32_t bytes;
};

// GetMaskSize and GetElementName both walk this table, so a new element bit needs a row here or it
// adds no bytes and has no name.
const ElementInfo kElements[] = {
    {VertexElement::POSITION, "POSITION", 12},
    {VertexElement::NORMAL, "NORMAL", 12},
    {VertexElement::TANGENT, "TANGENT", 16},
    {VertexElement::COLOR, "COLOR", 4},
    {VertexElement::COLOR2, "COLOR2", 4},
    {VertexElement::UV0, "UV0", 8},
    {VertexElement::UV1, "UV1", 8},
    {VertexElement::UV2, "UV2", 8},
    {VertexElement::UV3, "UV3", 8},
    {VertexElement::SKIN, "SKIN", 32},
    {VertexElement::SECONDARY_1XFLOAT1, "SECONDARY_1XFLOAT1", 4},
    {VertexElement::SECONDARY_1XFLOAT4, "SECONDARY_1XFLOAT4", 16},
    {VertexElement::SECONDARY_2XFLOAT4, "SECONDARY_2XFLOAT4", 32},
    {VertexElement::SECONDARY_3XFLOAT4, "SECONDARY_3XFLOAT4", 48},
    {VertexElement::SECONDARY_4XFLOAT4, "SECONDARY_4XFLOAT4", 64},
};

// Index = built-in id (0 and 12-127 are empty).
const uint32_t kBuiltInMasks[12] = {0, 0x1, 0x9, 0x39, 0x69, 0x23, 0x2b, 0x223, 0x27, 0x227, 0x2f, 0x28};

// Secondary kind 1-5 -> element.
const uint32_t kSecondaryElements[6] = {0, VertexElement::SECONDARY_1XFLOAT1, VertexElement::SECONDARY_1XFLOAT4,
                                        VertexElement::SECONDARY_2XFLOAT4, VertexElement::SECONDARY_3XFLOAT4,
                                        VertexElement::SECONDARY_4XFLOAT4};

// Entry 0 stays the empty mask, which is why count starts at 1 and the array has one slot more
// than the custom limit.
struct FormatRegistry {
    ICriticalSection lock;
    uint32_t masks[VertexFormat::kMaxCustomFormats + 1] = {};
    std::atomic<uint32_t> count{1};
    std::atomic<bool> declarationsBuilt{false};
    std::atomic<VertexFormat::BuildHook> hook{nullptr};
};

// The function-local static is built on first use, so the registry is ready even for a caller that
// runs during static initialisation.
FormatRegistry& TheRegistry()
{
    static FormatRegistry registry;
    return registry;
}

} // namespace

// Example: id 0x0203 has format 3, mask 0x39, and secondary kind 2, which adds 0x800. The result
// 0x839 is 12 + 4 + 4 + 8 + 16 = 44 bytes. Bits 16 and up do not affect the mask.
uint32_t VertexFormat::GetElements(uint32_t id)
{
    uint32_t format = id & 0xFF;
    uint32_t mask = 0;
    if (format & kCustomBit) {
        uint32_t index = format & 0x7F;
        FormatRegistry& registry = TheRegistry();
        ScopedFreeze hold(registry.lock);
        // An index not yet registered leaves the mask empty, though a secondary element can still
        // be added below.
        if (index < registry.count.load())
            mask = registry.masks[index];
    } else if (format <= kBuiltInCount) {
        mask = kBuiltInMasks[format];
    }
    // Only kinds 1-5 add an element.
    uint32_t low = id & 0xFFFF;
    if (low >= 256 && low < 1536)
        mask |= kSecondaryElements[(id >> 8) & 0xFF];
    return mask;
}

uint32_t VertexFormat::GetMaskSize(uint32_t mask)
{
    uint32_t size = 0;
    for (const ElementInfo& e : kElements)
        if (mask & e.bit)
            size += e.bytes;
    return size;
}

uint32_t VertexFormat::GetSize(uint32_t id)
{
    return GetMaskSize(GetElements(id));
}

const char* VertexFormat::GetElementName(uint32_t bit)
{
    for (const ElementInfo& e : kElements)
        if (e.bit == bit)
            return e.name;
    return nullptr;
}

// Looks the mask up under a freeze hold first, so masks already known do not need the exclusive
// lock. Registering the same mask again returns the same id.
uint32_t VertexFormat::Register(uint32_t mask)
{
    FormatRegistry& registry = TheRegistry();
    {
        ScopedFreeze hold(registry.lock);
        uint32_t count = registry.count.load();
        for (uint32_t i = 0; i < count; ++i)
            if (registry.masks[i] == mask)
                return kCustomBit | i;
    }
    uint32_t index = 0;
    {
        ScopedLock hold(registry.lock);
        uint32_t count = registry.count.load();
        // Another thread may have added it between the two holds.
        for (uint32_t i = 0; i < count; ++i)
            if (registry.masks[i] == mask)
                return kCustomBit | i;
        // count includes entry 0, so it reaches 65 when 64 custom masks exist. The last id is then
        // 0x80 | 64 = 0xC0, which still fits in the low byte.
        if (count > kMaxCustomFormats) {
            TESSALY_LOG_ERROR("No room for vertex format 0x%x: %u custom formats exist", mask, kMaxCustomFormats);
            return 0;
        }
        // The mask is written before count grows, so an index below count refers to a filled
        // entry.
        registry.masks[count] = mask;
        registry.count.store(count + 1);
        index = count;
    }
    // The lock has been released by now, so the hook can call GetElements or GetSize, which take
    // it again for a custom id. Only a newly added mask gets here.
    BuildHook hook = registry.hook.load();
    if (registry.declarationsBuilt.load() && hook)
        hook(kCustomBit | index);
    return kCustomBit | index;
}

uint32_t VertexFormat::GetCustomCount()
{
    return TheRegistry().count.load();
}

void VertexFormat::SetDeclarationsBuilt(bool built, BuildHook hook)
{
    TheRegistry().hook.store(hook);
    TheRegistry().declarationsBuilt.store(built);
}

bool VertexFormat::DeclarationsBuilt()
{
    return TheRegistry().declarationsBuilt.load();
}

// Ids handed out earlier lose their masks, and their indices are given out again from 1. The hook
// and the built flag are left alone.
void VertexFormat::ResetRegistryForTests()
{
    FormatRegistry& registry = TheRegistry();
    ScopedLock hold(registry.lock);
    for (uint32_t& mask : registry.masks)
        mask = 0;
    registry.count.store(1);
}

} // namespace Tessaly
