// The camera path text reader and evaluation, over texts the tests write.
#include "game/world/CameraPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

void ExpectVector(const Vector3& actual, const Vector3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

void ExpectRotation(const Quaternion& actual, const Quaternion& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-5f) << what;
}

CameraPath Read(const std::string& text)
{
    CameraPath path;
    EXPECT_TRUE(CameraPath::ReadCameraPath(path, text)) << text;
    return path;
}

// Sixty frames at 30 a second: frame i at file x = i looking along file -y (engine +z), the last
// one with a tilted up, which its stored rotation leaves out.
std::string SixtyFrames()
{
    std::string text = "Fps=30\nDuration=60\n";
    for (int i = 0; i < 60; ++i) {
        const std::string x = std::to_string(i);
        text += "cam_pos=[" + x + ",0,0]\ncam_target_pos=[" + x + ",-10,0]\n";
        text += i == 59 ? "cam_up=[58,0,1]\nfov=70\n" : "cam_up=[" + x + ",0,1]\nfov=40\n";
    }
    return text;
}

} // namespace

TEST(CameraPathReader, SixtyFramesAtThirtyLastTwoSecondsAndHoldTheLastFrame)
{
    const CameraPath path = Read(SixtyFrames());
    ASSERT_EQ(path.frames.size(), 60u);
    EXPECT_FLOAT_EQ(path.duration, 2.0f);
    // Time 1.0 lies on frame 30.
    const CameraState middle = CameraPath::Evaluate(path, 1.0f);
    ExpectVector(middle.position, {-30.0f, 0.0f, 0.0f}, "frame 30");
    EXPECT_FLOAT_EQ(middle.fov, 40.0f);
    // Between frames 40 and 41 the position blends; the rotation comes from direction and up.
    const CameraState between = CameraPath::Evaluate(path, 40.25f / 30.0f);
    ExpectVector(between.position, {-40.25f, 0.0f, 0.0f}, "between 40 and 41");
    ExpectRotation(between.rotation, Quaternion::Identity, "straight ahead");
    // From frame 59 on: the last frame whole, with its stored rotation (no roll from its up).
    const CameraState& last = path.frames.back();
    for (float t : {1.9667f, 2.0f, 10.0f}) {
        const CameraState state = CameraPath::Evaluate(path, t);
        ExpectVector(state.position, last.position, "last at " + std::to_string(t));
        ExpectRotation(state.rotation, Quaternion::Identity, "stored rotation at " + std::to_string(t));
        EXPECT_FLOAT_EQ(state.fov, 70.0f) << t;
    }
    // Just before frame 59 the up vector tilts the blended rotation.
    const CameraState before = CameraPath::Evaluate(path, 58.5f / 30.0f);
    EXPECT_GT(std::fabs(before.rotation.z), 0.05f);
}

