// The objective types: how the targets are prepared at activation and released at deactivation,
// and the per-frame rules that complete or fail the objective.
#include "game/mapobjects/Objective.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/text/Format.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"
#include "game/mapobjects/AreaTrigger.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/session/Game.h"

#include <algorithm>
#include <string>

using namespace Tessaly;

namespace {

// LocalScript texts for the spawners of kept creatures; %i takes the team. The first leaves the
// creatures open to damage and shows their health, the second makes them invulnerable and
// interactable and hides it.
const char* const kProtectedScript = "ShowHealth=1;TeamID=%i;Invulnerable=false;Interactuable=false;UnTargeteable=false";
const char* const kSafekeptScript = "ShowHealth=0;TeamID=%i;Invulnerable=true;Interactuable=true;UnTargeteable=false";
const char* const kTargetScript = "GetAI().SetTarget(gSceneManager['%s'])";

int32_t FirstSlotTeam()
{
    Game* game = Game::Instance();
    return game ? game->GetSlot(0).team : 0;
}

// The area trigger reset and switched on for the objective, watching `spawner` (empty: players).
void ArmArea(AreaTrigger& area, const EngineString& spawner, uint32_t condition)
{
    // The reset comes before the settings, so whatever it clears, the values written below stand.
    area.Reset();
    area.SetSpawnerCB(SValue(spawner.c_str()), 0);
    area.ConditionToCheck = condition;
    area.SetEnabledCB(SValue(true), 0);
    area.EnableGroundMesh = true;
}

void SetLocalScript(CreatureSpawner& spawner, const std::string& text)
{
    spawner.GetLocals().Set("LocalScript", SValue(text.c_str()));
}

} // namespace

// Example for 3 players: MaxCreaturesToSpawn 10 with multiplier 0.5 gives (2 x 0.5 + 1) x 10 = 20,
// MaxCreaturesAtOnce 4 with multiplier 1 gives 12, so the result is 20. With both limits negative
// it is -1, which AddQuota ignores.
float Objective::SpawnerQuota(const CreatureSpawner& spawner, float players)
{
    const float a = spawner.MaxCreaturesToSpawn >= 0
                        ? ((players - 1.0f) * spawner.MaxCreaturesMultiplier + 1.0f) * float(spawner.MaxCreaturesToSpawn)
                        : -1.0f;
    const float b = spawner.MaxCreaturesAtOnce >= 0
                        ? ((players - 1.0f) * spawner.MaxAtOnceMultiplier + 1.0f) * float(spawner.MaxCreaturesAtOnce)
                        : a;
    return std::max(a, b);
}

void Objective::AddQuota(const CreatureSpawner& spawner, float players)
{
    const float quota = SpawnerQuota(spawner, players);
    // The negated test turns away a quota that is not a number along with 0 and -1.
    if (!(quota > 0.0f))
        return;
    // Summed in double and capped before the cast, because converting a value beyond the int32_t
    // range is undefined. The cast drops the fraction at each addition: two quotas of 2.5 give 2
    // and then 4.
    const double sum = double(m_requiredCount) + double(quota);
    m_requiredCount = int32_t(std::min(sum, double(kCountLimit)));
}

// ---- Activation and deactivation -----------------------------------------------------------------

void Objective::PrepareTargets(float players)
{
    if (ObjectiveType == TYPE_KEEP_ALIVE || ObjectiveType == TYPE_SAFEKEEP)
        PrepareProtectedAndAttackers(players);
    else
        PrepareOtherTargets(players);
}

