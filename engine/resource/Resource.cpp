/*
 * Keeps a shared resource and the instances made of it in step. An instance goes from
 * CreateInstance onto the created list, and ReleaseInstance moves it from there to the spare cache
 * or destroys it; m_instanceLock guards both lists. Instances raise and lower the in-use and
 * wanted counts, and the per-frame Update reads these to load the resource, let it idle, or unload
 * it. Created instances are loaded, unloaded and deleted from referenced copies of the list,
 * outside the lock, because those calls can take the loader's queue lock or change the list.
 */
#include "engine/resource/Resource.h"

#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"

#include <algorithm>

namespace Tessaly {
namespace {

std::atomic<Resource::FrameTimeSource> g_frameTimeSource{nullptr};

void AddSeconds(std::atomic<float>& time, float seconds)
{
    time.store(time.load() + seconds);
}

// A new object of the instance class under `key`; null when the key names no instance class.
ResourceInstance* NewInstanceObject(const char* key)
{
    PluginNode* made = Plugins::CreateByTypeKey(key);
    // The flag is tested before the cast below, which would be invalid for a node of any other
    // class.
    if (made && !(made->GetFlags() & NODE_RESOURCE_INSTANCE)) {
        made->Delete();
        made = nullptr;
    }
    return static_cast<ResourceInstance*>(made);
}

// Destroys a spare instance taken out of a cache (whose reference is dropped here).
void DestroySpare(ResourceInstance* instance)
{
    // The cache's reference goes first, and the creation reference keeps the object alive for the
    // two calls after it. Without the destroy flag, Delete would offer the spare to its master's
    // ReleaseInstance, which refuses it because a spare is not on the created list.
    instance->Release();
    instance->SetDestroyOnDelete(true);
    instance->Delete();
}

} // namespace

Resource::Resource()
{
    flags_ |= NODE_RESOURCE_FAMILY | NODE_MASTER_RESOURCE;
}

Resource::~Resource()
{
    // Every instance holds a reference to its master, so none names this one any more: the
    // lists are empty unless an instance was given another master meanwhile.
    FlushCache();
}

void Resource::SetFrameTimeSource(FrameTimeSource source)
{
    g_frameTimeSource.store(source);
}

double Resource::FrameSeconds()
{
    if (FrameTimeSource source = g_frameTimeSource.load())
        return source();
    Application* application = Application::Instance();
    return application ? application->GetDeltaSeconds() : 0.0;
}

void Resource::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareMethod(key, "Load", "()", "VOID", 0, &Resource::Load_f);
    DeclareMethod(key, "Reload", "()", "VOID", 0, &Resource::Reload_f);
    DeclareMethod(key, "GetID", "()", "INT", 0, &Resource::GetID_f);
}

void Resource::Rename(const char* name)
{
    if (m_manager)
        m_manager->RenameResource(this, name);
    else
        SetName(EngineString(name));
}

std::size_t Resource::CacheLimit() const
{
    const int32_t size = m_manager ? m_manager->GetCacheSize() : ResourceManager::kDefaultCacheSize;
    return std::size_t(std::max(size, 0));
}

float Resource::UnloadDelay() const
{
    return m_manager ? m_manager->GetUnloadDelay() : ResourceManager::kDefaultUnloadDelay;
}

std::size_t Resource::GetCachedCount() const
{
    m_instanceLock.Lock();
    const std::size_t count = m_instanceCache.size();
    m_instanceLock.Unlock();
    return count;
}

// The pointers carry no reference of their own, unlike those from CopyCreatedInstances, so they
// are good only while the cache keeps the instances.
std::vector<ResourceInstance*> Resource::GetCachedInstances() const
{
    m_instanceLock.Lock();
    std::vector<ResourceInstance*> copy(m_instanceCache.begin(), m_instanceCache.end());
    m_instanceLock.Unlock();
    return copy;
}

