// The base of everything loaded in the background: its loading state, the requests to load and
// unload it (handed to the resource loader), the hooks the loader calls, and the resource
// instances the object holds in its object-typed attributes.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/SpinLock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Tessaly {

struct AttributeDescriptor;
struct LoadWorkItem;
class ResourceLoader;

enum LoadingState : int32_t {
    LS_NONE = 0,
    LS_QUEUED = 1,
    LS_LOADING = 2,
    LS_LOADED = 3,
    LS_UNLOADING = 4,
};

class ILoadable : public PluginNode {
    TESSALY_ABSTRACT_CLASS(ILoadable)

public:
    // The longest WaitUntilLoaded waits unless told otherwise.
    static constexpr uint32_t kWaitLimitMs = 30000;
    // Frames an unloaded instance of a loaded owner waits before it is loaded again.
    static constexpr uint32_t kPollLimit = 100;
    // Depth beyond which AllInstancesIdle answers false.
    static constexpr int kIdleDepthLimit = 32;

    ILoadable() = default;
    ~ILoadable() override;

    // Releases the bound instances, leaves the owner, marks the object deleted (IsDeleted: holders
    // let go of it), then hands it to the loader, which unloads and destroys it on the main thread
    // once no counted reference but the creation's holds it.
    void Delete() override;

    // Requests: they hand the object to the resource loader and return at once.
    virtual void Load();
    virtual void Unload();
    virtual void Reload();
    // Runs on a loader thread; the base marks the object loaded. False: the loader queues it again
    // (an answer given while waiting for another object's load does not count as a failure).
    virtual bool onLoad();
    // Runs on the main thread; the base marks the object unloaded.
    virtual bool onUnload();
    // Runs on the main thread just before the object is destroyed.
    virtual bool onDelete();
    // A loader thread dropped a queued or failed load.
    virtual void onLoadCancelled() {}
    virtual bool IsIdle() const;
    virtual bool IsUnused() const;
    // True while a load running on a loader thread reads this object (an instance's load reads its
    // master), also one already cancelled: the loader's unload pass leaves the object loaded, and
    // its delete pass leaves it alive, until that load has ended. Asked with the loader's queue
    // lock held.
    virtual bool IsReadByRunningLoad() const { return false; }

    // The loadable step, called on the main thread by the per-frame Update of every subclass:
    // polls an unloaded object, updates the bound instances and passes load or unload requests
    // on to them.
    void UpdateLoadable();

    // Binds `value` into the attribute element `slot` (a pointer to the owner's object-typed
    // element) of `owner`: a master binds a new instance of itself, an instance a copy of itself.
    static void SetInstance(ILoadable* owner, void* slot, const AttributeDescriptor* attribute, int index,
                            PluginNode* value);
    // Clears the owner's attribute element that holds `instance`.
    static void UnsetInstance(ILoadable* owner, ILoadable* instance);
    static bool AnyInstanceNeedsUpdate(ILoadable* object, bool forced);
    // False while some instance at any depth is pending in the loader, or deeper than 32 levels.
    static bool AllInstancesIdle(ILoadable* object, int depth);

    // Sleeps in steps of `stepMs` while the object is queued, loading or unloading; gives up after
    // `limitMs` with a warning. True when the object ended loaded or unloaded.
    bool WaitUntilLoaded(uint32_t stepMs, uint32_t limitMs = kWaitLimitMs);
    // Sets the recheck flag here and on every owner up the chain.
    void MarkDirty();
    void ReleaseAllInstances();

    int32_t GetLoadingState() const { return m_loadingState.load(); }
    // Stores the current state as the previous one, then `state`; answers the old state.
    int32_t ExchangeLoadingState(int32_t state);
    // The current and the previous state change places.
    void SwapWithPreviousState();

    LoadWorkItem* GetLoadableWork() const { return m_loadableWork.load(); }
    void SetLoadableWork(LoadWorkItem* item) { m_loadableWork.store(item); }
    ILoadable* GetOwner() const { return m_owner.load(); }
    int32_t GetOwnerIndex() const { return m_ownerIndex.load(); }
    int32_t GetInstanceCount() const { return m_instanceCount.load(); }
    bool IsReloadPending() const { return m_reloadPending.load(); }
    uint32_t GetPollCount() const { return m_pollCount.load(); }

    // Runs the end of an object's life at once: onUnload when it is not unloaded, onDelete, then
    // the node's Delete. The loader calls it from its delete pass, and loadables call it when no
    // loader is there to take them.
    void DestroyNow();
    // Whether DestroyNow has run (IsDeleted is true from the Delete request on).
    bool IsDestroyed() const { return m_destroyed.load(); }
    void SetOwnerFields(ILoadable* owner, const AttributeDescriptor* attribute, int32_t index);

protected:
    // The bound instances in binding order, copied under the instance lock; the copy holds one
    // reference to each, which the caller drops.
    std::vector<ILoadable*> CopyInstances() const;
    // The state change the base onLoad and onUnload share.
    void FinishStateChange(int32_t newState, bool loaded);
    // Removes the instance that `slot` holds from the owner's list and deletes it; the slot ends null.
    static void ClearInstanceSlot(ILoadable* owner, void* slot);

    std::atomic<bool> m_instancesChanged{false};
    std::atomic<bool> m_reloadPending{false};
    std::atomic<bool> m_instancesNeedUpdate{false};
    std::atomic<bool> m_needsRecheck{false};
    std::atomic<bool> m_needsUpdate{false};
    // Set by onLoad when it answers false only to wait for another object's load.
    std::atomic<bool> m_waitingForLoad{false};
    mutable SpinLock m_instanceLock;
    std::atomic<int32_t> m_instanceCount{0};
    std::atomic<uint32_t> m_pollCount{0};
    std::atomic<int32_t> m_loadingState{LS_NONE};
    std::atomic<int32_t> m_previousState{LS_NONE};
    std::atomic<LoadWorkItem*> m_loadableWork{nullptr};
    std::atomic<ILoadable*> m_owner{nullptr};
    std::atomic<bool> m_destroyed{false};
    std::atomic<const AttributeDescriptor*> m_ownerAttribute{nullptr};
    std::atomic<int32_t> m_ownerIndex{0};
    // Guarded by m_instanceLock; holds one reference to each instance.
    std::vector<ILoadable*> m_instances;

private:
    friend class ResourceLoader;
    // Counts one poll of the update and answers the count before it.
    uint32_t PollOnce();
    // Whether the last onLoad answered false only because another object it needs (an instance's
    // master) is still loading; reading it clears it. The loader retries such answers without
    // counting them against its limit.
    bool TakeWaitingForLoad() { return m_waitingForLoad.exchange(false); }
    // Membership of the loader's unload and delete lists; guarded by the loader's queue lock.
    bool onUnloadList_ = false;
    bool onDeleteList_ = false;
};

} // namespace Tessaly
