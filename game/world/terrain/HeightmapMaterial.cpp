/*
 * Draws the heightmap terrain with up to four texture layers. PrepareOnMainThread loads the shader
 * pair, and isReady gates drawing on it. SetMaterial sets up what a whole terrain draw shares and
 * leaves the base variant keys, layer textures and shaders in members; Render then copies the keys
 * for each tile, adds the bits of its layers and lights, binds the matching variants and draws.
 * Shader models below 2 draw through the fixed-function path instead. PrepareVariants requests
 * likely variants ahead of drawing, using the same rules for choosing bits.
 */
#include "game/world/terrain/HeightmapMaterial.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/LightManager.h"
#include "engine/render/LightOrder.h"
#include "engine/render/Renderer.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "game/render/GameShadowmaps.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace Tessaly {

const char* const kHeightmapVertexNames[] = {"LIGHT0_DIRECTIONAL", "NO_LIGHTING", "SHADOWMAP", "VERTEX_RIM",
                                             "WIREFRAME", nullptr};
// The layer names come in threes (plain, N, NC), the spacing that PS_LAYER0 + 3 * k relies on:
// LAYER2NC stands at position 2 + 3 * 2 + 2 = 10. VERTICAL_FOG must directly follow FOG, because
// PrepareVariants shifts a two-bit number over both. The null pointer ends the list.
const char* const kHeightmapPixelNames[] = {
    "LIGHT0_DIRECTIONAL", "NO_LIGHTING", "LAYER0", "LAYER0N", "LAYER0NC", "LAYER1", "LAYER1N", "LAYER1NC",
    "LAYER2", "LAYER2N", "LAYER2NC", "LAYER3", "LAYER3N", "LAYER3NC", "FOG", "VERTICAL_FOG", "SHADOWMAP",
    "SHADOW_SPLITS", "PIXEL_RIM", "WIREFRAME", "DRAFT", "WALKABLE_SLOPES", nullptr};

namespace {

constexpr uint32_t kTerrainVertexStage = 0;
constexpr uint32_t kTerrainPixelStage = 1;
constexpr int32_t kTerrainAlphaAlways = 8;
constexpr int32_t kTerrainDepthLessEqual = 4;
constexpr int32_t kTerrainCullMode = 2;
constexpr uint32_t kTerrainOpModulate = 2;
constexpr uint32_t kTerrainOpSelectArg1 = 1;
constexpr uint32_t kTerrainArgDiffuse = 0;
constexpr uint32_t kTerrainArgCurrent = 1;
constexpr uint32_t kTerrainArgTexture = 2;
// A normal map stored with two channels (x in alpha, y in green).
constexpr uint8_t kTwoChannelNormalFormat = 5;

// The shift works on a 64-bit one, so features from bit 32 up can be reached too; the bit number
// must stay below 64.
uint64_t TerrainBit(uint32_t bit)
{
    return uint64_t(1) << bit;
}

// Without a shader manager the quality counts as 0, which moves rim light to the vertex stage and
// leaves out normal maps.
int32_t TerrainShaderQuality()
{
    const ShaderManager* shaders = ShaderManager::Instance();
    return shaders ? shaders->Quality : 0;
}

// Only a ColorWrite of exactly 1 counts as the colour pass; with any other value the terrain is
// drawn unlit.
bool TerrainMainPass(const Renderer* renderer)
{
    return renderer->ColorWrite == 1;
}

// Midpoint of corners 0 and 7, which are taken as opposite ends of the box: (2, 0, 4) and (6, 2,
// 8) give (4, 1, 6). Without corners the origin is returned, and UploadLights then sorts by
// distance from there.
Vector3 BoxCentre(const IRenderable* renderable)
{
    const Vector3* corners = renderable->GetBoundingCorners();
    if (!corners)
        return {0.0f, 0.0f, 0.0f};
    return {(corners[0].x + corners[7].x) * 0.5f, (corners[0].y + corners[7].y) * 0.5f,
            (corners[0].z + corners[7].z) * 0.5f};
}

} // namespace

HeightmapMaterial::HeightmapMaterial()
{
    for (uint32_t k = 0; k < kLayers; ++k) {
        GrassColor[k] = {0.0f, 0.5f, 0.0f, 1.0f};
        RimColor[k] = {0.5f, 0.5f, 0.5f, 0.5f};
        FixedColors[k] = {1.0f, 1.0f, 1.0f, 1.0f};
    }
}

