// The free-fly editor camera: one frame's steering by a pad state over a frame delta.
#include "engine/resource/EditorCamera.h"

#include <gtest/gtest.h>

using namespace Tessaly;

namespace {

// Below the cap of about 0.0333 seconds on the frame delta, so the expected values can use it as
// it is.
constexpr float kDelta = 0.02f;

platform::PadState Pad(int16_t leftX, int16_t leftY, int16_t rightX, int16_t rightY, uint16_t buttons = 0,
                       uint8_t leftTrigger = 0, uint8_t rightTrigger = 0)
{
    platform::PadState pad;
    pad.leftX = leftX;
    pad.leftY = leftY;
    pad.rightX = rightX;
    pad.rightY = rightY;
    pad.buttons = buttons;
    pad.leftTrigger = leftTrigger;
    pad.rightTrigger = rightTrigger;
    return pad;
}

} // namespace

TEST(EditorCamera, StartLeavesFov45AndZFar1000)
{
    EditorCamera camera;
    // Values other than 0, so that the zeros read after Start must come from Start.
    camera.Yaw = camera.Pitch = 7.0f;
    camera.Start();
    EXPECT_EQ(camera.Fov, 45.0f);
    EXPECT_EQ(camera.zFar, 1000.0f);
    EXPECT_EQ(camera.Yaw, 0.0f);
    EXPECT_EQ(camera.Pitch, 0.0f);
    EXPECT_TRUE(camera.ProjectionDirty);
    camera.Uninit();
}

TEST(EditorCamera, TheRightStickTurnsBeyondTheDeadZone)
{
    // 20000 is still inside the dead zone and 20001 is outside. Beyond it the whole stick value
    // counts, not just the excess: 20001 * 0.02 * 0.0025 gives about 1 degree. The pitch has the
    // opposite sign of the stick. In the last row the cap turns a step of about 41 degrees into
    // 2.7.
    const struct {
        int16_t x, y;
        float seconds;
        float yaw, pitch;
    } cases[] = {
        {20000, 20000, kDelta, 0.0f, 0.0f},
        {20001, 0, kDelta, 20001 * kDelta * 0.0025f, 0.0f},
        {-20001, 0, kDelta, -20001 * kDelta * 0.0025f, 0.0f},
        {0, 20001, kDelta, 0.0f, -20001 * kDelta * 0.0025f},
        // The frame delta is capped.
        {32767, 0, 0.5f, 32767 * 0.033333335f * 0.0025f, 0.0f},
    };
    for (const auto& c : cases) {
        EditorCamera camera;
        const platform::PadState pad = Pad(0, 0, c.x, c.y);
        camera.Steer(&pad, c.seconds);
        EXPECT_FLOAT_EQ(camera.Yaw, c.yaw) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(camera.Pitch, c.pitch) << c.x << ", " << c.y;
        EXPECT_FALSE(camera.AnglesChanged);
        EXPECT_TRUE(camera.m_pendingChanges & Entity::CHANGE_ROTATION);
    }
}

TEST(EditorCamera, PitchIsClampedToEightyFiveDegrees)
{
    for (int16_t y : {int16_t(-32767), int16_t(32767)}) {
        EditorCamera camera;
        // Starts 0.1 short of the limit on the side the stick turns to; the step of about 1.6
        // degrees would pass it.
        camera.Pitch = y < 0 ? 84.9f : -84.9f;
        const platform::PadState pad = Pad(0, 0, 0, y);
        camera.Steer(&pad, kDelta);
        EXPECT_EQ(camera.Pitch, y < 0 ? 85.0f : -85.0f);
    }
}

