// Weapons in a small scene tree with the game session: characters that hold weapons, recording
// skinned models, effect templates, sounds that record what they are asked, a driven frame time and
// ground for the landing point.
#pragma once
#include "SceneTestSupport.h"

#include "tests/support/RecordingSkinModel.h"
#include "engine/model/SkinModel.h"
#include "engine/audio/Sound.h"
#include "engine/physics/PhysicManager.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/QuorlMaterial.h"
#include "game/session/Game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace WeaponTests {

// A sound of a given length whose instances record their plays and stops.
class RecordingSound : public Tessaly::Sound {
    TESSALY_CLASS(RecordingSound)

public:
    const char* GetInstanceTypeKey() const override { return "RecordingSoundInstance"; }
    float GetLength() override { return length; }
    void ApplySpeed() override { ++speedApplied; }
    float length = 0.0f;
    int speedApplied = 0;
};

class RecordingSoundInstance : public Tessaly::SoundInstance {
    TESSALY_CLASS(RecordingSoundInstance)

public:
    struct Call {
        std::string what;
        Tessaly::Vector3 at;
    };
    void Play(bool loop) override { calls.push_back({loop ? "loop" : "play", {0.0f, 0.0f, 0.0f}}); }
    void PlayAt(const Tessaly::Vector3& position) override { calls.push_back({"at", position}); }
    void Stop(float fade) override { calls.push_back({fade == 0.0f ? "stop" : "fade", {0.0f, 0.0f, 0.0f}}); }
    std::vector<Call> calls;
};

// Physics whose only body is the ground plane y = `height`, hit from above (collision group 32 rays).
class FlatGround : public Tessaly::PhysicManager {
public:
    PluginNode* RaycastClosest(const Tessaly::Vector3& from, const Tessaly::Vector3& to, int group, int mask,
                               RaycastResult* result, PluginNode*) override
    {
        groups.push_back(group);
        masks.push_back(mask);
        if (!withGround || from.y < height || to.y >= height)
            return nullptr;
        const float t = (from.y - height) / (from.y - to.y);
        result->hit = true;
        result->point = {from.x + (to.x - from.x) * t, height, from.z + (to.z - from.z) * t};
        result->normal = {0.0f, 1.0f, 0.0f};
        return nullptr;
    }
    bool withGround = true;
    float height = 0.0f;
    std::vector<int> groups;
    std::vector<int> masks;
};

// A recording skinned model made with the bones and animations set in `preset` when it is made
// (copies made for a holder's slot get them too).
class PresetModel : public TestSupport::RecordingSkinModel {
    TESSALY_CLASS(PresetModel)

public:
    struct Preset {
        std::vector<std::pair<std::string, Tessaly::Vector3>> bones;
        std::vector<float> animations;
    };
    PresetModel()
    {
        for (const auto& [name, position] : preset.bones)
            SetBone(name.c_str(), position, Tessaly::Quaternion::Identity);
        SetAnimationDurations(preset.animations);
    }
    static inline Preset preset;
};

inline double g_frameSeconds = 0.0;

inline double DrivenFrameSeconds()
{
    return g_frameSeconds;
}

