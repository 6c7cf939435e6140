/*
 * Keeps a CPU copy and a device buffer in step across threads. A buffer that needs device work
 * takes creationPending_ and queues itself; Notify then runs on the main thread and deletes,
 * uploads or creates, in that order of precedence. Map hands out either the CPU copy or a direct
 * device lock, and directLock_ tells Unmap which one to end. Ready is cleared while the device
 * contents are not usable and set again by Unmap or Notify. Off the main thread the device handle
 * is never released, so Destroy sends such deletions through the same queue.
 */
#include "engine/render/dx9/RenderBufferDX.h"

#include "engine/render/dx9/RendererDX.h"
#include "engine/runtime/app/Log.h"

#include <cstring>

namespace Tessaly::DX9 {

namespace {

std::atomic<uint32_t> g_live{0};

const char* const kMap = "Tessaly::DX9::RenderBufferDX::Map";

} // namespace

#define TESSALY_BUFFER_DEBUG_AT(head, ...) \
    TESSALY_LOG_HEADED_LINE_(::Tessaly::LogLevel::Debug, ::Tessaly::LogColour::Debug, "Debug", head, __VA_ARGS__)

uint32_t RenderBufferDX::LiveCount()
{
    return g_live.load();
}

RenderBufferDX::RenderBufferDX(RendererDX* renderer, uint32_t kind, uint32_t count, uint32_t format, uint32_t flags,
                               const void* data)
    : renderer_(renderer)
{
    ++g_live;
    const bool index = kind == KIND_INDEX;
    // The initialisers get no data. It goes to AllocData further down, once element size and count
    // are known not to be zero.
    if (index)
        InitIndex(count, flags, nullptr);
    else
        InitVertex(count, format, flags, nullptr);
    if (ElementSize == 0) {
        TESSALY_LOG_ERROR_AT(index ? "Tessaly::DX9::RenderBufferDX::RenderBufferDX(15)"
                                   : "Tessaly::DX9::RenderBufferDX::RenderBufferDX(44)",
                             "%s", "Size == 0");
        ElementSize = 1;
        Stride = 1;
    }
    if (Count == 0) {
        TESSALY_LOG_ERROR_AT(index ? "Tessaly::DX9::RenderBufferDX::RenderBufferDX(20)"
                                   : "Tessaly::DX9::RenderBufferDX::RenderBufferDX(49)",
                             "%s", "Count == 0");
        Count = 1;
    }
    if (renderer_)
        renderer_->AddRendererResource(this);
    Ready = false;
    // A static buffer given no data queues nothing here. While it has neither a device buffer nor
    // a pending notification, Map can still pass a read request to the base class, and the Unmap
    // after it queues the creation.
    if (data || (Flags & CF_DYNAMIC)) {
        AllocData(data);
        RequestNotify();
    }
}

RenderBufferDX::~RenderBufferDX()
{
    if (renderer_) {
        // Destroyed while its creation waits in the queue: the entry goes too. The main thread runs
        // the queue itself, so it does not wait for the queue's run lock (an unload under the
        // resource loader's lock would take the two in the opposite order to a running entry).
        if (creationPending_.load() && OnMainThread())
            renderer_->Notifications().RemoveOnRunningThread(this);
        else if (creationPending_.load())
            renderer_->Notifications().Remove(this);
        renderer_->RemoveRendererResource(this);
    }
    ReleaseData();
    --g_live;
}

// Without a renderer there is no thread to compare with, so every thread counts as the main one.
bool RenderBufferDX::OnMainThread() const
{
    return renderer_ ? renderer_->IsMainThread() : true;
}

void RenderBufferDX::RequestNotify()
{
    if (!creationPending_.exchange(true) && renderer_)
        renderer_->QueueNotification(this);
}

// The range runs from `first` up to but not including `end`, in elements, or in bytes with
// MAP_BYTES. Only one map may be open at a time, and null means that none was opened and no Unmap
// is due.
void* RenderBufferDX::Map(uint32_t first, uint32_t end, uint32_t flags)
{
    if (MapCount.load() > 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Map(142)", "%s", "Buffer already mapped");
        return nullptr;
    }
    // 0 to 0 is let through, as it stands for the whole buffer; 5 to 5 is refused.
    if (first != 0 && first == end) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Map(148)", "%s", "Trying to lock 0 bytes");
        return nullptr;
    }
    if (!RangeInside(kMap, first, end, flags))
        return nullptr;
    const bool dynamic = (Flags & CF_DYNAMIC) != 0;
    if (!(flags & MAP_WRITE) || (flags & MAP_READ)) {
        // Reads are served from the CPU copy and not from the device. directLock_ stays false, so
        // the matching Unmap leaves the device buffer alone.
        if (dynamic || (Flags & CF_KEEP_COPY)) {
            if (!Data && !AllocData(nullptr))
                return nullptr;
            ++MapCount;
            return Data + first * UnitOf(flags);
        }
        if (deviceBuffer_.load() == 0 && !creationPending_.load())
            return RenderBuffer::Map(first, end, flags);
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Map(165)", "%s",
                             "To ReadOnly Lock a buffer, it must be created with CF_KEEP_COPY flag");
        return nullptr;
    }
    if (!dynamic) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Map(173)", "%s", "Trying to lock a static RenderBuffer");
        return nullptr;
    }
    // A dynamic buffer without device storage is written through the base class. Notify queues
    // itself again while the map is open, so the device buffer is not made from half-written data.
    if (deviceBuffer_.load() == 0) {
        TESSALY_BUFFER_DEBUG_AT("Tessaly::DX9::RenderBufferDX::Map(220)", "%s", "Buffer not ready, indirect lock");
        return RenderBuffer::Map(first, end, flags);
    }
    Ready = false;
    if (!OnMainThread()) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Map(212)", "%s", "DirectLock can only be used in MainThread");
        return nullptr;
    }
    platform::gpu::RenderDevice* device = renderer_->GetDevice();
    // Discard wins when both flags are given.
    uint32_t lockFlags = (flags & MAP_DISCARD)       ? platform::gpu::LOCK_DISCARD
                         : (flags & MAP_NOOVERWRITE) ? platform::gpu::LOCK_NOOVERWRITE
                                                     : 0u;
    // With elements of 12 bytes, 10 to 20 locks 120 bytes from offset 120; with MAP_BYTES the same
    // range locks 10 bytes from offset 10.
    uint64_t offset = first * UnitOf(flags);
    uint64_t bytes = (uint64_t(end) - first) * UnitOf(flags);
    // An empty range from 0 locks the whole buffer.
    if (bytes == 0)
        bytes = GetByteSize();
    void* pointer = device ? device->LockBuffer(deviceBuffer_.load(), uint32_t(offset), uint32_t(bytes), lockFlags)
                           : nullptr;
    // No Unmap follows a failed lock, so Ready is restored here.
    if (!pointer) {
        Ready = true;
        return nullptr;
    }
    ++MapCount;
    directLock_ = true;
    return pointer;
}