TEST(EditorCamera, SticksAndButtonsMoveItAtItsSpeed)
{
    // The camera has yaw 0 and its starting speed of 10, so forward is +z and right is +x. A stick
    // at 20001 moves it 20001 * 10 * 0.02 * 0.0001 = 0.4 units, a button 10 * 0.02 = 0.2.
    const struct {
        const char* what;
        platform::PadState pad;
        Vector3 moved;
    } cases[] = {
        {"dead zone", Pad(20000, -20000, 0, 0), {0.0f, 0.0f, 0.0f}},
        {"forward", Pad(0, 20001, 0, 0), {0.0f, 0.0f, 20001 * 10.0f * kDelta * 1e-4f}},
        {"right", Pad(20001, 0, 0, 0), {20001 * 10.0f * kDelta * 1e-4f, 0.0f, 0.0f}},
        {"up on the pad", Pad(0, 0, 0, 0, platform::PAD_DPAD_UP), {0.0f, 10.0f * kDelta, 0.0f}},
        {"right shoulder", Pad(0, 0, 0, 0, platform::PAD_RIGHT_SHOULDER), {0.0f, 10.0f * kDelta, 0.0f}},
        {"down on the pad", Pad(0, 0, 0, 0, platform::PAD_DPAD_DOWN), {0.0f, -10.0f * kDelta, 0.0f}},
        {"left shoulder", Pad(0, 0, 0, 0, platform::PAD_LEFT_SHOULDER), {0.0f, -10.0f * kDelta, 0.0f}},
    };
    for (const auto& c : cases) {
        EditorCamera camera;
        // Cleared so that a position change found afterwards was marked by Steer.
        camera.m_pendingChanges = 0;
        camera.Steer(&c.pad, kDelta);
        EXPECT_NEAR(camera.Pos.x, c.moved.x, 1e-5f) << c.what;
        EXPECT_NEAR(camera.Pos.y, c.moved.y, 1e-5f) << c.what;
        EXPECT_NEAR(camera.Pos.z, c.moved.z, 1e-5f) << c.what;
        // A stick in the dead zone must not mark the position, or the entity would count as moved
        // in every idle frame.
        const bool moved = c.moved.x != 0.0f || c.moved.y != 0.0f || c.moved.z != 0.0f;
        EXPECT_EQ((camera.m_pendingChanges & Entity::CHANGE_POSITION) != 0, moved) << c.what;
    }
}

TEST(EditorCamera, TriggersStepTheSpeedWithinItsBounds)
{
    // A trigger counts above 128 and steps the speed by 1; both together cancel out. The result is
    // held between 0.2 and 400, so 1 - 1 gives 0.2 and 399.5 + 1 gives 400. The last row shows
    // that the clamp runs without a trigger too.
    const struct {
        float speed;
        uint8_t left, right;
        float after;
    } cases[] = {
        {10.0f, 0, 128, 10.0f}, {10.0f, 0, 129, 11.0f}, {10.0f, 129, 0, 9.0f},
        {10.0f, 129, 129, 10.0f}, {1.0f, 129, 0, 0.2f}, {399.5f, 0, 129, 400.0f},
        {0.0f, 0, 0, 0.2f},
    };
    for (const auto& c : cases) {
        EditorCamera camera;
        camera.Speed = c.speed;
        const platform::PadState pad = Pad(0, 0, 0, 0, 0, c.left, c.right);
        camera.Steer(&pad, kDelta);
        EXPECT_FLOAT_EQ(camera.Speed, c.after) << c.speed << " " << int(c.left) << " " << int(c.right);
    }
}

TEST(EditorCamera, NothingMovesWhileItIsNotTheScenesCamera)
{
    EditorCamera camera;
    camera.Start();
    // Below the lower bound on purpose: one run of the steering would raise it to 0.2, so the
    // speed tells whether Update steered.
    camera.Speed = 0.0f;
    camera.Update();
    EXPECT_EQ(camera.Speed, 0.0f);  // the clamp is a step of the steering, which did not run
    camera.m_sceneCamera = true;
    camera.Update();
    EXPECT_FLOAT_EQ(camera.Speed, 0.2f);
    camera.Uninit();
}
