// Checkpoints in the program's tree: the list in entering order with the swap on removal and its
// references, the choice by game mode and team with replayed draws, a choice made on another
// thread while the main thread changes the list, and where the game puts its camera and its first
// player on the sample levels.
#include "MapObjectsFixture.h"

#include "game/mapobjects/Checkpoint.h"
#include "platform/Random15.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

Checkpoint* ListedCheckpoint(const char* name, int32_t type, int32_t team = 0)
{
    auto* checkpoint = dynamic_cast<Checkpoint*>(Plugins::CreateByTypeKey("Checkpoint"));
    if (!checkpoint)
        return nullptr;
    checkpoint->SetName(EngineString(name));
    checkpoint->Type = type;
    checkpoint->TeamID = team;
    Checkpoint::AddToList(checkpoint);
    return checkpoint;
}

// Each checkpoint taken off the list and let go.
void Unlist(std::initializer_list<Checkpoint*> checkpoints)
{
    for (Checkpoint* checkpoint : checkpoints) {
        checkpoint->AddRef();
        Checkpoint::RemoveFromList(checkpoint);
        checkpoint->Delete();
        checkpoint->Release();
    }
}

} // namespace

using Checkpoints = MapObjects;

TEST_F(Checkpoints, DefaultsAndTypeName)
{
    auto* checkpoint = Make<Checkpoint>("fresh");
    EXPECT_STREQ(checkpoint->GetTypeName(), "Checkpoint");
    EXPECT_EQ(Get(checkpoint, "Type").ToInt(), 1);
    EXPECT_EQ(Get(checkpoint, "TeamID").ToInt(), 0);
    EXPECT_EQ(Get(checkpoint, "Radius").ToFloat(), 10.0f);  // the area's
    checkpoint->Delete();
}

TEST_F(Checkpoints, TheListKeepsEnteringOrderAndARemovalMovesTheLastIntoTheGap)
{
    Checkpoint* a = Enter<Checkpoint>("A", 601);
    Checkpoint* b = Enter<Checkpoint>("B", 602);
    Checkpoint* c = Enter<Checkpoint>("C", 603);
    EXPECT_EQ(Checkpoint::GetList(), (std::vector<Checkpoint*>{a, b, c}));
    EXPECT_EQ(Map::GetGameActor(602), b);
    const int32_t held = a->GetRefCount();
    EXPECT_TRUE(Checkpoint::RemoveFromList(a));
    EXPECT_EQ(a->GetRefCount(), held - 1);  // the list's reference went
    EXPECT_EQ(Checkpoint::GetList(), (std::vector<Checkpoint*>{c, b}));
    EXPECT_FALSE(Checkpoint::RemoveFromList(a));
    EXPECT_EQ(a->GetRefCount(), held - 1);
    SceneManager::Instance()->Remove(a);
    SceneManager::Instance()->Remove(c);
    Frame(0.25);
    EXPECT_EQ(Checkpoint::GetList(), (std::vector<Checkpoint*>{b}));
}

TEST_F(Checkpoints, TheChoiceTakesTheModesBitAndInTeamModesOnlyTeamMinusOne)
{
    const struct {
        int32_t type, team, mode;
        bool chosen;
    } cases[] = {
        {1, 0, GM_COOPERATIVE, true},       {1, 0, GM_DEATHMATCH, false},
        {0, 0, GM_COOPERATIVE, false},      {0, -1, GM_TEAM_DEATHMATCH, false},
        {16, 0, GM_SURVIVAL, true},         {16, 0, GM_COOPERATIVE, false},
        {16, 0, GM_TIMED_SURVIVAL, false},  {4, 0, GM_TEAM_DEATHMATCH, false},
        {4, -1, GM_TEAM_DEATHMATCH, true},  {4, 2, GM_TEAM_DEATHMATCH, false},
        {8, 0, GM_CTF, false},              {8, -1, GM_CTF, true},
        {2, 5, GM_DEATHMATCH, true},        {-1, -1, GM_TIMED_SURVIVAL, true},
        {1, 0, 32, true},  // the mode's bit is taken modulo 32
    };
    EXPECT_EQ(Checkpoint::ChooseRespawnCheckpoint(), nullptr);
    for (const auto& c : cases) {
        Checkpoint* checkpoint = ListedCheckpoint("only", c.type, c.team);
        game->GameMode = c.mode;
        EXPECT_EQ(Checkpoint::ChooseRespawnCheckpoint() == checkpoint, c.chosen)
            << c.type << " " << c.team << " " << c.mode;
        Unlist({checkpoint});
    }
}

TEST_F(Checkpoints, TheDrawPicksAmongTheCandidatesInListOrderAndNeverARemovedOne)
{
    game->GameMode = GM_COOPERATIVE;
    Checkpoint* a = ListedCheckpoint("A", 1);
    Checkpoint* skipped = ListedCheckpoint("deathmatch", 2);
    Checkpoint* b = ListedCheckpoint("B", 3);
    Checkpoint* c = ListedCheckpoint("C", 1);
    const Checkpoint* byIndex[] = {a, b, c};
    for (uint32_t seed : {1u, 2u, 3u, 4u, 99u}) {
        platform::SeedRandom15(seed);
        const int draw = platform::Random15();
        platform::SeedRandom15(seed);
        EXPECT_EQ(Checkpoint::ChooseRespawnCheckpoint(), byIndex[draw % 3]) << seed << " drew " << draw;
    }
    Unlist({b});
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        platform::SeedRandom15(seed);
        const Checkpoint* chosen = Checkpoint::ChooseRespawnCheckpoint();
        EXPECT_TRUE(chosen == a || chosen == c) << seed;
    }
    Unlist({a, skipped, c});
}

