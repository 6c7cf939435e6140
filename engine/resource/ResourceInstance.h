// One use of a shared master resource, bound into an owner's attribute: it carries the master's
// name and its manager's type key, asks for its master to be loaded, and loads after it.
#pragma once
#include "engine/resource/ILoadable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Tessaly {

class Resource;

class ResourceInstance : public ILoadable {
    TESSALY_CLASS(ResourceInstance)

public:
    // Polls of an unloaded master before the instance loads it again.
    static constexpr uint32_t kMasterPollLimit = 100;

    // Enters the instance in the process-wide registry of live instances.
    ResourceInstance();
    ~ResourceInstance() override;

    void RegisterMembers(const char* key) override;
    bool IsSaveable() const override;
    // Unbinds from the owner, or is destroyed (destroy flag set), or goes back to its master.
    void Delete() override;
    void Update() override;
    const char* GetTypeName() const override { return "ResourceInstanceBase"; }
    int GetNodeKind() const override { return KIND_RESOURCE_FAMILY; }
    // Copies the reflected attributes; a copy of an instance becomes one of the same master's.
    void CopyAttributesFrom(PluginNode* source) override;
    void Load() override;
    // Answers false (and is queued again) until the master is loaded: without a master that is a
    // failure; while the master exists it is waiting, which the loader does not count.
    bool onLoad() override;
    bool onUnload() override;
    void onLoadCancelled() override;
    // Called in a load once the master was seen loaded, before this instance is marked loaded: what
    // an instance makes from its master's data is made here. A second look at the master's state
    // in a derived onLoad would race with the master's load ending on another loader thread, and a
    // step on the main thread may use the instance as soon as it is marked loaded.
    virtual void onMasterLoaded() {}
    // Called just before an owner drops the instance.
    virtual void onRelease() {}

    // Flag changes counted once with the master: the load request in its wanted count (and the
    // master joins its manager's update list), the registration in its in-use count. Each answers
    // whether the flag changed.
    bool RequestLoad();
    bool ClearLoadRequest();
    bool SetRegistered();
    bool ClearRegistered();
    // Loads an unloaded master again after 100 polls.
    void CheckMaster();

    // The master; null when there is none or it has been deleted.
    Resource* GetMaster() const;
    // The instance holds a reference to its master while it names it.
    void SetMaster(Resource* master);
    bool IsLoadRequested() const { return m_loadRequested.load() != 0; }
    bool IsRegistered() const { return m_registered.load() != 0; }
    void SetDestroyOnDelete(bool destroy) { m_destroyOnDelete.store(destroy); }
    // The instance's current use: it grows each time the instance leaves its master's list (given
    // back as a spare, which a later CreateInstance may hand out again; destroyed; moved to another
    // master). A holder that noted it tells whether the instance is still in the use it acted for.
    uint32_t GetUse() const { return m_use.load(); }
    void EndUse() { m_use.fetch_add(1); }

    // The registry of live instances, by serial number.
    static ResourceInstance* FindLive(uint32_t serial);
    static std::size_t LiveCount();

    SValue GetMaster_f(int argc, SValue* argv);
    SValue GetOwner_f(int argc, SValue* argv);
    SValue GetID_f(int argc, SValue* argv);
    SValue WaitUntilLoaded_f(int argc, SValue* argv);

    // Type key of the master's manager.
    EngineString InstanceManager;

protected:
    std::atomic<int32_t> m_loadRequested{0};
    std::atomic<int32_t> m_registered{0};
    std::atomic<uint32_t> m_masterPollCount{0};
    std::atomic<Resource*> m_master{nullptr};
    std::atomic<bool> m_destroyOnDelete{false};
    std::atomic<uint32_t> m_use{0};
};

} // namespace Tessaly
