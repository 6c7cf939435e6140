/*
 * Runs one goal of a level: it is reset on entering the scene, enabled at once or by a countdown,
 * updated by its type while the game plays, and finished as completed or failed. State changes go
 * through attribute setters: Enabled leads to Activate or Deactivate, while Completed and Failed
 * lead to Finish, which then sets Ended and clears Enabled. Spawners, boxes, actors and areas are
 * kept as a name and a reference side by side, and the two must change together. Dialogs and
 * camera cuts are built as script text and handed to the script manager.
 */
#include "game/mapobjects/Objective.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionIds.h"
#include "game/ai/AIManager.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/mapobjects/PickupsBox.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace Tessaly;

namespace {

// The null ends the list for its readers. "Random" takes position 0, so that each digit stands at
// its own position: "3" is entry 3.
const char* const kOrderNames[] = {"Random", "1", "2", "3", "4", "5", "6", "7", "8", "9", nullptr};
// Update compares the stored type with the TYPE_ constants, so these entries must stay in the
// order of those constants.
const char* const kObjectiveTypeNames[] = {"None",      "Destroy",   "Protect",          "Kill",
                                           "Keep alive", "Hold area", "Keep enemies out", "Safekeep creatures",
                                           nullptr};

double ObjectiveFrameSeconds()
{
    Application* application = Application::Instance();
    return application ? application->GetDeltaSeconds() : 0.0;
}

void MarkListChanged()
{
    if (ObjectiveSystem* system = ObjectiveSystem::Instance())
        system->SetListChanged();
}

bool ObjectiveAuthority()
{
    NetworkManager* network = NetworkManager::Instance();
    // Without a network manager this program holds the authority itself, so the steps reserved for
    // it also run in a local game.
    return !network || network->HasAuthority();
}

} // namespace

const char* const* Objective::OrderNames()
{
    return kOrderNames;
}

const char* const* Objective::ObjectiveTypeNames()
{
    return kObjectiveTypeNames;
}

void Objective::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "States");
    // The four states carry setters, so setting one by name, as SetState does, runs the whole
    // transition and not just a write to the field.
    Declare(key, "Enabled", Enabled, &Objective::SetEnabled);
    Declare(key, "Ended", Ended, &Objective::SetEnded);
    Declare(key, "Completed", Completed, &Objective::SetCompleted);
    Declare(key, "Failed", Failed, &Objective::SetFailed);
    DeclareGroup(key, "Attributes");
    DeclareEnum(key, "Order", Order, &Objective::SetOrderCB);
    Declare(key, "Delay", Delay);
    Declare(key, "EndDelay", EndDelay);
    Declare(key, "Primary", Primary);
    Declare(key, "DisplayName", DisplayName);
    Declare(key, "DisplayTextId", DisplayTextId);
    DeclareEnum(key, "ObjectiveType", ObjectiveType, &Objective::SetObjectiveTypeCB);
    Declare(key, "Time", Time);
    Declare(key, "Score", Score);
    DeclareGroup(key, "Events");
    Declare(key, "OnActivate", OnActivate);
    Declare(key, "OnFail", OnFail);
    Declare(key, "OnComplete", OnComplete);
    DeclareGroup(key, "Texts");
    Declare(key, "StartDialog", StartDialog);
    Declare(key, "CompleteDialog", CompleteDialog);
    Declare(key, "FailDialog", FailDialog);
    DeclareGroup(key, "Camera");
    Declare(key, "ObjectiveCamera", ObjectiveCamera, &Objective::SetObjectiveCameraCB);
    Declare(key, "ObjectiveCameraStayTime", ObjectiveCameraStayTime);
    Declare(key, "ObjectiveCameraItpSpeedIn", ObjectiveCameraItpSpeedIn);
    Declare(key, "ObjectiveCameraItpSpeedOut", ObjectiveCameraItpSpeedOut);
    DeclareGroup(key, "Generic Enemies");
    Declare(key, "EnemySpawners", EnemySpawners, &Objective::SetEnemySpawnersCB);
    DeclareGroup(key, "Creatures to Keep alive");
    Declare(key, "KeepAliveSpawners", KeepAliveSpawners, &Objective::SetKeepAliveSpawnersCB);
    DeclareGroup(key, "Pickups");
    Declare(key, "PickupsBoxes", PickupsBoxes, &Objective::SetPickupsBoxesCB);
    DeclareGroup(key, "Destroy - Protect");
    Declare(key, "ShowHealth", ShowHealth);
    Declare(key, "MapActors", MapActors, &Objective::SetMapActorsCB);
    DeclareGroup(key, "Target Enemies (to kill)");
    Declare(key, "Spawners", Spawners, &Objective::SetSpawnersCB);
    Declare(key, "ShowInGUI", ShowInGUI);
    DeclareGroup(key, "Stay at area");
    Declare(key, "StayTime", StayTime);
    DeclareEnum(key, "RequiredCreatures", RequiredCreatures);
    Declare(key, "Areas", Areas, &Objective::SetAreasCB);
}

