/*
 * Creates creatures around a point at timed intervals, within limits that grow with the number of
 * players. Update advances the timer and calls TrySpawn, which checks the limits, asks
 * GetSpawnPosition for a free spot and has SpawnCreatureAt build, announce and adopt the creature.
 * Adopted creatures sit in m_live until OnCreatureDied takes them out; the last death of a
 * finished run disables the spawner and starts EndScript. In a network game only the host creates
 * creatures. Changes of Enabled go through SetEnabledCB, because it also sets the timer.
 */
#include "game/mapobjects/CreatureSpawner.h"

#include "engine/physics/PhysicManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/ai/AIManager.h"
#include "game/characters/Character.h"
#include "game/characters/CreatureTypes.h"
#include "game/characters/Turret.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

// A scaled limit: the product truncated toward zero, below 0 (or not a number) as 0.
int64_t ScaledLimit(float product)
{
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0.
    if (!(product > 0.0f))
        return 0;
    return int64_t(product);
}

float SpawnerDistance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A draw of the ground-plane offset pair, each in [-1000, 999].
void DrawOffsetPair(float& gx, float& gz)
{
    gx = float(platform::Random15() % 2000 - 1000);
    gz = float(platform::Random15() % 2000 - 1000);
}

// The integer square root of a count given as a float; below 0, not a number or huge count as 0.
int32_t WholeRoot(float value)
{
    if (!(value > 0.0f))
        return 0;
    const float root = std::sqrt(value);
    // 46340 is the largest root whose square, 2147395600, fits int32_t. DrawCandidate multiplies
    // the root by itself in integers, so larger and infinite values are capped here.
    return root < 46340.0f ? int32_t(root) : 46340;
}

} // namespace

// NetworkID % 3 spreads creatures over three grades: the factor -1, 0 or 1 times 0.2 turns a Speed
// of 5 into 4, 5 or 6 before SpeedFactor applies. The random heading is seeded from NetworkID, so
// it depends on the id alone. A negative TeamID leaves the creature's own team in place.
const char* const CreatureSpawner::kDefaultSpawnScript =
    "local s = this.GetSpawner()\n"
    "Health=Health*s.HealthFactor\n"
    "Speed = (Speed\t+ (0.2 * Speed * ( -1 + NetworkID % 3) ) ) * s.SpeedFactor \n"
    "TurnRate = (TurnRate + (0.2 * TurnRate * ( -1 + NetworkID % 3) ) ) * s.TurnRateFactor \n"
    "AwarenessRadius = (AwarenessRadius\t+ (0.2 * AwarenessRadius * ( -1 + NetworkID % 3) ) ) * s.AwarenessFactor \n"
    "Rot = s.UseSpawnerRotation and s.Rot or Quaternion(RandWithSeed(NetworkID*35, 0, 360),0,0)\n"
    "ShootRange = (ShootRange + (0.2 * ShootRange * ( -1 + NetworkID % 3) ) ) \n"
    "if s.TeamID >= 0 then TeamID=s.TeamID end\n"
    "if s.RallyPoint ~= '' then\n"
    "  local target = gSceneManager[s.RallyPoint]\n"
    "  if target then\n"
    "    GetAI().RunScript('GOTO,'..tostring(target.Pos.x)..','..tostring(target.Pos.z))\n"
    "  end\n"
    "end";

// Creatures can outlive their spawner, so their back pointers are cleared here and cannot lead to
// a destroyed object.
CreatureSpawner::~CreatureSpawner()
{
    for (Character* creature : m_live) {
        creature->m_spawner = nullptr;
        creature->Saveable = false;
    }
}

