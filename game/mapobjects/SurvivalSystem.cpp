/*
 * Runs a survival match as a small state machine: idle, counting down to a wave, running it,
 * ending and finished. Initialize starts the Lua side and asks it for a wave; LoadWave takes the
 * wave as a table and starts the countdown, and Update then moves creatures from the wave's
 * remaining amounts into a queue, and from the queue into the game. When nothing is left to queue,
 * waiting or alive, Update asks the script for the next wave. Machines without authority take a
 * separate path in Update, and the wave methods refuse to act there. The state and its one timer
 * are shared by these steps, so a change of state that starts a new wait also zeroes the timer.
 */
#include "game/mapobjects/SurvivalSystem.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/Scene.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/MapObjectValues.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/mapobjects/PickupsBox.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Tessaly;

namespace {

ProcessInstance<SurvivalSystem> g_survival;

constexpr int32_t kWeaponItemType = 7;

// The text as a Lua string literal: quoted, with quotes, backslashes and every byte outside the
// printable range written as decimal escapes, so that no name can end the literal early.
std::string LuaStringLiteral(const char* text)
{
    // The escape has three digits because Lua reads up to three after a backslash: byte 10
    // followed by the character 5 becomes \0105, which reads back as the same two characters,
    // where \105 would be the letter i.
    std::string out = "'";
    for (const char* at = text; *at; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '\'' || byte == '\\' || byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03u", unsigned(byte));
            out += escaped;
        } else {
            out += char(byte);
        }
    }
    return out + "'";
}

// An element of Spawners or Weapons and its reference: an object of the reference's class is held
// and names the element (any other object empties both); a text names the element, and the
// reference is let go, keeping the text as the name to look for when `keepName`.
template <typename T>
void SetReference(const SValue& value, EngineString& element, EntityRef<T>& reference, bool keepName)
{
    // The element's text is taken from the reference after the assignment, so the two agree even
    // when the object was of another class and the reference came out empty.
    if (value.Type() == TYPE_OBJECT) {
        reference = MapObjectValues::ObjectOf(value);
        element = reference.GetName();
        return;
    }
    element = EngineString(value.ToStdString().c_str());
    reference = nullptr;
    if (keepName)
        reference.SetName(element);
}

bool IsNumber(const SValue& value)
{
    return value.Type() == TYPE_FLOAT || value.Type() == TYPE_INT;
}

// A delay of the wave table: absent (not a number) or finite.
bool IsUsableDelay(const SValue& value)
{
    return !IsNumber(value) || std::isfinite(value.ToFloat());
}

// The table's amounts into `out` (as ReadList does); false when one is not a number of creatures a
// wave can take (NaN, infinite, or past kMaxWaveAmount either way).
bool ReadAmounts(const SValue& value, std::vector<int32_t>& out)
{
    if (value.Type() != TYPE_STRUCT)
        return true;
    StructTable table = StructTable::AddRef(value);
    std::vector<const SValue*> amounts;
    table.ToObjectArray(amounts);
    table.Release();
    std::vector<int32_t> read;
    for (const SValue* amount : amounts) {
        const double number = amount->Type() == TYPE_FLOAT ? double(amount->ToFloat()) : double(amount->ToInt());
        // The comparison is negated so that NaN, which fails every ordered comparison, is refused
        // along with numbers that are too large. The numbers go to a local list first, so a
        // refusal half way leaves the caller's list untouched.
        if (!(std::fabs(number) <= SurvivalSystem::kMaxWaveAmount))
            return false;
        read.push_back(amount->ToInt());
    }
    out = std::move(read);
    return true;
}

// The table's list into `out` when the value is a table; else `out` stays as it was.
template <typename List>
void ReadList(const SValue& value, List& out, void (StructTable::*read)(List&) const)
{
    if (value.Type() != TYPE_STRUCT)
        return;
    StructTable table = StructTable::AddRef(value);
    (table.*read)(out);
    table.Release();
}

} // namespace

SurvivalSystem::~SurvivalSystem()
{
    // Creatures still held in m_entering carry a reference taken by ProcessSpawnQueue; it is given
    // back here for an object destroyed without passing through OnRemoveFromScene.
    DropEntered(true);
    g_survival.Clear(this);
    if (Game* game = Game::Instance(); game && game->GetSurvivalHUDSource() == this)
        game->SetSurvivalHUDSource(nullptr);
}

