/*
 * Draws world surfaces such as models, water and sky by turning material members into shader
 * constants, textures, feature masks and raster state. Render may draw the terrain's material
 * first, then runs SetMaterialOf for colours, textures and raster state, lets SurfaceVariant
 * choose the surface bits, adds lights, decal and shadows, binds the shader pair and draws,
 * possibly followed by a blend material. The occluded layer takes the short route through
 * DrawOccluded, and SetMaterial without an instance binds unlit variants by itself. VertexMasks
 * and PixelMasks enumerate combinations for Precache and have to follow SurfaceVariant when its
 * rules change. Nested draws run before or after the light upload, not during it, because they
 * share the light list.
 */
#include "game/render/QuorlMaterial.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/Light.h"
#include "engine/render/LightManager.h"
#include "engine/render/LightOrder.h"
#include "engine/render/Renderer.h"
#include "engine/render/RendererCaps.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "engine/render/VertexFormat.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/render/RendererTalvex.h"
#include "game/session/Game.h"
#include "game/settings/Config.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "game/render/GameShadowmaps.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {

// Passed with the feature mask both when binding and when precaching, so the two read the bits by
// one table. The null marks the end.
const char* const kQuorlVertexNames[] = {"LIGHT0_DIRECTIONAL", "NO_LIGHTING", "NORMAL_MAP", "IS_WATER",
                                         "REFRACTION_MAP", "ENVIRONMENT_MAP", "SHADOWMAP", "SKYDOME", "OCCLUDED",
                                         "NORMAL_WAVE", "DECAL", "DECAL_MODEL", "SKIN_1BONE", nullptr};
const char* const kQuorlPixelNames[] = {
    "LIGHT0_DIRECTIONAL", "NO_LIGHTING", "NORMAL_MAP", "ENVIRONMENT_MAP", "ENV_CUBE", "REFLECTION_MAP",
    "ALPHA_TEST", "FOG", "VERTICAL_FOG", "IS_WATER", "REFRACTION_MAP", "SHADOWMAP", "SHADOW_SPLITS", "VANISH",
    "SKYDOME", "OCCLUDED", "DUAL_ALBEDO", "DUAL_NORMAL", "BLOOM", "NORMALMAP_COMPRESSION", "DECAL", "DECAL_MODEL",
    "MATERIAL_MAP", "ADDITIVE", "COLOR_MASK", nullptr};

namespace {

constexpr uint32_t kQuorlVertexStage = 0;
constexpr uint32_t kQuorlPixelStage = 1;
constexpr int32_t kQuorlAlways = 8;
constexpr int32_t kQuorlLessEqual = 4;
// A normal map stored with two channels (x in alpha, y in green).
constexpr uint8_t kQuorlTwoChannelNormal = 5;

// The light list of a draw and its reference point, shared by every draw (main thread).
std::vector<const LightRecord*> g_quorlLights;
// Written by SetLightReference and read by LightOrder. SortLights does not use it: it takes its
// reference point as an argument.
Vector3 g_quorlReference{0.0f, 0.0f, 0.0f};
// Set while an instance's blend material draws, so that it draws one level only.
bool g_quorlInBlendPass = false;

uint64_t QBit(uint32_t bit)
{
    return uint64_t(1) << bit;
}

int32_t QuorlGfxQuality()
{
    const Config* config = Config::Instance();
    // A missing configuration counts as quality 5, so the tests for "above 2" and "above 3" both
    // pass.
    return config ? config->GfxQuality : 5;
}

bool QuorlColorPass(const Renderer* renderer)
{
    return renderer->ColorWrite == 1;
}

uint32_t QuorlMask(const Renderer* renderer)
{
    return uint32_t(renderer->GetMask());
}

// The "Occluded" layer drawn alone: a mask naming more layers (the hero preview draws Default,
// Shadowmap and Occluded at once) draws the surface.
bool QuorlOccludedPass(uint32_t mask)
{
    return mask == RendererTalvex::kMaskOccluded;
}

const Texture* FileTexture(ResourceInstance* slot)
{
    return slot ? CheckedCast<Texture>(slot->GetMaster()) : nullptr;
}

bool IsCubemap(ResourceInstance* slot)
{
    const Texture* texture = FileTexture(slot);
    return texture && texture->TextureType == Texture::TYPE_CUBEMAP;
}

bool IsNormalCompressed(ResourceInstance* slot)
{
    const Texture* texture = FileTexture(slot);
    // Looks at the texture's compression setting, not at the format of the loaded texture. Render
    // and PixelMasks both decide by it, so the variant precached is the one drawn with.
    return texture && texture->AllowCompression == Texture::COMPRESS_NORMAL;
}

float QuorlDistance2(const Vector3& a, const Vector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    // The root is left out because only the order of distances matters: points 3 and 4 apart on
    // two axes give 25, not 5.
    return x * x + y * y + z * z;
}

// Takes the midpoint of the smallest and largest coordinates over eight corners, so the corners
// may come in any order: x from -2 to 6 gives 2. Without a renderable or corners it answers the
// origin, and lights are then ranked by distance from there.
Vector3 QuorlBoxCentre(const IRenderable* renderable)
{
    const Vector3* corners = renderable ? renderable->GetBoundingCorners() : nullptr;
    if (!corners)
        return {0.0f, 0.0f, 0.0f};
    Vector3 min = corners[0], max = corners[0];
    for (int i = 1; i < 8; ++i) {
        min = {std::min(min.x, corners[i].x), std::min(min.y, corners[i].y), std::min(min.z, corners[i].z)};
        max = {std::max(max.x, corners[i].x), std::max(max.y, corners[i].y), std::max(max.z, corners[i].z)};
    }
    return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
}

void SetVertexF(uint32_t first, const float* data, uint32_t count)
{
    // Count is in registers of four floats. Callers must already have a renderer, which
    // SetMaterialOf checks before the first upload.
    Renderer::Instance()->SetShaderConstantF(kQuorlVertexStage, first, data, count);
}

void SetPixelF(uint32_t first, const float* data, uint32_t count)
{
    Renderer::Instance()->SetShaderConstantF(kQuorlPixelStage, first, data, count);
}

// The point count: an integer constant, or vertex constant 39 without integer constants.
void SetPointCount(uint32_t count)
{
    Renderer* renderer = Renderer::Instance();
    const RendererCaps* caps = renderer->GetCaps();
    if (caps && caps->IntegerConstants) {
        const int32_t integers[4] = {int32_t(count), 0, 0, 0};
        renderer->SetShaderConstantI(kQuorlVertexStage, 0, integers, 1);
    } else {
        const float floats[4] = {float(count), 0.0f, 0.0f, 0.0f};
        SetVertexF(39, floats, 1);
    }
}

} // namespace