void CreatureSpawner::RegisterMembers(const char* key)
{
    MapActor::RegisterMembers(key);
    DeclareGroup(key, "Spawner attributes");
    Declare(key, "InitialState", InitialState);
    Declare(key, "Enabled", Enabled, &CreatureSpawner::SetEnabledCB);
    Declare(key, "Finalized", Finalized);
    Declare(key, "FirstEnemyAtCenter", FirstEnemyAtCenter);
    Declare(key, "UseSpawnerRotation", UseSpawnerRotation);
    Declare(key, "StartInmediately", StartInmediately);
    Declare(key, "TimerThreashold", TimerThreashold);
    Declare(key, "MaxCreaturesAtOnce", MaxCreaturesAtOnce, &CreatureSpawner::SetMaxCreaturesAtOnceCB);
    Declare(key, "MinSpawnedThreshold", MinSpawnedThreshold);
    Declare(key, "MaxCreaturesToSpawn", MaxCreaturesToSpawn);
    Declare(key, "RallyPoint", RallyPoint, &CreatureSpawner::SetRallyPointCB);
    Declare(key, "EndScript", EndScript);
    DeclareGroup(key, "Distribution things");
    Declare(key, "SpawnRadius", SpawnRadius);
    Declare(key, "AreaSize", AreaSize);
    Declare(key, "Granularity", Granularity, &CreatureSpawner::SetGranularityCB);
    DeclareEnum(key, "DistributionType", DistributionType);
    Declare(key, "NearPlayerKillRadius", NearPlayerKillRadius);
    DeclareGroup(key, "Multiplayer settings");
    Declare(key, "MaxCreaturesMultiplier", MaxCreaturesMultiplier);
    Declare(key, "MaxAtOnceMultiplier", MaxAtOnceMultiplier);
    DeclareGroup(key, "Visual");
    Declare(key, "SpawnFX", SpawnFX, &CreatureSpawner::SetSpawnFXCB);
    DeclareGroup(key, "Creature things");
    DeclareEnum(key, "CreatureType", CreatureType, &CreatureSpawner::SetCreatureTypeCB);
    Declare(key, "TeamID", TeamID);
    Declare(key, "HealthFactor", HealthFactor);
    Declare(key, "SpeedFactor", SpeedFactor);
    Declare(key, "TurnRateFactor", TurnRateFactor);
    Declare(key, "AwarenessFactor", AwarenessFactor);
    Declare(key, "SpawnScript", SpawnScript);
    DeclareMethod(key, "SpawnCreature", "NULL", "BOOL", 0, &CreatureSpawner::ScriptSpawnCreature);
    DeclareMethod(key, "Reset", "()", "VOID", 0, &CreatureSpawner::ScriptReset);
    SpawnScript = EngineString(kDefaultSpawnScript);
}

void CreatureSpawner::Start()
{
    MapActor::Start();
    SetActivationType(ACTIVATION_ALWAYS);
}

// ---- Life cycle --------------------------------------------------------------------------------

void CreatureSpawner::OnAddToScene()
{
    SetEnabledCB(SValue(false), 0);
    Finalized = false;
    MapActor::OnAddToScene();
    // Comes last, so it replaces the timer that the setter chose above. The next change of Enabled
    // chooses it again.
    m_timer = FullInterval();
}

void CreatureSpawner::Reset()
{
    MapActor::Reset();
    // Outside play only the base reset happens; Enabled and both counts keep their values.
    if (!IsInPlay())
        return;
    // The setter restarts the timer only if this changes Enabled. ScriptReset disables the spawner
    // first, so that an InitialState of true always counts as a change.
    SetEnabledCB(SValue(InitialState), 0);
    Finalized = false;
    m_spawnedCount = 0;
    m_deadCount = 0;
}

uint64_t CreatureSpawner::FullInterval() const
{
    const double seconds = TimerThreashold > 0.0f ? double(TimerThreashold) : 0.0;
    // 2.5 seconds give 2500000. The cap keeps the product below the uint64_t maximum of about
    // 1.84e19, beyond which the conversion would be undefined.
    return uint64_t(std::min(seconds * 1000000.0, 1.8e19));
}

bool CreatureSpawner::IsNetworkClient()
{
    Game* game = Game::Instance();
    NetworkManager* network = NetworkManager::Instance();
    // In a network game a missing NetworkManager counts as being a client, so nothing is spawned
    // without a known host.
    return game && game->IsNetworkGame() && !(network && network->IsHost());
}

int32_t CreatureSpawner::ExtraPlayers()
{
    Game* game = Game::Instance();
    // The first player is the baseline, so a lone player leaves the limits unscaled. An empty game
    // gives 0 instead of -1.
    return game ? std::max(game->CountPlayers() - 1, 0) : 0;
}

int64_t CreatureSpawner::AtOnceLimit() const
{
    // With MaxCreaturesAtOnce 4, MaxAtOnceMultiplier 0.5 and three players: 4 * (0.5 * 2 + 1) = 8.
    // A negative maximum would come out as 0 here, so callers must test its sign first; TrySpawn
    // takes negative as no limit.
    return ScaledLimit(float(MaxCreaturesAtOnce) * (MaxAtOnceMultiplier * float(ExtraPlayers()) + 1.0f));
}

