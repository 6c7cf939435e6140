// The back end's transforms, shaders, constant registers, buffers and draws.
#include "engine/render/dx9/IDeviceShader.h"
#include "engine/render/dx9/RenderBufferDX.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/resource/Camera.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cstring>

namespace Tessaly::DX9 {

using namespace platform::gpu;

namespace {
// Register that SetConstantBuffer substitutes for a requested register of -3.
constexpr int32_t kNamedConstantRegister = 111;
}

// With no Application instance there is nothing to ask, so the calling thread counts as the main
// one.
bool RendererDX::IsMainThread() const
{
    Application* application = Application::Instance();
    return !application || application->IsMainThread();
}

// Stores the matrix and raises a dirty flag; nothing reaches the device until SendTransforms runs
// before a draw. Kinds are 0 world, 1 view, 2 projection, and other values are ignored. Clearing
// screenSent_ makes a screen-space draw send its matrices again too.
void RendererDX::SetTransform(int32_t kind, const Matrix4& matrix)
{
    switch (kind) {
    case 0:
        world_ = matrix;
        worldDirty_ = true;
        break;
    case 1: {
        view_ = matrix;
        Matrix4 inverse;
        inverse.SetInverse(matrix);
        // The camera position is the translation row of the inverse view. A view that only
        // translates by (0, 0, 5) gives a camera at (0, 0, -5).
        cameraPosition_ = {inverse.m[3][0], inverse.m[3][1], inverse.m[3][2], 1.0f};
        viewDirty_ = true;
        screenSent_ = false;
        break;
    }
    case 2:
        projection_ = matrix;
        viewDirty_ = true;
        screenSent_ = false;
        break;
    default:
        break;
    }
}

// Records the binding for a stage, 0 vertex or 1 pixel; ApplyShaders later turns it into a device
// shader. The names array is compared by address and its pointer is kept, so it must outlive the
// binding, and new contents in the same array do not count as a change.
void RendererDX::SetShader(uint32_t kind, IDeviceShader* shader, uint32_t key0, uint32_t key1, const char* const* names)
{
    if (kind > 1)
        return;
    BoundShader& bound = shaders_[kind];
    if (bound.shader == shader && bound.key[0] == key0 && bound.key[1] == key1 && bound.names == names)
        return;
    // Matrices go to constant registers with a vertex shader and to device transforms without one.
    // When the vertex stage gains or loses its shader, the new destination may hold old values, so
    // everything is flagged for sending again.
    if (kind == 0 && (bound.shader == nullptr) != (shader == nullptr)) {
        frameDirty_ = viewDirty_ = worldDirty_ = true;
        screenSent_ = false;
        // The texture transforms go to the device only while no vertex shader is bound.
        MarkChanged(GROUP_TEXTURES);
    }
    if ((bound.shader == nullptr) != (shader == nullptr))
        MarkChanged(GROUP_FIXED_FUNCTION);
    bound.shader = shader;
    bound.key[0] = key0;
    bound.key[1] = key1;
    bound.names = names;
    shadersChanged_ = true;
}

// Clears the stages that hold this shader. Going through SetShader, not writing the slots
// directly, raises the same change flags as any other binding change.
void RendererDX::UnbindShader(IDeviceShader* shader)
{
    for (uint32_t kind = 0; kind < 2; ++kind)
        if (shader && shaders_[kind].shader == shader)
            SetShader(kind, nullptr, 0, 0, nullptr);
}

void RendererDX::DeleteDeviceShader(uint32_t shader)
{
    if (!device_ || shader == 0)
        return;
    // The shader is taken off its stage before it is deleted, so the device never has a deleted
    // handle bound. shadersChanged_ then makes the next ApplyShaders look the variant up again.
    for (uint32_t stage = 0; stage < 2; ++stage) {
        if (deviceShaders_[stage] == shader) {
            deviceShaders_[stage] = 0;
            cache_.SetShader(ShaderStage(stage), 0);
            shadersChanged_ = true;
        }
    }
    device_->DeleteShader(shader);
}

// Uploads count registers of four floats each, skipping the call when the shadow copy already
// holds the same bytes. Other code must not write float constants to the device directly, or the
// shadow would go stale and wrongly suppress later uploads.
void RendererDX::SetShaderConstantF(uint32_t kind, uint32_t first, const float* data, uint32_t count)
{
    if (!device_ || kind > 1 || !Caps || Caps->ShaderModel == 0 || count == 0)
        return;
    // The sum is taken in 64 bits so that a large first cannot wrap round and pass the range
    // check. A range that does not fit is dropped whole.
    if (uint64_t(first) + count > kFloatRegisters)
        return;
    float* shadow = &constantShadow_[kind][first * 4];
    std::size_t bytes = std::size_t(count) * 16;
    if (std::memcmp(shadow, data, bytes) == 0)
        return;
    std::memcpy(shadow, data, bytes);
    device_->SetShaderConstantF(ShaderStage(kind), first, data, count);
}

// Integer constants, like the boolean ones below, have no shadow copy, so each accepted call goes
// to the device.
void RendererDX::SetShaderConstantI(uint32_t kind, uint32_t first, const int32_t* data, uint32_t count)
{
    if (device_ && kind <= 1 && Caps && Caps->ShaderModel != 0)
        device_->SetShaderConstantI(ShaderStage(kind), first, data, count);
}

void RendererDX::SetShaderConstantB(uint32_t kind, uint32_t first, const int32_t* data, uint32_t count)
{
    if (device_ && kind <= 1 && Caps && Caps->ShaderModel != 0)
        device_->SetShaderConstantB(ShaderStage(kind), first, data, count);
}

void RendererDX::SetConstantBuffer(uint32_t kind, int32_t reg, const ShaderConstantBuffer* buffer, uint32_t bytes)
{
    if (!buffer)
        return;
    if (reg == -3) {
        reg = kNamedConstantRegister;
    } else if (reg < 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RendererDX::GetConstantBufferRegister(2746)", "%s", "Not implemented");
        reg = 0;
    }
    // A size of zero, or one larger than the buffer, means the whole buffer.
    if (bytes == 0 || bytes > buffer->GetByteSize())
        bytes = buffer->GetByteSize();
    // A register is 16 bytes, so the count is in whole registers: 64 bytes fill four.
    SetShaderConstantF(kind, uint32_t(reg), buffer->GetData(), bytes / 16);
}

void RendererDX::UpdateFrameConstants()
{
    // The division is done in double before narrowing, which keeps precision for large times; a
    // FrameTime of 2500000 becomes 2.5. Only the first two floats of this row are written here,
    // because ApplyTextures owns the other two.
    frameConstants_[0][0] = float(double(FrameTime) / 1e6);
    const Camera* camera = CurrentScene ? CurrentScene->GetCamera() : nullptr;
    frameConstants_[0][1] = camera ? camera->zFar : 1.0f;
    const Vector4* fog[3] = {&FogOptions, &FogColor, &VerticalFogColor};
    for (int i = 0; i < 3; ++i)
        std::memcpy(frameConstants_[i + 1], fog[i], sizeof(float) * 4);
    // The rows are only staged here. The flag makes SendTransforms upload them to registers 0 to 3
    // while a shader is bound.
    frameDirty_ = true;
}

RenderBuffer* RendererDX::CreateIndexBuffer(uint32_t count, uint32_t flags, const void* data)
{
    return new RenderBufferDX(this, RenderBuffer::KIND_INDEX, count, 0, flags, data);
}

RenderBuffer* RendererDX::CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t flags, const void* data)
{
    return new RenderBufferDX(this, RenderBuffer::KIND_VERTEX, count, format, flags, data);
}

