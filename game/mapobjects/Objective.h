// One goal of a mission placed in its scene: destroy or protect map actors, kill the creatures of
// some spawners, keep creatures alive, or hold areas. Activated, it switches on its spawners and
// areas, prepares its targets, runs its activation script, shows its start dialog and may cut to a
// camera; each frame in play it counts its time and evaluates its type's rule; completed or failed,
// it runs its script, shows its dialog, stops what it started and tells the objective system.
//
// Only a machine with authority (the host, or a game without network) decides completion and
// failure, announces the activation and shows the start dialog. Names written into script text (the
// camera, spawner and map actor names, dialog keys) must hold no quote, backslash or line break:
// such a step is skipped with an ERROR naming the objective and the attribute. Main thread only.
#pragma once
#include "engine/resource/EntityRef.h"
#include "engine/runtime/math/Vector.h"
#include "game/characters/GameActor.h"

#include <cstdint>
#include <string>

class CreatureSpawner;

class Objective : public GameActor {
    TESSALY_CLASS(Objective)

public:
    enum Types : uint32_t {
        TYPE_NONE = 0,
        TYPE_DESTROY = 1,
        TYPE_PROTECT = 2,
        TYPE_KILL = 3,
        TYPE_KEEP_ALIVE = 4,
        TYPE_HOLD_AREA = 5,
        TYPE_KEEP_ENEMIES_OUT = 6,
        TYPE_SAFEKEEP = 7,
    };
    static constexpr int kEnemySpawners = 8;
    static constexpr int kListSize = 4;
    static constexpr const char* kCompleteEffect = "FX/Misc/Player_objective_complete_fx";
    // The required count never passes this, whatever the quotas add.
    static constexpr int64_t kCountLimit = 2147483647;

    // Display names of Order (0 "Random", 1-9 "1"-"9") and ObjectiveType, null-terminated.
    static const char* const* OrderNames();
    static const char* const* ObjectiveTypeNames();

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Objective"; }
    // The entity's update; in GS_GAME while enabled the remaining time and the type's rule, else
    // the activation countdown (activating when it runs out).
    void Update() override;
    // Registered with the level and the objective system (holding one reference), the entity's
    // entry, Reset, then always active.
    void OnAddToScene() override;
    // Unregistered from both (the reference dropped), the entity's exit, then every held reference
    // of the name lists and the camera dropped and their names emptied.
    void OnRemoveFromScene() override;
    // The level's script reload resets the objective.
    void ReloadScripts() override { Reset(); }
    // Back to the initial state: inactive, not ended, counts and countdown 0, its spawners off.
    void Reset();
    // The map actor is held (not deleted) by one of the MapActors references; nothing is resolved.
    bool CoversMapActor(const Tessaly::Entity* mapActor) const;

    // The four states go through their attributes, so every caller takes the same path.
    void SetState(const char* attribute, bool value);
    // Attribute callbacks of the four states.
    void SetEnabled(const Tessaly::SValue& value, int index);
    void SetEnded(const Tessaly::SValue& value, int index);
    void SetCompleted(const Tessaly::SValue& value, int index);
    void SetFailed(const Tessaly::SValue& value, int index);
    // The name lists: a text names the entity (found when next resolved), an entity is held with
    // its name, anything else empties the element and its reference.
    void SetObjectiveCameraCB(const Tessaly::SValue& value, int index);
    void SetEnemySpawnersCB(const Tessaly::SValue& value, int index);
    void SetKeepAliveSpawnersCB(const Tessaly::SValue& value, int index);
    void SetPickupsBoxesCB(const Tessaly::SValue& value, int index);
    void SetMapActorsCB(const Tessaly::SValue& value, int index);
    void SetSpawnersCB(const Tessaly::SValue& value, int index);
    void SetAreasCB(const Tessaly::SValue& value, int index);
    // The names of the two enumerations with display names.
    void SetOrderCB(const Tessaly::SValue& value, int index);
    void SetObjectiveTypeCB(const Tessaly::SValue& value, int index);

    // Target queries of the minimap and the objectives screen (read only; nothing resolved by name).
    uint32_t CountTargets();
    Tessaly::Entity* GetTarget(uint32_t index);
    // The first creature of the keep-alive spawners; null when there is none.
    Tessaly::Entity* GetFirstKeptCreature() const;
    Tessaly::Vector3 GetTargetPosition(uint32_t index);
    Tessaly::Vector4 GetTargetColor(uint32_t index) const;
    uint32_t CountListedTargets();
    Tessaly::Entity* GetListedTarget(uint32_t index);
    Tessaly::Vector3 GetListedTargetPosition(uint32_t index);
    int32_t GetTargetIcon(uint32_t index);

    // The creatures a spawner owes for `players`: the larger of its total quota
    // ((players - 1) x MaxCreaturesMultiplier + 1) x MaxCreaturesToSpawn (-1 when that is below 0)
    // and its at-once quota (the same with MaxCreaturesAtOnce and MaxAtOnceMultiplier, or the total
    // one when MaxCreaturesAtOnce is below 0).
    static float SpawnerQuota(const CreatureSpawner& spawner, float players);