void QuorlMaterial::RegisterMembers(const char* key)
{
    using Q = QuorlMaterial;
    Material::RegisterMembers(key);
    DeclareGroup(key, "Properties");
    Declare(key, "Lighting", Lighting);
    Declare(key, "Fog", Fog);
    Declare(key, "IsWater", IsWater);
    Declare(key, "IsSky", IsSky);
    Declare(key, "TwoSided", TwoSided);
    Declare(key, "TerrainBlend", TerrainBlend);
    Declare(key, "Decals", Decals);
    Declare(key, "Vanish", Vanish);
    DeclareGroup(key, "Fixed Colors");
    Declare(key, "FixedDiffuse", FixedDiffuse);
    Declare(key, "FixedSpecular", FixedSpecular);
    Declare(key, "FixedAmbient", FixedAmbient);
    DeclareGroup(key, "Colors");
    Declare(key, "Diffuse", Diffuse);
    Declare(key, "Specular", Specular);
    Declare(key, "Ambient", Ambient);
    Declare(key, "Scatter", Scatter);
    Declare(key, "Ambient2", Ambient2);
    Declare(key, "Ambient2_Pad", Ambient2_Pad);
    Declare(key, "Emissive", Emissive);
    DeclareGroup(key, "Misc");
    Declare(key, "BumpFactor", BumpFactor);
    Declare(key, "ParallaxFactor", ParallaxFactor);
    Declare(key, "ReflectionFactor", ReflectionFactor);
    Declare(key, "HemiSphereFactor", HemiSphereFactor);
    DeclareGroup(key, "Rim");
    Declare(key, "RimPower", RimPower);
    Declare(key, "RimColor", RimColor);
    Declare(key, "RimOffset", RimOffset);
    DeclareGroup(key, "Movement");
    Declare(key, "NormalDislacement", NormalDislacement);
    Declare(key, "WaveFactor", WaveFactor);
    Declare(key, "WaveOffset", WaveOffset);
    Declare(key, "WaveFreq", WaveFreq);
    DeclareGroup(key, "Scroll");
    Declare(key, "UVScale0", UVScale0);
    Declare(key, "UVSpeed0", UVSpeed0);
    Declare(key, "UVScale1", UVScale1);
    Declare(key, "UVSpeed1", UVSpeed1);
    DeclareGroup(key, "Textures");
    Declare(key, "DualAlbedo", DualAlbedo);
    Declare(key, "DualNormal", DualNormal);
    // Texture slots with a setter pass new values through BindSlot, under the same name they are
    // declared with here.
    Declare(key, "Albedo", Albedo, &Q::SetAlbedoCB);
    Declare(key, "NormalMap", NormalMap, &Q::SetNormalMapCB);
    Declare(key, "SpecularMap", SpecularMap, &Q::SetSpecularMapCB);
    Declare(key, "EmissiveMap", EmissiveMap, &Q::SetEmissiveMapCB);
    Declare(key, "MaterialMap", MaterialMap, &Q::SetMaterialMapCB);
    Declare(key, "ColorMaskMap", ColorMaskMap, &Q::SetColorMaskMapCB);
    Declare(key, "EnvMap", EnvMap, &Q::SetEnvMapCB);
    Declare(key, "ReflectionMap", ReflectionMap, &Q::SetReflectionMapCB);
    // Declared without a setter: the material only tests this member, while the texture bound for
    // it is the renderer's refraction target.
    Declare(key, "RefractionMap", RefractionMap);
    DeclareGroup(key, "Raster");
    Declare(key, "AlphaTest", AlphaTest);
    Declare(key, "AlphaBlend", AlphaBlend);
    Declare(key, "Additive", Additive);
    Declare(key, "DepthWrite", DepthWrite);
}

void QuorlMaterial::RegisterPlugins()
{
    RegisterPlugin<QuorlMaterialInstance>(this);
}

void QuorlMaterial::SetAlbedoCB(const SValue& value, int index) { BindSlot(Albedo, "Albedo", index, value); }
void QuorlMaterial::SetNormalMapCB(const SValue& value, int index) { BindSlot(NormalMap, "NormalMap", index, value); }
void QuorlMaterial::SetEnvMapCB(const SValue& value, int index) { BindSlot(EnvMap, "EnvMap", index, value); }

void QuorlMaterial::SetSpecularMapCB(const SValue& value, int index)
{
    BindSlot(SpecularMap, "SpecularMap", index, value);
}

void QuorlMaterial::SetEmissiveMapCB(const SValue& value, int index)
{
    BindSlot(EmissiveMap, "EmissiveMap", index, value);
}

void QuorlMaterial::SetMaterialMapCB(const SValue& value, int index)
{
    BindSlot(MaterialMap, "MaterialMap", index, value);
}

void QuorlMaterial::SetColorMaskMapCB(const SValue& value, int index)
{
    BindSlot(ColorMaskMap, "ColorMaskMap", index, value);
}

void QuorlMaterial::SetReflectionMapCB(const SValue& value, int index)
{
    BindSlot(ReflectionMap, "ReflectionMap", index, value);
}

void QuorlMaterial::PrepareOnMainThread()
{
    m_shaders.Prepare(this);
}

bool QuorlMaterial::isReady()
{
    const char* where = "Tessaly::QuorlMaterial::isReady(178)";
    return m_shaders.Ready(*this, where, where);
}

