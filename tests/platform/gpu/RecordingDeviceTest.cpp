// The recording device's records over many frames: the calls in order, the draws and the locks
// are the current frame's alone (a program run on it keeps no more than a frame), while the counts
// by name and by thread run on from the last ClearLog.
#include "platform/gpu/RecordingDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace platform::gpu;

namespace {

// One frame as the renderer makes it: the last frame presented, then a lock of the buffer and a
// draw in the scene.
void DrawFrame(RecordingDevice& device, BufferHandle buffer)
{
    device.Present();
    ASSERT_TRUE(device.BeginScene());
    ASSERT_NE(device.LockBuffer(buffer, 0, 16, 0), nullptr);
    EXPECT_TRUE(device.UnlockBuffer(buffer));
    device.DrawPrimitive(PrimitiveType::TriangleList, 0, 1);
    device.EndScene();
}

} // namespace

TEST(RecordingDevice, KeepsTheCurrentFramesCallsDrawsAndLocksAndCountsEveryFrame)
{
    RecordingDevice device;
    PresentParameters parameters;
    parameters.width = 16;
    parameters.height = 16;
    ASSERT_TRUE(device.CreateDevice(nullptr, parameters));
    const BufferHandle buffer = device.CreateBuffer(BufferKind::Vertex, 64, true, nullptr);
    device.ClearLog();
    std::thread([&] { device.SetViewport(Viewport{}); }).join();
    constexpr int kFrames = 100;
    for (int frame = 0; frame < kFrames; ++frame)
        DrawFrame(device, buffer);
    const std::vector<std::string> frame = {"Present", "BeginScene", "LockBuffer", "UnlockBuffer", "DrawPrimitive",
                                            "EndScene"};
    EXPECT_EQ(device.Calls(), frame);
    EXPECT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.locks.size(), 1u);
    EXPECT_EQ(device.Count("DrawPrimitive"), kFrames);
    EXPECT_EQ(device.Count("SetViewport"), 1);
    EXPECT_EQ(device.CallsOffThread(std::this_thread::get_id()), 1);
    // ClearLog empties the calls and the counts.
    device.ClearLog();
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_EQ(device.Count("DrawPrimitive"), 0);
    EXPECT_EQ(device.CallsOffThread(std::this_thread::get_id()), 0);
}