SurvivalSystem* SurvivalSystem::Instance()
{
    return g_survival.Get();
}

// Spawners and Weapons are declared with setters because a plain write to the text would leave the
// matching entity reference pointing at the previous object.
void SurvivalSystem::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Survival");
    Declare(key, "Script", Script);
    Declare(key, "ScriptIfTimed", ScriptIfTimed);
    Declare(key, "TimeLimit", TimeLimit);
    Declare(key, "SpawnFX", SpawnFX, &SurvivalSystem::SetSpawnFXCB);
    DeclareGroup(key, "Wave spawners");
    Declare(key, "Spawners", Spawners, &SurvivalSystem::SetSpawnersCB);
    DeclareGroup(key, "Wave Weapons");
    Declare(key, "Weapons", Weapons, &SurvivalSystem::SetWeaponsCB);
    DeclareGroup(key, "Group Properties");
    Declare(key, "GroupIndex", GroupIndex);
    Declare(key, "NumberOfWaves", NumberOfWaves);
    Declare(key, "HealthModifier", HealthModifier);
    Declare(key, "SpeedModifier", SpeedModifier);
    Declare(key, "ScaleModifier", ScaleModifier);
    Declare(key, "DamageModifier", DamageModifier);
    Declare(key, "MultiplayerFactor", MultiplayerFactor);
    DeclareGroup(key, "Wave Properties");
    Declare(key, "WaveIndex", WaveIndex);
    Declare(key, "WaveNumber", WaveNumber);
    DeclareGroup(key, "Sub Wave Properties");
    Declare(key, "Title", Title);
    Declare(key, "StartDelay", StartDelay);
    Declare(key, "RespawnRate", RespawnRate);
    Declare(key, "RespawnCount", RespawnCount);
    DeclareMethod(key, "Finalize", "(INT)", "NULL", 1, &SurvivalSystem::Finalize_f);
    DeclareMethod(key, "LoadWave", "(STRUCT)", "NULL", 1, &SurvivalSystem::LoadWave_f);
}

void SurvivalSystem::Start()
{
    GameActor::Start();
    SetActivationType(ACTIVATION_ALWAYS);
}

// ---- Life cycle --------------------------------------------------------------------------------

void SurvivalSystem::OnAddToScene()
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    const EngineString sceneName(scene ? scene->GetSceneName().c_str() : "");
    // An empty script name falls back to the scene's name, so a map can leave both unset; with no
    // current scene they stay empty.
    if (Script.Length() == 0)
        Script = sceneName;
    if (ScriptIfTimed.Length() == 0)
        ScriptIfTimed = sceneName;
    RunScript("DoFile('survival_system.script')");
    // m_registered pairs the registration and its AddRef with the Release in OnRemoveFromScene, so
    // being added twice in a row takes just one reference.
    if (!m_registered) {
        Map::RegisterGameActor(this);
        AddRef();
        m_registered = true;
    }
    // The first system added becomes the shared instance and the HUD's source; a later one leaves
    // both as they are.
    if (!g_survival.Get()) {
        g_survival.Set(this);
        if (Game* game = Game::Instance())
            game->SetSurvivalHUDSource(this);
    }
    GameActor::OnAddToScene();
}

void SurvivalSystem::OnRemoveFromScene()
{
    m_leftScene = true;
    if (g_survival.Get()) {
        Game* game = Game::Instance();
        if (game && game->GetSurvivalHUDSource() == g_survival.Get())
            game->SetSurvivalHUDSource(nullptr);
        g_survival.Set(nullptr);
    }
    // The flag is copied because it is cleared before the base class runs, while the Release has
    // to wait until the very end: it may drop the last reference, after which no member can be
    // touched.
    const bool registered = m_registered;
    if (registered) {
        Map::UnregisterGameActor(this);
        m_registered = false;
    }
    DropEntered(true);
    GameActor::OnRemoveFromScene();
    if (registered)
        Release();
}

void SurvivalSystem::Reset()
{
    // The old run's enemies are stopped before the state is cleared and a new wave is requested,
    // so this does not reach creatures of the new run.
    if (Map::GetCurrentMap())
        Map::StopAllEnemies();
    Initialize();
}

