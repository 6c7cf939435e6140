/*
 * Binds a material's vertex and pixel shader into two slots and answers whether both are there to
 * draw with. Prepare fills the slots once; Ready and the two getters then read them through
 * Material::ShaderOf.
 */
#include "game/render/GameMaterialShaders.h"

#include "engine/render/Material.h"
#include "engine/runtime/app/Log.h"

namespace Tessaly {

void GameMaterialShaders::Prepare(ILoadable* material)
{
    // The vertex slot alone marks the pair as bound.
    if (!vertex)
        Material::LoadShaders(vertex, material, vertexName, pixelName, pixel);
}

bool GameMaterialShaders::Ready(const ILoadable& material, const char* vertexWhere, const char* pixelWhere) const
{
    if (material.GetLoadingState() != LS_LOADED)
        return false;
    if (!VertexShader()) {
        TESSALY_LOG_ERROR_AT(vertexWhere, "%s", "Vertex Shader is NULL");
        return false;
    }
    if (!PixelShader()) {
        TESSALY_LOG_ERROR_AT(pixelWhere, "%s", "Pixel Shader is NULL");
        return false;
    }
    return true;
}

Shader* GameMaterialShaders::VertexShader() const
{
    return Material::ShaderOf(vertex);
}

Shader* GameMaterialShaders::PixelShader() const
{
    return Material::ShaderOf(pixel);
}

} // namespace Tessaly
