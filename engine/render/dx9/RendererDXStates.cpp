// The back end's pre-draw state send: each changed group of the renderer's state cache becomes
// device states through the device-state cache, in a fixed order, then the fixed-function state
// and the transforms and frame constants.
#include "engine/render/BaseTexture.h"
#include "engine/render/LightManager.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/VertexFormat.h"
#include "engine/render/dx9/IDeviceShader.h"
#include "engine/render/dx9/RendererDX.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaly::DX9 {

using namespace platform::gpu;

namespace {

// The fixed-function ambient colour: the light manager's "Ambient", black without a light manager.
Vector3 FixedAmbient()
{
    const LightManager* lights = LightManager::Instance();
    return lights ? lights->Ambient : Vector3{0.0f, 0.0f, 0.0f};
}

// Direct3D's depth bias is this fraction of the depth range per engine unit.
constexpr double kDepthBiasUnit = 6.25e-8;

// Direct3D 9 takes render states as 32-bit integers, so float states are passed as their bit
// pattern: 1.0 becomes 0x3F800000. Converting the value instead would send 1. The memcpy reads the
// bits without breaking aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Blend factor codes of a custom blend mode.
uint32_t BlendFactor(uint32_t code)
{
    switch (code) {
    case 32: return BLEND_ONE;
    case 64: return BLEND_SRCALPHA;
    case 128: return BLEND_INVSRCALPHA;
    case 256: return BLEND_SRCCOLOR;
    case 512: return BLEND_DESTCOLOR;
    // Unlisted codes, 0 included, contribute nothing to the blend.
    default: return BLEND_ZERO;
    }
}

// Device states for one blend mode. The factors are filled in even when enable is 0, so ApplyBlend
// can send all three without a special case.
struct BlendSetting {
    uint32_t enable, source, destination;
};

// Modes 0 to 3 are presets: opaque, alpha, additive and alpha-weighted additive. Any other value
// packs two factor codes, source in the low 16 bits and destination in the high 16. For example
// 0x00800040 splits into 64 and 128, which is source alpha with inverse source alpha, the same
// blend as mode 1.
BlendSetting BlendOf(int32_t mode)
{
    switch (mode) {
    case 0: return {0, BLEND_ONE, BLEND_ZERO};
    case 1: return {1, BLEND_SRCALPHA, BLEND_INVSRCALPHA};
    case 2: return {1, BLEND_ONE, BLEND_ONE};
    case 3: return {1, BLEND_SRCALPHA, BLEND_ONE};
    default: return {1, BlendFactor(uint32_t(mode) & 0xFFFF), BlendFactor(uint32_t(mode) >> 16)};
    }
}

// Colour-write modes 0-3: none, all, red, red.
const uint32_t kColorWriteMask[4] = {0, COLORWRITE_RED | COLORWRITE_GREEN | COLORWRITE_BLUE | COLORWRITE_ALPHA,
                                     COLORWRITE_RED, COLORWRITE_RED};
// The shader variant's colour-write word of each mode.
const uint32_t kColorWriteWord[4] = {2, 0, 4, 8};

// Addressing 0 "Warp", 1 "Clamp", 2 "WarpClamp", 3 "ClampWarp": U, V, W.
const uint32_t kAddressing[4][3] = {{ADDRESS_WRAP, ADDRESS_WRAP, ADDRESS_WRAP},
                                    {ADDRESS_CLAMP, ADDRESS_CLAMP, ADDRESS_CLAMP},
                                    {ADDRESS_WRAP, ADDRESS_CLAMP, ADDRESS_CLAMP},
                                    {ADDRESS_CLAMP, ADDRESS_WRAP, ADDRESS_CLAMP}};

// Texture-stage operation codes 0-9 (above 9 disable).
const uint32_t kStageOp[10] = {1 /*disable*/, 2 /*select arg 1*/, 4 /*modulate*/, 5 /*modulate 2x*/,
                               6 /*modulate 4x*/, 7 /*add*/, 8 /*add signed*/, 9 /*add signed 2x*/,
                               25 /*multiply-add*/, 26 /*lerp*/};
// Argument codes 0 diffuse, 1 specular, 2 texture, 3 texture factor, 4 current.
const uint32_t kStageArg[5] = {0 /*diffuse*/, 4 /*specular*/, 2 /*texture*/, 3 /*factor*/, 1 /*current*/};

// Rounds to the nearest byte and caps bright channels: 0.5 gives 127.5, which rounds to 128, and
// 3.0 gives 255.
uint32_t ColorByte(float channel)
{
    return uint32_t(std::lround(std::min(channel, 1.0f) * 255.0f)) & 0xFF;
}

// These colours carry no alpha of their own, so it is fixed at 1.
ColorValue ColorOf(const Vector3& c)
{
    return {c.x, c.y, c.z, 1.0f};
}

// The texture when it has its device object; null otherwise.
BaseTexture* WithDeviceObject(BaseTexture* texture)
{
    return texture && texture->IsDeviceReady() ? texture : nullptr;
}

} // namespace

