#include "engine/resource/ILoadable.h"

#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/app/Log.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {
namespace {

// Attribute elements of object type hold one engine-object pointer; every engine class derives
// from PluginNode first, so the pointer value is the same whatever class the element names.
PluginNode* ReadObjectSlot(const void* slot)
{
    PluginNode* held = nullptr;
    std::memcpy(&held, slot, sizeof(held));
    return held;
}

void WriteObjectSlot(void* slot, PluginNode* value)
{
    std::memcpy(slot, &value, sizeof(value));
}

ResourceInstance* AsInstance(PluginNode* node)
{
    return node && (node->GetFlags() & NODE_RESOURCE_INSTANCE) ? static_cast<ResourceInstance*>(node) : nullptr;
}

// Sets a bound instance's load request (counted once with its master); true when it was clear.
bool RequestInstance(ILoadable* instance)
{
    ResourceInstance* ri = AsInstance(instance);
    return ri && ri->RequestLoad();
}

// Clears a bound instance's load request; true when it was set.
bool UnrequestInstance(ILoadable* instance)
{
    ResourceInstance* ri = AsInstance(instance);
    return ri && ri->ClearLoadRequest();
}

void ReleaseAll(const std::vector<ILoadable*>& objects)
{
    for (ILoadable* object : objects)
        object->Release();
}

// Requests and loads every instance that was not requested yet; each holds a reference for the call.
void RequestAndLoad(const std::vector<ILoadable*>& instances)
{
    for (ILoadable* instance : instances)
        if (RequestInstance(instance))
            instance->Load();
}

void UnrequestAndUnload(const std::vector<ILoadable*>& instances)
{
    for (ILoadable* instance : instances)
        if (UnrequestInstance(instance))
            instance->Unload();
}

// The object that a bound value stands for: a new instance of a master, a copy of an instance.
ILoadable* MakeBoundObject(PluginNode* value)
{
    if (value->GetFlags() & NODE_MASTER_RESOURCE) {
        Resource* master = static_cast<Resource*>(value);
        ResourceInstance* instance = master->CreateInstance();
        if (!instance)
            TESSALY_LOG_ERROR("no instance made for %s: no instance class is registered under '%s'",
                              master->GetName().c_str(), master->GetInstanceTypeKey());
        return instance;
    }
    if (value->GetFlags() & NODE_RESOURCE_INSTANCE) {
        PluginNode* copy = value->Create();
        copy->CopyAttributesFrom(value);
        return static_cast<ILoadable*>(copy);
    }
    TESSALY_LOG_ERROR_AT("Tessaly::ILoadable::SetInstance(147)", "INVALID OBJECT");
    return nullptr;
}

} // namespace

ILoadable::~ILoadable()
{
    if (m_loadingState.load() != LS_NONE) {
        TESSALY_LOG_WARNING_AT("Tessaly::ILoadable::~ILoadable(11)", "m_loadingState != LS_NONE");
        ILoadable::onUnload();
    }
    ReleaseAllInstances();
}

int32_t ILoadable::ExchangeLoadingState(int32_t state)
{
    const int32_t old = m_loadingState.exchange(state);
    m_previousState.store(old);
    return old;
}

void ILoadable::SwapWithPreviousState()
{
    const int32_t previous = m_previousState.load();
    m_previousState.store(m_loadingState.exchange(previous));
}

std::vector<ILoadable*> ILoadable::CopyInstances() const
{
    m_instanceLock.Lock();
    std::vector<ILoadable*> copy = m_instances;
    for (ILoadable* instance : copy)
        instance->AddRef();
    m_instanceLock.Unlock();
    return copy;
}

bool ILoadable::IsIdle() const
{
    return m_loadableWork.load() == nullptr;
}

bool ILoadable::IsUnused() const
{
    return m_loadableWork.load() == nullptr && m_instanceCount.load() == 0;
}