// The keep-alive spawners add their quota and the attackers do not, so the required count is the
// number of creatures whose survival UpdateKeepAlive checks.
void Objective::PrepareProtectedAndAttackers(float players)
{
    CreatureSpawner* protectedList[kListSize] = {};
    CreatureSpawner* attackers[kListSize] = {};
    int protectedCount = 0, attackerCount = 0;
    const char* localScript = ObjectiveType == TYPE_KEEP_ALIVE ? kProtectedScript : kSafekeptScript;
    for (int k = 0; k < kListSize; ++k) {
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(m_keepAlive[k].Get())) {
            spawner->Reset();
            spawner->ApplyEnabled(true);
            SetLocalScript(*spawner, Format(localScript, FirstSlotTeam()));
            protectedList[protectedCount++] = spawner;
            AddQuota(*spawner, players);
        }
        if (auto* area = dynamic_cast<AreaTrigger*>(m_areas[k].Get())) {
            // Area k belongs to keep-alive element k. The name decides, not the reference: a name
            // that resolves to no spawner still arms the area for that name, and an empty one
            // makes it watch players.
            if (KeepAliveSpawners[k].Length() == 0)
                ArmArea(*area, EngineString(), RequiredCreatures);
            else
                ArmArea(*area, KeepAliveSpawners[k], AreaTrigger::CONDITION_SPAWNER_CREATURES);
        }
    }
    for (Ref& ref : m_spawners)
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(ref.Get())) {
            spawner->Reset();
            spawner->ApplyEnabled(true);
            attackers[attackerCount++] = spawner;
        }
    if (protectedCount == 0 || attackerCount == 0)
        return;
    // Neither list holds more than four entries, so four rounds reach them all. With 2 kept
    // spawners and 3 attackers, attackers 0, 1 and 2 get targets 0, 1 and 0, then the last round
    // gives attacker 0 target 1.
    for (int j = 0; j < kListSize; ++j) {
        const CreatureSpawner* target = protectedList[j % protectedCount];
        if (SafeForScript(target->GetName(), "KeepAliveSpawners"))
            SetLocalScript(*attackers[j % attackerCount], Format(kTargetScript, target->GetName().c_str()));
    }
}

void Objective::PrepareOtherTargets(float players)
{
    for (int k = 0; k < kListSize; ++k) {
        auto* actor = dynamic_cast<MapActor*>(m_mapActors[k].Get());
        if (actor) {
            actor->Invulnerable = false;
            actor->ShowHealth = ShowHealth;
            m_requiredCount = int32_t(std::min(int64_t(m_requiredCount) + 1, kCountLimit));
        }
        if (auto* area = dynamic_cast<AreaTrigger*>(m_areas[k].Get()))
            ArmArea(*area, EngineString(), RequiredCreatures);
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(m_keepAlive[k].Get()))
            spawner->ApplyEnabled(true);
        auto* spawner = dynamic_cast<CreatureSpawner*>(m_spawners[k].Get());
        if (!spawner)
            continue;
        spawner->Reset();
        spawner->ApplyEnabled(true);
        // A protect objective sends spawner k after actor k; with no actor there, the spawner runs
        // without a target script. For destroy and protect the required count stays the number of
        // actors, as their spawners add no quota.
        if (ObjectiveType == TYPE_PROTECT) {
            if (actor && SafeForScript(actor->GetName(), "MapActors"))
                SetLocalScript(*spawner, Format(kTargetScript, actor->GetName().c_str()));
        } else if (ObjectiveType != TYPE_DESTROY) {
            AddQuota(*spawner, players);
        }
    }
}

void Objective::ReleaseTargets()
{
    for (int k = 0; k < kListSize; ++k) {
        if (auto* actor = dynamic_cast<MapActor*>(m_mapActors[k].Get())) {
            actor->ShowHealth = false;
            // After a protect objective the actors end up invulnerable; after the other types they
            // stay open to damage.
            actor->Invulnerable = ObjectiveType == TYPE_PROTECT;
        }
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(m_spawners[k].Get()))
            if (StopsTargetSpawner(k, *spawner, false)) {
                spawner->Reset();
                spawner->ApplyEnabled(false);
            }
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(m_keepAlive[k].Get())) {
            for (Character* creature : spawner->GetLiveCreatures()) {
                if (!creature)
                    continue;
                // A dead creature gets no fade-out request, yet the flags below are written for it
                // as well.
                if (!creature->m_dead)
                    creature->GetActionSet().Request(Actions::ACTION_FADE_OUT);
                creature->Interactuable = false;
                creature->ShowHealth = false;
                creature->Invulnerable = true;
                creature->UnTargeteable = true;
            }
            spawner->ApplyEnabled(false);
        }
        if (auto* area = dynamic_cast<AreaTrigger*>(m_areas[k].Get()))
            area->SetEnabledCB(SValue(false), 0);
    }
}

