/*
 * Draws a renderable with Blinn lighting, through shader variants or, at shader model 0, through
 * the fixed-function state. Property setters change fields and mark the constants dirty, and the
 * next SetMaterial at shader model 2 or higher packs them into one block and uploads it. Render
 * runs SetMaterial first, then queries the lights, and from the pass, the ready maps, the quality
 * and the lights builds two feature masks that pick the vertex and pixel variants. The feature
 * masks must agree with the textures and constants sent for the same draw, so changes to either
 * side belong together.
 */
#include "engine/render/BlinnMaterial.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/LightManager.h"
#include "engine/render/Renderer.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {
namespace {

constexpr uint32_t kBlinnVertexStage = 0;
constexpr uint32_t kBlinnPixelStage = 1;
constexpr uint32_t kBlinnOpDisable = 0;
constexpr uint32_t kBlinnOpSelectArg1 = 1;
constexpr uint32_t kBlinnOpModulate = 2;
constexpr uint32_t kBlinnArgDiffuse = 0;
constexpr uint32_t kBlinnArgTexture = 2;
constexpr int32_t kBlinnDepthLessEqual = 4;
constexpr int32_t kBlinnAlphaGreater = 5;
constexpr int32_t kBlinnAlphaAlways = 8;
constexpr int32_t kBlinnCullMode = 2;
constexpr uint32_t kBlinnCubeKind = 2;
// Vectors of the light block: the ambient vector, then three per main light; the small lights
// start at register 74 (vector 14 of the buffer that mirrors registers 60 on).
constexpr uint32_t kRecordVectors = 3;
constexpr uint32_t kSmallVector = BlinnMaterial::kSmallLightRegister - BlinnMaterial::kLightRegister;

// The light block shared by every Blinn draw (main thread only): registers 60-104 as floats.
float g_lightBlock[BlinnMaterial::kLightBufferBytes / sizeof(float)];

// Without a shader manager the quality counts as 0, which turns off normal mapping (needs above 1)
// and parallax (needs above 0) and sends the small lights to the vertex stage.
int32_t BlinnQuality()
{
    const ShaderManager* shaders = ShaderManager::Instance();
    return shaders ? shaders->Quality : 0;
}

// Any other ColorWrite value counts as a pass without colour: lighting, fog, blending and all maps
// but an alpha-tested albedo are then left out.
bool BlinnColorPass(const Renderer* renderer)
{
    return renderer->ColorWrite == 1;
}

// The one is widened to 64 bits before the shift, as the masks are 64 bits wide and a plain int
// would overflow at high bits.
void SetBit(uint64_t& mask, uint32_t bit)
{
    mask |= uint64_t(1) << bit;
}

} // namespace

BlinnMaterial::~BlinnMaterial()
{
    ReleaseLeftBuffer(m_cb, "Tessaly::BlinnMaterial::~BlinnMaterial(146)", "m_cb is still valid");
    ReleaseLeftBuffer(m_lightCB, "Tessaly::BlinnMaterial::~BlinnMaterial(153)", "m_lightCB is still valid");
}

// Values that live in the constant block are declared with a setter, so that a change marks the
// block dirty. Lighting, Fog, AlphaTest and AlphaBlend need none because they are read afresh at
// each draw.
void BlinnMaterial::RegisterMembers(const char* key)
{
    Material::RegisterMembers(key);
    Declare(key, "Lighting", Lighting);
    Declare(key, "Fog", Fog);
    Declare(key, "Diffuse", Diffuse, &BlinnMaterial::SetDiffuseCB);
    Declare(key, "Specular", Specular, &BlinnMaterial::SetSpecularCB);
    Declare(key, "Ambient", Ambient, &BlinnMaterial::SetAmbientCB);
    Declare(key, "EnvironmentFactor", EnvironmentFactor, &BlinnMaterial::SetEnvironmentFactorCB);
    Declare(key, "Emissive", Emissive, &BlinnMaterial::SetEmissiveCB);
    Declare(key, "Parallax", Parallax, &BlinnMaterial::SetParallaxCB);
    Declare(key, "UVOffset", UVOffset, &BlinnMaterial::SetUVOffsetCB);
    Declare(key, "UVScale", UVScale, &BlinnMaterial::SetUVScaleCB);
    Declare(key, "Albedo", Albedo, &BlinnMaterial::SetAlbedoCB);
    Declare(key, "NormalMap", NormalMap, &BlinnMaterial::SetNormalMapCB);
    Declare(key, "SpecularMap", SpecularMap, &BlinnMaterial::SetSpecularMapCB);
    Declare(key, "EmissiveMap", EmissiveMap, &BlinnMaterial::SetEmissiveMapCB);
    Declare(key, "EnvironmentMap", EnvironmentMap, &BlinnMaterial::SetEnvironmentMapCB);
    Declare(key, "AlphaTest", AlphaTest);
    Declare(key, "AlphaBlend", AlphaBlend);
}

