/*
 * Drives a character through a stack of behaviours, of which the frame update ticks only the top.
 * Setup chooses the first behaviour from the AI type. Update then advances the clock, reselects
 * targets when due, clears the owner's movement wishes, ticks the top and pops it once it is done.
 * Pushes and pops go through SetTop, which keeps the cached top pointers in step with the stack,
 * and call hooks on the behaviours involved. A push switches an owning player's input off, and
 * emptying the stack by popping switches it on again. The script methods are thin wrappers over
 * these operations.
 */
#include "game/ai/AIController.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionsManager.h"
#include "game/ai/AIManager.h"
#include "game/ai/AIRule.h"
#include "game/ai/BehaviorRegistry.h"
#include "game/ai/BehaviorTerms.h"
#include "game/ai/IBehavior.h"
#include "game/ai/ScriptBehavior.h"
#include "game/characters/Character.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

#include <cstring>
#include <typeinfo>

using Tessaly::SValue;

namespace {

constexpr int32_t kNoneType = 0;
constexpr int32_t kTurretType = 16;
constexpr int32_t kScriptedType = 18;
constexpr int32_t kCraterCreature = 26;
// Run with the creature type for a "Scripted" character.
constexpr const char* kScriptStart = "Do(\"Sleep(0.1); RunScript(AI.Script[%u])\")";

// The behaviour each AIType starts with (none for "None", the script for "Scripted"); types past
// the table start "Wandering".
constexpr const char* kStartBehaviors[] = {
    nullptr, "Idle", "Wandering", "Wandering", "Wandering", "Wandering", "Wandering", "Wandering",
    "Wandering", "Wandering", "Wandering", "Wandering", "Wandering", "Wandering", "Wandering", "Wandering",
    "Wandering", "Wandering", nullptr,
};
// The attack behaviour each AIType pushes once it has a target; none past the table.
constexpr const char* kAttackBehaviors[] = {
    nullptr, nullptr, "AttackMelee", "AttackMeleeRunning", "AttackEvadeing", nullptr, "AttackRanged",
    "AttackRanged", nullptr, "AttackShielded", "Attack", nullptr, nullptr, "Kamikaze", "HoldGround", nullptr,
    "Turret", "FollowFriends", nullptr,
};
// Measured from the start table but used as the limit for both, so the two tables must keep the
// same length, now 19 entries for types 0 to 18.
constexpr int32_t kTableTypes = int32_t(sizeof(kStartBehaviors) / sizeof(kStartBehaviors[0]));

const char* StartBehavior(int32_t aiType)
{
    if (aiType < 0)
        return nullptr;
    // Type 1 gives "Idle", type 18 gives none, and type 25, past the table, gives "Wandering".
    return aiType < kTableTypes ? kStartBehaviors[aiType] : "Wandering";
}

const char* AttackBehavior(int32_t aiType)
{
    // Type 13 gives "Kamikaze"; type 5 and anything outside the table give null, which
    // PushAttackBehavior turns into false.
    return aiType >= 0 && aiType < kTableTypes ? kAttackBehaviors[aiType] : nullptr;
}

// The AI types whose attack is a shot, and only when armed.
bool ShootsWhenArmed(int32_t aiType)
{
    switch (aiType) {
    case 6: case 7: case 8: case 9: case 10: case 14: case 16: return true;
    default: return false;
    }
}

bool HasName(const IBehavior* behavior, const char* name)
{
    // Accepts null, so the top of an empty stack can be passed straight in.
    return behavior && behavior->GetName() == name;
}

} // namespace

AIController::AIController() = default;

AIController::~AIController()
{
    for (IBehavior* behavior : m_behaviors)
        delete behavior;
    m_behaviors.clear();
    // Clears both cached pointers, which would otherwise still point at deleted behaviours.
    SetTop(nullptr);
    m_targets.Clear();
}

