/*
 * Watches an area and runs scripts when its condition starts or stops holding. Each active Update
 * calls CheckCondition, which counts players or a spawner's creatures inside, compares the result
 * with m_activated and calls OnEnter or OnLeave on a change. The counting also records m_lastSlot,
 * which scripts read back as the "Player" member. Cooldown clears m_activated after a while so
 * that a condition that still holds fires again.
 */
#include "game/mapobjects/AreaTrigger.h"

#include "engine/render/Material.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/TriggerScripting.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/GroundMesh.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Tessaly;

namespace {

// The outline material of one form, found by name at each use and held by no reference: a
// material that went is not found, and none is kept past the loader's end-of-run count.
Material* FindOutlineMaterial(bool square)
{
    MaterialManager* materials = MaterialManager::Instance();
    const char* name = square ? AreaTrigger::kSquareOutlineMaterial : AreaTrigger::kRoundOutlineMaterial;
    Resource* found = materials ? materials->FindResource(name) : nullptr;
    return found && !found->IsDeleted() ? dynamic_cast<Material*>(found) : nullptr;
}

// Never negative, since the result is added to an unsigned timer.
double TriggerFrameSeconds()
{
    Application* application = Application::Instance();
    return application ? std::max(application->GetDeltaSeconds(), 0.0) : 0.0;
}

} // namespace

void AreaTrigger::RegisterMembers(const char* key)
{
    Area::RegisterMembers(key);
    DeclareGroup(key, "Attributes");
    Declare(key, "InitialState", InitialState);
    Declare(key, "Enabled", Enabled, &AreaTrigger::SetEnabledCB);
    Declare(key, "EnableGroundMesh", EnableGroundMesh);
    DeclareEnum(key, "ConditionToCheck", ConditionToCheck);
    Declare(key, "Cooldown", Cooldown);
    Declare(key, "CreaturesWithin", CreaturesWithin);
    Declare(key, "Spawner", Spawner, &AreaTrigger::SetSpawnerCB);
    Declare(key, "Attach", Attach);
    DeclareGroup(key, "Scripts");
    Declare(key, "OnEnter", OnEnterScript);
    Declare(key, "OnLeave", OnLeaveScript);
    DeclareMethod(key, "SetAsActivated", "()", "VOID", 0, &AreaTrigger::SetAsActivated_f);
    DeclareMethod(key, "Restart", "()", "VOID", 0, &AreaTrigger::Restart_f);
    DeclareMethod(key, "SetCamera", "(STRING)", "VOID", 0, &AreaTrigger::SetCamera_f);
}

// ---- Life cycle --------------------------------------------------------------------------------

void AreaTrigger::Start()
{
    // Returns the trigger to its unfired state without running the leave script.
    CreaturesWithin = 0;
    m_activated = false;
    m_timer = 0;
    Area::Start();
}

void AreaTrigger::Update()
{
    Area::Update();
    if (Active)
        CheckCondition();
}

void AreaTrigger::ApplyInitialState()
{
    // Goes through the setter so that the activation type follows the restored Enabled value.
    SetEnabledCB(SValue(InitialState), 0);
}

// Runs no leave script. If the condition still holds, the next check sees it as new and runs the
// enter script again.
void AreaTrigger::Reset()
{
    ApplyInitialState();
    m_activated = false;
    m_timer = 0;
}

// Disabling leaves m_activated as it is and runs no script; CheckCondition just returns early, and
// carries on from the kept state once enabled again.
void AreaTrigger::SetEnabledCB(const SValue& value, int)
{
    Enabled = value.ToBool();
    SetActivationType(Enabled ? ACTIVATION_ALWAYS : ACTIVATION_VISIBILITY);
}

// ---- Evaluation --------------------------------------------------------------------------------

