#include "game/world/GameCameras.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/actions/CameraEventListener.h"
#include "game/characters/Character.h"
#include "game/session/Game.h"

#include <memory>

using namespace Tessaly;

void GameCamera::Start()
{
    Camera::Start();
    SetZFarCB(SValue(kStartFarPlane), 0);
}

void GameCamera::Reset()
{
    SetPosition(Vector3{0.0f, 0.0f, 0.0f});
    SetRotation(Quaternion{0.0f, 0.0f, 0.0f, 0.0f});
}

void GameCamera::PlaceAbove(const Vector3& position)
{
    SetPosition(position);
    // A pitch of a quarter turn takes the view axis (+z) onto (0, -1, 0).
    Quaternion down;
    Quaternion::FromEuler(0.0f, 90.0f, 0.0f, down);
    SetRotation(down);
}

void GameCamera::UpdateCamera(const Vector3& target)
{
    SetPosition(target + Vector3{0.0f, kFollowHeight, -kFollowDistance});
    Vector3 view{0.0f, -kFollowHeight, kFollowDistance};
    Vector3::Normalize(view);
    Quaternion looking;
    Quaternion::FromDirection(view, looking);
    SetRotation(looking);
    UpdateViewMatrix();
}

namespace {

// The in-use flag of a camera node; null for anything else.
bool* CameraNodeInUse(PluginNode* node)
{
    if (auto* gameNode = dynamic_cast<GameCameraNode*>(node))
        return &gameNode->inUse;
    if (auto* ultraNode = dynamic_cast<UltraCameraNode*>(node))
        return &ultraNode->inUse;
    return nullptr;
}

} // namespace

void GameCamera::RegisterMembers(const char* key)
{
    Camera::RegisterMembers(key);
    DeclareMethod(key, "SetCamera", "(STRING, FLOAT)", "VOID", 0, &GameCamera::SetCamera_f);
}

void GameCamera::SetCamera(PluginNode* node, float speed)
{
    if (node && !CameraNodeInUse(node)) {
        TESSALY_LOG_ERROR_AT("Tessaly::GameCamera::SetCamera(254)", "Invalid camera node");
        return;
    }
    if (Entity* current = m_node.Get())
        if (bool* inUse = CameraNodeInUse(current))
            *inUse = false;
    if (!node) {
        Game* game = Game::Instance();
        node = game ? game->GetGameCameraNode() : nullptr;
    }
    m_node = node;
    if (bool* inUse = CameraNodeInUse(node))
        *inUse = true;
    m_blendFactor = 0.0f;
    m_blendSpeed = speed;
}

void GameCamera::SetCamera(const char* name, float speed)
{
    PluginNode* node = nullptr;
    if (name && name[0] != '\0')
        if (SceneManager* scenes = SceneManager::Instance(); scenes && scenes->GetCurrentScene())
            node = scenes->GetCurrentScene()->FindObject(name);
    SetCamera(node, speed);
}

SValue GameCamera::SetCamera_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    const float speed = argc > 1 ? argv[1].ToFloat() : 1.0f;
    if (argv[0].Type() == TYPE_OBJECT)
        SetCamera(dynamic_cast<PluginNode*>(argv[0].GetObject()), speed);
    else
        SetCamera(argv[0].ToStdString().c_str(), speed);
    return SValue();
}

void GameCameraNode::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "KeepPlayersWithin", KeepPlayersWithin);
    Declare(key, "UsePartyDistance", UsePartyDistance);
    Declare(key, "GameAreaSize", GameAreaSize);
}

// ---- Camera path stand-ins ---------------------------------------------------------------------