int64_t CreatureSpawner::RefillThreshold() const
{
    // Uses the same multiplier as AtOnceLimit, so the gap between refill point and maximum scales
    // along with the player count.
    return ScaledLimit(float(MinSpawnedThreshold) * (MaxAtOnceMultiplier * float(ExtraPlayers()) + 1.0f));
}

int64_t CreatureSpawner::TotalLimit() const
{
    // MaxCreaturesToSpawn 10, MaxCreaturesMultiplier 0.25 and four players give 17.5, cut to 17.
    // The value follows the current player count, so it can move during a run.
    return ScaledLimit((MaxCreaturesMultiplier * float(ExtraPlayers()) + 1.0f) * float(MaxCreaturesToSpawn));
}

CreatureSpawner::LivePlayerList CreatureSpawner::LivePlayers()
{
    LivePlayerList players;
    Game* game = Game::Instance();
    if (!game)
        return players;
    // Only deletion is tested here, not death. The list is filled without gaps, so its indexes are
    // not slot numbers.
    for (int slot = 0; slot < 4; ++slot)
        if (Player* player = game->GetSlot(slot).GetPlayer(); player && !player->IsDeleted())
            players.players[players.count++] = player;
    return players;
}

// ---- Frame -------------------------------------------------------------------------------------

void CreatureSpawner::Update()
{
    Game* game = Game::Instance();
    // While disabled, paused or on a network client the timer stands still and keeps what it has
    // gathered.
    if (Enabled && !IsNetworkClient() && !(game && game->IsPaused())) {
        Application* application = Application::Instance();
        const double seconds = application ? application->GetDeltaSeconds() : 0.0;
        m_timer += uint64_t(SecondsToMicroseconds(std::max(seconds, 0.0)));
        if (MicroTimer::HasElapsed(int64_t(m_timer), TimerThreashold)) {
            // The time past the interval counts toward the next step.
            m_timer = uint64_t(CarryPastPeriod(int64_t(m_timer), int64_t(FullInterval())));
            TrySpawn(false);
        }
    }
    NetworkManager* network = NetworkManager::Instance();
    // Culling depends on neither Enabled nor pause, so a disabled spawner still clears its
    // stragglers. Network clients leave it to the host.
    if (DistributionType == 3 && (!network || network->IsHost() || !IsNetworkClient()))
        KillFarCreatures();
    MapActor::Update();
}

void CreatureSpawner::KillFarCreatures()
{
    const LivePlayerList players = LivePlayers();
    // Victims are gathered before any is killed, because OnCreatureDied erases from m_live and
    // would break a loop running over it.
    m_far.clear();
    for (Character* creature : m_live) {
        if (creature->m_dead)
            continue;
        // With no players in the list this is false, so every creature still alive counts as far.
        const bool nearAny = std::any_of(players.begin(), players.end(), [&](Entity* player) {
            return SpawnerDistance(creature->Pos, player->Pos) <= NearPlayerKillRadius;
        });
        if (!nearAny)
            m_far.push_back(creature);
    }
    const uint32_t words[2] = {Actions::PackHalves(Actions::ACTION_DIE, 0), 0};
    for (Character* creature : m_far) {
        // Marked dead at once, so the next frame's pass skips it and does not request the death
        // action again.
        creature->m_dead = true;
        creature->LeaveAI();
        creature->GetActionSet().Request(Actions::ACTION_DIE, words);
    }
}