void AIController::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareGroup(key, "General attributes");
    Declare(key, "Enabled", Enabled);
    DeclareMethod(key, "SetTarget", "(STRING)", "VOID", 1, &AIController::SetTarget_f);
    DeclareMethod(key, "RunScript", "(STRING)", "VOID", 1, &AIController::RunScript_f);
    DeclareMethod(key, "GetBehaviorName", "()", "STRING", 0, &AIController::GetBehaviorName_f);
    DeclareMethod(key, "PopBehavior", "()", "VOID", 0, &AIController::PopBehavior_f);
    DeclareMethod(key, "PushBehavior", "(STRING)", "VOID", 1, &AIController::PushBehavior_f);
    DeclareMethod(key, "SetBehavior", "(STRING, STRING)", "VOID", 2, &AIController::SetBehavior_f);
    DeclareMethod(key, "EndScript", "()", "VOID", 0, &AIController::EndScript_f);
    DeclareMethod(key, "SleepScript", "(FLOAT)", "VOID", 1, &AIController::SleepScript_f);
}

// ---- Set-up and the frame ----------------------------------------------------------------------

void AIController::Setup(int32_t aiType, int32_t creatureType)
{
    m_targets.Clear();
    m_targets.mode = kModeClosestEnemy;
    m_targets.currentIndex = 1;
    if (aiType == kNoneType) {
        SetBehavior(nullptr, nullptr);
        ClearTargets();
    } else if (aiType == kScriptedType) {
        // The creature type's AI script starts a tenth of a second later, once for a run of
        // "Scripted" set-ups; the stack stays for the script to replace.
        Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
        if (m_lastAIType != kScriptedType && scripts)
            scripts->DoString(Tessaly::Format(kScriptStart, uint32_t(creatureType)), this, false, 0.0f);
    } else {
        // Replaces the closest-enemy mode set above, and does so before the behaviour is pushed,
        // so its OnEnter already finds the final mode.
        if (aiType == kTurretType)
            SetTargetActor(nullptr, creatureType == kCraterCreature ? kModeClosestEnemy : kModeEnemyInCone);
        SetBehavior(StartBehavior(aiType), nullptr);
    }
    // Stored last, because the scripted branch above needs the type of the previous set-up.
    m_lastAIType = aiType;
}

void AIController::Update(float dt)
{
    const AIManager* manager = AIManager::Instance();
    if (!manager || !manager->Enabled || !Enabled)
        return;
    // Kept in a local because the tick may change the stack and delete this behaviour. It is
    // compared with m_top before it is touched again.
    IBehavior* top = m_top;
    if (!top) {
        // The last reselection mark is not reset with the clock. If it is ahead of the restarted
        // clock, the unsigned difference below wraps to a huge value and a reselection is due at
        // once.
        m_clock = 0;
        return;
    }
    m_clock += uint64_t(Tessaly::SecondsToMicroseconds(double(dt)));
    if (m_clock - m_lastReselection > kReselectionPeriod && ChoosesTargets()) {
        m_lastReselection = NextReselectionBase(m_clock, m_lastReselection);
        Reselect();
    }
    bool ownerHere = false;
    // Both directions are cleared before every tick, so a behaviour must set them again each frame
    // to keep the character moving.
    if (m_owner) {
        Actions::ActionSet& set = m_owner->GetActionSet();
        set.m_moveDirection = {0.0f, 0.0f};
        set.m_facingDirection = {0.0f, 0.0f};
        ownerHere = set.IsLocallyControlled();
    }
    if (m_topScript)
        m_topScript->TickScript(dt, ownerHere);
    else
        top->Tick(dt);
    // A script run by the tick may have replaced the stack: only the same top is popped.
    if (m_top == top && top->IsDone())
        PopBehavior();
}

uint64_t AIController::NextReselectionBase(uint64_t clock, uint64_t last)
{
    // The period counts from when the reselection was due, not from the frame that saw it: the
    // part of the frame past the due time is kept, so reselections fall every half second on
    // average at any frame step. A clock that jumped (set afresh, or far past) starts from now.
    const uint64_t due = last + kReselectionPeriod;
    // With last at 1,000,000 and the clock at 1,516,000, due is 1,500,000 and only 16,000 past, so
    // the mark becomes 1,500,000. At 2,100,000 the clock is 600,000 past due, more than a period,
    // so the mark becomes the clock itself.
    return clock - due < kReselectionPeriod ? due : clock;
}