// Members whose change needs more than a store are declared with a callback, which marks the
// material changed, binds a texture slot or tells the terrain. Fog, the bump factors and the rim
// values have none; UploadShaderConstants reads them afresh each time it runs.
void HeightmapMaterial::RegisterMembers(const char* key)
{
    using H = HeightmapMaterial;
    Material::RegisterMembers(key);
    Declare(key, "Fog", Fog);
    Declare(key, "Diffuse", Diffuse, &H::SetDiffuseCB);
    Declare(key, "Specular", Specular, &H::SetSpecularCB);
    Declare(key, "Ambient", Ambient, &H::SetAmbientCB);
    Declare(key, "Smoothness", Smoothness, &H::SetSmoothnessCB);
    Declare(key, "Emissive", Emissive, &H::SetEmissiveCB);
    Declare(key, "HemiSphereFactor", HemiSphereFactor);
    Declare(key, "UVOffset", UVOffset, &H::SetUVOffsetCB);
    Declare(key, "UVScale", UVScale, &H::SetUVScaleCB);
    // The callbacks carry no layer number, so each layer has its own function; the two tables let
    // the loop below pick it by k.
    void (H::*const albedo[kLayers])(const SValue&, int) = {&H::SetAlbedo0CB, &H::SetAlbedo1CB, &H::SetAlbedo2CB,
                                                             &H::SetAlbedo3CB};
    void (H::*const normal[kLayers])(const SValue&, int) = {&H::SetNormalMap0CB, &H::SetNormalMap1CB,
                                                             &H::SetNormalMap2CB, &H::SetNormalMap3CB};
    static const char* const kGroups[kLayers] = {"Material 1", "Material 2", "Material 3", "Material 4"};
    static const char* const kNames[kLayers][7] = {
        {"Albedo0", "NormalMap0", "BumpFactor0", "GrassColor0", "RimColor0", "RimPower0", "RimOffset0"},
        {"Albedo1", "NormalMap1", "BumpFactor1", "GrassColor1", "RimColor1", "RimPower1", "RimOffset1"},
        {"Albedo2", "NormalMap2", "BumpFactor2", "GrassColor2", "RimColor2", "RimPower2", "RimOffset2"},
        {"Albedo3", "NormalMap3", "BumpFactor3", "GrassColor3", "RimColor3", "RimPower3", "RimOffset3"}};
    for (uint32_t k = 0; k < kLayers; ++k) {
        DeclareGroup(key, kGroups[k]);
        Declare(key, kNames[k][0], Albedo[k], albedo[k]);
        Declare(key, kNames[k][1], NormalMap[k], normal[k]);
        Declare(key, kNames[k][2], BumpFactor[k]);
        Declare(key, kNames[k][3], GrassColor[k]);
        Declare(key, kNames[k][4], RimColor[k]);
        Declare(key, kNames[k][5], RimPower[k]);
        Declare(key, kNames[k][6], RimOffset[k]);
    }
    DeclareGroup(key, "Material Fixed");
    Declare(key, "AlbedoBase", AlbedoBase, &H::SetAlbedoBaseCB);
    Declare(key, "FixedColors", FixedColors, &H::SetFixedColorsCB);
}

// Like the six setters below, it raises m_changed, which stays set until UploadShaderConstants has
// sent the constants.
void HeightmapMaterial::SetDiffuseCB(const SValue& value, int)
{
    Diffuse = value.ToVector4();
    m_changed = true;
}

void HeightmapMaterial::SetSpecularCB(const SValue& value, int)
{
    Specular = value.ToVector4();
    m_changed = true;
}

void HeightmapMaterial::SetAmbientCB(const SValue& value, int)
{
    Ambient = value.ToVector3();
    m_changed = true;
}

void HeightmapMaterial::SetSmoothnessCB(const SValue& value, int)
{
    Smoothness = value.ToFloat();
    m_changed = true;
}

void HeightmapMaterial::SetEmissiveCB(const SValue& value, int)
{
    Emissive = value.ToVector3();
    m_changed = true;
}

void HeightmapMaterial::SetUVOffsetCB(const SValue& value, int)
{
    UVOffset = value.ToVector2();
    m_changed = true;
}

void HeightmapMaterial::SetUVScaleCB(const SValue& value, int)
{
    UVScale = value.ToVector2();
    m_changed = true;
}