// Puts the run back to its start and hands over to the script. The state must be idle and the
// counters zero before NextWave, because a wave loaded by the script sets the countdown and raises
// m_waveCounter.
void SurvivalSystem::Initialize()
{
    GroupIndex = WaveIndex = WaveNumber = 0;
    StartDelay = RespawnRate = 0.0f;
    m_waveCounter = 0;
    m_state = STATE_IDLE;
    m_leftScene = false;
    m_stateTimer = m_survivalTime = 0;
    for (int i = 0; i < kSpawners; ++i) {
        if (Spawners[i].Length() == 0)
            continue;
        // A reference that still matches its name is kept; one that is empty or names another
        // object is looked up again in the current scene. This is where names set as plain text
        // find their objects.
        CreatureSpawner* held = m_spawnerRefs[i].Get();
        if (!held || held->GetName() != Spawners[i])
            m_spawnerRefs[i] = NamedRef::FindInCurrentScene(Spawners[i].c_str());
    }
    for (int i = 0; i < kWeaponBoxes; ++i) {
        if (Weapons[i].Length() == 0)
            continue;
        PickupsBox* held = m_boxRefs[i].Get();
        if (!held || held->GetName() != Weapons[i])
            m_boxRefs[i] = NamedRef::FindInCurrentScene(Weapons[i].c_str());
    }
    Game* game = Game::Instance();
    const bool timed = game && game->GameMode == GM_TIMED_SURVIVAL;
    const EngineString& name = timed ? ScriptIfTimed : Script;
    RunScript("Survival.Initialize(" + LuaStringLiteral(name.c_str()) + ")");
    NextWave();
}

void SurvivalSystem::NextWave()
{
    if (HasAuthority())
        RunScript("Survival.NextWave()");
}

// ---- Waves -------------------------------------------------------------------------------------

int32_t SurvivalSystem::AmountFactor() const
{
    // Gives the multiplier for the wave's amounts, truncated to a whole number. With
    // MultiplayerFactor 0.5, two players give 0.5, cut to 0, plus 1, so 1; four players give 1.5,
    // cut to 1, plus 1, so 2. The clamp keeps the conversion to an integer within range.
    Game* game = Game::Instance();
    const int32_t players = game ? game->CountPlayers() : 1;
    const float extra = float(players - 1) * MultiplayerFactor;
    if (!std::isfinite(extra))
        return 1;
    return int32_t(std::clamp(extra, -1.0e6f, 1.0e6f)) + 1;
}

// Reads the wave by position, not by key, and returns the text of a problem or null. `count` is
// the table's full length, 0 for a value that is no table, and the caller uses it to tell a short
// table from a complete one. An entry of an unexpected type is mostly passed over and leaves its
// field at the value LoadWave gave it.
const char* SurvivalSystem::ReadWaveTable(const SValue& table, std::size_t& count)
{
    m_types.clear();
    m_amounts.clear();
    m_weapons.clear();
    count = 0;
    if (table.Type() != TYPE_STRUCT)
        return nullptr;
    const char* problem = nullptr;
    StructTable wave = StructTable::AddRef(table);
    std::vector<const SValue*> values;
    wave.ToObjectArray(values);
    count = values.size();
    for (std::size_t position = 0; position < values.size() && position < kWaveValues; ++position) {
        const SValue& value = *values[position];
        switch (position) {
        case 0:
            if (!IsUsableDelay(value))
                problem = "start delay is not a finite number";
            else if (IsNumber(value))
                StartDelay = value.ToFloat();
            break;
        case 1:
            // LoadWave raises the counter after this read, hence the 1 added here: with two waves
            // already loaded, the title "Wave" becomes "Wave 3".
            if (value.Type() == TYPE_STRING)
                Title = EngineString(Format("%s %u", value.ToStdString().c_str(), m_waveCounter + 1));
            break;
        case 2: ReadList(value, m_types, &StructTable::ToIntArray); break;
        case 3:
            if (!ReadAmounts(value, m_amounts))
                problem = "creature amount is not a number of creatures";
            break;
        case 4:
            if (IsNumber(value))
                RespawnCount = value.ToInt();
            break;
        case 5:
            if (!IsUsableDelay(value))
                problem = "respawn rate is not a finite number";
            else if (IsNumber(value))
                RespawnRate = value.ToFloat();
            break;
        case 6: ReadList(value, m_weapons, &StructTable::ToStringArray); break;
        }
    }
    wave.Release();
    // A negative amount (from the script or a factor below 0) counts as none, so that every batch
    // ends.
    const int64_t factor = AmountFactor();
    // The product is formed in 64 bits and then clamped: 3 creatures with factor 2 become 6, while
    // 2000000000 with factor 2 stops at INT32_MAX instead of overflowing.
    for (int32_t& amount : m_amounts)
        amount = int32_t(std::clamp<int64_t>(int64_t(amount) * factor, 0, INT32_MAX));
    // SpawnBatch uses one index for both lists, so they must be equally long.
    if (!problem && m_types.size() != m_amounts.size())
        problem = "creature types/amounts differ";
    return problem;
}

