// The device state cache in front of the recording device: a value that repeats is not sent again,
// any change of a stream's buffer, offset or stride is, and a reset makes the next set of each go out.
#include "engine/render/dx9/DeviceStateCache.h"
#include "platform/gpu/RecordingDevice.h"

#include <gtest/gtest.h>

using Tessaly::DX9::DeviceStateCache;
using platform::gpu::RecordingDevice;

namespace {

class DeviceStateCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        cache.SetDevice(&device);
        cache.Reset();
    }
    RecordingDevice device;
    DeviceStateCache cache;
};

TEST_F(DeviceStateCacheTest, AStreamIsSentWhenItsBufferOffsetOrStrideChanges)
{
    struct Case {
        uint32_t stream, buffer, offset, stride;
        int sent;  // the device's count of stream calls afterwards
    };
    const Case cases[] = {
        {0, 7, 0, 32, 1},
        {0, 7, 0, 32, 1},   // the same again: kept
        {0, 7, 64, 32, 2},  // the same buffer at a new offset reaches the device
        {0, 7, 64, 16, 3},
        {0, 8, 64, 16, 4},
        {1, 8, 64, 16, 5},  // the other stream has its own record
        {1, 8, 64, 16, 5},
    };
    for (const Case& c : cases) {
        cache.SetStreamSource(c.stream, c.buffer, c.offset, c.stride);
        EXPECT_EQ(device.Count("SetStreamSource"), c.sent) << c.stream << " " << c.buffer << " " << c.offset;
        EXPECT_EQ(device.streams[c.stream], c.buffer);
        EXPECT_EQ(device.streamOffsets[c.stream], c.offset);
        EXPECT_EQ(device.streamStrides[c.stream], c.stride);
    }
    cache.Reset();
    cache.SetStreamSource(1, 8, 64, 16);
    EXPECT_EQ(device.Count("SetStreamSource"), 6);
}

} // namespace
