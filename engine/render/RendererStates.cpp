// The renderer's state cache: setters that store a value and mark its group only on a change,
// the overrides, the bindings of textures and targets, the full and per-frame resets.
#include "engine/render/Renderer.h"

#include "engine/render/RenderTexture.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {

namespace {

// Stores `value` and marks `group` when it differs.
template <typename T>
void Store(T& field, T value, uint32_t& changed, uint32_t group)
{
    // Returning before the mark is what keeps redundant setter calls from dirtying a group. A NaN
    // never equals itself, so storing one marks the group each time.
    if (field == value)
        return;
    field = value;
    changed |= group;
}

uint8_t ChannelByte(float value)
{
    // Negative channels would spill into the next one; they count as 0.
    float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f;
    // The conversion truncates instead of rounding: 0.5 scales to 127.5 and gives 127.
    return uint8_t(std::min(scaled, 255.0f));
}

} // namespace

void Renderer::SetDepthFunc(int32_t code)
{
    Store(DepthFunc, code, Changed, GROUP_DEPTH_STENCIL);
}

void Renderer::SetDepthBias(float bias, float slopeBias)
{
    Store(DepthBias, bias, Changed, GROUP_RASTER);
    Store(SlopeDepthBias, slopeBias, Changed, GROUP_RASTER);
}

void Renderer::SetDepthWrite(bool write)
{
    // The override replaces the caller's value, which is not remembered; -1 means no override.
    if (ForceDepthWrite != -1)
        write = ForceDepthWrite != 0;
    Store(DepthWrite, write, Changed, GROUP_DEPTH_STENCIL);
}

void Renderer::SetStencilEnable(bool enable, bool twoSided)
{
    Store(StencilEnable, enable, Changed, GROUP_DEPTH_STENCIL);
    Store(StencilTwoSided, twoSided, Changed, GROUP_DEPTH_STENCIL);
}

void Renderer::SetStencilFunc(int32_t clockwise, int32_t counterClockwise)
{
    Store(StencilFunc[0], clockwise, Changed, GROUP_DEPTH_STENCIL);
    Store(StencilFunc[1], counterClockwise, Changed, GROUP_DEPTH_STENCIL);
}

void Renderer::SetStencilRef(int32_t value)
{
    Store(StencilRef, value, Changed, GROUP_DEPTH_STENCIL);
}

void Renderer::SetStencilMask(int32_t readMask, int32_t writeMask)
{
    Store(StencilReadMask, readMask, Changed, GROUP_DEPTH_STENCIL);
    Store(StencilWriteMask, writeMask, Changed, GROUP_DEPTH_STENCIL);
}

void Renderer::SetStencilOps(int32_t fail, int32_t depthFail, int32_t pass, uint32_t face)
{
    // Two faces exist; any other face would write past them.
    if (face > 1)
        return;
    Store(StencilFail[face], fail, Changed, GROUP_DEPTH_STENCIL);
    Store(StencilDepthFail[face], depthFail, Changed, GROUP_DEPTH_STENCIL);
    Store(StencilPass[face], pass, Changed, GROUP_DEPTH_STENCIL);
}

void Renderer::SetColorWrite(uint8_t mode)
{
    Store(ColorWrite, mode, Changed, GROUP_BLEND);
}

void Renderer::SetBlendMode(int32_t code)
{
    Store(BlendMode, code, Changed, GROUP_BLEND);
}

void Renderer::SetAlphaFunc(int32_t code)
{
    Store(AlphaFunc, code, Changed, GROUP_BLEND);
}

void Renderer::SetAlphaRef(uint8_t ref)
{
    Store(AlphaRef, ref, Changed, GROUP_BLEND);
}

void Renderer::SetMultisample(bool on)
{
    Store(Multisample, on, Changed, GROUP_BLEND);
}

void Renderer::SetFillMode(int32_t wireframe)
{
    // Must run before Store, so that the cache holds the forced mode and repeated calls under an
    // override mark nothing.
    if (ForceWireframe != -1)
        wireframe = ForceWireframe;
    Store(Wireframe, wireframe, Changed, GROUP_RASTER);
}

void Renderer::SetCullMode(int32_t mode)
{
    // A forced mode wins outright and is not inverted. Otherwise an inverted front face swaps 1
    // and 2 through 3 - mode, while other modes pass unchanged.
    if (ForceCullMode != -1)
        mode = ForceCullMode;
    else if (InvertFrontFace && (mode == 1 || mode == 2))
        mode = 3 - mode;
    Store(CullMode, mode, Changed, GROUP_RASTER);
}

void Renderer::SetPrimitiveType(int32_t type)
{
    Store(PrimitiveType, type, Changed, GROUP_RASTER);
}

