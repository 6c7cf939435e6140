// The game's surface material ("QuorlMaterial", instance "QuorlMaterialInstance"): level meshes,
// models, water, the sky dome and decals. Each draw sets its render states, binds up to twelve
// textures (the built-in white, normal and black textures standing in for empty or unloaded
// slots), fills the constants of the shader pair "Quorl/VS" / "Quorl/PS" and selects their variant
// from the material's attributes, the instance's values, the pass, the lights near the object, the
// current level and the settings. Precache asks both shaders for every variant a draw can select.
//
// Main thread only, inside the renderer's frame; loads run on loader threads like every material.
#pragma once
#include "engine/render/Material.h"
#include "game/render/GameMaterialShaders.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class IRenderable;
struct LightRecord;
class QuorlMaterialInstance;

// Define names of the two shaders, bit n naming define n (null-terminated).
extern const char* const kQuorlVertexNames[];
extern const char* const kQuorlPixelNames[];

class QuorlMaterial : public Material {
    TESSALY_CLASS(QuorlMaterial)

public:
    enum VertexBit : uint32_t {
        VS_LIGHT0_DIRECTIONAL, VS_NO_LIGHTING, VS_NORMAL_MAP, VS_IS_WATER, VS_REFRACTION_MAP, VS_ENVIRONMENT_MAP,
        VS_SHADOWMAP, VS_SKYDOME, VS_OCCLUDED, VS_NORMAL_WAVE, VS_DECAL, VS_DECAL_MODEL, VS_SKIN_1BONE,
    };
    enum PixelBit : uint32_t {
        PS_LIGHT0_DIRECTIONAL, PS_NO_LIGHTING, PS_NORMAL_MAP, PS_ENVIRONMENT_MAP, PS_ENV_CUBE, PS_REFLECTION_MAP,
        PS_ALPHA_TEST, PS_FOG, PS_VERTICAL_FOG, PS_IS_WATER, PS_REFRACTION_MAP, PS_SHADOWMAP, PS_SHADOW_SPLITS,
        PS_VANISH, PS_SKYDOME, PS_OCCLUDED, PS_DUAL_ALBEDO, PS_DUAL_NORMAL, PS_BLOOM, PS_NORMALMAP_COMPRESSION,
        PS_DECAL, PS_DECAL_MODEL, PS_MATERIAL_MAP, PS_ADDITIVE, PS_COLOR_MASK,
    };
    static constexpr uint32_t kMaxSortedLights = 64;
    static constexpr uint32_t kMaxPointLights = 16;
    // Texture units.
    enum Unit : uint32_t {
        UNIT_ALBEDO = 0, UNIT_NORMAL = 1, UNIT_SPECULAR = 2, UNIT_EMISSIVE = 3, UNIT_ENV = 4, UNIT_REFLECTION = 5,
        UNIT_REFRACTION = 6, UNIT_MATERIAL = 7, UNIT_COLOR_DEPTH = 8, UNIT_COLOR_MASK = 9, UNIT_SPLIT_SHADOW = 12,
        UNIT_SHADOW = 13,
    };

    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override;
    const char* GetTypeName() const override { return "QuorlMaterial"; }
    const char* GetInstanceTypeKey() const override { return "QuorlMaterialInstance"; }

    // Loaded with both shaders; a loaded material missing one logs which and answers false.
    bool isReady();
    // Render states, textures and constants (and, without an instance, the variants); false: the
    // object is not drawn.
    bool SetMaterial(MaterialInstance* instance) override;
    // The whole draw of `renderable` with `instance` (the terrain under it, the occluded layer, the
    // stencil mark, lights, decals, shadows, variants, the blend-material pass).
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override;
    // Asks both shaders for every variant the material can select; answers how many were new.
    int32_t Precache();
    int32_t Precompile() override { return Precache(); }
    // Water reads the depth pre-pass's colour target; a refraction map (not on water) the
    // refraction copy.
    uint32_t FrameTargetsRead() const override;
    // The feature masks Precache asks for in pass group `group` (0 the colour pass) at shader
    // model `model`.
    PermutationSet VertexMasks(uint32_t group, uint8_t model) const;
    PermutationSet PixelMasks(uint32_t group, uint8_t model) const;

    // The light order of a draw: kind rank (directional, spot, point, point fill), then nearer to
    // the reference point (SetLightReference) first.
    static bool LightOrder(const LightRecord* a, const LightRecord* b);
    static void SetLightReference(const Vector3& point);
    // Puts `lights` in LightOrder around `reference` (equal ones keep their order), each record's
    // rank and distance worked out once. Main thread only.
    static void SortLights(std::vector<const LightRecord*>& lights, const Vector3& reference);

