/*
 * Keeps a set of named resource masters, fills it from an XML file at start, and steps the ones on
 * its update list at a rate set by the manager's place in the start order. Instances and nested
 * attribute values read from the file wait in two lists until onAllPluginsInit attaches and binds
 * them, since their masters may belong to another manager. The manager's lock guards the resource
 * lists; Update, Stop and UnloadUnused collect objects under it and delete, step or unload them
 * after letting go. AddToUpdate and RemoveFromUpdate do not wait for a busy lock: they leave a job
 * that repeats the change later. Removal takes the name away at once and the object at the next
 * Update.
 */
#include "engine/resource/ResourceManager.h"

#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/IXML.h"
#include "engine/resource/ObjectXML.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/ValueType.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "engine/runtime/threads/IThreadJob.h"
#include "engine/runtime/threads/JobManager.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {
namespace {

// The index the next started manager gets; handed out by Start under the started list's lock.
std::atomic<int32_t> g_startCounter{1};
// Moved on only by the manager with index 1; the others compare their index with it in Update.
std::atomic<uint32_t> g_frameCounter{1};

// The managers in start order; a manager leaves the list when it is destroyed.
struct StartedList {
    // Separate from the managers' own locks; held only while the list is read or changed.
    std::mutex lock;
    std::vector<ResourceManager*> managers;
};

StartedList& Started()
{
    static StartedList* started = new StartedList();  // outlives every manager
    return *started;
}

// 'A' to 'Z' only become lower case.
std::string LowerAscii(const char* text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

// The resource whose keep flag counts for `resource`: the topmost master up its owner chain.
const Resource* KeepFlagHolder(const Resource* resource)
{
    const Resource* holder = resource;
    // The walk goes on to the end of the chain, so the last master met counts, not the nearest. If
    // a resource belongs to master A and A to master B, B's flag decides; with no master above it,
    // the resource's own flag does.
    for (ILoadable* owner = resource->GetOwner(); owner; owner = owner->GetOwner())
        if (owner->GetFlags() & NODE_MASTER_RESOURCE)
            holder = static_cast<const Resource*>(owner);
    return holder;
}

// The started manager registered under `key`, or null.
ResourceManager* FindManager(const char* key)
{
    // The cast also turns a key that names some other kind of plug-in into null.
    return dynamic_cast<ResourceManager*>(Plugins::FindRegistered(key));
}

// Removes the first match only, which is enough for the update list because AddToUpdate refuses
// duplicates. A value that is not in the list is no error.
template <typename T>
void EraseValue(std::vector<T*>& list, const T* value)
{
    auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end())
        list.erase(it);
}

} // namespace

namespace ResourceManagerTasks {

// A list change that found the manager's lock busy; it holds a reference to the resource and is
// dropped when a newer change of the same resource has been asked for since.
class ListJob : public IThreadJob {
public:
    ListJob(Resource* resource, int32_t generation) : resource_(resource), generation_(generation)
    {
        resource_->AddRef();
    }
    // Releasing here rather than in Execute gives the reference back for jobs that DropDeferred
    // deletes without running.
    ~ListJob() override { resource_->Release(); }

protected:
    // Both list changes draw a new generation from the resource before they try the lock. If an
    // add draws 5 and finds the lock busy, and a removal then draws 6, the add's job sees 6
    // instead of 5 and does nothing, so the later request wins whatever order the jobs run in.
    bool Current() const
    {
        return !resource_->IsDeleted() && resource_->GetUpdateGeneration() == generation_ && resource_->GetManager();
    }

