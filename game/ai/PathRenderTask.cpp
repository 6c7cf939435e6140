/*
 * Runs the AI manager's path pass once its conditions hold, then sends the creature states when
 * their timer is due. Run leaves the pass out when no renderer hosts the task.
 */
#include "game/ai/PathRenderTask.h"

#include "engine/runtime/app/Profiler.h"
#include "game/ai/AIManager.h"
#include "game/online/NetworkManager.h"
#include "game/session/Game.h"
#include "platform/Thread.h"

#include <algorithm>

PathRenderTask::PathRenderTask(AIManager& manager, bool inRendererFrame)
    : manager_(manager), inRendererFrame_(inRendererFrame)
{
}

void PathRenderTask::Run()
{
    if (inRendererFrame_)
        Pass(manager_);
}

void PathRenderTask::Pass(AIManager& manager)
{
    TESSALY_PROFILE_SCOPE("PathRenderTask::Run");
    const Game* game = Game::Instance();
    if (!game || game->GetState() != GS_GAME)
        return;
    const int32_t lastSelected = manager.GetLastSelectedIndex();
    const int32_t requests = manager.GetRequestsThisFrame();
    if (lastSelected < 0 || requests == 0)
        return;
    NetworkManager* network = NetworkManager::Instance();
    if (network && !network->HasAuthority())
        return;
    manager.ProcessPathRequests(std::min(requests, lastSelected + 1));
    // The early returns above skip this too, so a batch goes out only in a pass that reached
    // ProcessPathRequests. Offline nothing is sent, but the timer is still reset.
    if (manager.GetCreatureBatchTimer() > kCreatureBatchPeriod) {
        if (network)
            network->SendCreatureStates(manager.GetEntries());
        manager.SetCreatureBatchTimer(0);
    }
}
