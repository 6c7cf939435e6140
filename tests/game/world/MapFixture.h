// The level entity's test fixture: a scene over a temporary tree with the level, its actor
// classes and the managers it asks for (textures, lights with the sun's "light", AI, objectives),
// the game renderer's state reset, the engine renderer started when a test asks; maps added to the main scene or loose.
#pragma once
#include "SceneTestSupport.h"

#include "engine/render/LightManager.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/ai/AIManager.h"
#include "game/characters/Character.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/RendererTalvex.h"
#include "game/world/Map.h"
#include "game/world/MapGameLink.h"
#include "game/world/MapRoad.h"

#include <vector>

class MapFixture : public SceneTest::SceneFixture {
protected:
    void RegisterMore(Tessaly::PluginNode* sceneNode) override
    {
        Tessaly::RegisterPlugin<Tessaly::Map>(sceneNode);
        Tessaly::RegisterPlugin<GameActor>(sceneNode);
        Tessaly::RegisterPlugin<Character>(sceneNode);
        Tessaly::RegisterPlugin<EffectEntity>(sceneNode);
        Tessaly::RegisterPlugin<Objective>(sceneNode);
        Tessaly::RegisterPlugin<MapPath>(sceneNode);
        Tessaly::RegisterPlugin<MapRoad>(sceneNode);
        Tessaly::RegisterPlugin<EffectEntityTemplate>(root);
        Tessaly::RegisterPlugin<EffectEntityTemplateInstance>(root);
        textures = Tessaly::RegisterPlugin<Tessaly::TextureManager>(root);
        lights = Tessaly::RegisterPlugin<Tessaly::LightManager>(root);
        ai = Tessaly::RegisterPlugin<AIManager>(root);
        objectives = Tessaly::RegisterPlugin<ObjectiveSystem>(root);
        renderer_ = Tessaly::RegisterPlugin<Tessaly::Renderer>(root);
    }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        textures->Start();
        lights->Start();
        lights->GetOrCreate(Tessaly::Light::StaticTypeKey(), "light");  // the sun's light, as the resource file names it
        ai->Start();
        objectives->Start();
        RendererTalvex::Reset();
        MapGameLink::SetFarPlane(1000.0f);
    }
    void TearDown() override
    {
        for (Tessaly::Map* map : loose_)
            map->Delete();
        if (rendererStarted_)
            renderer_->Uninit();
        manager->Stop();
        manager->Uninit();
        textures->Stop();
        lights->Stop();
        ai->Uninit();
        SceneTest::SceneFixture::TearDown();
    }

    // A new map, added to the main scene and taken in by one scene update.
    Tessaly::Map* AddMap(const char* name)
    {
        Tessaly::Map* map = Make<Tessaly::Map>(name);
        scene->AddObject(map);
        manager->Update();
        return map;
    }

    // The engine renderer, started without a device: the fields the level's fog reaches.
    Tessaly::Renderer* StartRenderer()
    {
        renderer_->Start();
        rendererStarted_ = true;
        return renderer_;
    }

    // A new map that no scene takes; deleted at the end of the test.
    Tessaly::Map* LooseMap(const char* name)
    {
        Tessaly::Map* map = Make<Tessaly::Map>(name);
        loose_.push_back(map);
        return map;
    }

    Tessaly::TextureManager* textures = nullptr;
    Tessaly::LightManager* lights = nullptr;
    AIManager* ai = nullptr;
    ObjectiveSystem* objectives = nullptr;

private:
    std::vector<Tessaly::Map*> loose_;
    Tessaly::Renderer* renderer_ = nullptr;
    bool rendererStarted_ = false;
};

