/*
 * Ties one owner's use of a resource to the shared master behind it. Two flags, load requested and
 * registered, are mirrored in the master's wanted and in-use counts, so a master knows when it may
 * idle out. Loading waits for the master: onLoad reports false until the master is loaded, and
 * Update watches a loaded instance whose master is loaded no more. Delete passes through the
 * owner, destroys the instance, or hands it back to the master for reuse. Every live instance is
 * also listed by serial under one process lock.
 */
#include "engine/resource/ResourceInstance.h"

#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <map>

namespace Tessaly {
namespace {

struct LiveInstances {
    ICriticalSection& lock = GetProcessLock(ProcessLock::InstanceRegistry);
    std::map<uint32_t, ResourceInstance*> bySerial;
};

LiveInstances& Live()
{
    static LiveInstances* live = new LiveInstances();  // outlives every static that may hold an instance
    return *live;
}

// Sets (1) or clears (0) a flag that one of the master's counts follows: the count changes by one
// only when the flag does. Answers whether the flag changed.
bool ExchangeCounted(std::atomic<int32_t>& flag, int32_t value, const std::atomic<Resource*>& master,
                     void (Resource::*count)(int32_t))
{
    if (flag.exchange(value) == value)
        return false;
    // The count follows the master held at this moment, so flags must be cleared before the
    // instance changes master. Two requests in a row raise the wanted count by 1, as the second
    // finds the flag set.
    if (Resource* counted = master.load())
        (counted->*count)(value ? 1 : -1);
    return true;
}

} // namespace

ResourceInstance::ResourceInstance()
{
    flags_ |= NODE_RESOURCE_FAMILY | NODE_RESOURCE_INSTANCE;
    ScopedLock lock(Live().lock);
    Live().bySerial[GetSerial()] = this;
}

ResourceInstance::~ResourceInstance()
{
    // A destroyed instance neither wants nor uses its master any more.
    ClearLoadRequest();
    ClearRegistered();
    // Last of the three, because the two clears above reach the counts through m_master.
    SetMaster(nullptr);
    ScopedLock lock(Live().lock);
    Live().bySerial.erase(GetSerial());
}

// No reference is added for the caller, and a serial that is not listed gives null.
ResourceInstance* ResourceInstance::FindLive(uint32_t serial)
{
    ScopedLock lock(Live().lock);
    auto it = Live().bySerial.find(serial);
    return it == Live().bySerial.end() ? nullptr : it->second;
}

std::size_t ResourceInstance::LiveCount()
{
    ScopedLock lock(Live().lock);
    return Live().bySerial.size();
}

void ResourceInstance::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "InstanceManager", InstanceManager);
    DeclareMethod(key, "GetMaster", "()", "OBJECT", 0, &ResourceInstance::GetMaster_f);
    DeclareMethod(key, "GetOwner", "()", "OBJECT", 0, &ResourceInstance::GetOwner_f);
    DeclareMethod(key, "GetID", "()", "INT", 0, &ResourceInstance::GetID_f);
    DeclareMethod(key, "WaitUntilLoaded", "()", "VOID", 0, &ResourceInstance::WaitUntilLoaded_f);
    InstanceManager = "";
}

Resource* ResourceInstance::GetMaster() const
{
    // A master marked deleted reads as none here, while ExchangeCounted and SetMaster use the raw
    // pointer so that counts and references still balance.
    Resource* master = m_master.load();
    return master && !master->IsDeleted() ? master : nullptr;
}

void ResourceInstance::SetMaster(Resource* master)
{
    // The new reference is taken before the old one is dropped, so setting the same master again
    // cannot destroy it.
    if (master)
        master->AddRef();
    if (Resource* old = m_master.exchange(master))
        old->Release();
}

bool ResourceInstance::IsSaveable() const
{
    Resource* master = GetMaster();
    return master ? master->IsSaveable() : PluginNode::IsSaveable();
}

bool ResourceInstance::RequestLoad()
{
    if (!ExchangeCounted(m_loadRequested, 1, m_master, &Resource::AddWanted))
        return false;
    // A wanted master joins its manager's update list.
    if (Resource* master = m_master.load())
        if (ResourceManager* manager = master->GetManager())
            manager->AddToUpdate(master);
    return true;
}