// This and the setters up to SetUVScaleCB follow one pattern: store the value, then mark the
// constants dirty. A field written without the mark would not reach the shaders until something
// else marks the block.
void BlinnMaterial::SetDiffuseCB(const SValue& value, int)
{
    Diffuse = value.ToVector4();
    MarkConstantsDirty();
}

void BlinnMaterial::SetSpecularCB(const SValue& value, int)
{
    Specular = value.ToVector4();
    MarkConstantsDirty();
}

void BlinnMaterial::SetAmbientCB(const SValue& value, int)
{
    Ambient = value.ToVector3();
    MarkConstantsDirty();
}

void BlinnMaterial::SetEnvironmentFactorCB(const SValue& value, int)
{
    EnvironmentFactor = value.ToFloat();
    MarkConstantsDirty();
}

void BlinnMaterial::SetEmissiveCB(const SValue& value, int)
{
    Emissive = value.ToVector3();
    MarkConstantsDirty();
}

void BlinnMaterial::SetParallaxCB(const SValue& value, int)
{
    Parallax = value.ToFloat();
    MarkConstantsDirty();
}

void BlinnMaterial::SetUVOffsetCB(const SValue& value, int)
{
    UVOffset = value.ToVector2();
    MarkConstantsDirty();
}

void BlinnMaterial::SetUVScaleCB(const SValue& value, int)
{
    UVScale = value.ToVector2();
    MarkConstantsDirty();
}

// Maps are not part of the constant block, so the texture setters leave the dirty mark alone. The
// name handed to BindSlot is the one the member is declared under.
void BlinnMaterial::SetAlbedoCB(const SValue& value, int index)
{
    BindSlot(Albedo, "Albedo", index, value);
}

void BlinnMaterial::SetNormalMapCB(const SValue& value, int index)
{
    BindSlot(NormalMap, "NormalMap", index, value);
}

void BlinnMaterial::SetSpecularMapCB(const SValue& value, int index)
{
    BindSlot(SpecularMap, "SpecularMap", index, value);
}

void BlinnMaterial::SetEmissiveMapCB(const SValue& value, int index)
{
    BindSlot(EmissiveMap, "EmissiveMap", index, value);
}

void BlinnMaterial::SetEnvironmentMapCB(const SValue& value, int index)
{
    BindSlot(EnvironmentMap, "EnvironmentMap", index, value);
}

void BlinnMaterial::PrepareOnMainThread()
{
    LoadShaders(m_vertexShader, this, "internal/blinnVS", "internal/blinnPS", m_pixelShader);
    // m_cb stands for both buffers here: they are created together, and onUnload releases them
    // together. Releasing only one would break this test.
    if (!m_cb) {
        m_cb = NewConstantBuffer(kConstantBytes);
        m_lightCB = NewConstantBuffer(kLightBufferBytes);
        // A new buffer does not hold the field values yet, so it must be filled even if no
        // property changed since the last upload.
        MarkConstantsDirty();
    }
}

bool BlinnMaterial::onUnload()
{
    Material::ReleaseConstantBuffer(m_cb);
    Material::ReleaseConstantBuffer(m_lightCB);
    return Material::onUnload();
}

bool BlinnMaterial::isReady()
{
    return ShadersAndBuffersReady(
        m_vertexShader, m_pixelShader, "Tessaly::BlinnMaterial::isReady(169)",
        {{m_cb, "Tessaly::BlinnMaterial::isReady(175)", "Constant buffer is NULL"},
         {m_lightCB, "Tessaly::BlinnMaterial::isReady(181)", "Light constant buffer is NULL"}});
}