void ILoadable::Load()
{
    if (m_loadingState.load() == LS_LOADED)
        return;
    if (ResourceLoader* loader = ResourceLoader::Instance())
        loader->Load(this, nullptr, 0);
    const std::vector<ILoadable*> copy = CopyInstances();
    const int32_t state = m_loadingState.load();
    if (state == LS_QUEUED || state == LS_LOADING)
        RequestAndLoad(copy);
    ReleaseAll(copy);
}

void ILoadable::Unload()
{
    const int32_t state = m_loadingState.load();
    if (state == LS_NONE || state == LS_UNLOADING)
        return;
    const std::vector<ILoadable*> copy = CopyInstances();
    UnrequestAndUnload(copy);
    ReleaseAll(copy);
    if (ResourceLoader* loader = ResourceLoader::Instance())
        loader->Unload(this);
}

void ILoadable::Reload()
{
    if (m_reloadPending.load() || m_loadingState.load() < LS_LOADED)
        return;
    m_reloadPending.store(true);
    if (m_loadingState.load() == LS_LOADED)
        Unload();
}

void ILoadable::FinishStateChange(int32_t newState, bool loaded)
{
    ILoadable* owner = m_owner.load();
    m_pollCount.store(0);
    m_instancesChanged.store(true);
    m_needsRecheck.store(true);
    if (owner)
        owner->MarkDirty();
    if (loaded)
        m_reloadPending.store(false);
    ExchangeLoadingState(newState);
    if (owner)
        owner->m_instancesChanged.store(true);
}

bool ILoadable::onLoad()
{
    FinishStateChange(LS_LOADED, true);
    return true;
}

bool ILoadable::onUnload()
{
    FinishStateChange(LS_NONE, false);
    if (m_loadableWork.load())
        TESSALY_LOG_ERROR_AT("Tessaly::ILoadable::onUnload(387)", "m_loadableWork is valid, loading state is %i (%s)",
                       int(m_loadingState.load()), Name.c_str());
    return true;
}

bool ILoadable::onDelete()
{
    if (m_loadableWork.load())
        TESSALY_LOG_ERROR_AT("Tessaly::ILoadable::onDelete(396)", "m_loadableWork is valid, loading state is %i (%s)",
                       int(m_loadingState.load()), Name.c_str());
    return true;
}

uint32_t ILoadable::PollOnce()
{
    const uint32_t polls = m_pollCount.load(std::memory_order_relaxed);
    m_pollCount.store(polls + 1, std::memory_order_relaxed);
    return polls;
}

void ILoadable::UpdateLoadable()
{
    // Only the main thread's update counts polls: a plain increment, not a locked one on every
    // object every frame.
    if (m_loadingState.load() == LS_NONE && PollOnce() > kPollLimit) {
        m_pollCount.store(0);
        ILoadable* owner = m_owner.load();
        if (owner && owner->GetLoadingState() == LS_LOADED) {
            TESSALY_LOG_DEBUG("Loadable unloaded, loading again: (%s)", Name.c_str());
            Load();
        }
    }
    if (!m_instancesChanged.load()) {
        if (m_needsRecheck.load()) {
            m_instanceLock.Lock();
            m_instancesNeedUpdate.store(AnyInstanceNeedsUpdate(this, false));
            m_needsRecheck.store(false);
            m_instanceLock.Unlock();
        }
        if (!m_instancesNeedUpdate.load() || m_instanceCount.load() == 0)
            return;
    }
    if (m_instanceCount.load() == 0)
        return;

    m_instanceLock.Lock();
    // An instance's update may bind or unbind instances of this object (the lock is re-entrant),
    // so the length is read again at every step.
    for (std::size_t i = 0; i < m_instances.size(); ++i)
        m_instances[i]->Update();
    if (!m_instancesChanged.load()) {
        m_instanceLock.Unlock();
        return;
    }
    const int32_t state = m_loadingState.load();
    const bool unload = state == LS_NONE;
    const bool load = state == LS_LOADING || state == LS_LOADED;
    std::vector<ILoadable*> pass;
    if (load || unload)
        pass = CopyInstances();  // the lock is re-entrant
    m_instanceLock.Unlock();
    m_instancesChanged.store(false);
    // The requests run after the lock is released: an instance's Load or Unload takes the loader's
    // queue lock, which the loader's main-thread passes hold while they take instance locks.
    if (unload)
        UnrequestAndUnload(pass);
    else if (load)
        RequestAndLoad(pass);
    ReleaseAll(pass);
}