void Renderer::SetVertexFormat(uint32_t format, uint32_t kind, uint8_t variant)
{
    // Packs three fields into one number so that one comparison covers them: format 5, kind 2,
    // variant 1 gives 0x10205. A format above 255 reaches into the bits of the kind, which is how
    // a format with its kind already packed can be passed with kind 0.
    Store(VertexFormat, int32_t(format | kind << 8 | uint32_t(variant) << 16), Changed, GROUP_VERTEX_FORMAT);
}

void Renderer::SetTexture(uint32_t unit, BaseTexture* texture)
{
    if (unit >= kTextureUnits) {
        TESSALY_LOG_ERROR_AT("Tessaly::Renderer::SetTexture(599)", "%s", "Unit >= 32");
        return;
    }
    if (Textures[unit] == texture)
        return;
    Textures[unit] = texture;
    Changed |= GROUP_TEXTURES;
    // The count is one past the highest unit set, so setting unit 4 raises 2 to 5. Setting null
    // does not lower it; ClearTextures does.
    TextureCount = std::max(TextureCount, unit + 1);
}

void Renderer::SetTextureMatrix(uint32_t unit, const Matrix4* matrix)
{
    if (unit >= kTextureUnits)
        return;
    // A change reaches the device with the texture group's next send.
    const uint8_t on = matrix ? 1 : 0;
    // The stored matrix is compared only when a new one is given. Passing null switches the unit
    // off but keeps the old matrix, and switching it on again is noticed through the flag even if
    // the matrix is the same.
    if (TextureMatrixOn[unit] != on || (matrix && std::memcmp(&TextureMatrix[unit], matrix, sizeof(Matrix4)) != 0))
        Changed |= GROUP_TEXTURES;
    TextureMatrixOn[unit] = on;
    if (matrix)
        TextureMatrix[unit] = *matrix;
}

void Renderer::ClearTextures(uint32_t first, uint32_t count)
{
    if (first >= kTextureUnits)
        return;
    // A count of 0 means up to and including unit 14: first 3 gives a count of 12. From unit 15 on
    // it clears nothing.
    if (count == 0)
        count = first < 15 ? 15 - first : 0;
    // Units from TextureCount on hold no texture.
    uint32_t end = std::min({first + count, kTextureUnits, TextureCount});
    for (uint32_t unit = first; unit < end; ++unit) {
        if (Textures[unit])
            Changed |= GROUP_TEXTURES;
        Textures[unit] = nullptr;
    }
    // The count may drop only if the cleared range reached it. With first 2 and count 4, a
    // TextureCount of 5 becomes 2, but 10 stays, since units 6 to 9 may still be bound.
    if (TextureCount >= first && TextureCount <= first + count)
        TextureCount = first;
}

void Renderer::SetRenderTarget(RenderTexture* target, uint32_t index, uint8_t slice)
{
    if (index >= kTargets) {
        TESSALY_LOG_ERROR_AT("Tessaly::Renderer::SetRenderTarget(637)", "%s", "Target >= 8");
        return;
    }
    if (Targets[index] == target && TargetSlice[index] == slice)
        return;
    if (target == DefaultTarget())
        target = DefaultColorTarget;
    if (!target) {
        Targets[index] = nullptr;
        TargetSlice[index] = 0;
        Changed |= GROUP_TARGETS;
        return;
    }
    target->RequestUse();
    // A target that is not ready leaves the previous binding and its slice in place, with no group
    // marked.
    if (!target->IsReady())
        return;
    Targets[index] = target;
    TargetSlice[index] = slice;
    Changed |= GROUP_TARGETS;
    // Grows only; emptying a slot leaves it as it is, and a full ResetStateCache sets it back to
    // 0.
    TargetCount = std::max(TargetCount, index + 1);
}

void Renderer::SetDepthTarget(RenderTexture* target, uint8_t slice)
{
    if (DepthTarget == target && DepthSlice == slice)
        return;
    if (target == DefaultTarget())
        target = DefaultDepthTarget;
    // Null also resets the slice, so a repeated null with slice 0 matches the early test above and
    // marks nothing.
    if (!target) {
        DepthTarget = nullptr;
        DepthSlice = 0;
        Changed |= GROUP_TARGETS;
        return;
    }
    target->RequestUse();
    if (!target->IsReady())
        return;
    DepthTarget = target;
    DepthSlice = slice;
    Changed |= GROUP_TARGETS;
}

void Renderer::SetScreenSpace(bool on)
{
    ScreenSpace = on;
    Changed |= GROUP_SCREEN_SPACE;
}

void Renderer::SetInvertFrontFace(bool invert)
{
    InvertFrontFace = invert;
    int32_t held = CullMode;
    CullMode = -2;
    SetCullMode(held);
}

void Renderer::SetScissorRect(const ScissorRect* rect)
{
    // A rectangle is stored and marked without comparing. Null marks the group only if the scissor
    // was on, as there is otherwise nothing to switch off.
    if (rect) {
        Scissor = *rect;
        Changed |= GROUP_SCISSOR;
    } else if (ScissorOn) {
        Changed |= GROUP_SCISSOR;
    }
    ScissorOn = rect != nullptr;
}

