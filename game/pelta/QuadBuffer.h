// The quads of one frame of the sprite framework: a dynamic vertex buffer of 4,096 vertices (room
// for 1,024 quads) in the renderer's format for the element mask 0x29, and a static buffer of
// 6,144 16-bit indices filled once (quad i: 4i, 4i+1, 4i+2, 4i+1, 4i+2, 4i+3). Quads are staged
// one at a time in order and written into the vertex buffer with one lock per frame (Upload, at
// the manager's Render: a lock per quad cost more than the rest of a frame's work); Draw draws a
// run of them as an indexed triangle list with the textured built-in shader. Made by the manager
// on the main thread; without a renderer it has no buffers and refuses every quad.
#pragma once
#include "game/pelta/QuadRecords.h"

#include "engine/runtime/math/Matrix.h"

#include <cstdint>
#include <memory>

namespace Tessaly {
class RenderBuffer;
}

namespace PeltaFramework {

class QuadBuffer {
public:
    static constexpr uint32_t kQuadCapacity = 1024;
    static constexpr uint32_t kVertexCount = kQuadCapacity * 4;
    static constexpr uint32_t kIndexCount = kQuadCapacity * 6;
    static constexpr uint32_t kElementMask = 0x29;

    QuadBuffer();
    // Releases both buffers.
    ~QuadBuffer();
    QuadBuffer(const QuadBuffer&) = delete;
    QuadBuffer& operator=(const QuadBuffer&) = delete;

    // Stages the quad `v` at the next free index, each corner moved by `top` (x' = x m00 + y m10 +
    // m30, y' = x m01 + y m11 + m31), snapped to whole pixels ((value + 0.5) truncated toward zero)
    // with `snap`, all four in `color` clamped to 0..1. Answers the quad's index, or -1 when the
    // buffer is full or has no device buffer: a refused quad is not counted.
    int32_t AddQuad(const QuadVertex v[4], const Tessaly::Matrix4& top, bool snap, const Color& color);
    // Writes the staged quads into the vertex buffer with one lock that discards it; false when
    // the buffer cannot be mapped (nothing is drawn then).
    bool Upload();
    // Draws `count` quads from quad `first`.
    void Draw(uint32_t count, uint32_t first);
    // Forgets this frame's quads.
    void Clear() { written_ = 0; }

    uint32_t GetQuadCount() const { return written_; }
    uint32_t GetVertexFormat() const { return format_; }
    Tessaly::RenderBuffer* GetVertexBuffer() const { return vertices_; }
    Tessaly::RenderBuffer* GetIndexBuffer() const { return indices_; }

private:
    Tessaly::RenderBuffer* vertices_ = nullptr;
    Tessaly::RenderBuffer* indices_ = nullptr;
    uint32_t format_ = 0;
    uint32_t written_ = 0;
    std::unique_ptr<QuadVertex[]> staged_;
};

} // namespace PeltaFramework