// Brings the device up to date before a draw; false means the draw must be skipped. The order
// matters: the vertex format send raises shadersChanged_, so it precedes the shaders, and the
// texture send fills in frame constants that the transform send may upload.
bool RendererDX::ApplyStates()
{
    statesValid_ = true;
    if (!device_)
        return statesValid_ = false;
    // Read before the group sends below clear their flags: the fixed-function send also reads the
    // alpha test (blend group) and the vertex format.
    const bool fixedChanged = IsChanged(GROUP_FIXED_FUNCTION | GROUP_BLEND | GROUP_VERTEX_FORMAT);
    if (IsChanged(GROUP_DEPTH_STENCIL))
        ApplyDepthStencil();
    if (IsChanged(GROUP_BLEND))
        ApplyBlend();
    if (IsChanged(GROUP_RASTER))
        ApplyRaster();
    if (IsChanged(GROUP_VERTEX_FORMAT))
        ApplyVertexFormat();
    if (IsChanged(GROUP_TARGETS | GROUP_VIEWPORT | GROUP_SCISSOR)) {
        // Keeps the result of the target send across the scissor step. A scissor change on its own
        // counts as valid.
        bool valid = true;
        if (IsChanged(GROUP_TARGETS | GROUP_VIEWPORT)) {
            ApplyTargets();
            valid = statesValid_;
        }
        ApplyScissor();
        statesValid_ = valid;
    }
    if (IsChanged(GROUP_TEXTURES))
        ApplyTextures();
    // Also true after an earlier failed lookup, so a missing variant is looked up again at each
    // draw until it is found.
    if (shadersChanged_)
        ApplyShaders();
    // Called without a group test because some inputs have no change flag; this call and the next
    // return early by themselves when there is nothing to send.
    ApplyFixedFunction(fixedChanged);
    ApplyTransforms();
    return statesValid_;
}

// Index 0 of the stencil arrays holds the default face and index 1 the counter-clockwise face used
// in two-sided mode. The reference value and both masks are shared by the two faces.
void RendererDX::ApplyDepthStencil()
{
    // Comparison 8 always passes, so depth is switched off for it. Direct3D 9 also writes no depth
    // while ZEnable is 0, whatever DepthWrite says.
    cache_.SetRenderState(RenderState::ZEnable, DepthFunc != 8 ? 1 : 0);
    cache_.SetRenderState(RenderState::ZFunc, uint32_t(DepthFunc));
    cache_.SetRenderState(RenderState::ZWriteEnable, DepthWrite ? 1 : 0);
    cache_.SetRenderState(RenderState::StencilEnable, StencilEnable ? 1 : 0);
    cache_.SetRenderState(RenderState::TwoSidedStencilMode, StencilTwoSided ? 1 : 0);
    cache_.SetRenderState(RenderState::StencilFunc, uint32_t(StencilFunc[0]));
    cache_.SetRenderState(RenderState::CcwStencilFunc, uint32_t(StencilFunc[1]));
    cache_.SetRenderState(RenderState::StencilRef, uint32_t(StencilRef));
    cache_.SetRenderState(RenderState::StencilMask, uint32_t(StencilReadMask));
    cache_.SetRenderState(RenderState::StencilWriteMask, uint32_t(StencilWriteMask));
    cache_.SetRenderState(RenderState::StencilFail, uint32_t(StencilFail[0]));
    cache_.SetRenderState(RenderState::StencilZFail, uint32_t(StencilDepthFail[0]));
    cache_.SetRenderState(RenderState::StencilPass, uint32_t(StencilPass[0]));
    cache_.SetRenderState(RenderState::CcwStencilFail, uint32_t(StencilFail[1]));
    cache_.SetRenderState(RenderState::CcwStencilZFail, uint32_t(StencilDepthFail[1]));
    cache_.SetRenderState(RenderState::CcwStencilPass, uint32_t(StencilPass[1]));
    ClearChanged(GROUP_DEPTH_STENCIL);
}

