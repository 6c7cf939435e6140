// The engine's unlit material ("BasicMaterial", "BasicMaterialBase"): at most one texture times a
// diffuse colour, with texture-coordinate offset and scale, a blend mode, alpha testing, depth
// writes and fog, drawn with the built-in shaders "internal/basicVS" and "internal/basicPS" (the
// 32-byte constant block at vertex register 44), or below shader model 2 through the renderer's
// fixed-function state.
#pragma once
#include "engine/render/Material.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

class BasicMaterial : public Material {
    TESSALY_CLASS(BasicMaterial)

public:
    static constexpr uint32_t kConstantBytes = 32;
    static constexpr int32_t kConstantRegister = 44;
    // Pixel feature bits of the basic pixel table.
    enum PixelBit : uint32_t { BIT_TEXTURE = 0, BIT_ALPHA_TEST = 1, BIT_FOG = 2, BIT_VERTICAL_FOG = 3 };

    // Logs "m_cb is still valid" when a constant buffer is still held, and releases it.
    ~BasicMaterial() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "BasicMaterialBase"; }
    bool onUnload() override;
    // Loaded, and below shader model 2 or with both shaders and a ready constant buffer; the
    // missing part is logged.
    bool isReady();
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override;
    bool SetMaterial(MaterialInstance* instance) override;
    int32_t Precompile() override;

    void SetUVOffsetCB(const SValue& value, int index);
    void SetUVScaleCB(const SValue& value, int index);
    void SetDiffuseCB(const SValue& value, int index);
    void SetTextureCB(const SValue& value, int index);

    ShaderConstantBuffer* GetConstantBuffer() const { return m_cb; }
    ResourceInstance* GetVertexShader() const { return m_vertexShader; }
    ResourceInstance* GetPixelShader() const { return m_pixelShader; }

    // The constant block, in this order: UVOffset, UVScale, Diffuse.
    Vector2 UVOffset{0.0f, 0.0f};
    Vector2 UVScale{1.0f, 1.0f};
    Vector4 Diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t BlendMode = 0;
    bool AlphaTest = false;
    bool ZWrite = true;
    bool Fog = false;
    ResourceInstance* Texture = nullptr;

protected:
    // The two shaders by name and the constant buffer.
    void PrepareOnMainThread() override;

private:
    bool ApplyShaderPath(DX9::ShaderVariantKey& vertexKey, DX9::ShaderVariantKey& pixelKey);
    void ApplyFixedFunction(bool textured, bool textureAlpha);
    void ApplyRenderStates();

    ShaderConstantBuffer* m_cb = nullptr;
    ResourceInstance* m_vertexShader = nullptr;
    ResourceInstance* m_pixelShader = nullptr;
};

} // namespace Tessaly
