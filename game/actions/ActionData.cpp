/*
 * Stores one action's settings and opens them to scripts. RegisterMembers binds the fields and the
 * _f methods under a key; those methods check the argument count, convert the values and hand
 * animations and parameters to the typed methods, which do the range checks. The couples mask is
 * edited directly, as a whole or bit by bit.
 */
#include "game/actions/ActionData.h"

#include "engine/runtime/app/Log.h"
#include "game/actions/ActionIds.h"

namespace Actions {

using Tessaly::SValue;

void ActionData::RegisterMembers(const char* key)
{
    // The arrays, the id and the mask are not declared as fields, so scripts reach the arrays and
    // the mask through the methods below.
    PluginNode::RegisterMembers(key);
    Declare(key, "Cooldown", Cooldown);
    Declare(key, "HitFactor", HitFactor);
    Declare(key, "TranslationFactor", TranslationFactor);
    Declare(key, "RotationFactor", RotationFactor);
    Declare(key, "BlendTime", BlendTime);
    Declare(key, "Priority", Priority);
    Declare(key, "Channel", Channel);
    Declare(key, "LoopedAnim", LoopedAnim);
    Declare(key, "RepelEnabled", RepelEnabled);
    Declare(key, "Refreshable", Refreshable);
    Declare(key, "Continuous", Continuous);
    Declare(key, "Queueable", Queueable);
    Declare(key, "Script", Script);
    DeclareMethod(key, "AddAnimation", "(INT)", "0", 1, &ActionData::AddAnimation_f);
    DeclareMethod(key, "SetParam", "(INT, FLOAT)", "0", 2, &ActionData::SetParam_f);
    DeclareMethod(key, "ClearCouplesFlags", "()", "VOID", 0, &ActionData::ClearCouplesFlags_f);
    DeclareMethod(key, "SetCouplesFlags", "(INT,INT)", "VOID", 2, &ActionData::SetCouplesFlags_f);
    DeclareMethod(key, "AddCouple", "(INT)", "VOID", 1, &ActionData::AddCouple_f);
    DeclareMethod(key, "RemoveCouple", "(INT)", "VOID", 1, &ActionData::RemoveCouple_f);
}

int32_t ActionData::AddAnimation(int32_t animation)
{
    if (m_animationCount >= kAnimationCount)
        return -1;
    // Entries stay dense and in the order added: the eighth lands at index 7, and a ninth is
    // refused above.
    m_animations[m_animationCount++] = animation;
    return 0;
}

int32_t ActionData::SetParam(int32_t index, float value)
{
    if (index < 0 || index >= kParamCount)
        return -1;
    m_params[index] = value;
    return 0;
}

float ActionData::GetParam(int32_t index) const
{
    return index >= 0 && index < kParamCount ? m_params[index] : 0.0f;
}

int32_t ActionData::GetAnimation(int32_t index) const
{
    // Bounded by the stored count, not the capacity; a result of 0 does not tell a missing entry
    // from a stored id 0.
    return index >= 0 && index < m_animationCount ? m_animations[index] : 0;
}

SValue ActionData::AddAnimation_f(int argc, SValue* argv)
{
    // The call sits inside the condition, so a missing argument and a full list both end in the
    // warning.
    if (argc >= 1 && AddAnimation(argv[0].ToInt()) == 0)
        return SValue(int32_t(0));
    TESSALY_LOG_WARNING("action %d: no animation added (%d stored, at most %d)", m_id, m_animationCount,
                        kAnimationCount);
    return SValue();
}

SValue ActionData::SetParam_f(int argc, SValue* argv)
{
    if (argc >= 2 && SetParam(argv[0].ToInt(), argv[1].ToFloat()) == 0)
        return SValue(int32_t(0));
    TESSALY_LOG_WARNING("action %d: parameter %d not set (indices 0 to %d)", m_id, argc >= 1 ? argv[0].ToInt() : -1,
                        kParamCount - 1);
    return SValue();
}

SValue ActionData::ClearCouplesFlags_f(int argc, SValue* argv)
{
    // An optional argument replaces the mask and is sign-extended to 64 bits: 5 sets bits 0 and 2,
    // -1 sets all 64.
    m_couples = argc >= 1 ? uint64_t(int64_t(argv[0].ToInt())) : 0;
    return SValue();
}

SValue ActionData::SetCouplesFlags_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    // The first argument covers ids 32 to 63, the second ids 0 to 31, so (1, 2) sets bits 32 and
    // 1. Going through uint32_t stops a negative low half from spilling ones into the high half.
    const uint64_t high = uint32_t(argv[0].ToInt());
    const uint64_t low = argc >= 2 ? uint32_t(argv[1].ToInt()) : 0;
    m_couples = high << 32 | low;
    return SValue();
}

SValue ActionData::AddCouple_f(int argc, SValue* argv)
{
    if (argc >= 1)
        m_couples |= ActionMask::Bit(argv[0].ToInt());
    return SValue();
}

SValue ActionData::RemoveCouple_f(int argc, SValue* argv)
{
    // For an id that forms no bit, Bit gives 0 and its complement keeps the whole mask.
    if (argc >= 1)
        m_couples &= ~ActionMask::Bit(argv[0].ToInt());
    return SValue();
}

} // namespace Actions
