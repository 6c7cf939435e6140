// The terrain's material ("HeightmapMaterial", instance "HeightmapMaterialInstance"): blends up to
// four texture layers (albedo and normal map each) by the terrain's weight texture and lights them
// with one directional light, up to 32 point lights, the level's hemisphere colours, rim light and
// fog, through the shader pair "Quorl/HeightmapVS" / "Quorl/HeightmapPS"; in passes other than the
// main one, or below shader model 2, it falls back to the fixed-function path. Its FixedColors are
// the layer colours of the terrain's colour texture.
//
// The terrain calls SetMaterial once per draw and Render once per visible tile, the tile's layer
// mask as the subset (bit k = layer k). Main thread only; nothing is drawn without a current level.
#pragma once
#include "engine/render/Material.h"
#include "engine/render/dx9/ShaderVariantKey.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class IRenderable;
struct LightRecord;
class QuorlHeightmap;

// Define names of the two shaders, bit n naming define n (null-terminated).
extern const char* const kHeightmapVertexNames[];
extern const char* const kHeightmapPixelNames[];

class HeightmapMaterial : public Material {
    TESSALY_CLASS(HeightmapMaterial)

public:
    static constexpr uint32_t kLayers = 4;
    static constexpr uint32_t kMaxSortedLights = 64;
    static constexpr uint32_t kMaxPointLights = 32;
    // Vertex shader defines, by bit.
    enum VertexBit : uint32_t { VS_LIGHT0_DIRECTIONAL, VS_NO_LIGHTING, VS_SHADOWMAP, VS_VERTEX_RIM, VS_WIREFRAME };
    // Pixel shader defines, by bit; the layer k defines are PS_LAYER0 + 3k (+1 N, +2 NC).
    enum PixelBit : uint32_t {
        PS_LIGHT0_DIRECTIONAL,
        PS_NO_LIGHTING,
        PS_LAYER0,
        PS_FOG = 14,
        PS_VERTICAL_FOG,
        PS_SHADOWMAP,
        PS_SHADOW_SPLITS,
        PS_PIXEL_RIM,
        PS_WIREFRAME,
        PS_DRAFT,
        PS_WALKABLE_SLOPES,
    };
    // Constant registers (vertex unless named pixel).
    static constexpr uint32_t kSpecularRegister = 20;
    static constexpr uint32_t kSunRegister = 21;
    static constexpr uint32_t kSplitShadowRegister = 24;
    static constexpr uint32_t kShadowRegister = 28;
    static constexpr uint32_t kUVRegister = 35;
    static constexpr uint32_t kLevelRegister = 36;
    static constexpr uint32_t kVertexRimRegister = 37;
    static constexpr uint32_t kHemiRegister = 42;
    static constexpr uint32_t kPointCountRegister = 158;
    static constexpr uint32_t kPointRegister = 159;
    static constexpr uint32_t kPixelMaterialRegister = 6;
    static constexpr uint32_t kPixelSunRegister = 11;
    static constexpr uint32_t kPixelRimRegister = 12;
    // Texture units.
    static constexpr uint32_t kWeightUnit = 0;
    static constexpr uint32_t kColorUnit = 1;
    static constexpr uint32_t kAlbedoUnit = 1;
    static constexpr uint32_t kNormalUnit = 5;
    static constexpr uint32_t kSplitShadowUnit = 12;
    static constexpr uint32_t kShadowUnit = 13;