    Resource* resource_;
    int32_t generation_;
};

// Repeats AddToUpdate once the lock may be free. The loading state is read again because the
// resource may have been unloaded while the job waited, and then it stays off the list.
class AddToUpdateJob : public ListJob {
public:
    using ListJob::ListJob;
    void Execute() override
    {
        const int32_t state = resource_->GetLoadingState();
        if (Current() && state != LS_NONE && state != LS_UNLOADING)
            resource_->GetManager()->AddToUpdate(resource_);
    }
};

// Repeats RemoveFromUpdate, but only if the resource is still unwanted and unloaded or unloading;
// one that was wanted or loaded again in the meantime keeps its place.
class RemoveFromUpdateJob : public ListJob {
public:
    using ListJob::ListJob;
    void Execute() override
    {
        const int32_t state = resource_->GetLoadingState();
        if (Current() && resource_->GetWantedCount() == 0 && (state == LS_NONE || state == LS_UNLOADING))
            resource_->GetManager()->RemoveFromUpdate(resource_);
    }
};

} // namespace ResourceManagerTasks

// Leaves the started list first, so StartedManagers stops handing out this manager before its
// members are taken apart. The update list holds no references and is just cleared; the pending
// bindings and the deferred jobs do hold some and have to give them back.
ResourceManager::~ResourceManager()
{
    {
        StartedList& started = Started();
        std::lock_guard<std::mutex> lock(started.lock);
        EraseValue(started.managers, static_cast<const ResourceManager*>(this));
    }
    m_updateList.clear();
    ReleaseEntries(m_pendingBindings);
    DropDeferred();
}

// Returns a copy, so the caller can walk it without the lock. The copy holds no references and
// does not keep a manager alive.
std::vector<ResourceManager*> ResourceManager::StartedManagers()
{
    StartedList& started = Started();
    std::lock_guard<std::mutex> lock(started.lock);
    return started.managers;
}

void ResourceManager::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareMethod(key, "Find", "(STRING)", "OBJECT", 1, &ResourceManager::Find_f);
    DeclareMethod(key, "List", "(STRING)", "VOID", 1, &ResourceManager::List_f);
    DeclareMethod(key, "GetCount", "()", "INT", 0, &ResourceManager::GetCount_f);
    DeclareMethod(key, "GetResource", "(INT)", "OBJECT", 1, &ResourceManager::GetResource_f);
}

void ResourceManager::Start()
{
    {
        StartedList& started = Started();
        std::lock_guard<std::mutex> lock(started.lock);
        // The first manager started while none lives begins the count again (a program that
        // deleted its tree and built another): index 1 steps every frame and counts the frames.
        if (started.managers.empty()) {
            g_startCounter.store(1);
            g_frameCounter.store(1);
        }
        // A manager that is started again draws a new index, while the test below keeps it from
        // being listed twice.
        m_managerIndex = g_startCounter.fetch_add(1);
        if (std::find(started.managers.begin(), started.managers.end(), this) == started.managers.end())
            started.managers.push_back(this);
    }
    // Cleared before the file is read, because loading can replace a resource through
    // RemoveResource, which picks queued or immediate deletion by this flag.
    stopped_.store(false);
    PluginNode::Start();
    LoadResourceFile();
}

void ResourceManager::LoadResourceFile()
{
    if (!HasResourceFile())
        return;
    IXML* xml = IXML::Instance();
    if (!xml) {
        TESSALY_LOG_ERROR("No XML service to read the resource file of %s", GetTypeKey());
        return;
    }
    // A resource type of "texture" gives "resources/texture.xml".
    const std::string path = Format("resources/%s.xml", GetResourceType());
    ITiXMLDoc* document = xml->LoadDocument(path.c_str());
    int count = 0;
    for (IXMLElement* node = document->FirstChildElement(nullptr); node; node = node->NextSiblingElement()) {
        int depth = 0;
        PluginNode* object = LoadObject(node, depth);
        if (!object)
            continue;
        // Counts top-level objects only. Nested ones are made inside LoadObject and are neither
        // counted nor offered their UserXML here.
        ++count;
        if (IXMLElement* user = node->FirstChildElement("UserXML"))
            object->LoadUserXML(user);
    }
    xml->CloseDocument(document);
    TESSALY_LOG_INFO("%s read %s: %d objects", GetTypeKey(), path.c_str(), count);
}