bool CreatureSpawner::TrySpawn(bool force)
{
    // The latch makes spawning run in waves. For a lone player with MaxCreaturesAtOnce 5 and
    // MinSpawnedThreshold 2, steps fill up to 5; the next step finds the spawner full and clears
    // the latch. Deaths down to 4 or 3 then bring no spawn, and at 2 the latch sets again and
    // stays set until 5 is reached. A negative limit or threshold switches its check off.
    const int64_t live = int64_t(m_live.size());
    const bool totalReached = MaxCreaturesToSpawn >= 0 && int64_t(m_spawnedCount) >= TotalLimit();
    const bool full = MaxCreaturesAtOnce >= 0 && live >= AtOnceLimit();
    if (!m_refillLatch)
        m_refillLatch = MinSpawnedThreshold < 0 || live <= RefillThreshold();
    // A forced spawn passes every limit and leaves the latch as it is.
    if (!force && (full || totalReached || !m_refillLatch)) {
        m_refillLatch = false;
        return false;
    }
    // Counts steps, not creatures: it rises before placement, so a rejected position or a failed
    // creation uses up part of the total too. The FirstEnemyAtCenter test below relies on the
    // first step reading 1.
    ++m_spawnedCount;
    if (DistributionType == 3) {
        const Vector3 position = GetSpawnPosition();
        // Type 3 places creatures around players, so the spot must also lie within SpawnRadius of
        // the spawner. It must be near a player as well, or KillFarCreatures would remove the
        // creature again. A rejected spot still returns true.
        if (SpawnerDistance(position, Pos) < SpawnRadius) {
            const LivePlayerList players = LivePlayers();
            if (std::any_of(players.begin(), players.end(), [&](Entity* player) {
                    return SpawnerDistance(player->Pos, position) <= NearPlayerKillRadius;
                }))
                SpawnCreatureAt(position);
        }
        return true;
    }
    SpawnCreatureAt(FirstEnemyAtCenter && m_spawnedCount == 1 ? Pos : GetSpawnPosition());
    return true;
}

void CreatureSpawner::OnCreatureDied(Character* creature)
{
    // A creature not in the list is ignored, so a second report of the same death changes nothing.
    auto found = std::find(m_live.begin(), m_live.end(), creature);
    if (found == m_live.end())
        return;
    ++m_deadCount;
    // The dying creature is still listed, so a size of 1 means it is the last. A total of 0 or
    // below never finalizes the spawner.
    if (m_live.size() == 1 && MaxCreaturesToSpawn > 0 && int64_t(m_spawnedCount) >= TotalLimit()) {
        SetEnabledCB(SValue(false), 0);
        Finalized = true;
        if (EndScript.c_str()[0] != '\0')
            if (ScriptManager* scripts = ScriptManager::Instance())
                scripts->DoString(EndScript.c_str(), this, false, kEndScriptDelay);
    }
    m_live.erase(found);
}

// ---- Placement and creation ----------------------------------------------------------------------

bool CreatureSpawner::DrawCandidate(Vector3& candidate)
{
    float gx = 0.0f, gz = 0.0f;
    switch (DistributionType) {
    case 0: {
        DrawOffsetPair(gx, gz);
        const float length = std::sqrt(gx * gx + gz * gz);
        // A draw of (0, 0) has no direction: the candidate stays at the spawner.
        if (length == 0.0f)
            return true;
        // Draws come from a square, so the corners reach lengths of about 1414. These are folded
        // back inside the circle: 1200 becomes 1000 - 200 = 800, which with SpawnRadius 10 lands 8
        // units out.
        const float reach = length < 1000.0f ? length : 1000.0f - std::fmod(length, 1000.0f);
        const float scale = SpawnRadius * reach * 0.001f / length;
        candidate.x += scale * gx;
        candidate.z += scale * gz;
        return true;
    }
    case 1: {
        // Granularity is the number of cells in a square grid, n to a side. Fewer than two per
        // side makes no grid, and false sends GetSpawnPosition back to the spawner's own position.
        const int32_t n = WholeRoot(Granularity);
        if (n < 2)
            return false;
        const int32_t cell = platform::Random15() % (n * n);
        const float size = std::sqrt(std::max(AreaSize, 0.0f) / float(n * n));
        // Aims at the centre of the cell, with the grid centred on the spawner. AreaSize 64 and
        // Granularity 16 give n = 4 and cells 2 wide; cell 6 is column 2, row 1, so the offset is
        // +1 in x and -1 in z.
        candidate.x = Pos.x + (float(cell % n) - float(n) * 0.5f + 0.5f) * size;
        candidate.z = Pos.z + (float(cell / n) - float(n) * 0.5f + 0.5f) * size;
        return true;
    }
    case 3: {
        const LivePlayerList players = LivePlayers();
        // Without players the world origin stands in, and TrySpawn then creates nothing because no
        // player is near it.
        candidate = players.count == 0 ? Vector3{0.0f, 0.0f, 0.0f}
                                       : players.players[std::size_t(platform::Random15()) % players.count]->Pos;
        DrawOffsetPair(gx, gz);
        const float length = std::sqrt(gx * gx + gz * gz);
        // The offset is at most half of NearPlayerKillRadius on the ground. With a radius of 20, a
        // length of 500 gives 5 units, and a corner length of 1200 gives 1.2 * 0.8 * 10 = 9.6.
        const float scale = length < 1000.0f ? 0.001f : (2.0f - length * 0.001f) * 0.001f;
        candidate.x += gx * scale * NearPlayerKillRadius * 0.5f;
        candidate.z += gz * scale * NearPlayerKillRadius * 0.5f;
        return true;
    }
    // Other distribution types, 2 included, leave the candidate on the spawner itself.
    default:
        return true;
    }
}

