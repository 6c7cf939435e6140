// The plug-in that owns the main scene and passes the frame and the life cycle on to it, lists
// every scene made after registration, removes objects from whichever scene holds them, and gives
// scripts their access to scenes as "gSceneManager": the functions List, Load, GetName, Create,
// CreateVolatile, Delete and Find, and the current scene's objects and camera as members by name.
// It also answers the entities' scene questions (loading, removal on Delete, duplicates).
//
// The script functions and members run on the main thread; FindObjectById and Remove on any.
#pragma once
#include "engine/resource/EntitySceneHost.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class Entity;
class Scene;

class SceneManager : public PluginNode, public ICriticalSection {
    TESSALY_CLASS(SceneManager)

public:
    // Sets the process-wide pointer and installs itself as the entities' scene host.
    SceneManager();
    ~SceneManager() override;

    // The scene manager of the process; null when none exists.
    static SceneManager* Instance();

    void RegisterMembers(const char* key) override;
    bool HasDynamicMembers() const override { return true; }
    // "Camera" (id: the camera's serial, -1 without one) and the current scene's objects by name.
    AttributeDescriptor GetDynamicMemberByName(const char* name) override;
    AttributeDescriptor GetDynamicMemberById(int32_t id) override;
    // The camera or the object with that id; the integer 0 otherwise.
    SValue GetDynamicMemberValue(int32_t id, int index) override;
    // Only "Camera" can be written: the value (a camera, else none) becomes the scene's camera.
    void SetDynamicMemberValue(int32_t id, const SValue& value, int index) override;

    // Creates the main scene from the class under "Scene" and makes it the current scene.
    void onAllPluginsInit() override;
    void Start() override {}
    void Update() override;
    void Stop() override;
    // Ends and deletes the main scene.
    void Uninit() override;
    const char* GetTypeName() const override { return "SceneManager"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }

    SValue List_f(int argc, SValue* argv);
    SValue Load_f(int argc, SValue* argv);
    SValue GetName_f(int argc, SValue* argv);
    // (name, type = "Actor"): a new entity of the type, queued on the current scene; the integer 0
    // (with an error) when the type is unknown, not an entity class, or a plug-in.
    SValue Create_f(int argc, SValue* argv);
    // The same, named "ZTemp/<name>" and queued as a volatile object.
    SValue CreateVolatile_f(int argc, SValue* argv);
    // (serial, name or object): queues that object's removal from its scene; volatile objects are
    // never found. Answers 0.
    SValue Delete_f(int argc, SValue* argv);
    // (serial or name): the current scene's object, or a null object.
    SValue Find_f(int argc, SValue* argv);

    // The first listed scene holding a live (or waiting) object with the serial; the object goes
    // to `object` when given. Null when no scene has it.
    Scene* FindObjectById(uint32_t serial, Entity** object = nullptr);
    // Queues the object's removal from the scene that holds it; a volatile object is refused with
    // an error. True when a scene took it.
    bool Remove(Entity* object);
    bool Remove(uint32_t serial);
    // A new actor named `name`, the script text (when not empty) run at once with it as "this",
    // then queued on the main scene; the caller holds the creation reference.
    Entity* CreateActor(const char* name, const char* script);
    // The same for the class registered under "Character" (null when none is).
    Entity* CreateCharacter(const char* name, const char* script);
    // The same for the class registered under "Player" (null when none is).
    Entity* CreatePlayer(const char* name, const char* script);
    // The same for the classes registered under "Turret" and "EffectEntity".
    Entity* CreateTurret(const char* name, const char* script);
    Entity* CreateEffectEntity(const char* name, const char* script);
    // The same for the class registered under "QuorlDecal" (the game's projected decal).
    Entity* CreateQuorlDecal(const char* name, const char* script);
    // The same for the class registered under "Map" (the level entity), always named "Map".
    Entity* CreateMap(const char* script);
    // The same for the class registered under "PickupeableActor", named `prefix` followed by a
    // number no earlier temporary name of the process had.
    Entity* CreatePickupeableActor(const char* prefix, const char* script);
    // `prefix` followed by a number no earlier call of the process gave (the names of the
    // temporary objects that the game makes at run time).
    std::string MakeTemporaryName(const char* prefix);

    // The entities' questions (through the scene host): whether the current scene is loading, and
    // taking a duplicate into it (false without a current scene).
    bool IsCurrentSceneLoading();
    bool AddObject(Entity* entity);
    // An entity deleted while in a scene: Remove, or for a live volatile object its scene's
    // volatile removal (deleted at once, it would stay in that scene's volatile list).
    bool RemoveDeleted(Entity* entity);

    Scene* GetMainScene() const { return m_mainScene; }
    Scene* GetCurrentScene() const { return m_currentScene; }
    // Makes another scene current for a while (the hero preview's, while it draws); null makes
    // the main scene current again.
    void SetCurrentScene(Scene* scene) { m_currentScene = scene ? scene : m_mainScene; }
    // Called by scenes made after registration, as they are constructed and destroyed.
    void AddScene(Scene* scene);
    void RemoveScene(Scene* scene);
    std::vector<Scene*> GetScenes();

    float NodeSize = 4.0f;

private:
    std::atomic<uint32_t> m_temporaryNames{0};
    // A new object of the entity class under `typeKey`, named, given the script text and queued on
    // the main scene; null when the key makes no entity.
    Entity* CreateNamedEntity(const char* typeKey, const char* name, const char* script);
    // The new entity for Create_f and CreateVolatile_f, or null after logging under `head`.
    Entity* CreateEntity(const std::string& type, const char* head);
    // Create_f, or CreateVolatile_f with `asVolatile`.
    SValue CreateInScene(int argc, SValue* argv, bool asVolatile);
    Entity* FindByValue(const SValue& what, bool allScenes, Scene** holder);

    // Answers the entities for the manager; installed by the constructor.
    class Host : public IEntitySceneHost {
    public:
        explicit Host(SceneManager& manager) : manager_(manager) {}
        bool IsCurrentSceneLoading() override { return manager_.IsCurrentSceneLoading(); }
        bool Remove(Entity* entity) override { return manager_.RemoveDeleted(entity); }
        bool AddObject(Entity* entity) override { return manager_.AddObject(entity); }
        bool IsCurrentScene(const void* scene) override { return scene == manager_.GetCurrentScene(); }

    private:
        SceneManager& manager_;
    };

    Host m_host{*this};
    Scene* m_mainScene = nullptr;
    Scene* m_currentScene = nullptr;
    // Guarded by the manager lock; no references.
    std::vector<Scene*> m_scenes;
};

} // namespace Tessaly