    float GetRemainingTime() const { return m_remainingTime; }
    float GetStayTimer() const { return m_stayTimer; }
    int32_t GetRemainingCount() const { return m_remainingCount; }
    int32_t GetRequiredCount() const { return m_requiredCount; }
    float GetActivationCountdown() const { return m_activationCountdown; }
    // The objective system schedules the objective with a positive countdown.
    void SetActivationCountdown(float seconds) { m_activationCountdown = seconds; }
    int32_t GetSelectionOrder() const { return m_selectionOrder; }
    void SetSelectionOrder(int32_t order) { m_selectionOrder = order; }
    // The camera cut's script text for the AI manager's current state.
    std::string CameraCutText(bool aiEnabled) const;
    // A name fit for a quoted script string; otherwise an ERROR naming this objective and the
    // attribute, and false.
    bool SafeForScript(const EngineString& name, const char* attribute) const;
    // The reference behind an element of a name list ("EnemySpawners", ..., "Areas") or of
    // "ObjectiveCamera"; null for another name or an index outside the list.
    const Tessaly::NamedRef* GetListReference(const char* attribute, int index) const;

    // Attributes, in declaration order.
    bool Enabled = false;
    bool Ended = false;
    bool Completed = false;
    bool Failed = false;
    uint32_t Order = 1;
    float Delay = 0.0f;
    float EndDelay = 0.0f;
    bool Primary = true;
    EngineString DisplayName;
    EngineString DisplayTextId;
    uint32_t ObjectiveType = TYPE_NONE;
    float Time = -1.0f;
    int32_t Score = 0;
    EngineString OnActivate;
    EngineString OnFail;
    EngineString OnComplete;
    EngineString StartDialog;
    EngineString CompleteDialog;
    EngineString FailDialog;
    EngineString ObjectiveCamera;
    float ObjectiveCameraStayTime = 1.0f;
    float ObjectiveCameraItpSpeedIn = 1.0f;
    float ObjectiveCameraItpSpeedOut = 1.0f;
    EngineString EnemySpawners[kEnemySpawners];
    EngineString KeepAliveSpawners[kListSize];
    EngineString PickupsBoxes[kListSize];
    bool ShowHealth = true;
    EngineString MapActors[kListSize];
    EngineString Spawners[kListSize];
    bool ShowInGUI = false;
    float StayTime = 0.0f;
    uint32_t RequiredCreatures = 8;
    EngineString Areas[kListSize];

private:
    using Ref = Tessaly::EntityRef<Tessaly::Entity>;

    // Activation and deactivation (the Enabled setter's two directions).
    void Activate();
    void Deactivate();
    void PlayCameraCut();
    // The end's stop of the spawners and the completion effect.
    void StopSpawnersAtEnd();
    void SpawnCompleteEffects();
    // Completion (`completion`) or failure: the flag, its script, the objective system told, the
    // end, its dialog.
    void Finish(bool value, bool completion);
    // The completion's score for the local player, offline only.
    void AddCompletionScore();

    // Per-type preparation and release of the targets, and the rules (ObjectiveRules.cpp).
    void PrepareTargets(float players);
    void PrepareProtectedAndAttackers(float players);
    void PrepareOtherTargets(float players);
    void ReleaseTargets();
    void UpdateMapActorTargets(bool authority);
    void UpdateKillTargets(bool authority);
    void UpdateKeepAlive(bool authority);
    void UpdateAreas(bool authority);
    bool TimedOut() const { return Time > 0.0f && m_remainingTime <= 0.0f; }
    // Adds the spawner's quota for `players` to the required count (capped at kCountLimit).
    void AddQuota(const CreatureSpawner& spawner, float players);
    // Whether the target spawner of list position k is stopped when this objective ends or is
    // deactivated: always for a primary one; for a secondary one when no other objective is
    // active, or when the first active one is primary (`needPrimary`) or any (otherwise) and
    // lists another name at k.
    bool StopsTargetSpawner(int k, const CreatureSpawner& spawner, bool needPrimary) const;

    // Runs script text with this objective as context (nothing when empty).
    void RunOwnScript(const EngineString& text);
    // "ShowDialog(Texts['key']);" without a context, for a non-empty key that is safe.
    void ShowDialog(const EngineString& key, const char* attribute);

    // One name-list element: the attribute element and its reference.
    static void SetListElement(EngineString& element, Ref& ref, const Tessaly::SValue& value);
    void SetListAt(EngineString* names, Ref* refs, int count, const Tessaly::SValue& value, int index);
    void DropReferences();

    // The creatures (non-empty entries) of the creature spawners a list's references hold (not
    // deleted), spawner after spawner in list order: the one of `index` and its spawner, or null;
    // `walked` is how many creatures came before it (all of them when none is found).
    static Tessaly::Entity* CreatureAt(const Ref* refs, uint32_t index, uint32_t& walked,
                                       CreatureSpawner** owner = nullptr);
    static uint32_t CountCreatures(const Ref* refs);
    // The `index`-th reference of the list that holds an entity (not deleted; with `areasOnly` an
    // area); `walked` as above.
    static Tessaly::Entity* HeldAt(const Ref* refs, uint32_t index, uint32_t& walked, bool areasOnly);
    static uint32_t CountHeld(const Ref* refs, bool areasOnly);

    Ref m_enemySpawners[kEnemySpawners];
    Ref m_pickupsBoxes[kListSize];
    Ref m_mapActors[kListSize];
    Ref m_spawners[kListSize];
    Ref m_areas[kListSize];
    Ref m_keepAlive[kListSize];
    Ref m_camera;
    float m_remainingTime = -1.0f;
    float m_stayTimer = 0.0f;
    int32_t m_remainingCount = 0;
    int32_t m_requiredCount = 0;
    float m_activationCountdown = 0.0f;
    int32_t m_selectionOrder = 0;
    // Set between registering with the level and the objective system and unregistering.
    bool m_registered = false;
};
