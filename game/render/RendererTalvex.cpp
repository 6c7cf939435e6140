#include "game/render/RendererTalvex.h"

#include "engine/render/RenderScene.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/object/SValue.h"

namespace RendererTalvex {
namespace {

State g_state;

} // namespace

State& Get()
{
    return g_state;
}

uint32_t RenderMask()
{
    const Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    return renderer ? uint32_t(renderer->GetMask()) : g_state.renderMask;
}

void Reset()
{
    g_state = State{};
}

Tessaly::RenderScene& MainRenderScene()
{
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    if (renderer && renderer->GetMainScene())
        return *renderer->GetMainScene();
    // Made only without a renderer's scene (tests without a renderer); kept until the process ends.
    static Tessaly::RenderScene* standIn = Tessaly::RenderScene::Make();
    return *standIn;
}

Tessaly::BaseTexture* ColorTexture(const char* name, const Tessaly::Vector4& color)
{
    Tessaly::TextureManager* textures = Tessaly::TextureManager::Instance();
    Tessaly::Resource* made = textures ? textures->GetOrCreate("ColorTexture", name) : nullptr;
    auto* texture = dynamic_cast<Tessaly::ColorTexture*>(made);
    if (!texture)
        return nullptr;
    if (texture->GetLoadingState() != Tessaly::LS_LOADED) {
        texture->SetSaveableFlag(false);
        texture->SetColorCB(Tessaly::SValue(color), 0);
        texture->SetKeepLoaded(true);
        texture->Load();
    }
    return texture;
}

Tessaly::BaseTexture* WhiteTexture()
{
    return ColorTexture("_colorTex/white", {1.0f, 1.0f, 1.0f, 1.0f});
}

Tessaly::BaseTexture* NormalTexture()
{
    return ColorTexture("_colorTex/normal", {0.5f, 0.5f, 1.0f, 1.0f});
}

Tessaly::BaseTexture* BlackTexture()
{
    return ColorTexture("_colorTex/black", {0.0f, 0.0f, 0.0f, 0.0f});
}

Tessaly::BaseTexture* RefractionTarget()
{
    return nullptr;
}

Tessaly::BaseTexture* ColorDepthTarget()
{
    return nullptr;
}

void AddBillboard(const Tessaly::Vector3& position, const std::string& text, const Tessaly::Vector4& colour,
                  float lifetime, float size)
{
    Billboards::Place({position, text, colour, lifetime, size});
}

} // namespace RendererTalvex