// Returns 1 when a countdown has begun and 0 otherwise. The fields are cleared first, so that an
// entry absent from the new table does not keep the previous wave's value.
int32_t SurvivalSystem::LoadWave(const SValue& table)
{
    if (!HasAuthority() || RefuseAfterTheRun("LoadWave"))
        return 0;
    Title = EngineString("");
    StartDelay = RespawnRate = 0.0f;
    RespawnCount = 0;
    std::size_t values = 0;
    if (const char* problem = ReadWaveTable(table, values)) {
        TESSALY_LOG_PLAIN_ERROR("%s", Format("Survival loading error. Wave's %s while trying to load group %i wave "
                                             "%i. Fix and restart",
                                             problem, GroupIndex, WaveIndex));
        // A refused table is never batched from.
        m_types.clear();
        m_amounts.clear();
        m_state = STATE_IDLE;
        return 0;
    }
    // A short table, or a value that is no table, starts no wave and logs nothing. The state stays
    // idle, in which Update spawns nothing, until another wave is loaded.
    if (values < kWaveValues) {
        m_state = STATE_IDLE;
        return 0;
    }
    ++m_waveCounter;
    m_state = STATE_COUNTDOWN;
    SetupWaveWeapons();
    SendWaveStart();
    CheckWaveAchievements();
    return 1;
}

void SurvivalSystem::SetupWaveWeapons()
{
    std::vector<const EngineString*> names;
    for (const EngineString& name : m_weapons)
        if (name.Length() != 0 && names.size() < std::size_t(kWeaponBoxes))
            names.push_back(&name);
    if (names.empty())
        return;
    // `c` runs on across the boxes, so the names are dealt out in turn. With names A, B, C and a
    // rotation of 1, successive slots get B, C, A, B, and the next box continues from there. An
    // empty reference uses up no name, and the rotation makes the next armed wave start one name
    // further on.
    uint32_t c = 0;
    for (auto& ref : m_boxRefs) {
        PickupsBox* box = ref.Get();
        if (!box)
            continue;
        for (int slot = 0; slot < kBoxSlots; ++slot) {
            const EngineString& name = *names[(c + m_weaponRotation) % names.size()];
            ++c;
            box->SetWeaponTypeCB(SValue(name.c_str()), slot);
            box->ItemType[slot] = kWeaponItemType;
        }
        // A box already on show just gets its new choices: enabling it again would replay its
        // appearance and disable the pickups of its last breaking.
        if (!box->Enabled)
            box->SetEnabled(true);
    }
    ++m_weaponRotation;
}

// ---- Frame -------------------------------------------------------------------------------------

int64_t SurvivalSystem::FrameMicroseconds()
{
    const double seconds = MapObjectValues::FrameSeconds();
    // A frame of 0.016 seconds gives 16000. Negative and NaN times give 0, so a timer cannot run
    // backwards.
    return seconds > 0.0 ? int64_t(seconds * 1000000.0) : 0;
}

