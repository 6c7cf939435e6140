// A small tree for the action tests: the network manager, the actions manager with its data
// prototype, characters with recording skinned models, and both handler tables saved and restored
// around each test (tests install their own handlers).
#pragma once
#include "tests/support/RecordingSkinModel.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionsManager.h"
#include "game/characters/Character.h"
#include "game/online/NetworkManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ActionTests {

using namespace Actions;
using Tessaly::SValue;

// Keeps the state a test gives an action.
inline bool Hold(ActionSet&, Action&)
{
    return true;
}

inline bool Decline(ActionSet&, Action&)
{
    return false;
}

// A camera path file of `frames` frames at 2 frames a second.
inline std::string TwoFpsPath(int frames)
{
    std::string text = "Fps=2\n";
    for (int i = 0; i < frames; ++i)
        text += "cam_pos=[" + std::to_string(i) + ",0,0]\n";
    return text;
}

class ActionFixture : public testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t id = 0; id < kActionCount; ++id) {
            savedA_.push_back(GetHandler(HandlerTable::A, id));
            savedB_.push_back(GetHandler(HandlerTable::B, id));
        }
        root = new Tessaly::Plugins();
        network = Tessaly::RegisterPlugin<NetworkManager>(root);
        manager = Tessaly::RegisterPlugin<ActionsManager>(root);
        Tessaly::RegisterPlugin<Character>(root);
        Tessaly::RegisterPlugin<TestSupport::RecordingSkinModel>(root);
        RegisterMore();
        Tessaly::BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
    }
    void TearDown() override
    {
        for (Character* character : characters) {
            character->GetActionSet().Reset();
            character->Delete();
        }
        for (TestSupport::RecordingSkinModel* model : models)
            model->Delete();
        root->Uninit();
        root->Delete();
        for (int32_t id = 0; id < kActionCount; ++id) {
            SetHandler(HandlerTable::A, id, savedA_[std::size_t(id)]);
            SetHandler(HandlerTable::B, id, savedB_[std::size_t(id)]);
        }
    }

    // Further plug-ins of a fixture, registered before the tree starts.
    virtual void RegisterMore() {}

    // Every id of both tables runs `handler`.
    static void InstallEverywhere(ActionHandler handler)
    {
        for (int32_t id = 0; id < kActionCount; ++id) {
            SetHandler(HandlerTable::A, id, handler);
            SetHandler(HandlerTable::B, id, handler);
        }
    }

    // A character of the type with a recording model of animations of the given lengths.
    template <typename T = Character>
    T* MakeCharacter(int32_t creatureType, std::vector<float> animations = {1.0f, 1.0f, 1.0f, 1.0f})
    {
        auto* character = Tessaly::GetPlugin<T>();
        character->CreatureType = creatureType;
        auto* model = Tessaly::GetPlugin<TestSupport::RecordingSkinModel>();
        model->SetAnimationDurations(std::move(animations));
        character->Model = model;
        character->NetworkID = 40 + int32_t(characters.size());
        character->GetActionSet().SetOwner(character);
        characters.push_back(character);
        models.push_back(model);
        return character;
    }

    ActionData* Register(int32_t creatureType, int32_t id, int32_t priority)
    {
        ActionData* data = manager->RegisterAction(id, creatureType);
        data->Priority = priority;
        return data;
    }
    void Ready()
    {
        manager->SortActions();
        manager->Initialize();
    }

    static int32_t StateOf(ActionSet& set, int32_t id)
    {
        Action* action = set.FindRunning(id);
        return action ? action->m_state : -1;
    }

    Tessaly::Plugins* root = nullptr;
    NetworkManager* network = nullptr;
    ActionsManager* manager = nullptr;
    std::vector<Character*> characters;
    std::vector<TestSupport::RecordingSkinModel*> models;

private:
    std::vector<ActionHandler> savedA_;
    std::vector<ActionHandler> savedB_;
};

} // namespace ActionTests
