// The survival wave director: a game actor placed once in a survival map. Its script,
// "survival_system.script" (loaded into the director's own context), chooses the waves and hands
// each one over through LoadWave; the director counts down, queues the wave's creatures in batches
// through up to ten creature spawners, releases one from the queue every eighth of a second,
// strengthens each by the wave number, fills up to twenty pickup boxes with the wave's weapons,
// keeps the timed mode's limit and ends the game. Only the host (or a game without network) runs
// the waves; clients follow game events 16 and 17 (SurvivalSystemNetwork.cpp). The first director
// in the scene is the game's director and its survival line for the screens. Main thread only.
#pragma once
#include "engine/resource/EntityRef.h"
#include "engine/runtime/math/Vector.h"
#include "game/characters/GameActor.h"
#include "game/session/SurvivalHUDSource.h"

#include <cstdint>
#include <string>
#include <vector>

class Character;
class CreatureSpawner;
class PickupsBox;

class SurvivalSystem : public GameActor, public ISurvivalHUDSource {
    TESSALY_CLASS(SurvivalSystem)

public:
    static constexpr int kSpawners = 10;
    static constexpr int kWeaponBoxes = 20;
    // Item slots of a pickup box that the wave's weapons fill.
    static constexpr int kBoxSlots = 4;
    // Game-clock microseconds between two creatures released from the queue.
    static constexpr int64_t kQueueSpacing = 125000;
    // Seconds of the ending before the game ends, and the delay of the end call.
    static constexpr float kEndingSeconds = 5.0f;
    static constexpr float kEndGameDelay = 0.1f;
    // Every wave counts down at least this long.
    static constexpr float kMinStartDelay = 1.0f;
    // A wave table holds this many values.
    static constexpr std::size_t kWaveValues = 7;
    // The most creatures of one type a wave table may ask for: the queue releases one every eighth
    // of a second, so this many take more than a day to come; a larger amount is a damaged table.
    static constexpr double kMaxWaveAmount = 1000000.0;

    enum State : int32_t { STATE_IDLE = 0, STATE_COUNTDOWN, STATE_RUNNING, STATE_ENDING, STATE_FINISHED };

    // A creature waiting in the spawn queue.
    struct QueuedSpawn {
        float x;
        float z;
        float yaw;
        int32_t creatureType;
        int32_t zero;
        int32_t sourceId;
    };

    ~SurvivalSystem() override;