bool QuorlMaterial::LightOrder(const LightRecord* a, const LightRecord* b)
{
    const int ra = LightKindRank(a->type), rb = LightKindRank(b->type);
    if (ra != rb)
        return ra < rb;
    // Distances are measured from the shared reference point, so SetLightReference has to be
    // called before sorting with this comparison, and the point must not change during the sort.
    return QuorlDistance2(a->position, g_quorlReference) < QuorlDistance2(b->position, g_quorlReference);
}

void QuorlMaterial::SetLightReference(const Vector3& point)
{
    g_quorlReference = point;
}

void QuorlMaterial::SortLights(std::vector<const LightRecord*>& lights, const Vector3& reference)
{
    SortLightsByKindAndDistance(lights, reference);
}

// Overwrites the material's own members: a sky loses any Lighting, Diffuse and Specular set on it
// as soon as it is drawn. Without a current terrain the two colours stay as they are, but lighting
// is still turned off.
void QuorlMaterial::TakeSkyColors()
{
    Lighting = false;
    if (const ITerrainSource* level = ITerrainSource::Current()) {
        const TerrainShading shading = level->GetTerrainShading();
        Diffuse = {shading.skyZenith.x, shading.skyZenith.y, shading.skyZenith.z, 0.0f};
        Specular = {shading.skyHorizon.x, shading.skyHorizon.y, shading.skyHorizon.z, 0.0f};
    }
}

bool QuorlMaterial::UploadColors(const QuorlMaterialInstance* quorl, float alpha, bool bloom)
{
    // Seven rows that go to pixel registers 6 to 12 in this order; rows 5 and 6 are also sent to
    // the vertex shader. Fourth lanes are filled with unrelated scalars such as Scatter,
    // BumpFactor and RimOffset, so arithmetic on a whole row has to mind them.
    float v[7][4] = {{Diffuse.x, Diffuse.y, Diffuse.z, Diffuse.w},
                     {Specular.x, Specular.y, Specular.z, Specular.w},
                     {Ambient.x, Ambient.y, Ambient.z, Scatter},
                     {Ambient2.x, Ambient2.y, Ambient2.z, Ambient2_Pad},
                     {Emissive.x, Emissive.y, Emissive.z, BumpFactor},
                     {ParallaxFactor, ReflectionFactor, HemiSphereFactor, RimPower},
                     {RimColor.x, RimColor.y, RimColor.z, RimOffset}};
    float hemi[2][4] = {};
    if (const ITerrainSource* level = ITerrainSource::Current()) {
        const TerrainShading shading = level->GetTerrainShading();
        // The terrain's rim colour scales the material's, and the fourth lane, RimOffset, is left
        // alone.
        v[6][0] *= shading.rimColor.x;
        v[6][1] *= shading.rimColor.y;
        v[6][2] *= shading.rimColor.z;
        hemi[0][0] = shading.hemiGround.x, hemi[0][1] = shading.hemiGround.y, hemi[0][2] = shading.hemiGround.z;
        hemi[1][0] = shading.hemiSky.x, hemi[1][1] = shading.hemiSky.y, hemi[1][2] = shading.hemiSky.z;
    }
    // In the bloom pass the specular row's fourth lane carries the bloom strength in place of
    // Specular.w, 1 when there is no instance of this material's own type.
    if (bloom)
        v[1][3] = quorl ? quorl->BloomFactor : 1.0f;
    const Vector4 color = quorl ? quorl->Color : Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    const float tint[4] = {color.x, color.y, color.z, color.w};
    // The instance colour scales all four lanes of the diffuse row, but only three of the emissive
    // row, whose fourth lane is BumpFactor and must not be tinted.
    for (int i = 0; i < 4; ++i)
        v[0][i] *= tint[i];
    for (int i = 0; i < 3; ++i)
        v[4][i] *= tint[i];
    hemi[0][3] = alpha;
    // A nearly invisible surface is dropped here, before anything is uploaded: 0.005 returns false
    // and SetMaterialOf gives up the draw, while 0.5 goes on.
    if (alpha < 0.01f)
        return false;
    SetVertexF(24, &v[5][0], 2);
    SetVertexF(26, &hemi[0][0], 2);
    SetPixelF(6, &v[0][0], 7);
    // The default mask colour has a fourth component of 0, the value at which SurfaceVariant
    // leaves COLOR_MASK off.
    const Vector4 mask = quorl ? quorl->ColorMaskColor : Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    const float maskColor[4] = {mask.x, mask.y, mask.z, mask.w};
    SetPixelF(17, maskColor, 1);
    // The same two rows went to vertex registers 26 and 27 above; the fourth lane of the first is
    // the draw's alpha.
    SetPixelF(18, &hemi[0][0], 2);
    return true;
}

