// What an entity asks of the scene manager: whether the current scene is loading, to remove an
// entity that is deleted while still in its scene, and to take a duplicated entity into the
// current scene. The scene manager installs itself here; until one is installed the answers are
// "not loading" and "no scene".
#pragma once

namespace Tessaly {

class Entity;

class IEntitySceneHost {
public:
    virtual ~IEntitySceneHost() = default;
    // True while the current scene has a load in flight; main thread.
    virtual bool IsCurrentSceneLoading() = 0;
    // Takes an entity that is deleted while in its scene: its scene removes and deletes it at its
    // next update. False when nothing took it (the entity is then deleted at once).
    virtual bool Remove(Entity* entity) = 0;
    // Adds the entity to the current scene; false when there is no current scene.
    virtual bool AddObject(Entity* entity) = 0;
    // Whether `scene` is the current scene; true here, so that without a host every scene counts.
    virtual bool IsCurrentScene(const void* scene) { (void)scene; return true; }
};

// The scene whose update is adding entities now (null outside that step); main thread. An
// entity entering while it is not the current scene enters a secondary scene.
const void* GetEnteringScene();
void SetEnteringScene(const void* scene);

// The installed host; null (the answers above without a scene) when none is installed.
IEntitySceneHost* GetEntitySceneHost();
void SetEntitySceneHost(IEntitySceneHost* host);

} // namespace Tessaly
