/*
 * Drives the life of a placed effect from its own Update. The object first waits for the game
 * clock to reach StartTime, then spends LifeTime by the frame's seconds, and ends in Reset, which
 * clears its state and takes it out of the level's list and the scene. The destructor leaves the
 * list too, so the list keeps no pointer to a destroyed object.
 */
#include "game/mapobjects/VolatileMapObject.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/SValue.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>

using namespace Tessaly;

void VolatileMapObject::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Gameplay");
    DeclareEnum(key, "GameplayEffect", GameplayEffect);
    DeclareEnum(key, "FireConfiguration", FireConfiguration);
    Declare(key, "Range", Range);
    Declare(key, "LifeTime", LifeTime);
    Declare(key, "Damage", Damage);
    Declare(key, "BodyHeat", BodyHeat);
    DeclareGroup(key, "Visual");
    Declare(key, "Resource", Resource, &VolatileMapObject::SetResourceCB);
}

void VolatileMapObject::SetResourceCB(const SValue& value, int)
{
    // A value that is no object, or an object that is no PluginNode, passes null on to
    // SetResource.
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    SetResource(&Resource, object, FindAttribute(this, "Resource"), 0);
}

void VolatileMapObject::OnAddToScene()
{
    SetActivationType(ACTIVATION_ALWAYS);
    SetActive(true);
    GameActor::OnAddToScene();
}

void VolatileMapObject::Update()
{
    GameActor::Update();
    if (LifeTime <= 0.0f) {
        Reset();
        return;
    }
    if (!Started) {
        Game* game = Game::Instance();
        Started = game && game->GetGameClock() >= StartTime;
        // The frame that starts it spends no life; without a game it goes on waiting.
        return;
    }
    Application* application = Application::Instance();
    // A negative frame time counts as 0. A LifeTime of 1 with frames of 0.25 s ends in the fourth
    // frame after the starting one.
    LifeTime -= application ? float(std::max(application->GetDeltaSeconds(), 0.0)) : 0.0f;
    // Gone in the frame its life runs out, so that no character meets it a frame past its life.
    if (LifeTime <= 0.0f)
        Reset();
}

void VolatileMapObject::Reset()
{
    Started = false;
    SummonerId = -1;
    StartTime = 0;
    // Done before the scene check, so the list is left even when there is no current scene.
    Map::UnregisterVolatileMapObject(this);
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!scene)
        return;
    // One placed as a plain object of the scene leaves as one.
    if (m_volatile)
        scene->RemoveVolatileObject(this);
    else
        scenes->Remove(this);
}

VolatileMapObject::~VolatileMapObject()
{
    Map::UnregisterVolatileMapObject(this);
}
