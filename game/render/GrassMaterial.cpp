/*
 * Draws grass in two stages that share the renderer's state. SetMaterial sets what the draws have
 * in common: textures, shadow matrix and fixed states. Render then picks a shader variant from
 * fog, albedo and shadow maps, uploads the point lights and lets the renderable draw itself.
 * Render sets no textures or blend and depth states, so it relies on SetMaterial having run first.
 */
#include "game/render/GrassMaterial.h"

#include "engine/render/IRenderable.h"
#include "engine/render/Light.h"
#include "engine/render/LightManager.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "game/settings/Config.h"
#include "game/render/GameShadowmaps.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {

// Entry n names the feature of bit n in the header's enums, so both orders must change together;
// the lists are passed without a length and end with null.
const char* const kGrassVertexNames[] = {"SHADOWMAP", "ENABLE_FAKE_PERSPECTIVE", nullptr};
const char* const kGrassPixelNames[] = {"ALBEDO_MAP", "FOG", "VERTICAL_FOG", "SHADOWMAP", nullptr};

namespace {

bool GrassShadowmaps()
{
    const Config* config = Config::Instance();
    return config && config->EnableShadowmaps;
}

} // namespace

void GrassMaterial::RegisterMembers(const char* key)
{
    Material::RegisterMembers(key);
    Declare(key, "Albedo", Albedo, &GrassMaterial::SetAlbedoCB);
}

void GrassMaterial::SetAlbedoCB(const SValue& value, int index)
{
    BindSlot(Albedo, "Albedo", index, value);
}

void GrassMaterial::PrepareOnMainThread()
{
    m_shaders.Prepare(this);
}

bool GrassMaterial::isReady()
{
    return m_shaders.Ready(*this, "Tessaly::GrassMaterial::isReady(61)", "Tessaly::GrassMaterial::isReady(62)");
}

bool GrassMaterial::SetMaterial(MaterialInstance*)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !isReady())
        return false;
    renderer->ClearTextures(1, 14);
    if (BaseTexture* albedo = ReadyTexture(Albedo))
        renderer->SetTexture(1, albedo);
    // The matrix fills four registers from 52. Unit 13 was emptied by the clear above, so the
    // clear has to come before this bind.
    if (GrassShadowmaps())
        if (const GameShadowmapRecord* map = GameShadowmap(1)) {
            renderer->SetShaderConstantF(0, 52, &map->lightMatrix.m[0][0], 4);
            renderer->SetTexture(13, map->texture);
        }
    renderer->SetAlphaFunc(8);
    renderer->SetBlendMode(0);
    renderer->SetDepthFunc(4);
    renderer->SetDepthWrite(true);
    renderer->SetCullMode(2);
    return true;
}

void GrassMaterial::Render(MaterialInstance*, IRenderable* renderable, int32_t context)
{
    Renderer* renderer = Renderer::Instance();
    Shader* vertex = m_shaders.VertexShader();
    Shader* pixel = m_shaders.PixelShader();
    if (!renderer || !renderable || GetLoadingState() != LS_LOADED || !vertex || !pixel)
        return;
    DX9::ShaderVariantKey vertexKey, pixelKey;
    const ShaderManager* shaders = ShaderManager::Instance();
    if (renderer->IsFogEnabled())
        pixelKey.features |= uint64_t(1) << PS_FOG;
    if (renderer->IsVerticalFogEnabled() && shaders && shaders->Quality > 0)
        pixelKey.features |= uint64_t(1) << PS_VERTICAL_FOG;
    if (ReadyTexture(Albedo))
        pixelKey.features |= uint64_t(1) << PS_ALBEDO_MAP;
    if (GrassShadowmaps() && (GameShadowmap(0) || GameShadowmap(1))) {
        vertexKey.features |= uint64_t(1) << VS_SHADOWMAP;
        pixelKey.features |= uint64_t(1) << PS_SHADOWMAP;
    }
    // Point lights (directional ones are skipped); a draw no light touches sends the count 0.
    LightManager* lights = LightManager::Instance();
    const std::size_t count = lights ? lights->QueryLights(renderable) : 0;
    float points[kMaxLights * 12];
    uint32_t pointCount = 0;
    // The limit applies to lights looked at, not to those kept: with 40 found and 3 directional
    // among the first 32, 29 are sent. This also keeps the writes inside the array.
    for (std::size_t i = 0; i < std::min<std::size_t>(count, kMaxLights); ++i) {
        const LightRecord* record = lights->GetLight(i);
        if (!record || record->type == Light::TYPE_DIRECTIONAL)
            continue;
        // Relies on a LightRecord starting with the 12 floats the shader reads, in register order.
        std::memcpy(points + 12 * pointCount, record, 12 * sizeof(float));
        ++pointCount;
    }
    const int32_t integers[4] = {int32_t(pointCount), 0, 0, 0};
    renderer->SetShaderConstantI(0, 0, integers, 1);
    // Each light takes three registers of four floats, so 32 lights fill 60 to 155.
    if (pointCount > 0)
        renderer->SetShaderConstantF(0, kPointRegister, points, 3 * pointCount);
    if (vertex->Bind(vertexKey, kGrassVertexNames) && pixel->Bind(pixelKey, kGrassPixelNames))
        renderable->RenderGeometry(context);
}

} // namespace Tessaly