class WeaponFixture : public SceneTest::SceneFixture {
protected:
    WeaponFixture() { endHeldObjects = true; }
    void RegisterMore(Tessaly::PluginNode* sceneNode) override
    {
        game = Tessaly::RegisterPlugin<Game>(root);
        weapons = Tessaly::RegisterPlugin<WeaponManager>(root);
        Tessaly::RegisterPlugin<Inventory>(root);
        Tessaly::RegisterPlugin<Character>(sceneNode);
        Tessaly::RegisterPlugin<Player>(sceneNode);
        Tessaly::RegisterPlugin<EffectEntity>(sceneNode);
        Tessaly::RegisterPlugin<EffectEntityTemplate>(root);
        Tessaly::RegisterPlugin<EffectEntityTemplateInstance>(root);
        Tessaly::RegisterPlugin<TestSupport::RecordingSkinModel>(root);
        Tessaly::RegisterPlugin<PresetModel>(root);
        Tessaly::RegisterPlugin<Tessaly::SkinModel>(root);
        Tessaly::RegisterPlugin<Tessaly::QuorlMaterial>(root);
        Tessaly::RegisterPlugin<RecordingSound>(root);
        Tessaly::RegisterPlugin<RecordingSoundInstance>(root);
    }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        scene->SetCamera(Make<Tessaly::Camera>("Eye"));
        g_frameSeconds = 0.0;
        PresetModel::preset = {};
        Tessaly::Resource::SetFrameTimeSource(&DrivenFrameSeconds);
    }
    void TearDown() override
    {
        Tessaly::Resource::SetFrameTimeSource(nullptr);
        manager->Stop();
        manager->Uninit();
        weapons->Stop();  // deletes the weapons the test made through the manager
        SceneTest::SceneFixture::TearDown();
    }

    // A character at the origin facing +z, taken in by the scene.
    template <typename T = Character>
    T* Enter(const char* name, int32_t creatureType = 5, const Tessaly::Vector3& position = {0.0f, 0.0f, 0.0f})
    {
        T* character = Make<T>(name);
        character->CreatureType = creatureType;
        character->Pos = position;
        scene->AddObject(character);
        manager->Update();
        return character;
    }
    // A recording skinned model bound to the slot of that attribute.
    static TestSupport::RecordingSkinModel* BindModel(Character& character, Tessaly::PluginNode*& slot,
                                                  const char* attribute, int index = 0)
    {
        auto* model = Tessaly::GetPlugin<TestSupport::RecordingSkinModel>();
        character.SetResource(&slot, model, Tessaly::Scriptable::FindAttribute(&character, attribute), index);
        model->Delete();  // the slot's holder keeps it
        return dynamic_cast<TestSupport::RecordingSkinModel*>(slot);
    }
    // A skinned master whose Material is the game's surface material: its models make their own copy.
    Tessaly::SkinModel* SurfacedMaster()
    {
        auto* master = Make<Tessaly::SkinModel>("surfaced");
        auto* material = Make<Tessaly::QuorlMaterial>("surface");
        master->SetMaterialCB(Tessaly::SValue(static_cast<Tessaly::Scriptable*>(material)), 0);
        return master;
    }
    // A weapon with a preset model as its WeaponModel when `withModel`.
    Weapon* MakeWeapon(const char* name, bool withModel = false)
    {
        Weapon* weapon = Make<Weapon>(name);
        if (withModel) {
            auto* model = Tessaly::GetPlugin<PresetModel>();
            Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(static_cast<Tessaly::Scriptable*>(model)), weapon,
                                                   "WeaponModel", 0);
            model->Delete();  // the weapon keeps it
        }
        return weapon;
    }
    // The weapon put into the holder's Weapon slot (attached at once); its instance.
    static WeaponInstance* Arm(Character& holder, Weapon& weapon)
    {
        holder.SetResource(&holder.Weapon, &weapon, Tessaly::Scriptable::FindAttribute(&holder, "Weapon"), 0);
        return dynamic_cast<WeaponInstance*>(holder.Weapon);
    }
    // A recording sound master of that length bound into the weapon's sound attribute.
    RecordingSound* BindSound(Weapon& weapon, const char* attribute, float length)
    {
        RecordingSound* sound = Make<RecordingSound>(attribute);
        sound->length = length;
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(static_cast<Tessaly::Scriptable*>(sound)), &weapon,
                                               attribute, 0);
        return sound;
    }
    static RecordingSoundInstance* Recorder(Tessaly::PluginNode* slot)
    {
        return dynamic_cast<RecordingSoundInstance*>(slot);
    }
    EffectEntityTemplate* Template(const char* name, float life = 5.0f)
    {
        EffectEntityTemplate* effect = Make<EffectEntityTemplate>(name);
        effect->LifeTime = life;
        return effect;
    }
    // One step of `seconds` for the effect alone.
    static void TickEffect(EffectEntity& effect, double seconds)
    {
        g_frameSeconds = seconds;
        effect.Tick();
        g_frameSeconds = 0.0;
    }
    // The effect's life ends at once: taken into the scene first, it leaves it.
    void EndEffect(EffectEntity& effect)
    {
        manager->Update();
        effect.Stop(0.0f);
        TickEffect(effect, 0.1);
    }
    // One frame of `seconds` for the weapon instance alone, with the holder marked moved.
    static void Step(WeaponInstance& instance, double seconds)
    {
        g_frameSeconds = seconds;
        if (Character* holder = instance.GetHolder())
            holder->m_pendingChanges = Tessaly::Entity::CHANGE_ALL;
        instance.Update();
        g_frameSeconds = 0.0;
    }
    // One recompute of the muzzle, with the holder marked moved.
    static void Recompute(WeaponInstance& instance)
    {
        if (Character* holder = instance.GetHolder())
            holder->m_pendingChanges = Tessaly::Entity::CHANGE_ALL;
        instance.UpdateWorldMatrix();
    }
    static void ExpectNear(const Tessaly::Vector3& actual, const Tessaly::Vector3& expected, float tolerance,
                           const std::string& what)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
        EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
        EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
    }

    Game* game = nullptr;
    WeaponManager* weapons = nullptr;
};

} // namespace WeaponTests