std::vector<ResourceInstance*> Resource::CopyCreatedInstances() const
{
    m_instanceLock.Lock();
    std::vector<ResourceInstance*> copy = m_createdInstances;
    // Referenced while the lock is held, so that no instance can be destroyed between the copy and
    // the caller's use. Each caller must Release every entry.
    for (ResourceInstance* instance : copy)
        instance->AddRef();
    m_instanceLock.Unlock();
    return copy;
}

ResourceInstance* Resource::CreateInstance()
{
    ResourceInstance* instance = nullptr;
    m_instanceLock.Lock();
    if (!m_instanceCache.empty()) {
        instance = m_instanceCache.front();
        m_instanceCache.pop_front();
        instance->Start();
        instance->SetMaster(this);
        instance->Release();  // the cache's reference; the creation reference stays
    } else {
        instance = NewInstanceObject(GetInstanceTypeKey());
        if (instance)
            instance->SetMaster(this);
    }
    if (instance) {
        // SetRegistered adds to the in-use count of the instance's master, so it needs SetMaster
        // done above, for a spare and a new object alike.
        m_createdInstances.push_back(instance);
        instance->SetRegistered();
    }
    m_instanceLock.Unlock();
    if (!instance)
        return nullptr;
    instance->SetName(Name);
    instance->InstanceManager = m_manager ? m_manager->GetTypeKey() : "";
    return instance;
}

bool Resource::ReleaseInstance(ResourceInstance* instance)
{
    // Taking it off the list decides, under the lock, which of two Delete calls recycles it.
    if (!instance || !ForgetInstance(instance))
        return false;
    m_instanceLock.Lock();
    const std::size_t cached = m_instanceCache.size();
    m_instanceLock.Unlock();
    // With a limit of 4, an instance given back while 7 are cached becomes the eighth spare, and
    // with 8 cached it is destroyed. A master that is not loaded takes no spares. The nested
    // Delete asks ForgetInstance again, which finds nothing and changes nothing.
    if (cached >= 2 * CacheLimit() || GetLoadingState() != LS_LOADED) {
        instance->SetDestroyOnDelete(true);
        instance->Delete();
        return true;
    }
    instance->AddRef();  // the cache's
    instance->ClearRegistered();
    // A spare that kept its request would leave the wanted count above zero, and Update would
    // never unload this master.
    instance->ClearLoadRequest();
    instance->SetOwnerFields(nullptr, nullptr, 0);
    instance->Load();  // spare instances stay loaded
    m_instanceLock.Lock();
    m_instanceCache.push_back(instance);
    m_instanceLock.Unlock();
    return true;
}

bool Resource::ForgetInstance(ResourceInstance* instance)
{
    m_instanceLock.Lock();
    auto it = std::find(m_createdInstances.begin(), m_createdInstances.end(), instance);
    const bool listed = it != m_createdInstances.end();
    if (listed) {
        m_createdInstances.erase(it);
        instance->EndUse();
    }
    m_instanceLock.Unlock();
    return listed;
}

bool Resource::HasLiveInstance() const
{
    m_instanceLock.Lock();
    bool live = false;
    for (ResourceInstance* instance : m_createdInstances) {
        const int32_t state = instance->GetLoadingState();
        live = live || state == LS_QUEUED || state == LS_LOADING || state == LS_LOADED;
    }
    m_instanceLock.Unlock();
    return live;
}

bool Resource::IsReadByRunningLoad() const
{
    const auto loading = [](const ResourceInstance* instance) { return instance->GetLoadingState() == LS_LOADING; };
    m_instanceLock.Lock();
    const bool running = std::any_of(m_createdInstances.begin(), m_createdInstances.end(), loading) ||
                         std::any_of(m_instanceCache.begin(), m_instanceCache.end(), loading);
    m_instanceLock.Unlock();
    return running;
}

ResourceInstance* Resource::NewSpareInstance()
{
    ResourceInstance* instance = NewInstanceObject(GetInstanceTypeKey());
    if (!instance)
        return nullptr;
    instance->AddRef();  // the cache's
    // Both flags are cleared while there is no master yet, so making a spare never moves this
    // master's counts.
    instance->ClearRegistered();
    instance->ClearLoadRequest();
    instance->SetMaster(this);
    instance->SetName(Name);
    instance->SetOwnerFields(nullptr, nullptr, 0);
    return instance;
}

