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
#include "engine/physics/DestroyableMeshHelper.h"

#include <cstdint>
#include <mutex>
#include <vector>

class MapActorTemplate;
class EffectEntity;
class Weapon;

namespace Tessaly {
class GUIGameActorHealth;
}

class MapActor : public GameActor {
    TESSALY_CLASS(MapActor)

public:
    static constexpr int kResourceCount = 16;
    static constexpr int kDestroyableMeshes = 4;
    // The heat grid shared by every actor: one byte a world unit over 1,024 x 1,024 units centred
    // on the origin. Bit 7: a burnable object covers the cell; bits 0-6: its heat.
    static constexpr int32_t kBurnGridSide = 1024;
    static constexpr int32_t kBurnCellCount = kBurnGridSide * kBurnGridSide;
    static constexpr uint8_t kBurnCovered = 0x80;
    static constexpr uint8_t kBurnHeatMask = 0x7F;
    static constexpr uint8_t kBurnHot = 120;
    // The fire effect of a burn point and the impact effect of weapons.
    static constexpr const char* kFireTemplate = "FX/MapActorFire";
    // A point burns 5 to 10 s; fires of a removed path stop within this.
    static constexpr float kFireLife = 5.0f;
    static constexpr float kFireStop = 5.0f;
    // The burned look eases by this share a call; without a path it settles after this progress.
    static constexpr float kBurnEase = 0.95f;
    static constexpr float kBurntProgress = 5.0f;
    // Kind 0: a weapon's reach is stretched by this; without a weapon these apply.
    static constexpr float kNoticeReach = 1.1f;
    static constexpr float kNoticeRange = 10.0f;
    static constexpr float kNoticeDamage = 100.0f;
    // A weapon's DamageType that sets actors on fire.
    static constexpr int32_t kFireDamageType = 1;
    // The bullet decal's life and fade, and the flash of an explosion.
    static constexpr float kDecalLife = 5.0f;
    static constexpr float kDecalTotalLife = 5.5f;
    static constexpr float kExplosionFlashLife = 5.0f;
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
    // The hit entry of the shot manager: OnHit's damage, truncated.
    int32_t OnMessage(int32_t kind, void* record, void* extra) override;

    // In its scene, and that scene the current one.
    bool IsInPlay() const { return m_inScene && !m_secondaryScene; }

    // Damage (MapActorDamage.cpp).
    // A hit of the shot manager's kinds 0-4 on a destroyable actor in play: the damage taken.
    float OnHit(int32_t kind, void* argument, void* extra);
    // The damage rule: the protected-target factor, the network authority and packet 6, the
    // health, breaking and the explosion countdown. The damage applied; 0 when refused.
    float TakeDamage(float damage, float x, float y, float z, float repel, int32_t attacker, bool fromNetwork,
                     bool send);
    // A melee or charge hit: the impact effect there, then the damage at the actor's own place.
    float ApplyDamageAndHit(const Tessaly::Vector3& hitPosition, const Tessaly::Quaternion& rotation, float damage,
                            int32_t attacker);
    // Breaks the meshes in step with the lost health (all of them at 0) and switches the body's
    // collisions off once every mesh is broken.
    void Break(float repel);
    // In play: full health, no countdown, nothing broken, the body kinematic again.
    void Restore();

    // Burning (MapActorBurning.cpp).
    // The heat cell under the world point, or null outside the grid or without a map.
    static uint8_t* GetBurnCell(float x, float z);
    // The heat grid; zeroed when the level's scripts reload.
    static uint8_t* BurnGrid();
    static void ZeroBurnGrid();
    // Lights burn point `index` (one fire effect a point, lit once). On the main thread only; jobs
    // hand their points over to UpdateBurning.
    void LightBurnPoint(int32_t index);
    // Lights the nearest unlit point near the world point and warms or cools the cell there.
    void SpreadFireFrom(float x, float z);
    // The frame's burning: the footprint's heat, the handed-over points, burnt-out fires, the look.
    void UpdateBurning();
    // Blends BurnedMaterial into every mesh by `factor` (0 removes the blend).
    void ApplyBurnedLook(float factor);
    // Lights the burn point nearest to the segment (a fire spray's reach).
    void LightPointNearSegment(const Tessaly::Vector3& from, const Tessaly::Vector3& to);
    // Burn points lit so far.
    int32_t GetLitCount() const;

