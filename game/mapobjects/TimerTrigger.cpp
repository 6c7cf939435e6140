/*
 * Adds up frame time in microseconds and runs a script whenever the sum reaches the threshold.
 * TimerThreshold in seconds is what scripts see, while Update compares with m_threshold, so code
 * that sets one must set the other. Entering the scene and Reset both restart the count from the
 * initial threshold. Member lookups and camera calls from the script are passed on to
 * TriggerScripting.
 */
#include "game/mapobjects/TimerTrigger.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Timer.h"
#include "game/mapobjects/TriggerScripting.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>

using namespace Tessaly;

void TimerTrigger::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Attributes");
    Declare(key, "InitialState", InitialState);
    Declare(key, "Enabled", Enabled);
    Declare(key, "Script", Script);
    Declare(key, "InitialTimerThreshold", InitialTimerThreshold);
    Declare(key, "TimerThreshold", TimerThreshold, &TimerTrigger::SetTimerThresholdCB);
    DeclareMethod(key, "SetCamera", "(STRING)", "VOID", 0, &TimerTrigger::SetCamera_f);
    DeclareMethod(key, "Restart", "()", "VOID", 0, &TimerTrigger::Restart_f);
}

uint64_t TimerTrigger::ThresholdMicroseconds(float seconds)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // 0.
    if (!(seconds > 0.0f))
        return 0;
    // 0.5 seconds become 500000. The cap lies just below 2^64, because converting a larger double
    // to the 64-bit integer would be undefined.
    return uint64_t(std::min(double(seconds) * 1000000.0, 1.8e19));
}

void TimerTrigger::OnAddToScene()
{
    // The flag pairs one registration with one reference, so repeated entries or removals do not
    // unbalance the count.
    if (!m_registered) {
        Map::RegisterGameActor(this);
        AddRef();
        m_registered = true;
    }
    m_timer = 0;
    TimerThreshold = InitialTimerThreshold;
    m_threshold = ThresholdMicroseconds(InitialTimerThreshold);
    GameActor::OnAddToScene();
}

void TimerTrigger::OnRemoveFromScene()
{
    if (m_registered) {
        Map::UnregisterGameActor(this);
        m_registered = false;
        Release();
    }
    GameActor::OnRemoveFromScene();
}

void TimerTrigger::Reset()
{
    Enabled = InitialState;
    m_timer = 0;
    TimerThreshold = InitialTimerThreshold;
    m_threshold = ThresholdMicroseconds(InitialTimerThreshold);
}

void TimerTrigger::Update()
{
    Game* game = Game::Instance();
    if (!game || game->GetState() != GS_GAME || game->IsOnlineClient())
        return;
    GameActor::Update();
    // While disabled or paused the timer keeps its value and later continues from there; the base
    // update above has still run.
    if (!Enabled || game->IsPaused())
        return;
    Application* application = Application::Instance();
    // Negative frame times are raised to 0, since the unsigned timer would otherwise jump to a
    // huge value or run backwards.
    const double seconds = application ? std::max(application->GetDeltaSeconds(), 0.0) : 0.0;
    m_timer += uint64_t(SecondsToMicroseconds(seconds));
    // At most one run per update, even when a long frame covers several thresholds. A threshold of
    // 0 is met at every update.
    if (m_timer >= m_threshold) {
        // The time past the threshold counts toward the next run (taken before the script, which
        // may change the threshold or restart the timer).
        m_timer = uint64_t(CarryPastPeriod(int64_t(m_timer), int64_t(m_threshold)));
        TriggerScripting::Run(Script.c_str(), this);
    }
}

void TimerTrigger::SetTimerThresholdCB(const SValue& value, int)
{
    TimerThreshold = value.ToFloat();
    // The elapsed time is kept: with 3 seconds on the timer, a new threshold of 2 makes the script
    // run at the next counted update.
    m_threshold = ThresholdMicroseconds(TimerThreshold);
}

AttributeDescriptor TimerTrigger::GetDynamicMemberByName(const char* name)
{
    return TriggerScripting::MemberByName(name);
}

AttributeDescriptor TimerTrigger::GetDynamicMemberById(int32_t id)
{
    return TriggerScripting::MemberById(id);
}

SValue TimerTrigger::GetDynamicMemberValue(int32_t id, int index)
{
    return TriggerScripting::MemberValue(id, index);
}

void TimerTrigger::SetDynamicMemberValue(int32_t id, const SValue& value, int index)
{
    TriggerScripting::SetMemberValue(id, value, index);
}

SValue TimerTrigger::SetCamera_f(int argc, SValue* argv)
{
    return TriggerScripting::SetCamera(argc, argv);
}

SValue TimerTrigger::Restart_f(int, SValue*)
{
    // A script that calls Restart also loses changes it made earlier to Enabled and
    // TimerThreshold, as both return to their initial values.
    Reset();
    return SValue();
}