// Sets constants, textures and render states but binds no shader, because the variant also depends
// on the lights, which Render finds later. It returns false before changing any renderer state
// when there is no renderer or the material is not ready, and Render then draws nothing.
bool BlinnMaterial::SetMaterial(MaterialInstance*)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !isReady())
        return false;
    const uint8_t model = DeviceShaderModel();
    const bool colorPass = BlinnColorPass(renderer);
    if (model >= 2)
        UploadBlock();
    // Cleared before binding, since each unit below is set only when its map is ready.
    renderer->ClearTextures(0, 0);
    // A pass without colour still needs the albedo when alpha testing, because the texture's alpha
    // takes part in the test.
    if (colorPass || AlphaTest)
        if (BaseTexture* albedo = ReadyTexture(Albedo))
            renderer->SetTexture(0, albedo);
    if (colorPass && model >= 1) {
        if (model >= 3) {
            // Units are fixed per map: 0 albedo, 1 normal, 2 specular, 3 emissive, 4 environment.
            // The specular map is bound separately because it is used from model 1 on, the others
            // here only from model 3.
            const std::pair<uint32_t, ResourceInstance*> maps[] = {
                {1, NormalMap}, {3, EmissiveMap}, {4, EnvironmentMap}};
            for (const auto& [unit, slot] : maps)
                if (BaseTexture* texture = ReadyTexture(slot))
                    renderer->SetTexture(unit, texture);
        }
        if (BaseTexture* specular = ReadyTexture(SpecularMap))
            renderer->SetTexture(2, specular);
    }
    if (model == 0)
        ApplyFixedFunctionStage(colorPass);
    renderer->SetBlendMode(AlphaBlend && colorPass ? 1 : 0);
    renderer->SetDepthFunc(kBlinnDepthLessEqual);
    renderer->SetDepthWrite(true);
    renderer->SetCullMode(kBlinnCullMode);
    return true;
}

// Rebuilds the block only when a setter marked it dirty, but sends it to the device on every call.
void BlinnMaterial::UploadBlock()
{
    Renderer* renderer = Renderer::Instance();
    // The 20 floats form five vectors of four. EnvironmentFactor fills the fourth float of the
    // Ambient vector and Parallax that of the Emissive vector, so the order must stay as the
    // shaders read it.
    if (m_constantsDirty) {
        // Diffuse through UVScale, in field order.
        const float block[kBlockBytes / sizeof(float)] = {
            Diffuse.x,  Diffuse.y,  Diffuse.z,  Diffuse.w,         Specular.x, Specular.y, Specular.z,
            Specular.w, Ambient.x,  Ambient.y,  Ambient.z,         EnvironmentFactor,       Emissive.x,
            Emissive.y, Emissive.z, Parallax,   UVOffset.x,        UVOffset.y, UVScale.x,  UVScale.y};
        m_cb->SetData(block, kBlockBytes);
        m_constantsDirty = false;
    }
    if (renderer->GetCaps()->FixedConstantRegisters) {
        const float* block = static_cast<const float*>(m_cb->GetData());
        if (DeviceShaderModel() >= 3) {
            // Float 16 starts vector 4, which holds UVOffset and UVScale, and 45 + 4 gives
            // register 49. From model 3 on the vertex stage needs just that vector and the pixel
            // stage takes all five; below it the vertex stage takes all five.
            renderer->SetShaderConstantF(kBlinnVertexStage, kUVRegister, block + 16, 1);
            renderer->SetShaderConstantF(kBlinnPixelStage, kMaterialRegister, block, 5);
        } else {
            renderer->SetShaderConstantF(kBlinnVertexStage, kMaterialRegister, block, 5);
        }
        return;
    }
    for (uint32_t stage : {kBlinnVertexStage, kBlinnPixelStage}) {
        renderer->SetConstantBuffer(stage, -1, m_cb, m_cb->GetByteSize());
        renderer->SetConstantBuffer(stage, -1, m_lightCB, m_lightCB->GetByteSize());
    }
}

// Sets up texture stage 0 for shader model 0. Textured, it multiplies the texture by the diffuse
// colour; without a ready albedo it passes the diffuse colour through.
void BlinnMaterial::ApplyFixedFunctionStage(bool colorPass)
{
    Renderer* renderer = Renderer::Instance();
    RendererFixedFunction* set = renderer->GetFixedFunction();
    if (!set)
        return;
    using FF = RendererFixedFunction;
    if (colorPass || AlphaTest) {
        const bool textured = ReadyTexture(Albedo) != nullptr;
        // Relies on the two arguments of an operation directly following it in the state
        // numbering, so op + 1 and op + 2 address them for both colour and alpha.
        for (uint32_t op : {uint32_t(FF::COLOR_OP), uint32_t(FF::ALPHA_OP)}) {
            set->SetStageState(0, op, textured ? kBlinnOpModulate : kBlinnOpSelectArg1);
            set->SetStageState(0, op + 1, textured ? kBlinnArgTexture : kBlinnArgDiffuse);
            set->SetStageState(0, op + 2, kBlinnArgDiffuse);
        }
        renderer->SetAlphaFunc(AlphaTest ? kBlinnAlphaGreater : kBlinnAlphaAlways);
    } else {
        set->SetStageState(0, FF::COLOR_OP, kBlinnOpDisable);
        set->SetStageState(0, FF::ALPHA_OP, kBlinnOpDisable);
    }
    const bool fog = colorPass && Fog && renderer->IsFogEnabled();
    // The dirty flag is raised only on a real change, so draws that agree on fog cause no extra
    // state update.
    if (set->FogEnabled != fog) {
        set->FogEnabled = fog;
        set->FogDirty = true;
    }
    if (colorPass)
        SetUVTransform(UVOffset, UVScale);
}