// ---- Life cycle --------------------------------------------------------------------------------

void Objective::OnAddToScene()
{
    // The flag keeps a second entry from registering twice and from taking a second reference,
    // which the single Release on removal would not give back.
    if (!m_registered) {
        Map::RegisterGameActor(this);
        AddRef();
        if (ObjectiveSystem* system = ObjectiveSystem::Instance())
            system->RegisterObjective(this);
        m_registered = true;
    }
    GameActor::OnAddToScene();
    Reset();
    SetActivationType(ACTIVATION_ALWAYS);
}

void Objective::OnRemoveFromScene()
{
    // Kept in a local because the member is cleared before the final Release needs the answer.
    const bool registered = m_registered;
    if (registered) {
        if (ObjectiveSystem* system = ObjectiveSystem::Instance())
            system->UnregisterObjective(this);
        Map::UnregisterGameActor(this);
        m_registered = false;
    }
    GameActor::OnRemoveFromScene();
    DropReferences();
    // Last: the reference taken at the entry may be the one that keeps this object.
    if (registered)
        Release();
}

// Names are cleared along with the references, so an objective that enters a scene again has no
// targets until its lists are set anew.
void Objective::DropReferences()
{
    auto drop = [](EngineString* names, Ref* refs, int count) {
        for (int i = 0; i < count; ++i) {
            names[i] = EngineString();
            refs[i] = nullptr;
        }
    };
    drop(EnemySpawners, m_enemySpawners, kEnemySpawners);
    drop(KeepAliveSpawners, m_keepAlive, kListSize);
    drop(PickupsBoxes, m_pickupsBoxes, kListSize);
    drop(MapActors, m_mapActors, kListSize);
    drop(Spawners, m_spawners, kListSize);
    drop(Areas, m_areas, kListSize);
    drop(&ObjectiveCamera, &m_camera, 1);
}

void Objective::Reset()
{
    if (ObjectiveType == TYPE_DESTROY || ObjectiveType == TYPE_PROTECT)
        for (Ref& ref : m_mapActors)
            if (auto* actor = dynamic_cast<MapActor*>(ref.Get())) {
                actor->Invulnerable = true;
                actor->ShowHealth = false;
            }
    for (Ref& ref : m_pickupsBoxes)
        if (auto* box = dynamic_cast<PickupsBox*>(ref.Get()))
            box->ObjectiveHold = true;
    // An objective that is still running is deactivated by this. It comes before the counts are
    // zeroed, because Deactivate writes them too.
    SetState("Enabled", false);
    m_remainingTime = Time;
    // These three are written directly: their setters would run the end scripts, reset spawners
    // and notify the objective system.
    Ended = false;
    Completed = false;
    Failed = false;
    m_remainingCount = 0;
    m_requiredCount = 0;
    m_activationCountdown = 0.0f;
    m_camera.Resolve();
    // Without Primary the enemy spawners keep their state, while the keep-alive and target
    // spawners below are switched off either way.
    if (Primary)
        for (Ref& ref : m_enemySpawners)
            if (auto* spawner = dynamic_cast<CreatureSpawner*>(ref.Get()))
                spawner->ApplyEnabled(false);
    for (int k = 0; k < kListSize; ++k)
        for (Ref* ref : {&m_keepAlive[k], &m_spawners[k]})
            if (auto* spawner = dynamic_cast<CreatureSpawner*>(ref->Get()))
                spawner->ApplyEnabled(false);
}