namespace {

struct CharacterPathEntry {
    int32_t kind;
    int32_t creatureType;
    std::unique_ptr<CameraPath> path;
};

struct CameraPathStore {
    std::vector<CharacterPathEntry> paths;
    std::vector<std::unique_ptr<CameraPathInstance>> instances;
    std::vector<CameraPath::Call> calls;
    uint32_t lastId = 0;
    // The instance the ultra camera follows, by id (0 for none).
    uint32_t ultra = 0;
};

CameraPathStore& ThePathStore()
{
    static CameraPathStore store;
    return store;
}

Character* OwnerOf(const CameraPathInstance* instance)
{
    return instance && instance->listener ? instance->listener->GetCharacter() : nullptr;
}

} // namespace

float CameraPathInstance::GetDuration() const
{
    return path ? path->duration : 0.0f;
}

CameraPathInstance* CameraPath::CreateCameraPathInstance(CameraPath* path, Actions::CameraEventListener* listener)
{
    if (!path) {
        delete listener;
        return nullptr;
    }
    CameraPathStore& store = ThePathStore();
    auto instance = std::make_unique<CameraPathInstance>();
    instance->id = ++store.lastId == 0 ? ++store.lastId : store.lastId;
    instance->path = path;
    instance->listener = listener;
    store.calls.push_back({Call::Create, instance->id});
    store.instances.push_back(std::move(instance));
    return store.instances.back().get();
}

void CameraPath::UpdateCameraPathInstance(CameraPathInstance* instance)
{
    if (!instance)
        return;
    ++instance->updates;
    ThePathStore().calls.push_back({Call::Update, instance->id});
}

void CameraPath::DeleteCameraPathInstance(CameraPathInstance* instance)
{
    if (!instance)
        return;
    CameraPathStore& store = ThePathStore();
    store.calls.push_back({Call::Delete, instance->id});
    if (store.ultra == instance->id)
        store.ultra = 0;
    delete instance->listener;
    std::erase_if(store.instances, [instance](const auto& each) { return each.get() == instance; });
}

CameraPathInstance* CameraPath::FindInstance(uint32_t id)
{
    if (id == 0)
        return nullptr;
    for (const auto& instance : ThePathStore().instances)
        if (instance->id == id)
            return instance.get();
    return nullptr;
}

void CameraPath::RegisterCharacterPath(int32_t kind, int32_t creatureType, float seconds)
{
    auto path = std::make_unique<CameraPath>();
    path->duration = seconds;
    ThePathStore().paths.push_back({kind, creatureType, std::move(path)});
}

CameraPath* CameraPath::FindCharacterPath(int32_t kind, int32_t creatureType)
{
    for (const CharacterPathEntry& entry : ThePathStore().paths)
        if (entry.kind == kind && entry.creatureType == creatureType)
            return entry.path.get();
    return nullptr;
}

void CameraPath::Clear()
{
    CameraPathStore& store = ThePathStore();
    while (!store.instances.empty())
        DeleteCameraPathInstance(store.instances.back().get());
    store.paths.clear();
    store.calls.clear();
    store.ultra = 0;
}

const std::vector<CameraPath::Call>& CameraPath::GetCalls()
{
    return ThePathStore().calls;
}

CameraPath* Game::LoadCharacterCameraPath(int32_t kind, int32_t creatureType)
{
    return CameraPath::FindCharacterPath(kind, creatureType);
}

bool Game::SetUltraCameraPath(Character* character, CameraPathInstance* instance)
{
    CameraPathStore& store = ThePathStore();
    CameraPathInstance* running = CameraPath::FindInstance(store.ultra);
    Character* owner = OwnerOf(running);
    if (!instance) {
        if (running && owner == character)
            CameraPath::DeleteCameraPathInstance(running);
        return true;
    }
    if (running && owner && character && owner != character && owner->CreatureType > character->CreatureType)
        return false;
    if (running && running != instance)
        CameraPath::DeleteCameraPathInstance(running);
    store.ultra = instance->id;
    return true;
}

bool Game::UpdateCharacterCameraPath(Character* character)
{
    CameraPathInstance* running = CameraPath::FindInstance(ThePathStore().ultra);
    if (!character || !running || OwnerOf(running) != character)
        return false;
    CameraPath::UpdateCameraPathInstance(running);
    return true;
}
