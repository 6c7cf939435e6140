/*
 * Tracks what a controller aims at, either a counted reference to an actor or a bare point.
 * Setting a target releases the previous one first, and reads go through a deleted check that lets
 * go of a dead actor while keeping its last stored position. The list clears all its references
 * before selecting a new target in the first slot.
 */
#include "game/ai/AITargets.h"

#include "game/characters/GameActor.h"

void TargetRef::Set(GameActor* actor)
{
    Release();
    if (!actor || actor->IsDeleted())
        return;
    actor->AddRef();
    m_actor = actor;
    m_valid = 1;
}

void TargetRef::SetPoint(const Tessaly::Vector2& point)
{
    Release();
    m_lastX = point.x;
    m_lastZ = point.y;
    m_valid = -1;
}

bool TargetRef::DropIfDeleted()
{
    if (!m_actor)
        return false;
    if (m_actor->IsDeleted()) {
        Release();
        return false;
    }
    return true;
}

GameActor* TargetRef::Get()
{
    return DropIfDeleted() ? m_actor : nullptr;
}

bool TargetRef::IsValid()
{
    if (m_actor) {
        if (!DropIfDeleted())
            return false;
        // Only this check moves a held actor from 1 to -1; Get and GetLastPosition leave the word
        // alone.
        m_valid = -1;
        return true;
    }
    return m_valid != 0;
}

Tessaly::Vector2 TargetRef::GetLastPosition()
{
    if (DropIfDeleted() && m_valid != 0) {
        m_lastX = m_actor->Pos.x;
        m_lastZ = m_actor->Pos.z;
    }
    return {m_lastX, m_lastZ};
}

void TargetRef::Release()
{
    if (m_actor)
        m_actor->Release();
    m_actor = nullptr;
    m_valid = 0;
}

void AITargetList::Clear()
{
    mode = 0;
    currentIndex = 0;
    for (TargetRef& ref : refs)
        ref.Release();
}

void AITargetList::SetSingle(GameActor* actor, int32_t newMode)
{
    Clear();
    mode = newMode;
    // Selected even if Set refuses the actor, in which case Current returns an invalid reference
    // and GetCurrentActor null.
    currentIndex = 1;
    refs[0].Set(actor);
}

void AITargetList::SetPosition(const Tessaly::Vector2& point, int32_t newMode)
{
    Clear();
    mode = newMode;
    currentIndex = 1;
    refs[0].SetPoint(point);
}

TargetRef* AITargetList::Current()
{
    return currentIndex >= 1 && currentIndex <= kRefCount ? &refs[currentIndex - 1] : nullptr;
}

GameActor* AITargetList::GetCurrentActor()
{
    TargetRef* ref = Current();
    return ref ? ref->Get() : nullptr;
}

Tessaly::Vector2 AITargetList::GetCurrentPosition()
{
    TargetRef* ref = Current();
    // Validity is tested first so that a deleted actor gives (0, 0) and not its last stored
    // position.
    if (!ref || !ref->IsValid())
        return {0.0f, 0.0f};
    return ref->GetLastPosition();
}
