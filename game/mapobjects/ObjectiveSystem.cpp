#include "game/mapobjects/ObjectiveSystem.h"

namespace ObjectiveSystem {
namespace {

int32_t g_selections = 0;

} // namespace

void SelectObjectives()
{
    ++g_selections;
}

int32_t GetSelectCount()
{
    return g_selections;
}

} // namespace ObjectiveSystem