    // The game's director: the first one enabled in the scene; null when none.
    static SurvivalSystem* Instance();

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "SurvivalSystem"; }
    // Always active, so that waves run wherever the camera looks.
    void Start() override;
    // Empty script names take the scene's name; the script file runs in the director's context;
    // registered by NetworkID; the game's director (and survival line) when there is none yet; one
    // reference held; the entity's entry.
    void OnAddToScene() override;
    // Unregistered; the game's director cleared; the reference let go; the entity's exit.
    void OnRemoveFromScene() override;
    // The map's script reload starts the run anew.
    void ReloadScripts() override { Reset(); }
    // The host's states 0-4 per frame; a client's ClientUpdate.
    void Update() override;

    // With a map loaded its enemies stopped; then Initialize.
    void Reset();
    // Everything to 0, the spawner and box references found, the script's Initialize and NextWave.
    void Initialize();
    // With authority: the script's "Survival.NextWave()".
    void NextWave();
    // The script's wave table; 1 when the wave was started, else 0 (see the .cpp). A director whose
    // run has ended (RunEnded) refuses it with an ERROR.
    int32_t LoadWave(const Tessaly::SValue& table);
    // With authority: in the ending the game ends 0.1 s later (finished), else the ending starts. A
    // director whose run has ended refuses it with an ERROR.
    void Finalize();
    // The run is over: the game was ended (finished), or the director left the scene; the next
    // Initialize starts a new one.
    bool RunEnded() const { return m_state == STATE_FINISHED || m_leftScene; }
    // The ending: state 3 (told to the peers, enemies stopped), the local player's end pose, the
    // leaderboard upload and the statistics marked for storing.
    void EndSurvival();
    // A queued batch of up to RespawnCount creatures over the resolving spawners.
    void SpawnBatch();
    // The queue's front creature made, at most one every kQueueSpacing of game clock.
    void ProcessSpawnQueue();
    // The live marked enemies (under the game's character lock), the creatures made but not in the
    // scene yet, and the queue.
    int32_t CountAlive();
    // The creatures of the wave still to queue.
    int32_t CountPending() const;
    // The wave's strength on a survival creature that starts.
    void ApplyWaveModifiers(Character& character) const;
    // The wave's weapons into the boxes' four slots, one name further each wave.
    void SetupWaveWeapons();
    // Timed survival only: the survival time grows by the frame; at TimeLimit it stays there, and
    // with `allowEnd` the ending starts.
    void TickTimeLimit(bool allowEnd);
    // The SpawnFX effect at `position` with a random heading; whether one was placed.
    bool SpawnSpawnFX(const Tessaly::Vector3& position);

    // Network events and achievements (SurvivalSystemNetwork.cpp).
    // With authority: game event 16 with the wave counter, WaveNumber, WaveIndex and GroupIndex.
    void SendWaveStart();
    // A client's game events 16 (wave start) and 17 (state change); other kinds are ignored.
    void OnNetworkEvent(uint32_t kind, uint64_t argument);
    // A client's frame: the countdown's time limit, without ending.
    void ClientUpdate();
    // The wave-start achievements (and StartDelay raised to kMinStartDelay).
    void CheckWaveAchievements();
    // The score achievement of the local slot.
    void CheckScoreAchievement();
    // Game event 16's argument from the four fields.
    static uint64_t PackWaveStart(uint32_t counter, int32_t waveNumber, int32_t waveIndex, int32_t groupIndex);

    // The survival line for the screens.
    std::string GetSurvivalText() const override { return Title.c_str(); }
    float GetTimeLimit() const override { return TimeLimit; }
    float GetElapsedTime() const override { return float(double(m_survivalTime) * 1e-6); }
    uint32_t GetWavesSurvived() const override;

    // Script methods.
    Tessaly::SValue Finalize_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue LoadWave_f(int argc, Tessaly::SValue* argv);

    // Attribute callbacks.
    void SetSpawnFXCB(const Tessaly::SValue& value, int index);
    void SetSpawnersCB(const Tessaly::SValue& value, int index);
    void SetWeaponsCB(const Tessaly::SValue& value, int index);

    int32_t GetState() const { return m_state; }
    int64_t GetStateTimer() const { return m_stateTimer; }
    int64_t GetSurvivalTime() const { return m_survivalTime; }
    uint32_t GetWaveCounter() const { return m_waveCounter; }
    const std::vector<int32_t>& GetWaveTypes() const { return m_types; }
    const std::vector<int32_t>& GetWaveAmounts() const { return m_amounts; }
    const std::vector<EngineString>& GetWaveWeapons() const { return m_weapons; }
    const std::vector<QueuedSpawn>& GetSpawnQueue() const { return m_queue; }
    CreatureSpawner* GetSpawner(int index);
    PickupsBox* GetWeaponBox(int index);

    // Attributes, in declaration order.
    EngineString Script;
    EngineString ScriptIfTimed;
    float TimeLimit = -1.0f;
    PluginNode* SpawnFX = nullptr;
    EngineString Spawners[kSpawners];
    EngineString Weapons[kWeaponBoxes];
    int32_t GroupIndex = 0;
    int32_t NumberOfWaves = 0;
    float HealthModifier = 0.0f;
    float SpeedModifier = 0.0f;
    float ScaleModifier = 0.0f;
    float DamageModifier = 0.0f;
    float MultiplayerFactor = 0.0f;
    int32_t WaveIndex = 0;
    int32_t WaveNumber = 0;
    EngineString Title;
    float StartDelay = 0.0f;
    float RespawnRate = 0.0f;
    int32_t RespawnCount = 0;

private:
    // The host, or a game without network.
    static bool HasAuthority();
    // The frame's time in microseconds (truncated, never below 0).
    static int64_t FrameMicroseconds();
    // The script text run in the director's context at once.
    void RunScript(const std::string& text);
    // The wave table's values into the wave; what is wrong with it (for the loading error), or
    // null when nothing is.
    const char* ReadWaveTable(const Tessaly::SValue& table, std::size_t& values);
    // True, with an ERROR naming the method, when the run has ended.
    bool RefuseAfterTheRun(const char* method) const;
    void ClearQueue() { m_queue.clear(); }
    // The entering creatures that are in the scene or deleted let go.
    void DropEntered(bool all);
    // Factor of the amounts for the players: trunc((P - 1) x MultiplayerFactor) + 1.
    int32_t AmountFactor() const;

    int32_t m_state = STATE_IDLE;
    int64_t m_stateTimer = 0;
    int64_t m_survivalTime = 0;
    std::vector<int32_t> m_types;
    std::vector<int32_t> m_amounts;
    std::vector<EngineString> m_weapons;
    Tessaly::EntityRef<CreatureSpawner> m_spawnerRefs[kSpawners];
    Tessaly::EntityRef<PickupsBox> m_boxRefs[kWeaponBoxes];
    uint32_t m_batchRotation = 0;
    uint32_t m_weaponRotation = 0;
    uint32_t m_waveCounter = 0;
    std::vector<QueuedSpawn> m_queue;
    int64_t m_lastQueueSpawn = 0;
    bool m_registered = false;
    bool m_leftScene = false;
    // Creatures made from the queue that have not entered the scene (and so are not in the game's
    // enemy list) yet; one reference each.
    std::vector<Character*> m_entering;
    // Kept between batches, so that a frame allocates nothing.
    std::vector<CreatureSpawner*> m_batchSpawners;
};
