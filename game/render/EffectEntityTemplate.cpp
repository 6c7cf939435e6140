/*
 * Gives effects their template's values by way of a cached prototype, and lets an ordinary entity
 * carry an effect through a template instance. The first application of a template builds a
 * prototype: with the building flag up, the template writes its fields, or runs its script,
 * directly on it. Later applications copy attributes from that prototype, found by the template's
 * serial number under one recursive lock. BuildPrototypes fills the cache ahead of time. An
 * instance spawns its effect on attach, moves it in Update, and lets go of it on detach, on
 * destruction or once the effect is deleted.
 */
#include "game/render/EffectEntityTemplate.h"

#include "engine/resource/Entity.h"
#include "engine/resource/OwnerPlacement.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/UserData.h"
#include "engine/runtime/object/AttributeCopy.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/mapobjects/TemplateData.h"
#include "game/render/EffectEntity.h"

#include <cstring>
#include <map>
#include <mutex>

using namespace Tessaly;

namespace {

// Template serial number -> prototype effect (one reference each).
std::map<uint32_t, EffectEntity*>& Prototypes()
{
    static std::map<uint32_t, EffectEntity*> prototypes;
    return prototypes;
}

std::recursive_mutex& PrototypeLock()
{
    // Recursive because ApplyTemplate calls FindPrototype, which locks again on the same thread; a
    // plain mutex would deadlock there.
    static std::recursive_mutex lock;
    return lock;
}

// While true, ApplyTemplate writes straight to the entity instead of using the cache, and attached
// template instances spawn no effect.
bool g_buildingPrototypes = false;

// Sets the building flag for its lifetime (restoring what it was).
class BuildingScope {
public:
    // Remembers the old value so that scopes nest: an inner scope entered with the flag already
    // true leaves it true when it ends.
    BuildingScope() : previous_(g_buildingPrototypes) { g_buildingPrototypes = true; }
    ~BuildingScope() { g_buildingPrototypes = previous_; }
    BuildingScope(const BuildingScope&) = delete;
    BuildingScope& operator=(const BuildingScope&) = delete;

private:
    bool previous_;
};

// Keeps the new prototype (its creation reference is the map's) under the serial number, deleting
// one stored there before.
void StorePrototype(uint32_t serial, EffectEntity* prototype)
{
    // A serial number not seen before gets a null entry here, so the first store deletes nothing.
    EffectEntity*& slot = Prototypes()[serial];
    if (slot)
        slot->Delete();
    slot = prototype;
}

EffectEntity* NewPlainEffect()
{
    return CheckedCast<EffectEntity>(Plugins::CreateByTypeKey("EffectEntity"));
}

// Attributes the prototype copy leaves alone: the identity ones (the copy is another object of its
// own class and name) and "Template", which the copy runs inside the setting of and which is set
// to the template itself right after it (a copied template instance would be made and dropped).
bool IsLeftByTheCopy(const std::string& name)
{
    // Matched by attribute name, so renaming one of these attributes means changing this list too.
    return name == "TypeName" || name == "Name" || name == "Template";
}

// Every attribute of the entity's class, in declaration order, through its change callback; an
// object attribute only when the prototype's value is not null.
void CopyFromPrototype(EffectEntity& entity, EffectEntity& prototype)
{
    for (const AttributeCopyStep& step : AttributeCopySteps(entity.GetClassIndex(), prototype.GetClassIndex())) {
        // Group entries are only headings and carry no value to copy.
        if (step.declared->type != TYPE_GROUP && !IsLeftByTheCopy(step.declared->name))
            CopyAttributeStep(step, prototype, entity);
    }
}

} // namespace

// ---- The template -------------------------------------------------------------------------------

void EffectEntityTemplate::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "Effect");
    Declare(key, "Saveable", Saveable);
    Declare(key, "LifeTime", LifeTime);
    Declare(key, "StartEnabled", StartEnabled);
    Declare(key, "Test", Test, &EffectEntityTemplate::SetTestCB);
    DeclareGroup(key, "Resources");
    Declare(key, "Resource", Resource, &EffectEntityTemplate::SetResourceCB);
    Declare(key, "StartTime", StartTime);
    Declare(key, "EndTime", EndTime);
    DeclareGroup(key, "NewData");
    Declare(key, "Version", Version);
    Declare(key, "Data", Data);
    Declare(key, "ObjectType", ObjectType);
}

// Unlinks the prototype from the map before deleting it, so a lookup made during that deletion
// finds nothing. The inner block drops the lock and the flag before the base class deletes the
// template itself.
void EffectEntityTemplate::Delete()
{
    {
        BuildingScope building;
        std::lock_guard<std::recursive_mutex> lock(PrototypeLock());
        auto found = Prototypes().find(GetSerial());
        if (found != Prototypes().end()) {
            EffectEntity* prototype = found->second;
            Prototypes().erase(found);
            prototype->Delete();
        }
    }
    EntityResource::Delete();
}

