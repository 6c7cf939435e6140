// The character's turning and walking: the time step of a frame that is not paused, the turn
// toward the action set's facing, the walk along its move direction, the push of the last hit,
// the pull toward a remote character's received position and the step on the ground.
#include "game/characters/Character.h"

#include "engine/physics/PhysicCharacter.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/math/MathScalar.h"
#include "game/session/Game.h"
#include "game/session/GamePhysics.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

// A turn takes this share of the remaining angle in a frame of 1/60 s. It is a rate: a frame of
// dt seconds leaves (1 - share)^(dt x 60) of the angle, so that two frames of 1/120 s turn as far
// as one of 1/60 s and a creature faces its goal as soon at every frame rate.
constexpr float kTurnShare = 0.4f;
constexpr float kTurnShareFramesPerSecond = 60.0f;
constexpr float kKnockBackWindow = 0.3f;
constexpr float kKnockBackScale = 0.8f;
constexpr float kKnockBackOffset = 0.1f;
// The fastest a character is moved: as far as its controller goes in one step of the game's
// longest frame. Faster, a push would carry the farther the shorter the frames (the controller cuts
// each step's travel), so the same hit would throw a character 17 units at 30 frames a second and
// 26 at 144.
constexpr float kFastestPlanarSpeed =
    kControllerStepTravelLimit / (float(Game::kMaxFrameStepMicroseconds) * 0.000001f);
constexpr float kStuckShare = 0.3f;
constexpr float kPlaceBeyondSquared = 64.0f;
constexpr float kPlaceHiddenBeyondSquared = 16.0f;
constexpr float kSteerBeyondSquared = 0.25f;
constexpr float kSteerShare = 0.7f;
constexpr float kDegrees = 180.0f / 3.14159265358979f;

float LengthSquared(const Vector2& v)
{
    return v.x * v.x + v.y * v.y;
}

// The share of the remaining angle a frame of `dt` seconds turns.
float TurnShare(float dt)
{
    if (!(dt > 0.0f))
        return 0.0f;
    return 1.0f - std::pow(1.0f - kTurnShare, dt * kTurnShareFramesPerSecond);
}

} // namespace

void Character::UpdateForward()
{
    RebuildForward();
    m_actionSet.m_facingDirection = m_forward;
}

void Character::StepTime(float dt)
{
    m_age += uint64_t(Tessaly::SecondsToMicroseconds(double(dt)));
    m_knockBackTime += dt;
    m_actionSet.Update(dt, IsPlayer());
    m_frameDisplacement = {0.0f, 0.0f};
    m_stepAhead = {0.0f, 0.0f};
    if (!m_movementSuspended && Move(dt, m_frameDisplacement))
        m_pendingChanges |= CHANGE_POSITION | CHANGE_ROTATION;
    const bool walking = m_actionSet.IsRunning(Actions::ACTION_MOVE) || m_actionSet.IsRunning(Actions::ACTION_CHARGE);
    const float least = m_currentSpeed * dt * kStuckShare;
    if (walking && least * least > LengthSquared(m_frameDisplacement))
        m_stuckTime += dt;
    else
        m_stuckTime = 0.0f;
    m_frameDisplacement = {m_frameDisplacement.x * dt, m_frameDisplacement.y * dt};
    RebuildForward();
    Map* map = Map::GetCurrentMap();
    if (map && !GamePhysics::IsEnabled()) {
        Pos.y = Map::GetTerrainHeight(map, Pos.x, Pos.z) + m_modelOffset.y;
        m_pendingChanges |= CHANGE_POSITION;
    }
}

void Character::HoldOnGround()
{
    Map* map = Map::GetCurrentMap();
    if (PhysicBodyAux || !map)
        return;
    m_stepAhead = {0.0f, 0.0f};
    SetPosition(Map::UpdateCharacterMovement(map, this, {0.0f, 0.0f}, m_modelOffset.y));
}

bool Character::Turn(float dt)
{
    const float turnFactor = m_actionSet.m_rotationFactor;
    Vector2 facing = m_actionSet.m_facingDirection;
    if (!(turnFactor > 0.0f) || !(LengthSquared(facing) > 0.1f))
        return false;
    Vector2 forward;
    Vector2::Normalize(m_forward, forward);
    Vector2::Normalize(facing, facing);
    const float remaining = Vector2::SignedAngle(facing, forward) * kDegrees;
    // The smallest turn is judged on the share of a 1/60 s frame, so that the angle left unturned
    // is the same at every frame rate.
    const float least = remaining * kTurnShare;
    if (!(least * least > MinimumTurnSquared()))
        return false;
    const float angle = remaining * TurnShare(dt);
    float limit = TurnLimitFactor() * TurnRate * turnFactor * dt;
    limit = angle < 0.0f ? -Math::Abs(limit) : Math::Abs(limit);
    const float turn = Math::Abs(angle) < Math::Abs(limit) ? angle : limit;
    float heading = std::atan2(m_forward.x, m_forward.y) * kDegrees;
    if (heading < 0.0f)
        heading += 360.0f;
    heading = LimitHeading(heading + turn) / kDegrees;
    Quaternion rotation;
    Quaternion::FromDirections({std::sin(heading), 0.0f, std::cos(heading)}, {0.0f, 1.0f, 0.0f}, rotation);
    SetRotation(rotation);
    return true;
}

