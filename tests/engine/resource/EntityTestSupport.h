// Shared support of the entity, actor and template tests: small entity-resource classes (a master
// with a fixed box, a transformable instance of it, a master whose instances refuse to attach), an
// entity that counts its hooks, a recording scene host, and a fixture with a plug-in tree holding
// them, the entity classes and the template manager.
#pragma once
#include "engine/resource/Actor.h"
#include "engine/resource/Entity.h"
#include "engine/resource/EntityResource.h"
#include "engine/resource/EntitySceneHost.h"
#include "engine/resource/EntityTemplate.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/plugins/Plugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace EntityTest {

// A transformable instance that counts the SetEnabled calls it receives.
class MovableInstance : public Tessaly::TransformableEntityResourceInstance {
    TESSALY_CLASS(MovableInstance)

public:
    void SetEnabled(bool enabled) override
    {
        ++enableCalls;
        TransformableEntityResourceInstance::SetEnabled(enabled);
    }
    int enableCalls = 0;
};

// A master whose box runs from -0.5 to 0.5 on every axis.
class FixedBox : public Tessaly::EntityResource {
    TESSALY_CLASS(FixedBox)

public:
    const char* GetInstanceTypeKey() const override { return "MovableInstance"; }
    void GetBoundingBox(Tessaly::Vector3& min, Tessaly::Vector3& max) const override
    {
        min = {-0.5f, -0.5f, -0.5f};
        max = {0.5f, 0.5f, 0.5f};
    }
};

class RefusingInstance : public Tessaly::EntityResourceInstance {
    TESSALY_CLASS(RefusingInstance)

public:
    bool CanAttach(Tessaly::Entity*) override { return false; }
};

class RefusedMaster : public Tessaly::EntityResource {
    TESSALY_CLASS(RefusedMaster)

public:
    const char* GetInstanceTypeKey() const override { return "RefusingInstance"; }
};

// An actor that counts its activations and ticks.
class CountingEntity : public Tessaly::Actor {
    TESSALY_CLASS(CountingEntity)

public:
    void OnActivate() override
    {
        ++activations;
        Actor::OnActivate();
    }
    void Tick() override { ++ticks; }
    int activations = 0;
    int ticks = 0;
};

// Answers the scene questions from its fields and records what it was handed.
class RecordingSceneHost : public Tessaly::IEntitySceneHost {
public:
    bool IsCurrentSceneLoading() override { return loading; }
    bool Remove(Tessaly::Entity* entity) override
    {
        removed.push_back(entity);
        return true;
    }
    bool AddObject(Tessaly::Entity* entity) override
    {
        if (!hasScene)
            return false;
        added.push_back(entity);
        return true;
    }

    bool loading = false;
    bool hasScene = true;
    std::vector<Tessaly::Entity*> removed;
    std::vector<Tessaly::Entity*> added;
};

class EntityFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new started object of the key; deleted at the end of the test unless the test did.
    template <typename T>
    T* Make(const char* key = T::StaticTypeKey())
    {
        T* object = static_cast<T*>(Tessaly::Plugins::CreateByTypeKey(key));
        object->AddRef();
        objects_.push_back(object);
        return object;
    }
    // A master listed with the template manager under `name`.
    template <typename T>
    T* MakeMaster(const char* name)
    {
        T* master = static_cast<T*>(Tessaly::Plugins::CreateByTypeKey(T::StaticTypeKey()));
        templates->AddResource(master, name);
        return master;
    }
    // Starts the resource loader (registered when `withLoader` is set before SetUp), so that loads
    // requested from here on run; without a loader nothing loads and deleted objects go at once.
    void StartLoader();
    // The instance bound into the actor's "Resource" element.
    static Tessaly::PluginNode* Element(Tessaly::Actor* actor, int index) { return actor->Resource[index]; }

    Tessaly::Plugins* root = nullptr;
    Tessaly::EntityTemplateManager* templates = nullptr;
    Tessaly::ResourceLoader* loader = nullptr;
    bool withLoader = false;
    RecordingSceneHost scene;

private:
    // Each holds a reference, dropped at the end of the test.
    std::vector<Tessaly::PluginNode*> objects_;
};

} // namespace EntityTest
