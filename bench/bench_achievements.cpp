// The achievements manager's kill rule in the program's own tree on the recording device: 10,000
// AchievementsManager::OnKill calls over 12 zombie types (each kill adds to its type's and its
// group's statistics, resources of the manager), against a plain std::unordered_map<std::string,
// int> incremented under the same formatted keys, the best of 20 rounds each in CPU time. Prints the
// ratio last (goal: at most 2, a guess); exit code 1 above it. The settings folder is a temporary
// one, so that the offline statistics file the manager writes at shutdown does not touch the user's.
// Run from the build folder (it reads base/).
#include "bench/BenchFolder.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RecordingRenderer.h"
#include "bench/ThreadSeconds.h"

#include "game/characters/CreatureTypes.h"
#include "game/online/AchievementResource.h"
#include "game/online/AchievementsManager.h"
#include "platform/Environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>
#include <unordered_map>

using namespace Tessaly;

namespace {

constexpr int kKills = 10000;
const int kRounds = BenchShort::Count(20, 1);
constexpr double kGoal = 2.0;
// Twelve zombie types: each kill counts "Stat/Kill/<type>" and "Stat/Kill/Zombies".
constexpr int32_t kTypes[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19};

// The kill statistics as resources of the manager (the sample file defines only some).
void MakeKillStatistics(AchievementsManager& manager)
{
    char key[96];
    for (int32_t type : kTypes) {
        std::snprintf(key, sizeof key, "Stat/Kill/%s", CreatureTypeName(type));
        if (!manager.FindAchievement(key))
            if (auto* made = dynamic_cast<AchievementResource*>(manager.GetOrCreate("AchievementResource", key)))
                made->Type = AchievementResource::INT_STAT;
    }
    if (!manager.FindAchievement("Stat/Kill/Zombies"))
        ProgramTree::Fail("the sample file defines no \"Stat/Kill/Zombies\"");
}

// The same counting written plainly: the same formatted keys into a hash map.
void PlainKills(std::unordered_map<std::string, int>& counts)
{
    char key[96];
    for (int kill = 0; kill < kKills; ++kill) {
        const int32_t type = kTypes[kill % 12];
        std::snprintf(key, sizeof key, "Stat/%s/%s", "Kill", CreatureTypeName(type));
        ++counts[key];
        std::snprintf(key, sizeof key, "Stat/Kill/%s", "Zombies");
        ++counts[key];
    }
}

} // namespace

int main()
{
    const std::string settings = MakeBenchFolder("tessaly-bench-achievements-");
    if (settings.empty())
        ProgramTree::Fail("no temporary settings folder: nothing measured");
    platform::OverrideEnvironment("XDG_DATA_HOME", settings);
    platform::OverrideEnvironment("TESSALY_ONLINE", "off");
    platform::gpu::SetRenderDeviceFactory(&RecordingRenderer::MakeDevice);
    Plugins* root = ProgramTree::Start();
    AchievementsManager* manager = AchievementsManager::Instance();
    int status = 1;
    if (manager && ProgramTree::StartScriptRan(root)) {
        MakeKillStatistics(*manager);
        double managed = 1e9;
        double plain = 1e9;
        std::unordered_map<std::string, int> counts;
        for (int round = 0; round < kRounds; ++round) {
            double start = ThreadSeconds();
            for (int kill = 0; kill < kKills; ++kill)
                manager->OnKill(kTypes[kill % 12], 2, false);
            managed = std::min(managed, ThreadSeconds() - start);
            start = ThreadSeconds();
            PlainKills(counts);
            plain = std::min(plain, ThreadSeconds() - start);
        }
        const AchievementResource* zombies = manager->FindAchievement("Stat/Kill/Zombies");
        std::printf("%d kills: OnKill %.3f ms, plain %.3f ms (Stat/Kill/Zombies %d, plain %d)\n", kKills,
                    managed * 1e3, plain * 1e3, zombies ? zombies->IntStat : -1, counts["Stat/Kill/Zombies"]);
        status = ReportRatioGoal("OnKill / plain", managed / plain, kGoal);
    }
    ProgramTree::Stop(root);
    RemoveBenchFolder(settings);
    return status;
}
