// One queued renderer notification of an object at a time, holding a reference to the object
// until the entry runs or is dropped (textures waiting for their upload, materials for their
// preparation). Queueing, the run and a drop each decide under one lock, so the reference is taken
// once per entry and given back once: by the run, or by the drop that took the entry off the
// queue first. Any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

namespace Tessaly {

class INotify;
class PluginNode;

class QueuedNotice {
public:
    // Queues `target` with a reference on `owner` (the same object) unless an entry is queued;
    // false when one was, or without a renderer.
    bool Queue(PluginNode& owner, INotify& target);
    // At the start of the target's Notify: true when this run takes the entry's reference (the
    // caller gives it back after its work); false when a drop took it first (the run does nothing).
    bool TakeRun();
    // In the target's Notify, before TakeRun: puts the entry that runs now back at the end of the
    // queue with its reference (a step that must wait for a later run); false when a drop took it.
    bool Requeue(INotify& target);
    // Takes a queued entry off the renderer's queue and gives its reference back; false when none
    // was queued. Off the main thread it waits for a run of the queue that may hold the entry.
    bool Drop(PluginNode& owner, INotify& target);
    bool IsQueued() const { return queued_.load() != 0; }

private:
    std::mutex lock_;
    std::atomic<uint8_t> queued_{0};
};

} // namespace Tessaly