void RendererDX::ApplyBlend()
{
    BlendSetting blend = BlendOf(BlendMode);
    cache_.SetRenderState(RenderState::AlphaBlendEnable, blend.enable);
    cache_.SetRenderState(RenderState::SrcBlend, blend.source);
    cache_.SetRenderState(RenderState::DestBlend, blend.destination);
    // Masking with 3 keeps the index inside the four-entry table.
    cache_.SetRenderState(RenderState::ColorWriteEnable, kColorWriteMask[ColorWrite & 3]);
    // Multisample is sent with this group and with the raster group, so a change flagged on either
    // one reaches the device.
    cache_.SetRenderState(RenderState::MultisampleAntialias, Multisample ? 1 : 0);
    ClearChanged(GROUP_BLEND);
}

void RendererDX::ApplyRaster()
{
    cache_.SetRenderState(RenderState::FillMode, Wireframe == 1 ? FILL_WIREFRAME : FILL_SOLID);
    // Direct3D's cull codes start at 1, so engine mode 0 becomes 1, no culling.
    cache_.SetRenderState(RenderState::CullMode, uint32_t(CullMode + 1));
    cache_.SetRenderState(RenderState::MultisampleAntialias, Multisample ? 1 : 0);
    // The bias is scaled in double and then passed as float bits: 16 engine units give 16 *
    // 6.25e-8 = 1e-6 of the depth range.
    cache_.SetRenderState(RenderState::DepthBias, FloatBits(float(double(DepthBias) * kDepthBiasUnit)));
    cache_.SetRenderState(RenderState::SlopeScaleDepthBias, FloatBits(SlopeDepthBias));
    ClearChanged(GROUP_RASTER);
}

void RendererDX::ApplyVertexFormat()
{
    // Every device has shader model 3 declarations; the fixed-function codes are not used by the
    // device layer.
    if (formats_)
        cache_.SetVertexDeclaration(formats_->GetDeclaration(uint32_t(VertexFormat)));
    ClearChanged(GROUP_VERTEX_FORMAT);
    // Shader variants are keyed by the format's elements, so a new format needs a new lookup even
    // when the bound shaders stay the same.
    shadersChanged_ = true;
}

// Clips the rectangle against the right and bottom edges of the viewport and stores the result
// back in Scissor. With a viewport of (0, 0, 800, 600), a rectangle from x 700 to 900 becomes 700
// to 800, and one from 900 to 1000 collapses to an empty 800 to 800.
void RendererDX::ApplyScissor()
{
    if (IsChanged(GROUP_SCISSOR) || IsChanged(GROUP_TARGETS)) {
        if (ScissorOn) {
            // The rectangle is in the target's pixels; the viewport is (x, y, width, height).
            const int32_t right = Viewport[0] + Viewport[2];
            const int32_t bottom = Viewport[1] + Viewport[3];
            // Left and top are limited first, because they serve as the lower bounds of the clamps
            // that follow, and std::clamp needs its lower bound not above the upper one.
            Scissor.left = std::min(Scissor.left, right);
            Scissor.top = std::min(Scissor.top, bottom);
            Scissor.right = std::clamp(Scissor.right, Scissor.left, std::max(right, Scissor.left));
            Scissor.bottom = std::clamp(Scissor.bottom, Scissor.top, std::max(bottom, Scissor.top));
            cache_.SetScissorRect(Scissor.left, Scissor.top, Scissor.right, Scissor.bottom);
        } else {
            cache_.SetScissorRect(0, 0, 0, 0);
        }
        cache_.SetRenderState(RenderState::ScissorTestEnable, ScissorOn ? 1 : 0);
        ClearChanged(GROUP_SCISSOR);
    }
}

