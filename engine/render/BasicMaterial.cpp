/*
 * Draws geometry with an optional texture, a UV offset and scale, and a diffuse colour.
 * PrepareOnMainThread has to load the shaders and make the constant buffer before isReady lets
 * SetMaterial bind anything. SetMaterial collects feature bits from the texture, alpha test and
 * fog, then takes ApplyShaderPath from shader model 2 up or ApplyFixedFunction below it; both end
 * in ApplyRenderStates. The UV and diffuse setters only mark the constants dirty, and the next
 * colour pass on the shader path uploads them.
 */
#include "engine/render/BasicMaterial.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/Renderer.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/VertexFormat.h"

#include <cstring>

namespace Tessaly {
namespace {

// Fixed-function stage codes of the renderer: operations and arguments.
constexpr uint32_t kBasicOpSelectArg1 = 1;
constexpr uint32_t kBasicOpModulate = 2;
constexpr uint32_t kBasicArgDiffuse = 0;
constexpr uint32_t kBasicArgTexture = 2;
constexpr int32_t kBasicDepthLessEqual = 4;
constexpr int32_t kBasicAlphaGreater = 5;
constexpr int32_t kBasicAlphaAlways = 8;
constexpr int32_t kBasicCullMode = 2;

} // namespace

BasicMaterial::~BasicMaterial()
{
    // The regular release is in onUnload; this handles a buffer still held at destruction.
    ReleaseLeftBuffer(m_cb, "Tessaly::BasicMaterial::~BasicMaterial(68)", "m_cb is still valid");
}

void BasicMaterial::RegisterMembers(const char* key)
{
    Material::RegisterMembers(key);
    DeclareGroup(key, "Tex Coords");
    Declare(key, "UVOffset", UVOffset, &BasicMaterial::SetUVOffsetCB);
    Declare(key, "UVScale", UVScale, &BasicMaterial::SetUVScaleCB);
    Declare(key, "Diffuse", Diffuse, &BasicMaterial::SetDiffuseCB);
    // The four raster members need no setter because each bind reads them afresh, while the UV and
    // diffuse values are copied into a buffer that has to be marked stale.
    DeclareGroup(key, "Raster");
    DeclareEnum(key, "BlendMode", BlendMode);
    Declare(key, "AlphaTest", AlphaTest);
    Declare(key, "ZWrite", ZWrite);
    Declare(key, "Fog", Fog);
    DeclareGroup(key, "Textures");
    Declare(key, "Texture", Texture, &BasicMaterial::SetTextureCB);
}

void BasicMaterial::SetUVOffsetCB(const SValue& value, int)
{
    UVOffset = value.ToVector2();
    MarkConstantsDirty();
}

void BasicMaterial::SetUVScaleCB(const SValue& value, int)
{
    UVScale = value.ToVector2();
    MarkConstantsDirty();
}

void BasicMaterial::SetDiffuseCB(const SValue& value, int)
{
    Diffuse = value.ToVector4();
    MarkConstantsDirty();
}

void BasicMaterial::SetTextureCB(const SValue& value, int index)
{
    BindSlot(Texture, "Texture", index, value);
}

void BasicMaterial::PrepareOnMainThread()
{
    LoadShaders(m_vertexShader, this, "internal/basicVS", "internal/basicPS", m_pixelShader);
    // Made only when missing, so the method can run again. A new buffer holds no values yet, so
    // the flag must be raised even if no attribute changed.
    if (!m_cb) {
        m_cb = NewConstantBuffer(kConstantBytes);
        MarkConstantsDirty();
    }
}

bool BasicMaterial::onUnload()
{
    Material::ReleaseConstantBuffer(m_cb);
    return Material::onUnload();
}

bool BasicMaterial::isReady()
{
    if (!ShadersAndBuffersReady(m_vertexShader, m_pixelShader, "Tessaly::BasicMaterial::isReady(83)",
                                {{m_cb, "Tessaly::BasicMaterial::isReady(89)", "Constant buffer is NULL"}}))
        return false;
    // Below shader model 2 the buffer's readiness is not waited for, since only ApplyShaderPath
    // fills and binds it.
    return DeviceShaderModel() < 2 || m_cb->IsReady();
}

void BasicMaterial::Render(MaterialInstance* instance, IRenderable* renderable, int32_t context)
{
    if (renderable && isReady() && SetMaterial(instance))
        renderable->RenderGeometry(context);
}

bool BasicMaterial::SetMaterial(MaterialInstance*)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !isReady())
        return false;
    DX9::ShaderVariantKey vertexKey;
    DX9::ShaderVariantKey pixelKey;
    renderer->ClearTextures(0, 0);
    bool textured = false;
    bool textureAlpha = false;
    // A pass that writes no colour still needs the texture when alpha testing, because its alpha
    // decides which pixels survive.
    if (renderer->ColorWrite == 1 || AlphaTest) {
        if (BaseTexture* texture = ReadyTexture(Texture)) {
            renderer->SetTexture(0, texture);
            SetFeatureBit(true, pixelKey, BIT_TEXTURE);
            textured = true;
            // Formats 0 and 3 count as having no alpha; only the fixed-function path uses this.
            textureAlpha = texture->GetFormat() != 0 && texture->GetFormat() != 3;
        }
    }
    if (AlphaTest)
        SetFeatureBit(true, pixelKey, BIT_ALPHA_TEST);
    if (DeviceShaderModel() >= 2) {
        if (!ApplyShaderPath(vertexKey, pixelKey))
            return false;
    } else {
        ApplyFixedFunction(textured, textureAlpha);
    }
    ApplyRenderStates();
    return true;
}

