/*
 * Works out, frame by frame, where a camera node stands and which way it looks. The game node
 * settles its orientation first, from the level's height and distance and a running turn, then
 * picks a look target, and last backs away from that target along its forward direction. Following
 * a player changes the zoom and pad offset kept for later frames, while spectating replaces the
 * height and distance of the current frame. The path node instead advances a camera path and
 * places itself in its owner's frame. Each update ends in the same finishing step, so position and
 * rotation must be set before it.
 */
#include "game/world/CameraNodes.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/RendererResources.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/KeyState.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerInput.h"
#include "game/screens/GameGUI.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Tessaly {

namespace {

constexpr float kNodeStartFov = 45.0f;
constexpr float kNodeFarPlane = 1000.0f;
constexpr float kEmptyBoxSquared = 0.01f;
constexpr float kEmptyBoxHalf = 0.3f;
constexpr float kRotationWriteSeconds = 1.0f;
constexpr float kLookAheadDistance = 10.0f;
constexpr float kMouseOffsetScale = 0.3f;
constexpr float kMouseLimitSquared = 0.7f;
constexpr float kMouseLimitLength = 0.8666f;
constexpr float kPadDeadRadius = 5.1f;
constexpr float kPadDeadMargin = 0.1f;
constexpr float kLongFrame = 1.0f;
constexpr float kLongFrameStep = 0.9f;
constexpr float kZoomRate = 0.1f;
constexpr float kNodeBlendKeep = 0.95f;
constexpr uint32_t kSpaceKey = 32;
constexpr float kNoticeSeconds = 1.0f;

// Without an application the step is 0, so a running turn and the pad offset hold still.
float NodeDeltaSeconds()
{
    Application* application = Application::Instance();
    return application ? float(application->GetDeltaSeconds()) : 0.0f;
}

// The key goes unescaped between single quotes, so "watching" evaluates
// SpectatorCamera['watching'] and a key must not contain a quote. Without a script manager the
// text is empty.
std::string SpectatorText(const char* key)
{
    ScriptManager* scripts = ScriptManager::Instance();
    if (!scripts)
        return "";
    const std::string expression = std::string("SpectatorCamera['") + key + "']";
    return scripts->Evaluate(expression.c_str(), nullptr).ToStdString();
}

} // namespace

float DisplayAspect()
{
    const Application* application = Application::Instance();
    return application && application->IsFullscreen() ? GetRendererDisplayAspect() : 0.0f;
}