// The albedo and normal map callbacks differ only in the slot and the property name they pass to
// BindSlot; these are the same pairs that RegisterMembers declares, so a new layer has to be added
// in both places.
void HeightmapMaterial::SetAlbedo0CB(const SValue& value, int index) { BindSlot(Albedo[0], "Albedo0", index, value); }
void HeightmapMaterial::SetAlbedo1CB(const SValue& value, int index) { BindSlot(Albedo[1], "Albedo1", index, value); }
void HeightmapMaterial::SetAlbedo2CB(const SValue& value, int index) { BindSlot(Albedo[2], "Albedo2", index, value); }
void HeightmapMaterial::SetAlbedo3CB(const SValue& value, int index) { BindSlot(Albedo[3], "Albedo3", index, value); }

void HeightmapMaterial::SetNormalMap0CB(const SValue& value, int index)
{
    BindSlot(NormalMap[0], "NormalMap0", index, value);
}

void HeightmapMaterial::SetNormalMap1CB(const SValue& value, int index)
{
    BindSlot(NormalMap[1], "NormalMap1", index, value);
}

void HeightmapMaterial::SetNormalMap2CB(const SValue& value, int index)
{
    BindSlot(NormalMap[2], "NormalMap2", index, value);
}

void HeightmapMaterial::SetNormalMap3CB(const SValue& value, int index)
{
    BindSlot(NormalMap[3], "NormalMap3", index, value);
}

void HeightmapMaterial::SetAlbedoBaseCB(const SValue& value, int index)
{
    BindSlot(AlbedoBase, "AlbedoBase", index, value);
}

// Here index is the element of the FixedColors array; its range is checked in SetFixedColor.
void HeightmapMaterial::SetFixedColorsCB(const SValue& value, int index)
{
    SetFixedColor(index, value.ToVector4());
}

// An index outside the layers is ignored. The colour is stored first, so that the terrain finds
// the new value once it is told. It is told only when the current level uses this very material;
// otherwise the colour is just kept.
void HeightmapMaterial::SetFixedColor(int index, const Vector4& color)
{
    if (index < 0 || index >= int(kLayers))
        return;
    FixedColors[index] = color;
    ITerrainSource* level = ITerrainSource::Current();
    if (level && level->GetTerrainMaterial() == this)
        QuorlHeightmap::FixedColorsChanged(this);
}

// The vertex shader slot doubles as the sign that loading was requested, so repeated calls, such
// as the one in PrepareVariants, load nothing again once it is set.
void HeightmapMaterial::PrepareOnMainThread()
{
    if (!m_vertexShader)
        LoadShaders(m_vertexShader, this, "Quorl/HeightmapVS", "Quorl/HeightmapPS", m_pixelShader);
}

// While the material is still loading this answers false silently. Once it is loaded, a missing
// shader is logged at every call; if both are missing, only the vertex shader is named.
bool HeightmapMaterial::isReady()
{
    if (GetLoadingState() != LS_LOADED)
        return false;
    if (ShaderOf(m_vertexShader) && ShaderOf(m_pixelShader))
        return true;
    TESSALY_LOG_ERROR_AT("Tessaly::HeightmapMaterial::isReady(128)", "%s",
                         ShaderOf(m_vertexShader) ? "Pixel Shader is NULL" : "Vertex Shader is NULL");
    return false;
}

