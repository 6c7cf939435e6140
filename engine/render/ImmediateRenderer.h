// The immediate renderer ("ImmediateRenderer", "Immediate renderer interface"): ad-hoc geometry in
// an immediate style (Begin, colour and texture coordinates, vertices, End) for text, the GUI,
// traces and debug drawing. Each batch is copied into one dynamic vertex buffer of 65,535 vertices
// of format 4 used as a ring: the first batch at the front discards, later ones write past the
// last without overwriting. A child plug-in of the renderer; main thread only. Textures, blend
// mode, transforms and shaders are whatever the caller set: this supplies only the geometry.
//
// A batch holds at most 65,535 vertices: those past it are not stored, and End logs one ERROR
// with the number dropped and draws the rest.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>
#include <memory>

namespace Tessaly {

class RenderBuffer;

class ImmediateRenderer : public PluginNode {
    TESSALY_CLASS(ImmediateRenderer)

public:
    static constexpr uint32_t kRingVertices = 0xFFFF;
    static constexpr uint32_t kInstances = 4096;
    static constexpr uint32_t kInstanceBytes = 16384;
    static constexpr uint32_t kVertexFormat = 4;

    // One vertex of format 4: position, packed colour, two texture-coordinate pairs (32 bytes).
    struct BatchVertex {
        float x, y, z;
        uint32_t color;
        float uv[2][2];
    };
    static_assert(sizeof(BatchVertex) == 32);

    ImmediateRenderer();
    ~ImmediateRenderer() override;

    // The immediate renderer of the process (set by Start), or null.
    static ImmediateRenderer* Instance();

    const char* GetTypeName() const override { return "Immediate renderer interface"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void onAllPluginsInit() override;
    void Stop() override;
    void Start() override;

    void Begin(int32_t primitiveType);
    // Channels 0..1, each times 255, truncated and clamped, packed in the device's channel order.
    void Color(float r, float g, float b, float a);
    void ColorV(const Vector4& color) { Color(color.x, color.y, color.z, color.w); }
    void SetColorPacked(uint32_t color) { Current.color = color; }
    void TexCoord(float u, float v) { TexCoordSet(u, v, 0); }
    // Set 0 or 1; others are ignored.
    void TexCoordSet(float u, float v, uint32_t set);
    void Vertex(float x, float y, float z);
    void VertexV(const Vector3& position) { Vertex(position.x, position.y, position.z); }
    void EmitVertex();
    // EmitVertex, and the next vertex is written twice (joins two strips with degenerate triangles).
    void EmitVertexRepeat();
    void End();
    // Draws the batch End stored (again).
    void Flush();

    RenderBuffer* GetVertexBuffer() const { return VertexBuffer; }
    RenderBuffer* GetInstanceBuffer() const { return InstanceBuffer; }
    uint32_t GetRingOffset() const { return RingOffset; }
    uint32_t GetCount() const { return Count; }
    bool IsInBatch() const { return InBatch; }
    const BatchVertex* GetBatch() const { return Batch.get(); }

private:
    void StoreVertex();
    void ReleaseBuffers();

    RenderBuffer* VertexBuffer = nullptr;
    RenderBuffer* InstanceBuffer = nullptr;
    int32_t PrimitiveType = 3;
    uint32_t RingOffset = 0;
    uint32_t Count = 0;
    BatchVertex Current{};
    std::unique_ptr<BatchVertex[]> Batch;
    std::unique_ptr<uint8_t[]> InstanceData;
    // Vertices past the batch's room since Begin.
    uint32_t dropped_ = 0;
    bool InBatch = false;
    bool Repeat = false;
};

} // namespace Tessaly
