// The path task: a render task that solves, while the renderer draws, the path requests the AI
// manager selected in the previous frame, and sends the creature batch to the peers every half
// second of frames that solved a path. The AI manager's Start hands it to the render-task host and
// its Uninit takes it back.
//
// Only a renderer's frame keeps the AI manager's Update out of the pass (the renderer joins its
// tasks before it returns). Hosted otherwise, the task runs nothing and the manager runs the pass
// on the main thread at the start of its Update.
#pragma once
#include "engine/runtime/threads/IRendererTask.h"

#include <cstdint>

class AIManager;

class PathRenderTask : public Tessaly::IRendererTask {
public:
    static constexpr uint64_t kCreatureBatchPeriod = 500000;

    // `inRendererFrame`: whether a renderer hosts the task, so that Run may do the pass.
    PathRenderTask(AIManager& manager, bool inRendererFrame);

    // The pass, when a renderer hosts the task.
    void Run() override;
    bool IsInRendererFrame() const { return inRendererFrame_; }

    // Only in GS_GAME, with a selection and requests, on the host or offline: solves
    // min(requests, last selected index + 1) requests; then, once the manager's creature-batch
    // timer is past half a second, sends the batch and sets the timer back to 0.
    static void Pass(AIManager& manager);

private:
    AIManager& manager_;
    const bool inRendererFrame_;
};
