// A shared master resource: loaded once for every owner that binds one of its instances, counted
// by the instances that use it and want it loaded, unloaded after an idle time, with a small
// cache of spare loaded instances.
#pragma once
#include "engine/resource/ILoadable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Tessaly {

class ResourceInstance;
class ResourceManager;

class Resource : public ILoadable {
    TESSALY_CLASS(Resource)

public:
    // Seconds a master may stay queued, loading or unloading before it leaves the update list.
    static constexpr float kTransientLimitSeconds = 10.0f;
    // The frame time (seconds) the per-frame step adds to the idle time.
    using FrameTimeSource = double (*)();

    Resource();
    ~Resource() override;

    void RegisterMembers(const char* key) override;
    // Given up through the manager while it lists the resource; otherwise the instances made of it
    // are deleted and the loader destroys it.
    void Delete() override;
    // The per-frame step, run by the manager for resources on its update list.
    void Update() override;
    const char* GetTypeName() const override { return "ResourceBase"; }
    int GetNodeKind() const override { return KIND_RESOURCE_FAMILY; }
    void CopyAttributesFrom(PluginNode* source) override;
    void Load() override;
    void Unload() override;
    bool onLoad() override;
    bool onUnload() override;
    // A dropped or cancelled load: the pending loads of the instances made of this master, which
    // wait for it, are cancelled too, so that their owners can request them again; they load
    // once the master is next loaded.
    void onLoadCancelled() override;
    // Empties the spare-instance cache before the resource is destroyed.
    bool onDelete() override;
    bool IsUnused() const override;
    // True while the load of an instance made of this master (spares too) runs on a loader thread.
    bool IsReadByRunningLoad() const override;

    // Makes an existing instance one of this master's; an instance of another master leaves that
    // master's list, and its load request and use move here with it.
    virtual void AttachInstance(ResourceInstance* instance);
    // Type key of the instance class CreateInstance makes; empty here.
    virtual const char* GetInstanceTypeKey() const { return ""; }
    // Grows or shrinks the spare-instance cache by at most one instance.
    virtual void MaintainInstanceCache();

    // A spare instance from the cache, or a new one; null when no instance class is registered
    // under GetInstanceTypeKey.
    ResourceInstance* CreateInstance();
    // Recycles a deleted instance into the cache or destroys it; false (and nothing done) when the
    // instance is not on this master's list: another call recycled it already, or it is a spare.
    bool ReleaseInstance(ResourceInstance* instance);
    // Takes an instance that is going off the list of instances made of this master, ending its
    // use; false when it was not on the list.
    bool ForgetInstance(ResourceInstance* instance);
    // True while an instance made of this master (spares aside) is queued, loading or loaded:
    // such a master counts as wanted, whether or not an owner requested the instance.
    bool HasLiveInstance() const;

    // A new name, through the manager when there is one, so that its lookup by name follows.
    void Rename(const char* name);
    ResourceManager* GetManager() const { return m_manager; }
    void SetManager(ResourceManager* manager) { m_manager = manager; }
    int32_t GetInUseCount() const { return m_inUseCount.load(); }
    int32_t GetWantedCount() const { return m_wantedCount.load(); }
    void AddInUse(int32_t delta) { m_inUseCount.fetch_add(delta); }
    void AddWanted(int32_t delta) { m_wantedCount.fetch_add(delta); }
    int32_t GetUpdateGeneration() const { return m_updateGeneration.load(); }
    // Adds 1 to the update generation and answers the new value.
    int32_t NextUpdateGeneration() { return m_updateGeneration.fetch_add(1) + 1; }
    bool IsKeepLoaded() const { return m_keepLoaded.load(); }
    void SetKeepLoaded(bool keep) { m_keepLoaded.store(keep); }
    float GetIdleTime() const { return m_idleTime.load(); }
    // The idle time publishes nothing else: a relaxed store, which every shader bind and use makes
    // (a sequentially consistent one is a full fence each).
    void SetIdleTime(float seconds) { m_idleTime.store(seconds, std::memory_order_relaxed); }
    // What a user does at each use of a resource that no instance of its own wants: asks for the
    // load when the resource is not loaded and zeroes its idle time, so that the per-frame step
    // does not unload it as idle while it is used.
    void MarkUsed();
    std::size_t GetCachedCount() const;
    std::vector<ResourceInstance*> GetCachedInstances() const;
    // N of the cache: the manager's cache size, 4 without a manager.
    std::size_t CacheLimit() const;
    // The manager's unload delay, 5 seconds without a manager.
    float UnloadDelay() const;

    // The frame time source; null restores the application's scaled frame delta.
    static void SetFrameTimeSource(FrameTimeSource source);
    static double FrameSeconds();

    SValue Load_f(int argc, SValue* argv);
    SValue Reload_f(int argc, SValue* argv);
    SValue GetID_f(int argc, SValue* argv);

protected:
    // Empties the cache (oldest first): each spare instance is destroyed.
    void FlushCache();
    // A new loaded spare instance of this master, or null.
    ResourceInstance* NewSpareInstance();
    // The created instances, each with a reference for the caller.
    std::vector<ResourceInstance*> CopyCreatedInstances() const;

    std::atomic<int32_t> m_inUseCount{0};
    std::atomic<int32_t> m_wantedCount{0};
    std::atomic<int32_t> m_updateGeneration{0};
    std::atomic<bool> m_keepLoaded{false};
    std::atomic<float> m_idleTime{0.0f};
    ResourceManager* m_manager = nullptr;
    // Guarded by m_instanceLock; the cache holds one reference to each spare instance.
    std::deque<ResourceInstance*> m_instanceCache;
    std::vector<ResourceInstance*> m_createdInstances;
};

} // namespace Tessaly