bool CreatureSpawner::IsBlocked(const Vector3& candidate)
{
    PhysicManager* physics = PhysicManager::Instance();
    if (!physics)
        return false;
    Map* map = Map::GetCurrentMap();
    PhysicManager::RaycastResult hit;
    // A vertical ray from 100 above the candidate to 100 below it finds what stands there. Without
    // physics no candidate counts as blocked.
    PluginNode* owner = physics->RaycastClosest({candidate.x, candidate.y + 100.0f, candidate.z},
                                                {candidate.x, candidate.y - 100.0f, candidate.z}, 1, 7, &hit, map);
    // The terrain's body has no owner; the level's own body is the ground too.
    return hit.hit && owner && owner != map;
}

// Sets both directions of the link together: OnCreatureDied and the destructor find creatures
// through m_live, and a creature finds its spawner through m_spawner.
void CreatureSpawner::AdoptCreature(Character* creature)
{
    creature->m_spawner = this;
    m_live.push_back(creature);
}

Vector3 CreatureSpawner::GetSpawnPosition()
{
    // Blocked spots are redrawn a limited number of times, so a crowded area cannot hang the
    // frame; after that the spawner's position is used unchecked.
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        Vector3 candidate = Pos;
        if (!DrawCandidate(candidate))
            return Pos;
        if (IsBlocked(candidate))
            continue;
        if (DistributionType == 0)
            return SpawnerDistance(candidate, Pos) > SpawnRadius ? Pos : candidate;
        if (DistributionType == 1) {
            const float side = std::sqrt(std::max(AreaSize, 0.0f));
            const bool outside = std::fabs(candidate.x - Pos.x) > side || std::fabs(candidate.z - Pos.z) > side;
            return outside ? Pos : candidate;
        }
        // Type 3 gets no range check here because TrySpawn makes it.
        return candidate;
    }
    return Pos;
}

int32_t CreatureSpawner::AnnouncedOwner(const Character& creature) const
{
    // A turret has its type in the upper 16 bits and its team in the lower: type 2 and team 1 give
    // 131073, and team -1 is sent as 65535. Other creatures send the spawner's id.
    if (const auto* turret = dynamic_cast<const Turret*>(&creature))
        return int32_t(turret->TurretType << 16) | (turret->TeamID & 0xFFFF);
    return NetworkID;
}

Character* CreatureSpawner::SpawnCreatureAt(const Vector3& point)
{
    const float heading = GetYaw();
    Game* game = Game::Instance();
    NetworkManager* network = NetworkManager::Instance();
    const bool networkGame = game && game->IsNetworkGame();
    if (networkGame && !(network && network->IsHost()))
        return nullptr;
    // The point's own height is dropped; the terrain gives it, or 0 when there is none.
    Vector3 position{point.x, 0.0f, point.z};
    if (Map* map = Map::GetCurrentMap(); map && map->GetTerrain())
        position.y = Map::GetTerrainHeight(map, point.x, point.z);
    const bool turret = int32_t(CreatureType) == kTurretType;
    const std::string place = Format("(%g,%g,%g)", position.x, position.y, position.z);
    const std::string setup = Format("Pos = Vector3%s;CreatureType = %i;", place.c_str(), int32_t(CreatureType));
    SceneManager* scenes = SceneManager::Instance();
    const std::string name = Format("ZTemp/%s_%i", turret ? "turret" : "creature", platform::Random15());
    Entity* made = !scenes ? nullptr
                   : turret ? scenes->CreateTurret(name.c_str(), setup.c_str())
                            : scenes->CreateCharacter(name.c_str(), setup.c_str());
    // Covers a missing scene manager, a failed creation and an object of another class alike.
    auto* creature = dynamic_cast<Character*>(made);
    if (!creature)
        return nullptr;
    // Taken only once the creature exists, so a failed creation uses up no id.
    const int32_t id = network ? int32_t(network->TakeNextNetworkID()) : 0;
    // The setup text carries the position with %g, which keeps six significant digits, so the full
    // value is set again here.
    creature->SetPosition(position);
    GameActor::SetNetworkIDFromValue(creature, id);
    creature->Saveable = false;
    Quaternion rotation;
    Quaternion::FromEuler(heading, 0.0f, 0.0f, rotation);
    creature->SetRotation(rotation);
    creature->RebuildForward();
    if (networkGame && network)
        network->SendSpawnCreature(id, AnnouncedOwner(*creature), int32_t(CreatureType), position.x, position.z, heading);
    AdoptCreature(creature);
    // Without a total the count reads "of -1".
    const long long total = MaxCreaturesToSpawn >= 0 ? static_cast<long long>(TotalLimit()) : -1;
    TESSALY_LOG_INFO("CreatureSpawner %s: %s (%i) at (%g, %g), %u of %lld", Name.c_str(), name.c_str(), id, position.x,
                     position.z, m_spawnedCount, total);
    return creature;
}

