// Game actors and the level's class-wide registry: network ids and the next network id, duplicate
// ids and unregistering.
#include "engine/resource/FileSystem.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/characters/GameActor.h"
#include "game/online/NetworkManager.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

using namespace Tessaly;

namespace {

// The network manager is rebuilt for each test, but the actor registry in Map is reached through
// static calls and outlives the fixture, so TearDown has to empty it or one test's actors would
// turn up in the next test's lists.
class GameActors : public testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        network = RegisterPlugin<NetworkManager>(root);
        RegisterPlugin<GameActor>(root);
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
    }
    void TearDown() override
    {
        // Unregistering comes before Delete so that the registry never holds a pointer to a
        // deleted actor. Actors that a test has already unregistered pass through here again.
        for (GameActor* actor : actors) {
            Map::UnregisterGameActor(actor);
            actor->Delete();
        }
        root->Uninit();
        root->Delete();
    }
    // The id is assigned directly, not through SetNetworkIDFromValue, and the actor is only
    // remembered for TearDown; tests that need it in the map register it themselves.
    GameActor* Make(const char* name, int32_t id)
    {
        auto* actor = GetPlugin<GameActor>();
        actor->SetName(name);
        actor->NetworkID = id;
        actors.push_back(actor);
        return actor;
    }

    Plugins* root = nullptr;
    NetworkManager* network = nullptr;
    std::vector<GameActor*> actors;
};

} // namespace

TEST_F(GameActors, SettingAnIdKeepsTheNextIdAheadOfItAndNeverLowersIt)
{
    GameActor* actor = Make("a", 0);
    EXPECT_NE(actor->GetFlags() & NODE_GAME_ACTOR, 0u);
    network->SetNextNetworkID(5);
    struct Case {
        int32_t id;
        uint32_t next;
    };
    // The cases share one manager, so their order matters: 0 and 3 lie below 5 and leave it, 5
    // pushes it to 6, 9 to 10, and -1 is stored in the actor while the next id stays 10.
    for (const Case& c : {Case{0, 5}, Case{3, 5}, Case{5, 6}, Case{9, 10}, Case{-1, 10}}) {
        GameActor::SetNetworkIDFromValue(actor, c.id);
        EXPECT_EQ(actor->NetworkID, c.id);
        EXPECT_EQ(network->GetNextNetworkID(), c.next) << c.id;
    }
    // Setting the attribute by name must move the next id as well, here from 10 to 21.
    Scriptable::SetAttributeValue(SValue(int32_t(20)), actor, "NetworkID", 0);
    EXPECT_EQ(actor->NetworkID, 20);
    EXPECT_EQ(network->GetNextNetworkID(), 21u);
}

TEST_F(GameActors, ADuplicateIdGoesToTheNewerActorAndTheOlderOneCannotEraseIt)
{
    GameActor* first = Make("first", 7);
    GameActor* second = Make("second", 7);
    // The capture has to exist before the second registration, which logs the error.
    TestSupport::LogCapture log;
    Map::RegisterGameActor(first);
    Map::RegisterGameActor(second);
    EXPECT_TRUE(log.Has("Tessaly::Map::RegisterGameActor(72)->FATAL ERROR: Duplicated network id 7 (first - second)"));
    EXPECT_EQ(Map::GetGameActor(7), second);
    EXPECT_EQ(Map::GetGameActors(), (std::vector<GameActor*>{first, second}));
    // Id 7 now belongs to the second actor, so removing the first by id alone would make the next
    // lookup return null.
    Map::UnregisterGameActor(first);
    EXPECT_EQ(Map::GetGameActor(7), second);
    EXPECT_EQ(Map::GetGameActors(), std::vector<GameActor*>{second});
    Map::UnregisterGameActor(second);
    EXPECT_EQ(Map::GetGameActor(7), nullptr);
    EXPECT_TRUE(Map::GetGameActors().empty());
}

TEST_F(GameActors, IdZeroIsListedOnceAndNeverFound)
{
    GameActor* actor = Make("nobody", 0);
    Map::RegisterGameActor(actor);
    Map::RegisterGameActor(actor);
    EXPECT_EQ(Map::GetGameActors().size(), 1u);
    EXPECT_EQ(Map::GetGameActor(0), nullptr);
    Map::UnregisterGameActor(actor);
    Map::UnregisterGameActor(actor);
    EXPECT_TRUE(Map::GetGameActors().empty());
}

namespace {

// The password the file system holds once the game is registered with the setting (null: unset).
std::string PasswordHandedOver(const char* setting)
{
    // mkdtemp writes the generated name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/tessaly-game-XXXXXX";
    if (!mkdtemp(folder))
        return "no folder";
    // The variable must be in place before Game is registered, because that registration hands the
    // password over.
    TestSupport::ScopedVariable password(PackPasswordVariable,
                                         setting ? std::optional<std::string>(setting) : std::nullopt);
    auto* root = new Plugins();
    auto* files = RegisterPluginObject(new FileSystem(folder), root);
    RegisterPlugin<Game>(root);
    // Kept as a separate string so that it survives the deletion of the root.
    const std::string handed = files->GetPassword();
    root->Delete();
    rmdir(folder);
    return handed;
}

} // namespace

TEST(GameConstruction, HandsThePackPasswordSettingToTheFileSystem)
{
    EXPECT_EQ(PasswordHandedOver("open sesame"), "open sesame");
}

TEST(GameConstruction, WithoutThePackPasswordSettingThereIsNone)
{
    EXPECT_EQ(PasswordHandedOver(nullptr), "");
}
