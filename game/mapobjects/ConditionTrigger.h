// A game actor that polls a Lua condition every Frequency seconds while Enabled (a poll on the
// first frame past the time, whose time past it counts toward the next) and, the first time it
// holds, runs its Script and switches itself off (the composed text ends with "Enabled = false"
// and runs with the trigger as "this"). Works only in play (GS_GAME, not paused), on every machine.
// Registered with the level's actor registry while in the scene; reset by the level's script
// reload. Main thread.
#pragma once
#include "engine/runtime/app/Timer.h"
#include "game/characters/GameActor.h"

#include <cstdint>
#include <string>

class ConditionTrigger : public GameActor {
    TESSALY_CLASS(ConditionTrigger)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ConditionTrigger"; }
    // Registered (one reference held), the entity's entry, then Reset.
    void OnAddToScene() override;
    // Unregistered, the reference dropped, the entity's exit.
    void OnRemoveFromScene() override;
    // Outside GS_GAME nothing at all; else the entity's update, then the poll.
    void Update() override;
    void ReloadScripts() override { Reset(); }
    // Enabled = InitialState; nothing else.
    void Reset();

    // The text a poll runs: "if(<Condition>) then <Script> Enabled = false; end", or empty when
    // either is empty; rebuilt when stale.
    const std::string& GetComposedText();
    // A frequency as whole microseconds, rounded as the frames are: below 0 counts as 0 (a poll
    // every frame), one that is not a number never comes, one longer than kLongestFrequency is
    // capped.
    static int64_t FrequencyMicroseconds(float seconds);
    // Seconds: far beyond any game, and still a count of microseconds.
    static constexpr double kLongestFrequency = 9.0e12;
    // Seconds since the last poll (beyond what the last poll came past its time).
    float GetElapsed() const { return float(Tessaly::MicrosecondsToSeconds(m_elapsed)); }

    bool HasDynamicMembers() const override { return true; }
    Tessaly::AttributeDescriptor GetDynamicMemberByName(const char* name) override;
    Tessaly::AttributeDescriptor GetDynamicMemberById(int32_t id) override;
    Tessaly::SValue GetDynamicMemberValue(int32_t id, int index) override;
    void SetDynamicMemberValue(int32_t id, const Tessaly::SValue& value, int index) override;
    Tessaly::SValue SetCamera_f(int argc, Tessaly::SValue* argv);

    // Store the text and mark the composed text stale.
    void SetConditionCB(const Tessaly::SValue& value, int index);
    void SetScriptCB(const Tessaly::SValue& value, int index);

    // Attributes, in declaration order.
    bool InitialState = false;
    bool Enabled = false;
    float Frequency = 1.0f;
    EngineString Condition;
    EngineString Script;

private:
    std::string m_composed;
    bool m_stale = true;
    // Microseconds, each frame rounded as every clock that sums frames rounds it.
    int64_t m_elapsed = 0;
    bool m_registered = false;
};
