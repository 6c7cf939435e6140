// The base of every resource manager: a plug-in that owns the masters of one family of resource
// classes, finds them by name or serial number, runs the per-frame step of the resources on its
// update list and deletes the resources given up to it. The manager is also its own lock.
#pragma once
#include "engine/runtime/CriticalSection.h"
#include "engine/runtime/PluginNode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Tessaly {

class IThreadJob;
class Resource;

class ResourceManager : public PluginNode, public ICriticalSection {
    TESSALY_CLASS(ResourceManager)

public:
    static constexpr int32_t kDefaultCacheSize = 4;
    static constexpr float kDefaultUnloadDelay = 5.0f;

    ResourceManager() = default;
    ~ResourceManager() override;

    // The base class is a member of the resource family; concrete managers answer KIND_PLUGIN.
    int GetNodeKind() const override { return KIND_RESOURCE_FAMILY; }
    const char* GetTypeName() const override { return "ResourceManagerBase"; }
    // Takes the next start index (1 for the first manager started).
    void Start() override;
    // Deletes the resources given up, then runs the per-frame step of every resource on the update
    // list in frames whose counter is divisible by the start index. A busy lock skips the frame.
    void Update() override;
    // Empties the update list and deletes every resource.
    void Stop() override;

    // By exact name, or with a leading '*' the first resource whose name contains the rest.
    Resource* FindResource(const char* name);
    Resource* FindById(uint32_t serial);
    // Gives a resource up: it stays listed until the next Update deletes it.
    void RemoveResource(uint32_t serial);
    // Any thread; never waits for the lock: a busy lock defers the change to the job system.
    void AddToUpdate(Resource* resource);
    void RemoveFromUpdate(Resource* resource);
    // Lists a resource made for this manager under `name` (the newest resource of a name wins).
    void AddResource(Resource* resource, const char* name);

    int32_t GetCacheSize() const { return m_cacheSize.load(); }
    void SetCacheSize(int32_t size) { m_cacheSize.store(size); }
    float GetUnloadDelay() const { return m_unloadDelay.load(); }
    void SetUnloadDelay(float seconds) { m_unloadDelay.store(seconds); }
    std::size_t GetResourceCount();
    bool IsOnUpdateList(const Resource* resource);

protected:
    // Hands a deferred list change to the job system, or keeps it for the next Update when no job
    // system runs.
    void Defer(IThreadJob* job);
    void RunDeferred();
    // The listed resource of that serial, or null; the caller holds the lock.
    Resource* FindListed(uint32_t serial) const;

    std::deque<uint32_t> m_deleteQueue;
    std::map<std::string, uint32_t> m_nameMap;
    std::vector<Resource*> m_resources;
    std::vector<Resource*> m_updateList;
    std::atomic<int32_t> m_cacheSize{kDefaultCacheSize};
    std::atomic<float> m_unloadDelay{kDefaultUnloadDelay};
    int32_t m_managerIndex = 0;

private:
    std::mutex deferredLock_;
    std::vector<IThreadJob*> deferred_;
};

} // namespace Tessaly