// Sends the texture's filtering and addressing to its unit. Filter 0 means point sampling without
// mipmaps; any other value is the wanted anisotropy, limited by the device, so 16 on a device that
// allows 8 gives 8.
void RendererDX::ApplySampler(uint32_t unit, const BaseTexture& texture)
{
    uint32_t filter = texture.GetFilter();
    if (filter == 0) {
        cache_.SetSamplerState(unit, SamplerState::MipFilter, FILTER_NONE);
        cache_.SetSamplerState(unit, SamplerState::MinFilter, FILTER_POINT);
        cache_.SetSamplerState(unit, SamplerState::MagFilter, FILTER_POINT);
    } else {
        // A texture with a single level has nothing to blend between, so mip filtering stays off.
        cache_.SetSamplerState(unit, SamplerState::MipFilter, texture.GetLevelCount() > 1 ? FILTER_LINEAR : FILTER_NONE);
        cache_.SetSamplerState(unit, SamplerState::MinFilter, FILTER_ANISOTROPIC);
        cache_.SetSamplerState(unit, SamplerState::MagFilter, FILTER_LINEAR);
        uint32_t maximum = Caps ? Caps->MaxAnisotropy : 1;
        cache_.SetSamplerState(unit, SamplerState::MaxAnisotropy, std::min(filter, maximum));
    }
    const uint32_t* address = kAddressing[texture.GetAddressing() & 3];
    cache_.SetSamplerState(unit, SamplerState::AddressU, address[0]);
    cache_.SetSamplerState(unit, SamplerState::AddressV, address[1]);
    cache_.SetSamplerState(unit, SamplerState::AddressW, address[2]);
}

// Binds the units whose usable texture differs from the one last applied, and sends sampler states
// along with each newly bound texture.
void RendererDX::ApplyTextures()
{
    bool waiting = false;
    for (uint32_t unit = 0; unit < DeviceStateCache::kTextureUnits; ++unit) {
        // A texture without its device object binds as none and is tried again at the next draw:
        // until then its load may still be writing its size and levels on a loader thread.
        BaseTexture* texture = WithDeviceObject(Textures[unit]);
        // Records that a wanted texture is not ready yet, which keeps the group flagged at the
        // end.
        waiting = waiting || (Textures[unit] && !texture);
        if (texture == appliedTextures_[unit])
            continue;
        appliedTextures_[unit] = texture;
        if (texture) {
            ApplySampler(unit, *texture);
            cache_.SetTexture(unit, texture->GetDeviceTexture());
        } else {
            cache_.SetTexture(unit, 0);
        }
    }
    // A vertex shader does not use the device's texture matrices. SetShader flags this group when
    // the vertex shader comes or goes, so they are sent once they matter again.
    if (!shaders_[0].shader)
        ApplyTextureTransforms();
    // Half a texel of texture 0, in texture coordinates: a width of 256 gives 0.5 / 256 =
    // 0.001953125. No usable texture, or a zero size, gives 0 and avoids a division by zero.
    if (Caps && Caps->HalfTexelOffset) {
        const BaseTexture* first = WithDeviceObject(Textures[0]);
        frameConstants_[0][2] = first && first->GetWidth() ? 0.5f / float(first->GetWidth()) : 0.0f;
        frameConstants_[0][3] = first && first->GetHeight() ? 0.5f / float(first->GetHeight()) : 0.0f;
        // Sent at once because a texture change does not raise frameDirty_. The whole register
        // goes, so the time and far distance set by UpdateFrameConstants travel with it.
        SetShaderConstantF(0, 0, frameConstants_[0], 1);
        SetShaderConstantF(1, 0, frameConstants_[0], 1);
    }
    // While a texture is still loading the flag stays up, so the next draw comes back here and
    // binds it once its device object exists.
    if (!waiting)
        ClearChanged(GROUP_TEXTURES);
}