void Resource::MaintainInstanceCache()
{
    // When another thread holds the lock this call does nothing; a later Update tries again.
    if (!m_instanceLock.TryLock(0))
        return;
    const std::size_t limit = CacheLimit();
    ResourceInstance* dropped = nullptr;
    ResourceInstance* added = nullptr;
    // With a limit of 4, 9 or more spares lose their oldest one, though only while some instance
    // is in use; 3 or fewer gain one if the master is loaded; 4 to 8 stay as they are. The gap
    // keeps a spare from being made and dropped in turn.
    if (m_instanceCache.size() > 2 * limit && m_inUseCount.load() > 0) {
        dropped = m_instanceCache.front();
        m_instanceCache.pop_front();
    } else if (GetLoadingState() == LS_LOADED && m_instanceCache.size() < limit) {
        added = NewSpareInstance();
        if (added) {
            m_instanceCache.push_back(added);
            added->AddRef();  // held across its Load below
        }
    }
    m_instanceLock.Unlock();
    // Deleting and loading take the loader's queue lock, never taken under an instance lock.
    if (dropped)
        DestroySpare(dropped);
    if (added) {
        added->Load();
        added->Release();
    }
}

void Resource::FlushCache()
{
    m_instanceLock.Lock();
    std::deque<ResourceInstance*> spares;
    // The cache is emptied under the lock and the spares destroyed after it, so no other thread
    // can take one being destroyed.
    spares.swap(m_instanceCache);
    m_instanceLock.Unlock();
    for (ResourceInstance* instance : spares)
        DestroySpare(instance);
}

void Resource::AttachInstance(ResourceInstance* instance)
{
    if (!instance)
        return;
    // An instance of another master leaves that master's list and counts first, so that only
    // this master deletes it and its counts follow it here.
    Resource* previous = instance->GetMaster();
    const bool moved = previous && previous != this;
    const bool wanted = moved && instance->ClearLoadRequest();
    // The flags must fall while the instance still points at the previous master, whose counts
    // they lower; SetRegistered and RequestLoad below raise the counts here. A requested instance
    // thus takes the previous master from 1 wanted to 0 and this one from 0 to 1.
    if (moved) {
        instance->ClearRegistered();
        previous->ForgetInstance(instance);
    }
    instance->SetMaster(this);
    instance->SetName(Name);
    instance->InstanceManager = m_manager ? m_manager->GetTypeKey() : "";
    m_instanceLock.Lock();
    m_createdInstances.push_back(instance);
    m_instanceLock.Unlock();
    instance->SetRegistered();
    if (wanted)
        instance->RequestLoad();
}

void Resource::Update()
{
    UpdateLoadable();
    if (m_keepLoaded.load()) {
        if (GetLoadingState() == LS_NONE)
            Load();
        m_idleTime.store(0.0f);
        const std::size_t limit = CacheLimit();
        const std::size_t cached = GetCachedCount();
        if (!(cached > limit && cached < 2 * limit))
            MaintainInstanceCache();
        return;
    }
    switch (GetLoadingState()) {
    case LS_NONE:
        if (m_wantedCount.load() > 0)
            Load();
        return;
    case LS_LOADED:
        if (m_wantedCount.load() != 0 || HasLiveInstance()) {
            m_idleTime.store(0.0f);
        } else {
            // The test comes before this frame's time is added. From 0, with a delay of 5 seconds
            // and frames of 0.5, the first idle frame tests 0, the eleventh tests 5.0, and the
            // twelfth tests 5.5 and unloads.
            if (m_idleTime.load() > UnloadDelay())
                Unload();
            AddSeconds(m_idleTime, float(FrameSeconds()));
        }
        MaintainInstanceCache();
        return;
    default:
        // While the resource is queued, loading or unloading, the idle time measures how long it
        // has been in transit. Past the limit it leaves the update list; onLoad or an instance's
        // RequestLoad puts it back.
        AddSeconds(m_idleTime, float(FrameSeconds()));
        if (m_idleTime.load() > kTransientLimitSeconds) {
            if (m_manager)
                m_manager->RemoveFromUpdate(this);
            m_idleTime.store(0.0f);
        }
        return;
    }
}

