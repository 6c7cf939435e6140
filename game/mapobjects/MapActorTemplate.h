// A resource that describes a map actor by its class and a list of script statements. Given to a
// map actor's "Template" its statements run on that actor; placed on another entity, its instance
// spawns a separate, unsaved map actor of the template's class that follows its owner and leaves
// with it. Listed in the user data ("resources/userdata.xml"). Main thread.
#pragma once
#include "engine/resource/EntityResource.h"

class MapActor;

class MapActorTemplate : public Tessaly::EntityResource {
    TESSALY_CLASS(MapActorTemplate)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MapActorTemplate"; }
    const char* GetInstanceTypeKey() const override { return "MapActorTemplateInstance"; }
    // For one of its instances: the spawned actor's segment test; false for anything else.
    bool IntersectSegment(const Tessaly::EntityResourceInstance* instance, const Tessaly::Vector3& start,
                          const Tessaly::Vector3& end, float* t) const override;

    // The editor's two buttons; their setters keep them false.
    void SetButtonCB(const Tessaly::SValue& value, int index);

    // Type key of the map actor class to spawn.
    EngineString ObjectType;
    // Script statements separated by ";".
    EngineString Data;
    bool SetTemplate = false;
    bool SelectUsers = false;
};

class MapActorTemplateInstance : public Tessaly::TransformableEntityResourceInstance {
    TESSALY_CLASS(MapActorTemplateInstance)

public:
    ~MapActorTemplateInstance() override;
    const char* GetTypeName() const override { return "MapActorTemplateInstance"; }

    // The owner entered its scene: an actor spawned from the master under the instance's name,
    // not saveable, kept by a reference.
    void onAttach(Tessaly::Entity* entity) override;
    // The kept actor leaves its scene and is forgotten.
    void onDetach(Tessaly::Entity* entity) override;
    // The transformable step; then the kept actor follows the owner's moves, and one deleted
    // meanwhile empties the owner's slot that holds this instance.
    void Update() override;

    MapActor* GetSpawned() const { return m_spawned; }

private:
    void DropSpawned(bool removeFromScene);

    MapActor* m_spawned = nullptr;
};
