// A level's live objects and the scene files "scenes/<name>" they come from and go to.
//
// Objects never enter or leave the live lists directly: AddObject and RemoveObject (any thread)
// only queue a request, and Update on the main thread carries the requests out at the start of the
// next frame, then updates every live object and decides its visibility through the camera (and
// the partition when there is one). Volatile objects (effects, temporary objects of scripts) have
// lists of their own: updated like the others, never saved, never found by name or serial.
//
// Lock order: m_pendingLock before the scene lock (the scene itself); m_volatileLock before
// m_volatileListLock; in Clear, m_volatileLock before m_pendingLock. Finds from other threads take
// one freeze at a time. The live lists change only on the main thread.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tessaly {

class Camera;
class Entity;
class IXML;
class IXMLElement;
class SceneLoader;
class SceneTree;

class Scene : public PluginNode, public ICriticalSection {
    TESSALY_CLASS(Scene)

public:
    // How long after a quit request (or after Stop began) a load that no loader thread has taken
    // may keep the frame loop and Stop waiting before it is cancelled.
    static constexpr uint32_t kStuckLoadLimitMs = 5000;

    // Constructed after registration has closed, the scene joins the scene manager's list.
    Scene();
    // Leaves the scene manager's list; deletes the partition; drops the references still held.
    ~Scene() override;

    // Gives the scene its own partition from the class under "SceneTree", when one is registered.
    void onAllPluginsInit() override;
    // Waits for a load in flight (WaitForLoad), then removes and deletes every live object and
    // every object queued for addition or removal, once each.
    void Stop() override;
    // Ends a finished load, carries out the queued requests, then (with a camera) updates every
    // live object and decides its visibility.
    void Update() override;
    const char* GetTypeName() const override { return "Scene"; }

    // Reads one object element (top level: depth 0); null when it yields no object.
    virtual PluginNode* LoadObject(IXMLElement* element, int& depth);
    // Appends the object's attribute elements, every nested object included, to `element`.
    virtual void SaveObject(IXML* xml, IXMLElement* element, PluginNode* object);
    // Called by the scene loader (on its thread) when it has read the file.
    virtual void SetFinishedLoader(SceneLoader* loader);
    // Clears the scene and reads "scenes/<name>": at once on this thread, or on a loader thread
    // (the root's count of scene loads is raised until the update that ends the load).
    virtual void Load(const char* name, bool synchronous);
    // Main thread: returns once no load is in flight, after ending the one that runs (a load that
    // no thread has taken within the stuck-load limit, kStuckLoadLimitMs, is cancelled). A caller
    // whose own load must not be refused waits here first.
    void WaitForLoad();
    // Writes the live, saveable objects in list order to "scenes/<name>".
    virtual void Save(const char* name);

    // Requests; any thread, each returns at once.
    void AddObject(Entity* object);
    // Queues the object for removal once (later requests do nothing) and takes it out of the
    // scene at once on the calling thread.
    void RemoveObject(Entity* object);
    void AddVolatileObject(Entity* object);
    // Logs an error and does nothing when the object is not volatile.
    void RemoveVolatileObject(Entity* object);

    // The first live object with the serial, else the first waiting to be taken in; null.
    Entity* FindObjectById(uint32_t serial);
    // The first live object with the serial; null.
    Entity* FindLiveObjectById(uint32_t serial);
    // "*part": the first live object whose name contains part. Any other name: the first live
    // object of that exact name, else the first waiting to be taken in. Null when none.
    Entity* FindObject(const char* name);

    // Moves the scene-camera flag to the new camera (null: none) and holds a reference to it; a
    // camera that is deleted is dropped at the next update.
    void SetCamera(Camera* camera);
    Camera* GetCamera() const { return m_camera; }
    // Stores the name up to its first ".scene"; null stores "". Main thread.
    void SetSceneName(const char* name);
    // The name, for the main thread (the only one that changes it).
    const std::string& GetSceneName() const { return m_sceneName; }
    // A copy of the name for any other thread (a loader reading the scene's files).
    std::string CopySceneName() const;
    // `name`, or when another live object has it, the first free "<base>_<n>" from the base's
    // next suffix (0 after Clear), where the base is the name without a numeric "_<digits>" suffix.
    // Called with the scene locked.
    std::string MakeUniqueName(const EngineString& name, Entity* object);
    // Queues every object, live, waiting or volatile, for removal and deletion at the next update.
    void Clear();

    bool IsLoading() const { return m_loading.load(); }
    SceneTree* GetSceneTree() const { return m_sceneTree; }
    void SetStuckLoadLimit(uint32_t ms) { m_stuckLoadLimitMs = ms; }
    // Copies of the lists, for tools and tests.
    std::vector<Entity*> GetObjects();
    std::vector<Entity*> GetVolatileObjects();
    // The objects queued to be taken in, ordinary ones first, then volatile ones.
    std::vector<Entity*> GetWaitingObjects();
    std::size_t GetPendingCount();

