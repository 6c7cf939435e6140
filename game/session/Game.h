// The running game session: one plug-in (key "Game", priority 20, updated after the application)
// that owns the game's state machine, its type, mode and difficulty, the player slots, the game
// cameras, the screens and the map list. Scripts reach it as "gGame".
//
// The state changes only through ChangeState, or through a fade requested by "SetState", which
// switches states at the darkest point. Entering GS_LOADING loads the scene named by "Scene"; once
// the scene, the loader and physics are idle it runs "LoadSceneScript()", waits 2 seconds of
// application time and enters GS_GAME; leaving GS_GAME runs "FinalizeLua()". Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/players/PlayerSlot.h"
#include "game/session/EnemyScreenReport.h"
#include "game/session/GameTypes.h"
#include "game/settings/FontText.h"
#include "game/settings/UserData.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tessaly {
class Entity;
class GameCameraNode;
class UltraCameraNode;
}

class CameraPath;
struct CameraPathInstance;
class Character;
class GameCamera;
class GameGUI;
class ISurvivalHUDSource;

class Game : public Tessaly::PluginNode {
    TESSALY_CLASS(Game)

public:
    static constexpr float kMaxFrameStep = 0.033f;
    // The same in the application's microseconds.
    static constexpr int64_t kMaxFrameStepMicroseconds = 33000;
    static constexpr float kLoadingWaitSeconds = 2.0f;
    static constexpr int kSlotCount = 8;
    // Slots 0-3 hold players.
    static constexpr int kPlayerSlots = 4;

    // Defaults; slot 0 gets player type 96; the font character map and the language names are
    // filled; the file system gets the pack password setting.
    Game();
    ~Game() override;