void QuorlMaterial::BindTextures(bool colorPass)
{
    Renderer* renderer = Renderer::Instance();
    // Done before any binding so that no texture of an earlier draw remains. Shadow maps are bound
    // later by BindShadows and would be lost if this ran after it.
    renderer->ClearTextures(0, 15);
    // The built-in textures are found by name: each is looked up at most once per draw.
    BaseTexture* white = nullptr;
    BaseTexture* black = nullptr;
    // Gives the slot's texture when it is ready, otherwise white, which is fetched on first need
    // and kept in the captured variable. An empty slot is accepted, and passing null asks for
    // white outright.
    auto orWhite = [&white](ResourceInstance* slot) {
        if (BaseTexture* texture = slot ? ReadyTexture(slot) : nullptr)
            return texture;
        return white ? white : (white = RendererTalvex::WhiteTexture());
    };
    auto orBlack = [&black](ResourceInstance* slot) {
        if (BaseTexture* texture = slot ? ReadyTexture(slot) : nullptr)
            return texture;
        return black ? black : (black = RendererTalvex::BlackTexture());
    };
    // Outside the colour pass the albedo matters only for alpha testing; a material without
    // AlphaTest gets white, so its alpha does not matter there.
    renderer->SetTexture(UNIT_ALBEDO, orWhite(colorPass || AlphaTest ? Albedo : nullptr));
    if (!colorPass) {
        renderer->SetTexture(UNIT_SPECULAR, orWhite(nullptr));
        renderer->SetTexture(UNIT_EMISSIVE, orWhite(nullptr));
        return;
    }
    BaseTexture* normal = ReadyTexture(NormalMap);
    renderer->SetTexture(UNIT_NORMAL, normal ? normal : RendererTalvex::NormalTexture());
    renderer->SetTexture(UNIT_SPECULAR, orWhite(SpecularMap));
    renderer->SetTexture(UNIT_EMISSIVE, orWhite(EmissiveMap));
    renderer->SetTexture(UNIT_ENV, orBlack(EnvMap));
    renderer->SetTexture(UNIT_REFLECTION, orBlack(ReflectionMap));
    renderer->SetTexture(UNIT_COLOR_MASK, orBlack(ColorMaskMap));
    // The same quality limit guards MATERIAL_MAP in SurfaceVariant; the two have to change
    // together, or the shader would sample an empty unit.
    if (QuorlGfxQuality() > 2)
        renderer->SetTexture(UNIT_MATERIAL, orBlack(MaterialMap));
    if (RefractionMap)
        if (BaseTexture* target = RendererTalvex::RefractionTarget())
            renderer->SetTexture(UNIT_REFRACTION, target);
    // The water fades by the scene's depth, which the depth pre-pass writes only above graphics
    // quality 3; without it, white gives no fade.
    if (IsWater) {
        BaseTexture* target = QuorlGfxQuality() > 3 ? RendererTalvex::ColorDepthTarget() : nullptr;
        renderer->SetTexture(UNIT_COLOR_DEPTH, target ? target : orWhite(nullptr));
    }
}

void QuorlMaterial::UploadMovement()
{
    // Without a current terrain, vertex register 20 is not written and keeps its earlier contents.
    if (const ITerrainSource* level = ITerrainSource::Current()) {
        const Vector2 size = level->GetTerrainSize();
        const float water[4] = {level->GetTerrainShading().waterLevel, size.x, size.y, 0.0f};
        SetVertexF(20, water, 1);
    }
    // Register 21 holds the wave values, 22 the scale and speed of the first texture coordinates
    // and 23 those of the second.
    const float movement[12] = {WaveFactor, WaveOffset, WaveFreq, 0.0f, UVScale0.x, UVScale0.y, UVSpeed0.x,
                                UVSpeed0.y, UVScale1.x, UVScale1.y, UVSpeed1.x, UVSpeed1.y};
    SetVertexF(21, movement, 3);
}

uint32_t QuorlMaterial::FrameTargetsRead() const
{
    // Water answers before RefractionMap is looked at, in line with SurfaceVariant, which gives
    // water no refraction bits.
    if (IsWater)
        return READS_COLOR_DEPTH;
    return RefractionMap ? READS_REFRACTION : 0;
}

// Chooses the feature bits that follow from the surface itself. The result tells the caller
// whether it may go on adding lights and decals: sky and bloom answer false because their variants
// are complete but for the unlit and wave bits. Vertex bits are added to what the caller passes
// in, so the skinning bit survives. The plain flag marks a call from SelectPlainVariants, which
// has no instance and tests normal maps differently.
bool QuorlMaterial::SurfaceVariant(bool colorPass, bool bloom, const QuorlMaterialInstance* quorl, float alpha,
                                  bool plain, uint64_t& vs, uint64_t& ps)
{
    Renderer* renderer = Renderer::Instance();
    if (IsSky) {
        // Clears Lighting, which Render reads after this call, so a sky gets NO_LIGHTING and no
        // shadows within the same draw.
        TakeSkyColors();
        vs |= QBit(VS_SKYDOME);
        ps = QBit(PS_SKYDOME);
        return false;
    }
    if (bloom) {
        vs |= QBit(VS_NO_LIGHTING);
        ps = QBit(PS_NO_LIGHTING) | QBit(PS_BLOOM);
        return false;
    }
    if (IsWater) {
        vs |= QBit(VS_IS_WATER);
        ps = QBit(PS_IS_WATER);
    } else if (alpha < 1.0f && AlphaBlend == 0) {
        ps = QBit(PS_VANISH);
    }
    if (AlphaTest)
        ps |= QBit(PS_ALPHA_TEST);
    // The other passes stop here: alpha testing and vanishing decide which pixels exist, whereas
    // the bits below affect colour.
    if (!colorPass)
        return true;
    const RendererCaps* caps = renderer->GetCaps();
    if (Fog && renderer->IsFogEnabled())
        ps |= QBit(PS_FOG);
    if (Fog && renderer->IsVerticalFogEnabled())
        ps |= QBit(PS_VERTICAL_FOG);
    if (QuorlGfxQuality() > 2 && MaterialMap)
        ps |= QBit(PS_MATERIAL_MAP);
    if (ColorMaskMap && quorl && quorl->ColorMaskColor.w > 0.0f)
        ps |= QBit(PS_COLOR_MASK);
    // Normal mapping needs a shader model above 2, and without device capabilities it is off.
    // PixelMasks and VertexMasks express the same limit as model 3.
    if (caps && caps->EffectiveShaderModel() > 2 && NormalMap) {
        vs |= QBit(VS_NORMAL_MAP);
        ps |= QBit(PS_NORMAL_MAP);
        const BaseTexture* normal = ReadyTexture(NormalMap);
        // The plain path judges by the format of the loaded texture, so one that is not ready
        // counts as uncompressed; Render's path judges by the texture's setting.
        const bool compressed =
            plain ? normal && normal->GetFormat() == kQuorlTwoChannelNormal : IsNormalCompressed(NormalMap);
        if (compressed)
            ps |= QBit(PS_NORMALMAP_COMPRESSION);
    }
    if (EnvMap) {
        vs |= QBit(VS_ENVIRONMENT_MAP);
        ps |= QBit(PS_ENVIRONMENT_MAP) | (IsCubemap(EnvMap) ? QBit(PS_ENV_CUBE) : 0);
    }
    if (ReflectionMap)
        ps |= QBit(PS_REFLECTION_MAP);
    if (RefractionMap && !IsWater && RendererTalvex::RefractionTarget()) {
        vs |= QBit(VS_REFRACTION_MAP);
        ps |= QBit(PS_REFRACTION_MAP);
    }
    if (DualAlbedo && Albedo)
        ps |= QBit(PS_DUAL_ALBEDO);
    // On the plain path either DualNormal or water sets the bit, even without a normal map. In
    // Render it takes both DualNormal and a filled NormalMap.
    if (plain ? DualNormal || IsWater : DualNormal && NormalMap)
        ps |= QBit(PS_DUAL_NORMAL);
    if (Additive)
        ps |= QBit(PS_ADDITIVE);
    return true;
}

