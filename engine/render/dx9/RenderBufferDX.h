// A render buffer with device storage: the device vertex or index buffer is made, locked, unlocked
// and released on the main thread only; work asked for on another thread (making the device
// buffer after an unmap, a flush, the deletion) is handed to the main thread as a notification.
// Dynamic buffers live in device memory that a reset loses and are made again from their CPU copy;
// static ones are made once from the CPU copy, which is then freed unless CF_KEEP_COPY is set.
//
// The hand-over to the main thread is decided once: `creationPending_` is taken with an exchange,
// so exactly one notification is in flight, and a Destroy from a worker that meets the main
// thread's Notify of the same buffer ends in exactly one deletion. The main thread deletes only
// once the destroying thread has said it is done with the buffer (`destroyDone_`); until then it
// queues the notification again.
#pragma once
#include "engine/render/IRendererResource.h"
#include "engine/render/RenderBuffer.h"
#include "engine/resource/INotify.h"

#include <atomic>

namespace Tessaly::DX9 {

class RendererDX;

class RenderBufferDX : public RenderBuffer, public INotify, public IRendererResource {
public:
    // An index buffer (`format` ignored) or a vertex buffer; see RendererDX::CreateIndexBuffer.
    RenderBufferDX(RendererDX* renderer, uint32_t kind, uint32_t count, uint32_t format, uint32_t flags,
                   const void* data);
    ~RenderBufferDX() override;

    void ReleaseData() override;
    void Destroy() override;
    void* Map(uint32_t first, uint32_t end, uint32_t flags) override;
    void Unmap() override;
    void Flush(uint32_t first, uint32_t count, uint32_t flags) override;

    // Main thread, from the renderer's notification queue.
    void Notify(uint32_t data) override;

    void OnDeviceLost() override;
    void OnDeviceReset() override;
    void OnSettingsChanged() override {}
    void OnDeviceRelease() override;

    uint32_t GetDeviceHandle() const override { return deviceBuffer_.load(); }
    bool IsCreationPending() const { return creationPending_.load(); }

    // Live buffers of this class in the process (tests watch deletions with it).
    static uint32_t LiveCount();

private:
    bool OnMainThread() const;
    // Queues the notification unless one is in flight.
    void RequestNotify();
    bool CreateDeviceBuffer();
    // Copies part of the CPU copy into the device buffer through Update.
    void Upload(uint32_t first, uint32_t count, uint32_t flags);
    void ReleaseDeviceBuffer();
    uint64_t UnitOf(uint32_t flags) const { return (flags & MAP_BYTES) ? 1 : ElementSize; }

    RendererDX* renderer_;
    std::atomic<uint32_t> deviceBuffer_{0};
    bool directLock_ = false;
    std::atomic<bool> creationPending_{false};
    std::atomic<bool> releaseRequested_{false};
    // Set by a Destroy from another thread as its last touch of the buffer.
    std::atomic<bool> destroyDone_{false};
};

} // namespace Tessaly::DX9
