// The main render scene, the list the renderer draws by render mask. Stand-in until render scenes
// draw: it keeps its camera and lists its renderables (in the order added) and draws nothing.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/render/IRenderable.h"

namespace Tessaly {

class PluginNode;

class RenderScene {
public:
    RenderScene() = default;
    // The renderables still listed forget this scene.
    ~RenderScene()
    {
        for (IRenderable* renderable : renderables_)
            renderable->m_scene = nullptr;
    }
    RenderScene(const RenderScene&) = delete;
    RenderScene& operator=(const RenderScene&) = delete;

    // Sorts the renderables for the frame (nothing to sort yet).
    void Update() { ++updates_; }
    // Draws the renderables whose mask shares a bit with `mask` (none exist yet).
    void Render(uint32_t mask) { lastMask_ = mask; ++renders_; }
    void SetCamera(PluginNode* camera) { camera_ = camera; }
    PluginNode* GetCamera() const { return camera_; }
    // Lists the renderable once; it leaves any other scene first.
    void AddRenderable(IRenderable* renderable)
    {
        if (!renderable || renderable->m_scene == this)
            return;
        if (renderable->m_scene)
            renderable->m_scene->RemoveRenderable(renderable);
        renderables_.push_back(renderable);
        renderable->m_scene = this;
    }
    // Nothing when the renderable is not listed here.
    void RemoveRenderable(IRenderable* renderable)
    {
        auto listed = std::find(renderables_.begin(), renderables_.end(), renderable);
        if (listed == renderables_.end())
            return;
        renderables_.erase(listed);
        renderable->m_scene = nullptr;
    }
    const std::vector<IRenderable*>& GetRenderables() const { return renderables_; }

    uint32_t GetUpdateCount() const { return updates_; }
    uint32_t GetRenderCount() const { return renders_; }
    uint32_t GetLastMask() const { return lastMask_; }

private:
    PluginNode* camera_ = nullptr;
    std::vector<IRenderable*> renderables_;
    uint32_t updates_ = 0;
    uint32_t renders_ = 0;
    uint32_t lastMask_ = 0;
};

} // namespace Tessaly
