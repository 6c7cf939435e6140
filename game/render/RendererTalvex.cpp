#include "game/render/RendererTalvex.h"

#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"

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

void UpdateColorCorrection()
{
    ++g_state.colorCorrectionCopies;
}

void AddBillboard(const Tessaly::Vector3& position, const std::string& text, const Tessaly::Vector4& colour,
                  float lifetime, float size)
{
    Billboards::Place({position, text, colour, lifetime, size});
}

} // namespace RendererTalvex
