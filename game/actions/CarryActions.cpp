// Carrying: the carrier's ACTION_CARRY (carrying walks, slowed while it shoots, no ultras) and the
// hostage's ACTION_CARRIED (hidden, without its bodies, glued to its carrier). Each side watches the
// other and stops when the other is gone or disagrees; the carry of a turret ends with a turret put
// down in front of the carrier. Their steps are Info lines beginning with "|" that name each
// character as "<creature type name>_<NetworkID>".
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"
#include "game/characters/CreatureTypes.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <cmath>
#include <string>

namespace Actions {
namespace {

// The carrier's walks are slowed to this while it shoots.
constexpr float kShootingCarryTranslation = 0.3f;
// A move direction shorter than this (squared) shows the standing animation.
constexpr float kCarryWalkLength = 0.9f;
// Seconds before the carrier checks its hostage, and before the hostage checks its carrier.
constexpr float kCarrierPatience = 1.0f;
constexpr float kCarriedPatience = 2.0f;
// The turret is put down this far ahead of its carrier.
constexpr float kTurretAhead = 1.5f;
// Turret effects are numbered from here by turret type, so type 3 plays variant 1003, well clear
// of the small numbers HostageVariant gives.
constexpr int32_t kTurretVariantBase = 1000;

const char* TypeName(const Character& character)
{
    return CreatureTypeName(character.CreatureType);
}

// Parameter and handler words are unsigned; the cast brings a signed value back, so a variant of
// -1 stored as 0xFFFFFFFF reads as -1 again.
int32_t WordInt(uint32_t word)
{
    return int32_t(word);
}

// The format puts a local variable in front of the data's Script, so the same text can tell its
// calls apart: value 1 gives "local param = 1;" followed by the script. An empty Script runs
// nothing.
void RunFormatted(const char* format, uint32_t value, const ActionData& data, Character& character)
{
    if (data.Script.Length() == 0)
        return;
    if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance())
        scripts->DoString(Tessaly::Format(format, value, data.Script.c_str()), &character, false, 0.0f);
}

Character* ActorCharacter(uint32_t networkId)
{
    return dynamic_cast<Character*>(Tessaly::Map::GetGameActor(WordInt(networkId)));
}

// A carrier has to be a Player: the cast gives null for an id that belongs to any other kind of
// actor, and callers treat that like a carrier that is gone.
Player* ActorPlayer(uint32_t networkId)
{
    return dynamic_cast<Player*>(Tessaly::Map::GetGameActor(WordInt(networkId)));
}

// The effect variant of a hostage carry: by the hostage's team in versus play, else by its id.
int32_t HostageVariant(const Character& hostage, uint32_t hostageId)
{
    const Game* game = Game::Instance();
    // Odd teams get variant 1 and even teams variant 2.
    if (game && game->GameMode != 0)
        return ((hostage.TeamID - 1) & 1) + 1;
    // Gives 1 to 5 for ids from 0 up: id 12 leaves 2 and plays variant 3.
    return WordInt(hostageId) % 5 + 1;
}

// The turret the carry puts down 1.5 units ahead of the carrier, facing where it faces, of the
// carrier's team and the carried turret type (only where the game makes creatures).
void PutDownTurret(Character& carrier, uint32_t turretType)
{
    Game* game = Game::Instance();
    if (!game)
        return;
    const Tessaly::Vector2 forward = carrier.GetPlanarForward();
    // The type goes in the upper 16 bits and the team in the lower: type 3 of team 2 packs to
    // 0x30002. A TeamID that is negative or wider than 16 bits would spill into the type.
    const int32_t packed = int32_t(turretType << 16) | carrier.TeamID;
    game->SpawnCreatureOrTurret(carrier.Pos.x + kTurretAhead * forward.x, carrier.Pos.z + kTurretAhead * forward.y,
                                carrier.GetHeading(), Character::kTurretType, 0, packed);
}

// Undoes the carry for whichever way it ends, so it may be reached more than once. The meaning of
// parameter word 1 depends on word 0: the turret type for a turret, the NetworkID for a hostage.
void CarryStopped(ActionSet& set, Action& action)
{
    Character& carrier = *set.GetOwner();
    // Word 0 holds the variant StartCarry launched, so exactly that effect is stopped even if the
    // hostage it was derived from has gone.
    action.StopFX(&carrier, WordInt(action.m_handlerWords[0]), 0.0f);
    carrier.ShowWeapon();
    carrier.Interactuable = true;
    const int32_t kind = WordInt(action.m_params[0]);
    if (kind == Character::kTurretType) {
        // The deployment is counted only on the machine that controls the carrier, not on those
        // that merely mirror it.
        if (set.IsLocallyControlled())
            CountStat("Stat/TurretsDeployed");
        PutDownTurret(carrier, action.m_params[1]);
    } else if (kind == Character::kHostageType && action.m_params[1] != 0) {
        TESSALY_LOG_INFO("|%s_%i Finalizing ACTION_CARRY. Stopping %s_%i's ACTION_CARRIED", TypeName(carrier),
                         carrier.NetworkID, CreatureTypeName(Character::kHostageType), WordInt(action.m_params[1]));
        if (Character* hostage = ActorCharacter(action.m_params[1]))
            hostage->GetActionSet().StopAction(ACTION_CARRIED);
    } else {
        return;
    }
    // Cleared last, because the branches above still read both words; a second run then finds
    // neither the turret to put down nor the hostage to stop.
    action.m_params[0] = action.m_params[1] = 0;
}

bool StartCarry(Character& carrier, Action& action)
{
    const ActionData& data = *action.m_data;
    const int32_t kind = WordInt(action.m_params[0]);
    int32_t variant = -1;
    if (kind == Character::kHostageType) {
        Character* hostage = ActorCharacter(action.m_params[1]);
        // Without a valid hostage the carry goes straight to its ending, before any effect,
        // animation or stop callback is set up. The cleared id keeps later steps from looking for
        // that hostage.
        if (!hostage || hostage->CreatureType != Character::kHostageType) {
            TESSALY_LOG_PLAIN_ERROR("Missing carried hostage? Invalid network id or %i", WordInt(action.m_params[1]));
            action.m_params[1] = 0;
            action.m_state = STATE_ENDING;
            return true;
        }
        variant = HostageVariant(*hostage, action.m_params[1]);
    } else if (kind == Character::kTurretType) {
        variant = WordInt(action.m_params[1]) + kTurretVariantBase;
    }
    TESSALY_LOG_INFO("|%s_%i Run(ACTION_CARRY, '%s_%i')", TypeName(carrier), carrier.NetworkID, CreatureTypeName(kind),
                     WordInt(action.m_params[1]));
    action.m_handlerWords[0] = uint32_t(variant);
    action.LaunchFX(&carrier, kEffectBone, variant, 10.0f);
    // Param 0 tells the script that the carry starts; STATE_ENDING runs the same text with 1.
    RunFormatted("local param = %u;%s", 0, data, carrier);
    action.m_animIndex = data.GetAnimation(0);
    carrier.PlayAnimation(0, action.m_animIndex, data.BlendTime, true, 0.0f);
    action.m_elapsed = 0.0f;
    action.m_state = STATE_ACTIVE;
    action.m_stopCallback = &CarryStopped;
    return true;
}

// The carrying walk of the move direction relative to the facing: standing, forward, backward or
// one of the two sides.
int32_t ChooseCarryWalk(const ActionSet& set)
{
    const Tessaly::Vector2 m = set.m_moveDirection;
    const Tessaly::Vector2 f = set.m_facingDirection;
    // The limit applies to the squared length, so a direction shorter than about 0.95 stands
    // still: (0.6, 0.6) gives 0.72 and index 0.
    if (m.x * m.x + m.y * m.y < kCarryWalkLength)
        return 0;
    // s is the sideways part of the move and c the part along the facing. Facing (0, 1) and moving
    // (1, 0) gives s = 1, c = 0 and walk 3; moving (0, -1) gives c = -1 and walk 2. An exact
    // diagonal is a tie and takes the forward or backward walk.
    const float s = m.x * f.y - m.y * f.x;
    const float c = m.x * f.x + m.y * f.y;
    if (std::fabs(s) > std::fabs(c))
        return s >= 0.0f ? 3 : 4;
    return c >= 0.0f ? 1 : 2;
}

// Why the carrier should stop carrying its hostage; empty while all is well.
std::string HostageTrouble(const Character& carrier, const Action& action)
{
    Character* hostage = ActorCharacter(action.m_params[1]);
    if (!hostage)
        return "Missing hostage?";
    // Both sides must agree: the hostage has to be running ACTION_CARRIED, and word 0 of that
    // action has to name this very carrier.
    const Action* carried = hostage->GetActionSet().FindRunning(ACTION_CARRIED);
    const char* trouble = !carried ? "Not being carried"
                          : WordInt(carried->m_params[0]) != carrier.NetworkID ? "Wrong carrier network id"
                                                                                : nullptr;
    return trouble ? Tessaly::Format("%s_%i %s", TypeName(*hostage), WordInt(action.m_params[1]), trouble) : "";
}

bool UpdateCarry(ActionSet& set, Character& carrier, Action& action)
{
    const ActionData& data = *action.m_data;
    const int32_t walk = data.GetAnimation(ChooseCarryWalk(set));
    if (set.IsRunning(ACTION_SHOOT))
        set.m_translationFactor = kShootingCarryTranslation;
    std::string reason;
    // A remotely driven carrier stops as soon as its mask lacks ACTION_CARRY, with no patience.
    // The hostage check waits out the first second, which leaves the other side time to get going;
    // a turret carry has nothing to check here.
    if (set.m_remoteDriven && !set.m_localPlayer && !ActionMask::Has(set.m_remoteMask, ACTION_CARRY))
        reason = "Remote player not running this action";
    else if (WordInt(action.m_params[0]) == Character::kHostageType && action.m_elapsed > kCarrierPatience)
        reason = HostageTrouble(carrier, action);
    if (!reason.empty()) {
        TESSALY_LOG_INFO("|%s_%i Stopping ACTION_CARRY. Reason:'%s'", TypeName(carrier), carrier.NetworkID,
                         reason.c_str());
        // Only the state changes here; the next CarryAction call runs the ending script and the
        // stop callback, which still need the parameter words.
        action.m_state = STATE_ENDING;
        return true;
    }
    // Played only on a change, since starting the looped walk on every update would keep it at its
    // beginning.
    if (walk != action.m_animIndex) {
        carrier.PlayAnimation(0, walk, data.BlendTime, true, 0.0f);
        action.m_animIndex = walk;
    }
    return true;
}

void CarriedStopped(ActionSet& set, Action& action)
{
    Character& hostage = *set.GetOwner();
    hostage.Interactuable = true;
    hostage.SetAlphaFactor(1.0f);
    hostage.RestorePhysicBodies();
    // Word 0 is the carrier's id and is cleared at the end, so a repeated run neither moves the
    // hostage nor runs its script again.
    if (action.m_params[0] != 0) {
        // The hostage reappears at the carrier's place, turned half round from it. If the carrier
        // is gone, it stays where it was last put, but its script still runs.
        if (Player* carrier = ActorPlayer(action.m_params[0])) {
            Tessaly::Quaternion halfTurn;
            Tessaly::Quaternion::FromEuler(180.0f, 0.0f, 0.0f, halfTurn);
            Tessaly::Quaternion turned;
            Tessaly::Quaternion::Multiply(carrier->Rot, halfTurn, turned);
            hostage.SetRotation(turned);
            hostage.SetPosition(carrier->Pos);
        }
        RunFormatted("local state = %u;%s", uint32_t(action.m_state), *action.m_data, hostage);
    }
    TESSALY_LOG_INFO("|%s_%i Stopping ACTION_CARRIED", TypeName(hostage), hostage.NetworkID);
    action.m_params[0] = 0;
}

void EndCarried(ActionSet& set, Action& action)
{
    // The callback comes first so that the state its script receives is the one the carry was
    // running in.
    action.RunStopCallback(set);
    action.EndActive();
}

} // namespace

