// The game session as scripts, the XML loaders and the editor see it ("gGame"): its attributes
// and script methods in declaration order, and the bodies of the queries and notices.
#include "game/session/Game.h"

#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/PowerUp.h"
#include "game/players/Player.h"
#include "game/screens/GameGUI.h"
#include "game/settings/Config.h"
#include "game/world/GameCameras.h"
#include "platform/Random15.h"

#include <vector>

using namespace Tessaly;

namespace {

// Binds the session to the script side: RegisterMembers ties names to fields and to the methods
// whose names end in _f, and those methods check their arguments before handing the work to the
// session. Queries answer from the player slots and from the party record that TrackParty fills
// each frame. Notices of all three kinds meet in ShowNoticeIn, which differs only by colour. State
// changes and the mission's end are mostly passed on as requests, while Load_f changes state at
// once.
constexpr float kDefaultNoticeSeconds = 5.0f;
constexpr int32_t kNoticeColour = 0;
constexpr int32_t kEnemyNoticeColour = 2;
// Slots are tried in a ring of four, so ten tries go round at least twice.
constexpr int kNoticeSlotTries = 10;

// A null of object type, so a script that asked for an object still gets one, if empty, and not a
// value of another type.
SValue NullObject()
{
    return SValue(static_cast<Scriptable*>(nullptr));
}

// A list given to a script call must be a Struct(): a plain script table reaches here as no value,
// which taken as it is would empty the list. Anything else is refused with an ERROR under `call`.
bool IsStructList(const SValue& value, const char* call, const char* rule)
{
    // The type is tested before the caller touches its list, so a refused value leaves the old
    // list in force.
    if (value.Type() == TYPE_STRUCT)
        return true;
    TESSALY_LOG_ERROR_AT(call, "%s; the list stays as it was", rule);
    return false;
}

} // namespace

void Game::RegisterMembers(const char* key)
{
    // The base class declares its members first, so the session's own follow them in the
    // declaration order.
    PluginNode::RegisterMembers(key);
    DeclareGroup(key, "GamePlay");
    // A member declared with a callback is written through it: setting Checkpoint also moves the
    // party record and resets the camera. JoystickDeadzone and its like are plain fields without
    // such an effect.
    Declare(key, "Checkpoint", Checkpoint, &Game::SetCheckpointCB);
    Declare(key, "JoystickDeadzone", JoystickDeadzone);
    Declare(key, "JoystickAssistAngle", JoystickAssistAngle);
    Declare(key, "MouseWheelDeadZone", MouseWheelDeadZone);
    DeclareMethod(key, "GetPlayers", "()", "VOID", 0, &Game::GetPlayers_f);
    DeclareMethod(key, "GetPlayersCount", "()", "INT", 0, &Game::GetPlayersCount_f);
    DeclareMethod(key, "GetLocalPlayer", "()", "OBJECT", 0, &Game::GetLocalPlayer_f);
    DeclareMethod(key, "GetPartyPos", "()", "VECTOR3", 0, &Game::GetPartyPos_f);
    DeclareMethod(key, "GetPartyCenter", "()", "VECTOR3", 0, &Game::GetPartyCenter_f);
    DeclareGroup(key, "General");
    DeclareMethod(key, "GetLanguage", "()", "STRING", 0, &Game::GetLanguage_f);
    // The number after the return type is the count of arguments in the signature. The bodies
    // still check argc, since ShowNoticeIn, for one, accepts fewer.
    DeclareMethod(key, "ShowNotice", "(STRING,FLOAT,BOOL)", "VOID", 3, &Game::ShowNotice_f);
    DeclareMethod(key, "ShowPlayerNotice", "(STRING,FLOAT,BOOL)", "VOID", 3, &Game::ShowPlayerNotice_f);
    DeclareMethod(key, "ShowEnemyNotice", "(STRING,FLOAT,BOOL)", "VOID", 3, &Game::ShowEnemyNotice_f);
    DeclareMethod(key, "ShowHelpObjectives", "(0)", "VOID", 0, &Game::ShowHelpObjectives_f);
    DeclareMethod(key, "Spawn", "(ENUM,VECTOR3,FLOAT)", "OBJECT", 3, &Game::Spawn_f);
    DeclareMethod(key, "SpawnDrop", "(VECTOR3,ENUM,ENUM,INT)", "OBJECT", 4, &Game::SpawnDrop_f);
    DeclareMethod(key, "SetCamera", "()", "VOID", 0, &Game::SetCamera_f);
    DeclareMethod(key, "GetCamera", "()", "OBJECT", 0, &Game::GetCamera_f);
    DeclareMethod(key, "Start", "()", "VOID", 0, &Game::Start_f);
    DeclareMethod(key, "SetState", "(INT,FLOAT)", "VOID", 2, &Game::SetState_f);
    DeclareMethod(key, "Load", "(STRING)", "VOID", 1, &Game::Load_f);
    DeclareMethod(key, "SetCurrentMapIndex", "(INT)", "VOID", 1, &Game::SetCurrentMapIndex_f);
    DeclareMethod(key, "PlayersRunScript", "(STRING,STRING)", "VOID", 2, &Game::PlayersRunScript_f);
    DeclareMethod(key, "CharactersRunScript", "(STRING,STRING)", "VOID", 2, &Game::CharactersRunScript_f);
    DeclareMethod(key, "EndGame", "()", "VOID", 0, &Game::EndGame_f);
    DeclareMethod(key, "PauseCreatures", "(FLOAT)", "VOID", 1, &Game::PauseCreatures_f);
    // State and Paused have setters as well, so a script's assignment runs the session's own code.
    Declare(key, "State", State, &Game::SetStateValue);
    Declare(key, "Paused", Paused, &Game::SetPausedValue);
    Declare(key, "Scene", Scene);
    Declare(key, "GameType", GameType);
    Declare(key, "GameMode", GameMode);
    DeclareEnum(key, "GameDifficulty", GameDifficulty);
    Declare(key, "GameSessionID", GameSessionID);
    DeclareMethod(key, "SetMapList", "(STRUCT)", "VOID", 1, &Game::SetMapList_f);
    DeclareMethod(key, "SetPowerUps", "(STRUCT)", "VOID", 1, &Game::SetPowerUps_f);
    DeclareGroup(key, "Develope");
    Declare(key, "SaveCharacters", SaveCharacters);
    Declare(key, "PlayerSpeedFactor", PlayerSpeedFactor);
    Declare(key, "EnemiesSpeedFactor", EnemiesSpeedFactor);
    Declare(key, "BulletsSpeedFactor", BulletsSpeedFactor);
    Declare(key, "GameplaySpeedFactor", GameplaySpeedFactor);
    Declare(key, "MapActorProtectFriendlyFire", MapActorProtectFriendlyFire);
    DeclareMethod(key, "GetUltraCharge", "()", "FLOAT", 0, &Game::GetUltraCharge_f);
    DeclareMethod(key, "AddUltraCharge", "(FLOAT)", "VOID", 1, &Game::AddUltraCharge_f);
}

