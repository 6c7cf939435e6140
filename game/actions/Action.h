// One running action of a character's action set: its timing, the action data it was started
// from, its state and its words, and the operations every handler uses. Each update picks the
// handler of the action's id from one of two tables (bosses use table B) and applies the default
// transition of the state when the handler declines. Main thread only.
//
// States: 0 just started; 10 resumed; 20 main phase (21-39 later phases); 40 ending; 50 cooldown
// (blocked); 60-69 finished (updated once more, then removed); 70 restart requested.
// The words never hold addresses: what a handler keeps beyond numbers lives in the owned slot.
#pragma once
#include "game/actions/ActionOwned.h"

#include <cstdint>

class Character;

namespace Actions {

class ActionData;
class ActionSet;
struct Action;

// Deals with the action's current state (true) or lets the default transition apply (false).
using ActionHandler = bool (*)(ActionSet& set, Action& action);
// Undoes what a handler took over when the action is stopped from outside.
using StopCallback = void (*)(ActionSet& set, Action& action);

enum ActionState : int32_t {
    STATE_START = 0,
    STATE_RESUMED = 10,
    STATE_ACTIVE = 20,
    STATE_ENDING = 40,
    STATE_COOLDOWN = 50,
    STATE_FINISHED = 60,
    STATE_RESTART = 70,
};

struct Action {
    // The id of the action's data; 0 without data.
    int32_t GetId() const;
    // Adds dt to elapsed (summed in whole microseconds, as shot timers count), marks the
    // suppressions of charge, melee and shooting, runs the handler and, when it declines, the
    // default transition of the state.
    void Update(ActionSet& set, float dt);
    // Ends the main phase: unless in 50, elapsed 0; 50 while Cooldown - elapsed is positive, else 40.
    void EndActive();
    // Elapsed 0; from 40 or 50 to 60; from any other state to 50 with a positive Cooldown, else 40.
    void Finish();
    // Forces state 40 (elapsed and transition 0.1), updates once with dt 0, runs the stop
    // callback and clears the id's running bit.
    void Stop(ActionSet& set);
    void RunStopCallback(ActionSet& set);
    // Runs LaunchActionFX(id, bone or nil, value, real) now with the character as context.
    void LaunchFX(Character* character, const char* bone, int32_t value, float real) const;
    // HasActionFX(id, 'Bip01 Spine1', -1, 10.0) in the character's context; true only for a true boolean.
    bool HasFX(Character* character) const;
    // Runs StopActionFX(id, value, real) now with the character as context.
    void StopFX(Character* character, int32_t value, float real) const;
    // Runs the data's Script (when not empty) now with the character as context.
    void RunScript(Character* character) const;

    // Seconds in the current phase.
    float m_elapsed = 0.0f;
    // Seconds in the current phase before this update's step: 0 on the phase's first update.
    float m_elapsedBefore = 0.0f;
    // Last argument of the action's animation calls: 0 when started, 0.1 when stopped from outside.
    float m_transition = 0.0f;
    // Length of the current phase in seconds.
    float m_duration = 1.0f;
    // Holds a reference while the action runs.
    ActionData* m_data = nullptr;
    // Which of the data's animations plays.
    int32_t m_animIndex = 0;
    int32_t m_state = STATE_START;
    uint32_t m_params[2] = {};
    // The handler's scratch; 0 when started.
    uint32_t m_handlerWords[2] = {};
    StopCallback m_stopCallback = nullptr;
    // What the handler owns for this run; emptied when the record leaves the running list.
    OwnedSlot m_owned;
};

} // namespace Actions
