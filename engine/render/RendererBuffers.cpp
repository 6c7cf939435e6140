// The renderer's buffer factory and buffer draw: CPU-only buffers in the base.
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"

namespace Tessaly {

// This method keeps no pointer to the new buffer, so the caller has to hold on to the result.
RenderBuffer* Renderer::CreateIndexBuffer(uint32_t count, uint32_t flags, const void* data)
{
    auto* buffer = new RenderBuffer();
    buffer->InitIndex(count, flags, data);
    return buffer;
}

RenderBuffer* Renderer::CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t flags, const void* data)
{
    auto* buffer = new RenderBuffer();
    buffer->InitVertex(count, format, flags, data);
    return buffer;
}

RenderBuffer* Renderer::CreateInstanceBuffer(uint32_t count, uint32_t kind, uint32_t flags, const void* data)
{
    // The kind goes into bits 8 and up, where SetVertexFormat packs its own kind: kind 2 gives
    // format 0x200.
    return CreateVertexBuffer(count, kind << 8, flags, data);
}

void Renderer::DrawBuffers(RenderBuffer* vertices, RenderBuffer* indices, uint32_t indexCount)
{
    // Checked before any state is touched, so a missing or unready buffer leaves the earlier
    // bindings as they were.
    if (!vertices || !indices || !vertices->IsReady() || !indices->IsReady())
        return;
    SetVertexFormat(vertices->GetVertexFormat(), 0, 0);
    SetVertexBuffer(vertices, 0);
    SetIndexBuffer(indices);
    DrawIndexed(indexCount, 0, 0);
}

} // namespace Tessaly