void Game::SetCheckpointCB(const SValue& value, int)
{
    // The number is stored even when no scene is loaded or no object has that ID; in that case the
    // party and the camera stay where they are.
    Checkpoint = value.ToInt();
    SceneManager* manager = SceneManager::Instance();
    Tessaly::Scene* scene = manager ? manager->GetCurrentScene() : nullptr;
    if (!scene || !scene->FindObjectById(uint32_t(Checkpoint)))
        return;
    const Vector3 at = scene->FindObjectById(uint32_t(Checkpoint))->Pos;
    // The previous centre moves along with the current one, so the jump to the checkpoint does not
    // look like party movement.
    party_.position = party_.centre = party_.previousCentre = at;
    if (camera_)
        camera_->Reset();
}

SValue Game::GetPlayers_f(int, SValue*)
{
    ScriptManager* scripts = ScriptManager::Instance();
    if (!scripts)
        return SValue();
    // One entry per counted player. A slot whose player is dead keeps an empty value at its index:
    // with three players and slot 1 dead, the script gets player, empty, player.
    std::vector<SValue> players(static_cast<std::size_t>(playerCount_));
    for (int32_t i = 0; i < playerCount_ && i < kSlotCount; ++i)
        if (PluginNode* player = slots_[i].GetPlayer())
            players[std::size_t(i)] = SValue(static_cast<Scriptable*>(player));
    return scripts->ReturnArray(playerCount_, players.data());
}

SValue Game::GetPlayersCount_f(int, SValue*)
{
    return SValue(playerCount_);
}

SValue Game::GetLocalPlayer_f(int, SValue*)
{
    PluginNode* player = slots_[localSlotIndex_ & 7].GetPlayer();
    return player ? SValue(static_cast<Scriptable*>(player)) : NullObject();
}

SValue Game::GetPartyPos_f(int, SValue*)
{
    // The position weighted by camera depth, where each player weighs its distance from depth 45.
    // Players at x 0 and 7 with depths 40 and 15 weigh 5 and 30, which gives x = 210 / 35 = 6.
    return SValue(party_.position);
}

SValue Game::GetPartyCenter_f(int, SValue*)
{
    // The middle of the box around the live players, without weights: x 0 and 7 give 3.5.
    return SValue(party_.centre);
}

SValue Game::GetLanguage_f(int, SValue*)
{
    const Config* config = Config::Instance();
    return SValue(config ? config->GetLanguageCode() : "en");
}