// The choice runs on its own thread while the main thread appends and removes checkpoints; the
// chooser only compares what it gets.
TEST_F(Checkpoints, ChoosingOnAnotherThreadWhileTheListChangesIsClean)
{
    game->GameMode = GM_COOPERATIVE;
    Checkpoint* steady = ListedCheckpoint("steady", 1);
    std::vector<Checkpoint*> moving;
    for (int i = 0; i < 4; ++i) {
        moving.push_back(ListedCheckpoint("moving", 1));
        moving.back()->AddRef();  // kept by the test while it comes and goes
        Checkpoint::RemoveFromList(moving.back());
    }
    std::atomic<bool> stop{false};
    std::atomic<int> choices{0}, strays{0};
    std::thread chooser([&] {
        while (!stop.load()) {
            const Checkpoint* chosen = Checkpoint::ChooseRespawnCheckpoint();
            if (!chosen || (chosen != steady && std::find(moving.begin(), moving.end(), chosen) == moving.end()))
                strays.fetch_add(1);
            choices.fetch_add(1);
        }
    });
    for (int round = 0; round < 200 || choices.load() < 200; ++round) {
        Checkpoint* checkpoint = moving[std::size_t(round) % moving.size()];
        Checkpoint::AddToList(checkpoint);
        Checkpoint::RemoveFromList(checkpoint);
    }
    stop.store(true);
    chooser.join();
    EXPECT_EQ(strays.load(), 0);
    EXPECT_EQ(Checkpoint::GetList(), (std::vector<Checkpoint*>{steady}));
    for (Checkpoint* checkpoint : moving) {
        checkpoint->Delete();
        checkpoint->Release();
    }
    Unlist({steady});
}

using CheckpointLevels = MapObjects;

namespace {

// One of the nine points 1 apart around (cx, cz): x and z whole offsets from -1 to 1.
bool OnAStartPoint(float x, float z, float cx, float cz)
{
    auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-4f && std::fabs(v) <= 1.0f + 1e-4f; };
    return whole(x - cx) && whole(z - cz);
}

} // namespace

// PlayerStart is moved away from the origin once the level is in, before the wait begins, so that
// the origin's fallback cannot pass for one of its points.
TEST_F(CheckpointLevels, OnTheMissionTheCameraAndTheFirstPlayerTakeAStartPoint)
{
    game->GameMode = GM_COOPERATIVE;
    ASSERT_TRUE(StartScriptRan());
    Run("gGame.Load('mission')");
    ASSERT_TRUE(FramesUntil([] { return GamePhysics::IsEnabled(); }));
    Entity* start = MainScene().FindObject("PlayerStart");
    ASSERT_NE(start, nullptr);
    start->SetPosition({30.0f, 0.0f, -30.0f});
    ASSERT_TRUE(FramesUntil([this] { return game->GetLoadingWait() > 0.0f; }));
    GameCamera* camera = game->GetGameCamera();
    GameCameraNode* node = game->GetGameCameraNode();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(OnAStartPoint(camera->Pos.x, camera->Pos.z, 30.0f, -30.0f)) << camera->Pos.x << " " << camera->Pos.z;
    EXPECT_EQ(camera->Pos.y, 20.0f);
    EXPECT_NEAR(camera->GetForward().y, -1.0f, 1e-5f);
    EXPECT_EQ(node->Pos.x, camera->Pos.x);
    EXPECT_EQ(node->Pos.y, 20.0f);
    EXPECT_EQ(node->Pos.z, camera->Pos.z);
    PlayUntilTheWaitEnds();
    Player* player = game->GetSlot(0).GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(OnAStartPoint(player->Pos.x, player->Pos.z, 30.0f, -30.0f)) << player->Pos.x << " " << player->Pos.z;
}

TEST_F(CheckpointLevels, InDeathmatchTheFirstPlayerAppearsInsideTheArenaStart)
{
    game->GameMode = GM_DEATHMATCH;
    LoadUntilTheWaitBegins("gGame.Load('mission')");
    PlayUntilTheWaitEnds();
    Player* player = game->GetSlot(0).GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_LE(std::fabs(player->Pos.x + 16.0f), 2.0f);
    EXPECT_LE(std::fabs(player->Pos.z + 16.0f), 2.0f);
}

TEST_F(CheckpointLevels, WithoutACheckpointTheFirstPlayerAppearsAtTheOrigin)
{
    PlayTheSampleLevel();
    Player* player = game->GetSlot(0).GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Pos.x, 0.0f);
    EXPECT_EQ(player->Pos.z, 0.0f);
    EXPECT_EQ(game->GetGameCamera()->Pos.y, 20.0f);
}