// Sends all eight units, not just the enabled ones, so that a unit whose matrix was switched off
// returns to identity with its transform disabled. Uses device_ without a test, relying on the
// check in ApplyStates.
void RendererDX::ApplyTextureTransforms()
{
    for (uint32_t unit = 0; unit < 8; ++unit) {
        Matrix4 matrix = Matrix4::Identity;
        uint32_t flags = 0;
        // Direct3D extends a 2D coordinate to (u, v, 1) before the multiplication, so an offset
        // takes effect from the third row. An offset of (0.25, 0) left in the fourth row would not
        // move the texture.
        if (TextureMatrixOn[unit]) {
            matrix = TextureMatrix[unit];
            // The 2D texture-coordinate form: the translation row moves into the third row.
            std::copy(std::begin(matrix.m[3]), std::end(matrix.m[3]), std::begin(matrix.m[2]));
            // Two output coordinates, matching the 2D form above.
            flags = 2;
        }
        device_->SetTransform(TRANSFORM_TEXTURE0 + unit, &matrix.m[0][0]);
        cache_.SetTextureStageState(unit, StageState::TransformFlags, flags);
    }
}

// Builds the four-word key that picks a variant: the low 16 bits of the vertex elements, the
// colour-write word, and the two words given to SetShader. Returns 0 for a stage with no shader,
// which ApplyShaders tells apart from a failed lookup.
uint32_t RendererDX::FindShaderVariant(uint32_t stage) const
{
    const BoundShader& bound = shaders_[stage];
    if (!bound.shader)
        return 0;
    uint32_t key[4] = {VertexFormat::GetElements(uint32_t(Renderer::VertexFormat)) & 0xFFFF,
                       kColorWriteWord[ColorWrite & 3], bound.key[0], bound.key[1]};
    return bound.shader->FindVariant(key, bound.names);
}

void RendererDX::ApplyShaders()
{
    bool valid = true;
    for (uint32_t stage = 0; stage < 2; ++stage) {
        uint32_t shader = FindShaderVariant(stage);
        // A zero handle is a failure only when a shader is bound; an empty stage legitimately runs
        // the fixed-function pipeline.
        if (shaders_[stage].shader && shader == 0)
            valid = false;
        deviceShaders_[stage] = shader;
        cache_.SetShader(ShaderStage(stage), shader);
    }
    // On failure shadersChanged_ stays set, so the lookup is repeated at the next draw, and the
    // current draw is refused through statesValid_.
    if (!valid)
        statesValid_ = false;
    else
        shadersChanged_ = false;
}

// Gathers the inputs that are compared by value against the last send. A direct write to one of
// these fields, or to the light manager's ambient, is thus noticed even when no dirty part was
// raised.
RendererDX::FixedWritten RendererDX::ReadFixedWritten(const RendererFixedFunction& set) const
{
    const Vector3 ambient = FixedAmbient();
    return {set.FogEnabled, set.Lighting, set.Power, {ambient.x, ambient.y, ambient.z}};
}

void RendererDX::ApplyFixedFunction(bool inputsChanged)
{
    RendererFixedFunction* set = FixedFunction.get();
    if (!set)
        return;
    // Nothing the block sends has changed since the last send: the device holds it all. Checked
    // here, apart from the send, so that the draws that send nothing stay short.
    if (fixedSentValid_ && !inputsChanged && !set->AnyDirty() && !fixedFogPending_ && !fixedLightingPending_ &&
        ReadFixedWritten(*set) == fixedSent_)
        return;
    SendFixedFunction(set);
}

