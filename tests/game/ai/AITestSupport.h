// Shared support of the AI tests: a small scene tree with the game session, the network manager,
// actions and the AI manager (started and switched on), characters made without entering a scene,
// and a recording behaviour that can stand in for any registry name.
#pragma once
#include "SceneTestSupport.h"

#include "engine/runtime/plugins/Plugins.h"
#include "game/actions/ActionsManager.h"
#include "game/ai/AIController.h"
#include "game/ai/AIManager.h"
#include "game/ai/BehaviorRegistry.h"
#include "game/ai/IBehavior.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/mapobjects/MapActor.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "tests/game/online/NetworkPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AITest {

// Records what the controller does to it (in one list shared by every recorder) and, when asked,
// the owner's move and aim directions as its Update finds them.
class Recorder : public IBehavior {
public:
    Recorder(AIController* controller, const char* name) : IBehavior(controller, name) {}
    void Update(float) override
    {
        Events().push_back(m_name + ".Update");
        if (Character* owner = m_controller->GetOwner()) {
            seenMove = owner->GetActionSet().m_moveDirection;
            seenAim = owner->GetActionSet().m_facingDirection;
        }
        if (finishOnUpdate)
            SetDone();
    }
    void OnEnter(IBehavior* previous) override { Events().push_back(m_name + ".OnEnter(" + NameOf(previous) + ")"); }
    void OnExit() override { Events().push_back(m_name + ".OnExit"); }
    void OnResume(IBehavior* popped) override { Events().push_back(m_name + ".OnResume(" + NameOf(popped) + ")"); }
    void OnCovered(IBehavior* pushed) override { Events().push_back(m_name + ".OnCovered(" + NameOf(pushed) + ")"); }
    void SetParams(const char* text) override { Events().push_back(m_name + ".SetParams(" + text + ")"); }

    static std::vector<std::string>& Events()
    {
        static std::vector<std::string> events;
        return events;
    }
    static std::string NameOf(const IBehavior* behavior) { return behavior ? behavior->GetName() : "none"; }

    Tessaly::Vector2 seenMove{9.0f, 9.0f};
    Tessaly::Vector2 seenAim{9.0f, 9.0f};
    bool finishOnUpdate = false;
};

template <int Index>
IBehavior* MakeRecorder(AIController* controller)
{
    return new Recorder(controller, BehaviorRegistry::NameOf(Index));
}

template <std::size_t... Index>
void InstallRecorders(std::index_sequence<Index...>)
{
    (BehaviorRegistry::SetFactory(BehaviorRegistry::NameOf(int(Index)), &MakeRecorder<int(Index)>), ...);
}

// Recorders under every registry name but "RunPeriodicAction" (index 21), which keeps its class.
inline void InstallRecorders()
{
    InstallRecorders(std::make_index_sequence<21>());
}

class AIFixture : public SceneTest::SceneFixture {
protected:
    AIFixture() { endHeldObjects = true; }
    void RegisterMore(Tessaly::PluginNode* sceneNode) override
    {
        game = Tessaly::RegisterPlugin<Game>(root);
        network = Tessaly::RegisterPlugin<NetworkManager>(root);
        Tessaly::RegisterPlugin<Inventory>(root);
        Tessaly::RegisterPlugin<WeaponManager>(root);
        Tessaly::RegisterPlugin<Character>(sceneNode);
        Tessaly::RegisterPlugin<Player>(sceneNode);
        Tessaly::RegisterPlugin<MapActor>(sceneNode);
        actions = Tessaly::RegisterPlugin<Actions::ActionsManager>(root);
        ai = Tessaly::RegisterPlugin<AIManager>(root);
    }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        actions->Start();
        ai->Start();
        ai->Enabled = true;
        Recorder::Events().clear();
    }
    void TearDown() override
    {
        peer_.reset();
        for (int slot = 0; slot < Game::kPlayerSlots; ++slot)
            game->GetSlot(slot).ReleasePlayer();
        for (Character* enemy : game->GetActiveEnemies())
            game->UnregisterActiveEnemy(enemy);
        ai->Uninit();
        actions->Uninit();
        BehaviorRegistry::Clear();
        SceneTest::SceneFixture::TearDown();
    }
    // A character at (x, z) that is not in any scene, facing +z.
    template <typename T = Character>
    T* MakeCharacter(const char* name, float x = 0.0f, float z = 0.0f, int32_t team = 0)
    {
        T* character = Make<T>(name);
        character->Pos = {x, 0.0f, z};
        character->TeamID = team;
        character->m_forward = {0.0f, 1.0f};
        return character;
    }
    // A character with its controller from the manager.
    AIController* Controlled(Character* character)
    {
        character->m_aiController = ai->RegisterCharacter(character);
        return character->m_aiController;
    }
    // A player at (x, z) in the slot.
    Player* SlotPlayer(int slot, const char* name, float x, float z, int32_t team)
    {
        Player* player = MakeCharacter<Player>(name, x, z, team);
        player->CreatureType = 96;
        game->GetSlot(slot).SetPlayer(player);
        return player;
    }

    // The other machine of a network session, made on first use.
    TestSupport::NetworkPeer& Peer()
    {
        if (!peer_)
            peer_ = std::make_unique<TestSupport::NetworkPeer>(*network);
        return *peer_;
    }

    Game* game = nullptr;
    NetworkManager* network = nullptr;
    std::unique_ptr<TestSupport::NetworkPeer> peer_;
    Actions::ActionsManager* actions = nullptr;
    AIManager* ai = nullptr;
};

} // namespace AITest
