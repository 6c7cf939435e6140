// The base of every resource manager: a plug-in that owns the masters of one family of resource
// classes, finds them by name or serial number, creates them on demand, reads its resource file
// "resources/<GetResourceType>.xml" when it starts, runs the per-frame step of the resources on
// its update list and deletes the resources given up to it. The manager is also its own lock:
// lookups take it in freeze mode, list changes fully.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tessaly {

class IThreadJob;
class IXML;
class IXMLElement;
class Resource;
class ResourceInstance;

// An object-typed attribute value read from a resource file, bound in onAllPluginsInit. The entry
// holds a reference to the owner and to the object read.
struct NamedEntry {
    PluginNode* owner = nullptr;
    std::string attribute;
    int32_t index = 0;
    PluginNode* object = nullptr;
};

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
    // Declares the script methods "Find", "List", "GetCount" and "GetResource".
    void RegisterMembers(const char* key) override;
    // Takes the next start index (1 for the first manager started), joins the list of started
    // managers and reads the resource file.
    void Start() override;
    // Attaches the instances read from resource files to their masters (destroying, with a
    // warning, those whose master or manager is missing), then binds the object-typed values read.
    void onAllPluginsInit() override;
    // Deletes the resources given up, then runs the per-frame step of every resource on the update
    // list in frames whose counter is divisible by the start index. A busy lock skips the frame.
    void Update() override;
    // Empties the update list and deletes every resource and every instance still waiting for
    // its master. A resource listed afterwards (made while the loader drains at shutdown) is
    // deleted as soon as it is given up: no Update comes to do it.
    void Stop() override;
    // Drops the list changes still kept for the next Update before the node goes: each holds a
    // reference on its resource, which the end-of-run sweep may free once the tree is deleted.
    void Delete() override;

    // Every resource is a read-only member of its manager, by name or by serial number.
    bool HasDynamicMembers() const override { return true; }
    AttributeDescriptor GetDynamicMemberById(int32_t id) override;
    AttributeDescriptor GetDynamicMemberByName(const char* name) override;
    // The resource of that serial as an object value; void when there is none.
    SValue GetDynamicMemberValue(int32_t id, int index) override;
    void SetDynamicMemberValue(int32_t id, const SValue& value, int index) override;

    // Reads one object element of a resource file: a master through GetOrCreate, an instance as a
    // new object waiting for its master; object-typed values wait for onAllPluginsInit. Null when
    // the element names no master or instance class.
    virtual PluginNode* LoadObject(IXMLElement* element, int& depth);
    // Appends the object's attribute elements to `element`, leaving out unsaveable nested objects.
    virtual void SaveObject(IXML* xml, IXMLElement* element, PluginNode* object);
    // True when no resource is listed and no instance waits for its master.
    virtual bool IsEmpty();
    // Base name of the resource file; empty here.
    virtual const char* GetResourceType() const { return ""; }
    // False here: the base reads no resource file; every concrete manager answers true.
    virtual bool HasResourceFile() const { return false; }
    // Unloads the resources of the update list whose keep flag (or that of the resource they are
    // bound into, up the owner chain) is clear.
    virtual void UnloadUnused();
    // Reads "resources/<GetResourceType>.xml": every top-level element is one object.
    virtual void LoadResourceFile();
    // A hook that takes one pointer and does nothing, here and in every manager.
    virtual void ReservedHook(void* data) { (void)data; }

    // By exact name, or with a leading '*' the first resource whose name contains the rest.
    Resource* FindResource(const char* name);
    Resource* FindById(uint32_t serial);
    // The resource of that name and type key (empty: the first master class registered under the
    // manager, in key order), created unloaded when missing. A resource of that name but another
    // type is given up for the new one. Null without a name or a class of that key.
    Resource* GetOrCreate(const char* typeKey, const char* name);
    // Gives a resource up: it stays listed until the next Update deletes it, or once the manager
    // has stopped, it is unlisted and deleted at once.
    void RemoveResource(uint32_t serial);
    // Any thread; never waits for the lock: a busy lock defers the change to the job system.
    void AddToUpdate(Resource* resource);
    void RemoveFromUpdate(Resource* resource);
    // Lists a resource made for this manager under `name` (the newest resource of a name wins).
    void AddResource(Resource* resource, const char* name);
    // Gives a resource a new name, and when the manager lists it, moves it in the lookup by name
    // from its old name (unless a newer resource holds that) to the new one, where it wins.
    void RenameResource(Resource* resource, const char* name);
    // Reloads every resource on the update list.
    void ReloadAll();
    // Keeps loaded the resources whose lower-cased name contains the lower-cased pattern (every
    // resource when null), loading those not loaded; every other resource loses its keep flag.
    void MarkByName(const char* pattern);

    int32_t GetCacheSize() const { return m_cacheSize.load(); }
    void SetCacheSize(int32_t size) { m_cacheSize.store(size); }
    float GetUnloadDelay() const { return m_unloadDelay.load(); }
    void SetUnloadDelay(float seconds) { m_unloadDelay.store(seconds); }
    int32_t GetManagerIndex() const { return m_managerIndex; }
    // The frames in which this manager stepped its resources (main thread).
    uint32_t GetStepCount() const { return m_stepCount; }
    std::size_t GetResourceCount();
    // The resource at that position of the creation-ordered list, or null.
    Resource* GetResourceAt(std::size_t position);
    bool IsOnUpdateList(const Resource* resource);
    std::size_t GetAwaitingMasterCount();
    std::size_t GetPendingBindingCount();

    // The managers started in this process, in start order (destroyed ones leave the list).
    static std::vector<ResourceManager*> StartedManagers();

    SValue Find_f(int argc, SValue* argv);
    SValue List_f(int argc, SValue* argv);
    SValue GetCount_f(int argc, SValue* argv);
    SValue GetResource_f(int argc, SValue* argv);