// Sets up the state that all tiles of one terrain draw share, and must succeed before any tile is
// rendered. Without a renderer, a level or ready shaders it returns false before touching any
// device state. The instance argument is not used.
bool HeightmapMaterial::SetMaterial(MaterialInstance*)
{
    Renderer* renderer = Renderer::Instance();
    ITerrainSource* level = ITerrainSource::Current();
    if (!renderer || !level || !isReady())
        return false;
    const uint8_t model = DeviceShaderModel();
    QuorlHeightmap* terrain = level->GetTerrain();
    // Shader models from 1 up get the layer weights, while model 0 gets the colour texture on its
    // own unit. Without a terrain the unit is given null, so no texture of an earlier draw stays
    // there.
    if (model > 0) {
        renderer->SetTexture(kWeightUnit, terrain ? terrain->GetWeightTexture() : nullptr);
    } else {
        renderer->SetTexture(kColorUnit, terrain ? terrain->GetColorTexture() : nullptr);
        renderer->ClearTextures(0, 1);
    }
    // Both keys start empty so that no bit of an earlier pass survives. UploadShaderConstants adds
    // the rim, fog and shadow bits; when it is skipped, they stay empty.
    m_vertexKey = {};
    m_pixelKey = {};
    const bool mainPass = TerrainMainPass(renderer);
    // At shader model 2 and above, a pass without colour also comes this way, yet Render still
    // draws it with shaders: empty keys plus the two NO_LIGHTING bits.
    if (!mainPass || model < 2)
        ApplyFixedFunction(mainPass);
    else
        UploadShaderConstants();
    // Textures and shaders are looked up once here, so that each tile can use the stored pointers.
    ResolveLayerTextures();
    m_tileVertex = ShaderOf(m_vertexShader);
    m_tilePixel = ShaderOf(m_pixelShader);
    renderer->SetAlphaFunc(kTerrainAlphaAlways);
    renderer->SetBlendMode(0);
    renderer->SetDepthFunc(kTerrainDepthLessEqual);
    renderer->SetDepthWrite(true);
    renderer->SetCullMode(kTerrainCullMode);
    return true;
}

// The texture stages are set only for the colour pass and only when the renderer has a
// fixed-function state; the material colours and texture matrices are set in every case. The
// current level must exist, which SetMaterial has checked.
void HeightmapMaterial::ApplyFixedFunction(bool mainPass)
{
    Renderer* renderer = Renderer::Instance();
    RendererFixedFunction* set = renderer->GetFixedFunction();
    if (mainPass && set) {
        using FF = RendererFixedFunction;
        if (BaseTexture* base = ReadyTexture(AlbedoBase))
            renderer->SetTexture(0, base);
        // Stage 0: the base texture under the material colour; stage 1: times the colour texture.
        set->SetStageState(0, FF::COLOR_OP, kTerrainOpModulate);
        set->SetStageState(0, FF::COLOR_ARG1, kTerrainArgTexture);
        set->SetStageState(0, FF::COLOR_ARG2, kTerrainArgDiffuse);
        set->SetStageState(1, FF::COLOR_OP, kTerrainOpModulate);
        set->SetStageState(1, FF::COLOR_ARG1, kTerrainArgTexture);
        set->SetStageState(1, FF::COLOR_ARG2, kTerrainArgCurrent);
        // Stage 1 hands on the alpha of stage 0 unchanged, so the alpha of the colour texture has
        // no effect.
        set->SetStageState(1, FF::ALPHA_OP, kTerrainOpSelectArg1);
        set->SetStageState(1, FF::ALPHA_ARG1, kTerrainArgCurrent);
    }
    SetMaterialColors(Ambient, Diffuse, {0.0f, 0.0f, 0.0f, 1.0f});
    if (set) {
        const bool fog = Fog && renderer->IsFogEnabled();
        // The dirty flag is raised only when the fog setting really changes, so tiles and frames
        // with the same setting cause no new state.
        if (set->FogEnabled != fog) {
            set->FogEnabled = fog;
            set->FogDirty = true;
        }
    }
    const Vector2 size = ITerrainSource::Current()->GetTerrainSize();
    if (UVOffset.x != 0.0f || UVOffset.y != 0.0f || UVScale.x != 1.0f || UVScale.y != 1.0f) {
        Matrix4 stage0 = Matrix4::Identity;
        stage0.m[0][0] = UVScale.x * size.x;
        stage0.m[1][1] = UVScale.y * size.y;
        stage0.m[2][0] = UVOffset.x * UVScale.x;
        stage0.m[2][1] = UVOffset.y * UVScale.y;
        renderer->SetTextureMatrix(0, &stage0);
    } else {
        renderer->SetTextureMatrix(0, nullptr);
    }
    // Shifts the second set of coordinates by 1 / size on each axis, for example by 0.0078125 for
    // a size of 128. A size of 0 gives no shift instead of a division by zero.
    Matrix4 stage1 = Matrix4::Identity;
    stage1.m[2][0] = size.x != 0.0f ? 1.0f / size.x : 0.0f;
    stage1.m[2][1] = size.y != 0.0f ? 1.0f / size.y : 0.0f;
    renderer->SetTextureMatrix(1, &stage1);
}

