#include "engine/resource/Scene.h"

#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/EntitySceneHost.h"
#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/IXML.h"
#include "engine/resource/IXMLElement.h"
#include "engine/resource/ObjectXML.h"
#include "engine/resource/PhysicBodies.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/SceneLoader.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/SceneTree.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "engine/runtime/threads/JobManager.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Tessaly {
namespace {

// Takes the object out of the list by moving the last element into its place; false when absent.
bool TakeOut(std::vector<Entity*>& list, Entity* object)
{
    auto it = std::find(list.begin(), list.end(), object);
    if (it == list.end())
        return false;
    *it = list.back();
    list.pop_back();
    return true;
}

// The name without a "_<digits>" suffix (Crate_7 gives Crate; Big_Crate stays whole).
std::string BaseName(const std::string& name)
{
    const std::size_t cut = name.rfind('_');
    if (cut == std::string::npos || cut + 1 == name.size())
        return name;
    for (std::size_t i = cut + 1; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return name;
    return name.substr(0, cut);
}

// The first object of the list that `match` accepts, or null.
template <typename Match>
Entity* FindIn(const std::vector<Entity*>& list, Match match)
{
    auto it = std::find_if(list.begin(), list.end(), match);
    return it == list.end() ? nullptr : *it;
}

// Tells the object that it left the scene, unless it was told already.
void LeaveScene(Entity* object)
{
    if (object->m_inScene)
        object->OnRemoveFromScene();
}

// A removed object leaves the scene and, unless it is deleted already, is stopped and deleted.
void Retire(Entity* object)
{
    LeaveScene(object);
    if (!object->IsDeleted()) {
        object->Uninit();
        object->Delete();
    }
}

// An object just listed by the update: created and placed in the scene. The caller asks it to load.
void EnterScene(Entity* object, const Scene* scene)
{
    object->onCreated();
    const void* outer = GetEnteringScene();
    SetEnteringScene(scene);
    object->OnAddToScene();
    SetEnteringScene(outer);
}

// Whether two sets of the camera's six planes differ bit for bit. Asked for every object of every
// update, so compared inline in eight-byte words: the library's memcmp call was a sixth of a
// large scene's update.
bool PlanesDiffer(const Vector4 (&a)[6], const Vector4 (&b)[6])
{
    constexpr std::size_t kBytes = sizeof(Vector4) * 6;
    constexpr std::size_t kWords = kBytes / sizeof(uint64_t);
    static_assert(kBytes % sizeof(uint64_t) == 0);
    uint64_t left[kWords], right[kWords];
    std::memcpy(left, a, sizeof(left));
    std::memcpy(right, b, sizeof(right));
    uint64_t differ = 0;
    for (std::size_t i = 0; i < kWords; ++i)
        differ |= left[i] ^ right[i];
    return differ != 0;
}

// Numbers the camera states the scenes' frustum answers are given for; 0 is never drawn.
std::atomic<uint64_t> g_sceneFrustumStates{0};

bool QuitRequested()
{
    Application* application = Application::Instance();
    return application && application->IsQuitRequested();
}

} // namespace

Scene::Scene()
{
    if (!RegistrationOpen()) {
        if (SceneManager* manager = SceneManager::Instance()) {
            manager->AddScene(this);
            m_listed = true;
        }
    }
}

Scene::~Scene()
{
    if (m_listed)
        if (SceneManager* manager = SceneManager::Instance())
            manager->RemoveScene(this);
    if (m_sceneTree)
        m_sceneTree->Delete();
    if (m_camera)
        m_camera->Release();
    for (Entity* object : m_pendingAdd)
        object->Release();
    for (Entity* object : m_volatilePendingAdd)
        object->Release();
    for (Entity* object : m_pendingRemove)
        object->Release();
    for (Entity* object : m_volatilePendingRemove)
        object->Release();
}

void Scene::onAllPluginsInit()
{
    if (m_sceneTree || !Plugins::FindRegistered(SceneTree::StaticTypeKey()))
        return;
    PluginNode* tree = Plugins::CreateByTypeKey(SceneTree::StaticTypeKey());
    m_sceneTree = dynamic_cast<SceneTree*>(tree);
    if (tree && !m_sceneTree)
        tree->Delete();
}

// ---- Requests ----------------------------------------------------------------------------------

void Scene::AddObject(Entity* object)
{
    if (!object)
        return;
    ScopedLock lock(m_pendingLock);
    object->AddRef();
    m_pendingAdd.push_back(object);
    if (m_enteringThread != 0 && m_enteringThread == platform::CurrentThreadId())
        m_addedWhileEntering = true;
}

bool Scene::QueueRemoval(Entity* object)
{
    if (!m_queuedRemovals.insert(object).second)
        return false;
    object->AddRef();
    m_pendingRemove.push_back(object);
    return true;
}

void Scene::RemoveObject(Entity* object)
{
    if (!object)
        return;
    bool queued = false;
    {
        ScopedLock lock(m_pendingLock);
        queued = QueueRemoval(object);
    }
    if (queued)
        LeaveScene(object);
}

void Scene::AddVolatileObject(Entity* object)
{
    if (!object)
        return;
    ScopedLock lock(m_volatileLock);
    object->AddRef();
    object->m_volatile = true;
    m_volatilePendingAdd.push_back(object);
}

void Scene::RemoveVolatileObject(Entity* object)
{
    if (!object)
        return;
    if (!object->m_volatile) {
        TESSALY_LOG_ERROR_AT("Tessaly::Scene::RemoveVolatileObject(578)", "%s", "Trying to remove a non volatile object");
        return;
    }
    {
        ScopedLock lock(m_volatileLock);
        object->AddRef();
        m_volatilePendingRemove.push_back(object);
    }
    LeaveScene(object);
}

// ---- Queries -----------------------------------------------------------------------------------

Entity* Scene::FindLiveObjectById(uint32_t serial)
{
    ScopedFreeze freeze(*this);
    return FindIn(m_objects, [serial](Entity* object) { return object->GetSerial() == serial; });
}

// Each search takes one hold, never two at once. An object can move from the waiting list to the
// live one between the first two searches; the update takes the scene lock before it empties the
// waiting list and keeps it until the objects it took are live, so the second look at the live
// list, once its freeze is granted, sees such an object.
template <typename Match>
Entity* Scene::FindLiveThenWaiting(Match match)
{
    const auto findLive = [this, &match] {
        ScopedFreeze freeze(*this);
        return FindIn(m_objects, match);
    };
    if (Entity* live = findLive())
        return live;
    {
        ScopedFreeze freeze(m_pendingLock);
        if (Entity* waiting = FindIn(m_pendingAdd, match))
            return waiting;
    }
    return findLive();
}

Entity* Scene::FindObjectById(uint32_t serial)
{
    return FindLiveThenWaiting([serial](Entity* object) { return object->GetSerial() == serial; });
}

Entity* Scene::FindObject(const char* name)
{
    if (!name)
        return nullptr;
    if (name[0] == '*') {
        ScopedFreeze freeze(*this);
        return FindIn(m_objects,
                      [name](Entity* object) { return std::strstr(object->GetName().c_str(), name + 1) != nullptr; });
    }
    const EngineString wanted(name);
    return FindLiveThenWaiting([&wanted](Entity* object) { return object->GetName() == wanted; });
}

std::vector<Entity*> Scene::GetObjects()
{
    ScopedFreeze freeze(*this);
    return m_objects;
}

std::vector<Entity*> Scene::GetVolatileObjects()
{
    ScopedFreeze freeze(m_volatileListLock);
    return m_volatileObjects;
}

std::vector<Entity*> Scene::GetWaitingObjects()
{
    std::vector<Entity*> waiting;
    {
        ScopedFreeze freeze(m_pendingLock);
        waiting = m_pendingAdd;
    }
    ScopedFreeze freeze(m_volatileLock);
    waiting.insert(waiting.end(), m_volatilePendingAdd.begin(), m_volatilePendingAdd.end());
    return waiting;
}

std::size_t Scene::GetPendingCount()
{
    std::size_t count = 0;
    {
        ScopedFreeze freeze(m_volatileLock);
        count += m_volatilePendingAdd.size() + m_volatilePendingRemove.size();
    }
    ScopedFreeze freeze(m_pendingLock);
    return count + m_pendingAdd.size() + m_pendingRemove.size();
}

// ---- Names and camera --------------------------------------------------------------------------

void Scene::SetCamera(Camera* camera)
{
    if (camera)
        camera->AddRef();
    if (m_camera) {
        m_camera->m_sceneCamera = false;
        m_camera->Release();
    }
    m_camera = camera;
    if (camera)
        camera->m_sceneCamera = true;
}

void Scene::SetSceneName(const char* name)
{
    std::string stored;
    if (name) {
        const char* cut = std::strstr(name, ".scene");
        stored = cut ? std::string(name, cut) : std::string(name);
    }
    std::lock_guard<std::mutex> hold(m_sceneNameLock);
    m_sceneName = std::move(stored);
}

std::string Scene::CopySceneName() const
{
    std::lock_guard<std::mutex> hold(m_sceneNameLock);
    return m_sceneName;
}

std::string Scene::MakeUniqueName(const EngineString& name, Entity* object)
{
    ScopedLock lock(*this);
    SyncNameIndex();
    const bool indexed = object && object->m_nameIndexed.load();
    if (indexed)
        ForgetName(object);
    std::string unique = UniqueName(name);
    if (indexed) {
        ++m_liveNames[object->GetName().c_str()];
        object->m_nameIndexed.store(true);
    }
    return unique;
}

void Scene::SyncNameIndex()
{
    const uint64_t renames = Entity::IndexedRenames();
    if (m_nameIndexValid && m_nameIndexRenames == renames)
        return;
    m_liveNames.clear();
    for (Entity* object : m_objects) {
        object->m_nameIndexed.store(true);
        ++m_liveNames[object->GetName().c_str()];
    }
    m_nameIndexRenames = renames;
    m_nameIndexValid = true;
}

void Scene::ForgetName(Entity* object)
{
    object->m_nameIndexed.store(false);
    // A rename since the index was built leaves the name unknown: the next use rebuilds it.
    if (!m_nameIndexValid || m_nameIndexRenames != Entity::IndexedRenames())
        return;
    auto it = m_liveNames.find(object->GetName().c_str());
    if (it != m_liveNames.end() && --it->second == 0)
        m_liveNames.erase(it);
}

void Scene::ForgetAllNames()
{
    for (Entity* object : m_objects)
        object->m_nameIndexed.store(false);
    m_liveNames.clear();
    m_nameIndexValid = false;
}

std::string Scene::UniqueName(const EngineString& name)
{
    const std::string wanted = name.c_str();
    if (!m_liveNames.count(wanted))
        return wanted;
    const std::string base = BaseName(wanted);
    // The suffixes below the counter were handed out already: a scene of thousands of objects of
    // one name tries one or two candidates each, not every number again.
    int& next = m_nextSuffix[base];
    for (;; ++next) {
        std::string candidate = Format("%s_%i", base.c_str(), next);
        if (!m_liveNames.count(candidate)) {
            ++next;
            return candidate;
        }
    }
}

// ---- Whole-scene operations --------------------------------------------------------------------

void Scene::Clear()
{
    SetSceneName(nullptr);
    std::vector<Entity*> live;
    {
        ScopedLock lock(*this);
        ForgetAllNames();
        live.swap(m_objects);
        m_nextSuffix.clear();
    }
    {
        ScopedLock lock(m_pendingLock);
        for (Entity* object : live) {
            LeaveScene(object);
            QueueRemoval(object);
        }
        for (Entity* object : m_pendingAdd) {
            LeaveScene(object);
            QueueRemoval(object);
            object->Release();
        }
        m_pendingAdd.clear();
    }
    if (auto* physics = dynamic_cast<IPhysicBodies*>(Plugins::FindRegistered("PhysicManager")))
        physics->RemoveAllBodies();
    std::vector<Entity*> volatiles;
    {
        ScopedLock lock(*this);
        ScopedLock list(m_volatileListLock);
        volatiles.swap(m_volatileObjects);
        ForgetAllNames();
        m_objects.clear();
    }
    ScopedLock volatileLock(m_volatileLock);
    ScopedLock pendingLock(m_pendingLock);
    for (Entity* object : m_volatilePendingAdd)
        volatiles.push_back(object);
    for (Entity* object : volatiles) {
        LeaveScene(object);
        QueueRemoval(object);
    }
    for (Entity* object : m_volatilePendingAdd)
        object->Release();
    m_volatilePendingAdd.clear();
}

PluginNode* Scene::LoadObject(IXMLElement* element, int& depth)
{
    ObjectXML::Identity identity;
    if (!ObjectXML::FindIdentity(element, depth, identity))
        return nullptr;
    PluginNode* object = Plugins::CreateByTypeKey(identity.typeKey);
    // A class whose registered node answers itself (a singleton plug-in) makes nothing: a nested
    // element would rename the live plug-in and hand it to its holder.
    if (!object || object == identity.prototype)
        return nullptr;
    object->SetName(EngineString(identity.name.c_str()));
    ObjectXML::ReadAttributeElements(
        element, object, [&](IXMLElement* child, const AttributeDescriptor& attribute, int index) {
            int nestedDepth = depth + 1;
            PluginNode* nested = LoadObject(child, nestedDepth);
            if (!nested) {
                TESSALY_LOG_ERROR_AT("Tessaly::Scene::LoadObject(823)", "%s", "Invalid object");
                return;
            }
            nested->onCreated();
            if (!(nested->GetFlags() & NODE_RESOURCE_INSTANCE)) {
                Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(nested)), object, attribute.name.c_str(),
                                              index);
                return;
            }
            auto* instance = static_cast<ResourceInstance*>(nested);
            auto* manager = dynamic_cast<ResourceManager*>(Plugins::FindRegistered(instance->InstanceManager.c_str()));
            Resource* master = manager ? manager->FindResource(instance->GetName().c_str()) : nullptr;
            if (!master) {
                TESSALY_LOG_ERROR_AT("Tessaly::Scene::LoadObject(866)", "%s", "Resource not found");
                instance->SetDestroyOnDelete(true);
                instance->Delete();
                return;
            }
            master->AttachInstance(instance);
            Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(instance)), object, attribute.name.c_str(),
                                          index);
            if (master->GetLoadingState() == LS_NONE)
                master->Load();
            master->SetIdleTime(0.0f);
            instance->Delete();
        });
    return object;
}

