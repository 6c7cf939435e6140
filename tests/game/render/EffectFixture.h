// The effect tests' fixture: a small scene tree with effect entities, mesh bullets, characters and
// effect templates, a frame step the test sets, a script manager that records the texts it is
// given, and a switchable test resource whose instance counts its "Enabled" writes.
#pragma once
#include "SceneTestSupport.h"

#include "engine/resource/Actor.h"
#include "engine/resource/EntityResource.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/render/EffectEntity.h"
#include "game/mapobjects/VolatileMapObject.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/MeshBullet.h"
#include "game/session/Game.h"
#include "game/world/GroundMesh.h"
#include "tests/support/FixedFrameStep.h"

#include <string>
#include <vector>

namespace EffectTest {

// Records the texts handed to it instead of running them.
class RecordingScripts : public Tessaly::ScriptManager {
    TESSALY_CLASS_AS(RecordingScripts, "ScriptManager")

public:
    void DoString(const char* text, Tessaly::PluginNode* context, bool, float) override
    {
        runs.push_back({text, context});
    }
    void RunNow(const char* text, Tessaly::PluginNode* context) override { runs.push_back({text, context}); }
    struct Run {
        std::string text;
        Tessaly::PluginNode* context;
    };
    static inline std::vector<Run> runs;
};

// A resource whose instance is switched through "Enabled" and keeps a transform of its own.
class Switch : public Tessaly::EntityResource {
    TESSALY_CLASS(Switch)

public:
    const char* GetInstanceTypeKey() const override { return "SwitchInstance"; }
};

class SwitchInstance : public Tessaly::TransformableEntityResourceInstance {
    TESSALY_CLASS(SwitchInstance)

public:
    void RegisterMembers(const char* key) override
    {
        TransformableEntityResourceInstance::RegisterMembers(key);
        Declare(key, "Enabled", Enabled, &SwitchInstance::SetEnabledCB);
    }
    void SetEnabledCB(const SValue& value, int)
    {
        Enabled = value.ToBool();
        writes.push_back(Enabled);
        const auto* entity = dynamic_cast<const Tessaly::Entity*>(GetOwner());
        heldOutAtWrites.push_back(entity && entity->m_bodiesHeldOut);
    }
    bool Enabled = false;
    std::vector<bool> writes;
    // Whether the owner held its physics bodies out at each of those writes.
    std::vector<bool> heldOutAtWrites;
};

class EffectFixture : public SceneTest::SceneFixture {
protected:
    EffectFixture() { endHeldObjects = true; }
    void RegisterMore(Tessaly::PluginNode* sceneNode) override
    {
        Tessaly::RegisterPlugin<RecordingScripts>(root);
        game = Tessaly::RegisterPlugin<Game>(root);
        weapons = Tessaly::RegisterPlugin<WeaponManager>(root);
        network = Tessaly::RegisterPlugin<NetworkManager>(root);
        Tessaly::RegisterPlugin<Inventory>(root);
        Tessaly::RegisterPlugin<Tessaly::Actor>(sceneNode);
        Tessaly::RegisterPlugin<GameActor>(sceneNode);
        Tessaly::RegisterPlugin<Character>(sceneNode);
        Tessaly::RegisterPlugin<EffectEntity>(sceneNode);
        Tessaly::RegisterPlugin<MeshBullet>(sceneNode);
        Tessaly::RegisterPlugin<VolatileMapObject>(sceneNode);
        Tessaly::RegisterPlugin<GroundMesh>(sceneNode);
        Tessaly::RegisterPlugin<EffectEntityTemplate>(root);
        Tessaly::RegisterPlugin<EffectEntityTemplateInstance>(root);
        Tessaly::RegisterPlugin<Switch>(root);
        Tessaly::RegisterPlugin<SwitchInstance>(root);
    }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        scene->SetCamera(Make<Tessaly::Camera>("Eye"));  // the scene updates its objects only with a camera
        RecordingScripts::runs.clear();
        step = std::make_unique<FixedFrameStep>(0.0);
    }
    void TearDown() override
    {
        step.reset();
        EffectEntityTemplate::ClearPrototypes();
        manager->Stop();
        manager->Uninit();
        weapons->Stop();
        SceneTest::SceneFixture::TearDown();
    }
    // Frames of `seconds`: the scene update takes requests in and ticks every object.
    void Frames(int count, double seconds)
    {
        FixedFrameStep::Set(seconds);
        for (int i = 0; i < count; ++i)
            manager->Update();
        FixedFrameStep::Set(0.0);
    }
    // An effect entity in the scene (taken in by a frame of 0), volatile as spawned ones are.
    EffectEntity* Enter(EffectEntity* effect)
    {
        scene->AddVolatileObject(effect);
        Frames(1, 0.0);
        return effect;
    }
    EffectEntity* NewEffect() { return Tessaly::GetPlugin<EffectEntity>(); }
    SwitchInstance* Slot(EffectEntity& effect, int index)
    {
        return dynamic_cast<SwitchInstance*>(effect.Resource[index]);
    }
    EffectEntityTemplate* Template(const char* name) { return Make<EffectEntityTemplate>(name); }
    // A started weapon that the test holds.
    Weapon* MakeWeapon(const char* name) { return Make<Weapon>(name); }

    Game* game = nullptr;
    WeaponManager* weapons = nullptr;
    NetworkManager* network = nullptr;
    std::unique_ptr<FixedFrameStep> step;
};

} // namespace EffectTest
