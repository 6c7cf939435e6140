// Map actors that can be used. An ActionableActor has one action, reachable from scripts as "Use",
// which does nothing here. An ActionableDoor is made of up to two moving leaves, up to four fixed
// parts and one physics body: using it toggles it, an automatic door opens by itself for a player
// within 2 units (who holds its key, when it has one) and closes OpenedTime seconds after the last
// player was near; the leaves glide 5 % of the remaining way a frame, and the body stops blocking
// while the door is open. Main thread only.
#pragma once
#include "game/mapobjects/MapActor.h"

#include <cstdint>

class ActionableActor : public MapActor {
    TESSALY_CLASS(ActionableActor)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ActionableActor"; }
    // The action of "Use"; nothing here.
    virtual void Action() {}
    // "Use" (INT): runs the action; the argument is not used.
    Tessaly::SValue Use_f(int argc, Tessaly::SValue* argv);
};

class ActionableDoor : public ActionableActor {
    TESSALY_CLASS(ActionableDoor)

public:
    static constexpr int kLeaves = 2;
    static constexpr int kStatics = 4;
    // Players nearer than this open an automatic door.
    static constexpr float kOpeningDistance = 2.0f;
    // Share of the remaining way a leaf moves a frame, and the tolerances at which it stops.
    static constexpr float kLeafStep = 0.05f;
    static constexpr float kRotationTolerance = 0.01f;
    static constexpr float kPositionTolerance = 0.05f;
    // The body's collision mask: nothing while open; Dynamic, Player, Enemies and Bullets closed.
    static constexpr int32_t kOpenMask = 0;
    static constexpr int32_t kClosedMask = 58;

    ActionableDoor();
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ActionableDoor"; }
    // Reset, then the map actor's entry (which resets once more).
    void OnAddToScene() override;
    // Open as InitialState (ignored while still force-closed), then ForceClosed cleared.
    void Reset() override;
    void Action() override { Toggle(); }
    void Toggle();
    // The map actor's tick, the automatic opening and closing, then the leaves.
    void Tick() override;

    // Nothing while force-closed; else Open, a movement, and the body's mask.
    void SetOpen(bool open);
    void SetOpenCB(const Tessaly::SValue& value, int) { SetOpen(value.ToBool()); }
    void SetBodyCollisionMask(int32_t mask);
    // True closes the door first.
    void SetForceClosed(bool forceClosed);
    void SetForceClosedCB(const Tessaly::SValue& value, int) { SetForceClosed(value.ToBool()); }
    // Attaches the body; a compound body is refused with a warning.
    void SetBodyCB(const Tessaly::SValue& value, int index);
    void SetOpenedPCB(const Tessaly::SValue& value, int index);
    void SetOpenedRCB(const Tessaly::SValue& value, int index);
    void SetClosedPCB(const Tessaly::SValue& value, int index);
    void SetClosedRCB(const Tessaly::SValue& value, int index);
    void SetStaticsCB(const Tessaly::SValue& value, int index);
    void SetDynamicsCB(const Tessaly::SValue& value, int index);

    bool IsMoving() const { return m_moving; }
    float GetCloseCountdown() const { return m_closeCountdown; }

    bool Automatic = false;
    float OpenedTime = 3.0f;
    bool Open = false;
    bool InitialState = false;
    bool ForceClosed = false;
    EngineString Key;
    PluginNode* Statics[kStatics] = {};
    PluginNode* Dynamics[kLeaves] = {};
    PluginNode* Body = nullptr;
    Tessaly::Vector3 OpenedP[kLeaves] = {};
    Tessaly::Quaternion OpenedR[kLeaves];
    Tessaly::Vector3 ClosedP[kLeaves] = {};
    Tessaly::Quaternion ClosedR[kLeaves];

private:
    // A player near: the countdown refilled and, with the key when one is needed, the door opened.
    void OpenForPlayers();
    void MoveLeaves();
    // Stores a leaf's transform element and starts a movement.
    static void StoreRotation(Tessaly::Quaternion* slots, const Tessaly::SValue& value, int index);

    float m_closeCountdown = 0.0f;
    bool m_moving = true;
};