void Scene::SaveObject(IXML* xml, IXMLElement* element, PluginNode* object)
{
    if (xml)
        ObjectXML::SaveObject(*xml, element, object, ObjectXML::NestedObjects::All);
}

// An object holding bound instances goes through its Load for them after the shared queueing (its
// own request is found queued: no second wake-up); entities keep the base class's Load.
void Scene::LoadTogether(std::vector<Entity*>& objects)
{
    std::vector<ILoadable*> loads;
    loads.reserve(objects.size());
    for (Entity* object : objects)
        if (!object->IsDeleted())
            loads.push_back(object);
    ResourceLoader* loader = ResourceLoader::Instance();
    if (loader)
        loader->LoadAll(loads);
    for (ILoadable* object : loads)
        if (!loader || object->GetInstanceCount() != 0)
            object->Load();
    for (Entity* object : objects)
        object->Release();
    objects.clear();
}

Entity* Scene::ReadEntityElement(IXMLElement* element, ElementResult& result)
{
    result = ElementResult::Skipped;
    ObjectXML::Identity identity;
    if (!ObjectXML::FindIdentity(element, 0, identity))
        return nullptr;
    // Nothing is made of a class that is not an entity: a singleton would answer itself and be
    // renamed by the element.
    result = ElementResult::Invalid;
    if (!(identity.prototype->GetFlags() & NODE_ENTITY))
        return nullptr;
    int depth = 0;
    PluginNode* object = LoadObject(element, depth);
    if (!object) {
        result = ElementResult::Skipped;
        return nullptr;
    }
    if (!(object->GetFlags() & NODE_ENTITY)) {
        object->Delete();
        return nullptr;
    }
    result = ElementResult::Added;
    return static_cast<Entity*>(object);
}