// Makes the object an element describes and, by recursion, those nested in its attributes. An
// instance is created afresh and listed to wait for its master; a master is found or created in
// this manager; any other kind gives null. Nested objects are not assigned here but recorded as
// bindings, because an instance can only be bound once it has a master.
PluginNode* ResourceManager::LoadObject(IXMLElement* element, int& depth)
{
    ObjectXML::Identity identity;
    if (!ObjectXML::FindIdentity(element, depth, identity))
        return nullptr;
    PluginNode* object = nullptr;
    const uint32_t kind = identity.prototype->GetFlags();
    if (kind & NODE_RESOURCE_INSTANCE) {
        object = Plugins::CreateByTypeKey(identity.typeKey);
        if (object) {
            object->SetName(EngineString(identity.name.c_str()));
            ScopedLock lock(*this);
            m_awaitingMaster.push_back(static_cast<ResourceInstance*>(object));
        }
    } else if (kind & NODE_MASTER_RESOURCE) {
        // A master already present under this name and type is returned as it is, so a second
        // element for it writes its attributes to the same object.
        object = GetOrCreate(identity.typeKey.c_str(), identity.name.c_str());
    }
    if (!object)
        return nullptr;
    // The nested object is loaded before its binding is recorded, so inner bindings come first:
    // with C inside B inside A, the list gets C into B, then B into A. The entry holds a reference
    // to both ends until ReleaseEntries. A nested element that gave no object is recorded with
    // null, which ApplyBinding skips. The lock is taken after the recursion, so it is not held
    // while objects are created.
    ObjectXML::ReadAttributeElements(
        element, object, [&](IXMLElement* child, const AttributeDescriptor& attribute, int index) {
            int nestedDepth = depth + 1;
            PluginNode* nested = LoadObject(child, nestedDepth);
            object->AddRef();
            if (nested)
                nested->AddRef();
            ScopedLock lock(*this);
            m_pendingBindings.push_back(NamedEntry{object, attribute.name, index, nested});
        });
    // Runs with the plain attributes read but the nested objects still unbound; those follow in
    // onAllPluginsInit.
    object->onCreated();
    return object;
}

void ResourceManager::SaveObject(IXML* xml, IXMLElement* element, PluginNode* object)
{
    if (xml)
        ObjectXML::SaveObject(*xml, element, object, ObjectXML::NestedObjects::SaveableOnly);
}

// Instances still waiting for a master count as content, so a manager whose file held nothing else
// is not empty until they have been taken.
bool ResourceManager::IsEmpty()
{
    ScopedFreeze freeze(*this);
    return m_awaitingMaster.empty() && m_resources.empty();
}

// Swaps both lists out whole under one lock; a second call finds nothing. The references in the
// entries pass to the caller, who has to end with ReleaseEntries.
void ResourceManager::TakeFileLists(std::vector<ResourceInstance*>& awaiting, std::vector<NamedEntry>& bindings)
{
    ScopedLock lock(*this);
    awaiting.swap(m_awaitingMaster);
    bindings.swap(m_pendingBindings);
}

// Gives back the references LoadObject took for each entry. The list is emptied, so a second call
// releases nothing twice.
void ResourceManager::ReleaseEntries(std::vector<NamedEntry>& bindings)
{
    for (NamedEntry& entry : bindings) {
        if (entry.object)
            entry.object->Release();
        if (entry.owner)
            entry.owner->Release();
    }
    bindings.clear();
}