// Sends the constants that do not depend on the tile and records the features that go with them in
// m_vertexKey and m_pixelKey. It relies on SetMaterial for a renderer and a level, and for having
// emptied the keys.
void HeightmapMaterial::UploadShaderConstants()
{
    Renderer* renderer = Renderer::Instance();
    ITerrainSource* level = ITerrainSource::Current();
    const TerrainShading shading = level->GetTerrainShading();
    const LightManager* lights = LightManager::Instance();
    const Vector3 sceneAmbient = lights ? lights->Ambient : Vector3{0.0f, 0.0f, 0.0f};
    renderer->SetShaderConstantF(kTerrainVertexStage, kSpecularRegister, &Specular.x, 1);
    // Four registers: diffuse, specular, the light the terrain has without lamps, and one bump
    // factor per layer. The third adds emissive to ambient times the scene's ambient: 0.1 + 0.5 *
    // 0.4 gives 0.3. Without a light manager the scene's part is 0.
    const float material[16] = {Diffuse.x,
                                Diffuse.y,
                                Diffuse.z,
                                Diffuse.w,
                                Specular.x,
                                Specular.y,
                                Specular.z,
                                Specular.w,
                                Emissive.x + Ambient.x * sceneAmbient.x,
                                Emissive.y + Ambient.y * sceneAmbient.y,
                                Emissive.z + Ambient.z * sceneAmbient.z,
                                1.0f,
                                BumpFactor[0],
                                BumpFactor[1],
                                BumpFactor[2],
                                BumpFactor[3]};
    renderer->SetShaderConstantF(kTerrainPixelStage, kPixelMaterialRegister, material, 4);
    // The fourth float of the sky register carries HemiSphereFactor, so the two colours and the
    // factor fit in two registers.
    const float hemi[8] = {shading.hemiSky.x,    shading.hemiSky.y,    shading.hemiSky.z,    HemiSphereFactor,
                           shading.hemiGround.x, shading.hemiGround.y, shading.hemiGround.z, 0.0f};
    renderer->SetShaderConstantF(kTerrainVertexStage, kHemiRegister, hemi, 2);
    // Five registers: the first holds the four offsets, then comes one per layer with the tinted
    // colour in xyz and the power in w. The record of layer 2 thus starts at float 4 * 3 = 12.
    float rim[20] = {RimOffset[0], RimOffset[1], RimOffset[2], RimOffset[3]};
    for (uint32_t k = 0; k < kLayers; ++k) {
        float* record = rim + 4 * (k + 1);
        record[0] = RimColor[k].x * shading.rimColor.x;
        record[1] = RimColor[k].y * shading.rimColor.y;
        record[2] = RimColor[k].z * shading.rimColor.z;
        record[3] = RimPower[k];
    }
    // Rim light belongs to one stage only, the vertex stage at quality 0 and the pixel stage above
    // it. The constants and the feature bit must go to the same stage, or the variant would read
    // registers nobody filled.
    if (TerrainShaderQuality() < 1) {
        renderer->SetShaderConstantF(kTerrainVertexStage, kVertexRimRegister, rim, 5);
        m_vertexKey.features |= TerrainBit(VS_VERTEX_RIM);
    } else {
        renderer->SetShaderConstantF(kTerrainPixelStage, kPixelRimRegister, rim, 5);
        m_pixelKey.features |= TerrainBit(PS_PIXEL_RIM);
    }
    const float uv[4] = {UVOffset.x, UVOffset.y, UVScale.x, UVScale.y};
    renderer->SetShaderConstantF(kTerrainVertexStage, kUVRegister, uv, 1);
    const Vector2 size = level->GetTerrainSize();
    const float levelValues[4] = {shading.waterLevel, size.x, size.y, 0.0f};
    renderer->SetShaderConstantF(kTerrainVertexStage, kLevelRegister, levelValues, 1);
    // Both the material and the level have to ask for fog; a material with Fog off gets neither
    // kind.
    if (Fog) {
        if (shading.fog)
            m_pixelKey.features |= TerrainBit(PS_FOG);
        if (shading.verticalFog)
            m_pixelKey.features |= TerrainBit(PS_VERTICAL_FOG);
    }
    // Shadow maps: the game renderer's maps and their light matrices.
    const GameShadowmapRecord* first = DeviceShaderModel() > 2 ? GameShadowmap(0) : nullptr;
    // Map 0 is used only above shader model 2, map 1 whenever it exists. They share one vertex bit
    // but have separate pixel bits, units and matrix registers, so both can be active at once.
    if (first) {
        m_vertexKey.features |= TerrainBit(VS_SHADOWMAP);
        m_pixelKey.features |= TerrainBit(PS_SHADOW_SPLITS);
        renderer->SetShaderConstantF(kTerrainVertexStage, kSplitShadowRegister, &first->lightMatrix.m[0][0], 4);
        renderer->SetTexture(kSplitShadowUnit, first->texture);
    }
    if (const GameShadowmapRecord* second = GameShadowmap(1)) {
        m_vertexKey.features |= TerrainBit(VS_SHADOWMAP);
        m_pixelKey.features |= TerrainBit(PS_SHADOWMAP);
        renderer->SetShaderConstantF(kTerrainVertexStage, kShadowRegister, &second->lightMatrix.m[0][0], 4);
        renderer->SetTexture(kShadowUnit, second->texture);
    }
    m_changed = false;
}