bool QuorlMaterial::BindVariants(uint64_t vs, uint64_t ps)
{
    Shader* vertex = m_shaders.VertexShader();
    Shader* pixel = m_shaders.PixelShader();
    DX9::ShaderVariantKey vertexKey, pixelKey;
    vertexKey.features = vs;
    pixelKey.features = ps;
    // The tests run left to right, so a missing shader or a failed vertex bind stops before the
    // pixel shader is touched. Callers must not draw when this is false.
    return vertex && pixel && vertex->Bind(vertexKey, kQuorlVertexNames) && pixel->Bind(pixelKey, kQuorlPixelNames);
}

bool QuorlMaterial::SelectPlainVariants(bool colorPass, bool bloom)
{
    if (!m_shaders.VertexShader() || !m_shaders.PixelShader())
        return false;
    uint64_t vs = 0, ps = 0;
    // Variants chosen without an instance are unlit even when Lighting is set, since there is no
    // renderable to query lights for. Sky and bloom return false and skip this step.
    if (SurfaceVariant(colorPass, bloom, nullptr, 1.0f, true, vs, ps)) {
        vs |= QBit(VS_NO_LIGHTING);
        ps |= QBit(PS_NO_LIGHTING);
    }
    if (NormalDislacement)
        vs |= QBit(VS_NORMAL_WAVE);
    UploadMovement();
    return BindVariants(vs, ps);
}

bool QuorlMaterial::SetMaterial(MaterialInstance* instance)
{
    // An instance of another class still supplies its alpha, but its colour, bloom and mask values
    // fall back to neutral ones.
    return SetMaterialOf(instance, dynamic_cast<const QuorlMaterialInstance*>(instance));
}

bool QuorlMaterial::SetMaterialOf(MaterialInstance* instance, const QuorlMaterialInstance* quorl)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !isReady())
        return false;
    const float alpha = instance ? instance->Alpha : 1.0f;
    const uint32_t mask = QuorlMask(renderer);
    // The occluded layer needs raster state alone here. It tests depth with "always" so that
    // hidden parts show, writes no depth, and leaves constants and variants to DrawOccluded.
    if (QuorlOccludedPass(mask)) {
        if (alpha == 0.0f)
            return false;
        renderer->SetBlendMode(1);
        renderer->SetDepthFunc(kQuorlAlways);
        renderer->SetDepthWrite(false);
        renderer->SetCullMode(TwoSided ? 0 : 2);
        return true;
    }
    const bool bloom = (mask & RendererTalvex::kMaskBloom) != 0;
    // Has to come before the textures and raster state, since a false result abandons the draw.
    if (!UploadColors(quorl, alpha, bloom))
        return false;
    const bool colorPass = QuorlColorPass(renderer);
    BindTextures(colorPass);
    renderer->SetAlphaFunc(kQuorlAlways);
    if (!instance && !SelectPlainVariants(colorPass, bloom))
        return false;
    // AlphaBlend 2 means blending only while fading: alpha 0.5 blends, alpha 1 does not, and
    // without an instance it stays opaque. Other non-zero values blend at any alpha.
    const bool blended = AlphaBlend == 2 ? (instance && alpha < 1.0f) : AlphaBlend != 0;
    // Modes are 0 opaque, 1 blend, 2 additive and 3 additive with blend. A colour write of 2
    // forces 0. In the colour pass a blended surface gets 1, or 3 when it is additive as well.
    int32_t blend = Additive ? 2 : 0;
    if (renderer->ColorWrite == 2)
        blend = 0;
    else if (colorPass && blended)
        blend = Additive ? 3 : 1;
    renderer->SetBlendMode(blend);
    renderer->SetDepthFunc(kQuorlLessEqual);
    renderer->SetDepthWrite(DepthWrite);
    renderer->SetCullMode(TwoSided ? 0 : 2);
    return true;
}

void QuorlMaterial::DrawOccluded(const QuorlMaterialInstance* quorl, float alpha, IRenderable* renderable,
                                 int32_t context)
{
    // Surfaces take part only if their instance asks for it, so in the occluded layer the others
    // draw nothing.
    if (!quorl || !quorl->RenderOccluded || !m_shaders.VertexShader() || !m_shaders.PixelShader())
        return;
    // UploadMovement does not run on this route, so the wave values are sent here; otherwise a
    // waving surface would be displaced by another draw's numbers.
    const float wave[4] = {WaveFactor, WaveOffset, WaveFreq, 0.0f};
    SetVertexF(21, wave, 1);
    // SetMaterialOf skipped UploadColors for this layer, so the alpha is sent here, repeated in
    // all four lanes of the register.
    const float alphas[4] = {alpha, alpha, alpha, alpha};
    SetVertexF(26, alphas, 1);
    const Vector3& c = quorl->RenderOccludedColor;
    const float color[4] = {c.x, c.y, c.z, 0.5f};
    SetPixelF(6, color, 1);
    // VertexMasks adds this same pair of bits for precaching; keep them equal.
    const uint64_t vs = QBit(VS_OCCLUDED) | (NormalDislacement ? QBit(VS_NORMAL_WAVE) : 0);
    const uint64_t ps = QBit(PS_OCCLUDED) | (alpha < 1.0f && AlphaBlend == 0 ? QBit(PS_VANISH) : 0);
    if (BindVariants(vs, ps))
        renderable->RenderGeometry(context);
}

