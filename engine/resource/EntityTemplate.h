// Entity and actor templates: entity resources that carry entity settings (activation type,
// unload time, bounding box, a per-frame script object and, for actors, up to eight resources),
// read from the manager's resource file "resources/EntityTemplate.xml". Putting a template into a
// resource attribute of an entity binds an instance of it, and that instance, once attached,
// writes the template's settings into the entity's attributes of the same names: the entity is
// stamped once, and later template changes do not reach it.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"

namespace Tessaly {

class EntityTemplateManager : public EntityResourceManager {
    TESSALY_CLASS(EntityTemplateManager)

public:
    // Becomes the process's template manager.
    EntityTemplateManager();
    ~EntityTemplateManager() override;

    // The running template manager; null when there is none.
    static EntityTemplateManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "EntityTemplateManager"; }
    const char* GetResourceType() const override { return "EntityTemplate"; }
    bool HasResourceFile() const override { return true; }
    // Registers EntityTemplate and EntityTemplateInstance below the manager.
    void RegisterPlugins() override;
};

class EntityTemplate : public EntityResource {
    TESSALY_CLASS(EntityTemplate)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "EntityTemplate"; }
    const char* GetInstanceTypeKey() const override { return "EntityTemplateInstance"; }

    // Stores the value; a text is looked up among the entity's activation type names.
    void SetActivationTypeCB(const SValue& value, int index);
    // Binds a new instance of a master, or a copy of an instance.
    void SetOnUpdateCB(const SValue& value, int index);

    uint32_t ActivationType = 0;
    float UnloadTime = 2.0f;
    Vector3 BoundingBox[2] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    PluginNode* OnUpdate = nullptr;
};

class ActorTemplate : public EntityTemplate {
    TESSALY_CLASS(ActorTemplate)

public:
    static constexpr int kResourceCount = 8;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ActorTemplate"; }
    const char* GetInstanceTypeKey() const override { return "ActorTemplateInstance"; }

    // Binds a new instance of a master, or a copy of an instance, into element `index`.
    void SetResourceCB(const SValue& value, int index);

    PluginNode* Resource[kResourceCount] = {};
};

// A plain instance (no transform of its own, no part of the entity's box) that stamps its entity.
class EntityTemplateInstance : public EntityResourceInstance {
    TESSALY_CLASS(EntityTemplateInstance)

public:
    const char* GetTypeName() const override { return "EntityTemplateInstance"; }
    // Writes every attribute of the template that the entity's class also declares (but "Name",
    // "TypeName", "Locals" and the element holding this instance) into the entity by name, with
    // the entity's change callbacks; object values as copies. Enabled when the entity is in a scene.
    void onAttach(Entity* entity) override;
};

class ActorTemplateInstance : public EntityTemplateInstance {
    TESSALY_CLASS(ActorTemplateInstance)

public:
    const char* GetTypeName() const override { return "ActorTemplateInstance"; }
};

} // namespace Tessaly