// A texture that is not ready gives null, and BindLayers then leaves out its bit. At quality 0 the
// normal maps are not even asked for, so layers fall back to their plain define.
void HeightmapMaterial::ResolveLayerTextures()
{
    const bool normals = TerrainShaderQuality() > 0;
    for (uint32_t k = 0; k < kLayers; ++k) {
        m_layerAlbedo[k] = ReadyTexture(Albedo[k]);
        m_layerNormal[k] = normals ? ReadyTexture(NormalMap[k]) : nullptr;
    }
}

// Bit k of subset stands for layer k: 5 selects layers 0 and 2, and 255 selects all four because
// higher bits are never tested. The chosen defines are added to pixel, which the caller passes as
// the tile's own copy.
void HeightmapMaterial::BindLayers(uint32_t subset, uint64_t& pixel)
{
    Renderer* renderer = Renderer::Instance();
    for (uint32_t k = 0; k < kLayers; ++k) {
        if (!(subset >> k & 1u))
            continue;
        const uint32_t plain = PS_LAYER0 + 3 * k;
        if (BaseTexture* albedo = m_layerAlbedo[k]) {
            renderer->SetTexture(kAlbedoUnit + k, albedo);
            pixel |= TerrainBit(plain);
        }
        BaseTexture* normal = m_layerNormal[k];
        if (!normal)
            continue;
        renderer->SetTexture(kNormalUnit + k, normal);
        // A layer takes exactly one of its three defines, so the normal map variant replaces the
        // plain one; the albedo texture stays bound. For layer 1 the candidates are PS_LAYER0 + 3,
        // + 4 and + 5.
        pixel &= ~TerrainBit(plain);
        pixel |= TerrainBit(normal->GetFormat() == kTwoChannelNormalFormat ? plain + 2 : plain + 1);
    }
}

// Turns the light manager's current results into shader constants, so nothing may run another
// query between Render's choice of count and this call. Without a light manager count is 0 and the
// pointer is not used. Spot lights are skipped.
void HeightmapMaterial::UploadLights(std::size_t count, IRenderable* renderable, uint64_t& vertex, uint64_t& pixel)
{
    Renderer* renderer = Renderer::Instance();
    LightManager* lights = LightManager::Instance();
    std::vector<const LightRecord*>& sorted = m_sortedLights;
    sorted.clear();
    // At most kMaxSortedLights results are considered, and the cut is made before sorting, so
    // later results are dropped however near they are.
    for (std::size_t i = 0; i < std::min<std::size_t>(count, kMaxSortedLights); ++i)
        if (const LightRecord* record = lights->GetLight(i))
            sorted.push_back(record);
    if (sorted.size() > 1)
        SortLightsByKindAndDistance(sorted, BoxCentre(renderable));
    bool haveSun = false;
    float points[kMaxPointLights * 12];
    uint32_t pointCount = 0;
    for (const LightRecord* record : sorted) {
        if (record->type == Light::TYPE_SPOT)
            continue;
        if (record->type == Light::TYPE_DIRECTIONAL) {
            // Only the first directional light in sorted order is used; its feature bits are set
            // in both stages together.
            if (haveSun)
                continue;
            haveSun = true;
            vertex |= TerrainBit(VS_LIGHT0_DIRECTIONAL);
            pixel |= TerrainBit(PS_LIGHT0_DIRECTIONAL);
            // The direction and colour records: bytes 16-47 of the light record.
            renderer->SetShaderConstantF(kTerrainVertexStage, kSunRegister, &record->direction.x, 2);
            const float color[4] = {record->color.x, record->color.y, record->color.z, 0.0f};
            renderer->SetShaderConstantF(kTerrainPixelStage, kPixelSunRegister, color, 1);
            continue;
        }
        // Point lights are taken in sorted order until the array is full. The loop goes on, since
        // a directional light could still follow.
        if (pointCount == kMaxPointLights)
            continue;
        // Copies the first 12 floats of the record as they lie in memory, three registers per
        // light, so the start of LightRecord is part of what the shader expects. Two lights fill
        // 24 floats and six registers.
        std::memcpy(points + 12 * pointCount, record, 12 * sizeof(float));
        ++pointCount;
    }
    // The number of point lights goes to an integer register where the device has them, otherwise
    // to a float register. It is sent even when 0, so that a tile without point lights does not
    // inherit the count of the tile before.
    if (renderer->GetCaps()->IntegerConstants) {
        const int32_t integers[4] = {int32_t(pointCount), 0, 0, 0};
        renderer->SetShaderConstantI(kTerrainVertexStage, 0, integers, 1);
    } else {
        const float floats[4] = {float(pointCount), 0.0f, 0.0f, 0.0f};
        renderer->SetShaderConstantF(kTerrainVertexStage, kPointCountRegister, floats, 1);
    }
    if (pointCount > 0)
        renderer->SetShaderConstantF(kTerrainVertexStage, kPointRegister, points, 3 * pointCount);
}

