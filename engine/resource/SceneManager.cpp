/*
 * Keeps one main scene alive for the life of the plug-in and routes the frame, scripts, game code
 * and entity callbacks to it or to the current scene. The two pointers start out equal; script
 * functions and name lookups work on the current scene, while entities made through the typed
 * Create methods join the main scene. New entities follow one path: make the object from its type
 * key, name it, then hand it to a scene. Removal runs the other way, from a serial to the scene
 * that holds it. The scene list has its own lock, taken by the methods that touch it; the scene
 * pointers are read without it.
 */
#include "engine/resource/SceneManager.h"

#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"

#include <algorithm>

namespace Tessaly {
namespace {

ProcessInstance<SceneManager> g_sceneManager;

// Id of the "Camera" member while the scene has no camera. The member still exists then, so a
// script can assign a camera to it: SetDynamicMemberValue lets this id through.
constexpr int32_t kNoCamera = -1;

// Describes one dynamic member whose id is the serial of the object behind it, so that a later
// read by id can find the object again without its name.
AttributeDescriptor ObjectMember(int32_t id, const char* name)
{
    AttributeDescriptor member(TYPE_OBJECT, name, 0, 1);
    member.id = id;
    return member;
}

// Scripts may pass a serial as an integer or as a float; both count as a number here, and
// FindByValue converts them with ToInt.
bool IsNumber(const SValue& value)
{
    return value.Type() == TYPE_INT || value.Type() == TYPE_FLOAT;
}

} // namespace

SceneManager::SceneManager()
{
    g_sceneManager.Set(this);
    SetEntitySceneHost(&m_host);
}

SceneManager::~SceneManager()
{
    // Takes the host away only while it is still this manager's, so a host installed later by
    // someone else stays in place. Left installed, m_host would be a dangling pointer once the
    // manager is gone.
    if (GetEntitySceneHost() == &m_host)
        SetEntitySceneHost(nullptr);
    g_sceneManager.Clear(this);
}

SceneManager* SceneManager::Instance()
{
    return g_sceneManager.Get();
}

void SceneManager::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "NodeSize", NodeSize);
    DeclareMethod(key, "List", "(STRING)", "VOID", 1, &SceneManager::List_f);
    DeclareMethod(key, "Load", "(STRING)", "VOID", 1, &SceneManager::Load_f);
    DeclareMethod(key, "GetName", "()", "STRING", 0, &SceneManager::GetName_f);
    DeclareMethod(key, "Create", "(STRING, STRING)", "OBJECT", 2, &SceneManager::Create_f);
    DeclareMethod(key, "CreateVolatile", "(STRING, STRING)", "OBJECT", 2, &SceneManager::CreateVolatile_f);
    DeclareMethod(key, "Delete", "(STRING)", "VOID", 1, &SceneManager::Delete_f);
    DeclareMethod(key, "Find", "(STRING)", "OBJECT", 1, &SceneManager::Find_f);
}

// ---- Life cycle --------------------------------------------------------------------------------

void SceneManager::onAllPluginsInit()
{
    // The cast gives null when the class under the key is not a Scene. Both scene pointers are
    // then null, which is why the methods below test them before use.
    m_mainScene = dynamic_cast<Scene*>(Plugins::CreateByTypeKey(Scene::StaticTypeKey()));
    if (m_mainScene)
        m_mainScene->onAllPluginsInit();
    m_currentScene = m_mainScene;
}

void SceneManager::Update()
{
    if (m_mainScene)
        m_mainScene->Update();
}

void SceneManager::Stop()
{
    if (m_mainScene)
        m_mainScene->Stop();
}

void SceneManager::Uninit()
{
    // Both pointers are cleared before the teardown starts, so anything the scene calls back into
    // here during Uninit or Delete already finds no main or current scene. The local variable
    // keeps the scene reachable for those two calls.
    if (Scene* scene = m_mainScene) {
        m_mainScene = nullptr;
        m_currentScene = nullptr;
        scene->Uninit();
        scene->Delete();
    }
    running_ = false;
}

// ---- Scenes ------------------------------------------------------------------------------------

void SceneManager::AddScene(Scene* scene)
{
    ScopedLock lock(*this);
    m_scenes.push_back(scene);
}

