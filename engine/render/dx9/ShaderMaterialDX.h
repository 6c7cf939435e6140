// The device back end's shader material ("ShaderMaterial", "ShaderMaterialDX"): binds its named
// shader pair for the current vertex format and a zeroed 36-byte pixel constant buffer at pixel
// register 16, then draws. It applies itself only inside Render.
#pragma once
#include "engine/render/ShaderMaterial.h"

namespace Tessaly::DX9 {

class ShaderMaterialDX : public ShaderMaterial {
    TESSALY_CLASS_AS(ShaderMaterialDX, "ShaderMaterial")

public:
    static constexpr uint32_t kConstantBytes = 36;
    static constexpr int32_t kPixelRegister = 16;

    ~ShaderMaterialDX() override;

    const char* GetTypeName() const override { return "ShaderMaterialDX"; }
    bool onUnload() override;
    // When loaded and both shaders exist: the constant buffer, the two variants of the current
    // vertex format, then the renderable's geometry. Otherwise nothing is drawn.
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override;
    // False: the material applies itself only inside Render.
    bool SetMaterial(MaterialInstance* instance) override;

    ShaderConstantBuffer* GetConstantBuffer() const { return m_cb; }

protected:
    void PrepareOnMainThread() override;

private:
    ShaderConstantBuffer* m_cb = nullptr;
};

} // namespace Tessaly::DX9
