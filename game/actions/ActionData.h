// What one action looks like for one creature type: its animations, its eight untyped parameters
// (each handler fixes their meaning), timing, priority and the ids it may run together with.
// Registered by the game's scripts through the actions manager and shared by every character of
// that type. Main thread only.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>

namespace Actions {

class ActionData : public Tessaly::PluginNode {
    TESSALY_CLASS(ActionData)

public:
    static constexpr int kParamCount = 8;
    static constexpr int kAnimationCount = 8;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ActionData"; }

    // Appends an animation id; 0, or -1 (nothing stored) when eight are stored.
    int32_t AddAnimation(int32_t animation);
    // parameter[index] = value; 0, or -1 (nothing stored) for an index outside 0 to 7.
    int32_t SetParam(int32_t index, float value);
    // The parameter at 0 to 7; 0 for any other index.
    float GetParam(int32_t index) const;
    // The animation id at 0 to count - 1; 0 for any other index.
    int32_t GetAnimation(int32_t index) const;
    int32_t GetAnimationCount() const { return m_animationCount; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    uint64_t GetCouples() const { return m_couples; }
    void SetCouples(uint64_t couples) { m_couples = couples; }

    // Script methods. AddAnimation and SetParam answer 0, or nothing and a Warning when they
    // store nothing.
    SValue AddAnimation_f(int argc, SValue* argv);
    SValue SetParam_f(int argc, SValue* argv);
    SValue ClearCouplesFlags_f(int argc, SValue* argv);
    SValue SetCouplesFlags_f(int argc, SValue* argv);
    SValue AddCouple_f(int argc, SValue* argv);
    SValue RemoveCouple_f(int argc, SValue* argv);

    float m_params[kParamCount] = {};
    int32_t m_animations[kAnimationCount] = {};
    // -1 until registered.
    int32_t m_id = -1;
    // Ids that may run together with this action.
    uint64_t m_couples = 0;
    int16_t m_animationCount = 0;

    // Seconds in the cooldown state (blocked) after the main phase.
    float Cooldown = 0.0f;
    float HitFactor = 1.0f;
    float TranslationFactor = 1.0f;
    float RotationFactor = 1.0f;
    float BlendTime = 0.0f;
    // Greater resolves first.
    int32_t Priority = 0;
    // Animation channel 0 to 2.
    int32_t Channel = 0;
    bool LoopedAnim = false;
    bool RepelEnabled = true;
    // Requested again while running, it may restart after half its phase.
    bool Refreshable = false;
    // Still requested and granted at its end state, it resumes.
    bool Continuous = false;
    // A request that cannot be granted waits instead of being dropped.
    bool Queueable = false;
    // Lua run with the character as context when the action starts.
    EngineString Script;
};

} // namespace Actions
