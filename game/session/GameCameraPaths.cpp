// The Game's character camera paths: the file of each (kind, creature type), the cache of loaded
// paths and which character's path the ultra camera node plays.
#include "game/characters/Character.h"
#include "game/session/Game.h"
#include "game/world/CameraPath.h"
#include "game/world/GameCameras.h"

#include <cstdio>
#include <string>

namespace {

constexpr float kUltraBlendSpeed = 0.2f;

// The player characters' folders, for creature types 96 to 104.
const char* const kPlayerPathFolders[] = {"comunista", "americano", "Ingles", "china",  "Werewolf",
                                          "Franky",    "Mummy",     "Vampire", "Santa"};

} // namespace

// Builds the path from a clamped kind and the creature type. An empty string means the pair has no
// path, which LoadCharacterCameraPath turns into a null result.
std::string Game::CharacterCameraPathFile(int32_t kind, int32_t creatureType)
{
    kind = kind < 0 ? 0 : kind;
    // Types 96 to 104 index the nine folders as 0 to 8. Any kind from 2 up falls through to the
    // attack path.
    if (creatureType >= kFirstPlayerType && creatureType <= kFirstPlayerType + 8) {
        const std::string folder = std::string("models/") + kPlayerPathFolders[creatureType - kFirstPlayerType] + "/";
        if (kind == 0)
            return folder + "MissionFail.cam";
        if (kind == 1)
            return folder + "MissionEnd.cam";
        // The last folder's file is spelled with a lowercase "cam", which matters where file names
        // are case-sensitive.
        return folder + (creatureType == kFirstPlayerType + 8 ? "Attack_power_A_cam.cam" : "Attack_power_A_Cam.cam");
    }
    switch (creatureType) {
    case 28:
        if (kind == 0)
            return "models/Boss_Marte/spawn.cam";
        // Kinds 1 to 3 give change_stage_1.cam to change_stage_3.cam; 4 and up mean death.
        if (kind <= 3) {
            char name[64];
            std::snprintf(name, sizeof(name), "models/Boss_Marte/change_stage_%i.cam", int(kind));
            return name;
        }
        return "models/Boss_Marte/death.cam";
    case 30:
        return kind == 0 ? "models/Boss_Cemetery/spawn.cam" : "models/Boss_Cemetery/Death_Cam.cam";
    case 35:
        return kind == 0 ? "models/Boss_Farm/Spawn_A.cam" : "";
    default:
        return "";
    }
}

CameraPath* Game::LoadCharacterCameraPath(int32_t kind, int32_t creatureType)
{
    // Kind sits above the low 16 bits, so kind 1 with type 96 gives 65632. The clamp matches the
    // one used for the file name.
    const int32_t key = (kind < 0 ? 0 : kind) * 65536 + creatureType;
    // Dropping the old entry first frees its path, so pointers returned earlier for this pair end
    // here, even when no file follows.
    cameraPaths_.erase(key);
    const std::string file = CharacterCameraPathFile(kind, creatureType);
    if (file.empty())
        return nullptr;
    auto path = std::make_unique<CameraPath>();
    CameraPath::LoadCameraPath(path.get(), file.c_str());
    // Taken before the move, which leaves the unique_ptr empty; the cache keeps ownership.
    CameraPath* loaded = path.get();
    cameraPaths_[key] = std::move(path);
    return loaded;
}

// Starts a path when given an instance, or ends the running one when given null, and switches the
// camera to match. A false result means neither node nor camera was changed.
bool Game::SetUltraCameraPath(Character* character, CameraPathInstance* instance)
{
    Tessaly::UltraCameraNode* node = ultraCameraNode_;
    if (!character || !node)
        return false;
    // Only the character whose path runs may clear it.
    if (!instance && node->instance && node->owner.Get() != character)
        return false;
    if (CameraPathInstance* running = node->instance) {
        // A running path yields only to an equal or higher creature type: type 96 can't replace
        // 100, but 104 can. An owner that no longer resolves blocks nobody.
        const auto* owner = dynamic_cast<Character*>(node->owner.Get());
        if (owner && owner->CreatureType > character->CreatureType)
            return false;
        // Passing the running instance again must not delete it, since the node goes on using it.
        if (running != instance) {
            CameraPath::DeleteCameraPathInstance(running);
            node->owner = nullptr;
        }
    }
    node->instance = instance;
    if (instance) {
        node->owner = character;
        if (camera_)
            camera_->SetCamera(node, kUltraBlendSpeed);
    } else {
        node->owner = nullptr;
        if (camera_)
            camera_->SetCamera(static_cast<Tessaly::PluginNode*>(cameraNode_), kUltraBlendSpeed);
    }
    return true;
}

bool Game::UpdateCharacterCameraPath(Character* character)
{
    Tessaly::UltraCameraNode* node = ultraCameraNode_;
    if (!character || !node || !node->instance || node->owner.Get() != character)
        return false;
    CameraPath::UpdateCameraPathInstance(node->instance);
    return true;
}

// Clears the node along with the instances, as its pointer would otherwise refer to a deleted one.
void Game::DeleteCameraPathInstances()
{
    CameraPath::DeleteAllCameraPathInstances();
    if (ultraCameraNode_) {
        ultraCameraNode_->instance = nullptr;
        ultraCameraNode_->owner = nullptr;
    }
}
