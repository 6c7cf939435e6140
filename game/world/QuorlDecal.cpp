#include "game/world/QuorlDecal.h"

namespace {
std::vector<QuorlDecal> g_placed;
} // namespace

void QuorlDecal::Place(const QuorlDecal& decal)
{
    g_placed.push_back(decal);
}

const std::vector<QuorlDecal>& QuorlDecal::GetPlaced()
{
    return g_placed;
}

void QuorlDecal::ClearPlaced()
{
    g_placed.clear();
}