    // The game session of the process; null when none exists.
    static Game* Instance();
    // The kill-combo window in seconds, read from the script global "KILL_COMBO_TIME" each frame.
    static float KillComboTime();
    // The name the game prints for a state ("GS_MENU" ...).
    static const char* StateName(int32_t state);

    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override { SetPriority(20); }
    // Screens, cameras, physics switched on and multi-threaded, GS_MENU, then the "start" script.
    void onAllPluginsInit() override;
    void Start() override;
    void Update() override;
    void Uninit() override;
    const char* GetTypeName() const override { return "Game"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

    // The game's font text of wide (UTF-16) or UTF-8 text: whole texts, through the font map.
    std::string WideToFontText(std::u16string_view text) const { return fontCharacters_.WideToFontText(text); }
    std::string Utf8ToFontText(std::string_view text) const { return fontCharacters_.Utf8ToFontText(text); }
    const Tessaly::FontCharacterMap& GetFontCharacterMap() const { return fontCharacters_; }
    // The local player's name: the USER environment value in font text, "Player" when it is
    // unset or empty; at most kMaxPlayerName bytes.
    const std::string& GetPlayerName() const { return playerName_; }
    // The online persona name replaces it (cut to kMaxPlayerName bytes).
    void SetPlayerName(const std::string& name) { playerName_ = name.substr(0, kMaxPlayerName); }
    static constexpr std::size_t kMaxPlayerName = 64;
    // The player name a USER value (null when unset) gives.
    std::string PlayerNameFor(const char* user) const;

    // Leaves the current state and enters `state`; nothing when it is the current one.
    void ChangeState(int32_t state);
    // A state 0-6 (others are ignored): with a positive fade time the change waits for the
    // darkest point of a fade of that length, else it is immediate.
    void RequestState(int32_t state, float fadeSeconds);
    // The State attribute's change callback: ChangeState for values 0-6.
    void SetStateValue(const Tessaly::SValue& value, int index);
    // The Paused attribute's change callback: the screens' pause switch.
    void SetPausedValue(const Tessaly::SValue& value, int index);
    // Start of play: a new session id, the players counted, physics on, the game camera active.
    void BeginPlay();
    void SetSceneName(const char* name);

    int32_t GetState() const { return currentState_.load(); }
    int32_t GetPendingState() const { return pendingState_; }
    bool IsPaused() const { return Paused; }
    // Writes Paused without its callback (the pause switch itself uses this).
    void StorePaused(bool paused) { Paused = paused; }
    float GetFrameStep() const { return frameStep_; }
    int64_t GetGameClock() const { return gameClock_; }
    // The network shot-id counters: player slots 0-7 and 8 for everything else; only
    // ShootManager::NextShotId advances them.
    uint32_t& ShotIdCounter(uint32_t slot) { return shotIdCounters_[slot < kShotIdCounters ? slot : kShotIdCounters - 1]; }
    float GetLoadingWait() const { return loadingWait_; }
    GameGUI* GetGUI() const { return gui_.get(); }
    // What the objectives panel shows in the survival modes; null (the default) shows nothing.
    // The game does not own it.
    void SetSurvivalHUDSource(const ISurvivalHUDSource* source) { survivalHUDSource_ = source; }
    const ISurvivalHUDSource* GetSurvivalHUDSource() const { return survivalHUDSource_; }
    GameCamera* GetGameCamera() const { return camera_; }
    Tessaly::GameCameraNode* GetGameCameraNode() const { return cameraNode_; }
    bool IsNetworkGame() const { return GameType == GAME_NETWORK; }
    // A network game in which this machine is not the host, as taken when play began.
    bool IsOnlineClient() const { return onlineClient_ != 0; }

    // Map list (game modes and the campaign grid).
    const std::vector<MapListEntry>& GetMapList() const { return maps_; }
    // Rebuilds the list from a script table {1 = name, 2 = mode letters, 3 = name, ...}.
    void SetMapList(const Tessaly::StructTable& table);
    // The entry at the map index; an empty entry (no name, no mode) when the list is empty.
    MapListEntry GetCurrentMap() const;
    int32_t GetCurrentMapIndex() const { return mapIndex_; }
    // The entry count wraps to 0; larger indices clamp to the last entry, negative ones to 0.
    void SetCurrentMapIndex(int32_t index);
    // The first entry that allows the current mode; index 0 with an error when none does.
    void SetFirstMap();
    // 3 in GM_SURVIVAL, 4 in GM_TIMED_SURVIVAL, else the current entry's episode.
    int32_t GetCurrentEpisode() const;
    int32_t GetCurrentMission() const { return GetCurrentMap().mission; }
    bool IsSurvivalMode() const { return IsSurvivalGameMode(GameMode); }
    // The entry positions of a mode, in list order.
    std::vector<int32_t> GetMapsOfMode(int32_t mode) const;

    // Player slots.
    PlayerSlot& GetSlot(int index) { return slots_[index & 7]; }
    // Slots 0-3: 3 lives, keyboard, empty, no kills or score, no deadline; one life for the local
    // slot in the survival modes when playing alone.
    void ResetPlayerSlots();
    // Player count = slots 0-3 that are occupied.
    int32_t CountPlayers();
    int32_t GetPlayerCount() const { return playerCount_; }
    // Fills the slot (team 1 in the cooperative and survival modes, player type 96 + (slot AND 9)
    // for a type below 96) and creates its player. Without a network id a slot that cannot
    // respawn is refused; a given network id never is. Answers the network id, 0 when refused
    // or when no player could be made.
    int32_t SpawnPlayer(int slot, const SpawnData& data);
    // The slot's Player from its prototype and the spawn script, in the current scene at
    // `position`, with the slot's team and model variation, facing the game camera's yaw, the
    // given network id or the next one, and input for the slot's device. Answers the network id;
    // 0 when no player could be made.
    int32_t CreatePlayerActor(const Tessaly::Vector3& position, int slot, int32_t networkId);
    // The slot's player died in play: a life less, the respawn deadline, the player let go.
    void OnSlotPlayerDied(int slot);
    // Alone: lives left. With others: the respawn deadline has passed, whatever the lives.
    bool CanRespawn(int slot) const;
    // Microseconds from `clock` to the slot's respawn deadline; 0 once it has passed.
    int64_t GetTimeLeft(int64_t clock, int slot) const;
    // Each GS_GAME frame: recount; a client stops here; the host asks once for the boards to be
    // rebuilt while an occupied slot has no live player; offline the local slot respawns once its
    // player has left the level's registry; then the end test.
    void RespawnTick();
    // With other players online: no occupied slot has a live player. Otherwise: the local slot has
    // no live player and cannot respawn.
    bool AllPlayersOut();
    // Random player characters (type 105) resolved: offline the local one, online every client
    // record's (among the types its team does not hold yet), sent to the peers.
    void ResolveRandomCharacters();
    int32_t GetLocalPlayerNetworkID() const { return localPlayerNetworkId_; }
    int32_t GetLocalSlotIndex() const { return localSlotIndex_; }
    // The host placed this machine's player: its network id and slot.
    void SetLocalPlayer(int32_t networkId, int32_t slot)
    {
        localPlayerNetworkId_ = networkId;
        localSlotIndex_ = slot;
    }
    int32_t GetLocalPlayerType() const { return localPlayerType_; }
    void SetLocalPlayerType(int32_t type) { localPlayerType_ = type; }
    int32_t GetPlayersAtStart() const { return playersAtStart_; }
    // A random point of a checkpoint that serves the game mode; the origin without one.
    static Tessaly::Vector3 ChooseSpawnPosition();
    // Lookups: 0-3 or -1; the slot among 0-3 whose live player has the id; offline the local
    // slot, online the slot among 0-3 with the Steam id; the index of a slot record or -1.
    int32_t GetPlayerSlotIndex(const Tessaly::PluginNode* actor) const;
    PlayerSlot* GetPlayerSlotByNetworkID(int32_t id);
    PlayerSlot* GetPlayerSlotBySteamID(uint64_t steamId);
    int32_t SlotIndexOf(const PlayerSlot* slot) const;
    // Score (GameScore.cpp); a score stops at the int32 limits. Points count only for the slot of
    // the live local player, times the difficulty's factor (easy 0.8, normal 1, hard 1.5, insane
    // 3), truncated.
    void AddScore(int32_t slot, uint32_t points);
    // The live local player's slot kills: one more kill, a combo kill when the previous kill lies
    // within the kill-combo window.
    void RegisterKill(int32_t slot);
    // Every frame of the slot's player: once more than the kill-combo window has passed since the
    // last kill, a combo pays combo count squared x the script global "ComboPointsFactor"
    // (truncated, whatever the difficulty), asks for the combo achievements it reached and ends.
    void ComboTick(PlayerSlot& slot);
    // Fills the slot's ultra charge, kept within 0-100. With a player in the slot: crossing 100
    // shows the "UltraAttackReady" billboards and runs "this._L.Play3D('ultra_attack_ready')" on
    // the player; a charge still below 100 plays the charge sound at the player.
    void AddUltraCharge(int32_t slot, float amount);
    // The difficulty's score factor; 1 for a difficulty outside the four.
    float GetScoreFactor() const;

    // Character camera paths (GameCameraPaths.cpp).
    // The file of that kind (0 or less counts as 0) for the creature type; empty when none.
    static std::string CharacterCameraPathFile(int32_t kind, int32_t creatureType);
    // The path of that kind for the creature type, loaded anew into the cache (key kind x 65536 +
    // creature type, replacing the cached one); null when the type has no such file. A file that
    // is missing or refused gives an empty path.
    CameraPath* LoadCharacterCameraPath(int32_t kind, int32_t creatureType);
    // The ultra camera node takes the instance and the game camera blends to it at 0.2 per second:
    // refused (false) for a null character and while the node's owner has a higher CreatureType;
    // otherwise a different running instance is deleted. Null, from the owner of the running path
    // (another character is refused), clears the node and blends back to the game camera node.
    bool SetUltraCameraPath(Character* character, CameraPathInstance* instance);
    // Advances the ultra camera node's instance when `character` owns it; false otherwise.
    bool UpdateCharacterCameraPath(Character* character);
    Tessaly::UltraCameraNode* GetUltraCameraNode() const { return ultraCameraNode_; }

    // Targeting (GameTargeting.cpp), on the ground plane, under the character registry lock.
    // Up to `capacity` characters within `range` of `point` inside the 45-degree cone along
    // `direction`, nearest first; `team` >= 0 keeps that TeamID, -1 those off the source's team,
    // below -1 those on it. Answers the count written.
    int32_t GetCharactersInCone(const Character* source, Character** out, int32_t capacity, int32_t team,
                                const Tessaly::Vector3& point, const Tessaly::Vector3& direction, float range);
    // The nearest character an aim-assisted shot of `source` along (dx, dz) should take: closer than
    // 20 units, within 15 degrees, an enemy (an ally for a weapon that targets allies). Null when none.
    Character* FindAimAssistTarget(const Character* source, float dx, float dz);
    // The nearest character in the cone of `halfAngle` degrees along the source's forward within
    // `range`; interactive ones only with `interactOnly`, else those on the wanted side. Null when none.
    Character* FindNearestCharacterInCone(const Character* source, float halfAngle, float range, bool interactOnly);

    // The id of the default weapon "Desert_Eagle", looked up on the first pass; -1 without it.
    int32_t GetDefaultWeaponId() const { return defaultWeaponId_; }
    // The start looks the default weapon up; tools and tests may name another.
    void SetDefaultWeaponId(int32_t id) { defaultWeaponId_ = id; }

    // The end of the mission, asked for by the end tests and "EndGame" and taken by the next
    // state tick.
    void RequestMissionEnd(bool won);
    bool IsMissionEndRequested() const { return missionEndRequest_ != 0; }
    bool GetMissionEndWon() const { return missionEndWon_ != 0; }
    // The end of a mission and leaving a game (GameMissionEnd.cpp); both do nothing in GS_MENU.
    // The mission ends: the host tells the peers (game event 7 with won), the ultra camera path
    // is dropped, GS_MENU, and the main menu shows the ending after the last campaign mission,
    // else the mission-end page; the lobby's description is refreshed.
    void EndMission(bool won);
    // Quitting from the pause screen: the host tells the peers (event 7 with 0), GS_MENU; a
    // connected machine disconnects and shows the main page, any other the mission-end page; the
    // lobby's description is refreshed.
    void QuitToMainMenu();
    // The waves the players came through in the survival run that ended last (noted as a mission
    // ends or is quit); 0 after any other mission.
    uint32_t GetWavesSurvived() const { return wavesSurvived_; }
    // The last campaign mission (cooperative, episode 2, mission 2) was played with the campaign
    // statistic's nine mission bits set, or without that statistic.
    bool IsCampaignFinished() const;

    // The precache of the first running frame (GamePrecache.cpp): load requests for every shader,
    // every sound whose name lacks "music", the heroes' models that exist and the resources
    // "precache.txt" names; the frame does not wait for them.
    void Precache();
    // The lines of a precache list ("TAG: name", the tags "MESH", "TEXT", "SCRT" and "MTRL"): each
    // resource its manager knows is asked to load and logged ("Precaching <name>"). A line of
    // another tag is skipped; one longer than 491 characters, or with a tag over 127 or a name
    // over 255, is skipped with a warning naming the file and the line's number.
    static void PrecacheListed(std::string_view text);
    // A line's tag (the text before its first colon, not empty) and name (the first word after
    // the colon); false when the line has neither.
    static bool ParsePrecacheLine(std::string_view line, std::string& tag, std::string& name);

    // The user record and its file "userdata.txt" in the settings folder (GameMissionEnd.cpp).
    // Without a usable settings folder nothing is read or written.
    const Tessaly::UserRecord& GetUserRecord() const { return userRecord_; }
    // The score of the file becomes the record's (Start).
    void ReadUserData();
    // The record is written to the file (Uninit).
    void WriteUserData();

    // Where the players are while a mission runs (GameParty.cpp): zeroed on entering GS_LOADING
    // and on leaving GS_GAME, stepped every GS_GAME frame before the respawns.
    struct PartyRecord {
        // Camera-weighted average of the live players' positions.
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        // Per slot: its player's last position, or a substitute after its death.
        Tessaly::Vector3 lastKnown[4] = {};
        // Centre of the live players' bounding box, and the previous frame's.
        Tessaly::Vector3 centre{0.0f, 0.0f, 0.0f};
        Tessaly::Vector3 previousCentre{0.0f, 0.0f, 0.0f};
        // Mean of the live players' planar forward vectors.
        float forwardX = 0.0f;
        float forwardZ = 0.0f;
        // Per slot: set once its player has been live.
        uint8_t seen[4] = {};
    };
    const PartyRecord& GetParty() const { return party_; }
    bool IsPartySeen(int slot) const { return party_.seen[slot & 3] != 0; }
    const Tessaly::Vector3& GetPartyLastKnown(int slot) const { return party_.lastKnown[slot & 3]; }
    // The frame's step (with at least one player and the game camera): last known positions, then
    // the weighted position, centre and forward of the live players; nothing changes without one.
    void TrackParty();
    void ResetParty() { party_ = PartyRecord(); }

    // The character registry, under its re-entrant lock: every character in the scene, and the
    // active enemies (those outside the player types). Registering a listed character warns and
    // answers false; unregistering moves the last entry into the gap, and warns and answers false
    // for a character not listed.
    bool RegisterActiveEnemy(Character* character);
    bool UnregisterActiveEnemy(Character* character);
    bool RegisterCharacter(Character* character);
    bool UnregisterCharacter(Character* character);
    // Copies of the lists, taken under the lock.
    std::vector<Character*> GetCharacters();
    std::vector<Character*> GetActiveEnemies();
    // The active enemies themselves, for a caller that holds CharacterRegistryLock (no copy).
    const std::vector<Character*>& ActiveEnemiesLocked() const { return activeEnemies_; }
    Tessaly::ICriticalSection& CharacterRegistryLock() { return characterLock_; }

    // Run-time spawning (GameSpawning.cpp). A creature (or, for type 22, a turret) at the ground
    // height of (x, z), heading in degrees, unsaved, with `networkId` or the next one when 0; for
    // a turret `extra` gives TeamID (low 16 bits) and TurretType (high 16 bits), for a creature
    // mirrored on a client the network id of the spawner that made it. A network client makes
    // nothing without a network id; the host tells the peers. Null when nothing was made.
    Character* SpawnCreatureOrTurret(float x, float z, float heading, int32_t creatureType, int32_t networkId,
                                     int32_t extra);
    // A pickup on the ground under (x, z) (a downward ray, else the terrain height, else 0),
    // unsaved and removed once picked up, with the same network rules. Null when none was made.
    Tessaly::Entity* CreateDrop(float x, float z, int32_t networkId, int32_t itemType, int32_t amount,
                                int32_t subType);
    // The item registry, under its own lock: listing an item twice or removing one not listed is
    // refused with an error naming it; removal moves the last entry into the gap.
    bool RegisterItem(Tessaly::Entity* item);
    bool UnRegisterItem(Tessaly::Entity* item);
    std::vector<Tessaly::Entity*> GetItems();
    // Runs `text` at once on each of the slots 0-3, with the slot's live player as "this" or with
    // none for a slot without one.
    void PlayersRunScript(const std::string& text);
    // Runs `text` at once with each registered character as "this": over a copy of the registry
    // taken under its lock, each character held for its run, those deleted meanwhile skipped.
    void CharactersRunScript(const std::string& text);
    // Every registered character's actions locked for `seconds` and their animations paused.
    void PauseCreatures(float seconds);

    // Script methods.
    Tessaly::SValue GetPlayers_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetPlayersCount_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetLocalPlayer_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetPartyPos_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetPartyCenter_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetLanguage_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ShowNotice_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ShowPlayerNotice_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ShowEnemyNotice_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ShowHelpObjectives_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Spawn_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SpawnDrop_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetCamera_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetCamera_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Start_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetState_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Load_f(int argc, Tessaly::SValue* argv);
    // "SetCurrentMapIndex" (index): the map list's current entry.
    Tessaly::SValue SetCurrentMapIndex_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue PlayersRunScript_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue CharactersRunScript_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue EndGame_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue PauseCreatures_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetMapList_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetPowerUps_f(int argc, Tessaly::SValue* argv);
    // Developer methods: "GetUltraCharge" answers the local slot's ultra charge, "AddUltraCharge"
    // (amount) fills it as the game does.
    Tessaly::SValue GetUltraCharge_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue AddUltraCharge_f(int argc, Tessaly::SValue* argv);
    void SetCheckpointCB(const Tessaly::SValue& value, int index);

    // Attributes.
    int32_t Checkpoint = 0;
    int32_t JoystickDeadzone = 8000;
    float JoystickAssistAngle = 10.0f;
    float MouseWheelDeadZone = 1.0f;
    int32_t State = GS_MENU;
    bool Paused = false;
    EngineString Scene;
    int32_t GameType = GAME_OFFLINE;
    int32_t GameMode = GM_COOPERATIVE;
    uint32_t GameDifficulty = DIFF_NORMAL;
    int32_t GameSessionID = 0;
    bool SaveCharacters = false;
    float PlayerSpeedFactor = 1.0f;
    float EnemiesSpeedFactor = 1.0f;
    float BulletsSpeedFactor = 1.0f;
    float GameplaySpeedFactor = 1.0f;
    float MapActorProtectFriendlyFire = 0.01f;

private:
    void CreateCameras();
    void DeleteCameras();
    // Every camera path instance freed and the ultra camera node's cleared.
    void DeleteCameraPathInstances();
    void MakeGameCameraActive();
    void ReadKillComboTime();
    void StateTick();
    void LoadingTick();
    // Once the scene and the loader are idle, an empty level entity ("Map", marked as made empty)
    // for a scene without one, so that a level always exists.
    void EnsureLevelEntity();
    // The current level's terrain has its collision body in the physics world (or there is no level).
    bool LevelReady() const;
    // The 2-second wait begins: cameras above the spawn point, "LoadSceneScript()", the loader slowed.
    void BeginLoadingWait();
    void EndLoadingWait();
    void FadeTick();
    void EnterState(int32_t state);
    void LeaveState(int32_t state, int32_t next);
    void EnterMenu();
    void EnterLoading();
    // The map-list entry named as the scene being loaded, else the current map.
    int32_t LoadingMapIndex() const;
    // The loading screen shows that map's loading picture, name and description.
    void SetLoadingTexts();
    void EnterGame();
    void LeaveGame(int32_t next);
    // A client's mirrored creature joins the creature list of the spawner with that network id.
    void JoinSpawnerOf(Character& creature, int32_t spawnerId);
    // The loader's thread count: 2 x the processors, at most 8.
    void SetLoaderThreads(int32_t count, int32_t pauseMs);
    // The ultra camera node's running instance deleted, its owner (and the owner's name) dropped.
    // Notes the survival run's waves survived from the survival director (0 outside survival).
    void NoteWavesSurvived();
    void DropUltraCameraPath();
    int32_t ProcessorCount() const;
    // A notice in a colour (text, seconds = 5, send = false); INT 1, INT 0 without a text.
    Tessaly::SValue ShowNoticeIn(int argc, Tessaly::SValue* argv, int32_t colour);

    Tessaly::FontCharacterMap fontCharacters_;
    std::string playerName_;
    std::unique_ptr<GameGUI> gui_;
    const ISurvivalHUDSource* survivalHUDSource_ = nullptr;
    uint32_t wavesSurvived_ = 0;
    GameCamera* camera_ = nullptr;
    Tessaly::GameCameraNode* cameraNode_ = nullptr;
    Tessaly::UltraCameraNode* ultraCameraNode_ = nullptr;
    // Character camera paths by kind x 65536 + creature type.
    std::map<int32_t, std::unique_ptr<CameraPath>> cameraPaths_;

    float frameStep_ = 1.0f / 33.0f;
    // Written on the main thread only; other threads (the AI path task) read it.
    std::atomic<int32_t> currentState_{GS_NONE};
    int32_t pendingState_ = GS_NONE;
    float fadeDuration_ = 0.0f;
    float fadeRemaining_ = 0.0f;
    float loadingWait_ = 0.0f;
    // Microseconds played in GS_GAME.
    int64_t gameClock_ = 0;
    static constexpr uint32_t kShotIdCounters = 9;
    uint32_t shotIdCounters_[kShotIdCounters] = {};
    PlayerSlot slots_[kSlotCount];
    int32_t playerCount_ = 0;
    int32_t playersAtStart_ = 0;
    int32_t defaultWeaponId_ = -1;
    PartyRecord party_;
    EnemyScreenReport enemyScreenReport_;
    Tessaly::UserRecord userRecord_;
    uint8_t missionEndRequest_ = 0;
    uint8_t missionEndWon_ = 0;
    uint8_t onlineClient_ = 0;
    int32_t localPlayerNetworkId_ = 0;
    int32_t localSlotIndex_ = 0;
    int32_t localPlayerType_ = kFirstPlayerType;
    std::vector<MapListEntry> maps_;
    std::map<int32_t, std::vector<int32_t>> mapsByMode_;
    int32_t mapIndex_ = 0;
    bool precachePending_ = true;
    Tessaly::ICriticalSection characterLock_;
    // Guarded by characterLock_; no references.
    std::vector<Character*> characters_;
    std::vector<Character*> activeEnemies_;
    Tessaly::ICriticalSection itemLock_;
    // Guarded by itemLock_; no references.
    std::vector<Tessaly::Entity*> items_;
};