bool CarryAction(ActionSet& set, Action& action)
{
    Character& carrier = *set.GetOwner();
    set.m_suppressedMask |= ActionMask::Bit(ACTION_ULTRA);
    switch (action.m_state) {
    case STATE_START:
        return StartCarry(carrier, action);
    case STATE_RESUMED:
    case STATE_ACTIVE:
        return UpdateCarry(set, carrier, action);
    case STATE_ENDING:
        // A carry that reaches STATE_FINISHED without passing through here gets its stop callback
        // but not this script call with param 1.
        RunFormatted("local param = %u;%s", 1, *action.m_data, carrier);
        action.RunStopCallback(set);
        return false;
    case STATE_FINISHED:
        action.RunStopCallback(set);
        return false;
    default:
        return false;
    }
}

bool CarriedAction(ActionSet& set, Action& action)
{
    Character& hostage = *set.GetOwner();
    const ActionData& data = *action.m_data;
    switch (action.m_state) {
    case STATE_START:
        action.m_elapsed = 0.0f;
        action.m_duration = 1.0f;
        action.m_state = STATE_ACTIVE;
        action.m_stopCallback = &CarriedStopped;
        TESSALY_LOG_INFO("|%s_%i Running(ACTION_CARRIED, %i,...)", TypeName(hostage), hostage.NetworkID,
                         WordInt(action.m_params[0]));
        // No carrier means the hostage is never hidden: the callback runs at once and the action
        // goes on to its ending.
        if (!ActorPlayer(action.m_params[0])) {
            TESSALY_LOG_INFO("|%s_%i ACTION_CARRIED(%i,%i) STOPPED on start!", TypeName(hostage), hostage.NetworkID,
                             WordInt(action.m_params[0]), WordInt(action.m_params[1]));
            action.RunStopCallback(set);
            action.m_state = STATE_ENDING;
        }
        return true;
    // Passed through once, to hide the hostage and start the carrier's side; the following state
    // does the gluing. If the carrier vanished in between, nothing is hidden and that state ends
    // the action.
    case STATE_ACTIVE:
        if (Player* carrier = ActorPlayer(action.m_params[0])) {
            hostage.KeepPhysicBodies();
            hostage.SetAlphaFactor(0.0f);
            hostage.Interactuable = false;
            RunFormatted("local state = %u;%s", STATE_ACTIVE, data, hostage);
            // The hostage's side starts the carrier's: these two values are the kind and id that
            // the carry reads as its parameter words 0 and 1, and that both sides later compare.
            carrier->RunAction(ACTION_CARRY, {double(hostage.CreatureType), double(hostage.NetworkID)});
            TESSALY_LOG_INFO("|%s_%i %s_%i: Run(ACTION_CARRY with '%s_%i')", TypeName(hostage), hostage.NetworkID,
                             TypeName(*carrier), carrier->NetworkID, TypeName(hostage), hostage.NetworkID);
        }
        action.m_state = STATE_ACTIVE + 1;
        return true;
    case STATE_ACTIVE + 1: {
        Player* carrier = ActorPlayer(action.m_params[0]);
        if (!carrier) {
            EndCarried(set, action);
            return true;
        }
        const Action* carry = carrier->GetActionSet().FindRunning(ACTION_CARRY);
        hostage.SetPosition(carrier->Pos);
        // Lost means that the carrier runs no carry at all, or carries a hostage with another id.
        const bool lost = !carry || (WordInt(carry->m_params[0]) == Character::kHostageType &&
                                     WordInt(carry->m_params[1]) != hostage.NetworkID);
        // The patience counts from the start of the action, not from the loss: a carry lost after
        // the first two seconds ends on the next update. A missing carrier, checked above, ends it
        // without any wait.
        if (action.m_elapsed > kCarriedPatience && lost)
            EndCarried(set, action);
        return true;
    }
    case STATE_ENDING:
        action.RunStopCallback(set);
        action.Finish();
        return true;
    case STATE_FINISHED:
        // Covers an action that finished without passing through STATE_ENDING, so that the hostage
        // is still made visible and gets its bodies back.
        action.RunStopCallback(set);
        return false;
    default:
        return false;
    }
}

} // namespace Actions
