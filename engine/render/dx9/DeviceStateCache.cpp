/*
 * Filters out device calls that would set a value already in force. Each setter compares its
 * arguments with the last ones sent, and only on a difference records them and forwards the call.
 * This holds only while state changes go through the cache; after the device's state has changed
 * some other way, Reset must run before the next setter. Without a device the setters record
 * nothing, so the same value is still sent once there is one.
 */
#include "engine/render/dx9/DeviceStateCache.h"

#include <algorithm>
#include <cstring>

namespace Tessaly::DX9 {

using namespace platform::gpu;

// Touches only the records, not the device. Filling them with a marker makes later calls compare
// against "unknown" instead of values the device may no longer hold.
void DeviceStateCache::Reset()
{
    renderStates_.fill(kUnknown);
    std::memset(samplerStates_, 0xFF, sizeof(samplerStates_));
    std::memset(stageStates_, 0xFF, sizeof(stageStates_));
    std::memset(textures_, 0xFF, sizeof(textures_));
    std::memset(shaders_, 0xFF, sizeof(shaders_));
    std::memset(streams_, 0xFF, sizeof(streams_));
    std::memset(scissor_, 0xFF, sizeof(scissor_));
    declaration_ = indices_ = instances_ = kUnknown;
}

// A state number past the end of the table is dropped rather than forwarded, as there is no slot
// to remember it in.
void DeviceStateCache::SetRenderState(uint32_t state, uint32_t value)
{
    if (!device_ || state >= renderStates_.size() || renderStates_[state] == value)
        return;
    renderStates_[state] = value;
    device_->SetRenderState(state, value);
}

// The range checks come before the table lookup in the same condition, so a bad sampler or state
// number never indexes the array.
void DeviceStateCache::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value)
{
    if (!device_ || sampler >= kTextureUnits || state >= SamplerState::Count || samplerStates_[sampler][state] == value)
        return;
    samplerStates_[sampler][state] = value;
    device_->SetSamplerState(sampler, state, value);
}

void DeviceStateCache::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value)
{
    if (!device_ || stage >= kStages || state >= StageState::Count || stageStates_[stage][state] == value)
        return;
    stageStates_[stage][state] = value;
    device_->SetTextureStageState(stage, state, value);
}

// The record holds just the handle. If a texture is destroyed and its handle value is reused,
// binding the new one to the same unit counts as no change unless Reset ran in between.
void DeviceStateCache::SetTexture(uint32_t unit, TextureHandle texture)
{
    if (!device_ || unit >= kTextureUnits || textures_[unit] == texture)
        return;
    textures_[unit] = texture;
    device_->SetTexture(unit, texture);
}

void DeviceStateCache::SetShader(ShaderStage stage, uint32_t shader)
{
    // The mask folds the stage into one of two slots, so the vertex and pixel shaders are
    // remembered separately. The device still receives the stage as passed.
    uint32_t index = uint32_t(stage) & 1;
    if (!device_ || shaders_[index] == shader)
        return;
    shaders_[index] = shader;
    device_->SetShader(stage, shader);
}

void DeviceStateCache::SetVertexDeclaration(DeclarationHandle declaration)
{
    if (!device_ || declaration_ == declaration)
        return;
    declaration_ = declaration;
    device_->SetVertexDeclaration(declaration);
}

void DeviceStateCache::SetIndices(BufferHandle buffer)
{
    if (!device_ || indices_ == buffer)
        return;
    indices_ = buffer;
    device_->SetIndices(buffer);
}

// Buffer, offset and stride count as one setting: moving only the offset from 0 to 256 sends all
// three again. Streams other than 0 and 1 are ignored.
void DeviceStateCache::SetStreamSource(uint32_t stream, BufferHandle buffer, uint32_t offset, uint32_t stride)
{
    if (!device_ || stream >= 2)
        return;
    uint32_t* sent = streams_[stream];
    if (sent[0] == buffer && sent[1] == offset && sent[2] == stride)
        return;
    sent[0] = buffer;
    sent[1] = offset;
    sent[2] = stride;
    device_->SetStreamSource(stream, buffer, offset, stride);
}

void DeviceStateCache::SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!device_ || (scissor_[0] == left && scissor_[1] == top && scissor_[2] == right && scissor_[3] == bottom))
        return;
    scissor_[0] = left;
    scissor_[1] = top;
    scissor_[2] = right;
    scissor_[3] = bottom;
    device_->SetScissorRect(left, top, right, bottom);
}

// Zero means ordinary drawing, and 1 is already instanced drawing with a single instance.
void DeviceStateCache::SetInstanceCount(uint32_t count)
{
    if (!device_ || instances_ == count)
        return;
    instances_ = count;
    if (count == 0) {
        // Both frequencies go back to 1, since Direct3D 9 keeps the instancing setup for later
        // draws until it is reset.
        device_->SetStreamSourceFreq(0, 1);
        device_->SetStreamSourceFreq(1, 1);
    } else {
        // With count 10, the indexed geometry in stream 0 is drawn ten times, while stream 1 moves
        // on by one element per instance.
        device_->SetStreamSourceFreq(0, STREAM_INDEXED_DATA | count);
        device_->SetStreamSourceFreq(1, STREAM_INSTANCE_DATA | 1);
    }
}

} // namespace Tessaly::DX9