// SetMaterial has to come first: it checks the renderer that the rest uses without testing. A
// variant that fails to bind skips the draw, though the states set so far stay in place.
void BlinnMaterial::Render(MaterialInstance* instance, IRenderable* renderable, int32_t context)
{
    if (!renderable || !SetMaterial(instance))
        return;
    Renderer* renderer = Renderer::Instance();
    const bool colorPass = BlinnColorPass(renderer);
    const bool lit = colorPass && Lighting;
    LightManager* lights = LightManager::Instance();
    // PackLights reads the lights of this query by index, so no other query may run in between.
    // The count is 0 for unlit draws and without a light manager.
    const std::size_t count = lit && lights ? lights->QueryLights(renderable) : 0;
    const uint8_t model = DeviceShaderModel();
    if (model == 0) {
        RenderFixedFunction(colorPass, count);
        renderable->RenderGeometry(context);
        return;
    }
    DX9::ShaderVariantKey vertexKey;
    DX9::ShaderVariantKey pixelKey;
    // Must run before PackLights, because BuildMasks assigns the vertex mask outright for normal
    // maps and would wipe light bits set earlier.
    BuildMasks(vertexKey, pixelKey, colorPass);
    // A lit draw that no light reaches still goes through PackLights, so the ambient colour is
    // sent and the no-lighting bits stay clear.
    if (lit) {
        PackLights(count, vertexKey, pixelKey);
    } else {
        SetBit(vertexKey.features, VS_NO_LIGHTING);
        SetBit(pixelKey.features, PS_NO_LIGHTING);
    }
    Shader* vertex = ShaderOf(m_vertexShader);
    Shader* pixel = ShaderOf(m_pixelShader);
    if (!vertex || !pixel || !vertex->Bind(vertexKey, kBlinnVertexNames) || !pixel->Bind(pixelKey, kBlinnPixelNames))
        return;
    renderable->RenderGeometry(context);
}

// Sets a map's bit only when its texture is ready, under pass and model conditions that match the
// binding in SetMaterial. Quality can narrow this further: at quality 1 a normal map is bound but
// its bit stays clear.
void BlinnMaterial::BuildMasks(DX9::ShaderVariantKey& vertexKey, DX9::ShaderVariantKey& pixelKey, bool colorPass)
{
    const Renderer* renderer = Renderer::Instance();
    const uint8_t model = DeviceShaderModel();
    const int32_t quality = BlinnQuality();
    uint64_t& p = pixelKey.features;
    if ((colorPass || AlphaTest) && ReadyTexture(Albedo))
        SetBit(p, PS_ALBEDO_MAP);
    if (colorPass) {
        if (Fog) {
            if (renderer->IsFogEnabled())
                SetBit(p, PS_FOG);
            if (renderer->IsVerticalFogEnabled())
                SetBit(p, PS_VERTICAL_FOG);
        }
        if (quality > 1 && model >= 3 && ReadyTexture(NormalMap)) {
            SetBit(p, PS_NORMAL_MAP);
            vertexKey.features = uint64_t(1) << VS_NORMAL_MAP;
        }
        if (ReadyTexture(SpecularMap))
            SetBit(p, PS_SPECULAR_MAP);
        if (model >= 3) {
            if (ReadyTexture(EmissiveMap))
                SetBit(p, PS_EMISSIVE_MAP);
            if (BaseTexture* environment = ReadyTexture(EnvironmentMap)) {
                SetBit(p, PS_ENVIRONMENT_MAP);
                // A cube map sets both environment bits, the second one on top of the first.
                if (environment->GetKind() == kBlinnCubeKind)
                    SetBit(p, PS_ENVIRONMENT_CUBE_MAP);
            }
            if (quality > 0 && Parallax != 0.0f)
                SetBit(p, PS_PARALLAX);
        }
    }
    if (AlphaTest)
        SetBit(p, PS_ALPHA_TEST);
}