void Resource::MarkUsed()
{
    if (GetLoadingState() == LS_NONE)
        Load();
    SetIdleTime(0.0f);
}

void Resource::Load()
{
    m_idleTime.store(0.0f);
    if (GetLoadingState() == LS_LOADED)
        return;
    for (ResourceInstance* instance : CopyCreatedInstances()) {
        instance->Load();
        instance->Release();
    }
    ILoadable::Load();
}

void Resource::Unload()
{
    m_idleTime.store(0.0f);
    // Spares go first, then the created instances, and the master's own unload is last, so the
    // instances are asked to let go before what they depend on does.
    FlushCache();
    if (GetCachedCount() != 0)
        TESSALY_LOG_ERROR_AT("Tessaly::Resource::Unload(231)", "There was an error unloading an instance from the cache (%s)",
                       Name.c_str());
    for (ResourceInstance* instance : CopyCreatedInstances()) {
        instance->Unload();
        instance->Release();
    }
    ILoadable::Unload();
}

bool Resource::onLoad()
{
    m_idleTime.store(0.0f);
    if (m_manager)
        m_manager->AddToUpdate(this);
    MaintainInstanceCache();
    return ILoadable::onLoad();
}

bool Resource::onUnload()
{
    m_idleTime.store(0.0f);
    return ILoadable::onUnload();
}

void Resource::onLoadCancelled()
{
    ResourceLoader* loader = ResourceLoader::Instance();
    if (!loader)
        return;
    for (ResourceInstance* instance : CopyCreatedInstances()) {
        loader->Cancel(instance);
        instance->Release();
    }
}

bool Resource::onDelete()
{
    FlushCache();
    return ILoadable::onDelete();
}

bool Resource::IsUnused() const
{
    return ILoadable::IsUnused() && m_inUseCount.load() <= 0;
}

void Resource::Delete()
{
    if (IsDeleted()) {
        PluginNode::Delete();  // reports the second Delete
        return;
    }
    if (m_manager && m_manager->FindById(GetSerial()) == this) {
        m_manager->RemoveResource(GetSerial());
        return;
    }
    // Deleting one instance can let its owner give up another of this list (a holder rebinding its
    // copies to nothing): one already given back is not deleted a second time.
    const auto stillCreated = [this](ResourceInstance* instance) {
        m_instanceLock.Lock();
        const bool created = std::find(m_createdInstances.begin(), m_createdInstances.end(), instance) !=
                             m_createdInstances.end();
        m_instanceLock.Unlock();
        return created;
    };
    // The copy's references keep every pointer valid for stillCreated, including an instance that
    // an earlier pass already gave up.
    for (ResourceInstance* instance : CopyCreatedInstances()) {
        if (stillCreated(instance))
            instance->Delete();
        instance->Release();
    }
    ILoadable::Delete();
}

void Resource::CopyAttributesFrom(PluginNode* source)
{
    PluginNode::CopyAttributesFrom(source);
    // The manager field belongs to masters, so the flag is tested before the cast. Counts and
    // instance lists stay with the source.
    if (source && (source->GetFlags() & NODE_MASTER_RESOURCE))
        m_manager = static_cast<Resource*>(source)->m_manager;
}

SValue Resource::Load_f(int, SValue*)
{
    // In the other states the script call does nothing, not even zero the idle time.
    if (GetLoadingState() == LS_NONE) {
        Load();
        if (GetLoadingState() == LS_NONE)
            Load();
        m_idleTime.store(0.0f);
    }
    return SValue();
}

SValue Resource::Reload_f(int, SValue*)
{
    Reload();
    return SValue();
}

SValue Resource::GetID_f(int, SValue*)
{
    return SValue::Enum(GetSerial());
}

} // namespace Tessaly
