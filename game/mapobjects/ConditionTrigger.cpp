/*
 * Joins a Lua condition and a script into one text and runs it at a fixed interval. The setters
 * only store their part and mark the text stale; Update has GetComposedText rebuild it, adds up
 * frame time and hands the text to TriggerScripting once the period has passed. Time counts only
 * while the trigger is enabled, unpaused and has both parts. The dynamic members and SetCamera are
 * passed on to TriggerScripting.
 */
#include "game/mapobjects/ConditionTrigger.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/text/Format.h"
#include "game/mapobjects/TriggerScripting.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Tessaly;

void ConditionTrigger::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Attributes");
    Declare(key, "InitialState", InitialState);
    Declare(key, "Enabled", Enabled);
    Declare(key, "Frequency", Frequency);
    Declare(key, "Condition", Condition, &ConditionTrigger::SetConditionCB);
    Declare(key, "Script", Script, &ConditionTrigger::SetScriptCB);
    DeclareMethod(key, "SetCamera", "(STRING)", "VOID", 0, &ConditionTrigger::SetCamera_f);
}

void ConditionTrigger::OnAddToScene()
{
    // The flag pairs one registration and one reference with one removal, even if entry is called
    // twice.
    if (!m_registered) {
        Map::RegisterGameActor(this);
        AddRef();
        m_registered = true;
    }
    GameActor::OnAddToScene();
    Reset();
}

void ConditionTrigger::OnRemoveFromScene()
{
    if (m_registered) {
        Map::UnregisterGameActor(this);
        m_registered = false;
        Release();
    }
    GameActor::OnRemoveFromScene();
}

void ConditionTrigger::Reset()
{
    Enabled = InitialState;
}

const std::string& ConditionTrigger::GetComposedText()
{
    if (m_stale) {
        // Condition "a" and Script "b();" give "if(a) then b(); Enabled = false; end". The
        // switch-off follows Script, so it overrides an Enabled that Script sets itself.
        if (Condition.Length() > 0 && Script.Length() > 0)
            m_composed = Format("if(%s) then %s Enabled = false; end", Condition.c_str(), Script.c_str());
        else
            m_composed.clear();
        m_stale = false;
    }
    return m_composed;
}

void ConditionTrigger::Update()
{
    Game* game = Game::Instance();
    if (!game || game->GetState() != GS_GAME)
        return;
    GameActor::Update();
    if (!Enabled || game->IsPaused())
        return;
    if (GetComposedText().empty())
        return;
    Application* application = Application::Instance();
    m_elapsed += application ? SecondsToMicroseconds(std::max(application->GetDeltaSeconds(), 0.0)) : 0;
    const int64_t period = FrequencyMicroseconds(Frequency);
    // Strictly past: with Frequency 1, exactly 1000000 microseconds does not poll yet. With
    // Frequency 0, a frame of no length does not poll either.
    if (m_elapsed > period) {
        m_elapsed = CarryPastPeriod(m_elapsed, period);
        TriggerScripting::Run(m_composed.c_str(), this);
    }
}

int64_t ConditionTrigger::FrequencyMicroseconds(float seconds)
{
    // std::clamp would let NaN through to the integer conversion; the maximum is a period
    // m_elapsed cannot exceed.
    if (std::isnan(seconds))
        return std::numeric_limits<int64_t>::max();
    return SecondsToMicroseconds(std::clamp(double(seconds), 0.0, kLongestFrequency));
}

void ConditionTrigger::SetConditionCB(const SValue& value, int)
{
    Condition = EngineString(value.ToStdString().c_str());
    m_stale = true;
}

void ConditionTrigger::SetScriptCB(const SValue& value, int)
{
    Script = EngineString(value.ToStdString().c_str());
    m_stale = true;
}

AttributeDescriptor ConditionTrigger::GetDynamicMemberByName(const char* name)
{
    return TriggerScripting::MemberByName(name);
}

AttributeDescriptor ConditionTrigger::GetDynamicMemberById(int32_t id)
{
    return TriggerScripting::MemberById(id);
}

SValue ConditionTrigger::GetDynamicMemberValue(int32_t id, int index)
{
    return TriggerScripting::MemberValue(id, index);
}

void ConditionTrigger::SetDynamicMemberValue(int32_t id, const SValue& value, int index)
{
    TriggerScripting::SetMemberValue(id, value, index);
}

SValue ConditionTrigger::SetCamera_f(int argc, SValue* argv)
{
    return TriggerScripting::SetCamera(argc, argv);
}
