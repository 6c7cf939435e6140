// Stand-in for the objective system until it exists: it counts the requests to choose the
// objectives again, keeps the registered objectives (no references held) in registration order
// under a lock, answers which of them are active (enabled and not ended; every registered one
// counts until a selection exists), records the objectives' ends and keeps the list-changed flag.
// Nothing schedules objectives yet. Main thread, but for the lock around the list.
#pragma once
#include <cstdint>
#include <vector>

class Objective;

namespace ObjectiveSystem {

void SelectObjectives();
int32_t GetSelectCount();

// Adds the objective once; a second registration changes nothing.
void RegisterObjective(Objective* objective);
// Takes the objective off the list; nothing when it is not listed.
void UnregisterObjective(Objective* objective);
// The n-th registered objective that is enabled and not ended; null past them.
Objective* GetActiveObjective(int32_t n);
int32_t GetActiveObjectiveCount();

// One end an objective reported: completed (true) or failed (false).
struct EndedRecord {
    Objective* objective;
    bool completed;
};
void OnObjectiveEnded(Objective* objective, bool completed);
// The ends reported since the last take, oldest first; the record is emptied.
std::vector<EndedRecord> TakeEndedRecords();

void SetListChanged();
// Whether the list changed since the last take; the flag is cleared.
bool TakeListChanged();

} // namespace ObjectiveSystem
