// The main render scene, the list the renderer draws by render mask. Stand-in until render scenes
// and renderables exist: it keeps its camera and its renderables and draws nothing.
#pragma once
#include <cstdint>
#include <vector>

namespace Tessaly {

class PluginNode;

class RenderScene {
public:
    // Sorts the renderables for the frame (nothing to sort yet).
    void Update() { ++updates_; }
    // Draws the renderables whose mask shares a bit with `mask` (none exist yet).
    void Render(uint32_t mask) { lastMask_ = mask; ++renders_; }
    void SetCamera(PluginNode* camera) { camera_ = camera; }
    PluginNode* GetCamera() const { return camera_; }

    uint32_t GetUpdateCount() const { return updates_; }
    uint32_t GetRenderCount() const { return renders_; }
    uint32_t GetLastMask() const { return lastMask_; }

private:
    PluginNode* camera_ = nullptr;
    uint32_t updates_ = 0;
    uint32_t renders_ = 0;
    uint32_t lastMask_ = 0;
};

} // namespace Tessaly