    HeightmapMaterial();
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "HeightmapMaterial"; }
    const char* GetInstanceTypeKey() const override { return "HeightmapMaterialInstance"; }

    // Loaded with both shaders; a loaded material missing one logs which and answers false.
    bool isReady();
    // The state shared by every tile of one terrain draw; false (nothing set) without a current
    // level or when not ready.
    bool SetMaterial(MaterialInstance* instance) override;
    // Draws one tile of the terrain `renderable`: its layers, lights and variants, then the tile.
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t subset) override;
    // Asks both shaders for every variant Render can request; answers how many were accepted.
    int32_t PrepareVariants();
    int32_t Precompile() override { return PrepareVariants(); }

    // Set by the attribute setters that feed the constants, and at construction.
    bool IsChanged() const { return m_changed; }
    void ClearChanged() { m_changed = false; }

    void SetDiffuseCB(const SValue& value, int index);
    void SetSpecularCB(const SValue& value, int index);
    void SetAmbientCB(const SValue& value, int index);
    void SetSmoothnessCB(const SValue& value, int index);
    void SetEmissiveCB(const SValue& value, int index);
    void SetUVOffsetCB(const SValue& value, int index);
    void SetUVScaleCB(const SValue& value, int index);
    void SetAlbedo0CB(const SValue& value, int index);
    void SetAlbedo1CB(const SValue& value, int index);
    void SetAlbedo2CB(const SValue& value, int index);
    void SetAlbedo3CB(const SValue& value, int index);
    void SetNormalMap0CB(const SValue& value, int index);
    void SetNormalMap1CB(const SValue& value, int index);
    void SetNormalMap2CB(const SValue& value, int index);
    void SetNormalMap3CB(const SValue& value, int index);
    void SetAlbedoBaseCB(const SValue& value, int index);
    // Stores colour `index` (0..3; others ignored); when this is the current level's material,
    // marks its terrain's colour texture for a rebuild.
    void SetFixedColorsCB(const SValue& value, int index);
    void SetFixedColor(int index, const Vector4& color);

    bool Fog = true;
    Vector4 Diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 Specular{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 Ambient{1.0f, 1.0f, 1.0f};
    float Smoothness = 0.0f;
    Vector3 Emissive{0.0f, 0.0f, 0.0f};
    float HemiSphereFactor = 0.25f;
    Vector2 UVOffset{0.0f, 0.0f};
    Vector2 UVScale{1.0f, 1.0f};
    // Per layer k, declared as "Albedo<k>", "NormalMap<k>" and so on.
    ResourceInstance* Albedo[kLayers] = {};
    ResourceInstance* NormalMap[kLayers] = {};
    float BumpFactor[kLayers] = {1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 GrassColor[kLayers];
    Vector4 RimColor[kLayers];
    float RimPower[kLayers] = {2.0f, 2.0f, 2.0f, 2.0f};
    float RimOffset[kLayers] = {0.5f, 0.5f, 0.5f, 0.5f};
    ResourceInstance* AlbedoBase = nullptr;
    Vector4 FixedColors[kLayers];

protected:
    // Binds the shader pair when none is held yet.
    void PrepareOnMainThread() override;

private:
    void ApplyFixedFunction(bool mainPass);
    void UploadShaderConstants();
    // The layers' loaded albedo and normal textures (normals only at shader quality above 0), read
    // once per terrain draw by SetMaterial for the tiles that follow.
    void ResolveLayerTextures();
    // The layer defines and textures of `subset`.
    void BindLayers(uint32_t subset, uint64_t& pixel);
    // Sorts the queried lights and uploads the sun and the point lights.
    void UploadLights(std::size_t count, IRenderable* renderable, uint64_t& vertex, uint64_t& pixel);
    void RenderFixedFunction(bool mainPass, std::size_t count, IRenderable* renderable, int32_t subset);

    bool m_changed = true;
    ResourceInstance* m_vertexShader = nullptr;
    ResourceInstance* m_pixelShader = nullptr;
    // Set by SetMaterial for the tiles that follow.
    DX9::ShaderVariantKey m_vertexKey;
    DX9::ShaderVariantKey m_pixelKey;
    BaseTexture* m_layerAlbedo[kLayers] = {};
    BaseTexture* m_layerNormal[kLayers] = {};
    Shader* m_tileVertex = nullptr;
    Shader* m_tilePixel = nullptr;
    // The lights of the tile being drawn, sorted; kept so that a tile's draw allocates nothing.
    std::vector<const LightRecord*> m_sortedLights;
};

class HeightmapMaterialInstance : public MaterialInstance {
    TESSALY_CLASS(HeightmapMaterialInstance)

public:
    const char* GetTypeName() const override { return "HeightmapMaterialInstance"; }
};

} // namespace Tessaly