Scene::ElementResult Scene::ReadTopLevelElement(IXMLElement* element, std::vector<Entity*>* loads)
{
    ElementResult result = ElementResult::Skipped;
    Entity* entity = ReadEntityElement(element, result);
    if (!entity)
        return result;
    if (IXMLElement* user = element->FirstChildElement("UserXML"))
        entity->LoadUserXML(user);
    AddObject(entity);
    if (loads) {
        entity->AddRef();
        loads->push_back(entity);
    } else {
        entity->Load();
    }
    return ElementResult::Added;
}

void Scene::Load(const char* name, bool synchronous)
{
    if (m_loading.load()) {
        TESSALY_LOG_ERROR_AT("Tessaly::Scene::Load(924)", "%s", "Already loading a scene");
        return;
    }
    if (!name)
        name = "";
    if (!synchronous) {
        Clear();
        SetSceneName(name);
        if (Plugins* root = Plugins::Root())
            root->BeginSceneLoad();
        m_loading.store(true);
        m_waiting = false;
        m_loader = new SceneLoader(name, this);
        if (ResourceLoader::Instance())
            m_loader->Load();
        else
            m_loader->onLoad();  // no loader threads: read it here; the next update ends the load
        return;
    }
    IXML* xml = IXML::Instance();
    if (!xml) {
        TESSALY_LOG_ERROR("No XML service to read the scene %s", name);
        return;
    }
    // Reading only queues objects and touches no live list, so no scene lock is held: holding it
    // while Clear and AddObject take m_pendingLock would invert the lock order.
    Clear();
    SetSceneName(name);
    xml->ReadTopLevelNodes(std::string(Format("scenes/%s", name)).c_str(), [this](IXMLElement* element) {
        if (ReadTopLevelElement(element) == ElementResult::Invalid)
            TESSALY_LOG_ERROR_AT("Tessaly::Scene::Load(961)", "%s", "Invalid object");
        return true;
    });
}

