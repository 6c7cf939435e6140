#include "engine/resource/ResourceManager.h"

#include "engine/resource/Resource.h"
#include "engine/runtime/IThreadJob.h"
#include "engine/runtime/JobManager.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {
namespace {

std::atomic<int32_t> g_startCounter{1};
std::atomic<uint32_t> g_frameCounter{1};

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
    ~ListJob() override { resource_->Release(); }

protected:
    bool Current() const
    {
        return !resource_->IsDeleted() && resource_->GetUpdateGeneration() == generation_ && resource_->GetManager();
    }

    Resource* resource_;
    int32_t generation_;
};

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

ResourceManager::~ResourceManager()
{
    m_updateList.clear();
    std::vector<IThreadJob*> jobs;
    {
        std::lock_guard<std::mutex> lock(deferredLock_);
        jobs.swap(deferred_);
    }
    for (IThreadJob* job : jobs)
        delete job;
}

void ResourceManager::Start()
{
    m_managerIndex = g_startCounter.fetch_add(1);
    PluginNode::Start();
}

Resource* ResourceManager::FindListed(uint32_t serial) const
{
    for (Resource* resource : m_resources)
        if (resource->GetSerial() == serial)
            return resource;
    return nullptr;
}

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
    ScopedLock lock(*this);
    Resource* resource = FindListed(serial);
    if (!resource)
        return;
    m_deleteQueue.push_back(serial);
    m_nameMap.erase(resource->GetName().c_str());
}

void ResourceManager::AddResource(Resource* resource, const char* name)
{
    if (!resource)
        return;
    resource->SetManager(this);
    resource->SetName(EngineString(name));
    ScopedLock lock(*this);
    m_resources.push_back(resource);
    m_nameMap[resource->GetName().c_str()] = resource->GetSerial();
}

void ResourceManager::Defer(IThreadJob* job)
{
    if (JobManager* jobs = JobManager::Instance()) {
        jobs->AddJob(job);
        return;
    }
    std::lock_guard<std::mutex> lock(deferredLock_);
    deferred_.push_back(job);
}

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
    const int32_t generation = resource->NextUpdateGeneration();
    if (!TryLock(0)) {
        platform::SleepMilliseconds(1);
        Defer(new ResourceManagerTasks::AddToUpdateJob(resource, generation));
        return;
    }
    if (std::find(m_updateList.begin(), m_updateList.end(), resource) == m_updateList.end())
        m_updateList.push_back(resource);
    Unlock();
    if (resource->GetLoadingState() == LS_NONE)
        resource->Load();
}

void ResourceManager::RemoveFromUpdate(Resource* resource)
{
    if (!resource)
        return;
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
    if (!TryLock(0))
        return;
    RunDeferred();
    while (!m_deleteQueue.empty()) {
        if (Resource* resource = FindListed(m_deleteQueue.front())) {
            EraseValue(m_updateList, resource);
            EraseValue(m_resources, resource);
            resource->Delete();
        }
        m_deleteQueue.pop_front();
    }
    // A manager that was never started steps its resources every frame.
    if (m_managerIndex <= 1 || g_frameCounter.load() % uint32_t(m_managerIndex) == 0)
        for (std::size_t i = 0; i < m_updateList.size(); ++i)
            m_updateList[i]->Update();
    Unlock();
}

void ResourceManager::Stop()
{
    ScopedLock lock(*this);
    m_updateList.clear();
    std::vector<Resource*> resources;
    resources.swap(m_resources);
    for (Resource* resource : resources) {
        resource->SetKeepLoaded(false);
        resource->Delete();
    }
}

std::size_t ResourceManager::GetResourceCount()
{
    ScopedFreeze freeze(*this);
    return m_resources.size();
}

bool ResourceManager::IsOnUpdateList(const Resource* resource)
{
    ScopedLock lock(*this);
    return std::find(m_updateList.begin(), m_updateList.end(), resource) != m_updateList.end();
}

} // namespace Tessaly
