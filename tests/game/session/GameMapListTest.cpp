// The map list on a game session of its own: the list built from a script table, the index rules,
// the first map of a mode and the campaign episode.
#include "game/session/Game.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Builds the script-style list the tests feed to SetMapList: values sit under the string keys "1",
// "2", "3" and so on, a map name followed by its mode letters.
StructTable Table(const std::vector<std::string>& values)
{
    StructTable table;
    // Keys count from 1, so values[0] lands under "1"; a list without that key reads as empty.
    for (std::size_t i = 0; i < values.size(); ++i)
        table.Set(std::to_string(i + 1), SValue(values[i].c_str()));
    return table;
}

// Each test gets a fresh Game, made with the fixture and released through its own Delete() in
// TearDown, so no map list or index carries over.
class MapList : public testing::Test {
protected:
    void TearDown() override { game->Delete(); }
    Game* game = new Game();
};

} // namespace

TEST_F(MapList, EntriesTakeTheirModesEpisodeAndMissionFromTheLetters)
{
    // Seven values make four entries: three name and letters pairs, then "Q", which has no letters
    // after it and so allows no mode.
    game->SetMapList(Table({"A", "C", "B", "CS", "Z", "X", "Q"}));
    struct Expected {
        const char* name;
        uint32_t mask;
        int32_t episode;
        int32_t mission;
    };
    // "CS" joins the bits of both letters, 0x1 | 0x10 = 0x11, and S decides the episode: 3,
    // mission 0, not the 0 and 1 that a second cooperative map would get.
    const Expected expected[] = {{"A", 0x1, 0, 0}, {"B", 0x11, 3, 0}, {"Z", 0x20, 4, 0}, {"Q", 0x0, 0, 0}};
    ASSERT_EQ(game->GetMapList().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const MapListEntry& entry = game->GetMapList()[i];
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.modeMask, expected[i].mask) << entry.name;
        EXPECT_EQ(entry.episode, expected[i].episode) << entry.name;
        EXPECT_EQ(entry.mission, expected[i].mission) << entry.name;
    }
    EXPECT_EQ(game->GetMapsOfMode(GM_COOPERATIVE), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(game->GetMapsOfMode(GM_SURVIVAL), (std::vector<int32_t>{1}));
}

TEST_F(MapList, TheNthCooperativeMapIsEpisodeNOverThreeMissionNModThree)
{
    std::vector<std::string> values;
    for (int i = 0; i < 7; ++i) {
        values.push_back("m" + std::to_string(i));
        values.push_back("C");
    }
    game->SetMapList(Table(values));
    ASSERT_EQ(game->GetMapList().size(), 7u);
    // Index 4 gives 4 / 3 = 1 and 4 % 3 = 1; index 6 below opens episode 2 with mission 0.
    EXPECT_EQ(game->GetMapList()[4].episode, 1);
    EXPECT_EQ(game->GetMapList()[4].mission, 1);
    EXPECT_EQ(game->GetMapList()[6].episode, 2);
    EXPECT_EQ(game->GetMapList()[6].mission, 0);
}

TEST_F(MapList, AListWithoutKeyOneIsEmptyAndItsCurrentEntryTooWithoutACrash)
{
    StructTable table;
    table.Set("2", SValue("C"));
    game->SetMapList(table);
    EXPECT_TRUE(game->GetMapList().empty());
    for (int32_t index : {0, 5, -3}) {
        game->SetCurrentMapIndex(index);
        EXPECT_EQ(game->GetCurrentMapIndex(), 0) << index;
    }
    EXPECT_EQ(game->GetCurrentMap().name, "");
    EXPECT_EQ(game->GetCurrentMap().modeMask, 0u);
    TestSupport::LogCapture log;
    game->SetFirstMap();
    EXPECT_EQ(game->GetCurrentMapIndex(), 0);
    EXPECT_TRUE(log.Has("Game::SetFirstMap(1348)->ERROR: Can't find any maps for this game mode"));
}

TEST_F(MapList, TheIndexWrapsAtTheCountAndClampsBeyondIt)
{
    game->SetMapList(Table({"A", "C", "B", "C", "D", "C"}));
    struct Case {
        int32_t index;
        int32_t expected;
    };
    // With three entries, 3 equals the count and wraps to 0, while 8 lies past it and clamps to
    // the last index, 2; negatives clamp to 0.
    for (const Case& c : {Case{1, 1}, Case{3, 0}, Case{8, 2}, Case{-1, 0}}) {
        game->SetCurrentMapIndex(c.index);
        EXPECT_EQ(game->GetCurrentMapIndex(), c.expected) << c.index;
    }
}

TEST_F(MapList, TheFirstMapIsTheFirstThatAllowsTheModeElseIndexZeroWithAnError)
{
    game->SetMapList(Table({"A", "C", "B", "S", "Z", "X"}));
    game->GameMode = GM_SURVIVAL;
    game->SetFirstMap();
    EXPECT_EQ(game->GetCurrentMapIndex(), 1);
    EXPECT_EQ(game->GetCurrentEpisode(), 3);
    game->GameMode = GM_TIMED_SURVIVAL;
    // The index still points at "B", an S map of episode 3, so the 4 follows from the game mode,
    // not from the current entry.
    EXPECT_EQ(game->GetCurrentEpisode(), 4);
    game->GameMode = GM_CTF;
    TestSupport::LogCapture log;
    game->SetFirstMap();
    // The index was 1 before the call, so 0 shows that a failed search resets it.
    EXPECT_EQ(game->GetCurrentMapIndex(), 0);
    EXPECT_TRUE(log.Has("Can't find any maps for this game mode"));
    game->GameMode = GM_COOPERATIVE;
    EXPECT_EQ(game->GetCurrentEpisode(), 0);
}
