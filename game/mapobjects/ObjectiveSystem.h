// Stand-in for the objective system until it exists: it counts the requests to choose the
// objectives again. Main thread only.
#pragma once
#include <cstdint>

namespace ObjectiveSystem {

void SelectObjectives();
int32_t GetSelectCount();

} // namespace ObjectiveSystem
