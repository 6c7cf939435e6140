/*
 * Declares the slots of a material and routes each shader or texture assignment through BindSlot
 * with the slot's attribute name. Constants have no callback, so a change to them triggers nothing
 * here.
 */
#include "engine/render/ShaderMaterial.h"

namespace Tessaly {

void ShaderMaterial::RegisterMembers(const char* key)
{
    Material::RegisterMembers(key);
    // The attribute name appears again in the callback's BindSlot call; keep the two the same.
    Declare(key, "VertexShader", VertexShader, &ShaderMaterial::SetVertexShaderCB);
    Declare(key, "GeometryShader", GeometryShader, &ShaderMaterial::SetGeometryShaderCB);
    Declare(key, "PixelShader", PixelShader, &ShaderMaterial::SetPixelShaderCB);
    Declare(key, "Textures", Textures, &ShaderMaterial::SetTexturesCB);
    Declare(key, "Constants", Constants);
}

void ShaderMaterial::SetVertexShaderCB(const SValue& value, int index)
{
    BindSlot(VertexShader, "VertexShader", index, value);
}

void ShaderMaterial::SetGeometryShaderCB(const SValue& value, int index)
{
    BindSlot(GeometryShader, "GeometryShader", index, value);
}

void ShaderMaterial::SetPixelShaderCB(const SValue& value, int index)
{
    BindSlot(PixelShader, "PixelShader", index, value);
}

void ShaderMaterial::SetTexturesCB(const SValue& value, int index)
{
    // An index outside 0 to 7 is ignored, as it would address memory beyond the array.
    if (index >= 0 && index < kTextureSlots)
        BindSlot(Textures[index], "Textures", index, value);
}

} // namespace Tessaly
