/*
 * Collects vertices in a CPU array between Begin and End, then copies them into a ring vertex
 * buffer and draws them. Color and TexCoordSet change the current vertex, which Vertex completes
 * with a position and stores, so they must come before the Vertex call they affect. The buffers
 * are made once a renderer exists and released in Stop; without the CPU array, vertices are only
 * counted as dropped.
 */
#include "engine/render/ImmediateRenderer.h"

#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {

namespace {

ProcessInstance<ImmediateRenderer> g_immediate;

uint8_t VertexChannelByte(float value)
{
    return uint8_t(std::clamp(int32_t(value * 255.0f), 0, 255));
}

} // namespace

ImmediateRenderer::ImmediateRenderer()
{
    Current.color = 0xFFFFFFFF;
}

ImmediateRenderer::~ImmediateRenderer()
{
    ReleaseBuffers();
    g_immediate.Clear(this);
}

ImmediateRenderer* ImmediateRenderer::Instance()
{
    return g_immediate.Get();
}

void ImmediateRenderer::Start()
{
    g_immediate.Set(this);
    PluginNode::Start();
}

void ImmediateRenderer::onAllPluginsInit()
{
    Renderer* renderer = Renderer::Instance();
    // An existing vertex buffer means setup has already run; making another would lose the pointer
    // needed to destroy the first.
    if (VertexBuffer || !renderer)
        return;
    VertexBuffer = renderer->CreateVertexBuffer(kRingVertices, kVertexFormat, 1, nullptr);
    Batch = std::make_unique<BatchVertex[]>(kRingVertices);
    InstanceBuffer = renderer->CreateInstanceBuffer(kInstances, 1, 1, nullptr);
    InstanceData = std::make_unique<uint8_t[]>(kInstanceBytes);
    RingOffset = 0;
}

void ImmediateRenderer::ReleaseBuffers()
{
    if (VertexBuffer)
        VertexBuffer->Destroy();
    if (InstanceBuffer)
        InstanceBuffer->Destroy();
    VertexBuffer = InstanceBuffer = nullptr;
    Batch.reset();
    InstanceData.reset();
}

void ImmediateRenderer::Stop()
{
    ReleaseBuffers();
}

void ImmediateRenderer::Begin(int32_t primitiveType)
{
    InBatch = true;
    PrimitiveType = primitiveType;
    Count = 0;
    dropped_ = 0;
}

void ImmediateRenderer::Color(float r, float g, float b, float a)
{
    Renderer* renderer = Renderer::Instance();
    uint8_t bytes[4] = {VertexChannelByte(r), VertexChannelByte(g), VertexChannelByte(b), VertexChannelByte(a)};
    // Without a renderer the bytes are packed alpha, red, green, blue from the top down, so opaque
    // red is 0xFFFF0000.
    Current.color = renderer ? renderer->PackColor(bytes[0], bytes[1], bytes[2], bytes[3])
                             : uint32_t(bytes[3]) << 24 | uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
}

void ImmediateRenderer::TexCoordSet(float u, float v, uint32_t set)
{
    if (set > 1)
        return;
    Current.uv[set][0] = u;
    Current.uv[set][1] = v;
}

void ImmediateRenderer::Vertex(float x, float y, float z)
{
    Current.x = x;
    Current.y = y;
    Current.z = z;
    EmitVertex();
}

void ImmediateRenderer::StoreVertex()
{
    if (!Batch || Count >= kRingVertices) {
        ++dropped_;
        return;
    }
    Batch[Count++] = Current;
}

void ImmediateRenderer::EmitVertex()
{
    StoreVertex();
    if (Repeat) {
        Repeat = false;
        StoreVertex();
    }
}

void ImmediateRenderer::EmitVertexRepeat()
{
    EmitVertex();
    // Makes the next vertex go in twice. Vertex(A), EmitVertexRepeat(), Vertex(B) stores A A B B,
    // which in a triangle strip gives the zero-area triangles that join two pieces.
    Repeat = true;
}

void ImmediateRenderer::End()
{
    InBatch = false;
    // A repeat still pending here would double the first vertex of the next batch.
    Repeat = false;
    if (dropped_ > 0) {
        TESSALY_LOG_ERROR("Batch holds at most %u vertices: %u dropped", kRingVertices, dropped_);
        dropped_ = 0;
    }
    // A batch must lie in one piece, so it restarts at 0 when it does not fit. If the ring held
    // 1000 vertices, offset 900 would take 99 more, but 100 would wrap.
    if (RingOffset + Count > kRingVertices - 1)
        RingOffset = 0;
    if (Count == 0 || !VertexBuffer)
        return;
    // Discarding at 0 leaves the old contents to draws still in flight. Further on, no-overwrite
    // holds because the offset only moves past ranges already written since the last discard.
    uint32_t flags = RenderBuffer::MAP_WRITE | (RingOffset == 0 ? RenderBuffer::MAP_DISCARD : RenderBuffer::MAP_NOOVERWRITE);
    void* target = VertexBuffer->Map(RingOffset, RingOffset + Count, flags);
    if (!target)
        return;
    std::memcpy(target, Batch.get(), std::size_t(Count) * sizeof(BatchVertex));
    VertexBuffer->Unmap();
    // Must advance before Flush, which draws from RingOffset - Count: offset 300 with 6 vertices
    // becomes 306, and the draw starts at 300.
    RingOffset += Count;
    Flush();
}

void ImmediateRenderer::Flush()
{
    Renderer* renderer = Renderer::Instance();
    if (Count == 0 || !renderer || !VertexBuffer)
        return;
    renderer->SetVertexFormat(kVertexFormat, 0, 0);
    renderer->SetVertexBuffer(VertexBuffer, 0);
    renderer->SetPrimitiveType(PrimitiveType);
    renderer->Draw(Count, RingOffset - Count);
}

} // namespace Tessaly