// Sends the fixed-function block according to which stages have shaders. Parts that a bound shader
// makes irrelevant keep their dirty or pending flags, so their changes are not lost and go out
// when that stage is free again.
void RendererDX::SendFixedFunction(RendererFixedFunction* set)
{
    // The record is taken before sending, so that ApplyFixedFunction can compare the next draw
    // with what this send used.
    fixedSent_ = ReadFixedWritten(*set);
    fixedSentValid_ = true;
    ClearChanged(GROUP_FIXED_FUNCTION);
    if (shaders_[0].shader) {
        // Fog and lighting changes wait for the next draw without shaders.
        if (set->FogDirty || fixedFogPending_) {
            cache_.SetRenderState(RenderState::FogEnable, 0);
            fixedFogPending_ = true;
        }
        if (set->LightsDirty || fixedLightingPending_) {
            cache_.SetRenderState(RenderState::Lighting, 0);
            fixedLightingPending_ = true;
        }
    } else {
        cache_.SetRenderState(RenderState::FogEnable, set->FogEnabled ? 1 : 0);
        // Table mode and range fog are constant values, so they are needed only after a fog change
        // or after a shader has held fog back.
        if (set->FogDirty || fixedFogPending_) {
            cache_.SetRenderState(RenderState::FogTableMode, FOG_LINEAR);
            cache_.SetRenderState(RenderState::RangeFogEnable, 1);
        }
        cache_.SetRenderState(RenderState::FogStart, FloatBits(FogOptions.x));
        cache_.SetRenderState(RenderState::FogEnd, FloatBits(FogOptions.y));
        // Packed as alpha, red, green, blue from the top byte down: a fog colour of (1, 0.5, 0)
        // becomes 0xFFFF8000.
        uint32_t fogColor = 0xFF000000u | ColorByte(FogColor.x) << 16 | ColorByte(FogColor.y) << 8 | ColorByte(FogColor.z);
        cache_.SetRenderState(RenderState::FogColor, fogColor);
        set->ClearDirty(RendererFixedFunction::PART_FOG);
        fixedFogPending_ = false;
        // Changes made while a vertex shader was bound are still marked here, because that branch
        // does not clear the material part.
        if (set->MaterialDirty) {
            platform::gpu::Material material;
            material.ambient = ColorOf(set->Ambient);
            material.diffuse = {set->Diffuse.x, set->Diffuse.y, set->Diffuse.z, set->Diffuse.w};
            material.specular = {set->Specular.x, set->Specular.y, set->Specular.z, set->Specular.w};
            material.power = set->Power;
            device_->SetMaterial(material);
            set->ClearDirty(RendererFixedFunction::PART_MATERIAL);
        }
        uint32_t elements = VertexFormat::GetElements(uint32_t(Renderer::VertexFormat));
        // Vertex colours are used only if the format has them; otherwise lighting takes its
        // colours from the material.
        cache_.SetRenderState(RenderState::ColorVertex, (elements & VertexElement::COLOR) ? 1 : 0);
        cache_.SetRenderState(RenderState::SpecularEnable, set->Power > 0.0f ? 1 : 0);
        cache_.SetRenderState(RenderState::Lighting, set->Lighting ? 1 : 0);
        const Vector3 ambient = FixedAmbient();
        cache_.SetRenderState(RenderState::Ambient, PackColor(uint8_t(ColorByte(ambient.x)), uint8_t(ColorByte(ambient.y)),
                                                              uint8_t(ColorByte(ambient.z)), 255));
        ApplyFixedLights();
        fixedLightingPending_ = false;
    }
    // A pixel shader replaces the texture stages, and the alpha comparison is made to pass always.
    // Returning here leaves the stage part dirty for the next draw without a pixel shader.
    if (shaders_[1].shader) {
        cache_.SetRenderState(RenderState::AlphaFunc, CMP_ALWAYS);
        return;
    }
    ApplyTextureStages();
    // Comparison 8 passes every pixel, so the test is switched off for it. Otherwise alpha is
    // compared with 128 on the 0 to 255 scale, about one half.
    cache_.SetRenderState(RenderState::AlphaTestEnable, AlphaFunc != 8 ? 1 : 0);
    cache_.SetRenderState(RenderState::AlphaFunc, uint32_t(AlphaFunc));
    cache_.SetRenderState(RenderState::AlphaRef, 128);
}

