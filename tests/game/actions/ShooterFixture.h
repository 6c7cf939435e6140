// Shooting actions in the weapons' scene tree with the shot manager and the actions manager:
// action data, shooters with recording skinned models and weapons, requests, frames that advance
// every held weapon's timer as far as the set, and the shots and requests the handlers make.
#pragma once
#include "ActionDataSupport.h"
#include "RecordingScripts.h"
#include "tests/game/combat/ShotFixture.h"

#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ActionsManager.h"
#include "game/ai/AIController.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ShooterTests {

using namespace Tessaly;
using namespace Actions;
using namespace WeaponTests;

using CallKind = TestSupport::RecordingSkinModel::CallKind;

// The frame of the shooting tests.
inline constexpr float kFrame = 1.0f / 60.0f;

struct Shot {
    const Character* shooter;
    uint32_t id;
    Vector3 target;
};
inline std::vector<Shot> g_shots;

inline void RecordShot(const Character& shooter, uint32_t id, const Vector3& target)
{
    g_shots.push_back({&shooter, id, target});
}

struct Requested {
    int32_t id;
    uint32_t words[2];
};
inline std::vector<Requested> g_requests;

inline void RecordRequest(const ActionSet&, int32_t id, const uint32_t* words)
{
    g_requests.push_back({id, {words ? words[0] : 0u, words ? words[1] : 0u}});
}

class ShooterFixture : public ShotFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        ShotFixture::RegisterMore(sceneNode);
        RegisterPlugin<NetworkManager>(root);
        RegisterPlugin<AchievementsManager>(root);
        actions = RegisterPlugin<ActionsManager>(root);
    }
    void SetUp() override
    {
        ShotFixture::SetUp();
        g_shots.clear();
        g_requests.clear();
        SetShotListener(&RecordShot);
        ActionSet::SetRequestListener(&RecordRequest);
    }
    void TearDown() override
    {
        SetShotListener(nullptr);
        ActionSet::SetRequestListener(nullptr);
        for (Character* character : characters) {
            character->GetActionSet().Reset();
            if (std::find(controllers.begin(), controllers.end(), character->m_aiController) != controllers.end())
                character->m_aiController = nullptr;
        }
        for (AIController* controller : controllers) {
            controller->GetTargets().Clear();
            controller->Delete();
        }
        if (scripts)
            scripts->Delete();
        ShotFixture::TearDown();
    }
    ActionData* Data(int32_t type, int32_t id, std::vector<int32_t> animations, std::vector<float> params,
                     int32_t priority = 5)
    {
        return ActionTests::RegisterData(*actions, type, id, animations, params, priority);
    }
    void Ready()
    {
        actions->SortActions();
        actions->Initialize();
    }
    // A character of the type with a recording model whose animation i lasts animations[i], holding
    // `weapon` when given.
    template <typename T = Character>
    T* Shooter(const char* name, int32_t type, std::vector<float> animations, Weapon* weapon)
    {
        T* character = Enter<T>(name, type);
        character->NetworkID = ++lastNetworkId;
        BindModel(*character, character->Model, "Model")->SetAnimationDurations(std::move(animations));
        if (weapon)
            Arm(*character, *weapon);
        character->GetActionSet().SetOwner(character);
        character->GetActionSet().Reset();
        characters.push_back(character);
        return character;
    }
    // The weapon put into the holder's secondary slot; its instance.
    static WeaponInstance* ArmSecondary(Character& holder, Weapon& weapon, int32_t slot)
    {
        holder.SetResource(&holder.SecondaryWeapons[slot], &weapon,
                           Scriptable::FindAttribute(&holder, "SecondaryWeapons"), slot);
        return dynamic_cast<WeaponInstance*>(holder.SecondaryWeapons[slot]);
    }
    // An AI controller whose current target is `target`, for the character.
    void GiveTarget(Character& character, GameActor* target)
    {
        auto* controller = new AIController();
        controller->GetTargets().SetSingle(target, 0);
        character.m_aiController = controller;
        controllers.push_back(controller);
    }
    // A script manager that records the texts it is asked to run, until the test ends.
    ActionTests::RecordingScripts& RecordScripts()
    {
        if (!scripts)
            scripts = new ActionTests::RecordingScripts();
        return *scripts;
    }
    // Every held weapon ready to shoot again: its timer past its interval.
    static void Ready(Character& character)
    {
        ForEachWeapon(character, [](WeaponInstance& weapon) { weapon.SetShotTimer(10000000); });
    }
    static void Request(Character& character, int32_t id, uint32_t word0, uint32_t word1)
    {
        const uint32_t words[2] = {word0, word1};
        character.GetActionSet().Request(id, words);
    }
    // One update of `dt` with every held weapon's timer advanced as far, in whole microseconds
    // rounded as the weapon's own update rounds them.
    static void Step(Character& character, float dt, bool everyFrame = false)
    {
        ForEachWeapon(character, [dt](WeaponInstance& weapon) {
            weapon.SetShotTimer(weapon.GetShotTimer() + std::llround(double(dt) * 1e6));
        });
        character.GetActionSet().Update(dt, everyFrame);
    }
    template <typename Visit>
    static void ForEachWeapon(Character& character, Visit visit)
    {
        if (auto* instance = dynamic_cast<WeaponInstance*>(character.Weapon))
            visit(*instance);
        for (PluginNode* slot : character.SecondaryWeapons)
            if (auto* instance = dynamic_cast<WeaponInstance*>(slot))
                visit(*instance);
    }
    static int32_t StateOf(Character& character, int32_t id)
    {
        const Action* action = character.GetActionSet().FindRunning(id);
        return action ? action->m_state : -1;
    }
    int ShotsOf(const Character* shooter) const
    {
        int count = 0;
        for (const Shot& shot : g_shots)
            count += shot.shooter == shooter ? 1 : 0;
        return count;
    }
    // The facing direction's heading in degrees.
    static float FacingDegrees(Character& character)
    {
        const Vector2 facing = character.GetActionSet().m_facingDirection;
        return std::atan2(facing.x, facing.y) * 57.29578f;
    }
    std::vector<TestSupport::RecordingSkinModel::Call> Calls(Character& character, CallKind kind)
    {
        return TestSupport::Recorded(character.GetSkinModel())->CallsOf(kind);
    }

    ActionsManager* actions = nullptr;
    std::vector<Character*> characters;
    std::vector<AIController*> controllers;
    ActionTests::RecordingScripts* scripts = nullptr;
};

} // namespace ShooterTests