void Scene::Save(const char* name)
{
    IXML* xml = IXML::Instance();
    if (!xml || !name) {
        TESSALY_LOG_ERROR("No XML service to write the scene %s", name ? name : "");
        return;
    }
    ITiXMLDoc* document = xml->CreateDocument(std::string(Format("scenes/%s", name)).c_str());
    SetSceneName(name);
    {
        ScopedFreeze freeze(*this);
        IXMLElement* user = nullptr;
        for (Entity* object : m_objects) {
            if (!object->IsSaveable())
                continue;
            if (!user)
                user = xml->CreateElement("UserXML");
            object->SaveUserXML(user);
            IXMLElement* element = xml->CreateElement(object->GetTypeKey());
            SaveObject(xml, element, object);
            if (user->FirstChildElement(nullptr)) {
                element->LinkEndChild(user);
                user = nullptr;
            }
            document->LinkEndChild(element);
        }
        delete user;
    }
    document->SaveFile();
    xml->CloseDocument(document);
}

void Scene::SetFinishedLoader(SceneLoader* loader)
{
    m_finishedLoader.store(loader);
}

// ---- The load in flight ------------------------------------------------------------------------

void Scene::EndLoad()
{
    SceneLoader* loader = m_loader;
    m_loader = nullptr;
    m_finishedLoader.store(nullptr);
    m_loading.store(false);
    m_waiting = false;
    if (Plugins* root = Plugins::Root())
        root->EndSceneLoad();
    if (loader)
        loader->Delete();
}

