/*
 * Creates and destroys model buffers, asking the Renderer when one exists at the time of the call
 * and otherwise building a RenderBuffer directly with the same count, format and flags.
 */
#include "engine/model/ModelBuffers.h"

#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"

namespace Tessaly {

RenderBuffer* NewModelVertexBuffer(uint32_t count, uint32_t format)
{
    if (Renderer* renderer = Renderer::Instance())
        return renderer->CreateVertexBuffer(count, format, 0, nullptr);
    auto* buffer = new RenderBuffer();
    buffer->InitVertex(count, format, 0, nullptr);
    return buffer;
}

RenderBuffer* NewModelIndexBuffer(uint32_t count)
{
    if (Renderer* renderer = Renderer::Instance())
        return renderer->CreateIndexBuffer(count, RenderBuffer::CF_KEEP_COPY, nullptr);
    auto* buffer = new RenderBuffer();
    buffer->InitIndex(count, RenderBuffer::CF_KEEP_COPY, nullptr);
    return buffer;
}

void DestroyModelBuffer(RenderBuffer*& buffer)
{
    if (buffer)
        buffer->Destroy();
    // The caller's own pointer is cleared, so a second call on it does nothing.
    buffer = nullptr;
}

} // namespace Tessaly