void SurvivalSystem::Update()
{
    GameActor::Update();
    if (!HasAuthority()) {
        ClientUpdate();
        return;
    }
    Game* game = Game::Instance();
    const bool paused = game && game->IsPaused();
    // The range test relies on the order of the state values. TickTimeLimit may switch to the
    // ending here, and the switch below then sees the new state, so no further batch is spawned in
    // that frame.
    if (m_state >= STATE_COUNTDOWN && m_state <= STATE_ENDING) {
        if (m_state != STATE_ENDING)
            TickTimeLimit(true);
        CheckScoreAchievement();
    }
    switch (m_state) {
    case STATE_COUNTDOWN:
        if (!paused)
            m_stateTimer += FrameMicroseconds();
        // The first batch is queued as soon as the countdown passes, and the timer restarts from 0
        // to measure the gap to the second.
        if (double(m_stateTimer) * 1e-6 > double(StartDelay)) {
            m_stateTimer = 0;
            m_state = STATE_RUNNING;
            ClearQueue();
            SpawnBatch();
        }
        break;
    case STATE_RUNNING: {
        if (!paused)
            m_stateTimer += FrameMicroseconds();
        ProcessSpawnQueue();
        const int32_t alive = CountAlive();
        // The wave is over when no amount is left and nobody is alive. Queued and entering
        // creatures count as alive, so the gap between queueing and appearing does not end it
        // early. The state goes idle before NextWave, since setting it afterwards would undo a
        // countdown begun by LoadWave during that call.
        if (CountPending() == 0) {
            if (alive == 0) {
                m_state = STATE_IDLE;
                m_stateTimer = 0;
                ClearQueue();
                NextWave();
            }
        } else if (double(m_stateTimer) * 1e-6 > double(RespawnRate) || alive == 0) {
            m_stateTimer = 0;
            SpawnBatch();
        }
        break;
    }
    case STATE_ENDING:
        // This timer also runs while the game is paused, unlike the two above.
        m_stateTimer += FrameMicroseconds();
        if (double(m_stateTimer) * 1e-6 > double(kEndingSeconds))
            Finalize();
        break;
    default:
        break;
    }
}

// Queues up to RespawnCount creatures, taking each from m_amounts as it is queued, so CountPending
// covers just those not yet queued. Spawners are used in turn, starting one further on with each
// batch: with three and a rotation of 1, the order is 1, 2, 0.
void SurvivalSystem::SpawnBatch()
{
    if (!HasAuthority())
        return;
    m_batchSpawners.clear();
    for (auto& ref : m_spawnerRefs)
        if (CreatureSpawner* spawner = ref.Get())
            m_batchSpawners.push_back(spawner);
    const std::size_t n = m_batchSpawners.size();
    if (n == 0)
        return;
    const std::size_t types = m_types.size();
    for (int32_t j = 0; j < RespawnCount && CountPending() > 0; ++j) {
        CreatureSpawner* spawner = m_batchSpawners[(m_batchRotation + uint32_t(j)) % n];
        const Vector3 position = spawner->GetSpawnPosition();
        std::size_t t = types >= 2 ? std::size_t(j) % types : 0;
        // Types alternate, and a used-up one passes its turn on. With amounts 1 and 5 and
        // RespawnCount 4, the picks are types 0, 1, 1, 1, leaving 0 and 2. The loop condition
        // guarantees an amount above 0, so the search ends on one.
        for (std::size_t tried = 0; tried < types && m_amounts[t] == 0; ++tried)
            t = (t + 1) % types;
        const float yaw = float(platform::Random15() % 360);
        m_queue.push_back({position.x, position.z, yaw, m_types[t], 0, NetworkID});
        --m_amounts[t];
    }
    ++m_batchRotation;
}

void SurvivalSystem::ProcessSpawnQueue()
{
    Game* game = Game::Instance();
    if (m_queue.empty() || !game)
        return;
    const int64_t now = game->GetGameClock();
    // At most one creature appears per call, with at least kQueueSpacing of game clock between
    // two, which spreads a large batch over several frames.
    if (now - m_lastQueueSpawn < kQueueSpacing)
        return;
    m_lastQueueSpawn = now;
    const QueuedSpawn entry = m_queue.front();
    m_queue.erase(m_queue.begin());
    // The entry has already left the queue, so a spawn that returns null is not tried again and
    // does not hold up the wave's end.
    if (Character* creature =
            game->SpawnCreatureOrTurret(entry.x, entry.z, entry.yaw, entry.creatureType, 0, entry.sourceId)) {
        creature->m_survivalCreature = true;
        creature->ShowOnMinimap = true;
        // A creature not yet in the scene is held with a reference and counted from m_entering, so
        // CountAlive does not miss it before it joins the active enemies.
        if (!creature->m_inScene) {
            creature->AddRef();
            m_entering.push_back(creature);
        }
    }
}

