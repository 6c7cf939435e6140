/*
 * Collects the quads of a frame in ordinary memory and hands them to the renderer in one go.
 * AddQuad transforms and packs into the staging array, Upload copies that array to the vertex
 * buffer, and Draw issues runs by quad index. The order within a frame is therefore AddQuad,
 * Upload, Draw, then Clear, since neither Upload nor Draw resets the quad count.
 */
#include "game/pelta/QuadBuffer.h"

#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/VertexFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace PeltaFramework {

namespace {

constexpr int32_t kTriangleList = 3;

float SnappedCoordinate(float value)
{
    // 10.4 becomes 10 and 10.5 becomes 11.
    return float(int32_t(value + 0.5f));
}

uint8_t ChannelByte(float value)
{
    // The clamp comes first because converting a float outside the byte's range is undefined. The
    // product is truncated, so 0.5 gives 127.
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

uint32_t PackedColor(const Color& color)
{
    const uint8_t r = ChannelByte(color.r), g = ChannelByte(color.g), b = ChannelByte(color.b), a = ChannelByte(color.a);
    if (Tessaly::Renderer* renderer = Tessaly::Renderer::Instance())
        return renderer->PackColor(r, g, b, a);
    // Fallback layout with alpha in the top byte: opaque red gives 0xFFFF0000.
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

} // namespace

QuadBuffer::QuadBuffer()
{
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    if (!renderer)
        return;
    format_ = Tessaly::VertexFormat::Register(kElementMask);
    std::vector<uint16_t> indices(kIndexCount);
    for (uint32_t quad = 0; quad < kQuadCapacity; ++quad) {
        // The last quad starts at 1023 * 4 = 4092 and ends at 4095, so 16-bit indices suffice.
        const uint16_t first = uint16_t(quad * 4);
        const uint16_t corners[6] = {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 1),
                                     uint16_t(first + 2), uint16_t(first + 3)};
        std::memcpy(&indices[quad * 6], corners, sizeof(corners));
    }
    staged_ = std::make_unique<QuadVertex[]>(kVertexCount);
    vertices_ = renderer->CreateVertexBuffer(kVertexCount, format_, Tessaly::RenderBuffer::CF_DYNAMIC, nullptr);
    indices_ = renderer->CreateIndexBuffer(kIndexCount, 0, indices.data());
}

QuadBuffer::~QuadBuffer()
{
    if (vertices_)
        vertices_->Destroy();
    if (indices_)
        indices_->Destroy();
}

int32_t QuadBuffer::AddQuad(const QuadVertex v[4], const Tessaly::Matrix4& top, bool snap, const Color& color)
{
    // A null vertex buffer also covers the case where the constructor returned before allocating
    // the staging array.
    if (written_ >= kQuadCapacity || !vertices_)
        return -1;
    QuadVertex* quad = &staged_[written_ * 4];
    const uint32_t packed = PackedColor(color);
    for (int i = 0; i < 4; ++i) {
        quad[i] = v[i];
        // Both sums read the source corner, not the staged copy, so the new x cannot leak into y.
        float x = v[i].x * top.m[0][0] + v[i].y * top.m[1][0] + top.m[3][0];
        float y = v[i].x * top.m[0][1] + v[i].y * top.m[1][1] + top.m[3][1];
        if (snap) {
            x = SnappedCoordinate(x);
            y = SnappedCoordinate(y);
        }
        quad[i].x = x;
        quad[i].y = y;
        quad[i].color = packed;
    }
    return int32_t(written_++);
}

bool QuadBuffer::Upload()
{
    if (!vertices_ || written_ == 0)
        return false;
    // The map discards the old contents, so each upload writes again from quad 0.
    void* target = vertices_->Map(0, written_ * 4, Tessaly::RenderBuffer::MAP_WRITE | Tessaly::RenderBuffer::MAP_DISCARD);
    if (!target)
        return false;
    std::memcpy(target, staged_.get(), std::size_t(written_) * 4 * sizeof(QuadVertex));
    vertices_->Unmap();
    return true;
}

void QuadBuffer::Draw(uint32_t count, uint32_t first)
{
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    if (!renderer || !vertices_ || !indices_ || count == 0)
        return;
    if (Tessaly::ShaderManager* shaders = Tessaly::ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    renderer->SetVertexBuffer(vertices_, 0);
    renderer->SetVertexFormat(format_, 0, 0);
    renderer->SetIndexBuffer(indices_);
    renderer->SetPrimitiveType(kTriangleList);
    // Six indices make a quad: count 3 from first 2 draws 18 indices starting at index 12. The
    // caller keeps the run within the uploaded quads.
    renderer->DrawIndexed(count * 6, first * 6, 0);
}

} // namespace PeltaFramework
