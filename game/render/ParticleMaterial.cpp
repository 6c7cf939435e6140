/*
 * Turns a material's settings into shader constants, textures, feature masks and raster state,
 * then draws geometry with them. Render first runs SetMaterial for the shared constants, textures
 * and raster state, then builds two feature masks for the draw, uploads lights and decal, and
 * binds the shader variants just before the geometry. SetMaterial called without an instance also
 * picks and binds variants itself. VertexMasks and PixelMasks enumerate masks ahead of drawing so
 * that Precache can request them, so a new feature bit belongs on both sides. Lit draws refill one
 * file-level light list, so a draw must not start while another is still using it.
 */
#include "game/render/ParticleMaterial.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/Light.h"
#include "engine/render/LightManager.h"
#include "engine/render/LightOrder.h"
#include "engine/render/Renderer.h"
#include "engine/render/RendererCaps.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/Texture.h"
#include "engine/render/VertexFormat.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/render/RendererTalvex.h"
#include "game/settings/Config.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "game/render/GameShadowmaps.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tessaly {

// Same order as VertexBit: the name at index i belongs to bit i, so SHADOWMAP at index 4 goes with
// mask value 16. Insert a name and its enumerator at the same place; the null ends the list.
const char* const kParticleMaterialVertexNames[] = {"LIGHT0_DIRECTIONAL", "NO_LIGHTING", "NORMAL_MAP", "REFRACTION_MAP",
                                            "SHADOWMAP", "DECAL", nullptr};
// Same order as PixelBit, from LIGHT0_DIRECTIONAL at bit 0 to BLEND at bit 13, with a null at the
// end.
const char* const kParticleMaterialPixelNames[] = {
    "LIGHT0_DIRECTIONAL", "NO_LIGHTING", "ALBEDO_MAP", "NORMAL_MAP", "FOG", "VERTICAL_FOG", "REFRACTION_MAP", "SHADOWMAP",
    "ALBEDO_3D", "SOFT_PARTICLES", "DECAL", "DECAL_MODEL", "ADDITIVE", "BLEND", nullptr};

namespace {

// Refilled by each lit Render. Living outside the function lets the vector keep its capacity from
// draw to draw, so sorting lights does not allocate each time.
std::vector<const LightRecord*> g_particleLights;

uint64_t PBit(uint32_t bit)
{
    // The 1 is widened before the shift because the masks are 64 bits wide; shifting a plain int
    // would be undefined from bit 32 on.
    return uint64_t(1) << bit;
}

int32_t ParticleGfxQuality()
{
    const Config* config = Config::Instance();
    // Without a configuration the quality counts as 5, which passes the "above 3" tests and so
    // leaves soft particles on.
    return config ? config->GfxQuality : 5;
}

bool IsVolume(ResourceInstance* slot)
{
    // An empty slot answers false, so callers may pass Albedo without testing it first.
    const Texture* texture = slot ? CheckedCast<Texture>(slot->GetMaster()) : nullptr;
    return texture && texture->TextureType == Texture::TYPE_3D;
}

void SetParticleF(uint32_t stage, uint32_t first, const float* data, uint32_t count)
{
    // Stage 0 is the vertex shader and 1 the pixel shader; count is in registers of four floats,
    // not in floats. The renderer is used without a null test because SetMaterial and Render have
    // already returned when there is none.
    Renderer::Instance()->SetShaderConstantF(stage, first, data, count);
}

} // namespace

