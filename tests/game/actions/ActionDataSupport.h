// Action data for the handler tests: registered for a creature type with its animations and
// parameters 0 onward, and its priority.
#pragma once
#include "game/actions/ActionData.h"
#include "game/actions/ActionsManager.h"

#include <cstdint>
#include <vector>

namespace ActionTests {

inline Actions::ActionData* RegisterData(Actions::ActionsManager& actions, int32_t type, int32_t id,
                                         const std::vector<int32_t>& animations, const std::vector<float>& params,
                                         int32_t priority)
{
    Actions::ActionData* data = actions.RegisterAction(id, type);
    data->Priority = priority;
    for (int32_t animation : animations)
        data->AddAnimation(animation);
    for (std::size_t i = 0; i < params.size(); ++i)
        data->SetParam(int32_t(i), params[i]);
    return data;
}

} // namespace ActionTests