void SurvivalSystem::DropEntered(bool all)
{
    // Going backwards keeps the remaining indices valid after an erase. The pointer leaves the
    // list before Release, which may destroy the creature.
    for (std::size_t i = m_entering.size(); i-- > 0;) {
        Character* creature = m_entering[i];
        if (all || creature->m_inScene || creature->IsDeleted()) {
            m_entering.erase(m_entering.begin() + std::ptrdiff_t(i));
            creature->Release();
        }
    }
}

int32_t SurvivalSystem::CountAlive()
{
    // Creatures that have arrived are dropped from m_entering first; otherwise they would be
    // counted there and again among the active enemies.
    DropEntered(false);
    int32_t alive = int32_t(m_queue.size() + m_entering.size());
    Game* game = Game::Instance();
    if (!game)
        return alive;
    ScopedLock lock(game->CharacterRegistryLock());
    for (const Character* enemy : game->ActiveEnemiesLocked())
        alive += enemy->m_survivalCreature && !enemy->m_dead && !enemy->IsDeleted() ? 1 : 0;
    return alive;
}

int32_t SurvivalSystem::CountPending() const
{
    int64_t pending = 0;
    for (int32_t amount : m_amounts)
        pending += amount;
    return int32_t(std::min<int64_t>(pending, INT32_MAX));
}

uint32_t SurvivalSystem::GetWavesSurvived() const
{
    const bool waveUnderWay = m_state == STATE_COUNTDOWN || m_state == STATE_RUNNING;
    // The wave being fought is not yet survived: with the counter at 3 this gives 2 during
    // countdown or fighting and 3 once idle. The test for 0 keeps the unsigned subtraction from
    // wrapping.
    return waveUnderWay && m_waveCounter > 0 ? m_waveCounter - 1 : m_waveCounter;
}

void SurvivalSystem::ApplyWaveModifiers(Character& character) const
{
    const float wave = float(WaveNumber);
    if (SkinModelInstance* model = character.GetSkinModel()) {
        const float grow = wave * ScaleModifier;
        model->SetScale({model->Scale.x + grow, model->Scale.y + grow, model->Scale.z + grow});
    }
    SValue health(float((wave * HealthModifier + 1.0f) * character.Health));
    character.SetHealth_f(1, &health);
    character.Speed = (wave * SpeedModifier + 1.0f) * character.Speed;
    character.AwarenessRadius = 1000.0f;
    // Maps the id to -1, 0 or 1, for negative ids too: -4 % 3 is -1, plus 3 is 2, less 1 is 1. The
    // factor is then 0.8, 1.0 or 1.2, and the same id gets the same one each time.
    const int32_t g = (character.NetworkID % 3 + 3) % 3 - 1;
    const float variation = 1.0f + 0.2f * float(g);
    character.Speed *= variation;
    character.TurnRate *= variation;
    character.ShootRange *= variation;
}

void SurvivalSystem::TickTimeLimit(bool allowEnd)
{
    Game* game = Game::Instance();
    if (!(TimeLimit > 0.0f) || !game || game->GameMode != GM_TIMED_SURVIVAL)
        return;
    m_survivalTime += FrameMicroseconds();
    // Once reached, the time is pinned to the limit, so it never reads past it. With `allowEnd`
    // false the clock stops there but the run goes on.
    if (double(m_survivalTime) * 1e-6 >= double(TimeLimit)) {
        if (allowEnd)
            EndSurvival();
        m_survivalTime = int64_t(double(TimeLimit) * 1000000.0);
    }
}

// ---- The end -----------------------------------------------------------------------------------