void Scene::CheckLoad(bool stopping)
{
    if (!m_loading.load())
        return;
    SceneLoader* finished = m_finishedLoader.load();
    if (finished && finished->GetLoadingState() == LS_LOADED) {
        EndLoad();
        return;
    }
    // A loader that the resource loader dropped unread (its work item cancelled) never finishes.
    if (!finished && m_loader && m_loader->GetLoadingState() == LS_NONE) {
        TESSALY_LOG_WARNING("The load of the scene %s was dropped before it was read", m_sceneName.c_str());
        EndLoad();
        return;
    }
    if (!m_waiting && (stopping || QuitRequested())) {
        m_waiting = true;
        m_waitSinceMs = platform::MillisecondTicks();
    }
    // A loader that a thread runs stops after its element once quit is asked; one that no thread
    // has taken (every thread paused) would hold the frame loop for ever.
    if (!m_waiting || !m_loader || m_loader->GetLoadingState() != LS_QUEUED)
        return;
    if (platform::MillisecondTicks() - m_waitSinceMs < m_stuckLoadLimitMs)
        return;
    TESSALY_LOG_WARNING("The load of the scene %s was never started; it is cancelled", m_sceneName.c_str());
    if (ResourceLoader* resourceLoader = ResourceLoader::Instance())
        resourceLoader->Cancel(m_loader);
    EndLoad();
}

void Scene::WaitForLoad()
{
    while (m_loading.load()) {
        CheckLoad(true);
        if (m_loading.load())
            platform::SleepMilliseconds(10);
    }
}