void AreaTrigger::CheckCondition()
{
    Game* game = Game::Instance();
    // While paused or outside GS_GAME nothing advances: no scripts, no cooldown and no outline.
    if (!game || game->IsPaused() || game->GetState() != GS_GAME || !Enabled)
        return;
    int32_t inside = 0;
    bool holds = false;
    if (ConditionToCheck == CONDITION_SPAWNER_CREATURES) {
        inside = CountSpawnerCreaturesInside(holds);
    } else {
        int32_t live = 0;
        inside = CountPlayers(live);
        // Except for the all-players case, the condition's number plus one is the player count
        // required, so number n needs n + 1. The widening comes before the addition, which
        // therefore cannot overflow.
        const int64_t need = ConditionToCheck == CONDITION_ALL_PLAYERS ? live : int64_t(ConditionToCheck) + 1;
        holds = inside >= need;
        // A spawner reference is kept only under the spawner condition; the Spawner text itself
        // stays.
        if (m_spawner.GetTarget() || m_spawner.GetName().Length() > 0)
            m_spawner = nullptr;
    }
    CreaturesWithin = inside;
    // Only a change of state runs a script. The flag and timer are written before the call, so a
    // Restart or SetAsActivated made by the script is not overwritten here.
    if (holds && !m_activated) {
        m_activated = true;
        m_timer = 0;
        OnEnter();
    } else if (!holds && m_activated) {
        m_activated = false;
        m_timer = 0;
        OnLeave();
        // Reset after the leave script, which can thus still read the last player through
        // "Player".
        m_lastSlot = 0;
    }
    // Drawn before the cooldown is handled, so while the condition holds, re-arming does not flash
    // the inactive colour.
    if (EnableGroundMesh)
        QueueOutline();
    // Expiry clears the flag without OnLeave. If the condition holds at the next check, OnEnter
    // runs again: with Cooldown 2, about every two seconds. Zero or less means one enter per stay.
    if (m_activated && Cooldown > 0.0f) {
        m_timer += uint64_t(SecondsToMicroseconds(std::max(double(TriggerFrameSeconds()), 0.0)));
        if (MicroTimer::HasElapsed(int64_t(m_timer), Cooldown))
            m_activated = false;
    }
}

void AreaTrigger::OnEnter()
{
    TriggerScripting::Run(OnEnterScript.c_str(), this);
}

void AreaTrigger::OnLeave()
{
    TriggerScripting::Run(OnLeaveScript.c_str(), this);
}

// Also updates m_lastSlot, as CountPlayers does.
int32_t AreaTrigger::CountPlayersInside()
{
    int32_t live = 0;
    return CountPlayers(live);
}

int32_t AreaTrigger::CountPlayers(int32_t& live)
{
    live = 0;
    Game* game = Game::Instance();
    if (!game)
        return 0;
    Matrix4 inverse;
    // Inverted once for all slots. Without a finite inverse nobody is inside, but live players are
    // still counted.
    const bool placed = InvertWorldMatrix(inverse);
    int32_t inside = 0;
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        Player* player = game->GetSlot(slot).GetPlayer();
        if (!player || player->m_dead)
            continue;
        ++live;
        // A player at zero Health who is not yet m_dead raises live but cannot be inside, so the
        // all-players condition does not hold meanwhile.
        if (placed && player->Health > 0.0f && ContainsWorldPoint(inverse, player->Pos)) {
            // The highest slot inside wins: with slots 1 and 3 inside, it ends as 3. With nobody
            // inside, the earlier value is kept.
            m_lastSlot = slot;
            ++inside;
        }
    }
    return inside;
}

int32_t AreaTrigger::CountSpawnerCreaturesInside(bool& allInside)
{
    allInside = false;
    // The reference is looked up at every check; with no spawner found the count is 0 and the
    // condition does not hold.
    auto* spawner = dynamic_cast<CreatureSpawner*>(m_spawner.Get());
    if (!spawner)
        return 0;
    Matrix4 inverse;
    const bool placed = InvertWorldMatrix(inverse);
    const std::vector<Character*>& creatures = spawner->GetLiveCreatures();
    int32_t inside = 0;
    for (std::size_t i = 0; placed && i < creatures.size(); ++i) {
        Character* creature = creatures[i];
        if (!creature || creature->IsDeleted() || creature->m_dead)
            continue;
        Vector3 local;
        Matrix4::TransformPoint(inverse, creature->Pos, local);
        if (!ContainsLocalPoint(local))
            continue;
        ++inside;
        // Scaling the point by 1.5 shrinks the shape to two thirds: with Radius 9, a carried
        // creature counts as inside below 9 but is dropped only below 6.
        if (creature->GetActionSet().IsRunning(Actions::ACTION_CARRIED) && ContainsLocalPoint(local * 1.5f))
            DropCarried(creature);
    }
    // Null, deleted or dead entries still count in the size, so three entries with one dead give 2
    // of 3 and the condition fails. An empty list does not hold either.
    allInside = !creatures.empty() && std::size_t(inside) >= creatures.size();
    return inside;
}