    enum class ElementResult { Skipped, Invalid, Added };
    // One top-level element of a scene file: no identity or an unknown class is skipped; a class
    // that is not an entity is refused before anything is made (Invalid; the caller logs it); an
    // entity is read, handed its "UserXML", queued with AddObject and asked to load; or, given
    // `loads`, appended there with a reference held, for LoadTogether to ask.
    ElementResult ReadTopLevelElement(IXMLElement* element, std::vector<Entity*>* loads = nullptr);
    // The reading part of ReadTopLevelElement: the entity the element makes, neither added nor
    // loaded (the caller owns it); null with `result` Skipped or Invalid as that would answer.
    Entity* ReadEntityElement(IXMLElement* element, ElementResult& result);
    // Asks the objects to load, their requests queued together (one hold of the loader's queue
    // lock, one wake-up), lets go of the reference each holds and empties the list.
    static void LoadTogether(std::vector<Entity*>& objects);

private:
    // The first live object that matches, else the first waiting one; null. Never misses an
    // object that is taken in meanwhile.
    template <typename Match>
    Entity* FindLiveThenWaiting(Match match);
    // Queues the object for removal unless it is queued already (m_pendingLock held); true when
    // it was queued now. The pending list holds a reference.
    bool QueueRemoval(Entity* object);
    void EndLoad();
    // Ends the load when its loader has finished, or cancels it when no loader thread has taken
    // it within the limit after a quit request or Stop.
    void CheckLoad(bool stopping);
    void ApplyPendingRequests();
    // Takes the queued additions that are not deleted into the object list, with unique names;
    // this thread is the one entering them until EndEntering.
    std::vector<Entity*> ListPendingAdds();
    // Whether this thread added objects since the last listing; clears the mark.
    bool TakeAddedWhileEntering();
    // No thread enters pending objects any more.
    void EndEntering();
    // Rebuilds the name index from the live list when an indexed entity was renamed since it was
    // built (scene locked).
    void SyncNameIndex();
    // Takes the object's name out of the index (scene locked).
    void ForgetName(Entity* object);
    // Empties the index as the live list is emptied (scene locked).
    void ForgetAllNames();
    // `name` when no live object has it, else the first "<base>_<n>" that none has, from the
    // base's counter (scene locked, index in step).
    std::string UniqueName(const EngineString& name);
    void ApplyVolatileRequests();
    void UpdateObjects();
    void UpdateList(std::vector<Entity*>& list);
    void DecideVisibility(Entity* object);
    // Camera::BoxInFrustum for the object's corners, asked again only when they were rebuilt or
    // the camera's planes or the plane mask differ from the state the object's answer was for.
    bool InFrustum(Entity* object);
    // Removes, stops and deletes what was queued; each entry's reference is dropped.
    void RemoveQueued(std::vector<Entity*>& queued);

    std::string m_sceneName;
    // Held while the name changes and while another thread copies it.
    mutable std::mutex m_sceneNameLock;
    // Holds one reference.
    Camera* m_camera = nullptr;
    std::vector<Entity*> m_objects;
    // How many live objects have each name: the clash test of the names given to new objects.
    // Entities renamed while indexed count up Entity::IndexedRenames; a different count from the
    // one at the last build means the index is rebuilt before its next use.
    std::unordered_map<std::string, int> m_liveNames;
    uint64_t m_nameIndexRenames = 0;
    bool m_nameIndexValid = false;
    // Per base name, the suffix MakeUniqueName tries first.
    std::unordered_map<std::string, int> m_nextSuffix;
    std::vector<Entity*> m_volatileObjects;
    // Both removal lists hold one reference to each object, so that an object deleted elsewhere
    // meanwhile is still readable when the removal pass reaches it.
    std::vector<Entity*> m_pendingRemove;
    std::vector<Entity*> m_pendingAdd;
    // The thread entering the pending objects (0 outside that), and whether it added objects
    // meanwhile (both under m_pendingLock): only those make the frame list the pending ones again.
    uint32_t m_enteringThread = 0;
    bool m_addedWhileEntering = false;
    // The objects in m_pendingRemove, so that each is queued once.
    std::unordered_set<Entity*> m_queuedRemovals;
    ICriticalSection m_pendingLock;
    std::vector<Entity*> m_volatilePendingRemove;
    std::vector<Entity*> m_volatilePendingAdd;
    ICriticalSection m_volatileLock;
    ICriticalSection m_volatileListLock;
    SceneTree* m_sceneTree = nullptr;
    // The camera state InFrustum answered for last: the planes, the mask and its number (drawn from
    // one process-wide count, so that no two scenes or states share one; 0 before the first).
    Vector4 m_frustumPlanes[6] = {};
    uint32_t m_frustumMask = 0;
    uint64_t m_frustumState = 0;
    std::atomic<bool> m_loading{false};
    std::atomic<SceneLoader*> m_finishedLoader{nullptr};
    // The loader of the load in flight; main thread.
    SceneLoader* m_loader = nullptr;
    // Set once a quit request (or Stop) is seen during a load; the wait began at m_waitSinceMs.
    bool m_waiting = false;
    uint32_t m_waitSinceMs = 0;
    uint32_t m_stuckLoadLimitMs = kStuckLoadLimitMs;
    bool m_listed = false;
};

} // namespace Tessaly
