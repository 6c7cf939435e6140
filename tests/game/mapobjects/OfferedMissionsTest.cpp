// Every map the game set-up page offers, cooperative and survival, played in the program's tree to
// its end as a player would: its creatures come and fight on their own (an AIType that attacks),
// and killing them and standing in the areas the running objectives name ends the mission won.
#include "tests/game/session/GameSessionFixture.h"

#include "game/mapobjects/AreaTrigger.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "tests/support/LogCapture.h"

#include <string>
#include <vector>

namespace OfferedMissionsTest {

constexpr double kStep = 1.0 / 30.0;
// Game seconds a mission may take when every creature falls half a second after it appears.
constexpr double kMissionLimit = 240.0;
// The AITypes that never attack: "None" and "Idle".
constexpr uint32_t kPassiveAITypes = 2;

template <typename T>
T* Named(const std::string& name)
{
    const SValue value = ScriptManager::Instance()->Evaluate(Format("gSceneManager['%s']", name.c_str()), nullptr);
    return value.Type() == TYPE_OBJECT ? dynamic_cast<T*>(value.GetObject()) : nullptr;
}

class OfferedMissions : public GamePlayers {
protected:
    // The creatures of the team against the players, alive.
    std::vector<Character*> Enemies()
    {
        std::vector<Character*> enemies;
        const Player* player = LocalPlayer();
        for (Character* character : game->GetCharacters())
            if (character && !character->m_dead && player && character->TeamID != player->TeamID &&
                !dynamic_cast<Player*>(character))
                enemies.push_back(character);
        return enemies;
    }
    // The local player stands in the first area of the first running objective that names one.
    void StandInTheRunningArea()
    {
        Player* player = LocalPlayer();
        if (!player)
            return;
        for (Objective* objective : ObjectiveSystem::Instance()->GetSelection())
            if (objective->Enabled && !objective->Ended && objective->Areas[0].Length() != 0) {
                if (auto* area = Named<AreaTrigger>(objective->Areas[0].c_str())) {
                    player->Pos = area->Pos;
                    return;
                }
            }
    }
    // Plays the map in `mode` from the menu until it ends: creatures are killed half a second after
    // they appear. Answers whether the end was a win; `fighters` counts the attacking creatures.
    bool PlayToTheEnd(const MapListEntry& map, int32_t mode, int& fighters)
    {
        game->GameMode = mode;
        LoadUntilTheWaitBegins(("gGame.Load('" + map.name + "')").c_str());
        if (::testing::Test::HasFatalFailure() || !FramesUntil([this] { return game->GetState() == GS_GAME; }, 0.02))
            return false;
        TestSupport::LogCapture log;
        std::vector<Character*> seen;
        double sinceKill = 0.0;
        const bool ended = GameSecondsUntil(
            [&] {
                StandInTheRunningArea();
                sinceKill += kStep;
                for (Character* enemy : Enemies()) {
                    if (std::find(seen.begin(), seen.end(), enemy) == seen.end()) {
                        seen.push_back(enemy);
                        fighters += enemy->AIType >= kPassiveAITypes ? 1 : 0;
                    }
                }
                if (sinceKill >= 0.5) {
                    sinceKill = 0.0;
                    for (Character* enemy : Enemies())
                        enemy->Kill();
                }
                return game->GetState() == GS_MENU;
            },
            kMissionLimit, kStep);
        EXPECT_TRUE(ended) << map.name << " still in play after " << kMissionLimit << " s";
        // A survival run is won by living through its last wave (its one life kept).
        return ended && (mode == GM_SURVIVAL ? game->GetSlot(game->GetLocalSlotIndex()).lives > 0 : log.Has("YOU WIN!"));
    }
};

} // namespace OfferedMissionsTest

using namespace OfferedMissionsTest;

TEST_F(OfferedMissions, EachOfferedMapIsWonByKillingItsFightingCreatures)
{
    ASSERT_TRUE(StartScriptRan());
    const std::vector<MapListEntry> maps = game->GetMapList();
    int offered = 0;
    for (const int32_t mode : {GM_COOPERATIVE, GM_SURVIVAL}) {
        for (const int32_t index : game->GetMapsOfMode(mode)) {
            const MapListEntry& map = maps[std::size_t(index)];
            SCOPED_TRACE(map.name);
            ++offered;
            int fighters = 0;
            EXPECT_TRUE(PlayToTheEnd(map, mode, fighters));
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_GT(fighters, 0);
            if (mode == GM_COOPERATIVE) {
                EXPECT_TRUE(ObjectiveSystem::Instance()->IsMissionWon());
            }
        }
    }
    // The campaign's three missions and survival.
    EXPECT_GE(offered, 4);
}