    // Templates. Runs the template's Data on the actor: each statement of its text pass
    // (TemplateData::Split) without "Template" runs with the actor as "this". A Data of
    // kTemplateDataLimit characters or more is refused whole with an error naming the template.
    void ApplyTemplate(const MapActorTemplate& actorTemplate);
    static constexpr std::size_t kTemplateDataLimit = 16384;
    // A map actor of the template's ObjectType ("MapActor" when `actorTemplate` is not a
    // template), named `name` ("MapActor" when empty), added to the current scene and given the
    // template; null without a template or when the type is no map actor.
    static MapActor* SpawnFromTemplate(Tessaly::PluginNode* actorTemplate, const char* name);

    // Developer script methods: "GetBrokenCount" (INT breaker), "IsAllBroken", "IsExploded",
    // "GetLitCount", "IsFullyBurnt".
    Tessaly::SValue GetBrokenCount_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue IsAllBroken_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue IsExploded_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetLitCount_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue IsFullyBurnt_f(int argc, Tessaly::SValue* argv);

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

    const Tessaly::DestroyableMeshHelper& GetBreaker(int index) const { return m_breakers[index]; }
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
    // Burning: one lit flag and one fire effect (held) per burn point.
    std::vector<bool> m_litPoints;
    std::vector<EffectEntity*> m_fireEffects;
    bool FullyBurnt = false;
    float BurnProgress = 0.0f;

protected:
    // Queues a job per burn point within `radius` of the world point (x, z); each hands its point
    // to the actor, and UpdateBurning lights it.
    void _BurnClosestPoints(float x, float z, float radius);

private:
    friend class BurnPointTask;
    // Every breaker cleared; with a body its pieces take the body's collision mask.
    void ClearBreakers();
    void TickExplosion();
    void Explode();
    // The shooter of a hit as the network id of a character, else 0.
    static int32_t ResolveAttacker(int32_t shooter);
    // The actor's impact effect, else the weapon's.
    void ShowImpact(const Weapon* weapon, const Tessaly::Vector3& position, float dx, float dz);
    void PlaceBulletDecal(const Weapon& weapon, const Tessaly::Vector3& position);
    // The point where a beam meets the actor.
    Tessaly::Vector3 BeamImpact(const Tessaly::Vector3& direction, int32_t shooter) const;
    // The burn path's points, or none.
    const std::vector<Tessaly::Vector3>* BurnPoints() const;
    void GrowBurnLists(std::size_t count);
    Tessaly::Vector3 LocalPoint(float x, float z) const;
    Tessaly::Vector3 WorldPoint(const Tessaly::Vector3& local) const;
    // Heats the footprint; true when a hot cell lies under it.
    void HeatFootprint(const std::vector<Tessaly::Vector3>* points);
    void CollectBurntOut(const std::vector<Tessaly::Vector3>& points);
    void LightHandedPoints();
    // Every fire stopped within `seconds` and forgotten.
    void StopFires(float seconds);
    // A burn point handed over by a job (under m_burnLock).
    void HandBurnPoint(int32_t index);

    // Binds an object attribute's value (a master as a new instance, an instance as a copy).
    void BindSlot(PluginNode*& slot, const char* attribute, const Tessaly::SValue& value, int index);
    void TickFlash();
    void TickHealthBar();
    void RemoveHealthBar();
    // The body's collision group at reset: from "Enabled" when the class has it, else kinematic.
    void ResetBody();

    Tessaly::DestroyableMeshHelper m_breakers[kDestroyableMeshes];
    // Points the burn jobs handed over, lit by the next UpdateBurning.
    std::mutex m_burnLock;
    std::vector<int32_t> m_handedPoints;
    Tessaly::GUIGameActorHealth* m_healthBar = nullptr;
    // Set between registering with the level (with the extra reference) and unregistering.
    bool m_registered = false;
};