void SurvivalSystem::EndSurvival()
{
    // The switch of state, the message and the stopping of enemies happen once; the pose and the
    // score upload below run on each call. Those concern the local player, so they need no
    // authority.
    if (m_state != STATE_ENDING) {
        m_state = STATE_ENDING;
        m_stateTimer = 0;
        if (HasAuthority()) {
            if (NetworkManager* network = NetworkManager::Instance())
                network->SendGameEvent(NetworkManager::SURVIVAL_STATE, STATE_ENDING);
            if (Map::GetCurrentMap())
                Map::StopAllEnemies();
        }
    }
    if (Game* game = Game::Instance()) {
        PlayerSlot& local = game->GetSlot(game->GetLocalSlotIndex());
        bool best = true;
        for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
            const PlayerSlot& other = game->GetSlot(slot);
            // Only a strictly higher score in an occupied slot takes the first place away, so
            // players tied at the top each get pose 1.
            if (other.IsOccupied() && uint32_t(other.score) > uint32_t(local.score))
                best = false;
        }
        if (Player* player = local.GetPlayer(); player && !player->IsDeleted())
            player->RunEndPose(best ? 1 : 2);
    }
    if (AchievementsManager* achievements = AchievementsManager::Instance()) {
        achievements->UploadLeaderboardScores();
        achievements->SetStatsDirty();
    }
}

void SurvivalSystem::Finalize()
{
    if (!HasAuthority() || RefuseAfterTheRun("Finalize"))
        return;
    // Ending takes two calls: the first starts the ending phase, and Update makes the second after
    // kEndingSeconds, which finishes the run and schedules the game's end. A second call from a
    // script during that phase skips the rest of the wait.
    if (m_state != STATE_ENDING) {
        EndSurvival();
        return;
    }
    Title = EngineString("");
    m_state = STATE_FINISHED;
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->DoString("gGame.EndGame()", nullptr, false, kEndGameDelay);
}

// ---- Helpers -----------------------------------------------------------------------------------

bool SurvivalSystem::HasAuthority()
{
    // Without a network manager, a local game has authority and a network game does not. With one,
    // the manager must grant it, and in a network game this machine must also be the host.
    NetworkManager* network = NetworkManager::Instance();
    Game* game = Game::Instance();
    if (network && !network->HasAuthority())
        return false;
    return !(game && game->IsNetworkGame() && !(network && network->IsHost()));
}

bool SurvivalSystem::RefuseAfterTheRun(const char* method) const
{
    // Returns true when the call must be dropped, so callers test it after HasAuthority and a
    // machine without authority logs no refusal.
    if (!RunEnded())
        return false;
    TESSALY_LOG_PLAIN_ERROR("%s", Format("Survival: %s refused: the survival run of '%s' has ended", method,
                                         GetName().c_str()));
    return true;
}

void SurvivalSystem::RunScript(const std::string& text)
{
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->DoString(text.c_str(), this, false, 0.0f);
}

bool SurvivalSystem::SpawnSpawnFX(const Vector3& position)
{
    return CreatureSpawner::PlaceSpawnEffect(SpawnFX, position);
}

CreatureSpawner* SurvivalSystem::GetSpawner(int index)
{
    return index >= 0 && index < kSpawners ? m_spawnerRefs[index].Get() : nullptr;
}

PickupsBox* SurvivalSystem::GetWeaponBox(int index)
{
    return index >= 0 && index < kWeaponBoxes ? m_boxRefs[index].Get() : nullptr;
}

// ---- Script methods and callbacks ----------------------------------------------------------------

SValue SurvivalSystem::Finalize_f(int, SValue*)
{
    Finalize();
    return SValue(int32_t(0));
}

SValue SurvivalSystem::LoadWave_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(int32_t(0));
    return SValue(LoadWave(argv[0]));
}

void SurvivalSystem::SetSpawnFXCB(const SValue& value, int index)
{
    SetInstance(this, &SpawnFX, FindAttribute(this, "SpawnFX"), index, MapObjectValues::ObjectOf(value));
}

void SurvivalSystem::SetSpawnersCB(const SValue& value, int index)
{
    // An index outside the array is ignored. A name given as text is resolved at the latest by the
    // next Initialize.
    if (index >= 0 && index < kSpawners)
        SetReference(value, Spawners[index], m_spawnerRefs[index], true);
}

void SurvivalSystem::SetWeaponsCB(const SValue& value, int index)
{
    if (index >= 0 && index < kWeaponBoxes)
        SetReference(value, Weapons[index], m_boxRefs[index], false);
}
