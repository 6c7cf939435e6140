// The fixture of the handlers that hit other actors (melee strikes, charges): the weapons' scene
// tree with the network manager, the achievements and actions managers and map actors, a
// ground-plane physics world of round bodies (World), the recording script manager, and
// characters and map actors in the scene and the level, ready to be hit.
#pragma once
#include "RecordingScripts.h"
#include "tests/game/combat/ShotFixture.h"
#include "tests/game/online/NetworkPeer.h"

#include "game/actions/ActionSet.h"
#include "game/actions/ActionsManager.h"
#include "game/mapobjects/MapActor.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/world/Map.h"

#include <memory>
#include <vector>

namespace ActionTests {

template <typename World = WeaponTests::ShotWorld>
class HitFixture : public WeaponTests::WeaponFixture {
protected:
    void RegisterMore(Tessaly::PluginNode* sceneNode) override
    {
        WeaponFixture::RegisterMore(sceneNode);
        network = Tessaly::RegisterPlugin<NetworkManager>(root);
        Tessaly::RegisterPlugin<AchievementsManager>(root);
        actions = Tessaly::RegisterPlugin<Actions::ActionsManager>(root);
        Tessaly::RegisterPlugin<MapActor>(sceneNode);
    }
    void SetUp() override
    {
        WeaponFixture::SetUp();
        physics = new World();
        physics->SetEnabled(true);
        scripts = std::make_unique<RecordingScripts>();
    }
    void TearDown() override
    {
        for (Character* character : characters)
            character->GetActionSet().Reset();
        peer_.reset();
        scripts.reset();
        WeaponFixture::TearDown();
        delete physics;
    }
    void Ready()
    {
        actions->SortActions();
        actions->Initialize();
    }
    // A character of the type and team at `position` facing +z, in the scene and the level under a
    // new network id, with 100 health and a model of 1 s animations, ready to be hit.
    template <typename T = Character>
    T* Fighter(const char* name, int32_t type, int32_t team, const Tessaly::Vector3& position)
    {
        T* character = Enter<T>(name, type, position);
        character->NetworkID = ++lastNetworkId;
        Tessaly::Map::RegisterGameActor(character);
        character->TeamID = team;
        character->Health = 100.0f;
        character->m_maxHealth = 100.0f;
        character->m_actionSet.m_hitFactor = 1.0f;
        BindModel(*character, character->Model, "Model")->SetAnimationDurations(std::vector<float>(30, 1.0f));
        character->GetActionSet().SetOwner(character);
        character->GetActionSet().Reset();
        characters.push_back(character);
        return character;
    }
    // A map actor of the key at `position`, in the scene and the level under a new network id,
    // destroyable, with `health` and a round body of radius 0.5 in the physics world.
    template <typename T = MapActor>
    T* Prop(const char* name, const Tessaly::Vector3& position, float health = 50.0f)
    {
        T* actor = Make<T>(name);
        actor->NetworkID = ++lastNetworkId;
        actor->Pos = position;
        scene->AddObject(actor);
        manager->Update();
        Tessaly::Map::RegisterGameActor(actor);
        actor->Destroyable = true;
        actor->Health = health;
        physics->bodies.push_back({actor, 0.5f, 2});
        return actor;
    }
    static int32_t StateOf(Character& character, int32_t id)
    {
        const Actions::Action* action = character.GetActionSet().FindRunning(id);
        return action ? action->m_state : -1;
    }
    TestSupport::NetworkPeer& Peer()
    {
        if (!peer_)
            peer_ = std::make_unique<TestSupport::NetworkPeer>(*network);
        return *peer_;
    }

    NetworkManager* network = nullptr;
    Actions::ActionsManager* actions = nullptr;
    World* physics = nullptr;
    std::unique_ptr<RecordingScripts> scripts;
    std::vector<Character*> characters;
    std::unique_ptr<TestSupport::NetworkPeer> peer_;
    int32_t lastNetworkId = 20;
};

} // namespace ActionTests