bool Objective::CoversMapActor(const Entity* mapActor) const
{
    if (!mapActor)
        return false;
    return std::any_of(std::begin(m_mapActors), std::end(m_mapActors), [mapActor](const Ref& ref) {
        // A deleted actor is not covered, even while a reference still points to it.
        return ref.GetTarget() == mapActor && !mapActor->IsDeleted();
    });
}

// ---- Frame -------------------------------------------------------------------------------------

void Objective::Update()
{
    GameActor::Update();
    Game* game = Game::Instance();
    const float seconds = float(ObjectiveFrameSeconds());
    if (game && game->GetState() == GS_GAME && Enabled) {
        // Counting stops once the value has dropped below zero: 0.01 left and a frame of 0.016
        // give -0.006, which then stays. A negative Time is therefore not counted at all.
        if (m_remainingTime >= 0.0f)
            m_remainingTime -= seconds;
        const bool authority = ObjectiveAuthority();
        switch (ObjectiveType) {
        case TYPE_DESTROY:
        case TYPE_PROTECT: UpdateMapActorTargets(authority); break;
        case TYPE_KILL: UpdateKillTargets(authority); break;
        case TYPE_KEEP_ALIVE: UpdateKeepAlive(authority); break;
        case TYPE_HOLD_AREA:
        case TYPE_KEEP_ENEMIES_OUT:
        case TYPE_SAFEKEEP: UpdateAreas(authority); break;
        default: break;
        }
        return;
    }
    // Zero or less means that no activation is pending. With 0.02 left and frames of 0.016 the
    // value goes to 0.004, then to -0.012, where the objective is enabled and the countdown rests.
    if (m_activationCountdown > 0.0f) {
        m_activationCountdown -= seconds;
        if (m_activationCountdown <= 0.0f)
            SetState("Enabled", true);
    }
}

// ---- States ------------------------------------------------------------------------------------

void Objective::SetState(const char* attribute, bool value)
{
    SetAttributeValue(SValue(value), this, attribute, 0);
}

void Objective::SetEnabled(const SValue& value, int)
{
    const bool enabled = value.ToBool();
    // Assigning the current value does nothing, so the scripts do not run twice. Finish relies on
    // this, since it clears Enabled after SetEnded has already done so.
    if (enabled == Enabled)
        return;
    if (enabled)
        Activate();
    else
        Deactivate();
}

void Objective::Activate()
{
    m_remainingCount = 0;
    m_requiredCount = 0;
    for (Ref& ref : m_pickupsBoxes)
        if (auto* box = dynamic_cast<PickupsBox*>(ref.Get())) {
            // The hold is lifted before the box is enabled, and Deactivate disables the box before
            // holding it again, so neither step leaves an enabled box under the hold.
            box->ObjectiveHold = false;
            box->SetEnabled(true);
        }
    Game* game = Game::Instance();
    const float players = game ? float(game->CountPlayers()) : 0.0f;
    m_remainingTime = Time;
    // Written before the OnActivate script runs, so a script that enables this objective again
    // meets the equal-value test in SetEnabled and does not start a second activation.
    Enabled = true;
    m_stayTimer = 0.0f;
    MarkListChanged();
    const bool authority = ObjectiveAuthority();
    // The event carries the low 16 bits of NetworkID with bit 16 set: an id of 5 is sent as
    // 0x10005, and -1 as 0x1FFFF.
    if (authority)
        if (NetworkManager* network = NetworkManager::Instance())
            network->SendGameEvent(9, (uint64_t(uint32_t(NetworkID)) & 0xFFFFu) | 0x10000u);
    // Runs before the enemy spawners and targets are handled, so changes the script makes to those
    // lists at once are picked up below.
    RunOwnScript(OnActivate);
    for (Ref& ref : m_enemySpawners)
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(ref.Get())) {
            spawner->Reset();
            spawner->ApplyEnabled(true);
        }
    PrepareTargets(players);
    // The authority alone starts the dialog, while the camera cut below does not depend on it.
    if (authority)
        ShowDialog(StartDialog, "StartDialog");
    if (ObjectiveCamera.Length() > 0)
        PlayCameraCut();
    // Copied last, because both counts were zeroed at the top and the steps in between may raise
    // the required one.
    m_remainingCount = m_requiredCount;
}