void ParticleMaterial::RegisterMembers(const char* key)
{
    using P = ParticleMaterial;
    Material::RegisterMembers(key);
    DeclareGroup(key, "Properties");
    Declare(key, "Lighting", Lighting);
    Declare(key, "Shadows", Shadows);
    Declare(key, "Fog", Fog);
    Declare(key, "SoftParticles", SoftParticles);
    DeclareGroup(key, "Fixed Colors");
    Declare(key, "FixedDiffuse", FixedDiffuse);
    Declare(key, "FixedAmbient", FixedAmbient);
    DeclareGroup(key, "Colors");
    Declare(key, "Diffuse", Diffuse);
    Declare(key, "Ambient", Ambient);
    Declare(key, "Alpha", Alpha);
    DeclareGroup(key, "Misc");
    Declare(key, "BumpFactor", BumpFactor);
    Declare(key, "ParallaxFactor", ParallaxFactor);
    Declare(key, "RefractionFactor", RefractionFactor);
    Declare(key, "HemiSphereFactor", HemiSphereFactor);
    DeclareGroup(key, "Textures");
    // The two texture slots are declared with a setter that passes the value on to BindSlot; the
    // plain values are declared with the member alone.
    Declare(key, "Albedo", Albedo, &P::SetAlbedoCB);
    Declare(key, "NormalMap", NormalMap, &P::SetNormalMapCB);
    DeclareGroup(key, "Raster");
    Declare(key, "BlendMode", BlendMode);
    Declare(key, "DepthWrite", DepthWrite);
    Declare(key, "DepthTest", DepthTest);
    DeclareGroup(key, "Rendering");
    Declare(key, "Priority", Priority);
}

void ParticleMaterial::RegisterPlugins()
{
    RegisterPlugin<ParticleMaterialInstance>(this);
}

void ParticleMaterial::SetAlbedoCB(const SValue& value, int index) { BindSlot(Albedo, "Albedo", index, value); }
void ParticleMaterial::SetNormalMapCB(const SValue& value, int index)
{
    BindSlot(NormalMap, "NormalMap", index, value);
}

void ParticleMaterial::PrepareOnMainThread()
{
    m_shaders.Prepare(this);
}

bool ParticleMaterial::isReady()
{
    const char* where = "Tessaly::ParticleMaterial::isReady(119)";
    return m_shaders.Ready(*this, where, where);
}

bool ParticleMaterial::LightOrder(const LightRecord* a, const LightRecord* b)
{
    if (LightKindRank(a->type) != LightKindRank(b->type))
        return LightKindRank(a->type) < LightKindRank(b->type);
    // Two lights of equal rank and range compare false both ways, the strict ordering
    // std::stable_sort requires; they keep the order of the query.
    return a->range < b->range;
}

uint32_t ParticleMaterial::FrameTargetsRead() const
{
    // The two needs are independent: at quality 4 with SoftParticles on and a RefractionFactor of
    // 0.1, both flags are returned. SetMaterial binds units 2 and 3 under the same settings, so
    // change both places together.
    return (SoftParticles && ParticleGfxQuality() > 3 ? READS_COLOR_DEPTH : 0) |
           (RefractionFactor != 0.0f ? READS_REFRACTION : 0);
}

uint64_t ParticleMaterial::ColorPassPixelBits() const
{
    uint64_t ps = 0;
    const Renderer* renderer = Renderer::Instance();
    // The bit depends on the slot being filled, not on the texture being ready: SetMaterial binds
    // white while it is not, so the variant stays the same once the real texture arrives.
    if (Albedo)
        ps |= PBit(PS_ALBEDO_MAP) | (IsVolume(Albedo) ? PBit(PS_ALBEDO_3D) : 0);
    if (Fog && renderer->IsFogEnabled())
        ps |= PBit(PS_FOG);
    if (Fog && renderer->IsVerticalFogEnabled())
        ps |= PBit(PS_VERTICAL_FOG);
    // The target is tested as well as the setting, because unit 3 stays empty without it and the
    // shader must not sample it then.
    if (SoftParticles && ParticleGfxQuality() > 3 && RendererTalvex::ColorDepthTarget())
        ps |= PBit(PS_SOFT_PARTICLES);
    // Mode 0 sets neither bit, 1 BLEND, 2 ADDITIVE and 3 both, which is 4096 + 8192 = 12288.
    // PixelMasks repeats this mapping.
    if (BlendMode == 2 || BlendMode == 3)
        ps |= PBit(PS_ADDITIVE);
    if (BlendMode == 1 || BlendMode == 3)
        ps |= PBit(PS_BLEND);
    return ps;
}

