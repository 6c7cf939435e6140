// The per-use halves of the game's materials. A QuorlMaterialInstance ("QuorlMaterialInstance") is
// one object's use of a QuorlMaterial: its tint, bloom strength, a second material blended over it
// with its strength, whether it shows through what hides it and in which colour, the colour-mask
// colour, and the decal projected onto it. A ParticleMaterialInstance ("ParticleMaterialInstance")
// is the use of a ParticleMaterial, with the decal only. The masters read these values during the
// object's draw (main thread); the decal fields are written by the decal entity, not reflected.
#pragma once
#include "engine/render/Material.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

class QuorlMaterialInstance : public MaterialInstance {
    TESSALY_CLASS(QuorlMaterialInstance)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "QuorlMaterialInstance"; }

    // Stores an instance of the given material master (or a copy of the given instance) in
    // BlendMaterial; a value that is neither empties it.
    void SetBlendMaterialCB(const SValue& value, int index);
    // The blend material as a material instance; null when none is held.
    MaterialInstance* GetBlendInstance() const;

    // Centre x, y, z and radius of the decal on this object; a radius above 0 turns decals on.
    Vector4 decalSphere{0.0f, 0.0f, 0.0f, 0.0f};
    // The decal lies on a model rather than on terrain.
    bool decalOnModel = false;
    // Set by the game for a tinted hostage; read by nothing.
    bool tint = false;

    // Replaces the specular power in the "Bloom" layer.
    float BloomFactor = 1.0f;
    // Alpha of the blend-material pass; 0 or less: no such pass.
    float Factor = 0.0f;
    ResourceInstance* BlendMaterial = nullptr;
    // Multiplies the diffuse colour (four components) and the emissive colour (three).
    Vector4 Color{1.0f, 1.0f, 1.0f, 1.0f};
    bool RenderOccluded = false;
    Vector3 RenderOccludedColor{0.0f, 1.0f, 0.0f};
    // A fourth component above 0 turns the colour mask on.
    Vector4 ColorMaskColor{0.0f, 0.0f, 0.0f, 0.0f};
};

class ParticleMaterialInstance : public MaterialInstance {
    TESSALY_CLASS(ParticleMaterialInstance)

public:
    const char* GetTypeName() const override { return "ParticleMaterialInstance"; }

    Vector4 decalSphere{0.0f, 0.0f, 0.0f, 0.0f};
    bool decalOnModel = false;
};

} // namespace Tessaly