// Runs only with a count above 0, which Render gets from an existing light manager; hence no null
// test on the manager. It fills the shared list, sorts it and packs one directional light and up
// to kMaxPointLights others.
void QuorlMaterial::UploadLights(std::size_t count, IRenderable* renderable, uint64_t& vertex, uint64_t& pixel)
{
    LightManager* lights = LightManager::Instance();
    std::vector<const LightRecord*>& sorted = g_quorlLights;
    sorted.clear();
    for (std::size_t i = 0; i < std::min<std::size_t>(count, kMaxSortedLights); ++i)
        if (const LightRecord* record = lights->GetLight(i))
            sorted.push_back(record);
    // One light needs no order, so the box is not measured for it. Sorting decides which lights
    // survive the limit below: when too many are found, those of lower-ranked kinds and farther
    // from the box centre are lost.
    if (sorted.size() > 1)
        SortLights(sorted, QuorlBoxCentre(renderable));
    const LightRecord* sun = nullptr;
    float points[kMaxPointLights * 12];
    uint32_t pointCount = 0;
    for (const LightRecord* record : sorted) {
        if (record->type == Light::TYPE_DIRECTIONAL) {
            // The first directional light after sorting wins; others are skipped and take no point
            // slot.
            if (!sun)
                sun = record;
            continue;
        }
        if (pointCount == kMaxPointLights)
            continue;
        // Copies the first 48 bytes of the record, three registers' worth, so the order of
        // LightRecord's fields is part of the shader's input.
        std::memcpy(points + 12 * pointCount, record, 12 * sizeof(float));
        ++pointCount;
    }
    const Vector3 ambient = lights->Ambient;
    float lit[12] = {ambient.x, ambient.y, ambient.z, 0.0f};
    if (sun) {
        vertex |= QBit(VS_LIGHT0_DIRECTIONAL);
        pixel |= QBit(PS_LIGHT0_DIRECTIONAL);
        // D1 (direction, spot cosine) and D2 (colour, range): bytes 16-47 of the record.
        SetVertexF(28, &sun->direction.x, 1);
        std::memcpy(lit + 4, &sun->direction.x, 4 * sizeof(float));
        std::memcpy(lit + 8, &sun->color.x, 3 * sizeof(float));
    }
    // Ambient, direction and colour in pixel registers 13 to 15. Without a directional light the
    // last two are zero, which also clears what an earlier draw left there.
    SetPixelF(13, lit, 3);
    SetPointCount(pointCount);
    // Three registers per light from 40 on: two lights write 40 to 45.
    if (pointCount > 0)
        SetVertexF(40, points, 3 * pointCount);
}

// A lit draw that no light reaches still has to send its constants, because registers keep the
// previous draw's lights. The ambient colour is sent, or black without a light manager, with zero
// directional light and a point count of 0.
void QuorlMaterial::UploadNoLights()
{
    const LightManager* lights = LightManager::Instance();
    const Vector3 ambient = lights ? lights->Ambient : Vector3{0.0f, 0.0f, 0.0f};
    const float lit[12] = {ambient.x, ambient.y, ambient.z, 0.0f};
    SetPixelF(13, lit, 3);
    SetPointCount(0);
}

void QuorlMaterial::BindShadows(uint64_t& vertex, uint64_t& pixel)
{
    Renderer* renderer = Renderer::Instance();
    // The split map needs a shader model above 2 as well as its own setting. If either is missing,
    // the surface can still use the low-quality map below.
    const GameShadowmapRecord* split =
        DeviceShaderModel() > 2 && Config::Instance() && Config::Instance()->EnableShadowSplits ? GameShadowmap(0)
                                                                                              : nullptr;
    if (split) {
        SetVertexF(30, &split->lightMatrix.m[0][0], 4);
        vertex |= QBit(VS_SHADOWMAP);
        pixel |= QBit(PS_SHADOWMAP) | QBit(PS_SHADOW_SPLITS);
        renderer->SetTexture(UNIT_SPLIT_SHADOW, split->texture);
    }
    // Independent of the split map: when both exist both are bound, with matrices in registers 30
    // to 33 and 34 to 37. When neither exists the masks stay unchanged.
    if (const GameShadowmapRecord* low = GameShadowmap(1)) {
        SetVertexF(34, &low->lightMatrix.m[0][0], 4);
        vertex |= QBit(VS_SHADOWMAP);
        pixel |= QBit(PS_SHADOWMAP);
        renderer->SetTexture(UNIT_SHADOW, low->texture);
    }
}

void QuorlMaterial::DrawBlendMaterial(QuorlMaterialInstance* quorl, IRenderable* renderable, int32_t context)
{
    MaterialInstance* blend = quorl->GetBlendInstance();
    // The flag stops a blend instance from drawing a blend material of its own, which would not
    // end if two instances pointed at each other.
    if (!blend || g_quorlInBlendPass)
        return;
    // The blend strength is written into the other instance as its alpha, so a Factor of 0.3 draws
    // it at 0.3. This replaces whatever alpha that instance held.
    blend->Alpha = quorl->Factor;
    g_quorlInBlendPass = true;
    blend->Render(renderable, context);
    g_quorlInBlendPass = false;
}

