// A controller's targets: weak references to game actors or points (TargetRef) and the block of
// four of them with the target mode and the current one (AITargetList). A reference holds one
// plug-in reference on its actor and never keeps a deleted one: every read that finds the actor's
// deleted flag releases it and leaves the reference invalid. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class GameActor;

class TargetRef {
public:
    TargetRef() = default;
    ~TargetRef() { Release(); }
    TargetRef(const TargetRef&) = delete;
    TargetRef& operator=(const TargetRef&) = delete;

    // The held actor released; `actor` held when given and not deleted (valid 1), else invalid.
    // The stored position is kept.
    void Set(GameActor* actor);
    // A point target: no actor, valid.
    void SetPoint(const Tessaly::Vector2& point);
    // The live actor, or none (a deleted one is dropped).
    GameActor* Get();
    // With an actor: false once it is deleted (dropped), else true. Without: a point is valid.
    bool IsValid();
    // The actor's x, z copied in first when it holds a live actor.
    Tessaly::Vector2 GetLastPosition();
    // The actor released, the reference invalid; the position kept.
    void Release();
    // The held pointer without any check (the path pass, which never releases).
    GameActor* PeekActor() const { return m_actor; }
    int32_t GetValidWord() const { return m_valid; }
    // The stored position, not refreshed.
    Tessaly::Vector2 GetStoredPosition() const { return {m_lastX, m_lastZ}; }

private:
    // Drops the actor when its deleted flag is set; whether one is still held.
    bool DropIfDeleted();

    GameActor* m_actor = nullptr;
    float m_lastX = 0.0f;
    float m_lastZ = 0.0f;
    // 0 invalid; 1 right after Set; -1 once read, or for a point.
    int32_t m_valid = 0;
};

class AITargetList {
public:
    static constexpr int32_t kRefCount = 4;

    // Mode 0, no current target, every reference released.
    void Clear();
    // Cleared; the mode; reference 1 = the actor (an absent actor leaves no current target).
    void SetSingle(GameActor* actor, int32_t mode);
    // Cleared; the mode; reference 1 = the point.
    void SetPosition(const Tessaly::Vector2& point, int32_t mode);
    // The current reference (index 1 to 4), or none for index 0.
    TargetRef* Current();
    GameActor* GetCurrentActor();
    // The current reference's position after refresh; (0, 0) without a current target.
    Tessaly::Vector2 GetCurrentPosition();

    int32_t mode = 0;
    // 1 to 4 selects reference index - 1; 0 is no current target.
    int32_t currentIndex = 0;
    TargetRef refs[kRefCount];
};