void SceneManager::RemoveScene(Scene* scene)
{
    ScopedLock lock(*this);
    m_scenes.erase(std::remove(m_scenes.begin(), m_scenes.end(), scene), m_scenes.end());
}

std::vector<Scene*> SceneManager::GetScenes()
{
    // Returns a copy made under the freeze, so the caller can walk it without holding the
    // manager's lock. The copy holds no references and does not keep a scene alive.
    ScopedFreeze freeze(*this);
    return m_scenes;
}

// The freeze lasts over the whole search, so the list cannot change between two scenes. Each scene
// is asked while it is held, so a scene's lookup must not add or remove scenes. When nothing is
// found, `object` is left as it was; callers set it to null first.
Scene* SceneManager::FindObjectById(uint32_t serial, Entity** object)
{
    ScopedFreeze freeze(*this);
    for (Scene* scene : m_scenes) {
        if (Entity* found = scene->FindObjectById(serial)) {
            if (object)
                *object = found;
            return scene;
        }
    }
    return nullptr;
}

bool SceneManager::RemoveDeleted(Entity* entity)
{
    // Volatile objects are in a separate list that the search by serial does not cover, so they
    // are looked for by pointer in each scene. One that is in no scene's list falls through to the
    // ordinary removal.
    if (entity && entity->m_volatile && entity->m_inScene) {
        // Works on the copy from GetScenes, so the manager's lock is not held while a scene
        // removes the object.
        for (Scene* scene : GetScenes()) {
            const std::vector<Entity*> volatiles = scene->GetVolatileObjects();
            if (std::find(volatiles.begin(), volatiles.end(), entity) != volatiles.end()) {
                scene->RemoveVolatileObject(entity);
                return true;
            }
        }
    }
    return Remove(entity);
}

bool SceneManager::Remove(Entity* object)
{
    if (!object)
        return false;
    // The serial alone decides which scene is asked; an entity that no scene knows gives false and
    // is left untouched.
    Scene* scene = FindObjectById(object->GetSerial());
    if (!scene)
        return false;
    scene->RemoveObject(object);
    return true;
}

bool SceneManager::Remove(uint32_t serial)
{
    Entity* object = nullptr;
    Scene* scene = FindObjectById(serial, &object);
    if (!scene || !object)
        return false;
    scene->RemoveObject(object);
    return true;
}

bool SceneManager::IsCurrentSceneLoading()
{
    return m_currentScene && m_currentScene->IsLoading();
}

bool SceneManager::AddObject(Entity* entity)
{
    if (!m_currentScene)
        return false;
    m_currentScene->AddObject(entity);
    return true;
}

// Shared by all the typed Create methods. The order matters: the name is set first, so the script
// already sees it, and the scene gets the entity only after the script has set it up. Without a
// main scene the entity is still returned, but belongs to no scene.
Entity* SceneManager::CreateNamedEntity(const char* typeKey, const char* name, const char* script)
{
    PluginNode* object = Plugins::CreateByTypeKey(typeKey);
    // The flag is what makes the static_cast below valid. An object of another class is deleted
    // here, and the caller gets null as it does for an unknown key.
    if (object && !(object->GetFlags() & NODE_ENTITY)) {
        object->Delete();
        object = nullptr;
    }
    if (!object)
        return nullptr;
    auto* entity = static_cast<Entity*>(object);
    entity->SetName(EngineString(name ? name : ""));
    if (script && *script)
        if (IScriptRunner* runner = GetScriptRunner())
            runner->RunTextFor(script, entity);
    if (m_mainScene)
        m_mainScene->AddObject(entity);
    return entity;
}

Entity* SceneManager::CreateActor(const char* name, const char* script)
{
    return CreateNamedEntity(Actor::StaticTypeKey(), name, script);
}

Entity* SceneManager::CreateCharacter(const char* name, const char* script)
{
    return CreateNamedEntity("Character", name, script);
}

Entity* SceneManager::CreatePlayer(const char* name, const char* script)
{
    return CreateNamedEntity("Player", name, script);
}

Entity* SceneManager::CreateTurret(const char* name, const char* script)
{
    return CreateNamedEntity("Turret", name, script);
}

Entity* SceneManager::CreateEffectEntity(const char* name, const char* script)
{
    return CreateNamedEntity("EffectEntity", name, script);
}