// Draws with the state ApplyFixedFunction left behind. Lighting is switched on and the lights are
// set only in the colour pass, before the geometry goes out.
void HeightmapMaterial::RenderFixedFunction(bool mainPass, std::size_t count, IRenderable* renderable, int32_t subset)
{
    Renderer* renderer = Renderer::Instance();
    renderer->ClearTextures(0, 2);
    RendererFixedFunction* set = renderer->GetFixedFunction();
    if (mainPass && set) {
        set->Lighting = true;
        SetFixedLights(count);
    }
    renderable->RenderGeometry(subset);
}

// Serves tiles of a running terrain draw as well as other calls. A tile reuses what SetMaterial
// stored; anything else is checked for a level and shaders first. Each early return simply draws
// nothing.
void HeightmapMaterial::Render(MaterialInstance* instance, IRenderable* renderable, int32_t subset)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !renderable)
        return;
    // Null for any renderable that is not a terrain; the terrain tests below all allow for that.
    auto* terrain = dynamic_cast<QuorlHeightmap*>(renderable);
    // A tile of the terrain's own draw: its SetMaterial found the level and the shaders this pass.
    const bool tile = terrain && terrain->DrawingTiles();
    if (!tile && (!ITerrainSource::Current() || !isReady()))
        return;
    // A terrain with no current tile is drawn as a whole: the shared setup runs here, and subset
    // 255 turns on all four layers.
    if (terrain && terrain->currentTile == -1) {
        if (!SetMaterial(instance))
            return;
        subset = 255;
    }
    // Only the colour pass lights the terrain; a tile of a terrain whose tiles share the lights
    // takes the terrain's query.
    const bool mainPass = TerrainMainPass(renderer);
    LightManager* lights = mainPass ? LightManager::Instance() : nullptr;
    // Tiles that share lights reuse the result of the terrain's own query, which saves a query per
    // tile but needs that result to be still the current one. Outside the colour pass no query is
    // made and count stays 0.
    std::size_t count = 0;
    if (lights)
        count = tile && terrain->TilesShareLights() ? lights->GetResultCount() : lights->QueryLights(renderable);
    if (DeviceShaderModel() < 2) {
        RenderFixedFunction(mainPass, count, renderable, subset);
        return;
    }
    Shader* vertex = tile ? m_tileVertex : ShaderOf(m_vertexShader);
    Shader* pixel = tile ? m_tilePixel : ShaderOf(m_pixelShader);
    if (!vertex || !pixel)
        return;
    // These are copies because the bits added below belong to this draw alone; written to the
    // members, they would pass one tile's layers and lights on to the next.
    DX9::ShaderVariantKey vertexKey = m_vertexKey;
    DX9::ShaderVariantKey pixelKey = m_pixelKey;
    if (mainPass) {
        BindLayers(uint32_t(subset), pixelKey.features);
        UploadLights(count, renderable, vertexKey.features, pixelKey.features);
    } else {
        vertexKey.features |= TerrainBit(VS_NO_LIGHTING);
        pixelKey.features |= TerrainBit(PS_NO_LIGHTING);
    }
    // Nothing is drawn unless both variants bind, so a tile never appears with a mismatched shader
    // pair.
    if (!vertex->Bind(vertexKey, kHeightmapVertexNames) || !pixel->Bind(pixelKey, kHeightmapPixelNames))
        return;
    renderable->RenderGeometry(subset);
}

