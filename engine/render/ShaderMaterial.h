// The material whose shaders, textures and constants its description names ("ShaderMaterial",
// "ShaderMaterialBase"). This engine class holds the data; the device back end's ShaderMaterialDX
// takes its key and applies it.
#pragma once
#include "engine/render/Material.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

class ShaderMaterial : public Material {
    TESSALY_CLASS(ShaderMaterial)

public:
    static constexpr int kTextureSlots = 8;
    static constexpr int kConstantVectors = 8;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ShaderMaterialBase"; }

    void SetVertexShaderCB(const SValue& value, int index);
    void SetGeometryShaderCB(const SValue& value, int index);
    void SetPixelShaderCB(const SValue& value, int index);
    void SetTexturesCB(const SValue& value, int index);

    ResourceInstance* VertexShader = nullptr;
    ResourceInstance* GeometryShader = nullptr;
    ResourceInstance* PixelShader = nullptr;
    // Texture units 0 to 7.
    ResourceInstance* Textures[kTextureSlots] = {};
    Vector4 Constants[kConstantVectors] = {};
};

} // namespace Tessaly
