#include "engine/resource/EntityTemplate.h"

#include "engine/resource/Entity.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <cstring>

namespace Tessaly {
namespace {

ProcessInstance<EntityTemplateManager> g_templateManager;

// Attributes the stamp never writes: the entity keeps its own name and type, and its own script
// table (sharing the template's would let later writes reach the template and every other entity).
bool IsKeptByEntity(const std::string& name)
{
    return name == "Name" || name == "TypeName" || name == "Locals";
}

// Writes a copy of the template's object into the entity's attribute element. The copy is given
// up once the attribute has bound its own instance of it (or taken its text form); it is kept only
// when the element holds the copy itself.
void StampObject(PluginNode* object, Entity* entity, const std::string& name, int index)
{
    PluginNode* copy = object->Create();
    if (!copy)
        return;
    if (copy != object)
        copy->CopyAttributesFrom(object);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(copy)), entity, name.c_str(), index);
    if (copy == object)
        return;
    if (Scriptable::GetAttributeValue(entity, name.c_str(), index).GetObject() != copy)
        copy->Delete();
}

} // namespace

EntityTemplateManager::EntityTemplateManager()
{
    g_templateManager.Set(this);
}

EntityTemplateManager::~EntityTemplateManager()
{
    g_templateManager.Clear(this);
}

EntityTemplateManager* EntityTemplateManager::Instance()
{
    return g_templateManager.Get();
}

void EntityTemplateManager::RegisterPlugins()
{
    RegisterPlugin<EntityTemplate>(this);
    RegisterPlugin<EntityTemplateInstance>(this);
}

void EntityTemplate::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareEnum(key, "ActivationType", ActivationType, &EntityTemplate::SetActivationTypeCB);
    Declare(key, "UnloadTime", UnloadTime);
    Declare(key, "BoundingBox", BoundingBox);
    DeclareGroup(key, "Events");
    Declare(key, "OnUpdate", OnUpdate, &EntityTemplate::SetOnUpdateCB);
}

void EntityTemplate::SetActivationTypeCB(const SValue& value, int)
{
    ActivationType = uint32_t(value.ToEnum(Entity::kActivationTypeNames));
}

void EntityTemplate::SetOnUpdateCB(const SValue& value, int index)
{
    SetInstance(this, &OnUpdate, FindAttribute(this, "OnUpdate"), index,
                dynamic_cast<PluginNode*>(value.GetObject()));
}

void ActorTemplate::RegisterMembers(const char* key)
{
    EntityTemplate::RegisterMembers(key);
    DeclareGroup(key, "Resources");
    Declare(key, "Resource", Resource, &ActorTemplate::SetResourceCB);
}

void ActorTemplate::SetResourceCB(const SValue& value, int index)
{
    if (index < 0 || index >= kResourceCount)
        return;
    SetInstance(this, &Resource[index], FindAttribute(this, "Resource"), index,
                dynamic_cast<PluginNode*>(value.GetObject()));
}

void EntityTemplateInstance::onAttach(Entity* entity)
{
    Tessaly::Resource* master = GetMaster();
    if (!entity || !master)
        return;
    const AttributeDescriptor* holder = m_ownerAttribute.load();
    const int32_t holderIndex = m_ownerIndex.load();
    master->AddRef();
    for (const auto& theirs : AttributesOf(master->GetClassIndex())) {
        if (theirs->IsGroupHeader() || IsKeptByEntity(theirs->name))
            continue;
        const AttributeDescriptor* ours = Scriptable::FindAttribute(entity, theirs->name.c_str());
        if (!ours || ours->IsGroupHeader())
            continue;
        for (int j = 0; j < int(theirs->count) && j < int(ours->count); ++j) {
            // The element that holds this instance keeps it: writing there would delete the
            // instance that is running.
            if (ours == holder && j == holderIndex)
                continue;
            SValue value = Scriptable::GetAttributeValue(master, theirs->name.c_str(), j);
            if (theirs->type != TYPE_OBJECT) {
                Scriptable::SetAttributeValue(value, entity, theirs->name.c_str(), j);
                continue;
            }
            if (PluginNode* object = dynamic_cast<PluginNode*>(value.GetObject()))
                StampObject(object, entity, theirs->name, j);
        }
    }
    master->Release();
    if (entity->m_inScene)
        SetEnabled(true);
}

} // namespace Tessaly
