// Render buffers with device storage on the recording device: creation, maps and their misuse,
// flushes, the hand-over to the main thread, device loss and reset.
#include "tests/support/LogCapture.h"
#include "RendererFixture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/PostProcess.h"
#include "engine/render/dx9/RenderBufferDX.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace Tessaly;
using DX9::RenderBufferDX;

namespace {

class RenderBuffers : public TestSupport::RendererFixture {
protected:
    // The boot with post processing also brings up the quad buffer that the lost device test looks
    // at.
    void SetUp() override
    {
        BootRecordingWithPostProcess();
        device = TestSupport::g_recording;
    }
    platform::gpu::RecordingDevice* device = nullptr;
};

// These 16 bytes serve as one vertex of format 2 or as four 32-bit indices.
const uint32_t kWords[4] = {1, 2, 3, 4};

} // namespace

TEST_F(RenderBuffers, MisuseIsReportedWithItsMessageAndChangesNothing)
{
    TestSupport::LogCapture log;
    // A count of 0 is reported and then raised to 1, so the caller still gets a buffer that it has
    // to destroy.
    RenderBuffer* empty = renderer->CreateVertexBuffer(0, 2, 0, nullptr);
    EXPECT_TRUE(log.Has("Tessaly::DX9::RenderBufferDX::RenderBufferDX(49)->ERROR: Count == 0"));
    EXPECT_EQ(empty->GetCount(), 1u);
    empty->Unmap();
    EXPECT_TRUE(log.Has("Tessaly::DX9::RenderBufferDX::Unmap(237)->ERROR: Buffer not locked"));
    empty->Destroy();

    RenderBuffer* index = renderer->CreateIndexBuffer(8, RenderBuffer::CF_INDEX32, nullptr);
    EXPECT_EQ(index->GetElementSize(), 4u);
    // Maps and updates outside the buffer are refused whole, sums taken in 64 bits.
    const struct {
        uint32_t first, end;
    } outside[] = {{0, 9}, {5, 3}, {0xFFFFFFF0u, 0xFFFFFFFFu}};
    for (const auto& range : outside)
        EXPECT_EQ(index->Map(range.first, range.end, 0), nullptr) << range.first << ".." << range.end;
    EXPECT_EQ(index->GetMapCount(), 0u);
    // In 32 bits 0xFFFFFFFF + 2 would wrap to 1 and look as if it lay inside the buffer. GetData
    // is still null afterwards, so the refusal came before a CPU copy was made.
    index->Update(0xFFFFFFFFu, 2, kWords, 0);
    EXPECT_EQ(index->GetData(), nullptr);

    // Filled through a map while it has no device buffer, made on the main thread after the unmap.
    void* target = index->Map(2, 6, 0);
    ASSERT_NE(target, nullptr);
    std::memcpy(target, kWords, sizeof(kWords));
    // A buffer has one map at a time. The second is refused, and the first stays valid until its
    // Unmap.
    EXPECT_EQ(index->Map(0, 1, 0), nullptr);
    EXPECT_TRUE(log.Has("Tessaly::DX9::RenderBufferDX::Map(142)->ERROR: Buffer already mapped"));
    index->Unmap();
    EXPECT_FALSE(index->IsReady());
    renderer->ProcessNotifications(true);
    ASSERT_TRUE(index->IsReady());
    const auto& stored = device->buffers.at(index->GetDeviceHandle());
    // The map began at element 2, so the words lie 2 x 4 = 8 bytes into the device buffer.
    EXPECT_EQ(std::memcmp(stored.bytes.data() + 8, kWords, sizeof(kWords)), 0);
    EXPECT_EQ(stored.kind, platform::gpu::BufferKind::Index32);
    // Its CPU copy went with the upload: a read map needs CF_KEEP_COPY, a write map a dynamic buffer.
    EXPECT_EQ(index->GetData(), nullptr);
    EXPECT_EQ(index->Map(0, 1, RenderBuffer::MAP_READ), nullptr);
    EXPECT_TRUE(log.Has("Map(165)->ERROR: To ReadOnly Lock a buffer, it must be created with CF_KEEP_COPY flag"));
    EXPECT_EQ(index->Map(0, 1, RenderBuffer::MAP_WRITE), nullptr);
    EXPECT_TRUE(log.Has("Map(173)->ERROR: Trying to lock a static RenderBuffer"));
    // The upload dropped the CPU copy, so a flush finds nothing to send and reports it.
    index->Flush(0, 1, 0);
    EXPECT_TRUE(log.Has("Flush(285)->ERROR: Data is NULL"));
    index->Destroy();
}