RenderBuffer* RendererDX::CreateInstanceBuffer(uint32_t count, uint32_t kind, uint32_t flags, const void* data)
{
    // An instance buffer is a vertex buffer whose kind sits above the low eight bits of the
    // format: kind 2 becomes format 512.
    return CreateVertexBuffer(count, kind << 8, flags, data);
}

// Streams 0 and 1 exist: the draws need stream 0 for vertices, and instanced draws also need
// stream 1.
void RendererDX::SetVertexBuffer(RenderBuffer* buffer, uint32_t stream)
{
    if (stream > 1)
        return;
    if (!buffer || !buffer->IsReady()) {
        // The device keeps its old binding; the null entry alone makes the draws return early.
        streams_[stream] = nullptr;
        return;
    }
    streams_[stream] = buffer;
    cache_.SetStreamSource(stream, buffer->GetDeviceHandle(), 0, buffer->GetStride());
}

void RendererDX::SetIndexBuffer(RenderBuffer* buffer)
{
    if (!buffer || !buffer->IsReady()) {
        indexBuffer_ = nullptr;
        return;
    }
    indexBuffer_ = buffer;
    cache_.SetIndices(buffer->GetDeviceHandle());
}

platform::gpu::PrimitiveType RendererDX::DevicePrimitive() const
{
    // Engine codes 0 to 4 map to device codes 1 to 5. Codes outside that range are clamped here,
    // but PrimitivesOf gives them zero primitives, so they draw nothing.
    return platform::gpu::PrimitiveType(std::clamp(PrimitiveType, 0, 4) + 1);
}

// Converts a vertex or index count to the primitive count Direct3D expects. Seven vertices make 7
// points, 3 separate lines, 6 strip lines, 2 separate triangles or 5 strip triangles; leftovers
// are dropped, and strips too short for one primitive give 0.
uint32_t RendererDX::PrimitivesOf(uint32_t n) const
{
    switch (PrimitiveType) {
    case 0: return n;
    case 1: return n / 2;
    case 2: return n > 0 ? n - 1 : 0;
    case 3: return n / 3;
    case 4: return n > 1 ? n - 2 : 0;
    default: return 0;
    }
}