// Requests the variants that Render may ask for with the textures ready now, and returns how many
// requests were accepted. Without both shaders it returns 0. Layers whose textures become ready
// later are not covered until it is called again.
int32_t HeightmapMaterial::PrepareVariants()
{
    PrepareOnMainThread();
    Shader* vertex = ShaderOf(m_vertexShader);
    Shader* pixel = ShaderOf(m_pixelShader);
    if (!vertex || !pixel)
        return 0;
    // The layer defines each layer can take: its plain define with an albedo, its normal define
    // (or the two-channel one) with a normal map at quality above 0.
    int32_t prepared = 0;
    const DX9::ShaderProfileKey profiles[] = {{2, 0}, {3, 0}, {3, 1}, {3, 2}};
    for (const DX9::ShaderProfileKey& profile : profiles) {
        // Follows the quality rule used in drawing: above 0, rim light sits in the pixel stage and
        // normal maps count.
        const bool pixelRim = profile.quality > 0;
        uint64_t layerBits[kLayers] = {};
        for (uint32_t k = 0; k < kLayers; ++k) {
            const uint32_t plain = PS_LAYER0 + 3 * k;
            const BaseTexture* normal = pixelRim ? ReadyTexture(NormalMap[k]) : nullptr;
            // A normal map wins over the albedo, as in BindLayers. A layer with neither keeps 0
            // and adds nothing to a mask.
            if (normal)
                layerBits[k] = TerrainBit(normal->GetFormat() == kTwoChannelNormalFormat ? plain + 2 : plain + 1);
            else if (ReadyTexture(Albedo[k]))
                layerBits[k] = TerrainBit(plain);
        }
        // Sets drop the duplicates that layers without textures produce. With four distinct layers
        // a profile has 1 + 2 * 16 * 4 = 129 pixel masks, with no textures just 1 + 2 * 4 = 9.
        // Both start with the mask of passes without colour.
        std::set<uint64_t> vertexMasks = {TerrainBit(VS_NO_LIGHTING)};
        std::set<uint64_t> pixelMasks = {TerrainBit(PS_NO_LIGHTING)};
        const uint64_t rimVertex = pixelRim ? 0 : TerrainBit(VS_VERTEX_RIM);
        const uint64_t rimPixel = pixelRim ? TerrainBit(PS_PIXEL_RIM) : 0;
        for (uint64_t sun : {uint64_t(0), uint64_t(1)}) {
            vertexMasks.insert(rimVertex | sun << VS_LIGHT0_DIRECTIONAL);
            // Each number from 0 to 15 is one choice of layers, bit k standing for layer k as in a
            // tile's subset.
            for (uint32_t layers = 0; layers < 16; ++layers)
                for (uint64_t fog = 0; fog < 4; ++fog) {
                    // The fog number runs from 0 to 3 and covers two neighbouring bits: 1 is plain
                    // fog, 2 vertical fog, 3 both.
                    uint64_t mask = rimPixel | sun << PS_LIGHT0_DIRECTIONAL | fog << PS_FOG;
                    for (uint32_t k = 0; k < kLayers; ++k)
                        if (layers >> k & 1u)
                            mask |= layerBits[k];
                    pixelMasks.insert(mask);
                }
        }
        for (uint64_t mask : vertexMasks) {
            DX9::ShaderVariantKey key;
            key.features = mask;
            // Only requests that return true are counted, here and for the pixel stage.
            prepared += vertex->RequestVariant(key, kHeightmapVertexNames, profile) ? 1 : 0;
        }
        for (uint64_t mask : pixelMasks) {
            DX9::ShaderVariantKey key;
            key.features = mask;
            prepared += pixel->RequestVariant(key, kHeightmapPixelNames, profile) ? 1 : 0;
        }
    }
    return prepared;
}

} // namespace Tessaly
