/*
 * Keeps a list of renderables and draws it through the current scene's camera. Each renderable
 * stores a pointer to its scene and its own index in the list, which makes removal possible
 * without a search; whatever moves entries must therefore renumber them. Update sorts, Render
 * prepares the camera and view transforms, and DrawListed walks the list. While that walk runs,
 * removals leave null gaps and additions go behind the walked part, and CloseGaps tidies up
 * afterwards.
 */
#include "engine/render/RenderScene.h"

#include "engine/render/Renderer.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"

#include <algorithm>

namespace Tessaly {
namespace {

// SetTransform kinds.
constexpr int32_t kWorld = 0;
constexpr int32_t kView = 1;
constexpr int32_t kProjection = 2;

} // namespace

RenderScene::~RenderScene()
{
    ScopedLock hold(*this);
    for (IRenderable* renderable : m_renderables)
        if (renderable)
            renderable->Scene.store(nullptr);
}

RenderScene* RenderScene::Make()
{
    if (RenderScene* scene = GetPlugin<RenderScene>())
        return scene;
    auto* scene = new RenderScene();
    scene->Start();
    return scene;
}

void RenderScene::Update()
{
    ScopedLock hold(*this);
    // Sorting during a pass would move entries under the loop in DrawListed, and the comparison
    // would dereference the null gaps.
    if (m_drawing)
        return;
    std::sort(m_renderables.begin(), m_renderables.end(),
              [](const IRenderable* a, const IRenderable* b) { return a->SortKey < b->SortKey; });
    for (std::size_t i = 0; i < m_renderables.size(); ++i)
        m_renderables[i]->m_sceneIndex = uint32_t(i);
}

void RenderScene::Uninit()
{
    {
        // The block ends the lock before the base class stops. RemoveRenderable takes it again on
        // the same thread, so the lock has to be re-entrant.
        ScopedLock hold(*this);
        // Working from the back means no other entry has to move. During a pass the removal only
        // nulls the entry, and the next round pops it.
        while (!m_renderables.empty()) {
            IRenderable* last = m_renderables.back();
            if (last)
                RemoveRenderable(last);
            else
                m_renderables.pop_back();
        }
    }
    PluginNode::Uninit();
}

void RenderScene::Render()
{
    Renderer* renderer = Renderer::Instance();
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!renderer || !scene || m_drawing)
        return;
    ScopedFreeze freeze(*scene);
    m_camera = scene->GetCamera();
    if (!m_camera)
        return;
    m_camera->PrepareForDrawing();
    const uint32_t mask = uint32_t(renderer->GetMask());
    if (mask == 0)
        return;
    renderer->UpdateFrameConstants();
    ScopedLock hold(*this);
    renderer->SetTransform(kView, m_camera->View);
    renderer->SetTransform(kProjection, m_camera->Projection);
    DrawListed(mask);
}

void RenderScene::DrawListed(uint32_t mask)
{
    Renderer* renderer = Renderer::Instance();
    m_drawing = true;
    // Fixed before the loop, so a renderable appended by another's Render lands at or beyond this
    // index and waits for the next pass. Access by index also survives the vector growing.
    m_passCount = m_renderables.size();
    Matrix4 world;
    for (std::size_t i = 0; i < m_passCount; ++i) {
        IRenderable* renderable = m_renderables[i];
        // An entry is null when a renderable drawn earlier in this pass removed it.
        if (!renderable || (renderable->RenderMask & mask) == 0)
            continue;
        if (!Camera::BoxInFrustum(m_camera, renderable->GetBoundingCorners()))
            continue;
        renderer->SetTransform(kWorld, renderable->GetWorldMatrix(world));
        renderable->Render();
    }
    m_drawing = false;
    if (m_gaps)
        CloseGaps();
}

void RenderScene::AddRenderable(IRenderable* renderable)
{
    if (!renderable)
        return;
    RenderScene* previous = renderable->Scene.load();
    if (previous == this)
        return;
    // Done before this scene's lock is taken, so this call does not itself hold two scene locks at
    // once.
    if (previous)
        previous->RemoveRenderable(renderable);
    ScopedLock hold(*this);
    // Listed meanwhile by another thread: left where it is.
    if (renderable->Scene.load())
        return;
    Append(renderable);
}

void RenderScene::Append(IRenderable* renderable)
{
    renderable->m_sceneIndex = uint32_t(m_renderables.size());
    m_renderables.push_back(renderable);
    renderable->Scene.store(this);
}

void RenderScene::RemoveRenderable(IRenderable* renderable)
{
    if (!renderable)
        return;
    ScopedLock hold(*this);
    // m_sceneIndex is an index into the list of the scene named by Scene, so it may be used only
    // after this test.
    if (renderable->Scene.load() != this)
        return;
    renderable->Scene.store(nullptr);
    const std::size_t index = renderable->m_sceneIndex;
    if (m_drawing && index < m_passCount) {
        m_renderables[index] = nullptr;
        m_gaps = true;
        return;
    }
    // The last entry fills the hole: removing B from A B C D gives A D C. The sort order is lost
    // until the next Update. During a pass this is reached only for entries beyond m_passCount, so
    // the walked part stays put.
    IRenderable* last = m_renderables.back();
    m_renderables[index] = last;
    last->m_sceneIndex = uint32_t(index);
    m_renderables.pop_back();
}

void RenderScene::CloseGaps()
{
    // Erasing instead of swapping keeps the sort order: A, null, C becomes A, C, and C's index
    // goes from 2 to 1.
    m_renderables.erase(std::remove(m_renderables.begin(), m_renderables.end(), nullptr), m_renderables.end());
    for (std::size_t i = 0; i < m_renderables.size(); ++i)
        m_renderables[i]->m_sceneIndex = uint32_t(i);
    m_gaps = false;
}

std::vector<IRenderable*> RenderScene::GetRenderables()
{
    ScopedLock hold(*this);
    return m_renderables;
}

std::size_t RenderScene::GetRenderableCount()
{
    ScopedLock hold(*this);
    return m_renderables.size();
}

} // namespace Tessaly