// ApplyStates must run before the draw call, since the setters only record changes. It returns
// false when there is no device or a bound shader has no variant, and the draw is then skipped.
void RendererDX::Draw(uint32_t vertexCount, uint32_t firstVertex)
{
    if (!streams_[0] || !device_ || !ApplyStates())
        return;
    uint32_t primitives = PrimitivesOf(vertexCount);
    if (primitives == 0)
        return;
    // Returns the streams to non-instanced reading, in case the previous draw was instanced.
    cache_.SetInstanceCount(0);
    device_->DrawPrimitive(DevicePrimitive(), firstVertex, primitives);
}

void RendererDX::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex)
{
    if (!streams_[0] || !indexBuffer_ || !device_ || !ApplyStates())
        return;
    uint32_t primitives = PrimitivesOf(indexCount);
    if (primitives == 0)
        return;
    cache_.SetInstanceCount(0);
    // Number of vertices the draw may reach, counted from baseVertex: 100 vertices with a base of
    // 30 leave 70. The 64-bit subtraction lets a base past the end clamp to 0 instead of wrapping
    // to a huge unsigned value.
    uint32_t vertices = uint32_t(std::max<int64_t>(int64_t(streams_[0]->GetCount()) - baseVertex, 0));
    device_->DrawIndexedPrimitive(DevicePrimitive(), baseVertex, 0, vertices, firstIndex, primitives);
}

void RendererDX::DrawIndexedInstanced(uint32_t instances, uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex)
{
    // No instances draw nothing: with both frequencies at 1 the instance stream would be read per
    // vertex, past its end.
    if (instances == 0 || !streams_[0] || !streams_[1] || !indexBuffer_ || !device_ || !ApplyStates())
        return;
    uint32_t primitives = PrimitivesOf(indexCount);
    if (primitives == 0)
        return;
    // Must come before the draw: the instance count sets how often the index range repeats and how
    // stream 1 advances. The other draws set it back to 0 themselves.
    cache_.SetInstanceCount(instances);
    uint32_t vertices = uint32_t(std::max<int64_t>(int64_t(streams_[0]->GetCount()) - baseVertex, 0));
    device_->DrawIndexedPrimitive(DevicePrimitive(), baseVertex, 0, vertices, firstIndex, primitives);
}

// Draws nothing; it logs an error once the streams, index buffer and states pass the usual checks.
void RendererDX::DrawInstanced()
{
    if (!streams_[0] || !indexBuffer_ || !device_ || !ApplyStates())
        return;
    TESSALY_LOG_ERROR_AT("Tessaly::DX9::RendererDX::DrawInstanced(2596)", "%s", "Non-Indexed Instanced isn't supported on DX9");
}

void RendererDX::ResetDeviceBindings()
{
    // The shadow is compared byte by byte, so filling it with all-one bits, which no ordinary
    // float has, lets the next upload of each register through.
    std::memset(constantShadow_, 0xFF, sizeof(constantShadow_));
    cache_.SetDevice(device_.get());
    cache_.Reset();
    // Must agree with the null textures bound below, because ApplyTextures skips a unit whose
    // texture equals its entry here.
    std::fill(std::begin(appliedTextures_), std::end(appliedTextures_), nullptr);
    if (!device_ || !device_->HasDevice())
        return;
    for (uint32_t unit = 0; unit < DeviceStateCache::kTextureUnits; ++unit)
        cache_.SetTexture(unit, 0);
    // Target 0 is left alone; only the additional targets are unbound, and their sent records are
    // cleared to match.
    for (uint32_t target = 1; target < 4; ++target) {
        device_->SetRenderTarget(target, 0);
        sentTargets_[target] = 0;
    }
    device_->SetDepthStencilSurface(0);
    sentDepth_ = 0;
    cache_.SetVertexDeclaration(0);
    cache_.SetShader(ShaderStage::Vertex, 0);
    cache_.SetShader(ShaderStage::Pixel, 0);
    cache_.SetIndices(0);
    for (uint32_t stream = 0; stream < 2; ++stream)
        cache_.SetStreamSource(stream, 0, 0, 0);
    cache_.SetRenderState(RenderState::NormalizeNormals, 1);
    cache_.SetRenderState(RenderState::ColorVertex, 0);
    cache_.SetRenderState(RenderState::SpecularEnable, 0);
    cache_.SetRenderState(RenderState::Ambient, 0);
    cache_.SetInstanceCount(0);
    cache_.SetRenderState(RenderState::MultisampleAntialias, 1);
    Multisample = true;
    SetStencilEnable(false, false);
    if (FixedFunction)
        FixedFunction->Reset();
    fixedFogPending_ = fixedLightingPending_ = false;
    // Makes the next ApplyFixedFunction send its block even if no input has changed, since the
    // earlier record no longer describes the device.
    fixedSentValid_ = false;
}

} // namespace Tessaly::DX9