void ResourceManager::onAllPluginsInit()
{
    std::vector<ResourceInstance*> awaiting;
    std::vector<NamedEntry> bindings;
    TakeFileLists(awaiting, bindings);
    if (awaiting.empty()) {
        // Nothing was attached, so nothing is bound; the entries are freed all the same.
        ReleaseEntries(bindings);
        return;
    }
    // Every instance is attached or deleted before a binding is applied, because ApplyBinding
    // refuses an instance without a master. The instance names its manager itself, which may be a
    // different one from this, and its master is the resource that bears the instance's own name.
    for (ResourceInstance* instance : awaiting) {
        ResourceManager* manager = FindManager(instance->InstanceManager.c_str());
        Resource* master = manager ? manager->FindResource(instance->GetName().c_str()) : nullptr;
        if (master) {
            master->AttachInstance(instance);
            continue;
        }
        if (manager)
            TESSALY_LOG_WARNING_AT("Tessaly::ResourceManager::onAllPluginsInit(93)", "Resource not found: %s",
                                   instance->GetName().c_str());
        else
            TESSALY_LOG_WARNING_AT("Tessaly::ResourceManager::onAllPluginsInit(93)", "ResourceManager not found: %s",
                                   instance->InstanceManager.c_str());
        // No master was found, so the instance goes. A binding of it into a living owner then ends
        // in ApplyBinding's warning, and the attribute is left unset.
        instance->SetDestroyOnDelete(true);
        instance->Delete();
    }
    for (const NamedEntry& entry : bindings)
        ApplyBinding(entry);
    ReleaseEntries(bindings);
}

void ResourceManager::ApplyBinding(const NamedEntry& entry)
{
    PluginNode* object = entry.object;
    // A null object comes from a nested element that could not be loaded; it is passed over
    // without a warning, as is an owner deleted in the meantime.
    if (!object || !entry.owner || entry.owner->IsDeleted())
        return;
    // The entry's reference keeps a destroyed instance readable; destroyed, it has no master.
    const bool instance = (object->GetFlags() & NODE_RESOURCE_INSTANCE) != 0;
    // A master only has to be undeleted; an instance needs a master as well.
    const bool bindable = !object->IsDeleted() &&
                          (!instance || static_cast<ResourceInstance*>(object)->GetMaster() != nullptr);
    if (!bindable) {
        TESSALY_LOG_WARNING_AT("Tessaly::ResourceManager::onAllPluginsInit(123)", "Instance master is NULL: %s (in %s)",
                               entry.attribute.c_str(), entry.owner->GetName().c_str());
        return;
    }
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(object)), entry.owner, entry.attribute.c_str(),
                                  entry.index);
}

// The caller holds the lock or a freeze. A resource waiting in the delete queue is still found
// here, although its name is already gone, until Unlist takes it out.
Resource* ResourceManager::FindListed(uint32_t serial) const
{
    auto it = m_bySerial.find(serial);
    return it == m_bySerial.end() ? nullptr : it->second;
}

// A plain name is an exact lookup. A leading '*' asks for the first resource whose name contains
// the rest, case included: "*rock" finds "big_rock_02", and "*" alone matches the first resource
// in the list. The search is linear in that case. No reference is added for the caller.
Resource* ResourceManager::FindResource(const char* name)
{
    if (!name)
        return nullptr;
    ScopedFreeze freeze(*this);
    if (name[0] == '*') {
        for (Resource* resource : m_resources)
            if (std::strstr(resource->GetName().c_str(), name + 1))
                return resource;
        return nullptr;
    }
    auto it = m_nameMap.find(name);
    return it == m_nameMap.end() ? nullptr : FindListed(it->second);
}

Resource* ResourceManager::FindById(uint32_t serial)
{
    ScopedFreeze freeze(*this);
    return FindListed(serial);
}

void ResourceManager::RemoveResource(uint32_t serial)
{
    Resource* unlisted = nullptr;
    {
        ScopedLock lock(*this);
        Resource* resource = FindListed(serial);
        if (!resource)
            return;
        // A newer resource of the same name keeps its entry.
        auto named = m_nameMap.find(resource->GetName().c_str());
        if (named != m_nameMap.end() && named->second == serial)
            m_nameMap.erase(named);
        // While the manager runs, only the serial is queued and Update does the rest. After Stop
        // the resource is unlisted here, but deleted below, once the lock is released.
        if (!stopped_.load()) {
            m_deleteQueue.push_back(serial);
            return;
        }
        Unlist(resource);
        unlisted = resource;
    }
    DeleteUnlisted({unlisted});
}