void RenderBufferDX::Unmap()
{
    if (MapCount.load() == 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Unmap(237)", "%s", "Buffer not locked");
        return;
    }
    --MapCount;
    // Ready is not set on this path: the queued Notify sets it once the device buffer exists.
    if (deviceBuffer_.load() == 0 && !creationPending_.load()) {
        RequestNotify();
        return;
    }
    if (deviceBuffer_.load() != 0 && directLock_) {
        if (!OnMainThread()) {
            TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Unmap(269)", "%s", "Trying to unlock from another thread");
            // The device lock is still open, so the count is restored and the main thread has to
            // call Unmap itself.
            ++MapCount;
            return;
        }
        if (platform::gpu::RenderDevice* device = renderer_->GetDevice())
            device->UnlockBuffer(deviceBuffer_.load());
        directLock_ = false;
    }
    // While a notification is pending, Ready is left for Notify to set.
    if (!creationPending_.load())
        Ready = true;
}

void RenderBufferDX::Flush(uint32_t first, uint32_t count, uint32_t flags)
{
    if (creationPending_.load()) {
        TESSALY_LOG_WARNING_AT("Tessaly::DX9::RenderBufferDX::Flush(283)", "%s", "Buffer isn't ready");
        return;
    }
    if (!Data) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Flush(285)", "%s", "Data is NULL");
        return;
    }
    if (MapCount.load() > 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Flush(287)", "%s", "Buffer is locked");
        return;
    }
    uint64_t limit = (flags & MAP_BYTES) ? GetByteSize() : Count;
    // The sum is taken in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass.
    if (uint64_t(first) + count > limit) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Flush(289)", "%s", "Writing outside buffer");
        return;
    }
    // The range is not carried along; Notify uploads all elements instead.
    if (!OnMainThread()) {
        RequestNotify();
        return;
    }
    Upload(first, count, flags);
}

void RenderBufferDX::Upload(uint32_t first, uint32_t count, uint32_t flags)
{
    if (Data)
        Update(first, count, Data + first * UnitOf(flags), flags | MAP_WRITE);
}

