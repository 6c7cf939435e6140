/*
 * Steps a running action through its states. Update moves the phase clock, marks suppressions,
 * asks the handler and falls back on the default transition when there is no handler or it
 * declines. By default a run goes 0, 20, 50, 60 with a positive Cooldown and 0, 20, 40, 60 without
 * one. Effects and scripts leave as Lua text through RunText, which drops the text when there is
 * no script manager.
 */
#include "game/actions/Action.h"

#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"

namespace Actions {
namespace {

// The ids a running action of `id` keeps out of the next resolution while below state 40.
uint64_t SuppressedBy(int32_t id)
{
    // Only these three exact ids block each other; the secondary shots, ACTION_CHARGE_2 and the
    // other melee ids suppress nothing.
    switch (id) {
    case ACTION_SHOOT: return ActionMask::Bit(ACTION_CHARGE) | ActionMask::Bit(ACTION_MELEE);
    case ACTION_CHARGE: return ActionMask::Bit(ACTION_MELEE) | ActionMask::Bit(ACTION_SHOOT);
    case ACTION_MELEE: return ActionMask::Bit(ACTION_CHARGE) | ActionMask::Bit(ACTION_SHOOT);
    default: return 0;
    }
}

// Elapsed time is summed in whole microseconds, as the weapons' shot timers count the same steps:
// a float sum falls short of the phase lengths it is compared with (0.02 s thirty times sums to
// 0.59999996 s), and a phase of 0.6 s would run a frame, and a shot, longer than the timer allows.
float AddStep(float elapsed, float dt)
{
    const int64_t micros = Tessaly::SecondsToMicroseconds(elapsed) + Tessaly::SecondsToMicroseconds(dt);
    return float(Tessaly::MicrosecondsToSeconds(micros));
}

void RunText(const char* text, Character* character)
{
    if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance())
        scripts->DoString(text, character, false, 0.0f);
}

} // namespace

int32_t Action::GetId() const
{
    // 0 is also ACTION_IDLE, so an action without data looks up the idle handler.
    return m_data ? m_data->GetId() : 0;
}

void Action::Update(ActionSet& set, float dt)
{
    TESSALY_PROFILE_SCOPE("Actions::Action::Update");
    const Character* owner = set.GetOwner();
    const int32_t id = GetId();
    // Kept before the step so a handler sees both ends of it: 0.5 s plus a step of 0.25 s gives
    // 0.5 here and 0.75 in m_elapsed.
    m_elapsedBefore = m_elapsed;
    m_elapsed = AddStep(m_elapsed, dt);
    // Tested before the handler runs, so an action that enters state 40 during this update still
    // suppresses for it.
    if (m_state < STATE_ENDING)
        set.m_suppressedMask |= SuppressedBy(id);
    ActionHandler handler = HandlerFor(owner ? owner->CreatureType : 0, id);
    if (handler && handler(set, *this))
        return;
    switch (m_state) {
    case STATE_START:
        m_elapsed = 0.0f;
        m_duration = 1.0f;
        m_state = STATE_ACTIVE;
        break;
    // Unlike a fresh start, these two leave the clock and the duration as they are.
    case STATE_RESUMED:
    case STATE_RESTART:
        m_state = STATE_ACTIVE;
        break;
    case STATE_ACTIVE:
        EndActive();
        break;
    case STATE_ENDING:
        Finish();
        break;
    case STATE_COOLDOWN:
        // The comparison is strict: with a Cooldown of 0.5 and steps of 0.25, the action is still
        // blocked at 0.5 and finishes at 0.75.
        if (m_elapsed > (m_data ? m_data->Cooldown : 0.0f))
            m_state = STATE_FINISHED;
        break;
    default:
        break;
    }
}

void Action::EndActive()
{
    // A call made during the cooldown keeps the clock, so the time already served counts: Cooldown
    // 2 with 0.5 elapsed stays in 50, and with 2 elapsed goes to 40.
    if (m_state != STATE_COOLDOWN)
        m_elapsed = 0.0f;
    const float cooldown = m_data ? m_data->Cooldown : 0.0f;
    m_state = cooldown - m_elapsed > 0.0f ? STATE_COOLDOWN : STATE_ENDING;
}

void Action::Finish()
{
    m_elapsed = 0.0f;
    if (m_state == STATE_ENDING || m_state == STATE_COOLDOWN)
        m_state = STATE_FINISHED;
    else
        m_state = m_data && m_data->Cooldown > 0.0f ? STATE_COOLDOWN : STATE_ENDING;
}

void Action::Stop(ActionSet& set)
{
    // State and times are set before Update so the handler sees the forced ending; the callback
    // follows, and the running bit goes last.
    m_state = STATE_ENDING;
    m_elapsed = 0.1f;
    m_transition = 0.1f;
    Update(set, 0.0f);
    RunStopCallback(set);
    set.m_runningMask &= ~ActionMask::Bit(GetId());
}

void Action::RunStopCallback(ActionSet& set)
{
    StopCallback callback = m_stopCallback;
    // Cleared before the call, so a nested or repeated stop does not run the same callback twice.
    m_stopCallback = nullptr;
    if (callback)
        callback(set, *this);
}

void Action::LaunchFX(Character* character, const char* bone, int32_t value, float real) const
{
    if (bone)
        RunText(Tessaly::Format("LaunchActionFX(%i, '%s', %i, %f)", GetId(), bone, value, double(real)), character);
    else
        RunText(Tessaly::Format("LaunchActionFX(%i, nil, %i, %f)", GetId(), value, double(real)), character);
}

bool Action::HasFX(Character* character) const
{
    Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
    if (!scripts)
        return false;
    const Tessaly::SValue result = scripts->Evaluate(
        Tessaly::Format("HasActionFX(%i, '%s', %i, %f)", GetId(), kEffectBone, -1, 10.0), character);
    return result.Type() == Tessaly::TYPE_BOOL && result.ToBool();
}

void Action::StopFX(Character* character, int32_t value, float real) const
{
    // Two decimals only: a real of 1.234 reaches the script as 1.23.
    RunText(Tessaly::Format("StopActionFX(%i, %i, %.2f)", GetId(), value, double(real)), character);
}

void Action::RunScript(Character* character) const
{
    if (m_data && m_data->Script.Length() > 0)
        RunText(m_data->Script.c_str(), character);
}

} // namespace Actions
