/*
 * Keeps the process-wide post-process object and draws a full-screen quad through the renderer.
 * The constructor publishes the object, onAllPluginsInit builds the vertex buffer once a renderer
 * exists, and SetupFullscreenPass binds and draws it. The buffer belongs to this object, which
 * destroys it in Stop or, failing that, in the destructor.
 */
#include "engine/render/PostProcess.h"

#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {

namespace {

ProcessInstance<PostProcess> g_postProcess;

struct QuadVertex {
    float x, y, z;
    uint32_t color;
    uint32_t color2;
    float u, v;
};
// Three floats, two 32-bit colours and two floats make 12 + 8 + 8 = 28 bytes, so no padding sits
// between vertices.
static_assert(sizeof(QuadVertex) == 28);

// v grows downwards.
const QuadVertex kQuad[PostProcess::kQuadVertices] = {
    {-1, -1, 0.5f, 0xFFFFFFFF, 0, 0, 1}, {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0, 0}, {1, -1, 0.5f, 0xFFFFFFFF, 0, 1, 1},
    {1, -1, 0.5f, 0xFFFFFFFF, 0, 1, 1},  {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0, 0}, {1, 1, 0.5f, 0xFFFFFFFF, 0, 1, 0},
};

} // namespace

PostProcess::PostProcess()
{
    g_postProcess.Set(this);
}

PostProcess::~PostProcess()
{
    if (QuadBuffer)
        QuadBuffer->Destroy();
    g_postProcess.Clear(this);
}

PostProcess* PostProcess::Instance()
{
    return g_postProcess.Get();
}

void PostProcess::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareMethod(key, "Draw", "()", "VOID", 0, &PostProcess::Draw_f);
}

void PostProcess::onAllPluginsInit()
{
    Renderer* renderer = Renderer::Instance();
    // The null test keeps a repeated call from replacing, and so leaking, a buffer already made.
    if (!QuadBuffer && renderer)
        QuadBuffer = renderer->CreateVertexBuffer(kQuadVertices, kQuadFormat, 0, kQuad);
}

void PostProcess::Stop()
{
    if (QuadBuffer)
        QuadBuffer->Destroy();
    // Destroy deletes the buffer, and the destructor tests this same pointer, so a stale value
    // would be deleted twice.
    QuadBuffer = nullptr;
}

void PostProcess::SetupFullscreenPass()
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    renderer->SetDepthFunc(8);
    renderer->SetPrimitiveType(3);
    renderer->SetVertexFormat(kQuadFormat, 0, 0);
    renderer->SetVertexBuffer(QuadBuffer, 0);
    renderer->Draw(kQuadVertices, 0);
}

SValue PostProcess::Draw_f(int, SValue*)
{
    SetupFullscreenPass();
    return SValue();
}

} // namespace Tessaly