bool RenderBufferDX::CreateDeviceBuffer()
{
    platform::gpu::RenderDevice* device = renderer_ ? renderer_->GetDevice() : nullptr;
    using platform::gpu::BufferKind;
    BufferKind kind = Kind == KIND_INDEX ? ((Flags & CF_INDEX32) ? BufferKind::Index32 : BufferKind::Index16)
                                         : BufferKind::Vertex;
    uint64_t bytes = GetByteSize();
    // A size above 32 bits gives handle 0 without asking the device, since the cast would shorten
    // it: 4294967296 bytes would become 0.
    uint32_t handle = device && bytes <= UINT32_MAX
                          ? device->CreateBuffer(kind, uint32_t(bytes), (Flags & CF_DYNAMIC) != 0, Data)
                          : 0;
    if (handle == 0) {
        Ready = false;
        // Before the device exists (a quit before the first frame) there is nothing to report:
        // the buffer is made with the device's other resources.
        if (device && device->HasDevice())
            TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::Notify(334)", "Cannot create %s buffer (size: %i)",
                                 Kind == KIND_INDEX ? "Index" : "Vertex", int(bytes));
        return false;
    }
    deviceBuffer_ = handle;
    return true;
}

// Deletion comes first, so a buffer already given up gets no upload. After `delete this` no member
// may be touched, hence the return straight after it.
void RenderBufferDX::Notify(uint32_t)
{
    if (releaseRequested_.load()) {
        if (!destroyDone_.load()) {
            // The destroying thread is still inside Destroy: delete at the next notification pass.
            renderer_->QueueNotification(this);
            return;
        }
        delete this;
        return;
    }
    if (MapCount.load() > 0) {
        TESSALY_LOG_WARNING_AT("Tessaly::DX9::RenderBufferDX::Notify(305)", "%s", "Buffer locked");
        renderer_->QueueNotification(this);
        return;
    }
    // An existing device buffer is refilled from the CPU copy, while a missing one takes that copy
    // as its initial data in CreateDeviceBuffer.
    if (deviceBuffer_.load() != 0)
        Upload(0, Count, MAP_WRITE | MAP_DISCARD);
    if (deviceBuffer_.load() != 0 || CreateDeviceBuffer()) {
        if (!(Flags & (CF_DYNAMIC | CF_KEEP_COPY)))
            FreeData();
        Ready = true;
    }
    // Cleared even when creation failed, so that a later request can queue again. It must be
    // cleared before releaseRequested_ is read, because Destroy sets that flag before it tries to
    // take this one. With either order reversed, both sides could miss each other and the buffer
    // would never be deleted.
    creationPending_ = false;
    // A Destroy that came while this ran found the notification in flight and left the deletion
    // to it: hand it on now. Whichever of the two takes the pending flag queues, once.
    if (releaseRequested_.load())
        RequestNotify();
}

// On the main thread the buffer is deleted at once, unless a creation is pending on a ready
// device; that notification then does the deletion. The caller must not use the buffer afterwards
// in either case.
void RenderBufferDX::Destroy()
{
    if (!OnMainThread() || (creationPending_.load() && renderer_ && renderer_->IsDeviceReady())) {
        Ready = false;
        releaseRequested_ = true;
        RequestNotify();
        destroyDone_ = true;  // nothing of the buffer is touched after this
        return;
    }
    delete this;
}

void RenderBufferDX::ReleaseDeviceBuffer()
{
    // The handle is kept when the call comes from another thread, so a later call on the main
    // thread can still release it.
    uint32_t handle = deviceBuffer_.load();
    if (handle == 0)
        return;
    if (!OnMainThread()) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderBufferDX::ReleaseD3DData(109)", "%s",
                             "Trying to release a buffer from other thread");
        return;
    }
    if (platform::gpu::RenderDevice* device = renderer_->GetDevice())
        device->ReleaseBuffer(handle);
    deviceBuffer_ = 0;
    directLock_ = false;
}

void RenderBufferDX::ReleaseData()
{
    ReleaseDeviceBuffer();
    RenderBuffer::ReleaseData();
}

void RenderBufferDX::OnDeviceLost()
{
    // Static buffers keep their handle here, since their CPU copy may have been freed after
    // creation and could not refill a new one.
    if (!(Flags & CF_DYNAMIC))
        return;
    Ready = false;
    ReleaseDeviceBuffer();
}

void RenderBufferDX::OnDeviceReset()
{
    // A notification already in flight makes the buffer anyway.
    if ((Flags & CF_DYNAMIC) && !creationPending_.load())
        RequestNotify();
}

void RenderBufferDX::OnDeviceRelease()
{
    // Static buffers are released here too, unlike on a device loss.
    ReleaseDeviceBuffer();
}

} // namespace Tessaly::DX9
