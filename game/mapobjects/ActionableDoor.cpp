/*
 * Runs the "Use" action of map actors and turns a door's state into motion. Use, attribute writes,
 * Reset and the automatic logic in Tick all change Open through SetOpen, which ForceClosed can
 * block and which switches the body's collision mask at once. The leaves follow over later frames:
 * whatever changes Open, a pose or a leaf raises m_moving, and Tick calls MoveLeaves while that
 * flag is up. Automatic doors also share m_closeCountdown, which OpenForPlayers refills and Tick
 * runs down.
 */
#include "game/mapobjects/ActionableDoor.h"

#include "engine/physics/PhysicBody.h"
#include "engine/resource/EntityResource.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"

#include <cmath>

using namespace Tessaly;

namespace {

// A value that is not an object, or an object that is not a PluginNode, gives null, and the
// callers hand that null on to SetResource.
PluginNode* DoorObjectOf(const SValue& value)
{
    return value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
}

Quaternion Normalised(const Quaternion& q)
{
    float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero quaternion is divided by 1 and comes back as zero, not as NaNs that would spread into
    // the leaf's rotation.
    if (length == 0.0f)
        length = 1.0f;
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// Without an application a frame counts as 0 seconds, so the closing countdown stands still.
float DoorFrameSeconds()
{
    Application* application = Application::Instance();
    return application ? float(application->GetDeltaSeconds()) : 0.0f;
}

} // namespace

// ---- ActionableActor ---------------------------------------------------------------------------------

void ActionableActor::RegisterMembers(const char* key)
{
    MapActor::RegisterMembers(key);
    // Declared once here for derived classes too: Use_f calls the virtual Action, which in a door
    // is Toggle.
    DeclareMethod(key, "Use", "(INT)", "VOID", 1, &ActionableActor::Use_f);
}

SValue ActionableActor::Use_f(int, SValue*)
{
    Action();
    return SValue();
}

// ---- ActionableDoor ----------------------------------------------------------------------------------

ActionableDoor::ActionableDoor()
{
    // Default poses: closed is unrotated, open is turned by 90 in the first Euler angle, and both
    // positions stay at zero until written.
    for (int i = 0; i < kLeaves; ++i) {
        Quaternion::FromEuler(90.0f, 0.0f, 0.0f, OpenedR[i]);
        ClosedR[i] = Quaternion::Identity;
    }
}

void ActionableDoor::RegisterMembers(const char* key)
{
    ActionableActor::RegisterMembers(key);
    // Must come after the base registration, which is what can have declared these two; a door
    // names its objects through Statics, Dynamics and Body instead.
    RemoveAttribute(key, "Resources");
    RemoveAttribute(key, "Resource");
    DeclareGroup(key, "Door");
    // Members declared without a callback are plain stores, read at their next use; those with one
    // need it to start a movement, attach an object or respect ForceClosed.
    Declare(key, "Automatic", Automatic);
    Declare(key, "OpenedTime", OpenedTime);
    Declare(key, "Open", Open, &ActionableDoor::SetOpenCB);
    Declare(key, "InitialState", InitialState);
    Declare(key, "ForceClosed", ForceClosed, &ActionableDoor::SetForceClosedCB);
    DeclareGroup(key, "Keys");
    Declare(key, "Key", Key);
    DeclareGroup(key, "StaticsObjects");
    Declare(key, "Statics", Statics, &ActionableDoor::SetStaticsCB);
    DeclareGroup(key, "DynamicObjects");
    Declare(key, "Dynamics", Dynamics, &ActionableDoor::SetDynamicsCB);
    DeclareGroup(key, "PhysicObject");
    Declare(key, "Body", Body, &ActionableDoor::SetBodyCB);
    DeclareGroup(key, "Angles");
    Declare(key, "OpenedP", OpenedP, &ActionableDoor::SetOpenedPCB);
    Declare(key, "OpenedR", OpenedR, &ActionableDoor::SetOpenedRCB);
    Declare(key, "ClosedP", ClosedP, &ActionableDoor::SetClosedPCB);
    Declare(key, "ClosedR", ClosedR, &ActionableDoor::SetClosedRCB);
}

void ActionableDoor::OnAddToScene()
{
    Reset();
    ActionableActor::OnAddToScene();
}

void ActionableDoor::Reset()
{
    MapActor::Reset();
    SetOpen(InitialState);
    SetForceClosed(false);
}

// Has no effect while force-closed. The closing countdown is not refilled here, so an automatic
// door toggled open with no player near closes as soon as what is left of it has run out.
void ActionableDoor::Toggle()
{
    SetOpen(!Open);
}

void ActionableDoor::SetOpen(bool open)
{
    if (ForceClosed)
        return;
    Open = open;
    // Raised even when the state is unchanged; MoveLeaves then finds the leaves in place and
    // clears it again.
    m_moving = true;
    // The mask changes at the start of the movement, so an opening door lets things through while
    // its leaves are still gliding.
    if (Body)
        SetBodyCollisionMask(Open ? kOpenMask : kClosedMask);
}

void ActionableDoor::SetBodyCollisionMask(int32_t mask)
{
    // The body's mask setter applies it to the body at once.
    SetAttributeValue(SValue(mask), Body, "ColMask", 0);
}

void ActionableDoor::SetForceClosed(bool forceClosed)
{
    // Closing has to come before the flag is stored, because SetOpen returns early once
    // ForceClosed is set. Clearing the flag does not reopen the door.
    if (forceClosed)
        SetOpen(false);
    ForceClosed = forceClosed;
}

void ActionableDoor::SetBodyCB(const SValue& value, int)
{
    SetResource(&Body, DoorObjectOf(value), FindAttribute(this, "Body"), 0);
    // The body may be a resource instance, in which case the Compound setting is read from its
    // master; otherwise the node itself is tested.
    const auto* instance = dynamic_cast<const ResourceInstance*>(Body);
    const auto* body = dynamic_cast<const PhysicBody*>(instance ? instance->GetMaster() : Body);
    if (body && body->Compound) {
        TESSALY_LOG_WARNING_AT("ActionableDoor::SetBodyCB(205)", "%s",
                               "Door body shouldn't be a compound shape, this won't work");
        // The body was already attached above, so refusing it means detaching it again; the door
        // is then left with no body, not with the previous one.
        SetResource(&Body, nullptr, FindAttribute(this, "Body"), 0);
    }
}

void ActionableDoor::SetOpenedPCB(const SValue& value, int index)
{
    if (index >= 0 && index < kLeaves)
        OpenedP[index] = value.ToVector3();
    m_moving = true;
}

void ActionableDoor::SetClosedPCB(const SValue& value, int index)
{
    if (index >= 0 && index < kLeaves)
        ClosedP[index] = value.ToVector3();
    m_moving = true;
}

void ActionableDoor::StoreRotation(Quaternion* slots, const SValue& value, int index)
{
    // Stored at unit length because MoveLeaves compares components with a normalised rotation. A
    // target of (0, 0, 0, 2) would keep a gap of 1 in w, and the movement would never end.
    if (index >= 0 && index < kLeaves)
        slots[index] = Normalised(value.ToQuaternion());
}

void ActionableDoor::SetOpenedRCB(const SValue& value, int index)
{
    StoreRotation(OpenedR, value, index);
    m_moving = true;
}

void ActionableDoor::SetClosedRCB(const SValue& value, int index)
{
    StoreRotation(ClosedR, value, index);
    m_moving = true;
}

// No movement is started, since MoveLeaves handles the Dynamics alone.
void ActionableDoor::SetStaticsCB(const SValue& value, int index)
{
    if (index >= 0 && index < kStatics)
        SetResource(&Statics[index], DoorObjectOf(value), FindAttribute(this, "Statics"), index);
}

void ActionableDoor::SetDynamicsCB(const SValue& value, int index)
{
    if (index >= 0 && index < kLeaves)
        SetResource(&Dynamics[index], DoorObjectOf(value), FindAttribute(this, "Dynamics"), index);
    // Makes a newly attached leaf glide from wherever it stands to the pose of the current state.
    m_moving = true;
}

void ActionableDoor::OpenForPlayers()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    for (int slot = 0; slot < 4; ++slot) {
        Player* player = game->GetSlot(slot).GetPlayer();
        // Free slots and players already marked deleted neither open the door nor hold it open.
        if (!player || player->IsDeleted())
            continue;
        const Vector3 d = player->Pos - Pos;
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= kOpeningDistance)
            continue;
        // Refilled before the key is looked at, so once the door is open any player in range keeps
        // it open, with or without the key.
        m_closeCountdown = OpenedTime;
        const Inventory* inventory = player->GetInventory();
        // An empty Key means no key is needed; a player without an inventory counts as not holding
        // it.
        if (!Open && (Key.Length() == 0 || (inventory && inventory->HasItem(Key))))
            SetOpen(true);
    }
}