// Takes back what Activate switched on, but decides nothing about the outcome: Ended, Completed
// and Failed stay as they are.
void Objective::Deactivate()
{
    m_remainingCount = 0;
    m_requiredCount = 0;
    Enabled = false;
    for (Ref& ref : m_pickupsBoxes)
        if (auto* box = dynamic_cast<PickupsBox*>(ref.Get())) {
            box->SetEnabled(false);
            box->ObjectiveHold = true;
        }
    ReleaseTargets();
    for (Ref& ref : m_enemySpawners)
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(ref.Get())) {
            spawner->Reset();
            spawner->ApplyEnabled(false);
        }
    MarkListChanged();
    m_remainingCount = m_requiredCount;
}

void Objective::PlayCameraCut()
{
    // A refused camera name skips the whole cut, including the cinematic action of the characters.
    if (!SafeForScript(ObjectiveCamera, "ObjectiveCamera"))
        return;
    AIManager* ai = AIManager::Instance();
    // The state of the AI is read now and written into the text, so the end of the cut restores it
    // instead of always enabling it. A missing manager counts as disabled.
    const std::string text = CameraCutText(ai && ai->Enabled);
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->DoString(text.c_str(), nullptr, true, 0.0f);
    Game* game = Game::Instance();
    if (!game)
        return;
    // Held for the whole walk, so RunAction runs under the lock. Its last number is the stay time
    // plus 1: a stay of 3 passes 4.0, while the script's Sleep gets 3.
    ScopedLock lock(game->CharacterRegistryLock());
    for (Character* character : game->GetCharacters())
        if (character)
            character->RunAction(Actions::ACTION_CINEMATIC, {0.0, 0.0, double(ObjectiveCameraStayTime) + 1.0});
}

// The statements sit inside a double-quoted Do text, with the camera name in single quotes, so
// either kind of quote in the name would end the text early. A camera Cam1 with speed 2 begins
// with SetCamera('Cam1', 2.000000).
std::string Objective::CameraCutText(bool aiEnabled) const
{
    return Format("Do(\"gGame.GetCamera().SetCamera('%s', %f); gAIManager.Enabled=false; Sleep(%f); "
                  "gGame.GetCamera().SetCamera('', %f); gAIManager.Enabled=%s;\")",
                  ObjectiveCamera.c_str(), double(ObjectiveCameraItpSpeedIn), double(ObjectiveCameraStayTime),
                  double(ObjectiveCameraItpSpeedOut), aiEnabled ? "true" : "false");
}

// Assigning false takes the same path: the objective is disabled and its spawners are reset in
// that case too.
void Objective::SetEnded(const SValue& value, int)
{
    Ended = value.ToBool();
    SetState("Enabled", false);
    for (Ref& ref : m_enemySpawners)
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(ref.Get()))
            spawner->ScriptReset(0, nullptr);
    StopSpawnersAtEnd();
    // Relies on Finish, which writes Completed before it sets Ended; in the other order a success
    // would show no effects.
    if (Primary && Completed)
        SpawnCompleteEffects();
}

void Objective::StopSpawnersAtEnd()
{
    for (int k = 0; k < kListSize; ++k)
        if (auto* spawner = dynamic_cast<CreatureSpawner*>(m_spawners[k].Get()))
            if (StopsTargetSpawner(k, *spawner, true))
                spawner->ScriptReset(0, nullptr);
}