// Called under the manager's lock, after RemoveResource has dealt with the name. The serial goes
// into m_unlisted so that AddToUpdate turns the resource away during the gap between leaving the
// lists and being marked deleted.
void ResourceManager::Unlist(Resource* resource)
{
    EraseValue(m_updateList, resource);
    EraseValue(m_resources, resource);
    m_bySerial.erase(resource->GetSerial());
    m_unlisted.push_back(resource->GetSerial());
}

// Called without the manager's lock, because Delete goes to the loader, whose unload pass may want
// this lock while it holds its own.
void ResourceManager::DeleteUnlisted(const std::vector<Resource*>& unlisted)
{
    if (unlisted.empty())
        return;
    // Read first: a resource without a loader to hand it to is destroyed by its Delete.
    std::vector<uint32_t> serials;
    for (Resource* resource : unlisted)
        serials.push_back(resource->GetSerial());
    for (Resource* resource : unlisted)
        resource->Delete();
    // The serials are forgotten only after the Delete calls; from then on IsDeleted makes
    // AddToUpdate refuse. Forgetting them earlier would let a finishing load put a dying resource
    // back on the list.
    ScopedLock lock(*this);
    for (uint32_t serial : serials)
        std::erase(m_unlisted, serial);
}

Resource* ResourceManager::GetOrCreate(const char* typeKey, const char* name)
{
    if (children_.empty() || !name || !name[0])
        return nullptr;
    std::string key = typeKey ? typeKey : "";
    // Without a type key, the first child that is a master prototype decides the type.
    if (key.empty()) {
        for (const auto& [childKey, child] : children_) {
            if (child && (child->GetFlags() & NODE_MASTER_RESOURCE)) {
                key = childKey;
                break;
            }
        }
        if (key.empty())
            return nullptr;
    }
    // A resource of the same name but another type is given up and replaced. RemoveResource frees
    // the name at once, so the new one can take it although the old one still awaits deletion.
    if (Resource* found = FindResource(name)) {
        if (std::strcmp(found->GetTypeNameText().c_str(), key.c_str()) == 0)
            return found;
        RemoveResource(found->GetSerial());
    }
    auto prototype = children_.find(key);
    if (prototype == children_.end() || !prototype->second ||
        !(prototype->second->GetFlags() & NODE_MASTER_RESOURCE))
        return nullptr;
    // The new resource is a copy made by the prototype. It gets its manager before Start and
    // onCreated run, so both can reach it, and is listed last, so lookups do not find it half set
    // up.
    auto* resource = static_cast<Resource*>(prototype->second->Create());
    resource->SetManager(this);
    resource->Start();
    resource->SetName(EngineString(name));
    resource->onCreated();
    AddResource(resource, name);
    return resource;
}

void ResourceManager::AddResource(Resource* resource, const char* name)
{
    if (!resource)
        return;
    resource->SetManager(this);
    resource->SetName(EngineString(name));
    ScopedLock lock(*this);
    m_resources.push_back(resource);
    m_bySerial[resource->GetSerial()] = resource;
    // The newest resource of a name owns the entry. If "oak" has serial 7 and another "oak" with
    // serial 9 is added, the name leads to 9 while 7 stays reachable by serial; removing 7 leaves
    // the entry alone because it holds 9.
    m_nameMap[resource->GetName().c_str()] = resource->GetSerial();
}

// Name and map change under one lock, so a lookup cannot see them disagree. The old entry goes
// only if it points at this resource, and a resource this manager does not list just gets the new
// name.
void ResourceManager::RenameResource(Resource* resource, const char* name)
{
    if (!resource || !name)
        return;
    ScopedLock lock(*this);
    const uint32_t serial = resource->GetSerial();
    const bool listed = FindListed(serial) == resource;
    if (listed) {
        auto named = m_nameMap.find(resource->GetName().c_str());
        if (named != m_nameMap.end() && named->second == serial)
            m_nameMap.erase(named);
    }
    resource->SetName(EngineString(name));
    if (listed)
        m_nameMap[resource->GetName().c_str()] = serial;
}