void Scene::Stop()
{
    WaitForLoad();
    std::unordered_set<Entity*> deleted;
    auto deleteOnce = [&deleted](Entity* object) {
        if (deleted.insert(object).second && !object->IsDeleted())
            object->Delete();
    };
    std::vector<Entity*> live;
    std::vector<Entity*> queued;
    std::vector<Entity*> volatiles;
    std::vector<Entity*> volatileQueued;
    // Objects added since the last frame never entered: the scene holds them and ends them too,
    // else their makers' creation references outlive the scene.
    std::vector<Entity*> waiting;
    std::vector<Entity*> volatileWaiting;
    {
        ScopedLock pendingLock(m_pendingLock);
        ScopedLock lock(*this);
        ForgetAllNames();
        live.swap(m_objects);
        queued.swap(m_pendingRemove);
        waiting.swap(m_pendingAdd);
        m_queuedRemovals.clear();
    }
    {
        ScopedLock volatileLock(m_volatileLock);
        ScopedLock list(m_volatileListLock);
        volatiles.swap(m_volatileObjects);
        volatileQueued.swap(m_volatilePendingRemove);
        volatileWaiting.swap(m_volatilePendingAdd);
    }
    for (std::vector<Entity*>* list : {&live, &volatiles})
        for (Entity* object : *list) {
            LeaveScene(object);
            deleteOnce(object);
        }
    const auto held = {&queued, &volatileQueued, &waiting, &volatileWaiting};
    for (std::vector<Entity*>* list : held)
        for (Entity* object : *list)
            deleteOnce(object);
    for (std::vector<Entity*>* list : held)
        for (Entity* object : *list)
            object->Release();
}

// ---- The frame ---------------------------------------------------------------------------------

void Scene::Update()
{
    TESSALY_PROFILE_SCOPE("Tessaly::Scene::Update");
    // The job manager's own pointer, not a search of the plug-in tree: that search holds the
    // tree's lock, which loader threads making the objects of a scene load wait for.
    if (JobManager* jobs = JobManager::Instance())
        jobs->WaitGroup(2);
    CheckLoad(false);
    ApplyPendingRequests();
    ApplyVolatileRequests();
    UpdateObjects();
}

void Scene::RemoveQueued(std::vector<Entity*>& queued)
{
    for (Entity* object : queued) {
        m_queuedRemovals.erase(object);
        if (object->m_nameIndexed.load())
            ForgetName(object);
        TakeOut(m_objects, object);
        Retire(object);
        object->Release();
    }
}

void Scene::ApplyPendingRequests()
{
    {
        ScopedFreeze freeze(m_pendingLock);
        if (m_pendingAdd.empty() && m_pendingRemove.empty())
            return;
    }
    // The objects are listed under the locks and enter outside them: entering may run scripts,
    // which take the script manager's lock, and scripts take the scene's locks to add objects.
    // Objects that this thread adds meanwhile (an entering object's script) enter in this frame
    // too; those that loader threads add wait for the next one, so that a loader making objects as
    // fast as they enter cannot hold the frame until the whole scene is in.
    std::vector<Entity*> entering = ListPendingAdds();
    while (!entering.empty()) {
        for (Entity* object : entering) {
            // An earlier object's entry may have cleared the scene (a script loading a level).
            if (!object->IsDeleted())
                EnterScene(object, this);
        }
        // Their loads together: a large scene's objects enter by the hundred a frame.
        LoadTogether(entering);
        if (TakeAddedWhileEntering())
            entering = ListPendingAdds();
    }
    EndEntering();
    ScopedLock pendingLock(m_pendingLock);
    ScopedLock lock(*this);
    if (!m_pendingRemove.empty()) {
        std::vector<Entity*> removed;
        removed.swap(m_pendingRemove);
        RemoveQueued(removed);
    }
}

bool Scene::TakeAddedWhileEntering()
{
    ScopedLock pendingLock(m_pendingLock);
    const bool added = m_addedWhileEntering;
    m_addedWhileEntering = false;
    return added;
}

void Scene::EndEntering()
{
    ScopedLock pendingLock(m_pendingLock);
    m_enteringThread = 0;
    m_addedWhileEntering = false;
}

std::vector<Entity*> Scene::ListPendingAdds()
{
    // The pending lock is let go once the list is taken, before the objects are named: a loader
    // thread adding more need not wait for the naming. The scene lock, taken before the pending
    // lock is let go, stays held until the objects are listed live.
    m_pendingLock.Lock();
    m_enteringThread = platform::CurrentThreadId();
    m_addedWhileEntering = false;
    ScopedLock lock(*this);
    std::vector<Entity*> added;
    added.swap(m_pendingAdd);
    m_pendingLock.Unlock();
    std::vector<Entity*> entering;
    if (added.empty())
        return entering;
    SyncNameIndex();
    for (Entity* object : added) {
        if (object->IsDeleted()) {
            object->Release();
            continue;
        }
        object->SetName(EngineString(UniqueName(object->GetName()).c_str()));
        ++m_liveNames[object->GetName().c_str()];
        object->m_nameIndexed.store(true);
        m_objects.push_back(object);
        entering.push_back(object);
    }
    return entering;
}