void ParticleMaterial::BindShadow(uint64_t& vertex, uint64_t& pixel)
{
    const Config* config = Config::Instance();
    // With no configuration, shadow maps turned off or no map to use, both masks are left as they
    // came in and the draw goes on unshadowed.
    const GameShadowmapRecord* map = config && config->EnableShadowmaps ? GameShadowmap(1) : nullptr;
    if (!map)
        return;
    // Passing the address of the first element works because the matrix's 16 floats lie in a row
    // and fill four registers. The SHADOWMAP bits are set only after matrix and texture are in
    // place.
    SetParticleF(0, 28, &map->lightMatrix.m[0][0], 4);
    Renderer::Instance()->SetTexture(13, map->texture);
    vertex |= PBit(VS_SHADOWMAP);
    pixel |= PBit(PS_SHADOWMAP);
}

bool ParticleMaterial::SetMaterial(MaterialInstance* instance)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !isReady())
        return false;
    TerrainShading shading;
    // Black hemisphere colours stand in when there is no current terrain, so the upload below has
    // defined values.
    shading.hemiGround = shading.hemiSky = {0.0f, 0.0f, 0.0f};
    if (const ITerrainSource* level = ITerrainSource::Current())
        shading = level->GetTerrainShading();
    // Material and instance alpha multiply: 0.5 and 0.5 give 0.25. Without an instance the
    // material's own alpha is used.
    const float alpha = Alpha * (instance ? instance->Alpha : 1.0f);
    // Four rows of four floats. The fourth lane of each row carries a scalar: ParallaxFactor, the
    // combined alpha, RefractionFactor and HemiSphereFactor. Moving a value means changing the
    // shaders that read these registers.
    float block[16] = {Diffuse.x, Diffuse.y, Diffuse.z, ParallaxFactor, Ambient.x, Ambient.y, Ambient.z, alpha,
                       shading.hemiGround.x, shading.hemiGround.y, shading.hemiGround.z, RefractionFactor,
                       shading.hemiSky.x, shading.hemiSky.y, shading.hemiSky.z, HemiSphereFactor};
    SetParticleF(0, 20, block, 4);
    // The pixel shader gets row 0 in register 6 and rows 2 and 3 in 7 and 8. Row 1, ambient and
    // alpha, goes to the vertex shader alone.
    SetParticleF(1, 6, block, 1);
    SetParticleF(1, 7, block + 8, 2);
    // Clearing comes before any binding, or textures of an earlier draw would stay on the units
    // this material leaves unset. BindShadow therefore has to run after this line.
    renderer->ClearTextures(0, 15);
    const bool colorPass = renderer->ColorWrite == 1;
    if (colorPass) {
        if (Albedo) {
            BaseTexture* albedo = ReadyTexture(Albedo);
            // A filled slot whose texture is not ready gets white, as ALBEDO_MAP is selected
            // anyway; an empty slot leaves the unit clear.
            renderer->SetTexture(0, albedo ? albedo : RendererTalvex::WhiteTexture());
        }
        if (NormalMap) {
            BaseTexture* normal = ReadyTexture(NormalMap);
            renderer->SetTexture(1, normal ? normal : RendererTalvex::NormalTexture());
        }
        if (RefractionFactor != 0.0f)
            if (BaseTexture* target = RendererTalvex::RefractionTarget())
                renderer->SetTexture(2, target);
        if (SoftParticles && ParticleGfxQuality() > 3)
            if (BaseTexture* target = RendererTalvex::ColorDepthTarget())
                renderer->SetTexture(3, target);
    }
    // With an instance, variants are left to Render, which knows the renderable's lights. When
    // Render itself is given no instance, the variants bound here are replaced by its own before
    // the geometry is drawn.
    if (!instance) {
        Shader* vertex = m_shaders.VertexShader();
        Shader* pixel = m_shaders.PixelShader();
        DX9::ShaderVariantKey vertexKey, pixelKey;
        uint64_t& vs = vertexKey.features;
        uint64_t& ps = pixelKey.features;
        if (!colorPass) {
            vs = PBit(VS_NO_LIGHTING);
            ps = PBit(PS_NO_LIGHTING);
        } else {
            ps = ColorPassPixelBits();
            if (RefractionFactor != 0.0f && RendererTalvex::RefractionTarget()) {
                vs |= PBit(VS_REFRACTION_MAP);
                ps |= PBit(PS_REFRACTION_MAP);
            }
        }
        LightManager* lights = LightManager::Instance();
        if (Lighting && lights) {
            // Row 0 is the ambient colour, row 1 the direction plus the float after it, row 2 the
            // colour. Elements not listed start at zero, so without a directional light rows 1 and
            // 2 are black.
            float lit[12] = {lights->Ambient.x, lights->Ambient.y, lights->Ambient.z, 0.0f};
            const std::size_t count = lights->QueryLights(nullptr);
            for (std::size_t i = 0; i < count; ++i) {
                const LightRecord* record = lights->GetLight(i);
                if (!record || record->type != Light::TYPE_DIRECTIONAL)
                    continue;
                vs |= PBit(VS_LIGHT0_DIRECTIONAL);
                ps |= PBit(PS_LIGHT0_DIRECTIONAL);
                // Four floats are read from a three-float direction on purpose: the fourth is the
                // next field of LightRecord, so this copy depends on the record's layout.
                std::memcpy(lit + 4, &record->direction.x, 4 * sizeof(float));
                std::memcpy(lit + 8, &record->color.x, 3 * sizeof(float));
            }
            // The rows are split between the stages: ambient and direction go to vertex registers
            // 24 and 25, the colour to pixel register 9.
            SetParticleF(0, 24, lit, 2);
            SetParticleF(1, 9, lit + 8, 1);
        } else {
            vs |= PBit(VS_NO_LIGHTING);
            ps |= PBit(PS_NO_LIGHTING);
        }
        if (Lighting && Shadows && colorPass)
            BindShadow(vs, ps);
        // A failed bind returns before the raster state below is touched, and the pixel shader is
        // not bound when the vertex shader fails.
        if (!vertex || !pixel || !vertex->Bind(vertexKey, kParticleMaterialVertexNames) ||
            !pixel->Bind(pixelKey, kParticleMaterialPixelNames))
            return false;
    }
    renderer->SetAlphaFunc(8);
    renderer->SetBlendMode(BlendMode);
    // Compare function 4 is less-or-equal and 8 is always, so turning DepthTest off lets particles
    // show through nearer geometry.
    renderer->SetDepthFunc(DepthTest ? 4 : 8);
    renderer->SetDepthWrite(DepthWrite);
    renderer->SetCullMode(2);
    return true;
}

