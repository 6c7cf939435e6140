// A renderer without a device that records each draw with the states it was made under, and the
// buffers it makes record the ranges flushed to the device. A draw of the immediate renderer's
// vertex format keeps a copy of the vertices drawn.
#pragma once
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"

#include <cstdint>
#include <cstring>
#include <vector>

class FlushRecorder : public Tessaly::RenderBuffer {
public:
    struct Flushed {
        uint32_t first, count, flags;
    };
    void Flush(uint32_t first, uint32_t count, uint32_t flags) override { flushes.push_back({first, count, flags}); }
    std::vector<Flushed> flushes;
};

class DrawRecorder : public Tessaly::Renderer {
    TESSALY_CLASS_AS(DrawRecorder, "Renderer")

public:
    using ImmediateVertex = Tessaly::ImmediateRenderer::BatchVertex;
    struct Drawn {
        Tessaly::RenderBuffer* buffer;
        uint32_t count, first;
        int32_t forcedCull, forcedDepthWrite, primitive, format;
        float bias, slopeBias;
        int32_t blendMode, cullMode;
        std::vector<ImmediateVertex> vertices;
    };
    void Ready()
    {
        Start();
        DeviceReady = true;
        // Colours packed as ARGB.
        ChannelShift[0] = 16;
        ChannelShift[1] = 8;
        ChannelShift[2] = 0;
        ChannelShift[3] = 24;
    }
    Tessaly::RenderBuffer* CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t flags, const void* data) override
    {
        auto* buffer = new FlushRecorder();
        buffer->InitVertex(count, format, flags, data);
        return buffer;
    }
    void SetVertexBuffer(Tessaly::RenderBuffer* buffer, uint32_t) override { bound = buffer; }
    void Draw(uint32_t count, uint32_t first) override
    {
        Drawn drawn{bound, count, first, ForceCullMode, ForceDepthWrite, PrimitiveType, VertexFormat, DepthBias,
                    SlopeDepthBias, BlendMode, CullMode, {}};
        if (VertexFormat == int32_t(Tessaly::ImmediateRenderer::kVertexFormat) && bound && bound->GetData()) {
            drawn.vertices.resize(count);
            std::memcpy(drawn.vertices.data(), bound->GetData() + std::size_t(first) * sizeof(ImmediateVertex),
                        std::size_t(count) * sizeof(ImmediateVertex));
        }
        draws.push_back(std::move(drawn));
    }
    int32_t ForcedCull() const { return ForceCullMode; }
    int32_t ForcedDepthWrite() const { return ForceDepthWrite; }

    Tessaly::RenderBuffer* bound = nullptr;
    std::vector<Drawn> draws;
};
