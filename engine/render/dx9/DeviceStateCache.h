// What the device has been told, so that a state, binding or stream is sent only when it changes.
// Reset sets every entry to all ones (a value no state has), so that the next set of each is
// sent. Render targets, the depth surface and the viewport are kept by the renderer itself.
// Main thread only.
#pragma once
#include "platform/gpu/RenderDevice.h"

#include <array>
#include <cstdint>

namespace Tessaly::DX9 {

class DeviceStateCache {
public:
    static constexpr uint32_t kTextureUnits = 16;
    static constexpr uint32_t kStages = 8;

    void SetDevice(platform::gpu::RenderDevice* device) { device_ = device; }
    platform::gpu::RenderDevice* GetDevice() const { return device_; }
    // Forgets every value sent; the device pointer stays.
    void Reset();

    void SetRenderState(uint32_t state, uint32_t value);
    void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
    void SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
    void SetTexture(uint32_t unit, platform::gpu::TextureHandle texture);
    void SetShader(platform::gpu::ShaderStage stage, uint32_t shader);
    void SetVertexDeclaration(platform::gpu::DeclarationHandle declaration);
    void SetIndices(platform::gpu::BufferHandle buffer);
    void SetStreamSource(uint32_t stream, platform::gpu::BufferHandle buffer, uint32_t offset, uint32_t stride);
    void SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Instancing for `count` instances (above 1: stream 0 indexed data with the count, stream 1
    // instance data), or off (1 on both streams) for 0. Nothing is sent when the count repeats.
    void SetInstanceCount(uint32_t count);

private:
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;

    platform::gpu::RenderDevice* device_ = nullptr;
    std::array<uint32_t, platform::gpu::RenderState::Count> renderStates_;
    uint32_t samplerStates_[kTextureUnits][platform::gpu::SamplerState::Count];
    uint32_t stageStates_[kStages][platform::gpu::StageState::Count];
    uint32_t textures_[kTextureUnits];
    uint32_t shaders_[2];
    uint32_t declaration_ = kUnknown;
    uint32_t indices_ = kUnknown;
    uint32_t streams_[2][3];
    int32_t scissor_[4];
    uint32_t instances_ = kUnknown;
};

} // namespace Tessaly::DX9