void Scene::ApplyVolatileRequests()
{
    {
        ScopedFreeze freeze(m_volatileLock);
        if (m_volatilePendingAdd.empty() && m_volatilePendingRemove.empty())
            return;
    }
    ScopedLock volatileLock(m_volatileLock);
    while (!m_volatilePendingAdd.empty()) {
        std::vector<Entity*> added;
        added.swap(m_volatilePendingAdd);
        for (Entity* object : added) {
            if (!object->IsDeleted()) {
                {
                    ScopedLock list(m_volatileListLock);
                    object->m_volatile = true;
                    m_volatileObjects.push_back(object);
                }
                EnterScene(object, this);
                object->Load();
            }
            object->Release();
        }
    }
    while (!m_volatilePendingRemove.empty()) {
        std::vector<Entity*> removed;
        removed.swap(m_volatilePendingRemove);
        for (Entity* object : removed) {
            bool found = false;
            {
                ScopedLock list(m_volatileListLock);
                found = TakeOut(m_volatileObjects, object);
            }
            if (found)
                Retire(object);
            object->Release();
        }
    }
}

void Scene::UpdateObjects()
{
    if (m_camera && m_camera->IsDeleted())
        SetCamera(nullptr);
    if (!m_camera)
        return;
    {
        ScopedFreeze freeze(*this);
        if (m_sceneTree) {
            m_sceneTree->ClearVisibility();
            m_sceneTree->UpdateVisibility(m_camera);
            m_sceneTree->UpdateEntities(m_volatileObjects);
        }
        UpdateList(m_volatileObjects);
    }
    if (m_sceneTree) {
        // The partition's queries read the live objects' cells under a freeze from any thread:
        // the cells change under the full lock, taken outside any freeze of this thread.
        ScopedLock lock(*this);
        m_sceneTree->UpdateEntities(m_objects);
    }
    ScopedFreeze freeze(*this);
    UpdateList(m_objects);
    if (m_sceneTree)
        m_sceneTree->EndUpdate();
}

void Scene::UpdateList(std::vector<Entity*>& list)
{
    // How many objects ahead the pass asks for an object's memory.
    constexpr std::size_t kPrefetchAhead = 4;
    // Only the objects present when the pass began are visited; an object's script may clear or
    // load the scene, which empties the list, so the size is checked on every step as well.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count && i < list.size(); ++i) {
        if (i + kPrefetchAhead < list.size())
            list[i + kPrefetchAhead]->PrefetchFrameState();
        Entity* object = list[i];
        object->Update();
        DecideVisibility(object);
    }
}

void Scene::DecideVisibility(Entity* object)
{
    if (!m_camera)
        return;  // a script dropped the camera during the pass
    if (!m_sceneTree) {
        object->SetVisible(InFrustum(object));
        return;
    }
    if (object->m_sceneCell < m_sceneTree->GetCellCount() && !m_sceneTree->IsCellVisible(object->m_sceneCell)) {
        object->SetVisible(false);
        return;
    }
    bool visible = true;
    if (object->ActivationType == Entity::ACTIVATION_VISIBILITY)
        visible = InFrustum(object);
    object->SetVisible(visible);
}

bool Scene::InFrustum(Entity* object)
{
    // Checked for every object: an object's update before this one may have moved the camera or
    // changed the mask.
    const uint32_t mask = Camera::GetPlaneMask();
    if (m_frustumState == 0 || mask != m_frustumMask || PlanesDiffer(m_camera->Planes, m_frustumPlanes)) {
        std::memcpy(m_frustumPlanes, m_camera->Planes, sizeof(m_frustumPlanes));
        m_frustumMask = mask;
        m_frustumState = g_sceneFrustumStates.fetch_add(1) + 1;
    }
    if (object->m_frustumState != m_frustumState) {
        object->m_inFrustum = Camera::BoxInFrustum(m_camera, object->GetWorldCorners());
        object->m_frustumState = m_frustumState;
    }
    return object->m_inFrustum;
}

} // namespace Tessaly
