// The terrain grass's material ("GrassMaterial"; its instances are plain "MaterialInstance"): the
// albedo on unit 1 clipped at half alpha, up to 32 point lights, fog and shadows through the
// shader pair "Quorl/Grass/VS" / "Quorl/Grass/PS". Its caller runs SetMaterial once, then Render
// per draw. Main thread only, inside the renderer's frame.
#pragma once
#include "engine/render/Material.h"
#include "game/render/GameMaterialShaders.h"

namespace Tessaly {

extern const char* const kGrassVertexNames[];
extern const char* const kGrassPixelNames[];

class GrassMaterial : public Material {
    TESSALY_CLASS(GrassMaterial)

public:
    enum VertexBit : uint32_t { VS_SHADOWMAP, VS_ENABLE_FAKE_PERSPECTIVE };
    enum PixelBit : uint32_t { PS_ALBEDO_MAP, PS_FOG, PS_VERTICAL_FOG, PS_SHADOWMAP };
    static constexpr uint32_t kMaxLights = 32;
    static constexpr uint32_t kPointRegister = 60;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GrassMaterial"; }

    // Loaded with both shaders; a loaded material missing one logs which and answers false.
    bool isReady();
    // Textures, shadow map and states; the instance is not read. False when not ready.
    bool SetMaterial(MaterialInstance* instance) override;
    // Variants and lights of one draw, then the renderable draws itself.
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override;

    void SetAlbedoCB(const SValue& value, int index);

    ResourceInstance* Albedo = nullptr;

protected:
    void PrepareOnMainThread() override;

private:
    GameMaterialShaders m_shaders{"Quorl/Grass/VS", "Quorl/Grass/PS"};
};

} // namespace Tessaly