// Tells whether target spawner k may be stopped. A primary objective stops it regardless;
// otherwise it is spared if the first active objective names the same spawner at the same index.
// The same name at another index does not spare it.
bool Objective::StopsTargetSpawner(int k, const CreatureSpawner& spawner, bool needPrimary) const
{
    if (Primary)
        return true;
    const ObjectiveSystem* system = ObjectiveSystem::Instance();
    const Objective* first = system ? system->GetActiveObjective(0) : nullptr;
    // No active objective needs the spawner.
    if (!first)
        return true;
    // With needPrimary, a first objective that is not primary leaves the spawner running, whatever
    // names it lists.
    if (needPrimary && !first->Primary)
        return false;
    return first->Spawners[k] != spawner.GetName();
}

void Objective::SpawnCompleteEffects()
{
    Game* game = Game::Instance();
    PluginNode* effectTemplate = EffectEntity::FindTemplate(kCompleteEffect);
    if (!game || !effectTemplate)
        return;
    // Each of the four slots whose player exists and is not deleted gets its own effect, set once
    // to the player's current position. The m_dead flag plays no part here.
    for (int slot = 0; slot < 4; ++slot) {
        Player* player = game->GetSlot(slot).GetPlayer();
        if (!player || player->IsDeleted())
            continue;
        if (EffectEntity* effect = EffectEntity::Spawn(effectTemplate, "/ObjectiveComplete"))
            effect->SetPosition(player->Pos);
    }
}

void Objective::SetCompleted(const SValue& value, int)
{
    const bool completed = value.ToBool();
    Finish(completed, true);
    Game* game = Game::Instance();
    // The score is added here outside network games only, and the test for a game is what lets
    // AddCompletionScore use its pointer unchecked.
    if (completed && game && !game->IsNetworkGame())
        AddCompletionScore();
}

void Objective::SetFailed(const SValue& value, int)
{
    Finish(value.ToBool(), false);
}

// Common path of success and failure: the flag is written first, then the script runs, the system
// is told, and Ended and Enabled follow. Setting one outcome does not clear the other.
void Objective::Finish(bool value, bool completion)
{
    bool& flag = completion ? Completed : Failed;
    flag = value;
    if (value)
        RunOwnScript(completion ? OnComplete : OnFail);
    // The flag refers to the member itself, so a change made by the script just run counts here
    // and for Ended. The dialog below goes by the value passed in.
    if (flag)
        if (ObjectiveSystem* system = ObjectiveSystem::Instance())
            system->OnObjectiveEnded(this);
    SetState("Ended", flag);
    SetState("Enabled", false);
    if (value)
        ShowDialog(completion ? CompleteDialog : FailDialog, completion ? "CompleteDialog" : "FailDialog");
}

void Objective::AddCompletionScore()
{
    Game* game = Game::Instance();
    // A negative Score would wrap into a huge unsigned award: nothing is taken away.
    if (Score <= 0)
        return;
    const int32_t slotIndex = game->GetLocalSlotIndex();
    PlayerSlot& slot = game->GetSlot(slotIndex);
    Player* player = slot.GetPlayer();
    // A player on the last life, with lives at 0 but not dead, still earns the score; with no
    // lives left and a dead or absent player it is not given.
    if (slot.lives >= 1 || (player && !player->IsDeleted() && !player->m_dead))
        game->AddScore(slotIndex, uint32_t(Score));
}

// ---- Scripts -----------------------------------------------------------------------------------

void Objective::RunOwnScript(const EngineString& text)
{
    if (text.Length() == 0)
        return;
    // The objective is passed along as the script's object, unlike the dialog and camera texts,
    // which get null.
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->DoString(text.c_str(), this, true, 0.0f);
}

void Objective::ShowDialog(const EngineString& key, const char* attribute)
{
    if (key.Length() == 0 || !SafeForScript(key, attribute))
        return;
    // The key is pasted between single quotes, so Intro becomes ShowDialog(Texts['Intro']); and
    // the check above has to come first.
    const std::string text = Format("ShowDialog(Texts['%s']);", key.c_str());
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->DoString(text.c_str(), nullptr, true, 0.0f);
}