void ActionableDoor::Tick()
{
    ActionableActor::Tick();
    if (Automatic && !ForceClosed) {
        // Runs before the countdown is reduced: with a player near and OpenedTime 3, each frame
        // starts again from 3 and the door stays open. Closing needs a value strictly below zero.
        OpenForPlayers();
        if (Open) {
            m_closeCountdown -= DoorFrameSeconds();
            if (m_closeCountdown < 0.0f)
                SetOpen(false);
        }
    }
    // Comes last so that a door opened or closed above starts moving in the same frame.
    if (m_moving)
        MoveLeaves();
}

void ActionableDoor::MoveLeaves()
{
    // Cleared first and raised again by any leaf still short of its target, so one slow leaf keeps
    // both being processed. Empty slots and objects of another type do not hold it up.
    m_moving = false;
    for (int i = 0; i < kLeaves; ++i) {
        auto* leaf = dynamic_cast<TransformableEntityResourceInstance*>(Dynamics[i]);
        if (!leaf)
            continue;
        const Quaternion& targetR = Open ? OpenedR[i] : ClosedR[i];
        const Vector3& targetP = Open ? OpenedP[i] : ClosedP[i];
        Quaternion rotation;
        // The step is a share of what remains, per frame and not per second. A leaf 1 unit away is
        // 0.95 away after one frame and about 0.0485 after 59, when it stops.
        Quaternion::Lerp(leaf->Rot, targetR, kLeafStep, rotation);
        // A linear blend of two unit quaternions is shorter than unit length, so it is rescaled
        // before use.
        rotation = Normalised(rotation);
        leaf->SetRotation(rotation);
        const Vector3 position = leaf->Pos + (targetP - leaf->Pos) * kLeafStep;
        leaf->SetPosition(position);
        const float rotationGap = std::max({std::fabs(rotation.x - targetR.x), std::fabs(rotation.y - targetR.y),
                                            std::fabs(rotation.z - targetR.z), std::fabs(rotation.w - targetR.w)});
        const float positionGap = std::max({std::fabs(position.x - targetP.x), std::fabs(position.y - targetP.y),
                                            std::fabs(position.z - targetP.z)});
        // The gaps are measured after the step. There is no final snap, so a leaf rests within
        // tolerance of the target, not exactly on it.
        if (rotationGap > kRotationTolerance || positionGap > kPositionTolerance)
            m_moving = true;
    }
}