// Shared body of the notices. The text is required; the time defaults to 5 seconds, and sending to
// others is off unless asked for. Answers 0 without a text and 1 otherwise, even when there is no
// GUI to show it.
SValue Game::ShowNoticeIn(int argc, SValue* argv, int32_t colour)
{
    if (argc < 1)
        return SValue(int32_t(0));
    const float seconds = argc >= 2 ? argv[1].ToFloat() : kDefaultNoticeSeconds;
    const bool send = argc >= 3 && argv[2].ToBool();
    // The wish to send counts only in a network game; offline the notice stays local.
    if (gui_)
        gui_->ShowNotice(argv[0].ToStdString().c_str(), seconds, send && IsNetworkGame(), uint8_t(colour));
    return SValue(int32_t(1));
}

SValue Game::ShowNotice_f(int argc, SValue* argv)
{
    return ShowNoticeIn(argc, argv, kNoticeColour);
}

SValue Game::ShowPlayerNotice_f(int argc, SValue* argv)
{
    // The test for no players also protects the remainder below from a division by zero.
    if (argc < 1 || playerCount_ == 0)
        return SValue(int32_t(0));
    // Starts at a random counted slot and walks on through slots 0-3 until one may speak. If none
    // does within the tries, no notice is shown and the answer is 0.
    int slot = platform::Random15() % playerCount_;
    for (int tries = 0; tries < kNoticeSlotTries; ++tries, slot = (slot + 1) & 3) {
        const PlayerSlot& record = slots_[slot];
        // The same rule as CanRespawn: alone, a life must be left; with more players, the respawn
        // deadline must have passed.
        const bool speaks = playerCount_ == 1 ? record.lives > 0 : gameClock_ >= record.respawnDeadline;
        // The colour follows the character: type 96 gives 3 and type 98 gives 5, clear of the
        // plain notice's 0 and the enemy's 2.
        if (speaks)
            return ShowNoticeIn(argc, argv, int32_t(uint8_t(record.creatureType - 93)));
    }
    return SValue(int32_t(0));
}

SValue Game::ShowEnemyNotice_f(int argc, SValue* argv)
{
    return ShowNoticeIn(argc, argv, kEnemyNoticeColour);
}

SValue Game::ShowHelpObjectives_f(int, SValue*)
{
    return SValue(int32_t(1));
}

SValue Game::SetCamera_f(int, SValue*)
{
    MakeGameCameraActive();
    return SValue(int32_t(0));
}

SValue Game::GetCamera_f(int, SValue*)
{
    // Handed out only while the session runs; before that a script gets the number 0, not a null
    // object.
    if (running_ && camera_)
        return SValue(static_cast<Scriptable*>(camera_));
    return SValue(int32_t(0));
}

SValue Game::Start_f(int, SValue*)
{
    BeginPlay();
    return SValue(int32_t(0));
}

SValue Game::SetState_f(int argc, SValue* argv)
{
    if (argc < 1 || argc > 2)
        return SValue(int32_t(0));
    // The types are matched strictly, without conversion: a whole number as second argument makes
    // no request.
    if (argv[0].Type() != TYPE_INT || (argc == 2 && argv[1].Type() != TYPE_FLOAT))
        return SValue(int32_t(1));
    RequestState(argv[0].ToInt(), argc == 2 ? argv[1].ToFloat() : 0.0f);
    return SValue(int32_t(1));
}

SValue Game::SetCurrentMapIndex_f(int argc, SValue* argv)
{
    if (argc > 0)
        SetCurrentMapIndex(argv[0].ToInt());
    return SValue();
}

SValue Game::Load_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(int32_t(0));
    // The scene name is set first, so that the loading state is entered with the new name in
    // place.
    SetSceneName(argv[0].ToStdString().c_str());
    ChangeState(GS_LOADING);
    return SValue(int32_t(1));
}

SValue Game::EndGame_f(int, SValue*)
{
    // Ends the game as lost, and only by request: EndMission is not called from inside the running
    // script.
    RequestMissionEnd(false);
    return SValue(int32_t(0));
}

SValue Game::SetMapList_f(int argc, SValue* argv)
{
    // Takes exactly one argument. The table goes on through StructTable::AddRef, so the list has
    // its own reference and does not depend on the script's argument.
    if (argc == 1 && IsStructList(argv[0], "gGame.SetMapList", "the map list must be a Struct() of map names and mode letters"))
        SetMapList(StructTable::AddRef(argv[0]));
    return SValue(int32_t(0));
}

SValue Game::SetPowerUps_f(int argc, SValue* argv)
{
    if (argc == 1 && IsStructList(argv[0], "gGame.SetPowerUps", "the power-up list must be a Struct() of power-up entries"))
        PowerUp::SetDefinitions(StructTable::AddRef(argv[0]));
    return SValue(int32_t(0));
}

SValue Game::GetUltraCharge_f(int, SValue*)
{
    return SValue(slots_[localSlotIndex_ & 7].ultraCharge);
}

SValue Game::AddUltraCharge_f(int argc, SValue* argv)
{
    if (argc >= 1)
        AddUltraCharge(localSlotIndex_, argv[0].ToFloat());
    return SValue();
}
