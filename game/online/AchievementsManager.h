// Stand-in for statistics and achievements until online play exists: registered under
// "AchievementsManager", it stores nothing and unlocks nothing.
#pragma once
#include "engine/runtime/PluginNode.h"

class AchievementsManager : public Tessaly::PluginNode {
    TESSALY_CLASS(AchievementsManager)

public:
    const char* GetTypeName() const override { return "AchievementsManager"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

    // Statistic changes are dropped.
    void AddToStat(const char* name, int32_t delta) { (void)name; (void)delta; }
};
