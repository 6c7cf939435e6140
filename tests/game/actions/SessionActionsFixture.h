// The action tests in the session harness (the program's tree over the sample packs): creatures
// with the warden's model (a game surface material) in the main scene, their action sets stepped
// by hand, the effect calls a test's script records in `fx`, and the overlay of a character's
// material.
#pragma once
#include "tests/game/mapobjects/MapObjectsFixture.h"

#include "engine/runtime/text/Format.h"
#include "game/actions/ActionSet.h"
#include "game/render/QuorlMaterialInstance.h"

#include <string>

class SessionActions : public MapObjects {
protected:
    static constexpr float kStep = 1.0f / 60.0f;

    // A creature of the type with the warden's model, entered into the main scene.
    Character* EnterCreature(const char* name, int32_t networkId, int32_t type)
    {
        auto* creature = Enter<Character>(name, networkId, "Character");
        Run(Format("local c = gSceneManager['%s']; c.CreatureType = %d; c.Model = 'warden'", name, type));
        Frame(0.01);
        return creature;
    }
    // The effect calls recorded since the last call, joined by spaces; the record is emptied.
    static std::string Effects()
    {
        const std::string calls = Evaluate("table.concat(fx, ' ')").ToStdString();
        Run("fx = {}");
        return calls;
    }
    // Updates of the set of `dt` each, each resolving the requests (as a player's set does).
    static void Steps(Character& character, int count, float dt = kStep)
    {
        for (int i = 0; i < count; ++i) {
            character.GetActionSet().m_resolveTimer = 0.0f;
            character.GetActionSet().Update(dt, true);
        }
    }
    static int32_t StateOf(Character& character, int32_t id)
    {
        const Actions::Action* action = character.GetActionSet().FindRunning(id);
        return action ? action->m_state : -1;
    }
    static QuorlMaterialInstance* Overlay(Character& character)
    {
        SkinModelInstance* model = character.GetSkinModel();
        return model ? dynamic_cast<QuorlMaterialInstance*>(model->GetMaterialInstance()) : nullptr;
    }
    // The overlay's blend material's name; empty for none.
    static std::string BlendName(Character& character)
    {
        QuorlMaterialInstance* overlay = Overlay(character);
        auto* blend = overlay ? dynamic_cast<ResourceInstance*>(overlay->BlendMaterial) : nullptr;
        Resource* master = blend ? dynamic_cast<Resource*>(blend->GetMaster()) : nullptr;
        return master ? master->GetName().c_str() : "";
    }
};
