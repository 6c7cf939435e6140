/*
 * Turns a template resource into changes on map actors, by two routes that meet in
 * MapActor::SetTemplate. A template given to an existing actor has its statements run on that
 * actor, and the value is then bound to the actor's slot. An instance attached to an entity spawns
 * an actor of its own, which receives the template the same way. That actor is held by one counted
 * reference from onAttach until DropSpawned, and Update keeps it placed on the owner in between.
 */
#include "game/mapobjects/MapActorTemplate.h"

#include "engine/resource/Entity.h"
#include "engine/resource/OwnerPlacement.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/TemplateData.h"

#include <cstring>

using namespace Tessaly;

namespace {

// The template behind a value: a template, an instance of one (its master), or a text naming one
// among the entity resources; null for anything else.
MapActorTemplate* TemplateOfValue(const SValue& value)
{
    if (value.Type() == TYPE_STRING) {
        const std::string name = value.ToStdString();
        // The first started entity manager that yields a template wins. A resource of that name
        // with another type fails the cast, and the search goes on.
        for (ResourceManager* manager : ResourceManager::StartedManagers())
            if (dynamic_cast<EntityResourceManager*>(manager))
                if (auto* found = dynamic_cast<MapActorTemplate*>(manager->FindResource(name.c_str())))
                    return found;
        return nullptr;
    }
    // A null pointer passes through both casts below as null, so a value without an object needs
    // no check of its own.
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    if (auto* instance = dynamic_cast<ResourceInstance*>(object))
        object = instance->GetMaster();
    return dynamic_cast<MapActorTemplate*>(object);
}

} // namespace

// ---- The template -------------------------------------------------------------------------------

void MapActorTemplate::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "MapActor");
    Declare(key, "ObjectType", ObjectType);
    Declare(key, "Data", Data);
    Declare(key, "SetTemplate", SetTemplate, &MapActorTemplate::SetButtonCB);
    Declare(key, "SelectUsers", SelectUsers, &MapActorTemplate::SetButtonCB);
}

void MapActorTemplate::SetButtonCB(const SValue&, int) {}

bool MapActorTemplate::IntersectSegment(const EntityResourceInstance* instance, const Vector3& start,
                                        const Vector3& end, float* t) const
{
    auto* own = dynamic_cast<const MapActorTemplateInstance*>(instance);
    // The spawned actor can be deleted while the instance still holds it, until the next Update
    // drops it, hence the IsDeleted test.
    MapActor* spawned = own ? own->GetSpawned() : nullptr;
    return spawned && !spawned->IsDeleted() && spawned->IntersectSegment(start, end, t);
}

// ---- The map actor's side ------------------------------------------------------------------------

void MapActor::ApplyTemplate(const MapActorTemplate& actorTemplate)
{
    const char* data = actorTemplate.Data.c_str();
    const std::size_t length = std::strlen(data);
    // A text exactly at the limit is refused too, so the longest one that runs has
    // kTemplateDataLimit - 1 characters, the number logged.
    if (length >= kTemplateDataLimit) {
        TESSALY_LOG_ERROR("The Data of the template %s holds %zu characters, more than %zu: none of it runs",
                          actorTemplate.GetName().c_str(), length, kTemplateDataLimit - 1);
        return;
    }
    ScriptManager* scripts = ScriptManager::Instance();
    if (!scripts)
        return;
    // A statement that sets "Template" would come back through SetTemplate into this method and
    // could apply templates without end. The test is a plain substring search, so a statement that
    // mentions the word elsewhere is skipped as well.
    for (const std::string& statement : TemplateData::Split(data, length))
        if (statement.find("Template") == std::string::npos)
            scripts->RunNow(statement.c_str(), this);
}

MapActor* MapActor::SpawnFromTemplate(PluginNode* actorTemplate, const char* name)
{
    if (!actorTemplate)
        return nullptr;
    auto* own = dynamic_cast<MapActorTemplate*>(actorTemplate);
    // A node of another class still yields a plain "MapActor", but no template is applied to it
    // below.
    const char* typeKey = own ? own->ObjectType.c_str() : "MapActor";
    PluginNode* made = Plugins::CreateByTypeKey(typeKey);
    auto* actor = dynamic_cast<MapActor*>(made);
    // The type key is data and may name a class that is not a map actor; such an object is deleted
    // again.
    if (!actor) {
        if (made)
            made->Delete();
        return nullptr;
    }
    actor->SetName(EngineString(name && name[0] ? name : "MapActor"));
    SceneManager* scenes = SceneManager::Instance();
    if (!scenes || !scenes->AddObject(actor)) {
        actor->Delete();
        return nullptr;
    }
    // Applied after AddObject, so the statements run on an actor that is already in the scene.
    if (own)
        actor->SetTemplate(SValue(static_cast<Scriptable*>(own)), 0);
    return actor;
}

void MapActor::SetTemplate(const SValue& value, int index)
{
    MapActorTemplate* actorTemplate = TemplateOfValue(value);
    if (actorTemplate)
        ApplyTemplate(*actorTemplate);
    SValue bound = value;
    // A text is replaced by the template it names, or by an empty value if none is found. Other
    // values are bound as given, so an instance stays bound itself although its master's
    // statements ran.
    if (value.Type() == TYPE_STRING)
        bound = actorTemplate ? SValue(static_cast<Scriptable*>(actorTemplate)) : SValue();
    BindSlot(Template, "Template", bound, index);
}

// ---- The instance --------------------------------------------------------------------------------

MapActorTemplateInstance::~MapActorTemplateInstance()
{
    DropSpawned(true);
}

void MapActorTemplateInstance::onAttach(Entity* entity)
{
    TransformableEntityResourceInstance::onAttach(entity);
    // A second attach without a detach keeps the first actor instead of spawning another.
    if (m_spawned)
        return;
    MapActor* actor = MapActor::SpawnFromTemplate(GetMaster(), GetName().c_str());
    if (!actor)
        return;
    actor->SetSaveableFlag(false);
    // Paired with the Release in DropSpawned; it keeps the pointer usable after the actor is
    // deleted elsewhere.
    actor->AddRef();
    m_spawned = actor;
}

void MapActorTemplateInstance::onDetach(Entity* entity)
{
    DropSpawned(true);
    TransformableEntityResourceInstance::onDetach(entity);
}

void MapActorTemplateInstance::DropSpawned(bool removeFromScene)
{
    MapActor* actor = m_spawned;
    if (!actor)
        return;
    // Cleared before the actor leaves the scene, so a call that comes back here during the removal
    // finds nothing to release twice.
    m_spawned = nullptr;
    if (removeFromScene && !actor->IsDeleted())
        if (SceneManager* scenes = SceneManager::Instance())
            scenes->Remove(actor);
    actor->Release();
}

void MapActorTemplateInstance::Update()
{
    // Read before the base step, so a change of the flag in that step cannot hide the move from
    // the test below.
    const bool dirty = GetTransformDirty() != 0;
    TransformableEntityResourceInstance::Update();
    auto* owner = dynamic_cast<Entity*>(GetOwner());
    if (!m_spawned || !owner)
        return;
    if (m_spawned->IsDeleted()) {
        DropSpawned(false);
        // Emptying the slot may drop the last reference to this instance, so nothing of it is
        // touched afterwards.
        UnsetInstance(owner, this);
        return;
    }
    if (!dirty && !owner->TransformChanged())
        return;
    // An inactive owner forgets its change by the next frame: placed now.
    PlaceOnOwner(*this, *owner, *m_spawned);
}