bool ResourceInstance::ClearLoadRequest()
{
    return ExchangeCounted(m_loadRequested, 0, m_master, &Resource::AddWanted);
}

bool ResourceInstance::SetRegistered()
{
    return ExchangeCounted(m_registered, 1, m_master, &Resource::AddInUse);
}

bool ResourceInstance::ClearRegistered()
{
    return ExchangeCounted(m_registered, 0, m_master, &Resource::AddInUse);
}

void ResourceInstance::CheckMaster()
{
    Resource* master = GetMaster();
    if (!master || master->GetLoadingState() != LS_NONE)
        return;
    // fetch_add gives the count before this call: with a limit of 3, four calls pass with 0 to 3,
    // and the fifth sees 4 and loads the master.
    if (m_masterPollCount.fetch_add(1) > kMasterPollLimit) {
        TESSALY_LOG_DEBUG("Master unloaded, loading again: %s", Name.c_str());
        m_masterPollCount.store(0);
        master->Load();
    }
}

void ResourceInstance::Update()
{
    Resource* master = GetMaster();
    if (GetLoadingState() == LS_LOADED && master && master->GetLoadingState() != LS_LOADED)
        CheckMaster();
    UpdateLoadable();
}

void ResourceInstance::Load()
{
    if (GetLoadingState() == LS_LOADED)
        return;
    Resource* master = GetMaster();
    // During the master's unload the request goes to the master alone, and this instance's own
    // load is not started here.
    if (master && master->GetLoadingState() == LS_UNLOADING) {
        master->Reload();
        return;
    }
    ILoadable::Load();
}

bool ResourceInstance::onLoad()
{
    Resource* master = GetMaster();
    if (!master)
        return false;
    if (master->GetLoadingState() != LS_LOADED) {
        m_waitingForLoad.store(true);
        CheckMaster();
        return false;
    }
    onMasterLoaded();
    return ILoadable::onLoad();
}

bool ResourceInstance::onUnload()
{
    m_masterPollCount.store(0);
    // The master's wanted count falls with the request, so it can idle out.
    ClearLoadRequest();
    return ILoadable::onUnload();
}

void ResourceInstance::onLoadCancelled()
{
    // With the flag down, RequestLoad counts and answers true again.
    ClearLoadRequest();
}

void ResourceInstance::Delete()
{
    if (IsDeleted()) {
        PluginNode::Delete();  // reports the second Delete
        return;
    }
    ClearRegistered();
    if (ILoadable* owner = GetOwner()) {
        // The owner's attribute callback unbinds this instance and calls Delete again.
        UnsetInstance(owner, this);
        return;
    }
    Resource* master = GetMaster();
    if (m_destroyOnDelete.load() || !master) {
        // Destroyed, not recycled: the master's list must not name it once it is gone.
        if (master)
            master->ForgetInstance(this);
        ILoadable::Delete();
        return;
    }
    // A recycled instance is not marked deleted: the master's list says whether this call is the
    // one that gives it back.
    if (!master->ReleaseInstance(this))
        TESSALY_LOG_ERROR("Trying to delete an object twice: %s (%s)", Name.c_str(), TypeName.c_str());
}

void ResourceInstance::CopyAttributesFrom(PluginNode* source)
{
    PluginNode::CopyAttributesFrom(source);
    if (!source || !(source->GetFlags() & NODE_RESOURCE_INSTANCE))
        return;
    // The copy shares the source's master; AttachInstance also takes it off any other master it
    // had before.
    if (Resource* master = static_cast<ResourceInstance*>(source)->GetMaster())
        master->AttachInstance(this);
}

SValue ResourceInstance::GetMaster_f(int, SValue*)
{
    // GetMaster hides a master marked deleted, so the script gets null for it.
    return SValue(static_cast<Scriptable*>(GetMaster()));
}

SValue ResourceInstance::GetOwner_f(int, SValue*)
{
    return SValue(static_cast<Scriptable*>(GetOwner()));
}

SValue ResourceInstance::GetID_f(int, SValue*)
{
    return SValue::Enum(GetSerial());
}

SValue ResourceInstance::WaitUntilLoaded_f(int, SValue*)
{
    WaitUntilLoaded(1);
    return SValue(int32_t(0));
}

} // namespace Tessaly