// Ends a carry on both sides. The carrier's actor id is held in the creature's own carried action,
// so it must be read before that action is stopped; if no Character is found under it, only the
// creature's side ends.
void AreaTrigger::DropCarried(Character* creature)
{
    Actions::ActionSet& actions = creature->GetActionSet();
    if (Actions::Action* carried = actions.FindRunning(Actions::ACTION_CARRIED))
        if (auto* carrier = dynamic_cast<Character*>(Map::GetGameActor(int32_t(carried->m_params[0]))))
            carrier->GetActionSet().StopAction(Actions::ACTION_CARRY);
    actions.StopAction(Actions::ACTION_CARRIED);
    SetAttributeValue(SValue(false), creature, "Interactuable", 0);
}

void AreaTrigger::QueueOutline()
{
    const bool square = FormType != FORM_ROUND;
    Material* material = FindOutlineMaterial(square);
    if (!material)
        return;
    const float extent = square ? std::sqrt(std::max(AreaSize, 0.0f)) : Radius;
    float heading = 0.0f;
    // Only the heading is needed, as the quad is laid out along x and z.
    Quaternion::GetEulerAngles(Rot, nullptr, &heading, nullptr);
    const Vector4 colour = m_activated ? Vector4{0.0f, 1.0f, 0.0f, 1.0f} : Vector4{1.0f, 0.0f, 0.0f, 1.0f};
    GroundMesh::AddQuad({Pos.x - extent, Pos.z - extent}, {Pos.x + extent, Pos.z + extent},
                        GroundMesh::MaterialId(material), heading, 0.0f, nullptr, nullptr, colour);
}

// ---- Script members and methods ------------------------------------------------------------------

AttributeDescriptor AreaTrigger::GetDynamicMemberByName(const char* name)
{
    // Tested first, so this name takes precedence over a member of the same name in
    // TriggerScripting.
    if (name && std::strcmp(name, "Player") == 0) {
        AttributeDescriptor member(TYPE_OBJECT, "Player", 0, 1);
        member.id = kPlayerMemberId;
        return member;
    }
    return TriggerScripting::MemberByName(name);
}

AttributeDescriptor AreaTrigger::GetDynamicMemberById(int32_t id)
{
    // Built by the name lookup, so both lookups return the same descriptor.
    if (id == kPlayerMemberId)
        return GetDynamicMemberByName("Player");
    return TriggerScripting::MemberById(id);
}

SValue AreaTrigger::GetDynamicMemberValue(int32_t id, int index)
{
    if (id == kPlayerMemberId) {
        Game* game = Game::Instance();
        // Read at the time of the call, not when the trigger fired: if that slot's player has
        // since died, been deleted or left, the script gets null.
        Player* player = game ? game->GetSlot(m_lastSlot).GetPlayer() : nullptr;
        if (player && (player->IsDeleted() || player->m_dead))
            player = nullptr;
        return SValue(static_cast<Scriptable*>(player));
    }
    return TriggerScripting::MemberValue(id, index);
}

void AreaTrigger::SetDynamicMemberValue(int32_t id, const SValue& value, int index)
{
    // Writes to "Player" are dropped; the member is read-only.
    if (id == kPlayerMemberId)
        return;
    TriggerScripting::SetMemberValue(id, value, index);
}

// Marks the trigger as already entered; the enter script runs only if the first argument is true.
// If the condition does not hold at the next check, that check runs the leave script.
SValue AreaTrigger::SetAsActivated_f(int argc, SValue* argv)
{
    m_activated = true;
    m_timer = 0;
    if (argc > 0 && argv[0].ToBool())
        OnEnter();
    return SValue();
}

SValue AreaTrigger::Restart_f(int, SValue*)
{
    Reset();
    return SValue();
}

SValue AreaTrigger::SetCamera_f(int argc, SValue* argv)
{
    return TriggerScripting::SetCamera(argc, argv);
}

void AreaTrigger::SetSpawnerCB(const SValue& value, int)
{
    if (value.Type() == TYPE_STRING) {
        Spawner = EngineString(value.ToStdString().c_str());
        m_spawner = nullptr;
        if (Spawner.Length() > 0) {
            // Only the name is stored, and the spawner is looked up when creatures are counted. An
            // empty string clears the reference but leaves the condition unchanged.
            m_spawner.SetName(Spawner);
            // Needed for the link to last, because CheckCondition drops the reference under any
            // other condition.
            ConditionToCheck = CONDITION_SPAWNER_CREATURES;
        }
        return;
    }
    if (value.Type() != TYPE_OBJECT)
        return;
    auto* spawner = dynamic_cast<CreatureSpawner*>(dynamic_cast<PluginNode*>(value.GetObject()));
    // An object of another type is ignored, and the previous spawner and condition stay.
    if (!spawner)
        return;
    Spawner = spawner->GetName();
    m_spawner = spawner;
    ConditionToCheck = CONDITION_SPAWNER_CREATURES;
}