// Sorts the queried lights into up to four main slots and eight small ones, writes them to the
// shared block, sets a mask bit for each main light and uploads the result. Lights that fit
// neither kind of slot are dropped.
void BlinnMaterial::PackLights(std::size_t count, DX9::ShaderVariantKey& vertexKey, DX9::ShaderVariantKey& pixelKey)
{
    Renderer* renderer = Renderer::Instance();
    LightManager* lights = LightManager::Instance();
    const uint8_t model = DeviceShaderModel();
    const uint32_t lightTarget = model == 2 ? kBlinnVertexStage : kBlinnPixelStage;
    // The small lights and their count go to one stage together: the pixel stage at model 3 or
    // higher with quality 2, otherwise the vertex stage.
    const uint32_t integerTarget = model >= 3 && BlinnQuality() == 2 ? kBlinnPixelStage : kBlinnVertexStage;
    float* block = g_lightBlock;
    const Vector3 ambient = lights ? lights->Ambient : Vector3{0.0f, 0.0f, 0.0f};
    // The block is shared between draws, so lights left from the previous one must be cleared.
    std::memset(block, 0, sizeof(g_lightBlock));
    block[0] = ambient.x;
    block[1] = ambient.y;
    block[2] = ambient.z;
    uint32_t j = 0;
    uint32_t k = 0;
    const std::size_t examined = std::min<std::size_t>(count, kExaminedLights);
    for (std::size_t i = 0; i < examined; ++i) {
        const LightRecord* record = lights->GetLight(i);
        const int32_t type = record->type;
        // Point-fill lights prefer the small slots and take a main slot only when all eight are
        // full. Plain point lights do the reverse: the fifth one moves to a small slot once four
        // main lights are taken.
        if (j < kMainLights && !(type == Light::TYPE_POINT_FILL && k < kSmallLights)) {
            // A point-fill light taken as a main light counts as a point light.
            const int32_t slotType = type == Light::TYPE_POINT_FILL ? int32_t(Light::TYPE_POINT) : type;
            // Each main slot owns three bits, one per type, so a light of type 1 in slot 2 sets
            // bit 3 * 2 + 1 = 7. Slot types must stay within 0 to 2, or the bit would fall into
            // the next slot or onto the no-lighting bit 12.
            const uint32_t bit = kRecordVectors * j + uint32_t(slotType);
            SetBit(vertexKey.features, bit);
            if (model >= 3)
                SetBit(pixelKey.features, bit);
            // Vector 0 is the ambient colour, so slot j starts at vector 1 + 3j; slot 3 fills
            // vectors 10 to 12, below the small lights at 14.
            std::memcpy(block + 4 * (1 + kRecordVectors * j), record, kRecordVectors * 16);
            ++j;
        } else if ((type == Light::TYPE_POINT_FILL || type == Light::TYPE_POINT) && k < kSmallLights) {
            // A small light takes two vectors, position and then colour, so light 2 starts at
            // vector 14 + 4 = 18.
            float* small = block + 4 * (kSmallVector + 2 * k);
            std::memcpy(small, &record->position, 16);
            std::memcpy(small + 4, &record->color, 16);
            ++k;
        }
    }
    if (!renderer->GetCaps()->FixedConstantRegisters) {
        // With constant buffers the small-light count travels in the fourth float of the ambient
        // vector; with fixed registers it goes in an integer constant instead.
        block[3] = float(k);
        m_lightCB->SetData(block, kLightBufferBytes);
        for (uint32_t stage : {kBlinnVertexStage, kBlinnPixelStage})
            renderer->SetConstantBuffer(stage, -1, m_lightCB, m_lightCB->GetByteSize());
        return;
    }
    const int32_t integers[4] = {int32_t(k), 0, 0, 0};
    renderer->SetShaderConstantI(integerTarget, 0, integers, 1);
    // Only the used vectors are sent: two main lights give 1 + 3 * 2 = 7, registers 60 to 66.
    renderer->SetShaderConstantF(lightTarget, kLightRegister, block, 1 + kRecordVectors * j);
    if (lightTarget == kBlinnPixelStage && j > 0)
        renderer->SetShaderConstantF(kBlinnVertexStage, kLightRegister, block, 1);
    if (k > 0)
        renderer->SetShaderConstantF(integerTarget, kSmallLightRegister, block + 4 * kSmallVector, 2 * k);
}

void BlinnMaterial::RenderFixedFunction(bool colorPass, std::size_t count)
{
    Renderer* renderer = Renderer::Instance();
    RendererFixedFunction* set = renderer->GetFixedFunction();
    if (!set)
        return;
    const bool lighting = colorPass && Lighting;
    // Written before the early return, so an unlit draw also switches off the lighting a previous
    // draw left on.
    set->Lighting = lighting;
    if (!lighting)
        return;
    SetMaterialColors(Ambient, Diffuse, {0.0f, 0.0f, 0.0f, 1.0f});
    SetFixedLights(count);
}

} // namespace Tessaly