void ParticleMaterial::Render(MaterialInstance* instance, IRenderable* renderable, int32_t context)
{
    Renderer* renderer = Renderer::Instance();
    // SetMaterial is tested last, so a missing renderer or renderable returns before any render
    // state changes.
    if (!renderer || !renderable || !SetMaterial(instance))
        return;
    const bool colorPass = renderer->ColorWrite == 1;
    LightManager* lights = LightManager::Instance();
    const std::size_t count = colorPass && lights ? lights->QueryLights(renderable) : 0;
    Shader* vertex = m_shaders.VertexShader();
    Shader* pixel = m_shaders.PixelShader();
    if (!vertex || !pixel)
        return;
    DX9::ShaderVariantKey vertexKey, pixelKey;
    uint64_t& vs = vertexKey.features;
    uint64_t& ps = pixelKey.features;
    if (colorPass) {
        ps = ColorPassPixelBits();
        if (NormalMap) {
            vs = PBit(VS_NORMAL_MAP);
            ps |= PBit(PS_NORMAL_MAP);
        }
        if (RefractionFactor != 0.0f && RendererTalvex::RefractionTarget()) {
            vs |= PBit(VS_REFRACTION_MAP);
            ps |= PBit(PS_REFRACTION_MAP);
        }
    }
    if (colorPass && Lighting) {
        std::vector<const LightRecord*>& sorted = g_particleLights;
        sorted.clear();
        // The cap applies before sorting: of 100 lights found, the last 36 are not considered,
        // whatever their kind. The template argument is needed because the two operands have
        // different integer types.
        for (std::size_t i = 0; i < std::min<std::size_t>(count, kMaxSortedLights); ++i)
            if (const LightRecord* record = lights->GetLight(i))
                sorted.push_back(record);
        std::stable_sort(sorted.begin(), sorted.end(), &ParticleMaterial::LightOrder);
        const LightRecord* sun = nullptr;
        float points[kMaxPointLights * 12];
        uint32_t pointCount = 0;
        for (const LightRecord* record : sorted) {
            if (record->type == Light::TYPE_DIRECTIONAL) {
                // The first directional light in sorted order is kept; further ones are dropped
                // and do not use up a point slot.
                sun = sun ? sun : record;
                continue;
            }
            // A light takes 12 floats, the first 48 bytes of its record, so the fourth one lands
            // at points + 36. Spots are packed here too. After 16 lights the rest are dropped,
            // which the sort makes the lower-ranked kinds and longer ranges.
            if (pointCount < kMaxPointLights)
                std::memcpy(points + 12 * pointCount++, record, 12 * sizeof(float));
        }
        float lit[12] = {lights->Ambient.x, lights->Ambient.y, lights->Ambient.z, 0.0f};
        if (sun) {
            vs |= PBit(VS_LIGHT0_DIRECTIONAL);
            ps |= PBit(PS_LIGHT0_DIRECTIONAL);
            std::memcpy(lit + 4, &sun->direction.x, 4 * sizeof(float));
            std::memcpy(lit + 8, &sun->color.x, 3 * sizeof(float));
        }
        SetParticleF(0, 24, lit, 2);
        SetParticleF(1, 9, lit + 8, 1);
        // A draw no light touches sends the count 0.
        const RendererCaps* caps = renderer->GetCaps();
        // The vertex shader's loop count goes to integer register 0, or as a float to register 39
        // on devices without integer constants.
        if (caps && caps->IntegerConstants) {
            const int32_t integers[4] = {int32_t(pointCount), 0, 0, 0};
            renderer->SetShaderConstantI(0, 0, integers, 1);
        } else {
            const float floats[4] = {float(pointCount), 0.0f, 0.0f, 0.0f};
            SetParticleF(0, 39, floats, 1);
        }
        // Three registers per light starting at 40: five lights fill 40 to 54, the full 16 reach
        // 87. With none, the old contents may stay because the count is 0.
        if (pointCount > 0)
            SetParticleF(0, 40, points, 3 * pointCount);
    }
    // The cast gives null for a missing instance or one of another class, and the draw then has no
    // decal.
    const auto* decal = dynamic_cast<const ParticleMaterialInstance*>(instance);
    if (decal && decal->decalSphere.w > 0.0f) {
        SetParticleF(0, 26, &decal->decalSphere.x, 1);
        SetParticleF(1, 10, &decal->decalSphere.x, 1);
        vs |= PBit(VS_DECAL);
        // DECAL_MODEL is added on top of DECAL, not in its place, which is how PixelMasks pairs
        // them too.
        ps |= PBit(PS_DECAL) | (decal->decalOnModel ? PBit(PS_DECAL_MODEL) : 0);
    }
    if (!(colorPass && Lighting)) {
        vs |= PBit(VS_NO_LIGHTING);
        ps |= PBit(PS_NO_LIGHTING);
    } else if (Shadows) {
        BindShadow(vs, ps);
    }
    // Binding waits until the light, decal and shadow steps have finished changing the masks. If
    // either bind fails, nothing is drawn.
    if (vertex->Bind(vertexKey, kParticleMaterialVertexNames) && pixel->Bind(pixelKey, kParticleMaterialPixelNames))
        renderable->RenderGeometry(context);
}