uint32_t Renderer::PackColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const
{
    // The remainder keeps each shift below 32, since a wider shift of a 32-bit value is undefined.
    // With shifts 16, 8, 0, 24 the bytes 1, 2, 3, 4 pack to 0x04010203.
    return uint32_t(r) << (ChannelShift[0] % 32) | uint32_t(g) << (ChannelShift[1] % 32) |
           uint32_t(b) << (ChannelShift[2] % 32) | uint32_t(a) << (ChannelShift[3] % 32);
}

void Renderer::SetClearColorRGBA(float r, float g, float b, float a)
{
    // The layout is fixed with alpha in the top byte, independent of ChannelShift: (1, 0.5, 0, 1)
    // becomes 0xFFFF7F00.
    ClearColor = int32_t(uint32_t(ChannelByte(a)) << 24 | uint32_t(ChannelByte(r)) << 16 |
                         uint32_t(ChannelByte(g)) << 8 | uint32_t(ChannelByte(b)));
}

void Renderer::SetClearColorValue(const SValue& value)
{
    // Vectors are read as components from 0 to 1; any other value is taken as an already packed
    // integer colour.
    if (value.Type() == TYPE_VECTOR3 || value.Type() == TYPE_VECTOR4) {
        Vector4 v = value.ToVector4();
        SetClearColorRGBA(v.x, v.y, v.z, v.w);
    } else {
        ClearColor = value.ToInt();
    }
}

void Renderer::SetForceCullMode(const SValue& value)
{
    ForceCullMode = value.ToInt();
    // The override is stored first because SetCullMode reads it. Releasing it with -1 requests
    // mode 0, not the mode in use before the override.
    SetCullMode(ForceCullMode == -1 ? 0 : ForceCullMode);
}

void Renderer::SetForceDepthWrite(const SValue& value)
{
    ForceDepthWrite = value.ToInt();
    // Releasing the override with -1 turns depth writes on, whatever was set before it.
    SetDepthWrite(ForceDepthWrite == -1 ? true : ForceDepthWrite != 0);
}

void Renderer::ResetStateCache(bool full)
{
    CurrentScene = MainScene;
    if (full) {
        // The alpha test and vertex format below are written past their setters.
        Changed |= GROUP_FIXED_FUNCTION;
        ColorWrite = 1;
        // These values differ from the defaults set further down, so the setters see a change and
        // mark their groups: SetDepthFunc(4) meets -1 and marks depth and stencil. This must
        // therefore come before those calls.
        DepthFunc = BlendMode = AlphaFunc = Wireframe = CullMode = PrimitiveType = VertexFormat = -1;
        StencilReadMask = StencilWriteMask = StencilRef = -1;
        for (int face = 0; face < 2; ++face)
            StencilFunc[face] = StencilFail[face] = StencilDepthFail[face] = StencilPass[face] = -1;
        DepthBias = SlopeDepthBias = 0.0f;
        DepthWrite = StencilEnable = StencilTwoSided = false;
        AlphaRef = 255;
        std::fill(std::begin(Textures), std::end(Textures), nullptr);
        std::fill(std::begin(TextureMatrixOn), std::end(TextureMatrixOn), uint8_t(0));
        std::fill(std::begin(Targets), std::end(Targets), nullptr);
        std::fill(std::begin(TargetSlice), std::end(TargetSlice), uint8_t(0));
        TextureCount = TargetCount = 0;
        DepthTarget = nullptr;
        DepthSlice = 0;
    }
    // Without a ready device only the scene and, on a full reset, the cached fields are changed.
    if (!DeviceReady)
        return;
    if (ScissorOn)
        Changed |= GROUP_SCISSOR;
    ScissorOn = false;
    ViewportExplicit = false;
    // Marked on each reset with a ready device, since no comparing setter stands in between.
    Changed |= GROUP_VIEWPORT;
    SetScreenSpace(false);
    SetDepthFunc(4);
    SetDepthWrite(true);
    SetStencilEnable(false, false);
    SetStencilFunc(8, 8);
    SetBlendMode(1);
    SetAlphaFunc(8);
    SetAlphaRef(128);
    // Overrides survive the reset because the defaults go through the setters: with ForceWireframe
    // at 1, this call stores 1.
    SetFillMode(0);
    SetCullMode(0);
    SetPrimitiveType(3);
    SetVertexFormat(5, 0, 0);
    SetVertexBuffer(nullptr, 0);
    SetVertexBuffer(nullptr, 1);
    SetIndexBuffer(nullptr);
    // Slots that are already empty return early, so the target group is marked only if something
    // was bound.
    for (uint32_t i = 0; i < kTargets; ++i)
        SetRenderTarget(nullptr, i, 0);
    SetDepthTarget(nullptr, 0);
}

} // namespace Tessaly