bool CreatureSpawner::PlaceSpawnEffect(PluginNode* source, const Vector3& position)
{
    if (!source)
        return false;
    EffectEntity* effect = EffectEntity::Spawn(source, "/SpawnFX");
    if (!effect)
        return false;
    effect->SetPosition(position);
    Quaternion rotation;
    Quaternion::FromEuler(float(platform::Random15() % 360), 0.0f, 0.0f, rotation);
    effect->SetRotation(rotation);
    return true;
}

// ---- Script methods and callbacks ----------------------------------------------------------------

SValue CreatureSpawner::ScriptSpawnCreature(int, SValue*)
{
    if (IsNetworkClient())
        return SValue(false);
    // True means that a step was taken, not that a creature appeared. Enabled and pause are not
    // looked at.
    return SValue(TrySpawn(true));
}

SValue CreatureSpawner::ScriptReset(int, SValue*)
{
    // With the count back at 0, the kills below cannot reach a total of 1 or more, so the last
    // death neither finalizes the spawner nor runs EndScript.
    SetEnabledCB(SValue(false), 0);
    m_spawnedCount = 0;
    m_deadCount = 0;
    // Kill tells the spawner at once, so the old creatures leave the list before the new run.
    const std::vector<Character*> creatures = m_live;
    for (Character* creature : creatures)
        creature->Kill();
    // The kills raised m_deadCount again; in play, Reset clears it and starts the new run.
    Reset();
    return SValue();
}

void CreatureSpawner::ApplyEnabled(bool enabled)
{
    SetEnabledCB(SValue(enabled), 0);
}

void CreatureSpawner::SetEnabledCB(const SValue& value, int)
{
    const bool enabled = value.ToBool();
    // Writing the value it already has does not restart the wait. With StartInmediately the timer
    // starts full, so the first step is due without waiting out an interval.
    if (enabled != Enabled)
        m_timer = StartInmediately ? FullInterval() : 0;
    Enabled = enabled;
}

void CreatureSpawner::SetCreatureTypeCB(const SValue& value, int)
{
    CreatureType = uint32_t(value.ToEnum(CreatureTypeNames()));
}

void CreatureSpawner::SetMaxCreaturesAtOnceCB(const SValue& value, int)
{
    MaxCreaturesAtOnce = value.ToInt();
    // Setting the maximum overwrites the threshold, so a different threshold has to be set
    // afterwards. While the two are equal, a single death is enough to allow refilling.
    MinSpawnedThreshold = MaxCreaturesAtOnce;
}

void CreatureSpawner::SetGranularityCB(const SValue& value, int)
{
    // Rounds down to a square number so the cells fill a whole grid: 20 has the root 4 and is
    // stored as 16.
    const int32_t root = WholeRoot(value.ToFloat());
    Granularity = float(root) * float(root);
}

void CreatureSpawner::SetRallyPointCB(const SValue& value, int)
{
    RallyPoint = EngineString(value.ToStdString().c_str());
    // The old binding goes first, so an empty name leaves the spawner without a rally target.
    m_rally = nullptr;
    if (RallyPoint.c_str()[0] != '\0')
        m_rally.SetName(RallyPoint);
}

void CreatureSpawner::SetSpawnFXCB(const SValue& value, int index)
{
    // A value that is not a PluginNode object is passed on as null.
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    SetInstance(this, &SpawnFX, FindAttribute(this, "SpawnFX"), index, object);
}
