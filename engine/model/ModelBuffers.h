// The static buffers of the model resources: from the renderer when one exists, otherwise CPU-only
// buffers that keep their data (physics, tools and tests without a device). Any thread.
#pragma once
#include <cstdint>

namespace Tessaly {

class RenderBuffer;

// A vertex buffer of `count` vertices of vertex format `format`, no flags.
RenderBuffer* NewModelVertexBuffer(uint32_t count, uint32_t format);
// An index buffer of `count` 16-bit indices that keeps its CPU copy.
RenderBuffer* NewModelIndexBuffer(uint32_t count);
// Destroys the buffer when there is one and clears the pointer.
void DestroyModelBuffer(RenderBuffer*& buffer);

} // namespace Tessaly