// Takes ownership of the job. Without a job manager it is kept until the next Update. That list
// has its own mutex, because jobs are made exactly when the manager's lock is busy.
void ResourceManager::Defer(IThreadJob* job)
{
    if (JobManager* jobs = JobManager::Instance()) {
        jobs->AddJob(job);
        return;
    }
    std::lock_guard<std::mutex> lock(deferredLock_);
    deferred_.push_back(job);
}

// The jobs are swapped out first, so their destructors, which release resources, run with
// deferredLock_ free.
void ResourceManager::DropDeferred()
{
    std::vector<IThreadJob*> jobs;
    {
        std::lock_guard<std::mutex> lock(deferredLock_);
        jobs.swap(deferred_);
    }
    for (IThreadJob* job : jobs)
        delete job;
}

void ResourceManager::Delete()
{
    DropDeferred();
    PluginNode::Delete();
}

// The swap lets a job defer itself again: Defer takes deferredLock_, which is not recursive, and
// the new job waits for the next Update instead of growing the list being walked. Update calls
// this with the manager's lock held and the jobs try that lock again, so its owner has to be able
// to re-enter it.
void ResourceManager::RunDeferred()
{
    std::vector<IThreadJob*> jobs;
    {
        std::lock_guard<std::mutex> lock(deferredLock_);
        jobs.swap(deferred_);
    }
    for (IThreadJob* job : jobs) {
        job->Execute();
        delete job;
    }
}

void ResourceManager::AddToUpdate(Resource* resource)
{
    if (!resource)
        return;
    // Drawn before the lock is tried, so older jobs for this resource are outdated even when this
    // change has to be deferred itself.
    const int32_t generation = resource->NextUpdateGeneration();
    if (!TryLock(0)) {
        platform::SleepMilliseconds(1);
        Defer(new ResourceManagerTasks::AddToUpdateJob(resource, generation));
        return;
    }
    // A resource given up since (its manager gave it up while its load ran on a loader thread, whose
    // end asks for the list) stays off: the list holds no reference, and the loader destroys it.
    // The manager unlists it under this lock and keeps its serial until it is marked deleted, so no
    // request slips between.
    const uint32_t serial = resource->GetSerial();
    const bool givenUp = std::find(m_unlisted.begin(), m_unlisted.end(), serial) != m_unlisted.end();
    if (givenUp || resource->IsDeleted()) {
        Unlock();
        return;
    }
    // Keeps each resource on the list once, so it is stepped once a pass and a single erase
    // removes it.
    if (std::find(m_updateList.begin(), m_updateList.end(), resource) == m_updateList.end())
        m_updateList.push_back(resource);
    Unlock();
    // Asked for after Unlock, so this function does not enter the loader with its own hold on the
    // lock.
    if (resource->GetLoadingState() == LS_NONE)
        resource->Load();
}

void ResourceManager::RemoveFromUpdate(Resource* resource)
{
    if (!resource)
        return;
    // The new generation also cancels an add that is still waiting as a job.
    const int32_t generation = resource->NextUpdateGeneration();
    if (!TryLock(0)) {
        platform::SleepMilliseconds(1);
        Defer(new ResourceManagerTasks::RemoveFromUpdateJob(resource, generation));
        return;
    }
    EraseValue(m_updateList, resource);
    Unlock();
}

