// Vertex formats: one 32-bit id per vertex layout. Bits 0-7 name the format (1-11 built in,
// 0x80 | n the custom format n, 0 no elements), bits 8-15 the secondary (per-instance) kind 0-5,
// bits 16-23 the declaration variant. The id's element mask fixes the stride, the byte layout and
// the device declaration. Custom masks are registered at run time in a process-wide registry that
// only grows and holds at most 64 of them.
#pragma once
#include <cstdint>

namespace Tessaly {

namespace VertexElement {
enum : uint32_t {
    POSITION = 0x1, NORMAL = 0x2, TANGENT = 0x4, COLOR = 0x8, COLOR2 = 0x10, UV0 = 0x20, UV1 = 0x40, UV2 = 0x80,
    UV3 = 0x100, SKIN = 0x200, SECONDARY_1XFLOAT1 = 0x400, SECONDARY_1XFLOAT4 = 0x800,
    SECONDARY_2XFLOAT4 = 0x1000, SECONDARY_3XFLOAT4 = 0x2000, SECONDARY_4XFLOAT4 = 0x4000,
};
}

class VertexFormat {
public:
    static constexpr uint32_t kCustomBit = 0x80;
    static constexpr uint32_t kMaxCustomFormats = 64;
    static constexpr uint32_t kBuiltInCount = 11;

    // The element mask of an id: the built-in table or the registry, plus the secondary element of
    // bits 8-15. Unknown ids give the empty mask.
    static uint32_t GetElements(uint32_t id);
    // The vertex size in bytes, both streams counted; 0 for the empty mask.
    static uint32_t GetSize(uint32_t id);
    static uint32_t GetMaskSize(uint32_t mask);
    // The element's name ("POSITION" ...); null for anything but one element bit.
    static const char* GetElementName(uint32_t bit);
    // The custom id of the mask, registering it when new (also a mask a built-in format has).
    // Past 64 custom formats the mask is refused with an ERROR line and 0 is returned. Any thread.
    static uint32_t Register(uint32_t mask);
    // The number of registry entries, index 0 (the empty mask) included.
    static uint32_t GetCustomCount();

    // Called when a new custom format must get its device declarations (set by the renderer
    // while it has a device); runs on the calling thread.
    using BuildHook = void (*)(uint32_t id);
    static void SetDeclarationsBuilt(bool built, BuildHook hook);
    static bool DeclarationsBuilt();

    // Tests only: forgets every custom format.
    static void ResetRegistryForTests();
};

} // namespace Tessaly