bool Objective::SafeForScript(const EngineString& name, const char* attribute) const
{
    const std::string text = name.c_str();
    const bool safe = std::none_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: a byte such as 0xC3 in an accented letter would
        // be -61 and count as a control character, but as 195 it passes. Tabs are refused along
        // with line breaks.
        return c == '\'' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (!safe)
        TESSALY_LOG_ERROR("Objective %s: %s \"%s\" holds a quote, backslash or line break; the step is skipped",
                          Name.c_str(), attribute, text.c_str());
    return safe;
}

// ---- Attribute callbacks -----------------------------------------------------------------------

void Objective::SetListElement(EngineString& element, Ref& ref, const SValue& value)
{
    if (value.Type() == TYPE_STRING) {
        element = EngineString(value.ToStdString().c_str());
        // The old target is dropped before the new name is set. The named entity need not exist
        // yet, as nothing is looked up in this method.
        ref = nullptr;
        ref.SetName(element);
        return;
    }
    auto* entity = value.Type() == TYPE_OBJECT ? dynamic_cast<Entity*>(value.GetObject()) : nullptr;
    ref = entity;
    element = entity ? entity->GetName() : EngineString();
    // If the reference did not take the entity, the name is cleared as well, so no name is left
    // beside an empty reference.
    if (!ref.GetTarget())
        element = EngineString();
}

void Objective::SetListAt(EngineString* names, Ref* refs, int count, const SValue& value, int index)
{
    // An index outside the list is ignored, negative ones included; the last valid one is count -
    // 1.
    if (index < 0 || index >= count)
        return;
    SetListElement(names[index], refs[index], value);
}

const NamedRef* Objective::GetListReference(const char* attribute, int index) const
{
    // The names must match those in RegisterMembers exactly, and a new list needs a row here as
    // well as a line in DropReferences.
    const struct {
        const char* name;
        const Ref* refs;
        int count;
    } lists[] = {{"EnemySpawners", m_enemySpawners, kEnemySpawners},
                 {"KeepAliveSpawners", m_keepAlive, kListSize},
                 {"PickupsBoxes", m_pickupsBoxes, kListSize},
                 {"MapActors", m_mapActors, kListSize},
                 {"Spawners", m_spawners, kListSize},
                 {"Areas", m_areas, kListSize},
                 {"ObjectiveCamera", &m_camera, 1}};
    // A known name with an index out of range gives null, just like an unknown name. The attribute
    // itself must not be null, as strcmp reads it.
    for (const auto& list : lists)
        if (std::strcmp(attribute, list.name) == 0)
            return index >= 0 && index < list.count ? &list.refs[index] : nullptr;
    return nullptr;
}

void Objective::SetObjectiveCameraCB(const SValue& value, int)
{
    SetListElement(ObjectiveCamera, m_camera, value);
}

// This list has its own length, kEnemySpawners, while the setters below use kListSize. The count
// must belong to the arrays passed, because SetListAt has no other bound.
void Objective::SetEnemySpawnersCB(const SValue& value, int index)
{
    SetListAt(EnemySpawners, m_enemySpawners, kEnemySpawners, value, index);
}

void Objective::SetKeepAliveSpawnersCB(const SValue& value, int index)
{
    SetListAt(KeepAliveSpawners, m_keepAlive, kListSize, value, index);
}

void Objective::SetPickupsBoxesCB(const SValue& value, int index)
{
    SetListAt(PickupsBoxes, m_pickupsBoxes, kListSize, value, index);
}

void Objective::SetMapActorsCB(const SValue& value, int index)
{
    SetListAt(MapActors, m_mapActors, kListSize, value, index);
}

void Objective::SetSpawnersCB(const SValue& value, int index)
{
    SetListAt(Spawners, m_spawners, kListSize, value, index);
}

void Objective::SetAreasCB(const SValue& value, int index)
{
    SetListAt(Areas, m_areas, kListSize, value, index);
}

void Objective::SetOrderCB(const SValue& value, int)
{
    Order = uint32_t(value.ToEnum(kOrderNames));
}

void Objective::SetObjectiveTypeCB(const SValue& value, int)
{
    // Only the field changes: targets that Activate prepared for the former type are not prepared
    // again, though the next Update already follows the new one.
    ObjectiveType = uint32_t(value.ToEnum(kObjectiveTypeNames));
}