bool ILoadable::AnyInstanceNeedsUpdate(ILoadable* object, bool forced)
{
    if (!object)
        return false;
    if (!forced && !object->m_needsRecheck.load())
        return object->m_instancesNeedUpdate.load();
    object->m_instancesNeedUpdate.store(false);
    bool answer = false;
    object->m_instanceLock.Lock();
    for (std::size_t i = 0; i < object->m_instances.size() && !answer; ++i) {
        ILoadable* instance = object->m_instances[i];
        answer = instance->m_needsUpdate.load() || AnyInstanceNeedsUpdate(instance, true);
    }
    object->m_instanceLock.Unlock();
    object->m_instancesNeedUpdate.store(answer);
    object->m_needsRecheck.store(false);
    return answer;
}

bool ILoadable::AllInstancesIdle(ILoadable* object, int depth)
{
    if (!object)
        return true;
    ResourceLoader* loader = ResourceLoader::Instance();
    bool idle = true;
    object->m_instanceLock.Lock();
    for (std::size_t i = 0; i < object->m_instances.size() && idle; ++i) {
        ILoadable* instance = object->m_instances[i];
        if ((loader && loader->IsPending(instance)) || depth + 1 > kIdleDepthLimit ||
            !AllInstancesIdle(instance, depth + 1))
            idle = false;
    }
    object->m_instanceLock.Unlock();
    return idle;
}

void ILoadable::SetOwnerFields(ILoadable* owner, const AttributeDescriptor* attribute, int32_t index)
{
    m_owner.store(owner);
    m_ownerAttribute.store(attribute);
    m_ownerIndex.store(index);
}

void ILoadable::SetInstance(ILoadable* owner, void* slot, const AttributeDescriptor* attribute, int index,
                            PluginNode* value)
{
    if (!owner || !slot)
        return;
    // Binding the very instance the slot holds: a temporary copy stands for it, because clearing
    // the slot below gives the original up.
    PluginNode* temporary = nullptr;
    if (AsInstance(value) && value == ReadObjectSlot(slot)) {
        temporary = value->Create();
        temporary->CopyAttributesFrom(value);
        value = temporary;
    }
    if (!value || ReadObjectSlot(slot))
        ClearInstanceSlot(owner, slot);
    if (!value)
        return;
    ILoadable* bound = MakeBoundObject(value);
    if (temporary)
        temporary->Delete();
    if (!bound)
        return;

    bool request = false;
    owner->m_instanceLock.Lock();
    WriteObjectSlot(slot, bound);
    bound->SetOwnerFields(owner, attribute, index);
    bound->AddRef();
    owner->m_instances.push_back(bound);
    owner->m_instanceCount.fetch_add(1);
    owner->m_instancesChanged.store(true);
    // The owner asks again whether an instance wants stepping every frame (a polled instance).
    owner->m_needsRecheck.store(true);
    const int32_t state = owner->m_loadingState.load();
    if (state == LS_LOADING || state == LS_LOADED) {
        request = true;
        bound->AddRef();
    }
    owner->m_instanceLock.Unlock();
    if (request) {
        if (RequestInstance(bound))
            bound->Load();
        bound->Release();
    }
}

void ILoadable::ClearInstanceSlot(ILoadable* owner, void* slot)
{
    PluginNode* held = ReadObjectSlot(slot);
    ILoadable* found = nullptr;
    if (owner && held) {
        owner->m_instanceLock.Lock();
        auto it = std::find_if(owner->m_instances.begin(), owner->m_instances.end(),
                               [held](ILoadable* instance) { return static_cast<PluginNode*>(instance) == held; });
        if (it != owner->m_instances.end()) {
            found = *it;
            owner->m_instanceCount.fetch_sub(1);
            owner->m_instances.erase(it);
            owner->m_instancesChanged.store(true);
            owner->m_needsRecheck.store(true);
        }
        owner->m_instanceLock.Unlock();
    }
    if (found) {
        if (ILoadable* ownersOwner = owner->m_owner.load())
            ownersOwner->MarkDirty();
        if (ResourceInstance* instance = AsInstance(found))
            instance->onRelease();
        found->SetOwnerFields(nullptr, nullptr, 0);
        found->Delete();
        found->Release();
    }
    WriteObjectSlot(slot, nullptr);
}

