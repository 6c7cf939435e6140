// A game actor that runs its Script every TimerThreshold seconds while Enabled; the script may
// change the threshold (the running timer keeps counting) or disable the trigger. The time a run
// comes past its threshold counts toward the next, so the runs keep their pace at every frame
// rate. Works only in play (GS_GAME, not paused) and never on a network client. A threshold below
// 0 (or not a number) counts as 0: the script runs every frame. Registered with the level's actor
// registry while in the scene; reset by the level's script reload and by "Restart". Main thread.
#pragma once
#include "game/characters/GameActor.h"

#include <cstdint>

class TimerTrigger : public GameActor {
    TESSALY_CLASS(TimerTrigger)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "TimerTrigger"; }
    // Registered (one reference held), the timer 0 and the initial threshold, the entity's entry;
    // Enabled stays as it was set.
    void OnAddToScene() override;
    void OnRemoveFromScene() override;
    // Outside GS_GAME or on a network client nothing at all; else the entity's update, then the timer.
    void Update() override;
    void ReloadScripts() override { Reset(); }
    // Enabled = InitialState, the timer 0, the initial threshold.
    void Reset();

    // A threshold in seconds as microseconds: truncated, below 0 or not a number 0, capped.
    static uint64_t ThresholdMicroseconds(float seconds);
    uint64_t GetTimer() const { return m_timer; }
    uint64_t GetThreshold() const { return m_threshold; }

    bool HasDynamicMembers() const override { return true; }
    Tessaly::AttributeDescriptor GetDynamicMemberByName(const char* name) override;
    Tessaly::AttributeDescriptor GetDynamicMemberById(int32_t id) override;
    Tessaly::SValue GetDynamicMemberValue(int32_t id, int index) override;
    void SetDynamicMemberValue(int32_t id, const Tessaly::SValue& value, int index) override;
    Tessaly::SValue SetCamera_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Restart_f(int argc, Tessaly::SValue* argv);

    // The value as a float, and as microseconds.
    void SetTimerThresholdCB(const Tessaly::SValue& value, int index);

    // Attributes, in declaration order.
    bool InitialState = false;
    bool Enabled = false;
    EngineString Script;
    float InitialTimerThreshold = 1.0f;
    float TimerThreshold = 1.0f;

private:
    uint64_t m_timer = 0;
    uint64_t m_threshold = 1000000;
    bool m_registered = false;
};
