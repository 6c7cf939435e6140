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

void Reset()
{
    g_state = State{};
}

Tessaly::RenderScene& MainRenderScene()
{
    static Tessaly::RenderScene* standIn = Tessaly::RenderScene::Make();  // kept until the process ends
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    if (renderer && renderer->GetMainScene())
        return *renderer->GetMainScene();
    return *standIn;
}

void UpdateColorCorrection()
{
    ++g_state.colorCorrectionCopies;
}

} // namespace RendererTalvex