TEST(CameraPathReader, FramesConvertAxesAndLookAtTheirTarget)
{
    struct Case {
        const char* text;
        Vector3 position;
        Vector3 direction;
        float yaw;
        float pitch;
    };
    const Case cases[] = {
        // (1, 2, 3) is the engine's (-1, 3, -2).
        {"Fps=1\ncam_pos=[1,2,3]\n", {-1.0f, 3.0f, -2.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, 0.0f},
        // A target on the frame's position: direction (0, 0, 0), pitch 0 and yaw 0.
        {"Fps=1\ncam_pos=[1,2,3]\ncam_target_pos=[1,2,3]\n", {-1.0f, 3.0f, -2.0f}, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
        // File +x is engine -x: a turn of -90 degrees.
        {"Fps=1\ncam_pos=[0,0,0]\ncam_target_pos=[5,0,0]\n", {0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, -90.0f, 0.0f},
        // Looking down (file -z): pitch asin(1) = 90.
        {"Fps=1\ncam_pos=[0,0,0]\ncam_target_pos=[0,0,-4]\n", {0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 0.0f, 90.0f},
        // Lines before the first frame have no frame to go to.
        {"Fps=1\ncam_target_pos=[5,0,0]\nfov=10\ncam_pos=[0,0,0]\n", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, 0.0f},
        // "\r" line ends read like the others.
        {"Fps=1\r\ncam_pos=[1,2,3]\r\ncam_target_pos=[1,2,2]\r\n", {-1.0f, 3.0f, -2.0f}, {0.0f, -1.0f, 0.0f}, 0.0f, 90.0f},
    };
    for (const Case& c : cases) {
        const CameraPath path = Read(c.text);
        ASSERT_EQ(path.frames.size(), 1u) << c.text;
        const CameraState& frame = path.frames[0];
        ExpectVector(frame.position, c.position, c.text);
        ExpectVector(frame.direction, c.direction, c.text);
        Quaternion expected;
        Quaternion::FromEuler(c.yaw, c.pitch, 0.0f, expected);
        ExpectRotation(frame.rotation, expected, c.text);
        EXPECT_FLOAT_EQ(frame.fov, 45.0f) << c.text;
    }
}

TEST(CameraPathReader, AFrameStartsAsACopyOfThePreviousOne)
{
    const CameraPath path = Read("Fps=2\ncam_pos=[0,0,0]\ncam_target_pos=[1,0,0]\ncam_up=[0,0,1]\nfov=60\n"
                                 "cam_pos=[0,0,5]\n");
    ASSERT_EQ(path.frames.size(), 2u);
    ExpectVector(path.frames[1].position, {0.0f, 5.0f, 0.0f}, "own position");
    ExpectVector(path.frames[1].direction, {-1.0f, 0.0f, 0.0f}, "previous direction");
    ExpectVector(path.frames[1].up, {0.0f, 1.0f, 0.0f}, "previous up");
    EXPECT_FLOAT_EQ(path.frames[1].fov, 60.0f);
    ExpectRotation(path.frames[1].rotation, path.frames[0].rotation, "previous rotation");
}

TEST(CameraPathReader, ActionListsReadTimesAndQuotedTexts)
{
    struct Case {
        const char* lines;
        std::vector<float> times;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"action_keys_time=#keys(0f, 15f)\naction_keys_value=#(\"a()\", \"b()\")\n", {0.0f, 0.5f}, {"a()", "b()"}},
        // A quote inside brackets does not end a text.
        {"action_keys_time=#keys(3f)\naction_keys_value=#(\"say([[\"hi\"]])\", \"x\")\n", {0.1f, -1.0f},
         {"say([[\"hi\"]])", "x"}},
        // A "\r" ends a list.
        {"action_keys_time=#keys(0f\r, 15f)\naction_keys_value=#(\"a\"\r, \"b\")\n", {0.0f}, {"a"}},
        // A token that is no number is skipped; empty texts are dropped; the later list sets the count.
        {"action_keys_time=#keys(6f, xx, 9f)\naction_keys_value=#(\"\", \"c\")\n", {0.2f}, {"c"}},
        // A text runs to the end of its line.
        {"action_keys_time=#keys(30f)\naction_keys_value=#(\"open(\"\n", {1.0f}, {"open(\""}},
    };
    for (const Case& c : cases) {
        const CameraPath path = Read(std::string("Fps=30\n") + c.lines);
        ASSERT_EQ(path.actions.size(), std::max(c.times.size(), c.texts.size())) << c.lines;
        for (std::size_t i = 0; i < path.actions.size(); ++i) {
            const CameraPath::Action& action = path.actions[i];
            const bool timed = i < c.times.size() && c.times[i] >= 0.0f;
            EXPECT_EQ(action.hasTime, timed) << c.lines << " #" << i;
            if (timed) {
                EXPECT_FLOAT_EQ(action.time, c.times[i]) << c.lines << " #" << i;
            }
            const bool texted = i < c.texts.size() && !c.texts[i].empty();
            EXPECT_EQ(action.hasText, texted) << c.lines << " #" << i;
            if (texted) {
                EXPECT_EQ(action.text, c.texts[i]) << c.lines << " #" << i;
            }
        }
    }
}

TEST(CameraPathReader, TextsWithoutAPositiveRateAreRefusedAndLeaveThePath)
{
    const char* refused[] = {
        "",
        "cam_pos=[1,2,3]\n",
        "Fps=0\ncam_pos=[1,2,3]\n",
        "Fps=-2\ncam_pos=[1,2,3]\n",
        "action_keys_time=#keys(0f)\nFps=30\ncam_pos=[1,2,3]\n",
        "nothing known here\n",
    };
    for (const char* text : refused) {
        CameraPath path;
        path.frames.resize(2);
        path.duration = 4.0f;
        path.actions.resize(1);
        std::string error;
        EXPECT_FALSE(CameraPath::ReadCameraPath(path, text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(path.frames.size(), 2u) << text;
        EXPECT_EQ(path.actions.size(), 1u) << text;
        EXPECT_EQ(path.duration, 4.0f) << text;
    }
}

TEST(CameraPathReader, ReadingAgainAppendsFramesAndReplacesActions)
{
    CameraPath path = Read("Fps=2\ncam_pos=[0,0,0]\naction_keys_time=#keys(0f, 1f)\n");
    ASSERT_EQ(path.actions.size(), 2u);
    ASSERT_TRUE(CameraPath::ReadCameraPath(path, "Fps=2\ncam_pos=[1,0,0]\ncam_pos=[2,0,0]\n"
                                                 "action_keys_time=#keys(3f)\n"));
    EXPECT_EQ(path.frames.size(), 3u);
    EXPECT_FLOAT_EQ(path.duration, 1.5f);
    ASSERT_EQ(path.actions.size(), 1u);
    EXPECT_FLOAT_EQ(path.actions[0].time, 1.5f);
}

TEST(CameraPathReader, APathWithoutFramesEvaluatesToTheOrigin)
{
    const CameraState state = CameraPath::Evaluate(CameraPath(), 0.5f);
    ExpectVector(state.position, {0.0f, 0.0f, 0.0f}, "origin");
    ExpectRotation(state.rotation, Quaternion::Identity, "identity");
    EXPECT_EQ(state.fov, 0.0f);
}