Entity* SceneManager::CreateQuorlDecal(const char* name, const char* script)
{
    return CreateNamedEntity("QuorlDecal", name, script);
}

Entity* SceneManager::CreateMap(const char* script)
{
    return CreateNamedEntity("Map", "Map", script);
}

Entity* SceneManager::CreatePickupeableActor(const char* prefix, const char* script)
{
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for the whole call.
    return CreateNamedEntity("PickupeableActor", MakeTemporaryName(prefix).c_str(), script);
}

std::string SceneManager::MakeTemporaryName(const char* prefix)
{
    // fetch_add returns the value before the increment, so the first two calls with "Drop" give
    // "Drop0" and "Drop1". The counter is shared by all prefixes, and being atomic it gives two
    // threads different numbers.
    return std::string(prefix ? prefix : "") + std::to_string(m_temporaryNames.fetch_add(1));
}

// ---- Script functions --------------------------------------------------------------------------

SValue SceneManager::List_f(int, SValue*)
{
    return SValue(int32_t(0));
}

SValue SceneManager::Load_f(int argc, SValue* argv)
{
    if (argc >= 1 && m_currentScene)
        m_currentScene->Load(argv[0].ToStdString().c_str(), false);
    return SValue(int32_t(0));
}

SValue SceneManager::GetName_f(int, SValue*)
{
    return SValue(m_currentScene ? m_currentScene->GetSceneName().c_str() : "");
}

// Checks the registered prototype before making anything, so a wrong type is reported without an
// object being constructed for it.
Entity* SceneManager::CreateEntity(const std::string& type, const char* head)
{
    PluginNode* prototype = Plugins::FindRegistered(type);
    if (!prototype) {
        TESSALY_LOG_ERROR_AT(head, "Type %s not found", type.c_str());
        return nullptr;
    }
    // The scene calls entity operations on what it holds, and a plug-in would answer itself.
    if (!(prototype->GetFlags() & NODE_ENTITY) || prototype->GetNodeKind() == KIND_PLUGIN) {
        TESSALY_LOG_ERROR_AT(head, "Type %s is not an entity class", type.c_str());
        return nullptr;
    }
    PluginNode* object = Plugins::CreateByTypeKey(type);
    // The new object is tested again because the cast relies on its own flags, not on the
    // prototype's.
    if (object && (object->GetFlags() & NODE_ENTITY))
        return static_cast<Entity*>(object);
    if (object)
        object->Delete();
    TESSALY_LOG_ERROR_AT(head, "Type %s not found", type.c_str());
    return nullptr;
}

SValue SceneManager::CreateInScene(int argc, SValue* argv, bool asVolatile)
{
    if (argc < 1 || !m_currentScene)
        return SValue(int32_t(0));
    // The type is optional: Create("Box1") makes an "Actor" named "Box1", and
    // CreateVolatile("Box1") makes one named "ZTemp/Box1".
    const std::string type = argc >= 2 ? argv[1].ToStdString() : std::string("Actor");
    Entity* entity = CreateEntity(type, asVolatile ? "Tessaly::SceneManager::CreateVolatile_f(296)"
                                                   : "Tessaly::SceneManager::Create_f(274)");
    if (!entity)
        return SValue(int32_t(0));
    const std::string name = argv[0].ToStdString();
    if (asVolatile) {
        entity->SetName(EngineString(Format("ZTemp/%s", name.c_str())));
        m_currentScene->AddVolatileObject(entity);
    } else {
        entity->SetName(EngineString(name.c_str()));
        m_currentScene->AddObject(entity);
    }
    return SValue(static_cast<Scriptable*>(entity));
}

SValue SceneManager::Create_f(int argc, SValue* argv)
{
    return CreateInScene(argc, argv, false);
}

SValue SceneManager::CreateVolatile_f(int argc, SValue* argv)
{
    return CreateInScene(argc, argv, true);
}