// ---- Rules -------------------------------------------------------------------------------------

void Objective::UpdateMapActorTargets(bool authority)
{
    int32_t destroyed = 0, total = 0;
    for (Ref& ref : m_mapActors) {
        Entity* entity = ref.Get();
        if (!entity)
            continue;
        ++total;
        if (auto* actor = dynamic_cast<MapActor*>(entity); actor && actor->AllBroken)
            ++destroyed;
    }
    if (!authority)
        return;
    // The first test covers actors that are gone since activation: with 3 required and 2 still
    // held, breaking those 2 is enough. Holding none gives 0 == 0, which counts as all down too.
    const bool allDown = destroyed == total || destroyed >= m_requiredCount;
    const char* onDown = ObjectiveType == TYPE_DESTROY ? "Completed" : "Failed";
    const char* onTime = ObjectiveType == TYPE_DESTROY ? "Failed" : "Completed";
    if (allDown)
        SetState(onDown, true);
    if (TimedOut())
        SetState(onTime, true);
}

void Objective::UpdateKillTargets(bool authority)
{
    // Recounted from the full requirement on each call, so deaths are not subtracted twice. With
    // 10 required and spawners reporting 4 and 7 dead it goes 10, 6, 0. Machines without authority
    // refresh it too and skip just the decision.
    m_remainingCount = m_requiredCount;
    int32_t finished = 0, total = 0;
    for (Ref& ref : m_spawners) {
        Entity* entity = ref.Get();
        if (!entity)
            continue;
        ++total;
        auto* spawner = dynamic_cast<CreatureSpawner*>(entity);
        if (!spawner)
            continue;
        if (spawner->Finalized)
            ++finished;
        const int64_t dead = spawner->GetDeadCount();
        m_remainingCount = m_remainingCount > dead ? int32_t(m_remainingCount - dead) : 0;
    }
    if (!authority)
        return;
    if (finished == total || m_remainingCount == 0)
        SetState("Completed", true);
    if (TimedOut())
        SetState("Failed", true);
}

void Objective::UpdateKeepAlive(bool authority)
{
    m_remainingCount = m_requiredCount;
    bool allFinished = true;
    for (Ref& ref : m_spawners)
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(ref.Get()))
            allFinished = allFinished && spawner->Finalized;
    for (Ref& ref : m_keepAlive)
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(ref.Get()))
            m_remainingCount = int32_t(std::max<int64_t>(int64_t(m_remainingCount) - spawner->GetDeadCount(),
                                                         -kCountLimit));
    if (!authority)
        return;
    // A single death makes the counts differ and fails the objective. Returning here keeps a
    // timeout in the same frame from completing it as well.
    if (m_remainingCount != m_requiredCount) {
        SetState("Failed", true);
        return;
    }
    // Under a time limit, finished attackers are not enough and the time must run out. Without one
    // they complete the objective, and having no attacker spawner counts as finished.
    if (allFinished && Time <= 0.0f)
        SetState("Completed", true);
    if (TimedOut())
        SetState("Completed", true);
}

void Objective::UpdateAreas(bool authority)
{
    int32_t count = 0, satisfied = 0;
    for (Ref& ref : m_areas) {
        Entity* entity = ref.Get();
        if (!entity)
            continue;
        ++count;
        if (auto* area = dynamic_cast<AreaTrigger*>(entity); area && area->IsActivated())
            ++satisfied;
    }
    Application* application = Application::Instance();
    const float seconds = application ? float(double(application->GetDeltaMicroseconds()) * 1e-6) : 0.0f;
    // The timer grows at normal speed while all held areas are satisfied and drains at double
    // speed otherwise: 3 seconds held and 1 second lost leave 1.
    if (count == satisfied)
        m_stayTimer += seconds;
    else if (m_stayTimer > 0.0f)
        m_stayTimer = std::max(m_stayTimer - 2.0f * seconds, 0.0f);
    if (!authority)
        return;
    // Tested first, so running out of time beats a stay that is completed in the same frame.
    if (Time > 0.0f && m_remainingTime < 0.0f)
        SetState("Failed", true);
    else if (m_stayTimer > StayTime)
        SetState("Completed", true);
}