void ILoadable::UnsetInstance(ILoadable* owner, ILoadable* instance)
{
    if (!instance)
        return;
    const AttributeDescriptor* attribute = instance->m_ownerAttribute.load();
    if (!attribute || !owner) {
        PluginNode* temporarySlot = instance;
        ClearInstanceSlot(owner, &temporarySlot);
        return;
    }
    const int index = instance->m_ownerIndex.load();
    Scriptable::StoreAttributeValue(SValue(int32_t(0)), *attribute, owner, index);
    if (Scriptable::GetAttributeValue(owner, attribute->name.c_str(), index).GetObject())
        TESSALY_LOG_ERROR_AT("Tessaly::ILoadable::UnsetInstance(220)", "Error clearing attribute %s (%s)",
                       attribute->name.c_str(), instance->TypeName.c_str());
}

void ILoadable::ReleaseAllInstances()
{
    m_instanceLock.Lock();
    std::vector<ILoadable*> former;
    former.swap(m_instances);
    m_instanceCount.store(0);
    m_instancesChanged.store(true);
    m_needsRecheck.store(true);
    m_instanceLock.Unlock();
    if (ILoadable* owner = m_owner.load())
        owner->MarkDirty();
    for (ILoadable* instance : former) {
        if (ResourceInstance* ri = AsInstance(instance))
            ri->onRelease();
        instance->SetOwnerFields(nullptr, nullptr, 0);
        instance->Delete();
        instance->Release();
    }
}

void ILoadable::MarkDirty()
{
    for (ILoadable* object = this; object; object = object->m_owner.load())
        object->m_needsRecheck.store(true);
}

bool ILoadable::WaitUntilLoaded(uint32_t stepMs, uint32_t limitMs)
{
    const uint32_t start = platform::MillisecondTicks();
    for (;;) {
        const int32_t state = m_loadingState.load();
        if (state == LS_NONE || state == LS_LOADED)
            return true;
        const uint32_t waited = platform::MillisecondTicks() - start;
        if (waited >= limitMs) {
            TESSALY_LOG_WARNING("gave up waiting for %s (%s) after %u ms; its loading state is %i", Name.c_str(),
                                TypeName.c_str(), waited, int(state));
            return false;
        }
        platform::SleepMilliseconds(std::min(stepMs, limitMs - waited));
    }
}

void ILoadable::DestroyNow()
{
    if (m_destroyed.exchange(true)) {
        PluginNode::Delete();  // reports the second Delete
        return;
    }
    if (m_loadingState.load() != LS_NONE)
        onUnload();
    TESSALY_LOG_DEBUG("Deleting %s", Name.c_str());
    onDelete();
    MarkDeleted();
    EndDelete();
}

void ILoadable::Delete()
{
    if (IsDeleted()) {
        PluginNode::Delete();  // reports the second Delete
        return;
    }
    ReleaseAllInstances();
    if (ILoadable* owner = m_owner.exchange(nullptr)) {
        // The owner's attribute callback unbinds this object and calls Delete again.
        UnsetInstance(owner, this);
        return;
    }
    // The mark decides in one step which of two Delete calls running at once hands the object
    // over (the check above is only the common case): the other reports a second Delete.
    if (!MarkDeleted()) {
        PluginNode::Delete();
        return;
    }
    // Holders let go of it now; the loader destroys it once none holds it.
    if (ResourceLoader* loader = ResourceLoader::Instance())
        loader->Delete(this);
    else
        DestroyNow();
}

} // namespace Tessaly