void EffectEntityTemplate::SetTestCB(const SValue&, int)
{
    // Whatever value was set, Test ends up false.
    Test = false;
}

void EffectEntityTemplate::SetResourceCB(const SValue& value, int index)
{
    // Indexes outside 0 to 15 are ignored; a value that is no plugin node goes on as null.
    if (index < 0 || index >= kResourceCount)
        return;
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    SetInstance(this, &Resource[index], FindAttribute(this, "Resource"), index, object);
}

// Tests the spawned effect in the scene, not the template. Without a live effect the result is
// false and t is left as it was.
bool EffectEntityTemplate::IntersectSegment(const EntityResourceInstance* instance, const Vector3& start,
                                            const Vector3& end, float* t) const
{
    auto* own = dynamic_cast<const EffectEntityTemplateInstance*>(instance);
    EffectEntity* effect = own ? own->GetEffect() : nullptr;
    return effect && !effect->IsDeleted() && effect->IntersectSegment(start, end, t);
}

bool EffectEntityTemplate::IsBuildingPrototypes()
{
    return g_buildingPrototypes;
}

// The returned pointer is borrowed from the map. A caller that goes on using it should hold
// PrototypeLock itself, as ApplyTemplate does for the whole copy.
EffectEntity* EffectEntityTemplate::FindPrototype(const EffectEntityTemplate* effectTemplate)
{
    if (!effectTemplate)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(PrototypeLock());
    auto found = Prototypes().find(effectTemplate->GetSerial());
    return found == Prototypes().end() ? nullptr : found->second;
}

