// The scenery actor of a level: a game actor that shows up to sixteen entity resources, can be made
// destroyable (health, a health bar over it, a damage flash, breakable meshes, a physics body, an
// explosion), can burn, and can be built from a MapActorTemplate, whose statements it runs on
// itself. Spawners and the other mission objects derive from it.
//
// Entering a scene it registers with the level's actor registry and resets; leaving it, it drops its
// health bar and unregisters. Reset and the destroyable state act only while the actor is in play
// (in a scene that is the current one). Main thread, except that a scene loader thread may set its
// attributes (and so run a template's statements) before a scene has it.
#pragma once
#include "game/characters/GameActor.h"
#include "game/mapobjects/DestroyableMeshHelper.h"

#include <cstdint>
#include <vector>

class MapActorTemplate;
class EffectEntity;

namespace Tessaly {
class GUIGameActorHealth;
}

class MapActor : public GameActor {
    TESSALY_CLASS(MapActor)

public:
    static constexpr int kResourceCount = 16;
    static constexpr int kDestroyableMeshes = 4;
    // Cells of the class-wide cell table (512 x 512).
    static constexpr int32_t kCellCount = 512 * 512;
    // The damage flash's decay per tick, and the material it blends in.
    static constexpr float kFlashDecay = 0.9f;
    static constexpr const char* kFlashMaterial = "FX/DamageIndicator";
    // The health bar: width per unit of the box's larger ground extent, lift over the box's top.
    static constexpr float kHealthBarWidthPerUnit = 64.0f;
    static constexpr float kHealthBarLift = 1.5f;
    // Collision group of a bound body at reset ("Kinematic"), or 0 for a switched-off pickup.
    static constexpr int32_t kKinematicGroup = 4;

    // Marks the node a game actor; the explosion countdown idle.
    MapActor();
    ~MapActor() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MapActor"; }

    // "MapActor::Update": a destroyable actor always active, a manual one active while visible,
    // the entity's update (with the tick), the burning, then the breakers of an active
    // destroyable actor.
    void Update() override;
    // The damage flash, the health bar, the explosion countdown.
    void Tick() override;
    // The entity's entry, always active or manual and active, full health, registered with the
    // level under its NetworkID (holding a reference), then Reset.
    void OnAddToScene() override;
    // The health bar removed, unregistered (the reference dropped), the entity's exit.
    void OnRemoveFromScene() override;
    // In play only: full health, the countdown idle, nothing broken or burnt, the body's group
    // from "Enabled" (kinematic without one), the breakers cleared with the body's mask.
    virtual void Reset();
    // The level's script reload resets the actor (a subclass's Reset included).
    void ReloadScripts() override { Reset(); }
    // Writes nothing; Health becomes InitialHealth, so the actor is saved at full health.
    void SaveUserXML(void* element) override;
    // The hit handler; map actors take no damage yet, so it answers 0.
    int32_t OnMessage(int32_t kind, void* record, void* extra) override;

    // In its scene, and that scene the current one.
    bool IsInPlay() const { return m_inScene && !m_secondaryScene; }
    // In play: back to full health.
    void Restore();

    // Templates. Runs the template's Data on the actor: each statement of its text pass
    // (TemplateData::Split) without "Template" runs with the actor as "this". A Data of
    // kTemplateDataLimit characters or more is refused whole with an error naming the template.
    void ApplyTemplate(const MapActorTemplate& actorTemplate);
    static constexpr std::size_t kTemplateDataLimit = 16384;
    // A map actor of the template's ObjectType ("MapActor" when `actorTemplate` is not a
    // template), named `name` ("MapActor" when empty), added to the current scene and given the
    // template; null without a template or when the type is no map actor.
    static MapActor* SpawnFromTemplate(Tessaly::PluginNode* actorTemplate, const char* name);

    // The class-wide cell table, zeroed when the level's scripts reload.
    static uint32_t* Cells();
    static void ZeroCells();

    // Attribute callbacks.
    void SetResourceCB(const Tessaly::SValue& value, int index);
    void SetTestBurnCB(const Tessaly::SValue& value, int index);
    void SetBurnPathCB(const Tessaly::SValue& value, int index);
    void SetBurnedMaterialCB(const Tessaly::SValue& value, int index);
    void SetRestoreCB(const Tessaly::SValue& value, int index);
    void SetDestroyableCB(const Tessaly::SValue& value, int index);
    void SetKeepBaseCB(const Tessaly::SValue& value, int index);
    void SetExplodeWeaponCB(const Tessaly::SValue& value, int index);
    void SetToExplodeEffectCB(const Tessaly::SValue& value, int index);
    void SetInitialHealthCB(const Tessaly::SValue& value, int index);
    void SetDestroyablePhysicBodyCB(const Tessaly::SValue& value, int index);
    void SetDestroyableMeshCB(const Tessaly::SValue& value, int index);
    // A MapActorTemplate (an instance counts by its master, a text by its name among the entity
    // resources) runs its statements first; then the value is bound into the slot.
    void SetTemplate(const Tessaly::SValue& value, int index);

    const DestroyableMeshHelper& GetBreaker(int index) const { return m_breakers[index]; }
    Tessaly::GUIGameActorHealth* GetHealthBar() const { return m_healthBar; }

    // Attributes, in declaration order.
    PluginNode* Resource[kResourceCount] = {};
    bool TestBurn = false;
    PluginNode* BurnPath = nullptr;
    PluginNode* BurnedMaterial = nullptr;
    bool Attach = true;
    bool AttachResources = false;
    bool RestoreButton = false;
    bool Destroyable = false;
    bool KeepBase = false;
    bool Explodable = false;
    float ExplodeDelay = 2.0f;
    PluginNode* ExplodeWeapon = nullptr;
    PluginNode* ToExplodeEffect = nullptr;
    float RepelFactor = 100.0f;
    float InitialHealth = 100.0f;
    float Health = 100.0f;
    bool ShowHealth = false;
    PluginNode* DestroyablePhysicBody = nullptr;
    PluginNode* DestroyableMesh[kDestroyableMeshes] = {};
    PluginNode* Template = nullptr;

    // State.
    float ExplodeCountdown = -1.0f;
    bool AllBroken = false;
    bool Invulnerable = false;
    bool Exploded = false;
    float DamageFlash = 0.0f;
    // Burning: one lit flag and one fire effect per burn point; empty until actors burn.
    std::vector<bool> m_litPoints;
    std::vector<EffectEntity*> m_fireEffects;
    bool FullyBurnt = false;
    float BurnProgress = 0.0f;

private:
    // Binds an object attribute's value (a master as a new instance, an instance as a copy).
    void BindSlot(PluginNode*& slot, const char* attribute, const Tessaly::SValue& value, int index);
    void TickFlash();
    void TickHealthBar();
    void RemoveHealthBar();
    // The body's collision group at reset: from "Enabled" when the class has it, else kinematic.
    void ResetBody();

    DestroyableMeshHelper m_breakers[kDestroyableMeshes];
    Tessaly::GUIGameActorHealth* m_healthBar = nullptr;
    // Set between registering with the level (with the extra reference) and unregistering.
    bool m_registered = false;
};
