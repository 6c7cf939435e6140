// The objective system: the plug-in (key "ObjectiveSystem", priority 30, so it updates after the
// Game) that runs the objectives of a cooperative mission. It knows every objective in the scene,
// chooses which of them take part and in which order (nine passes over their Order, with the
// map's ObjectivePercentage of the primary ones), starts them one after another with their
// delays, notices when the mission is won (every chosen primary objective has ended) or lost (a
// primary objective failed), tells the peers (game event 9 and packet 17) and, after an end timer,
// asks the Game to end the mission.
//
// Only a machine with authority (the host, or a game without network) chooses, starts and decides
// the end; a client follows the selection it is sent and the events. Both lists hold one reference
// on each objective; an objective deleted without leaving its scene is dropped from them by the
// next Update. Objectives enter and leave from any thread that builds or clears a scene, so the
// registered list is guarded by a re-entrant lock; everything else runs on the main thread.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <cstdint>
#include <string>
#include <vector>

class Objective;

class ObjectiveSystem : public Tessaly::PluginNode {
    TESSALY_CLASS(ObjectiveSystem)

public:
    // Game event 9 codes, above the objective's NetworkID in the low 16 bits (none for the two
    // mission codes).
    static constexpr uint32_t kObjectiveEnabled = 0x10000;
    static constexpr uint32_t kObjectiveCompleted = 0x20000;
    static constexpr uint32_t kObjectiveFailed = 0x30000;
    static constexpr uint32_t kMissionWon = 0x40000;
    static constexpr uint32_t kMissionLost = 0x50000;
    // Seconds from the announcement to the end: after a loss, after a win (plus the last primary
    // objective's EndDelay), and on a client after either event.
    static constexpr float kLostSeconds = 5.0f;
    static constexpr float kWonSeconds = 5.0f;
    static constexpr float kClientEndSeconds = 37.0f;
    // The end timer once the end was requested.
    static constexpr float kParkedTimer = 100000.0f;
    // Added to every start countdown so that a delay of 0 still counts down once: 2^-23.
    static constexpr float kStartNudge = 1.1920929e-7f;

    ObjectiveSystem();
    ~ObjectiveSystem() override;

    // The objective system of the process (set by Start); null when none exists.
    static ObjectiveSystem* Instance();

    void RegisterPlugins() override { SetPriority(30); }
    const char* GetTypeName() const override { return "ObjectiveSystem"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }
    // End timer 0, the singleton set, running.
    void Start() override;
    // Cooperative and not paused: deleted objectives dropped, the end timer, then with authority
    // the start of the next primary objective or the win announcement.
    void Update() override;

    // Appends the objective (one reference held); a second registration changes nothing.
    void RegisterObjective(Objective* objective);
    // Takes the objective off the list and empties the selection; an objective not registered
    // logs an error naming it (unless it is deleted: a frame dropped it) and changes nothing.
    void UnregisterObjective(Objective* objective);
    // The mission's choice, after the level's scripts were reloaded: ending and lost cleared, the
    // selection made anew (empty outside the cooperative mode and without authority), the first
    // objective's countdown set, and in a network game packet 17 sent.
    void SelectObjectives();
    // A client's selection from packet 17: for each id in order, the registered objectives of that
    // NetworkID (id 0 names none). Nothing on the host or offline.
    void ApplyObjectiveSelection(const std::vector<int32_t>& ids);
    // A client's game event 9 (see the codes above); unknown objectives and codes do nothing.
    void OnGameEvent(uint64_t argument);
    // An objective completed or failed: with authority a failed primary objective loses the
    // mission and the result is announced; a hostage kept alive counts the objective's remaining
    // count into "Stat/Cheery" (unless the local player is out), and a store is requested.
    void OnObjectiveEnded(Objective* objective);
    // A keep-alive or safe-keep objective whose first kept creature is a live hostage.
    static bool KeptHostageAlive(const Objective& objective);
    // The local slot has no lives left and no live player.
    static bool LocalPlayerOut();
    // The end effects for kMissionWon or kMissionLost (nothing with an empty selection): enemies
    // stopped when won, the first active objective's Score to the slots, the players' end pose,
    // the achievements told.
    void OnMissionEnd(uint32_t code);

    // Queries of the screens: the selected objectives that are enabled and have not ended.
    int32_t GetActiveObjectiveCount() const;
    // The n-th of them from 0; null past them.
    Objective* GetActiveObjective(int32_t n) const;
    // The text of the first of them that is primary; empty when there is none.
    std::string GetPrimaryObjectiveText() const;
    // "ObjectiveTexts['<DisplayTextId>']" as text, or DisplayName + "(no localizado)" without an
    // id; a newline follows in both cases.
    static std::string GetObjectiveText(const Objective& objective);

    // The objectives mark activations and deactivations; the screens take the flag (cleared).
    void SetListChanged() { listChanged_ = true; }
    bool TakeListChanged();

    const std::vector<Objective*>& GetSelection() const { return selection_; }
    // A copy of the registered list, taken under the lock.
    std::vector<Objective*> GetRegistered();
    float GetEndTimer() const { return endTimer_; }
    // The mission has been announced as won.
    bool IsEnding() const { return ending_; }
    bool IsLost() const { return lost_; }
    // A win was announced and no loss: kept after the level is gone, until the next selection, so
    // that the mission end page reads it in the menu.
    bool IsMissionWon() const { return ending_ && !lost_; }

private:
    // The selection emptied, its references dropped.
    void ClearSelection();
    void AppendToSelection(Objective* objective);
    // Deleted objectives dropped from the selection (with the error line) and the registered list.
    void DropDeleted();
    void RunEndTimer();
    // With authority: nothing while the current primary objective runs or counts down; else the
    // next one started with the secondary objectives that follow it, or the win announced.
    void ScheduleNext();
    void ChoosePass(uint32_t pass, int32_t& sequence, float percentage);
    void SendSelection();

    Tessaly::ICriticalSection lock_;
    // Guarded by lock_; one reference each.
    std::vector<Objective*> registered_;
    // One reference each.
    std::vector<Objective*> selection_;
    float endTimer_ = 0.0f;
    bool ending_ = false;
    bool lost_ = false;
    bool listChanged_ = false;
};