// Sends changed lights and disables unused slots. It is called only from the branch without a
// vertex shader, so LightsDirty survives until the fixed vertex pipeline is in use.
void RendererDX::ApplyFixedLights()
{
    RendererFixedFunction& set = *FixedFunction;
    if (!set.LightsDirty)
        return;
    for (uint32_t i = 0; i < RendererFixedFunction::kLights; ++i) {
        // Only a light that is in use and unchanged is skipped; an unused slot always goes on to
        // be disabled.
        if (!set.LightChanged[i] && set.LightInUse[i])
            continue;
        set.LightChanged[i] = 0;
        if (!set.LightInUse[i]) {
            device_->LightEnable(i, false);
            continue;
        }
        const RendererFixedFunction::FixedLight& source = set.Lights[i];
        platform::gpu::Light light;
        // Engine types 0-3: directional, point, spot, point.
        static const uint32_t kTypes[4] = {3, 1, 2, 1};
        light.type = kTypes[source.type & 3];
        light.diffuse = light.specular = ColorOf(source.color);
        light.position = {source.position.x, source.position.y, source.position.z};
        const Vector3& d = source.direction;
        // A squared length of at most 0.01, that is a length up to 0.1, counts as no direction and
        // becomes +Z, because Direct3D needs a non-zero vector here.
        light.direction = d.x * d.x + d.y * d.y + d.z * d.z <= 0.01f ? Vector3f{0, 0, 1} : Vector3f{d.x, d.y, d.z};
        light.attenuation0 = 1.0f;
        // Type 3 is directional, which has no distance falloff, so the source's range is not used.
        if (light.type == 3) {
            light.range = 10000.0f;
        } else {
            light.range = source.range;
            // Direct3D divides the light by attenuation0 + attenuation1 * distance. A range of 10
            // gives 0.2, so at distance 10 the divisor is 1 + 2 and a third of the light remains.
            // A range of zero avoids the division and leaves no falloff.
            light.attenuation1 = source.range > 0.0f ? 2.0f / source.range : 0.0f;
        }
        if (light.type == 2) {
            light.falloff = 1.0f;
            // The cone is the cosine of the half angle, while Direct3D wants the full angle in
            // radians: 0.5 means 60 degrees, so 120 in full. Equal inner and outer angles give a
            // hard edge, and the clamp keeps acos from returning NaN on a cosine slightly outside
            // -1 to 1.
            light.theta = light.phi = 2.0f * std::acos(std::clamp(source.cone, -1.0f, 1.0f));
        }
        device_->SetLight(i, light);
        device_->LightEnable(i, true);
    }
    set.ClearDirty(RendererFixedFunction::PART_LIGHTS);
}

// Translates the engine's stage codes to device codes, colour half first and then alpha. In each
// half the operation is followed by its arguments, in the order 1, 2, 0.
void RendererDX::ApplyTextureStages()
{
    RendererFixedFunction& set = *FixedFunction;
    using FF = RendererFixedFunction;
    for (uint32_t stage = 0; stage < DeviceStateCache::kStages; ++stage) {
        const uint32_t* states = set.StageStates[stage];
        for (uint32_t half = 0; half < 2; ++half) {
            uint32_t base = half == 0 ? FF::COLOR_OP : FF::ALPHA_OP;
            uint32_t code = states[base];
            // An operation that was never set leaves the device's value for that half as it is.
            if (code == FF::kUnknown)
                continue;
            uint32_t op = code < 10 ? kStageOp[code] : kStageOp[0];
            cache_.SetTextureStageState(stage, half == 0 ? StageState::ColorOp : StageState::AlphaOp, op);
            // A disabled operation reads no arguments, so none are sent.
            if (op == kStageOp[0])
                continue;
            const uint32_t args[3] = {half == 0 ? StageState::ColorArg1 : StageState::AlphaArg1,
                                      half == 0 ? StageState::ColorArg2 : StageState::AlphaArg2,
                                      half == 0 ? StageState::ColorArg0 : StageState::AlphaArg0};
            // Codes 8 and 9, multiply-add and lerp, take a third operand, which Direct3D calls
            // argument 0.
            uint32_t argumentCount = code == 8 || code == 9 ? 3 : 2;
            for (uint32_t a = 0; a < argumentCount; ++a) {
                uint32_t value = states[base + 1 + a];
                // Guards the five-entry table; an argument code outside it leaves the device's
                // argument alone.
                if (value < 5)
                    cache_.SetTextureStageState(stage, args[a], kStageArg[value]);
            }
        }
    }
    set.ClearDirty(FF::PART_STAGES);
}