void ResourceManager::Update()
{
    if (m_managerIndex == 1)
        g_frameCounter.fetch_add(1);
    // A busy lock skips the whole step; queued deletions and deferred jobs stay for the next
    // frame. The frame has been counted by then, so the other managers keep their rhythm.
    if (!TryLock(0))
        return;
    RunDeferred();
    std::vector<Resource*> givenUp;
    while (!m_deleteQueue.empty()) {
        // Looked up again by serial: one that was queued twice, or whose resource has left the
        // lists since, finds nothing and is dropped.
        if (Resource* resource = FindListed(m_deleteQueue.front())) {
            Unlist(resource);
            givenUp.push_back(resource);
        }
        m_deleteQueue.pop_front();
    }
    // A manager that was never started steps its resources every frame.
    std::vector<Resource*> stepped;
    // Spreads the stepping over frames: the manager with index 3 steps when the counter reads 3,
    // 6, 9, one frame in three. The first test also keeps an index of 0 out of the division.
    if (m_managerIndex <= 1 || g_frameCounter.load() % uint32_t(m_managerIndex) == 0) {
        stepped = m_updateList;
        ++m_stepCount;
    }
    // The update list holds no references, so they are taken before the lock is released;
    // otherwise a resource could be destroyed between Unlock and its step. Working on a copy also
    // lets a step change the update list. Resources given up above were unlisted before the copy
    // and are not in it.
    for (Resource* resource : stepped)
        resource->AddRef();
    Unlock();
    DeleteUnlisted(givenUp);
    // Outside the manager's lock: a resource's step loads and drops spare instances through the
    // loader, whose unload pass may take this manager's lock (the physics manager's, when a
    // terrain drops its heightfield body) while it holds the loader's queue lock.
    for (Resource* resource : stepped) {
        resource->Update();
        resource->Release();
    }
}

void ResourceManager::Stop()
{
    // Set first, so a RemoveResource from now on deletes directly instead of queueing for an
    // Update that may not come.
    stopped_.store(true);
    std::vector<ResourceInstance*> awaiting;
    std::vector<NamedEntry> bindings;
    TakeFileLists(awaiting, bindings);
    ReleaseEntries(bindings);
    std::vector<Resource*> resources;
    {
        ScopedLock lock(*this);
        m_updateList.clear();
        // Resources with a queued removal are still in this list and are deleted below with the
        // rest; their serials left in the delete queue find nothing afterwards.
        resources.swap(m_resources);
        m_bySerial.clear();
        m_nameMap.clear();
    }
    // Deleting hands the objects to the loader, which takes its queue lock; the loader's unload
    // pass calls into managers (a terrain's unload takes the physics manager's lock) under that
    // lock, so nothing is deleted here under the manager's own lock.
    for (ResourceInstance* instance : awaiting)
        instance->Delete();
    for (Resource* resource : resources) {
        resource->SetKeepLoaded(false);
        resource->Delete();
    }
}

// Goes by the keep flag alone: everything on the update list whose topmost master is not kept
// loaded is unloaded. A resource under a kept master stays, whatever its own flag says. The
// references hold the resources between releasing the lock and unloading them.
void ResourceManager::UnloadUnused()
{
    std::vector<Resource*> unused;
    {
        ScopedLock lock(*this);
        for (Resource* resource : m_updateList)
            if (!KeepFlagHolder(resource)->IsKeepLoaded()) {
                resource->AddRef();
                unused.push_back(resource);
            }
    }
    // Unloading hands each to the loader, outside this lock (see DeleteUnlisted).
    for (Resource* resource : unused) {
        resource->Unload();
        resource->Release();
    }
}

void ResourceManager::ReloadAll()
{
    ScopedFreeze freeze(*this);
    // Walks by index and reads the size each time, so the loop stays valid if a Reload appends to
    // the list, where an iterator would not.
    for (std::size_t i = 0; i < m_updateList.size(); ++i)
        m_updateList[i]->Reload();
}

