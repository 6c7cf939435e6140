// The engine's lit material ("BlinnMaterial", "BlinnMaterialBase"): Blinn-Phong shading with up to
// four full lights and eight small point lights from the light manager, and albedo, normal,
// specular, emissive and environment maps, parallax, alpha testing, alpha blending and fog, drawn
// with the built-in shaders "internal/blinnVS" and "internal/blinnPS" (the 80-byte material block at
// registers 45-49, the light block from register 60, the small lights from register 74), or below
// shader model 1 through the renderer's fixed-function lighting.
#pragma once
#include "engine/render/Material.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

class BlinnMaterial : public Material {
    TESSALY_CLASS(BlinnMaterial)

public:
    static constexpr uint32_t kConstantBytes = 76;
    static constexpr uint32_t kBlockBytes = 80;
    static constexpr uint32_t kLightBufferBytes = 720;
    static constexpr uint32_t kMaterialRegister = 45;
    static constexpr uint32_t kUVRegister = 49;
    static constexpr uint32_t kLightRegister = 60;
    static constexpr uint32_t kSmallLightRegister = 74;
    static constexpr uint32_t kMainLights = 4;
    static constexpr uint32_t kSmallLights = 8;
    static constexpr uint32_t kExaminedLights = 12;
    // Feature bits of the Blinn tables (the light bits of slot j are 3j + type).
    enum VertexBit : uint32_t { VS_NO_LIGHTING = 12, VS_NORMAL_MAP = 13 };
    enum PixelBit : uint32_t {
        PS_NO_LIGHTING = 12,
        PS_ALBEDO_MAP,
        PS_NORMAL_MAP,
        PS_SPECULAR_MAP,
        PS_EMISSIVE_MAP,
        PS_ENVIRONMENT_MAP,
        PS_ENVIRONMENT_CUBE_MAP,
        PS_PARALLAX,
        PS_ALPHA_TEST,
        PS_FOG,
        PS_VERTICAL_FOG,
    };

    // Logs "m_cb is still valid" / "m_lightCB is still valid" for buffers still held, and
    // releases them.
    ~BlinnMaterial() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "BlinnMaterialBase"; }
    bool onUnload() override;
    // Loaded, and below shader model 2 or with both shaders and both buffers; the missing part is
    // logged.
    bool isReady();
    // Applies the material, packs and uploads the lights that touch the renderable, binds the
    // variants and draws part `context`.
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override;
    bool SetMaterial(MaterialInstance* instance) override;

    void SetDiffuseCB(const SValue& value, int index);
    void SetSpecularCB(const SValue& value, int index);
    void SetAmbientCB(const SValue& value, int index);
    void SetEnvironmentFactorCB(const SValue& value, int index);
    void SetEmissiveCB(const SValue& value, int index);
    void SetParallaxCB(const SValue& value, int index);
    void SetUVOffsetCB(const SValue& value, int index);
    void SetUVScaleCB(const SValue& value, int index);
    void SetAlbedoCB(const SValue& value, int index);
    void SetNormalMapCB(const SValue& value, int index);
    void SetSpecularMapCB(const SValue& value, int index);
    void SetEmissiveMapCB(const SValue& value, int index);
    void SetEnvironmentMapCB(const SValue& value, int index);

    ShaderConstantBuffer* GetConstantBuffer() const { return m_cb; }
    ShaderConstantBuffer* GetLightBuffer() const { return m_lightCB; }

    bool Lighting = true;
    bool Fog = true;
    // The constant block, in this order: Diffuse through UVScale (80 bytes).
    Vector4 Diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 Specular{1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 Ambient{1.0f, 1.0f, 1.0f};
    float EnvironmentFactor = 1.0f;
    Vector3 Emissive{0.0f, 0.0f, 0.0f};
    float Parallax = 0.0f;
    Vector2 UVOffset{0.0f, 0.0f};
    Vector2 UVScale{1.0f, 1.0f};
    ResourceInstance* Albedo = nullptr;
    ResourceInstance* NormalMap = nullptr;
    ResourceInstance* SpecularMap = nullptr;
    ResourceInstance* EmissiveMap = nullptr;
    ResourceInstance* EnvironmentMap = nullptr;
    bool AlphaTest = false;
    bool AlphaBlend = false;

protected:
    // The two shaders by name and both constant buffers.
    void PrepareOnMainThread() override;

private:
    void UploadBlock();
    void ApplyFixedFunctionStage(bool colorPass);
    void BuildMasks(DX9::ShaderVariantKey& vertexKey, DX9::ShaderVariantKey& pixelKey, bool colorPass);
    void PackLights(std::size_t count, DX9::ShaderVariantKey& vertexKey, DX9::ShaderVariantKey& pixelKey);
    void RenderFixedFunction(bool colorPass, std::size_t count);

    ShaderConstantBuffer* m_cb = nullptr;
    ShaderConstantBuffer* m_lightCB = nullptr;
    ResourceInstance* m_vertexShader = nullptr;
    ResourceInstance* m_pixelShader = nullptr;
};

} // namespace Tessaly