protected:
    // Hands a deferred list change to the job system, or keeps it for the next Update when no job
    // system runs.
    void Defer(IThreadJob* job);
    void RunDeferred();
    void DropDeferred();
    // The listed resource of that serial, or null; the caller holds the lock.
    Resource* FindListed(uint32_t serial) const;
    // Binds one value read from the resource file into its owner's attribute.
    void ApplyBinding(const NamedEntry& entry);
    // Takes both lists read from the resource file out of the manager.
    void TakeFileLists(std::vector<ResourceInstance*>& awaiting, std::vector<NamedEntry>& bindings);
    static void ReleaseEntries(std::vector<NamedEntry>& bindings);
    // Takes the resource off every list and keeps its serial in m_unlisted; the caller holds the lock.
    void Unlist(Resource* resource);
    // Deletes unlisted resources outside the lock, then lets their serials go. Deleting or unloading
    // hands a resource to the loader, which takes its queue lock; the loader's unload pass takes
    // managers' locks under that lock (a terrain's unload deletes its textures), so neither is done
    // under a manager's lock.
    void DeleteUnlisted(const std::vector<Resource*>& unlisted);

    std::vector<NamedEntry> m_pendingBindings;
    std::deque<uint32_t> m_deleteQueue;
    // The serials of resources unlisted and not yet marked deleted: AddToUpdate refuses them.
    std::vector<uint32_t> m_unlisted;
    std::map<std::string, uint32_t, std::less<>> m_nameMap;
    std::vector<ResourceInstance*> m_awaitingMaster;
    std::vector<Resource*> m_resources;
    std::vector<Resource*> m_updateList;
    // The listed resources by serial number: the answer of a scan of m_resources without its cost.
    std::unordered_map<uint32_t, Resource*> m_bySerial;
    std::atomic<int32_t> m_cacheSize{kDefaultCacheSize};
    std::atomic<float> m_unloadDelay{kDefaultUnloadDelay};
    int32_t m_managerIndex = 0;

private:
    uint32_t m_stepCount = 0;
    // Set from Stop until the next Start.
    std::atomic<bool> stopped_{false};
    std::mutex deferredLock_;
    std::vector<IThreadJob*> deferred_;
};

// The base of the managers whose resources can be attached to entities; no behaviour of its own.
class EntityResourceManager : public ResourceManager {
    TESSALY_CLASS(EntityResourceManager)

public:
    const char* GetTypeName() const override { return "EntityResourceManagerBase"; }
};

} // namespace Tessaly