TEST_F(RenderBuffers, ADynamicBufferIsServedFromItsCopyUntilItsDeviceBufferExistsThenLockedDirectly)
{
    RenderBuffer* buffer = renderer->CreateVertexBuffer(4, 2, RenderBuffer::CF_DYNAMIC, nullptr);
    EXPECT_FALSE(buffer->IsReady());
    // The device buffer is made later on the main thread, so until then a write map hands out the
    // CPU copy, and the upload takes its contents along.
    void* copy = buffer->Map(0, 1, RenderBuffer::MAP_WRITE);
    EXPECT_EQ(copy, buffer->GetData());
    std::memcpy(copy, kWords, 16);
    buffer->Unmap();
    renderer->ProcessNotifications(true);
    ASSERT_TRUE(buffer->IsReady());
    EXPECT_EQ(std::memcmp(device->buffers.at(buffer->GetDeviceHandle()).bytes.data(), kWords, 16), 0);
    // The record of locks is emptied so that the one counted below belongs to the next map.
    device->locks.clear();
    void* direct = buffer->Map(1, 3, RenderBuffer::MAP_WRITE | RenderBuffer::MAP_NOOVERWRITE);
    ASSERT_NE(direct, nullptr);
    EXPECT_NE(direct, buffer->GetData());
    // While the device memory is locked the buffer counts as not ready, and Unmap makes it ready
    // again.
    EXPECT_FALSE(buffer->IsReady());
    buffer->Unmap();
    EXPECT_TRUE(buffer->IsReady());
    ASSERT_EQ(device->locks.size(), 1u);
    // Elements 1 and 2 are mapped at 16 bytes each, which gives offset 16 and length 32.
    EXPECT_EQ(device->locks[0].offset, 16u);
    EXPECT_EQ(device->locks[0].bytes, 32u);
    EXPECT_EQ(device->locks[0].flags, platform::gpu::LOCK_NOOVERWRITE);
    buffer->Destroy();
}

TEST_F(RenderBuffers, AfterALostDeviceDynamicBuffersAreMadeAgainAndStaticOnesKept)
{
    RenderBuffer* ring = ImmediateRenderer::Instance()->GetVertexBuffer();
    RenderBuffer* quad = PostProcess::Instance()->QuadBuffer;
    const uint32_t quadHandle = quad->GetDeviceHandle();
    ASSERT_NE(quadHandle, 0u);
    // The count is taken before the loss, so the difference below holds just the buffers made
    // again after it.
    const int creates = device->Count("CreateBuffer");
    device->SimulateDeviceLost();
    Frames(3);
    ASSERT_EQ(renderer->GetResetCount(), 1u);
    // The new device buffers come through the notification queue, so it is drained before the ring
    // is looked at.
    renderer->ProcessNotifications(true);
    EXPECT_TRUE(ring->IsReady());
    EXPECT_NE(ring->GetDeviceHandle(), 0u);
    EXPECT_EQ(quad->GetDeviceHandle(), quadHandle);
    EXPECT_TRUE(quad->IsReady());
    // The ring and the instance buffer, nothing else.
    EXPECT_EQ(device->Count("CreateBuffer") - creates, 2);
    EXPECT_EQ(device->buffers.count(quadHandle), 1u);
}

// Without a ready device the main thread's Destroy deletes at once: the queued creation goes too.
TEST_F(RenderBuffers, ABufferDestroyedWhileItsCreationIsQueuedLeavesNoEntryBehind)
{
    renderer->ReleaseDevice();
    ASSERT_FALSE(renderer->IsDeviceReady());
    const uint32_t before = RenderBufferDX::LiveCount();
    const std::size_t queued = renderer->Notifications().Size();
    RenderBuffer* buffer = renderer->CreateVertexBuffer(1, 2, 0, kWords);
    // With no device the creation waits in the queue, and that entry refers to the buffer.
    // Destroying the buffer without removing the entry would leave it pointing at freed memory.
    ASSERT_TRUE(static_cast<RenderBufferDX*>(buffer)->IsCreationPending());
    EXPECT_EQ(renderer->Notifications().Size(), queued + 1);
    buffer->Destroy();
    EXPECT_EQ(RenderBufferDX::LiveCount(), before);
    EXPECT_EQ(renderer->Notifications().Size(), queued);
    renderer->ProcessNotifications(true);  // names no freed buffer
}

// A worker's Destroy meets the main thread's Notify of the same buffer: deleted exactly once.
TEST_F(RenderBuffers, ThreadsDestroyFromAWorkerWhileTheMainThreadNotifies)
{
    const uint32_t before = RenderBufferDX::LiveCount();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            RenderBuffer* buffer = renderer->CreateVertexBuffer(1, 2, 0, kWords);
            // Odd rounds give the main thread time to make the device buffer, while even rounds
            // destroy at once, often with the creation still queued. The wait's result is ignored,
            // since a timeout is just one more timing to try.
            if (i % 2)
                TestSupport::WaitUntil([&] { return buffer->IsReady(); }, 50);
            buffer->Destroy();
        }
        done = true;
    });
    // The main thread drains the queue inside the wait, because the device work is left to it. The
    // worker being done isn't enough: its last buffers may still be waiting for deletion, so the
    // live count has to come back too.
    bool drained = TestSupport::WaitUntil([&] {
        renderer->ProcessNotifications(true);
        return done.load() && RenderBufferDX::LiveCount() == before;
    });
    worker.join();
    renderer->ProcessNotifications(true);
    EXPECT_TRUE(drained);
    EXPECT_EQ(RenderBufferDX::LiveCount(), before);
    // The worker creates and destroys, but the device calls themselves have to stay on the main
    // thread.
    EXPECT_EQ(device->CallsOffThread(std::this_thread::get_id()), 0);
}