// Relies on SetMaterial having checked the renderer and isReady, as neither the renderer nor m_cb
// is tested here. Outside a colour pass the constants stay dirty and no fog bits are set.
bool BasicMaterial::ApplyShaderPath(DX9::ShaderVariantKey& vertexKey, DX9::ShaderVariantKey& pixelKey)
{
    Renderer* renderer = Renderer::Instance();
    Shader* vertex = ShaderOf(m_vertexShader);
    Shader* pixel = ShaderOf(m_pixelShader);
    if (!vertex || !pixel)
        return false;
    if (renderer->ColorWrite == 1) {
        if (m_constantsDirty) {
            // Offset fills floats 0 to 1, scale 2 to 3 and diffuse 4 to 7, 32 bytes in an order
            // the shaders' constant block must match.
            const float block[8] = {UVOffset.x, UVOffset.y, UVScale.x, UVScale.y,
                                    Diffuse.x,  Diffuse.y,  Diffuse.z, Diffuse.w};
            m_cb->SetData(block, kConstantBytes);
            m_constantsDirty = false;
        }
        const bool fixed = renderer->GetCaps()->FixedConstantRegisters != 0;
        renderer->SetConstantBuffer(0, fixed ? kConstantRegister : -1, m_cb, m_cb->GetByteSize());
        if (Fog) {
            SetFeatureBit(renderer->IsFogEnabled(), pixelKey, BIT_FOG);
            SetFeatureBit(renderer->IsVerticalFogEnabled(), pixelKey, BIT_VERTICAL_FOG);
        }
    }
    // A failed vertex bind skips the pixel bind, and either failure makes SetMaterial return
    // false, so Render draws nothing.
    return vertex->Bind(vertexKey, kBasicVertexNames) && pixel->Bind(pixelKey, kBasicPixelNames);
}

void BasicMaterial::ApplyFixedFunction(bool textured, bool textureAlpha)
{
    Renderer* renderer = Renderer::Instance();
    if (RendererFixedFunction* set = renderer->GetFixedFunction()) {
        using FF = RendererFixedFunction;
        // Modulate multiplies the two arguments: texture 0.5 and diffuse 0.8 give 0.4. Without a
        // texture the first argument, diffuse, passes through and the second is ignored.
        set->SetStageState(0, FF::COLOR_OP, textured ? kBasicOpModulate : kBasicOpSelectArg1);
        set->SetStageState(0, FF::COLOR_ARG1, textured ? kBasicArgTexture : kBasicArgDiffuse);
        set->SetStageState(0, FF::COLOR_ARG2, kBasicArgDiffuse);
        const bool alphaFromTexture = textured && textureAlpha;
        set->SetStageState(0, FF::ALPHA_OP, alphaFromTexture ? kBasicOpModulate : kBasicOpSelectArg1);
        set->SetStageState(0, FF::ALPHA_ARG1, alphaFromTexture ? kBasicArgTexture : kBasicArgDiffuse);
        set->SetStageState(0, FF::ALPHA_ARG2, kBasicArgDiffuse);
        const bool fog = Fog && renderer->IsFogEnabled();
        // Marked dirty only on a real change, so materials that agree on fog do not raise the flag
        // again.
        if (set->FogEnabled != fog) {
            set->FogEnabled = fog;
            set->FogDirty = true;
        }
    }
    SetUVTransform(UVOffset, UVScale);
}

void BasicMaterial::ApplyRenderStates()
{
    // Every state here is set on each bind, including the always-pass alpha function, so the
    // previous material's values do not linger.
    Renderer* renderer = Renderer::Instance();
    renderer->SetBlendMode(int32_t(BlendMode));
    renderer->SetDepthFunc(kBasicDepthLessEqual);
    renderer->SetDepthWrite(ZWrite);
    renderer->SetAlphaFunc(AlphaTest ? kBasicAlphaGreater : kBasicAlphaAlways);
    renderer->SetCullMode(kBasicCullMode);
}

int32_t BasicMaterial::Precompile()
{
    // Loads the shaders itself, so it does not depend on PrepareOnMainThread having run.
    LoadShaders(m_vertexShader, this, "internal/basicVS", "internal/basicPS", m_pixelShader);
    Shader* vertex = ShaderOf(m_vertexShader);
    Shader* pixel = ShaderOf(m_pixelShader);
    if (!vertex || !pixel)
        return 0;
    const uint32_t formats[5] = {VertexFormat::Register(0x29), 4, 8, 9, 10};
    const DX9::ShaderProfileKey profiles[4] = {{2, 0}, {3, 0}, {3, 1}, {3, 2}};
    const PermutationSet vertexSet = {0, 1};
    PermutationSet pixelSet = {0};
    AddPermutations(pixelSet, 0xF, ~uint64_t(0), 0);
    int32_t accepted = 0;
    // Each feature mask is requested for 3 pass words, 4 profiles and 5 formats, 60 requests in
    // all, so the two vertex masks make 120. The returned count covers only accepted requests,
    // from both shaders.
    auto request = [&](Shader* shader, const PermutationSet& set, const char* const* names) {
        for (uint16_t word : {uint16_t(0), uint16_t(2), uint16_t(4)})
            for (const DX9::ShaderProfileKey& profile : profiles)
                for (uint64_t mask : set)
                    for (uint32_t format : formats) {
                        DX9::ShaderVariantKey key;
                        key.elements = uint16_t(VertexFormat::GetElements(format));
                        key.passFlags = word;
                        key.features = mask;
                        if (shader->RequestVariant(key, names, profile))
                            ++accepted;
                    }
    };
    request(vertex, vertexSet, kBasicVertexNames);
    request(pixel, pixelSet, kBasicPixelNames);
    return accepted;
}

} // namespace Tessaly