bool AIController::ChoosesTargets()
{
    const Game* game = Game::Instance();
    // With no game object the answer is yes; a network game without a network manager gives no.
    if (!game || !game->IsNetworkGame())
        return true;
    const NetworkManager* network = NetworkManager::Instance();
    return network && network->IsHost();
}

// ---- The stack ---------------------------------------------------------------------------------

bool AIController::PushBehavior(const char* paramText, const char* name)
{
    // An unknown name returns before anything is touched, so the current top keeps running.
    IBehavior* behavior = BehaviorRegistry::Create(name, this);
    if (!behavior)
        return false;
    if (paramText)
        behavior->SetParams(paramText);
    if (!m_behaviors.empty()) {
        IBehavior* previous = m_behaviors.back();
        // The new behaviour is entered before it joins the stack. During both hooks GetTopBehavior
        // still returns the previous one.
        behavior->OnEnter(previous);
        previous->OnCovered(behavior);
        m_previousTop = previous;
    } else {
        behavior->OnEnter(nullptr);
        m_previousTop = nullptr;
    }
    m_behaviors.push_back(behavior);
    SetTop(behavior);
    SetPlayerInput(false);
    return true;
}

void AIController::PopBehavior()
{
    if (m_behaviors.empty())
        return;
    IBehavior* popped = m_behaviors.back();
    m_previousTop = popped;
    // OnExit runs while the behaviour is still the top; only afterwards is it taken off.
    popped->OnExit();
    m_behaviors.pop_back();
    SetTop(m_behaviors.empty() ? nullptr : m_behaviors.back());
    if (m_top)
        m_top->OnResume(popped);
    else
        SetPlayerInput(true);
    // Deleted only after OnResume, which receives the pointer. A resumed behaviour must not keep
    // it.
    delete popped;
    m_previousTop = nullptr;
}

bool AIController::SetBehavior(const char* name, const char* paramText)
{
    // Popped one at a time from the top, so each covered behaviour gets OnResume just before its
    // own OnExit.
    while (!m_behaviors.empty())
        PopBehavior();
    m_previousTop = nullptr;
    // PushBehavior takes the parameters first and the name second, the reverse of this method.
    if (name && PushBehavior(paramText, name)) {
        SetPlayerInput(false);
        return true;
    }
    SetPlayerInput(true);
    return false;
}

void AIController::EndAllBehaviors()
{
    // Nothing is popped here. Update removes at most one finished top per call, after ticking it.
    for (IBehavior* behavior : m_behaviors)
        behavior->SetDone();
}

IBehavior* AIController::GetTopBehavior() const
{
    return m_top;
}

void AIController::SetTop(IBehavior* top)
{
    // Each change of the top has to come through here. Otherwise Update would tick a stale script
    // pointer, since it prefers m_topScript to the top itself.
    m_top = top;
    m_topScript = dynamic_cast<BehaviorFollowScript*>(top);
}

void AIController::SetPlayerInput(bool enabled)
{
    // The exact type test leaves out classes derived from Player and makes the static_cast below
    // valid.
    if (!m_owner || typeid(*m_owner) != typeid(Player))
        return;
    if (PlayerInput* input = static_cast<Player*>(m_owner)->GetInput())
        input->enabled = enabled;
}

bool AIController::PushAttackBehavior()
{
    if (!m_owner)
        return false;
    const char* name = AttackBehavior(int32_t(m_owner->AIType));
    // Pushed on top of the current behaviour, which resumes when the attack is popped.
    return name && PushBehavior(nullptr, name);
}

// ---- Attacks and rules -------------------------------------------------------------------------

