// The game camera on its own, in a small plug-in tree whose frame timer the test drives: its
// position frame by frame while it blends from one camera node to another after a switch, there
// and back.
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/world/CameraNodes.h"
#include "game/world/GameCameras.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Microseconds of the frame timer, moved by the test.
std::atomic<uint64_t> g_cameraClock{1000000};

uint64_t CameraClock()
{
    return g_cameraClock.load();
}

class GameCameraTest : public testing::Test {
protected:
    void SetUp() override
    {
        Timer::SetCounterSource(&CameraClock);
        root = new Plugins();
        application = RegisterPlugin<Application>(root);
        RegisterPlugin<GameCamera>(root);
        RegisterPlugin<CameraNode>(root);
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        camera = GetPlugin<GameCamera>();
        ASSERT_NE(camera, nullptr);
        camera->m_sceneCamera = true;
    }
    void TearDown() override
    {
        for (CameraNode* node : nodes)
            node->Delete();
        if (camera)
            camera->Delete();
        root->Uninit();
        root->Delete();
        Timer::SetCounterSource(nullptr);
    }
    CameraNode* Node(const Vector3& position)
    {
        auto* node = GetPlugin<CameraNode>();
        node->SetPosition(position);
        nodes.push_back(node);
        return node;
    }
    // A frame of `seconds`, then the camera's step.
    void Step(double seconds)
    {
        g_cameraClock += uint64_t(seconds * 1000000.0 + 0.5);
        application->GetFrameTimer()->Update();
        camera->UpdateCamera();
    }

    Plugins* root = nullptr;
    Application* application = nullptr;
    GameCamera* camera = nullptr;
    std::vector<CameraNode*> nodes;
};

} // namespace

TEST_F(GameCameraTest, AfterASwitchThePositionBlendsToTheNewNodeFrameByFrameThereAndBack)
{
    // At speed 2 and frames of 0.1 s the blend factor runs 0, 0.2, 0.4 ... 1, and each frame the
    // camera moves that share of its distance left to the node: the share of the whole way done
    // after each frame. The first frame after the switch keeps the old place; the last one sits on
    // the node.
    const float done[] = {0.0f, 0.2f, 0.52f, 0.808f, 0.9616f, 1.0f};
    CameraNode* here = Node({0.0f, 10.0f, 0.0f});
    CameraNode* there = Node({20.0f, 4.0f, -40.0f});
    camera->SetCamera(here, 0.0f);
    Step(0.1);
    ASSERT_EQ(camera->Pos.x, 0.0f);
    ASSERT_EQ(camera->Pos.y, 10.0f);
    struct Leg {
        CameraNode* from;
        CameraNode* to;
        const char* what;
    };
    for (const Leg& leg : {Leg{here, there, "there"}, Leg{there, here, "back"}}) {
        camera->SetCamera(leg.to, 2.0f);
        const Vector3 start = leg.from->Pos;
        const Vector3 way = leg.to->Pos - start;
        for (std::size_t frame = 0; frame < std::size(done); ++frame) {
            Step(0.1);
            const Vector3 expected = start + way * done[frame];
            const std::string what = std::string(leg.what) + ", frame " + std::to_string(frame + 1);
            EXPECT_NEAR(camera->Pos.x, expected.x, 1e-3f) << what;
            EXPECT_NEAR(camera->Pos.y, expected.y, 1e-3f) << what;
            EXPECT_NEAR(camera->Pos.z, expected.z, 1e-3f) << what;
        }
        EXPECT_EQ(camera->GetBlendFactor(), 1.0f) << leg.what;
    }
}