PermutationSet ParticleMaterial::VertexMasks(uint32_t group) const
{
    PermutationSet set;
    // A lit material with a normal map starts from 4 (NORMAL_MAP) in group 0 and from 2
    // (NO_LIGHTING) in the other groups.
    uint64_t base = !Lighting || group != 0 ? PBit(VS_NO_LIGHTING) : 0;
    if (group == 0) {
        base |= NormalMap ? PBit(VS_NORMAL_MAP) : 0;
        base |= RefractionFactor != 0.0f ? PBit(VS_REFRACTION_MAP) : 0;
    }
    set.insert(base);
    if (group == 0) {
        if (Lighting)
            AddPermutations(set, PBit(VS_LIGHT0_DIRECTIONAL), ~uint64_t(0), PBit(VS_LIGHT0_DIRECTIONAL));
        if (Lighting && Shadows)
            AddPermutations(set, PBit(VS_SHADOWMAP), PBit(VS_LIGHT0_DIRECTIONAL), 0);
        AddPermutations(set, PBit(VS_DECAL), ~uint64_t(0), 0);
    }
    return set;
}

PermutationSet ParticleMaterial::PixelMasks(uint32_t group, uint8_t quality) const
{
    PermutationSet set;
    uint64_t base = 0;
    if (group == 0) {
        // Material features that do not change between draws are fixed in the base; an ordinary
        // albedo with BlendMode 1 gives 4 + 8192 = 8196. What varies by draw or setting, such as
        // fog and decals, is added below.
        base |= Albedo ? PBit(PS_ALBEDO_MAP) | (IsVolume(Albedo) ? PBit(PS_ALBEDO_3D) : 0) : 0;
        base |= NormalMap ? PBit(PS_NORMAL_MAP) : 0;
        base |= RefractionFactor != 0.0f ? PBit(PS_REFRACTION_MAP) : 0;
        base |= BlendMode == 2 || BlendMode == 3 ? PBit(PS_ADDITIVE) : 0;
        base |= BlendMode == 1 || BlendMode == 3 ? PBit(PS_BLEND) : 0;
    }
    set.insert(base);
    const uint64_t every = ~uint64_t(0);
    // This is the quality of the shader profile being precached, not the player's graphics quality
    // that Render tests.
    if (SoftParticles && group == 0 && quality > 1)
        AddPermutations(set, PBit(PS_SOFT_PARTICLES), every, 0);
    AddPermutations(set, PBit(PS_NO_LIGHTING), every, 0);
    if (group == 0) {
        if (Fog)
            AddPermutations(set, PBit(PS_FOG) | PBit(PS_VERTICAL_FOG), every, 0);
        if (Lighting)
            AddPermutations(set, PBit(PS_LIGHT0_DIRECTIONAL), every, PBit(PS_NO_LIGHTING));
        if (Lighting && Shadows)
            AddPermutations(set, PBit(PS_SHADOWMAP), PBit(PS_LIGHT0_DIRECTIONAL), 0);
        AddPermutations(set, PBit(PS_DECAL), every, 0);
        AddPermutations(set, PBit(PS_DECAL_MODEL), PBit(PS_DECAL), 0);
    }
    return set;
}

