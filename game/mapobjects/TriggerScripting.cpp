/*
 * Gives trigger actors a shared script side: running their text, switching the game camera and
 * resolving names the script uses. The member functions answer for "Camera" themselves and pass
 * every other name or id to the scene manager. A lookup yields a descriptor whose id then selects
 * the value to read or write. Without a scene manager, lookups give default results and writes do
 * nothing.
 */
#include "game/mapobjects/TriggerScripting.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/script/ScriptManager.h"
#include "game/session/Game.h"
#include "game/world/GameCameras.h"

#include <cstring>

using namespace Tessaly;

namespace TriggerScripting {

namespace {

GameCamera* TheGameCamera()
{
    Game* game = Game::Instance();
    return game ? game->GetGameCamera() : nullptr;
}

AttributeDescriptor CameraMember()
{
    AttributeDescriptor member(TYPE_OBJECT, "Camera", 0, 1);
    // MemberById, MemberValue and SetMemberValue recognise the camera by this id alone, so it must
    // differ from the ids the scene manager hands out.
    member.id = kCameraMemberId;
    return member;
}

} // namespace

SValue SetCamera(int argc, SValue* argv)
{
    GameCamera* camera = TheGameCamera();
    if (argc < 1 || !camera)
        return SValue(int32_t(0));
    const float speed = argc > 1 ? argv[1].ToFloat() : 0.0f;
    const SValue& target = argv[0];
    if (target.Type() == TYPE_OBJECT) {
        // An object that is not a PluginNode reaches the camera as null.
        camera->SetCamera(dynamic_cast<PluginNode*>(target.GetObject()), speed);
    } else if (target.Type() == TYPE_STRING) {
        camera->SetCamera(target.ToStdString().c_str(), speed);
    } else {
        // Any other type is read as an object id in the current scene; with no scene, null is
        // passed on.
        SceneManager* scenes = SceneManager::Instance();
        Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
        camera->SetCamera(scene ? scene->FindObjectById(uint32_t(target.ToInt())) : nullptr, speed);
    }
    return SValue(int32_t(0));
}

AttributeDescriptor MemberByName(const char* name)
{
    // Tested first, so "Camera" hides a scene member of the same name.
    if (name && std::strcmp(name, "Camera") == 0)
        return CameraMember();
    SceneManager* scenes = SceneManager::Instance();
    return scenes ? scenes->GetDynamicMemberByName(name) : AttributeDescriptor();
}

AttributeDescriptor MemberById(int32_t id)
{
    if (id == kCameraMemberId)
        return CameraMember();
    SceneManager* scenes = SceneManager::Instance();
    return scenes ? scenes->GetDynamicMemberById(id) : AttributeDescriptor();
}

SValue MemberValue(int32_t id, int index)
{
    if (id == kCameraMemberId) {
        GameCamera* camera = TheGameCamera();
        // Without a game the value is built from a null pointer.
        return SValue(static_cast<Scriptable*>(camera));
    }
    SceneManager* scenes = SceneManager::Instance();
    return scenes ? scenes->GetDynamicMemberValue(id, index) : SValue();
}

void SetMemberValue(int32_t id, const SValue& value, int index)
{
    // Assignments to Camera are dropped without an error; scripts change the camera through
    // SetCamera.
    if (id == kCameraMemberId)
        return;
    if (SceneManager* scenes = SceneManager::Instance())
        scenes->SetDynamicMemberValue(id, value, index);
}

void Run(const char* text, PluginNode* trigger)
{
    // A trigger with no script text does nothing when it fires.
    if (!text || text[0] == '\0')
        return;
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->DoString(text, trigger, true, 0.0f);
}

} // namespace TriggerScripting
