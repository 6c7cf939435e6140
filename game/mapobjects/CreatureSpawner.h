// A map actor that keeps creatures coming: on a timer it creates one creature at a time near
// itself (or near the players), keeps at most a number of them alive at once, refills in bursts
// once the living count has dropped to a threshold, stops after a total, scales these numbers with
// the players, and runs its end script when the last creature of a finished run has died. Every
// creature runs the spawner's SpawnScript on itself as it starts.
//
// Only the host, or a game without network, creates creatures and runs the timer. The spawner
// keeps plain pointers to its live creatures; each points back to it and tells it when it dies or
// leaves the scene, and the spawner's destruction clears those back-pointers. Main thread only.
#pragma once
#include "engine/resource/EntityRef.h"
#include "engine/runtime/math/Vector.h"
#include "game/mapobjects/MapActor.h"

#include <cstdint>
#include <vector>

class Character;

class CreatureSpawner : public MapActor {
    TESSALY_CLASS(CreatureSpawner)

public:
    // The turret creature type: a spawner of it makes turrets.
    static constexpr int32_t kTurretType = 22;
    // Placement draws before the spawner's own position is taken.
    static constexpr int kPlacementAttempts = 10;
    // Seconds between finishing and the end script.
    static constexpr float kEndScriptDelay = 0.1f;
    // The default SpawnScript: the creature's stats varied and scaled, its team, heading and rally walk.
    static const char* const kDefaultSpawnScript;

    ~CreatureSpawner() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "CreatureSpawner"; }
    // Always active, so that the spawner works off screen.
    void Start() override;
    // Disabled, not finished, the map actor's entry (whose reset takes InitialState), the timer full
    // so that an enabled spawner steps at its first update.
    void OnAddToScene() override;
    // In play: Enabled = InitialState, not finished, the run's counts 0 (the live list stays).
    void Reset() override;
    // The timer (host or offline, not paused), distribution 3's kills of far creatures, then the
    // map actor's update.
    void Update() override;

    // One spawn step under the quotas (`force` bypasses them); whether a step was taken.
    bool TrySpawn(bool force);
    // A creature of the live list died or left: counted, the run finished when it was the last of
    // a completed total, and taken off the list. Others are ignored.
    void OnCreatureDied(Character* creature);
    // The creature joins the list of live creatures with this spawner as its spawner.
    void AdoptCreature(Character* creature);
    // Objectives' switch: the Enabled setter's rule.
    void ApplyEnabled(bool enabled);
    // Where a new creature stands (distributions 0 disc, 1 grid, 3 near a player; any other the
    // spawner's place); the spawner's position after kPlacementAttempts blocked draws.
    Tessaly::Vector3 GetSpawnPosition();
    // The creature (a turret for creature type 22) made at `position` facing the spawner's heading,
    // listed and announced; null on a network client or when none could be made.
    Character* SpawnCreatureAt(const Tessaly::Vector3& position);
    // The owner word of the announcement: the spawner's NetworkID, or for a turret its type and
    // team as (TurretType << 16) | TeamID, which the peers read as such.
    int32_t AnnouncedOwner(const Character& creature) const;
    // The SpawnFX effect at `position` with a random heading; whether one was placed.
    bool SpawnSpawnFX(const Tessaly::Vector3& position) { return PlaceSpawnEffect(SpawnFX, position); }
    // An effect entity of `effect` (none: nothing) at `position`, turned to a random heading about
    // the vertical axis; whether one was placed. The survival director places its own through it.
    static bool PlaceSpawnEffect(Tessaly::PluginNode* effect, const Tessaly::Vector3& position);

    // Script methods ("Utils").
    Tessaly::SValue ScriptSpawnCreature(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ScriptReset(int argc, Tessaly::SValue* argv);

    // Attribute callbacks.
    void SetEnabledCB(const Tessaly::SValue& value, int index);
    // The value through the creature-type names.
    void SetCreatureTypeCB(const Tessaly::SValue& value, int index);
    void SetMaxCreaturesAtOnceCB(const Tessaly::SValue& value, int index);
    void SetGranularityCB(const Tessaly::SValue& value, int index);
    void SetRallyPointCB(const Tessaly::SValue& value, int index);
    void SetSpawnFXCB(const Tessaly::SValue& value, int index);

    // The three limits for the current players (a product below 0 counts as 0).
    int64_t AtOnceLimit() const;
    int64_t RefillThreshold() const;
    int64_t TotalLimit() const;

    const std::vector<Character*>& GetLiveCreatures() const { return m_live; }
    uint32_t GetSpawnedCount() const { return m_spawnedCount; }
    uint32_t GetDeadCount() const { return m_deadCount; }
    uint64_t GetTimer() const { return m_timer; }
    Tessaly::Entity* GetRallyTarget() { return m_rally.Get(); }

    // Attributes, in declaration order.
    bool InitialState = false;
    bool Enabled = false;
    bool Finalized = false;
    bool FirstEnemyAtCenter = false;
    bool UseSpawnerRotation = false;
    bool StartInmediately = false;
    float TimerThreashold = 1.0f;
    int32_t MaxCreaturesAtOnce = 1;
    int32_t MinSpawnedThreshold = 1;
    int32_t MaxCreaturesToSpawn = -1;
    EngineString RallyPoint;
    EngineString EndScript;
    float SpawnRadius = 4.0f;
    float AreaSize = 4.0f;
    float Granularity = 16.0f;
    uint32_t DistributionType = 0;
    float NearPlayerKillRadius = 30.0f;
    float MaxCreaturesMultiplier = 0.0f;
    float MaxAtOnceMultiplier = 0.0f;
    PluginNode* SpawnFX = nullptr;
    uint32_t CreatureType = 5;
    int32_t TeamID = -1;
    float HealthFactor = 1.0f;
    float SpeedFactor = 1.0f;
    float TurnRateFactor = 1.0f;
    float AwarenessFactor = 1.0f;
    EngineString SpawnScript;

private:
    // Occupied player slots beyond the first, never below 0.
    static int32_t ExtraPlayers();
    // The timer's full interval in microseconds (TimerThreashold below 0 counts as 0).
    uint64_t FullInterval() const;
    // A network client: it receives creatures and never makes them.
    static bool IsNetworkClient();
    // Distribution 3: every live creature farther than NearPlayerKillRadius from every player
    // (all of them without players) is killed; those already dying are skipped.
    void KillFarCreatures();
    // The player actors of slots 0-3 that exist and are not deleted, in slot order (kept in place,
    // so that a frame's checks allocate nothing).
    struct LivePlayerList {
        Tessaly::Entity* players[4] = {};
        std::size_t count = 0;
        Tessaly::Entity* const* begin() const { return players; }
        Tessaly::Entity* const* end() const { return players + count; }
    };
    static LivePlayerList LivePlayers();
    // The candidate of one draw for the distribution; false when the draw gives up at once (a
    // grid of fewer than 4 cells).
    bool DrawCandidate(Tessaly::Vector3& candidate);
    // Something other than the terrain or the current map stands on the vertical line through the candidate.
    static bool IsBlocked(const Tessaly::Vector3& candidate);

    std::vector<Character*> m_live;
    // Distribution 3's far creatures of the current frame; its storage is kept between frames.
    std::vector<Character*> m_far;
    uint32_t m_spawnedCount = 0;
    uint32_t m_deadCount = 0;
    bool m_refillLatch = false;
    uint64_t m_timer = 0;
    Tessaly::EntityRef<Tessaly::Entity> m_rally;
};