int32_t ParticleMaterial::Precache()
{
    PrepareOnMainThread();
    Shader* vertex = m_shaders.VertexShader();
    Shader* pixel = m_shaders.PixelShader();
    // A result of 0 therefore means either that the shaders are missing or that nothing new was
    // requested.
    if (!vertex || !pixel)
        return 0;
    const uint32_t formats[5] = {4, 5, 8, 9, VertexFormat::Register(0x69)};
    const DX9::ShaderProfileKey profiles[5] = {{2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}};
    const uint16_t passes[3] = {0, 2, 4};
    int32_t compiled = 0;
    // Nested over pass group, profile, stage, mask and vertex format. VertexMasks ignores the
    // profile, so the same vertex masks are requested for all five profiles.
    for (uint32_t group = 0; group < 3; ++group)
        for (const DX9::ShaderProfileKey& profile : profiles)
            for (int stage = 0; stage < 2; ++stage)
                for (uint64_t mask : stage == 0 ? VertexMasks(group) : PixelMasks(group, profile.quality))
                    for (uint32_t format : formats) {
                        DX9::ShaderVariantKey key;
                        key.elements = uint16_t(VertexFormat::GetElements(format));
                        key.passFlags = passes[group];
                        key.features = mask;
                        Shader* shader = stage == 0 ? vertex : pixel;
                        compiled += shader->RequestVariant(key, stage == 0 ? kParticleMaterialVertexNames : kParticleMaterialPixelNames,
                                                           profile)
                                        ? 1
                                        : 0;
                    }
    return compiled;
}

} // namespace Tessaly