// Early test kept apart from the send. Screen space always goes on to SendTransforms, because a
// change of viewport size raises none of these flags and must be compared there.
void RendererDX::ApplyTransforms()
{
    if (!ScreenSpace && !frameDirty_ && !viewDirty_ && !worldDirty_) {
        ClearChanged(GROUP_SCREEN_SPACE);
        return;  // every matrix and constant is where it was sent
    }
    SendTransforms();
}

void RendererDX::SendTransforms()
{
    // The viewport is (x, y, width, height): pixel-space drawing spans its width and height.
    const int32_t width = std::max(Viewport[2], 1);
    const int32_t height = std::max(Viewport[3], 1);
    // Screen-space matrices follow the viewport's size: sent on entering screen space, then again
    // only when that size, the view or projection, or the shader binding changes.
    const bool sendView =
        ScreenSpace ? !(screenSent_ && screenSize_[0] == width && screenSize_[1] == height) : viewDirty_;
    ClearChanged(GROUP_SCREEN_SPACE);
    if (!frameDirty_ && !worldDirty_ && !sendView)
        return;  // every matrix and constant is where it was sent
    // Local copies, so that screen space can replace them for this send while the members keep the
    // real view, projection and camera.
    Matrix4 view = view_;
    Matrix4 projection = projection_;
    Vector4 camera = cameraPosition_;
    if (ScreenSpace) {
        view = Matrix4::Identity;
        projection = Matrix4::Identity;
        // Maps pixels to clip space with y pointing down. For 800 by 600, x = 0 gives -1 and x =
        // 800 gives 800 * 0.0025 - 1 = 1, while y = 0 gives 1 and y = 600 gives -1.
        projection.m[0][0] = 2.0f / float(width);
        projection.m[1][1] = -2.0f / float(height);
        projection.m[3][0] = -1.0f;
        projection.m[3][1] = 1.0f;
        camera = {0, 0, 0, 1};
    }
    // Register layout shared with the vertex shaders: 0 to 3 frame constants, 4 camera, 5 to 8
    // view, 9 to 12 projection, 13 to 16 world. Pixel shaders get the frame constants and the
    // camera.
    if (shaders_[0].shader || shaders_[1].shader) {
        if (frameDirty_) {
            SetShaderConstantF(0, 0, &frameConstants_[0][0], 4);
            SetShaderConstantF(1, 0, &frameConstants_[0][0], 4);
        }
        if (sendView) {
            SetShaderConstantF(0, 4, &camera.x, 1);
            SetShaderConstantF(0, 5, &view.m[0][0], 4);
            SetShaderConstantF(0, 9, &projection.m[0][0], 4);
            // In screen space the pixel shader keeps the real camera position it was last given.
            if (!ScreenSpace)
                SetShaderConstantF(1, 4, &camera.x, 1);
        }
        if (worldDirty_)
            SetShaderConstantF(0, 13, &world_.m[0][0], 4);
    }
    // Not an alternative to the block above: with a shader on just one stage, both run, and the
    // matrices go to the registers and to the fixed pipeline.
    if (!shaders_[0].shader || !shaders_[1].shader) {
        if (sendView) {
            device_->SetTransform(TRANSFORM_VIEW, &view.m[0][0]);
            device_->SetTransform(TRANSFORM_PROJECTION, &projection.m[0][0]);
        }
        if (worldDirty_)
            device_->SetTransform(TRANSFORM_WORLD, &world_.m[0][0]);
    }
    frameDirty_ = worldDirty_ = false;
    if (ScreenSpace) {
        // The real view and camera go again once screen space ends.
        viewDirty_ = viewDirty_ || sendView;
        screenSent_ = true;
        screenSize_[0] = width;
        screenSize_[1] = height;
    } else {
        // Forgetting the screen-space send makes the next screen-space draw send its matrices
        // again, since the real ones have now replaced them.
        viewDirty_ = false;
        screenSent_ = false;
    }
}

} // namespace Tessaly::DX9