bool AIController::AttackByAIType(int32_t mode)
{
    if (!m_owner)
        return false;
    Character& owner = *m_owner;
    // Mode 0 is settled into an action first. An armed type 6 becomes mode 2 and requests a shot,
    // while an unarmed one returns false with no fallback to melee. Type 2 becomes melee, or a
    // shot when "AIPlayer" is on top. A mode such as 3 falls through to false.
    if (mode == 0) {
        const int32_t aiType = int32_t(owner.AIType);
        if (ShootsWhenArmed(aiType)) {
            if (!BehaviorTerms::HeldWeapon(owner))
                return false;
            mode = 2;
        } else if (aiType == 13) {
            BehaviorTerms::RequestWithHeading(owner, Actions::ACTION_CHARGE, 0);
            return true;
        } else if (aiType == 17) {
            Actions::ActionSet& set = owner.GetActionSet();
            // The bit is set directly in the request mask. The one is widened to 64 bits first so
            // that the shift is done in the mask's own width.
            if (!set.IsRequested(Actions::ACTION_SHIELD))
                set.m_requestedMask |= uint64_t(1) << Actions::ACTION_SHIELD;
            return true;
        } else {
            mode = HasName(GetTopBehavior(), "AIPlayer") ? 2 : 1;
        }
    }
    if (mode == 1) {
        BehaviorTerms::RequestWithHeading(owner, Actions::ACTION_MELEE, 0);
        return true;
    }
    if (mode == 2) {
        BehaviorTerms::RequestShot(owner);
        return true;
    }
    return false;
}

float AIController::GetMeleeReach() const
{
    if (!m_owner)
        return 0.0f;
    // A MeleeRange of 1.5 with a parameter of 0.5 gives 2.0; without action data the range stands
    // alone.
    float reach = m_owner->MeleeRange;
    if (const Actions::ActionsManager* actions = Actions::ActionsManager::Instance())
        if (const Actions::ActionData* melee = actions->GetActionData(m_owner->CreatureType, Actions::ACTION_MELEE))
            reach += melee->GetParam(1);
    return reach;
}

bool AIController::CheckRule(const char* name, const char* argText)
{
    // The rule object is owned here and released on return, so parsed arguments do not outlast
    // this check.
    std::unique_ptr<AIRule> rule = AIRuleTable::Find(name);
    if (!rule) {
        TESSALY_LOG_PLAIN_WARNING("Missing rule '%s'", name ? name : "");
        return false;
    }
    AIRule::ParseArguments(*rule, argText);
    return rule->Evaluate(*this);
}

// ---- Script methods ----------------------------------------------------------------------------

IBehavior* AIController::TopScript() const
{
    IBehavior* top = GetTopBehavior();
    // Only the top is looked at, so a script covered by another behaviour is not found.
    return HasName(top, "FollowScript") ? top : nullptr;
}

SValue AIController::RunScript_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(0);
    const std::string text = argv[0].ToStdString();
    return SValue(PushBehavior(text.c_str(), "FollowScript") ? 1 : 0);
}

SValue AIController::GetBehaviorName_f(int, SValue*)
{
    const IBehavior* top = GetTopBehavior();
    // An empty stack answers "<DUMB>" rather than an empty string.
    return SValue(top ? top->GetName().c_str() : "<DUMB>");
}

SValue AIController::PopBehavior_f(int, SValue*)
{
    PopBehavior();
    return SValue();
}

SValue AIController::PushBehavior_f(int argc, SValue* argv)
{
    if (argc >= 1) {
        const std::string name = argv[0].ToStdString();
        // The result is dropped, so the calling script is not told about an unknown name.
        PushBehavior(nullptr, name.c_str());
    }
    return SValue();
}

SValue AIController::SetBehavior_f(int argc, SValue* argv)
{
    // Called without arguments it empties the stack.
    if (argc < 1) {
        SetBehavior(nullptr, nullptr);
        return SValue();
    }
    const std::string name = argv[0].ToStdString();
    if (argc < 2) {
        SetBehavior(name.c_str(), nullptr);
        return SValue();
    }
    const std::string params = argv[1].ToStdString();
    SetBehavior(name.c_str(), params.c_str());
    return SValue();
}

SValue AIController::EndScript_f(int, SValue*)
{
    if (IBehavior* script = TopScript())
        script->SetDone();
    return SValue();
}

SValue AIController::SleepScript_f(int argc, SValue* argv)
{
    auto* script = dynamic_cast<BehaviorFollowScript*>(TopScript());
    // The cast yields null when no script is on top, and the call then does nothing.
    if (script && argc >= 1) {
        script->SetTimeRunning(0.0f);
        script->SetSleep(argv[0].ToFloat());
    }
    return SValue();
}