    void SetAlbedoCB(const SValue& value, int index);
    void SetNormalMapCB(const SValue& value, int index);
    void SetSpecularMapCB(const SValue& value, int index);
    void SetEmissiveMapCB(const SValue& value, int index);
    void SetMaterialMapCB(const SValue& value, int index);
    void SetColorMaskMapCB(const SValue& value, int index);
    void SetEnvMapCB(const SValue& value, int index);
    void SetReflectionMapCB(const SValue& value, int index);

    // Properties.
    bool Lighting = true;
    bool Fog = true;
    bool IsWater = false;
    bool IsSky = false;
    bool TwoSided = false;
    bool TerrainBlend = false;
    bool Decals = false;
    bool Vanish = false;
    // Stored only.
    Vector4 FixedDiffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 FixedSpecular{0.5f, 0.5f, 0.5f, 64.0f};
    Vector3 FixedAmbient{1.0f, 1.0f, 1.0f};
    // Colours; Specular's fourth component is the specular power.
    Vector4 Diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 Specular{1.0f, 1.0f, 1.0f, 64.0f};
    Vector3 Ambient{1.0f, 1.0f, 1.0f};
    float Scatter = 0.0f;
    Vector3 Ambient2{1.0f, 1.0f, 1.0f};
    float Ambient2_Pad = 0.0f;
    Vector3 Emissive{0.0f, 0.0f, 0.0f};
    float BumpFactor = 1.0f;
    float ParallaxFactor = 0.0f;
    float ReflectionFactor = 1.0f;
    float HemiSphereFactor = 1.0f;
    float RimPower = 1.0f;
    Vector3 RimColor{1.0f, 1.0f, 1.0f};
    float RimOffset = 0.0f;
    // Movement and scrolling.
    bool NormalDislacement = false;
    float WaveFactor = 0.0f;
    float WaveOffset = 0.0f;
    float WaveFreq = 1.0f;
    Vector2 UVScale0{1.0f, 1.0f};
    Vector2 UVSpeed0{0.0f, 0.0f};
    Vector2 UVScale1{1.0f, 1.0f};
    Vector2 UVSpeed1{0.0f, 0.0f};
    // Textures.
    bool DualAlbedo = false;
    bool DualNormal = false;
    ResourceInstance* Albedo = nullptr;
    ResourceInstance* NormalMap = nullptr;
    ResourceInstance* SpecularMap = nullptr;
    ResourceInstance* EmissiveMap = nullptr;
    ResourceInstance* MaterialMap = nullptr;
    ResourceInstance* ColorMaskMap = nullptr;
    ResourceInstance* EnvMap = nullptr;
    ResourceInstance* ReflectionMap = nullptr;
    // Binds the renderer's refraction target to unit 6 (a flag).
    bool RefractionMap = false;
    // Raster.
    bool AlphaTest = false;
    // 0 opaque, 1 blended, 2 blended only while the instance's Alpha is below 1.
    int32_t AlphaBlend = 0;
    bool Additive = false;
    bool DepthWrite = true;

protected:
    void PrepareOnMainThread() override;

private:
    // SetMaterial with the instance already cast (null when it is not a surface instance).
    bool SetMaterialOf(MaterialInstance* instance, const QuorlMaterialInstance* quorl);
    // The constant block of SetMaterial step 3 and 4; false when Alpha is below 0.01.
    bool UploadColors(const QuorlMaterialInstance* quorl, float alpha, bool bloom);
    void BindTextures(bool colorPass);
    // The sky's colours from the level, and Lighting off.
    void TakeSkyColors();
    // The variant bits of the material, the pass and the instance: the sky, bloom, or the surface
    // with its maps and fog; true for the surface (its lights and decals are the caller's).
    // `plain`: a draw without an instance, which reads the normal map's image format for the
    // compression and takes DUAL_NORMAL for water too.
    bool SurfaceVariant(bool colorPass, bool bloom, const QuorlMaterialInstance* quorl, float alpha, bool plain,
                        uint64_t& vs, uint64_t& ps);
    // Selects the variants of both shaders; false when a shader is missing or refuses.
    bool BindVariants(uint64_t vs, uint64_t ps);
    // The variants of a draw without an instance.
    bool SelectPlainVariants(bool colorPass, bool bloom);
    // The vertex constants 20-23 of the level, waves and scrolling.
    void UploadMovement();
    // Sorts the queried lights and uploads the sun and the point lights.
    void UploadLights(std::size_t count, IRenderable* renderable, uint64_t& vertex, uint64_t& pixel);
    // The lit constants when no light touches a lit draw: no sun, no points, the scene ambient.
    void UploadNoLights();
    void BindShadows(uint64_t& vertex, uint64_t& pixel);
    void DrawOccluded(const QuorlMaterialInstance* quorl, float alpha, IRenderable* renderable, int32_t context);
    // Draws the instance's blend material over the object once (its own blend pass is not run).
    void DrawBlendMaterial(QuorlMaterialInstance* quorl, IRenderable* renderable, int32_t context);

    GameMaterialShaders m_shaders{"Quorl/VS", "Quorl/PS"};
};

} // namespace Tessaly