// Sets the keep flag of every listed resource anew: matching ones are loaded if needed and kept,
// the others lose the flag and become open to UnloadUnused. The match is a substring test that
// ignores ASCII case, so "TREE" matches "oak_tree_01"; a null or empty pattern matches everything.
void ResourceManager::MarkByName(const char* pattern)
{
    const std::string lowered = pattern ? LowerAscii(pattern) : std::string();
    ScopedFreeze freeze(*this);
    for (Resource* resource : m_resources) {
        const bool match = !pattern || LowerAscii(resource->GetName().c_str()).find(lowered) != std::string::npos;
        if (match) {
            if (resource->GetLoadingState() == LS_NONE)
                resource->Load();
            resource->SetIdleTime(0.0f);
        }
        resource->SetKeepLoaded(match);
    }
}

std::size_t ResourceManager::GetResourceCount()
{
    ScopedFreeze freeze(*this);
    return m_resources.size();
}

// Positions shift when an earlier resource is unlisted, so one is good only until the list
// changes.
Resource* ResourceManager::GetResourceAt(std::size_t position)
{
    ScopedFreeze freeze(*this);
    return position < m_resources.size() ? m_resources[position] : nullptr;
}

std::size_t ResourceManager::GetAwaitingMasterCount()
{
    ScopedFreeze freeze(*this);
    return m_awaitingMaster.size();
}

std::size_t ResourceManager::GetPendingBindingCount()
{
    ScopedFreeze freeze(*this);
    return m_pendingBindings.size();
}

// Lets scripts reach a resource as a member named after it. The descriptor carries the serial as
// its id, and GetDynamicMemberValue finds the resource again by it. A serial too large for int32_t
// becomes a negative id and turns back into the same serial when cast to uint32_t.
AttributeDescriptor ResourceManager::GetDynamicMemberByName(const char* name)
{
    Resource* resource = FindResource(name);
    if (!resource)
        return AttributeDescriptor();
    AttributeDescriptor member(TYPE_OBJECT, name, 0, 1);
    member.id = int32_t(resource->GetSerial());
    return member;
}

AttributeDescriptor ResourceManager::GetDynamicMemberById(int32_t id)
{
    Resource* resource = FindById(uint32_t(id));
    if (!resource)
        return AttributeDescriptor();
    AttributeDescriptor member(TYPE_OBJECT, resource->GetName().c_str(), 0, 1);
    member.id = id;
    return member;
}

// The resource may have gone since its descriptor was made; the value is then empty.
SValue ResourceManager::GetDynamicMemberValue(int32_t id, int)
{
    Resource* resource = FindById(uint32_t(id));
    return resource ? SValue(static_cast<Scriptable*>(resource)) : SValue();
}

void ResourceManager::SetDynamicMemberValue(int32_t, const SValue&, int)
{
    // Resources are read-only members of their manager.
}

// A string is looked up by name, including the '*' form, and any other value is taken as a serial.
// A miss answers a null object, a call without arguments the integer 0.
SValue ResourceManager::Find_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(int32_t(0));
    Resource* found = argv[0].Type() == TYPE_STRING ? FindResource(argv[0].GetString().c_str())
                                                    : FindById(uint32_t(argv[0].ToInt()));
    return SValue(static_cast<Scriptable*>(found));
}

SValue ResourceManager::List_f(int, SValue*)
{
    return SValue(int32_t(0));
}

SValue ResourceManager::GetCount_f(int, SValue*)
{
    return SValue::Enum(uint32_t(GetResourceCount()));
}

SValue ResourceManager::GetResource_f(int argc, SValue* argv)
{
    // Outside 0 .. GetCount - 1 (or without an argument) the answer is a null object.
    if (argc < 1 || argv[0].ToInt() < 0)
        return SValue(static_cast<Scriptable*>(nullptr));
    return SValue(static_cast<Scriptable*>(GetResourceAt(std::size_t(argv[0].ToInt()))));
}

// Reports the list as it stands; a change still waiting as a job does not show yet.
bool ResourceManager::IsOnUpdateList(const Resource* resource)
{
    ScopedLock lock(*this);
    return std::find(m_updateList.begin(), m_updateList.end(), resource) != m_updateList.end();
}

} // namespace Tessaly
