// A render scene ("RenderScene"): the list of renderables the renderer draws, sorted by SortKey once
// a frame and drawn once per render mask through the camera of the scene manager's current scene,
// each renderable culled by its mask and by its world box against the camera's view volume.
//
// Any thread may add and remove; Update and Render run on the main thread. The scene is its own
// lock and Render holds it for the whole pass, inside the current scene's freeze (lock order: the
// current scene's freeze, then a render scene's lock; nothing here takes them the other way round).
// A renderable added or removed during a pass (by a renderable's Render, on the main thread) takes
// effect after the pass: nothing is skipped or drawn twice.
#pragma once
#include "engine/render/IRenderable.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessaly {

class Camera;

class RenderScene : public PluginNode, public ICriticalSection {
    TESSALY_CLASS(RenderScene)

public:
    RenderScene() = default;
    // The renderables still listed forget this scene.
    ~RenderScene() override;

    // A started render scene of the class registered under "RenderScene", or of this class when
    // none is registered. The caller ends it with Uninit and Delete.
    static RenderScene* Make();

    const char* GetTypeName() const override { return "RenderScene"; }
    // Sorts the renderables by SortKey, ascending (equal keys in any order).
    void Update() override;
    // Removes every listed renderable, then stops.
    void Uninit() override;
    // Draws the listed renderables whose RenderMask shares a bit with the renderer's Mask and
    // whose box the current scene's camera may see. Nothing without a renderer, a current scene,
    // its camera, or with Mask 0.
    void Render();

    // Lists the renderable once; a renderable listed in another scene leaves it first.
    void AddRenderable(IRenderable* renderable);
    // Nothing (its Scene left as it is) when the renderable is not listed here.
    void RemoveRenderable(IRenderable* renderable);

    // The camera the last Render used.
    Camera* GetCamera() const { return m_camera; }
    void SetCamera(Camera* camera) { m_camera = camera; }
    // A copy of the list, in drawing order (for tools and tests).
    std::vector<IRenderable*> GetRenderables();
    std::size_t GetRenderableCount();

private:
    // Appends under the lock (held).
    void Append(IRenderable* renderable);
    // Closes the gaps removals left during a pass, keeping the order (lock held).
    void CloseGaps();
    void DrawListed(uint32_t mask);

    Camera* m_camera = nullptr;
    std::vector<IRenderable*> m_renderables;
    // While a pass draws: the entries it walks; removals from them leave a null gap.
    bool m_drawing = false;
    std::size_t m_passCount = 0;
    bool m_gaps = false;
};

} // namespace Tessaly