// Turns a script value into an object and the scene asked for it. `holder` can be set while the
// result is null, since a scene that was searched in vain is still reported, so callers must test
// the object as well.
Entity* SceneManager::FindByValue(const SValue& what, bool allScenes, Scene** holder)
{
    Entity* object = nullptr;
    *holder = nullptr;
    if (IsNumber(what) || what.Type() == TYPE_OBJECT) {
        Scriptable* given = what.Type() == TYPE_OBJECT ? what.GetObject() : nullptr;
        if (what.Type() == TYPE_OBJECT && !given)
            return nullptr;
        // An object is reduced to its serial and looked up again, so one that is in none of the
        // searched scenes is not found even though the script holds it.
        const uint32_t serial = given ? given->GetSerial() : uint32_t(what.ToInt());
        if (allScenes) {
            *holder = FindObjectById(serial, &object);
        } else if (m_currentScene) {
            object = m_currentScene->FindObjectById(serial);
            *holder = m_currentScene;
        }
    } else if (what.Type() == TYPE_STRING) {
        // A name is looked up in a single scene even with `allScenes`: the main one then, the
        // current one otherwise. Only serials go through the whole scene list.
        Scene* scene = allScenes ? m_mainScene : m_currentScene;
        if (scene) {
            object = scene->FindObject(what.ToStdString().c_str());
            *holder = scene;
        }
    }
    return object;
}

SValue SceneManager::Delete_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(int32_t(0));
    Scene* scene = nullptr;
    Entity* object = FindByValue(argv[0], true, &scene);
    if (object && scene)
        scene->RemoveObject(object);
    return SValue(int32_t(0));
}

SValue SceneManager::Find_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(int32_t(0));
    Scene* scene = nullptr;
    const bool byName = argv[0].Type() == TYPE_STRING;
    // An object argument is not looked up and gives a null object, unlike in Delete_f, which
    // accepts objects too.
    Entity* object = byName || IsNumber(argv[0]) ? FindByValue(argv[0], false, &scene) : nullptr;
    return SValue(static_cast<Scriptable*>(object));
}

// ---- Members by name ---------------------------------------------------------------------------

AttributeDescriptor SceneManager::GetDynamicMemberByName(const char* name)
{
    if (!name || !m_currentScene)
        return AttributeDescriptor();
    // Tested before the objects, so an object that is itself named "Camera" cannot be reached as a
    // member.
    if (std::string(name) == "Camera") {
        Camera* camera = m_currentScene->GetCamera();
        return ObjectMember(camera ? int32_t(camera->GetSerial()) : kNoCamera, name);
    }
    if (Entity* object = m_currentScene->FindObject(name))
        return ObjectMember(int32_t(object->GetSerial()), name);
    return AttributeDescriptor();
}

AttributeDescriptor SceneManager::GetDynamicMemberById(int32_t id)
{
    if (!m_mainScene)
        return AttributeDescriptor();
    // The camera is tested before the scene's objects, since it is held apart from them and is
    // known by its own serial.
    if (Camera* camera = m_mainScene->GetCamera(); camera && id == int32_t(camera->GetSerial()))
        return ObjectMember(id, camera->GetName().c_str());
    if (Entity* object = m_mainScene->FindLiveObjectById(uint32_t(id)))
        return ObjectMember(id, object->GetName().c_str());
    return AttributeDescriptor();
}

// A member with no object behind it (no camera, an object still waiting to join) reads as nothing,
// which scripts see as nil.
SValue SceneManager::GetDynamicMemberValue(int32_t id, int)
{
    if (!m_mainScene)
        return SValue();
    if (Camera* camera = m_mainScene->GetCamera(); camera && id == int32_t(camera->GetSerial()))
        return SValue(static_cast<Scriptable*>(camera));
    if (Entity* object = m_mainScene->FindLiveObjectById(uint32_t(id)))
        return SValue(static_cast<Scriptable*>(object));
    return SValue();
}

void SceneManager::SetDynamicMemberValue(int32_t id, const SValue& value, int)
{
    if (!m_mainScene || !m_currentScene)
        return;
    Camera* camera = m_mainScene->GetCamera();
    // Lets through the no-camera id and the serial of the main scene's camera. Any other id
    // belongs to an ordinary object, and writing to that member does nothing.
    if (id != kNoCamera && !(camera && id == int32_t(camera->GetSerial())))
        return;
    // A value that is not an object, or an object that is not a Camera, becomes null, so assigning
    // nil takes the camera away.
    Camera* next = value.Type() == TYPE_OBJECT ? dynamic_cast<Camera*>(value.GetObject()) : nullptr;
    m_currentScene->SetCamera(next);
}

} // namespace Tessaly