// Takes the third axis of the rotation matrix of q, which has length 1 only for a unit q. A turn
// of 45 degrees about +X gives about (0, -0.71, 0.71), so a positive pitch looks down.
Vector3 ForwardOf(const Quaternion& q)
{
    return {2.0f * (q.x * q.z + q.y * q.w), 2.0f * (q.y * q.z - q.x * q.w), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

// ---- CameraNode ---------------------------------------------------------------------------------

void CameraNode::RegisterMembers(const char* key)
{
    Camera::RegisterMembers(key);
    DeclareGroup(key, "Camera Node");
    Declare(key, "Active", Active);
    Declare(key, "KeepPlayersWithin", KeepPlayersWithin);
    Declare(key, "UsePartyDistance", UsePartyDistance);
    Declare(key, "GameAreaSize", GameAreaSize);
    Declare(key, "Debug", Debug, &CameraNode::SetDebugCB);
}

void CameraNode::Start()
{
    Camera::Start();
    // These follow Camera::Start so that they replace whatever it leaves in the two fields.
    SetFovCB(SValue(kNodeStartFov), 0);
    SetZFarCB(SValue(kNodeFarPlane), 0);
    m_flags[0] = m_flags[1] = 0;
}

void CameraNode::SetDebugCB(const SValue& value, int)
{
    Debug = value.ToBool();
}

// Has to come last in an update: Camera::Update runs here, on the position, rotation and field of
// view set before it.
void CameraNode::FinishUpdate()
{
    m_pendingChanges = CHANGE_ALL;
    SetAspectCB(SValue(DisplayAspect()), 0);
    Camera::Update();
}

void CameraNode::Update()
{
    FinishUpdate();
}

void CameraNode::OnAddToScene()
{
    Camera::OnAddToScene();
    auto squared = [](const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
    // Both corners must be near the origin: a box from (0, 0, 0) to (1, 1, 1) is kept.
    if (squared(BoundingBox[0]) < kEmptyBoxSquared && squared(BoundingBox[1]) < kEmptyBoxSquared) {
        BoundingBox[0] = {-kEmptyBoxHalf, -kEmptyBoxHalf, -kEmptyBoxHalf};
        BoundingBox[1] = {kEmptyBoxHalf, kEmptyBoxHalf, kEmptyBoxHalf};
    }
}

void CameraNode::SetRotation(float, float) {}

// ---- GameCameraNode -----------------------------------------------------------------------------

void GameCameraNode::RegisterMembers(const char* key)
{
    CameraNode::RegisterMembers(key);
    Declare(key, "Rotation", Rotation, &GameCameraNode::SetRotationCB);
    Declare(key, "JoyDumpingFactor", JoyDumpingFactor);
    Declare(key, "JoyScaleBox", JoyScaleBox);
    Declare(key, "JoyForwardOffsetFactor", JoyForwardOffsetFactor);
    Declare(key, "MouseForwardOffset", MouseForwardOffset);
}

// The spectated index and Rotation keep their values. The id returns to 0, so the next watched
// player with another id counts as a change.
void GameCameraNode::Start()
{
    CameraNode::Start();
    m_turnElapsed = 0;
    m_turnStart = m_turnTarget = m_turnDuration = 0.0f;
    m_forward = {0.0f, 0.0f, 1.0f};
    m_lookTarget = {0.0f, 0.0f, 0.0f};
    m_offsetX = m_offsetZ = 0.0f;
    m_zoom = 1.0f;
    m_spectatedNetworkId = 0;
}

// Starts from the current Rotation, so a request in the middle of a turn goes on from the angle
// reached, with the easing begun anew. The minimum duration keeps the later division valid, and a
// duration above 0 is also the mark of a running turn.
void GameCameraNode::SetRotation(float angle, float seconds)
{
    m_turnStart = Rotation;
    m_turnTarget = angle;
    m_turnElapsed = 0;
    m_turnDuration = std::max(seconds, kShortestTurn);
}

void GameCameraNode::SetRotationCB(const SValue& value, int)
{
    SetRotation(value.ToFloat(), kRotationWriteSeconds);
}

// Eases along a cubic curve and squares the result: halfway in time e is 0.5, so a turn from 0 to
// 90 degrees stands at 22.5. Angles are interpolated as plain numbers without wrapping, so 350 to
// 10 goes back through 340 degrees. The frame that reaches the target still returns true.
bool GameCameraNode::AnimateRotation(float dt)
{
    if (!(m_turnDuration > 0.0f))
        return false;
    m_turnElapsed += int64_t(double(dt) * 1e6);
    const float s = std::clamp(float(double(m_turnElapsed) * 1e-6), 0.0f, m_turnDuration);
    m_turnElapsed = int64_t(double(s) * 1e6);
    const float t = s / m_turnDuration;
    const float u = 1.0f - t;
    const float e = std::clamp(0.03f * t * u * u + 2.97f * t * t * u + t * t * t, 0.0f, 1.0f);
    Rotation = m_turnStart + e * e * (m_turnTarget - m_turnStart);
    if (std::fabs(m_turnTarget - Rotation) < kTurnSnap) {
        m_turnDuration = 0.0f;
        Rotation = m_turnTarget;
    }
    return true;
}

void GameCameraNode::Update()
{
    // A running turn pauses while the node is inactive, because its elapsed time grows only below.
    if (!Active) {
        FinishUpdate();
        return;
    }
    const float dt = NodeDeltaSeconds();
    float height = kDefaultHeight;
    float distance = kDefaultDistance;
    if (Map* map = Map::GetCurrentMap()) {
        height = map->EnabledFP ? map->CameraHeight : map->OrigCameraHeight;
        distance = map->EnabledFP ? map->CameraOffset : map->OrigCameraOffset;
    }
    // m_zoom is still the previous frame's value here; FollowPlayer moves it later in this update.
    float h = m_zoom * height;
    float d = m_zoom * distance;
    const bool turned = AnimateRotation(dt);
    // The yaw about the vertical axis after the pitch about X that looks down at atan2(h, d).
    Quaternion yaw;
    Quaternion pitch;
    Quaternion::FromEuler(Rotation, 0.0f, 0.0f, yaw);
    Quaternion::FromEuler(0.0f, std::atan2(h, d) * Math::kRadToDeg, 0.0f, pitch);
    Quaternion goal;
    Quaternion::Multiply(pitch, yaw, goal);
    Quaternion rotation = goal;
    // A turn is already eased, so its goal is taken whole; without one the view is blended from
    // its current rotation.
    if (!turned)
        Quaternion::Lerp(Rot, goal, kNodeBlendKeep, rotation);
    SetRotation(rotation);
    m_forward = ForwardOf(Rot);
    Game* game = Game::Instance();
    auto* player = game ? dynamic_cast<Player*>(Map::GetGameActor(game->GetLocalPlayerNetworkID())) : nullptr;
    if (player) {
        if (m_sceneCamera)
            FollowPlayer(*player, dt);
        else
            m_lookTarget = Pos + m_forward * kLookAheadDistance;
    } else if (game && game->IsNetworkGame()) {
        // When the slot still has a player but no actor was found, the look target stays where it
        // was last frame.
        if (!game->GetSlot(game->GetLocalSlotIndex()).GetPlayer())
            Spectate(h, d);
    } else if (game && game->IsPartySeen(0)) {
        m_lookTarget = game->GetPartyLastKnown(0);
    } else {
        m_lookTarget = Pos + m_forward * kLookAheadDistance;
    }
    // With h and d both 15 the pitch is 45 degrees and the node stands about 21.2 from the target.
    // After Spectate the length comes from 10 and 12, about 15.6, though the pitch was set from
    // the level's values.
    SetPosition(m_lookTarget - m_forward * std::sqrt(h * h + d * d));
    FinishUpdate();
}

void GameCameraNode::FollowPlayer(Player& player, float dt)
{
    Matrix4 world;
    player.GetWorldMatrix(world);
    const Vector3 p{world.m[3][0], world.m[3][1], world.m[3][2]};
    m_lookTarget = p;
    // The player holds an instance of its weapon; the resource carries Range and the zoom.
    const auto* held = dynamic_cast<const WeaponInstance*>(player.Weapon);
    const ::Weapon* weapon = held ? held->GetWeapon() : nullptr;
    const float zoomGoal = weapon ? weapon->CameraZoomFactor : 1.0f;
    // Closes a tenth of the gap per call, whatever dt is: from 1 toward 2 it goes to 1.1, then
    // 1.19.
    m_zoom += (zoomGoal - m_zoom) * kZoomRate;
    const float planar = std::sqrt(m_forward.x * m_forward.x + m_forward.z * m_forward.z);
    // Looking straight down leaves no horizontal part; a scale of 1 then keeps nx and nz at 0
    // instead of dividing by zero.
    const float scale = planar == 0.0f ? 1.0f : 1.0f / planar;
    const float nx = m_forward.x * scale;
    const float nz = m_forward.z * scale;
    PlayerInput* input = player.GetInput();
    const int32_t device = input ? input->device : -1;
    if (device == PlayerInput::kKeyboardDevice) {
        // Without a weapon there is no range to limit the look-ahead: none then.
        Vector3 o{0.0f, 0.0f, 0.0f};
        if (weapon) {
            o = (player.GetTargetPos() - p) * kMouseOffsetScale;
            const float range = weapon->Range;
            // With Range 5 the squared limit is 17.5: aiming 20 away gives an offset of 6, whose
            // square 36 exceeds it, so the offset is cut to about 4.33.
            if (o.x * o.x + o.y * o.y + o.z * o.z > kMouseLimitSquared * range * range) {
                Vector3::Normalize(o);
                o = o * (kMouseLimitLength * range);
            }
        }
        m_lookTarget = {p.x + MouseForwardOffset * nx + o.x, p.y, p.z + MouseForwardOffset * nz + o.z};
    } else if (PlayerInput::IsPad(device)) {
        const Vector3 a = player.GetTrackedPosition();
        const float dx = a.x - p.x;
        const float dz = a.z - p.z;
        if (std::sqrt(dx * dx + dz * dz) - kPadDeadRadius > kPadDeadMargin) {
            // Splits the offset into parts along and across the view, so that JoyScaleBox scales
            // screen directions and not world axes. Facing +Z with the default box, a tracked
            // point 10 away on both X and Z gives the goal (3, 5).
            const float along = dz * nz + dx * nx;
            const float across = dx * nz - dz * nx;
            const float goalX = along * nx * JoyScaleBox.y + across * nz * JoyScaleBox.x;
            const float goalZ = along * nz * JoyScaleBox.y - across * nx * JoyScaleBox.x;
            // A long frame would overshoot the goal: the fraction stops at the whole way.
            const float k = std::min(JoyDumpingFactor * dt, 1.0f);
            m_offsetX += (goalX - m_offsetX) * k;
            m_offsetZ += (goalZ - m_offsetZ) * k;
        } else {
            const float step = dt > kLongFrame ? kLongFrameStep : dt;
            const float k = std::min(JoyDumpingFactor * step, 1.0f);
            // Inside the dead zone the offset decays toward zero rather than jumping: at the
            // default factor a frame of 1/60 s removes 15 percent.
            m_offsetX -= m_offsetX * k;
            m_offsetZ -= m_offsetZ * k;
        }
        m_lookTarget = {p.x + JoyForwardOffsetFactor * nx + m_offsetX, p.y, p.z + JoyForwardOffsetFactor * nz + m_offsetZ};
    }
}

// Needs a Game instance, which Update has checked. With nobody to watch it returns early, leaving
// the look target, h and d unchanged.
void GameCameraNode::Spectate(float& h, float& d)
{
    Game& game = *Game::Instance();
    Player* live[Game::kPlayerSlots] = {};
    int32_t slots[Game::kPlayerSlots] = {};
    int32_t count = 0;
    for (int32_t i = 0; i < Game::kPlayerSlots; ++i) {
        PlayerSlot& slot = game.GetSlot(i);
        if (Player* player = slot.GetPlayer(); player && slot.IsOccupied()) {
            // The two arrays are filled in step, so one index gives both the player and its slot
            // number.
            live[count] = player;
            slots[count++] = i;
        }
    }
    if (count == 0)
        return;
    if (Input* input = Input::Instance()) {
        if (input->GetKeyState(kSpaceKey) & KeyState::kPressed)
            ++m_spectatedIndex;
        const Input::PadRecord& pad = input->GetPad(0);
        // A button that stays held leaves the two values equal and does not step again.
        if (pad.current.buttons > pad.previous.buttons)
            ++m_spectatedIndex;
    }
    // The index counts live players, not slots, and their number can shrink between frames: index
    // 2 with two players left becomes 0.
    m_spectatedIndex = ((m_spectatedIndex % count) + count) % count;
    Player& watched = *live[m_spectatedIndex];
    m_lookTarget = watched.Pos;
    h = kSpectatorHeight;
    d = kSpectatorDistance;
    RecordSpectated(watched.NetworkID);
    std::string name = "Player";
    NetworkManager* network = NetworkManager::Instance();
    if (const NetworkManager::ClientInfo* client = network ? network->FindClient(game.GetSlot(slots[m_spectatedIndex]).steamId) : nullptr)
        name = client->name;
    // Whole seconds, the fraction dropped: 2900000 gives 2.
    const uint64_t left = uint64_t(game.GetTimeLeft(game.GetGameClock(), game.GetLocalSlotIndex())) / 1000000u;
    const std::string text = SpectatorText("watching") + " " + name + " - " + SpectatorText("pressToSelect") + ". " +
                             SpectatorText("respawnIn") + Format("%u", unsigned(left));
    if (GameGUI* gui = game.GetGUI())
        gui->ShowNotice(text.c_str(), kNoticeSeconds, false, 0);
}

void GameCameraNode::RecordSpectated(int32_t networkId)
{
    NetworkManager* network = NetworkManager::Instance();
    // Compared before the id is stored, so one change sends one event. The id is stored even when
    // nothing is sent, so a change made while disconnected is not reported later. The inner cast
    // keeps a negative id from filling the upper 32 bits.
    if (networkId != m_spectatedNetworkId && network && network->IsConnected() && !network->IsHost())
        network->SendGameEvent(NetworkManager::WATCHING, uint64_t(uint32_t(networkId)));
    m_spectatedNetworkId = networkId;
}

// ---- UltraCameraNode ----------------------------------------------------------------------------

void UltraCameraNode::Update()
{
    if (instance) {
        // The path advances even without an owner; only the placement below needs one.
        CameraPath::UpdateCameraPathInstance(instance);
        if (Entity* target = owner.Get()) {
            const CameraState& state = instance->state;
            Matrix4 turn;
            Quaternion::ToMatrix(target->Rot, turn);
            Vector3 q;
            // Path positions are scaled to a hundredth and turned with the owner: 100 units along
            // an axis become 1.
            Matrix4::TransformPoint(turn, state.position * 0.01f, q);
            Vector3 position = target->Pos + q;
            if (const auto* character = dynamic_cast<const Character*>(target))
                position.y -= character->m_modelOffset.y;
            SetPosition(position);
            Quaternion rotation;
            // Same order as pitch and yaw in the game node: the path's own rotation first, then
            // the owner's.
            Quaternion::Multiply(state.rotation, target->Rot, rotation);
            Quaternion::Normalize(rotation);
            SetRotation(rotation);
            SetFovCB(SValue(state.fov), 0);
        }
    }
    FinishUpdate();
}

} // namespace Tessaly
