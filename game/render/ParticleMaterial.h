// The material of particles, trails and effect geometry ("ParticleMaterial", instance
// "ParticleMaterialInstance"): vertex colour times albedo, lit by the directional and point lights,
// fog, soft edges against the scene depth, refraction and decals, blended by the renderer's four
// blend modes, through the shader pair "Quorl/ParticleVS" / "Quorl/ParticlePS". Main thread only,
// inside the renderer's frame.
#pragma once
#include "engine/render/Material.h"
#include "game/render/GameMaterialShaders.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

struct LightRecord;

extern const char* const kParticleMaterialVertexNames[];
extern const char* const kParticleMaterialPixelNames[];

class ParticleMaterial : public Material {
    TESSALY_CLASS(ParticleMaterial)

public:
    enum VertexBit : uint32_t {
        VS_LIGHT0_DIRECTIONAL, VS_NO_LIGHTING, VS_NORMAL_MAP, VS_REFRACTION_MAP, VS_SHADOWMAP, VS_DECAL,
    };
    enum PixelBit : uint32_t {
        PS_LIGHT0_DIRECTIONAL, PS_NO_LIGHTING, PS_ALBEDO_MAP, PS_NORMAL_MAP, PS_FOG, PS_VERTICAL_FOG,
        PS_REFRACTION_MAP, PS_SHADOWMAP, PS_ALBEDO_3D, PS_SOFT_PARTICLES, PS_DECAL, PS_DECAL_MODEL, PS_ADDITIVE,
        PS_BLEND,
    };
    static constexpr uint32_t kMaxSortedLights = 64;
    static constexpr uint32_t kMaxPointLights = 16;

    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override;
    const char* GetTypeName() const override { return "ParticleMaterial"; }
    const char* GetInstanceTypeKey() const override { return "ParticleMaterialInstance"; }

    bool isReady();
    bool SetMaterial(MaterialInstance* instance) override;
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override;
    // Asks both shaders for every variant the material can select; answers how many were new.
    int32_t Precache();
    int32_t Precompile() override { return Precache(); }
    // Soft particles above graphics quality 3 read the depth pre-pass's colour target; a refraction
    // factor other than 0 the refraction copy.
    uint32_t FrameTargetsRead() const override;
    PermutationSet VertexMasks(uint32_t group) const;
    PermutationSet PixelMasks(uint32_t group, uint8_t quality) const;

    // Kind rank (directional, spot, point, point fill), then the smaller fourth component of the
    // record's third vector (the range).
    static bool LightOrder(const LightRecord* a, const LightRecord* b);

    void SetAlbedoCB(const SValue& value, int index);
    void SetNormalMapCB(const SValue& value, int index);

    bool Lighting = true;
    bool Shadows = false;
    bool Fog = true;
    bool SoftParticles = false;
    Vector4 FixedDiffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 FixedAmbient{1.0f, 1.0f, 1.0f};
    Vector3 Diffuse{1.0f, 1.0f, 1.0f};
    Vector3 Ambient{1.0f, 1.0f, 1.0f};
    float Alpha = 1.0f;
    float BumpFactor = 1.0f;
    float ParallaxFactor = 0.02f;
    float RefractionFactor = 0.0f;
    float HemiSphereFactor = 1.0f;
    ResourceInstance* Albedo = nullptr;
    ResourceInstance* NormalMap = nullptr;
    // The renderer's blend mode, 0 to 3.
    int32_t BlendMode = 0;
    bool DepthWrite = false;
    bool DepthTest = true;
    int32_t Priority = 0;

protected:
    void PrepareOnMainThread() override;

private:
    // The pixel bits of the albedo, fog, soft edges and blend mode in the colour pass.
    uint64_t ColorPassPixelBits() const;
    // The shadow step: vertex c28-31, unit 13 and SHADOWMAP when the low-quality map is there.
    void BindShadow(uint64_t& vertex, uint64_t& pixel);

    GameMaterialShaders m_shaders{"Quorl/ParticleVS", "Quorl/ParticlePS"};
};

} // namespace Tessaly