void QuorlMaterial::Render(MaterialInstance* instance, IRenderable* renderable, int32_t context)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !renderable)
        return;
    const bool colorPass = QuorlColorPass(renderer);
    // The terrain's material draws first because it sets its own constants, textures and raster
    // state; after SetMaterialOf it would overwrite this surface's.
    if (TerrainBlend && colorPass && instance)
        if (const ITerrainSource* level = ITerrainSource::Current())
            if (MaterialInstance* terrain = level->GetTerrainMaterialInstance())
                terrain->Render(renderable, context);
    auto* quorl = dynamic_cast<QuorlMaterialInstance*>(instance);
    if (!SetMaterialOf(instance, quorl))
        return;
    const float alpha = instance ? instance->Alpha : 1.0f;
    const uint32_t mask = QuorlMask(renderer);
    if (QuorlOccludedPass(mask)) {
        DrawOccluded(quorl, alpha, renderable, context);
        return;
    }
    // Surfaces with an occluded look write the stencil as they draw. The operation is set after
    // the last early return, so the reset below is reached on every path.
    const bool marks = quorl && quorl->RenderOccluded;
    if (marks)
        renderer->SetStencilOps(RendererTalvex::kStencilKeep, RendererTalvex::kStencilKeep, RendererTalvex::kStencilReplace, 0);
    LightManager* lights = LightManager::Instance();
    const std::size_t count = colorPass && lights ? lights->QueryLights(renderable) : 0;
    const bool bloom = (mask & RendererTalvex::kMaskBloom) != 0;
    // Skinning is chosen before SurfaceVariant, which adds to this mask and does not reset it.
    uint64_t vs = GetOwner() ? QBit(VS_SKIN_1BONE) : 0;
    uint64_t ps = 0;
    if (SurfaceVariant(colorPass, bloom, quorl, alpha, false, vs, ps)) {
        // Light constants matter only for a lit colour pass; other draws get NO_LIGHTING further
        // down and leave them alone.
        if (colorPass && Lighting) {
            if (count > 0)
                UploadLights(count, renderable, vs, ps);
            else
                UploadNoLights();
        }
        // A fourth component above 0 switches the decal on. DECAL_MODEL takes the place of DECAL
        // here, so a mask has one or the other, as PixelMasks expects.
        if (quorl && quorl->decalSphere.w > 0.0f) {
            const float* sphere = &quorl->decalSphere.x;
            SetVertexF(29, sphere, 1);
            SetPixelF(16, sphere, 1);
            vs |= quorl->decalOnModel ? QBit(VS_DECAL_MODEL) : QBit(VS_DECAL);
            ps |= quorl->decalOnModel ? QBit(PS_DECAL_MODEL) : QBit(PS_DECAL);
        }
    }
    // Comes after SurfaceVariant because drawing a sky turns Lighting off there.
    if (!colorPass || !Lighting) {
        vs |= QBit(VS_NO_LIGHTING);
        ps |= QBit(PS_NO_LIGHTING);
    }
    if (NormalDislacement)
        vs |= QBit(VS_NORMAL_WAVE);
    UploadMovement();
    const Game* game = Game::Instance();
    const Config* config = Config::Instance();
    // Bloom, the menu and unlit surfaces get no shadows; a missing game object does not count as
    // the menu. This has to precede BindVariants, since it adds bits to both masks.
    if (!bloom && !(game && game->State == GS_MENU) && Lighting && colorPass && config && config->EnableShadowmaps)
        BindShadows(vs, ps);
    const bool selected = BindVariants(vs, ps);
    if (selected)
        renderable->RenderGeometry(context);
    // Put back even when no variant could be bound, or later draws would go on writing the
    // stencil.
    if (marks)
        renderer->SetStencilOps(RendererTalvex::kStencilKeep, RendererTalvex::kStencilKeep, RendererTalvex::kStencilKeep, 0);
    // Drawn last, over the finished surface, and only if that surface was drawn. By now the
    // stencil operation is back to keep and the light list is free for the nested draw to refill.
    if (selected && colorPass && quorl && quorl->Factor > 0.0f)
        DrawBlendMaterial(quorl, renderable, context);
}

} // namespace Tessaly