void EffectEntityTemplate::ApplyTemplate(EffectEntityTemplate* effectTemplate, PluginNode* entity)
{
    auto* effect = CheckedCast<EffectEntity>(entity);
    if (!effectTemplate || !effect)
        return;
    // Setting the template on a prototype under construction must end here; going on would look
    // for the very prototype being built.
    if (g_buildingPrototypes) {
        effectTemplate->ApplyDirect(*effect);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(PrototypeLock());
    EffectEntity* prototype = FindPrototype(effectTemplate);
    if (!prototype) {
        // Ends with this block, so the copy further down runs with the flag back at its former
        // value.
        BuildingScope building;
        prototype = NewPlainEffect();
        if (!prototype) {
            // With no prototype to copy from, the effect still gets its values directly, and
            // nothing is cached.
            effectTemplate->ApplyDirect(*effect);
            return;
        }
        // The prototype's own bodies stay off the physics list and out of the worlds; every
        // other entity's, on any thread, come and go as before.
        prototype->m_bodiesHeldOut = true;
        prototype->SetTemplateObject(effectTemplate);
        // The prototype is only a source of values, so it is kept from activating by itself.
        prototype->SetActivationType(Entity::ACTIVATION_MANUAL);
        prototype->SetActive(false);
        prototype->m_bodiesHeldOut = false;
        StorePrototype(effectTemplate->GetSerial(), prototype);
    }
    // The copy overwrites the transform with the prototype's, so it is saved here and put back
    // afterwards: an effect at (5, 0, 2) is still there at the end.
    const Vector3 position = effect->Pos;
    const Quaternion rotation = effect->Rot;
    const Vector3 scale = effect->Scale;
    CopyFromPrototype(*effect, *prototype);
    // Replaces the manual activation that was set on the prototype.
    effect->SetActivationType(Entity::ACTIVATION_VISIBILITY);
    effect->SetPosition(position);
    effect->SetRotation(rotation);
    effect->SetScale(scale);
}

void EffectEntityTemplate::ApplyDirect(EffectEntity& entity)
{
    // Version 1 data lives in the template's own fields and is copied one by one; from version 2
    // on, Data is a script run with the entity as its object.
    if (Version < 2) {
        entity.Saveable = Saveable;
        entity.LifeTime = LifeTime;
        entity.StartEnabled = StartEnabled;
        for (int i = 0; i < kResourceCount; ++i) {
            auto* instance = dynamic_cast<ResourceInstance*>(Resource[i]);
            // The template's slot holds an instance of its own, so the master is passed on and the
            // effect gets a separate instance. An empty slot passes null.
            entity.SetResourceValue(i, instance ? instance->GetMaster() : nullptr);
            entity.StartTime[i] = StartTime[i];
            entity.EndTime[i] = EndTime[i];
        }
        return;
    }
    // The rewritten string is a temporary that lives until the end of this full expression, so the
    // pointer stays valid throughout RunNow. Without a script manager the entity is left
    // unchanged.
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->RunNow(RewriteData(Data.c_str()).c_str(), &entity);
}

std::string EffectEntityTemplate::RewriteData(const char* data)
{
    return data ? TemplateData::Rewrite(data, std::strlen(data)) : std::string();
}

void EffectEntityTemplate::BuildPrototypes()
{
    UserDataManager* userData = UserDataManager::Instance();
    if (!userData)
        return;
    BuildingScope building;
    std::lock_guard<std::recursive_mutex> prototypeLock(PrototypeLock());
    // Held over the whole loop, since resources are fetched by index. The prototype lock is taken
    // first.
    userData->Lock();
    for (std::size_t i = 0; i < userData->GetResourceCount(); ++i) {
        auto* effectTemplate = CheckedCast<EffectEntityTemplate>(userData->GetResourceAt(i));
        if (!effectTemplate)
            continue;
        EffectEntity* prototype = NewPlainEffect();
        // Leaves the loop rather than returning, so the user data is still unlocked below.
        if (!prototype)
            break;
        prototype->SetTemplateObject(effectTemplate);
        // The first call applied the values; this one leaves the prototype without a template of
        // its own.
        prototype->SetTemplateObject(nullptr);
        StorePrototype(effectTemplate->GetSerial(), prototype);
    }
    userData->Unlock();
}

// Deletes the prototypes, then drops the stale pointers. A later ApplyTemplate builds what it
// needs again.
void EffectEntityTemplate::ClearPrototypes()
{
    BuildingScope building;
    std::lock_guard<std::recursive_mutex> lock(PrototypeLock());
    for (auto& [serial, prototype] : Prototypes())
        prototype->Delete();
    Prototypes().clear();
}

// ---- The instance --------------------------------------------------------------------------------

EffectEntityTemplateInstance::~EffectEntityTemplateInstance()
{
    // Does nothing after a detach, which has already cleared m_effect.
    DropEffect(true);
}

bool EffectEntityTemplateInstance::CanAttach(Entity* entity)
{
    // Refuses effects as owners, so an effect cannot spawn another one by carrying a template
    // instance.
    return !CheckedCast<EffectEntity>(entity);
}

void EffectEntityTemplateInstance::onAttach(Entity* entity)
{
    TransformableEntityResourceInstance::onAttach(entity);
    if (EffectEntityTemplate::IsBuildingPrototypes() || m_effect || !entity)
        return;
    EffectEntity* effect = EffectEntity::Spawn(GetMaster(), GetName().c_str());
    if (!effect)
        return;
    effect->SetPosition(entity->Pos);
    effect->SetRotation(entity->Rot);
    // A scene save must not write the spawned effect, as attaching the instance creates one
    // anyway.
    effect->Saveable = false;
    // This reference keeps the pointer valid after the effect's life ends, so Update can still ask
    // IsDeleted. DropEffect releases it.
    effect->AddRef();
    m_effect = effect;
    Update();
}

void EffectEntityTemplateInstance::onDetach(Entity* entity)
{
    DropEffect(true);
    TransformableEntityResourceInstance::onDetach(entity);
}

void EffectEntityTemplateInstance::DropEffect(bool removeFromScene)
{
    EffectEntity* effect = m_effect;
    if (!effect)
        return;
    // Cleared before the removal, so a nested call finds nothing to drop and the reference is
    // released once.
    m_effect = nullptr;
    if (removeFromScene && !effect->IsDeleted())
        if (SceneManager* scenes = SceneManager::Instance())
            if (Scene* scene = scenes->GetCurrentScene()) {
                // The removal call has to match the way the effect is held in the scene; Spawn
                // makes volatile ones.
                if (effect->m_volatile)
                    scene->RemoveVolatileObject(effect);
                else
                    scene->RemoveObject(effect);
            }
    effect->Release();
}

void EffectEntityTemplateInstance::Update()
{
    // Read before the base Update, which may reset it.
    const bool dirty = GetTransformDirty() != 0;
    TransformableEntityResourceInstance::Update();
    auto* owner = dynamic_cast<Entity*>(GetOwner());
    if (!m_effect || !owner)
        return;
    // Either the instance's own offset or its owner may have moved; otherwise the effect stays
    // where it is.
    if (dirty || owner->TransformChanged()) {
        PlaceOnOwner(*this, *owner, *m_effect);
        m_effect->UpdateTransform();
    }
    if (m_effect->IsDeleted()) {
        // The effect has already been deleted, so only the reference is given back. Doing this
        // first means m_effect is null if unsetting the instance leads to a detach.
        DropEffect(false);
        UnsetInstance(owner, this);
    }
}
