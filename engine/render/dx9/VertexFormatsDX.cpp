/*
 * Translates vertex format ids into device declarations and fixed-function codes, and keeps both
 * in tables. Build asks the registry for the element mask of an id, LayOut turns the mask into
 * device elements, and the device makes the declaration. BuildAll fills the built-in table and
 * then calls BuildFormat for each registered custom format; the getters only look up, so they
 * return 0 for entries that were not built.
 */
#include "engine/render/dx9/VertexFormatsDX.h"

namespace Tessaly::DX9 {

using platform::gpu::DeclarationHandle;
using platform::gpu::ElementType;
using platform::gpu::ElementUsage;
using platform::gpu::VertexElement;

namespace {

// One row of the layout table: `bit` selects the element in a mask, and `bytes` moves the offset
// of whatever follows. `bytes` must match the size of `type`, for example 12 for Float3, or later
// elements are read from the wrong place.
struct StreamElement {
    uint32_t bit;
    ElementType type;
    ElementUsage usage;
    uint8_t index;
    uint16_t bytes;
};

// Stream 0 in its byte order: TANGENT comes after the texture coordinates.
const StreamElement kLayout[] = {
    {Tessaly::VertexElement::POSITION, ElementType::Float3, ElementUsage::Position, 0, 12},
    {Tessaly::VertexElement::NORMAL, ElementType::Float3, ElementUsage::Normal, 0, 12},
    {Tessaly::VertexElement::COLOR, ElementType::Color, ElementUsage::Color, 0, 4},
    {Tessaly::VertexElement::COLOR2, ElementType::Color, ElementUsage::Color, 1, 4},
    {Tessaly::VertexElement::UV0, ElementType::Float2, ElementUsage::TexCoord, 0, 8},
    {Tessaly::VertexElement::UV1, ElementType::Float2, ElementUsage::TexCoord, 1, 8},
    {Tessaly::VertexElement::UV2, ElementType::Float2, ElementUsage::TexCoord, 2, 8},
    {Tessaly::VertexElement::UV3, ElementType::Float2, ElementUsage::TexCoord, 3, 8},
    {Tessaly::VertexElement::TANGENT, ElementType::Float4, ElementUsage::Tangent, 0, 16},
};

} // namespace

std::vector<VertexElement> VertexFormatsDX::LayOut(uint32_t mask)
{
    std::vector<VertexElement> elements;
    // Only elements present in the mask advance the offset. POSITION, NORMAL and UV0 land at 0, 12
    // and 24; adding TANGENT puts it at 32, and SKIN would then start at 48.
    uint16_t offset = 0;
    for (const StreamElement& e : kLayout) {
        if (!(mask & e.bit))
            continue;
        elements.push_back({0, offset, e.type, e.usage, e.index});
        offset = uint16_t(offset + e.bytes);
    }
    // Skinning data closes stream 0 with 32 bytes, four indices and then four weights, all as
    // floats. The offset is not advanced, because nothing follows in this stream.
    if (mask & Tessaly::VertexElement::SKIN) {
        elements.push_back({0, offset, ElementType::Float4, ElementUsage::BlendIndices, 0});
        elements.push_back({0, uint16_t(offset + 16), ElementType::Float4, ElementUsage::BlendWeight, 0});
    }
    // The first secondary element present: one float, or 1-4 four-float groups from coordinate 3.
    if (mask & Tessaly::VertexElement::SECONDARY_1XFLOAT1) {
        elements.push_back({1, 0, ElementType::Float1, ElementUsage::TexCoord, 3});
        return elements;
    }
    const uint32_t groups[] = {Tessaly::VertexElement::SECONDARY_1XFLOAT4, Tessaly::VertexElement::SECONDARY_2XFLOAT4,
                               Tessaly::VertexElement::SECONDARY_3XFLOAT4, Tessaly::VertexElement::SECONDARY_4XFLOAT4};
    for (uint32_t g = 0; g < 4; ++g) {
        if (!(mask & groups[g]))
            continue;
        // Entry g of `groups` stands for g + 1 elements of 16 bytes. SECONDARY_3XFLOAT4 is g = 2
        // and gives offsets 0, 16 and 32 in stream 1, as texture coordinates 3, 4 and 5. The break
        // lets the smallest group win when several bits are set.
        for (uint32_t i = 0; i <= g; ++i)
            elements.push_back({1, uint16_t(16 * i), ElementType::Float4, ElementUsage::TexCoord, uint8_t(3 + i)});
        break;
    }
    return elements;
}

uint32_t VertexFormatsDX::FvfOf(uint32_t mask)
{
    uint32_t code = 0;
    if (mask & Tessaly::VertexElement::POSITION)
        code |= 0x2;
    if (mask & Tessaly::VertexElement::NORMAL)
        code |= 0x10;
    if (mask & Tessaly::VertexElement::COLOR)
        code |= 0x40;
    if (mask & Tessaly::VertexElement::COLOR2)
        code |= 0x80;
    const uint32_t uvs[] = {Tessaly::VertexElement::UV0, Tessaly::VertexElement::UV1, Tessaly::VertexElement::UV2,
                            Tessaly::VertexElement::UV3};
    // Texture coordinates are counted, not flagged, hence the addition: POSITION, NORMAL, UV0 and
    // UV1 give 0x2 + 0x10 + 0x200 = 0x212. Tangent, skin and secondary elements leave the code
    // unchanged.
    for (uint32_t uv : uvs)
        if (mask & uv)
            code += 0x100;
    return code;
}

DeclarationHandle VertexFormatsDX::Build(uint32_t id)
{
    std::vector<VertexElement> elements = LayOut(VertexFormat::GetElements(id));
    return device_->CreateVertexDeclaration(elements.data(), uint32_t(elements.size()));
}

void VertexFormatsDX::BuildFormat(uint32_t id)
{
    uint32_t index = id & 0x7F;
    // Built-in ids and indices beyond the table are ignored, which keeps the writes below inside
    // custom_ and customFvf_.
    if (!(id & VertexFormat::kCustomBit) || index >= kCustoms)
        return;
    customFvf_[index] = FvfOf(VertexFormat::GetElements(id & 0xFF));
    for (uint32_t variant = 0; variant < kVariants; ++variant)
        for (uint32_t kind = 0; kind < kKinds; ++kind) {
            DeclarationHandle& entry = custom_[index][kind][variant];
            device_->ReleaseVertexDeclaration(entry);
            entry = Build((id & 0xFF) | kind << 8);
        }
}

void VertexFormatsDX::BuildAll()
{
    for (uint32_t id = 0; id < kBuiltIns; ++id)
        builtInFvf_[id] = FvfOf(VertexFormat::GetElements(id));
    for (uint32_t variant = 0; variant < kVariants; ++variant)
        for (uint32_t kind = 0; kind < kKinds; ++kind)
            for (uint32_t id = 0; id < kBuiltIns; ++id) {
                DeclarationHandle& entry = builtIn_[kind][id][variant];
                // The old declaration is released before its handle is overwritten, so BuildAll
                // can be repeated without losing any. On the first build the entry is still 0, and
                // that 0 is passed to the device.
                device_->ReleaseVertexDeclaration(entry);
                entry = Build(id | kind << 8 | variant << 16);
            }
    uint32_t count = VertexFormat::GetCustomCount();
    for (uint32_t index = 1; index < count; ++index)
        BuildFormat(VertexFormat::kCustomBit | index);
}

void VertexFormatsDX::ReleaseAll()
{
    for (auto& kinds : builtIn_)
        for (auto& ids : kinds)
            for (DeclarationHandle& entry : ids) {
                device_->ReleaseVertexDeclaration(entry);
                // Clearing the entry keeps the destructor's ReleaseAll from releasing the same
                // handle again after an explicit call. The fixed-function codes stay, as they own
                // nothing on the device.
                entry = 0;
            }
    for (auto& kinds : custom_)
        for (auto& variants : kinds)
            for (DeclarationHandle& entry : variants) {
                device_->ReleaseVertexDeclaration(entry);
                entry = 0;
            }
}

DeclarationHandle VertexFormatsDX::GetDeclaration(uint32_t id) const
{
    // An id packs the format in bits 0-7, the secondary kind in bits 8-15 and the variant in bits
    // 16-23. If 3 is a built-in format, 0x10203 reads builtIn_[2][3][1]. The custom table is
    // indexed by format first and kind second, the other way round.
    uint32_t format = id & 0xFF;
    uint32_t kind = (id >> 8) & 0xFF;
    uint32_t variant = (id >> 16) & 0xFF;
    if (kind >= kKinds || variant >= kVariants)
        return 0;
    if (format & VertexFormat::kCustomBit)
        return (format & 0x7F) < kCustoms ? custom_[format & 0x7F][kind][variant] : 0;
    return format < kBuiltIns ? builtIn_[kind][format][variant] : 0;
}

uint32_t VertexFormatsDX::GetFvf(uint32_t id) const
{
    // Kind and variant do not affect the code, so those bits are dropped.
    uint32_t format = id & 0xFF;
    if (format & VertexFormat::kCustomBit)
        return (format & 0x7F) < kCustoms ? customFvf_[format & 0x7F] : 0;
    return format < kBuiltIns ? builtInFvf_[format] : 0;
}

} // namespace Tessaly::DX9