float Character::KnockBackPush(float dt) const
{
    const float start = std::max(m_knockBackTime - std::max(dt, 0.0f), 0.0f);
    if (!(start < kKnockBackWindow) || !(Weight > 0.0f))
        return 0.0f;
    // A frame without time has no mean: the push at its moment.
    if (!(dt > 0.0f))
        return kKnockBackScale / ((m_knockBackTime + kKnockBackOffset) * Weight);
    // The integral of 1 / (t + 0.1) over the frame's part in the window, spread over the frame.
    const float end = std::min(m_knockBackTime, kKnockBackWindow);
    return kKnockBackScale * std::log((end + kKnockBackOffset) / (start + kKnockBackOffset)) / (dt * Weight);
}

bool Character::Move(float dt, Vector2& velocity)
{
    const bool turned = Turn(dt);
    bool moved = false;
    const float speedFactor = m_actionSet.m_translationFactor;
    const Vector2 direction = m_actionSet.m_moveDirection;
    Game* game = Game::Instance();
    if (speedFactor > 0.0f && LengthSquared(direction) > 0.01f) {
        m_currentSpeed = Speed * speedFactor;
        if (game)
            m_currentSpeed *= GameSpeedFactor(*game);
        velocity = {direction.x * m_currentSpeed, direction.y * m_currentSpeed};
        moved = true;
    } else {
        m_currentSpeed = 0.0f;
    }
    if (m_actionSet.m_repelEnabled && Weight > 0.0f && LengthSquared(m_knockBack) >= 0.01f) {
        const float push = KnockBackPush(dt);
        velocity = {velocity.x + m_knockBack.x * push, velocity.y + m_knockBack.y * push};
    }
    const float speed = std::sqrt(LengthSquared(velocity));
    if (speed > kFastestPlanarSpeed)
        velocity = {velocity.x * kFastestPlanarSpeed / speed, velocity.y * kFastestPlanarSpeed / speed};
    if (m_hasNetworkPosition && FollowsNetworkPosition())
        moved = FollowNetworkPosition(velocity, moved);
    const Vector2 before{Pos.x, Pos.z};
    m_stepAhead = {0.0f, 0.0f};
    if (Map* map = Map::GetCurrentMap()) {
        if (Map::MovesByController(map, *this))
            m_stepAhead = {velocity.x * dt, velocity.y * dt};
        SetPosition(Map::UpdateCharacterMovement(map, this, velocity, m_modelOffset.y));
        // The step's own velocity, from the distance it really went in this frame's time.
        if (dt > 0.0f)
            velocity = {(Pos.x - before.x) / dt, (Pos.z - before.y) / dt};
        else
            velocity = {0.0f, 0.0f};
    } else {
        SetPosition({Pos.x + dt * velocity.x, Pos.y, Pos.z + dt * velocity.y});
    }
    return velocity.x != 0.0f || velocity.y != 0.0f || moved || turned;
}

float Character::GameSpeedFactor(const Game& game) const
{
    return game.GameplaySpeedFactor * game.EnemiesSpeedFactor;
}

bool Character::FollowsNetworkPosition() const
{
    const Game* game = Game::Instance();
    return !game || NetworkID != game->GetLocalPlayerNetworkID();
}

bool Character::FollowNetworkPosition(Vector2& velocity, bool moved)
{
    const Vector2 gap{m_networkPosition.x - Pos.x, m_networkPosition.y - Pos.z};
    const float error = LengthSquared(gap);
    if (error > kPlaceBeyondSquared || (error > kPlaceHiddenBeyondSquared && !Visible)) {
        PlaceBody(m_networkPosition);
        return moved;
    }
    if (m_actionSet.IsRunning(Actions::ACTION_ROLL))
        return moved;
    if (error > kSteerBeyondSquared) {
        velocity = {velocity.x + gap.x * kSteerShare, velocity.y + gap.y * kSteerShare};
        return true;
    }
    return false;
}

void Character::PlaceBody(const Vector2& position)
{
    if (auto* controller = dynamic_cast<PhysicCharacterInstance*>(PhysicBody))
        controller->SetPlanarPosition(position.x, position.y);
}