namespace Tessaly {
namespace {

constexpr uint64_t kQuorlEveryBit = ~uint64_t(0);

// The pass codes of the three pass groups (0 the colour pass) and the profiles precached.
constexpr uint16_t kQuorlPassCodes[3] = {0, 2, 4};
constexpr DX9::ShaderProfileKey kQuorlProfiles[4] = {{2, 0}, {3, 0}, {3, 1}, {3, 2}};

} // namespace

PermutationSet QuorlMaterial::VertexMasks(uint32_t group, uint8_t model) const
{
    PermutationSet set;
    // A sky skips every other feature in SurfaceVariant, so it needs no combinations with material
    // bits.
    if (IsSky) {
        set.insert(QBit(VS_SKYDOME));
        AddPermutations(set, QBit(VS_NO_LIGHTING), kQuorlEveryBit, 0);
        return set;
    }
    const uint64_t wave = NormalDislacement ? QBit(VS_NORMAL_WAVE) : 0;
    const uint64_t water = IsWater ? QBit(VS_IS_WATER) : 0;
    // Outside group 0 the base is unlit whatever Lighting says, matching Render, which adds
    // NO_LIGHTING in passes other than colour.
    uint64_t base = water | wave | (!Lighting || group != 0 ? QBit(VS_NO_LIGHTING) : 0);
    if (group == 0) {
        base |= model == 3 && NormalMap ? QBit(VS_NORMAL_MAP) : 0;
        base |= RefractionMap && !IsWater ? QBit(VS_REFRACTION_MAP) : 0;
        base |= EnvMap ? QBit(VS_ENVIRONMENT_MAP) : 0;
    }
    set.insert(base);
    if (group == 0) {
        if (Lighting) {
            set.insert(base | QBit(VS_NO_LIGHTING));
            set.insert(base | QBit(VS_LIGHT0_DIRECTIONAL));
            AddPermutations(set, QBit(VS_NO_LIGHTING), kQuorlEveryBit, 0);
            AddPermutations(set, QBit(VS_LIGHT0_DIRECTIONAL), kQuorlEveryBit, QBit(VS_NO_LIGHTING));
            AddPermutations(set, QBit(VS_SHADOWMAP), QBit(VS_LIGHT0_DIRECTIONAL), 0);
        }
        // Masks with water, refraction or environment bits are named as excluded from the decal
        // steps, which keeps the number of variants down.
        const uint64_t noDecal = QBit(VS_IS_WATER) | QBit(VS_REFRACTION_MAP) | QBit(VS_ENVIRONMENT_MAP);
        AddPermutations(set, QBit(VS_DECAL), kQuorlEveryBit, noDecal);
        AddPermutations(set, QBit(VS_DECAL_MODEL), QBit(VS_DECAL), noDecal);
    }
    // Added for all three groups and before the skinning step, so that the occluded and unlit
    // masks are in the set that step works on.
    set.insert(QBit(VS_OCCLUDED) | wave);
    set.insert(QBit(VS_NO_LIGHTING) | water | wave);
    set.insert(QBit(VS_OCCLUDED) | QBit(VS_NO_LIGHTING) | wave);
    AddPermutations(set, QBit(VS_SKIN_1BONE), kQuorlEveryBit, 0);
    return set;
}

PermutationSet QuorlMaterial::PixelMasks(uint32_t group, uint8_t model) const
{
    PermutationSet set;
    if (IsSky) {
        set.insert(QBit(PS_SKYDOME));
        AddPermutations(set, QBit(PS_NO_LIGHTING), kQuorlEveryBit, 0);
        return set;
    }
    uint64_t base = (IsWater ? QBit(PS_IS_WATER) : 0) | (AlphaTest ? QBit(PS_ALPHA_TEST) : 0);
    if (group != 0) {
        base |= QBit(PS_NO_LIGHTING);
    } else {
        if (model == 3 && NormalMap)
            base |= QBit(PS_NORMAL_MAP) | (IsNormalCompressed(NormalMap) ? QBit(PS_NORMALMAP_COMPRESSION) : 0);
        if (EnvMap)
            base |= QBit(PS_ENVIRONMENT_MAP) | (IsCubemap(EnvMap) ? QBit(PS_ENV_CUBE) : 0);
        base |= ReflectionMap ? QBit(PS_REFLECTION_MAP) : 0;
        base |= RefractionMap && !IsWater ? QBit(PS_REFRACTION_MAP) : 0;
        base |= DualAlbedo && Albedo ? QBit(PS_DUAL_ALBEDO) : 0;
        base |= DualNormal && NormalMap ? QBit(PS_DUAL_NORMAL) : 0;
        base |= Additive ? QBit(PS_ADDITIVE) : 0;
    }
    set.insert(base);
    // Follows the rule in SurfaceVariant, no water and no blending, and also asks for the Vanish
    // property, so a surface that fades has to declare it to have these variants precached.
    if (Vanish && !IsWater && AlphaBlend == 0)
        AddPermutations(set, QBit(PS_VANISH), kQuorlEveryBit, 0);
    if (group == 0) {
        AddPermutations(set, QBit(PS_NO_LIGHTING), kQuorlEveryBit, 0);
        if (Fog)
            AddPermutations(set, QBit(PS_FOG) | QBit(PS_VERTICAL_FOG), kQuorlEveryBit, 0);
        if (Lighting) {
            AddPermutations(set, QBit(PS_LIGHT0_DIRECTIONAL), kQuorlEveryBit, QBit(PS_NO_LIGHTING));
            // SHADOWMAP is tied to the directional light and SHADOW_SPLITS to SHADOWMAP, so the
            // steps have to stay in this order.
            AddPermutations(set, QBit(PS_SHADOWMAP), QBit(PS_LIGHT0_DIRECTIONAL), 0);
            if (model == 3)
                AddPermutations(set, QBit(PS_SHADOW_SPLITS), QBit(PS_SHADOWMAP), 0);
        }
        if (model == 3 && MaterialMap)
            AddPermutations(set, QBit(PS_MATERIAL_MAP), kQuorlEveryBit, 0);
        if (ColorMaskMap)
            AddPermutations(set, QBit(PS_COLOR_MASK), kQuorlEveryBit, 0);
        if (Decals && !ColorMaskMap && !IsWater) {
            const uint64_t noDecal = QBit(PS_COLOR_MASK) | QBit(PS_REFRACTION_MAP) | QBit(PS_ENVIRONMENT_MAP);
            // New masks are gathered apart and merged afterwards. Inserting into the set being
            // walked could let the loop meet its own additions and put DECAL and DECAL_MODEL in
            // one mask. A mask holding only FOG yields two: FOG with DECAL, and FOG with
            // DECAL_MODEL.
            PermutationSet decals;
            for (uint64_t mask : set)
                if (!(mask & noDecal)) {
                    decals.insert(mask | QBit(PS_DECAL));
                    decals.insert(mask | QBit(PS_DECAL_MODEL));
                }
            set.insert(decals.begin(), decals.end());
        }
    }
    // Added last, so these two fixed masks are not multiplied by fog, lighting or decals.
    set.insert(QBit(PS_NO_LIGHTING) | QBit(PS_BLOOM));
    set.insert(QBit(PS_OCCLUDED));
    return set;
}

int32_t QuorlMaterial::Precache()
{
    PrepareOnMainThread();
    Shader* vertex = m_shaders.VertexShader();
    Shader* pixel = m_shaders.PixelShader();
    if (!vertex || !pixel)
        return 0;
    const uint32_t formats[6] = {4, 5, 8, 9, 10, VertexFormat::Register(0x67)};
    int32_t compiled = 0;
    // Captures by reference so that both stages add to one count. The last parameter names the bit
    // that marks a skinned mask.
    auto request = [&](Shader* shader, const PermutationSet& set, const char* const* names, uint16_t pass,
                       DX9::ShaderProfileKey profile, uint64_t skinBit) {
        for (uint64_t mask : set)
            for (uint32_t format : formats) {
                // Skinned masks are requested for format 9 alone, one request where other masks
                // make six. The pixel call passes 0, so nothing is skipped there.
                if ((mask & skinBit) && format != 9)
                    continue;
                DX9::ShaderVariantKey key;
                key.elements = uint16_t(VertexFormat::GetElements(format));
                key.passFlags = pass;
                key.features = mask;
                compiled += shader->RequestVariant(key, names, profile) ? 1 : 0;
            }
    };
    // Three pass groups times four profiles give twelve rounds, each with a vertex and a pixel
    // set. The masks depend on the shader model but not on the profile's quality, so the three
    // model 3 profiles ask for equal sets.
    for (uint32_t group = 0; group < 3; ++group)
        for (const DX9::ShaderProfileKey& profile : kQuorlProfiles) {
            request(vertex, VertexMasks(group, profile.shaderModel), kQuorlVertexNames, kQuorlPassCodes[group],
                    profile, QBit(VS_SKIN_1BONE));
            request(pixel, PixelMasks(group, profile.shaderModel), kQuorlPixelNames, kQuorlPassCodes[group], profile,
                    0);
        }
    return compiled;
}

} // namespace Tessaly
