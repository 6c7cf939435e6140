// The creature spawner in the program's tree with frames of 0.25 s: its defaults and limits, the
// timer and the quotas, the finishing rule, distribution 3's kills, the network roles, placement
// with replayed draws, the creatures it makes and how their ends reach it.
#include "MapObjectsFixture.h"

#include "engine/resource/Actor.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionsManager.h"
#include "game/actions/ActionWords.h"
#include "game/characters/Turret.h"
#include "platform/Random15.h"
#include "tests/game/online/SentPackets.h"

namespace {

// Counts how often one character occurs. With the line feed the result is one less than the number
// of lines when the text has no final one.
int CountLines(const std::string& text, char c)
{
    return int(std::count(text.begin(), text.end(), c));
}

} // namespace

using Spawner = MapObjects;
using SpawnerPlacement = MapObjects;
using SpawnedCreatures = MapObjects;

// The spawner is made by hand here and is not entered into a scene, so the test deletes it itself
// at the end.
TEST_F(Spawner, DefaultsAndTheDefaultSpawnScript)
{
    auto* spawner = Make<CreatureSpawner>("fresh");
    const std::string script = spawner->SpawnScript.c_str();
    EXPECT_EQ(script, CreatureSpawner::kDefaultSpawnScript);
    EXPECT_EQ(CountLines(script, '\n'), 13);  // fourteen lines, no final line feed
    EXPECT_NE(script.back(), '\n');
    EXPECT_EQ(CountLines(script, '\t'), 2);
    // These fragments span a line break, so they pin the trailing space before the line feed and
    // the order of the two lines as well as their words.
    EXPECT_NE(script.find("* s.SpeedFactor \nTurnRate"), std::string::npos);
    EXPECT_NE(script.find("* s.TurnRateFactor \nAwarenessRadius"), std::string::npos);
    EXPECT_NE(script.find("* s.AwarenessFactor \nRot"), std::string::npos);
    EXPECT_NE(script.find("NetworkID % 3) ) ) \nif s.TeamID"), std::string::npos);
    const struct {
        const char* name;
        float value;
    } numbers[] = {{"TimerThreashold", 1},     {"MaxCreaturesAtOnce", 1}, {"MinSpawnedThreshold", 1},
                   {"MaxCreaturesToSpawn", -1}, {"SpawnRadius", 4},       {"AreaSize", 4},
                   {"Granularity", 16},        {"DistributionType", 0},  {"NearPlayerKillRadius", 30},
                   {"CreatureType", 5},        {"TeamID", -1},           {"HealthFactor", 1}};
    // Reading by property name checks the name that scripts use along with the value. ToFloat lets
    // whole numbers and fractions share one table.
    for (const auto& c : numbers)
        EXPECT_EQ(Get(spawner, c.name).ToFloat(), c.value) << c.name;
    EXPECT_EQ(spawner->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
    // Setting the maximum through its property also overwrites the refill threshold. A threshold
    // of its own must therefore be set after the maximum, as the next write does.
    Set(spawner, "MaxCreaturesAtOnce", SValue(3));
    EXPECT_EQ(spawner->MinSpawnedThreshold, 3);
    Set(spawner, "MinSpawnedThreshold", SValue(1));  // a file listing it later keeps its own
    EXPECT_EQ(spawner->MinSpawnedThreshold, 1);
    // The stored value is the largest square number not above the given one, so that the cells
    // form a square grid: 17 has a root of about 4.1, which gives 4 x 4 = 16, and 3 gives 1. Below
    // 1 nothing remains, and negative numbers and NaN are stored as 0 too.
    const struct {
        float given, stored;
    } grains[] = {{16, 16}, {17, 16}, {3, 1}, {0.5f, 0}, {-9, 0}, {std::nanf(""), 0}};
    for (const auto& g : grains) {
        Set(spawner, "Granularity", SValue(g.given));
        EXPECT_EQ(spawner->Granularity, g.stored) << g.given;
    }
    // The property also accepts the creature's name as text and turns it into its number.
    Set(spawner, "CreatureType", SValue("Zombie_Chicken"));
    EXPECT_EQ(spawner->CreatureType, 12u);
    spawner->Delete();
}

TEST_F(Spawner, TheLimitsScaleWithThePlayersAndNeverGoNegative)
{
    auto* spawner = Make<CreatureSpawner>("limits");
    // A limit is the base times 1 + multiplier x (players - 1), cut to a whole number and held at
    // 0 or above. Two players with a base of 3 and 0.5 give 4.5, so 4; four give 7.5, so 7. With
    // -1 and four players 3 x (1 - 3) = -6 becomes 0. No players counts like one: the last row
    // stays at 3 and 10.
    const struct {
        int32_t players;
        int32_t atOnce;
        float atOnceMultiplier;
        int32_t total;
        float totalMultiplier;
        int64_t atOnceLimit, totalLimit;
    } cases[] = {
        {1, 3, 0.5f, 10, 0.5f, 3, 10},  {2, 3, 0.5f, 10, 0.5f, 4, 15},   {3, 3, 0.5f, 10, 0.5f, 6, 20},
        {4, 3, 0.5f, 10, 0.5f, 7, 25},  {4, 3, -1.0f, 10, -1.0f, 0, 0},  {4, -2, 0.0f, -1, 0.0f, 0, 0},
        {0, 3, 1.0f, 10, 1.0f, 3, 10},
    };
    for (const auto& c : cases) {
        OccupySlots(c.players);
        // The maximum goes through its property so that the threshold takes the same base. That is
        // why RefillThreshold is expected to equal AtOnceLimit in the rows below.
        Set(spawner, "MaxCreaturesAtOnce", SValue(c.atOnce));
        spawner->MaxAtOnceMultiplier = c.atOnceMultiplier;
        spawner->MaxCreaturesToSpawn = c.total;
        spawner->MaxCreaturesMultiplier = c.totalMultiplier;
        EXPECT_EQ(spawner->AtOnceLimit(), c.atOnceLimit) << c.players << " " << c.atOnceMultiplier;
        EXPECT_EQ(spawner->RefillThreshold(), c.atOnceLimit) << c.players;
        EXPECT_EQ(spawner->TotalLimit(), c.totalLimit) << c.players << " " << c.totalMultiplier;
    }
    // A negative share makes no limit of four billion: the full spawner stays full.
    OccupySlots(4);
    // Four players and a multiplier of -1 give 3 x (1 - 3) = -6, which an unsigned comparison
    // would read as 4294967290 and so let the spawner go on creating.
    Set(spawner, "MaxCreaturesAtOnce", SValue(3));
    spawner->MaxAtOnceMultiplier = -1.0f;
    spawner->MaxCreaturesToSpawn = -1;
    EXPECT_FALSE(spawner->TrySpawn(false));
    EXPECT_EQ(spawner->GetSpawnedCount(), 0u);
    spawner->Delete();
}

TEST_F(Spawner, TheDefaultSpawnerKeepsOneCreatureAliveForever)
{
    CreatureSpawner* spawner = EnterSpawner("single", {0, 0, 0}, true);
    ASSERT_EQ(spawner->GetLiveCreatures().size(), 1u);  // the first step at scene entry
    // Eight frames are 2 s, enough for two expiries of the 1 s timer. The count staying at 1 shows
    // that the limit of one at once held both times.
    for (int frame = 0; frame < 8; ++frame)
        Frame(0.25);
    EXPECT_EQ(spawner->GetLiveCreatures().size(), 1u);
    EXPECT_EQ(spawner->GetSpawnedCount(), 1u);
    spawner->GetLiveCreatures()[0]->Kill();
    EXPECT_TRUE(spawner->GetLiveCreatures().empty());
    int frames = 0;
    // The loop gives up after ten frames, so a spawner that does not refill fails the checks below
    // instead of hanging the test.
    while (spawner->GetLiveCreatures().empty() && frames < 10) {
        Frame(0.25);
        ++frames;
    }
    EXPECT_LE(frames, 4);  // replaced at the next expiry of the 1 s timer
    EXPECT_EQ(spawner->GetSpawnedCount(), 2u);
    // The default total of -1 means no total, so a death cannot complete it and the spawner stays
    // unfinished.
    EXPECT_FALSE(spawner->Finalized);
}

// The refill works like a latch. It closes when the live count reaches 5, stays closed while
// creatures die down to 3, opens at 2 and then stays open until 5 are alive again, adding one
// creature at each expiry.
TEST_F(Spawner, ABurstRefillsOnlyOnceTheLiveCountHasDroppedToTheThreshold)
{
    CreatureSpawner* spawner = EnterSpawner("burst", {0, 0, 0});
    // The maximum comes first because writing it sets the threshold to 5 as well; in the other
    // order the 2 would be lost.
    Set(spawner, "MaxCreaturesAtOnce", SValue(5));
    Set(spawner, "MinSpawnedThreshold", SValue(2));
    Set(spawner, "Enabled", SValue(true));
    // Plays whole seconds, four frames to each, and returns the live count. Calls add up: 1 s and
    // then 4 s reach the fifth expiry, and with it the fifth creature.
    auto liveAfterSeconds = [&](int seconds) {
        for (int frame = 0; frame < seconds * 4; ++frame)
            Frame(0.25);
        return spawner->GetLiveCreatures().size();
    };
    EXPECT_EQ(liveAfterSeconds(1), 1u);
    EXPECT_EQ(liveAfterSeconds(4), 5u);
    EXPECT_EQ(liveAfterSeconds(2), 5u);
    // Kill takes the creature off the live list at once, so index 0 names a different creature in
    // the second call.
    spawner->GetLiveCreatures()[0]->Kill();
    spawner->GetLiveCreatures()[0]->Kill();
    EXPECT_EQ(liveAfterSeconds(3), 3u);  // three live: above the threshold
    // Three creatures are left, so index 2 is the last of them, and its death brings the count to
    // the threshold of 2.
    spawner->GetLiveCreatures()[2]->Kill();
    EXPECT_EQ(liveAfterSeconds(1), 3u);  // two live: the latch opens, one a second
    EXPECT_EQ(liveAfterSeconds(2), 5u);
    EXPECT_EQ(liveAfterSeconds(2), 5u);
}

TEST_F(Spawner, ATotalOfZeroSpawnsNothingOnTheTimerButAForcedStepStillCreates)
{
    CreatureSpawner* spawner = EnterSpawner("none", {0, 0, 0});
    spawner->MaxCreaturesToSpawn = 0;
    Set(spawner, "Enabled", SValue(true));
    // Twelve frames are 3 s, three expiries of the timer, and a total of 0 refuses a creature at
    // all of them.
    for (int frame = 0; frame < 12; ++frame)
        Frame(0.25);
    EXPECT_TRUE(spawner->GetLiveCreatures().empty());
    // The script call takes the forced path, which passes over the total that stopped the timer.
    EXPECT_TRUE(Evaluate("gSceneManager['none'].SpawnCreature()").ToBool());
    EXPECT_EQ(spawner->GetLiveCreatures().size(), 1u);
    Frame(0.25);
    spawner->GetLiveCreatures()[0]->Kill();
    EXPECT_FALSE(spawner->Finalized);  // no total: never finished
}

TEST_F(Spawner, StartInmediatelyStepsOnTheNextFrameOtherwiseAfterAFullInterval)
{
    // Both spawners stay in the scene through the second round, so they get different names and
    // numbers.
    for (bool immediately : {true, false}) {
        CreatureSpawner* spawner = EnterSpawner(immediately ? "quick" : "slow", {0, 0, 0}, false, immediately ? 901 : 902);
        // The interval and the flag are set before Enabled, because the change of Enabled is what
        // starts the timer.
        spawner->TimerThreashold = 3.0f;
        spawner->StartInmediately = immediately;
        Set(spawner, "Enabled", SValue(true));
        Set(spawner, "Enabled", SValue(true));  // the same value leaves the timer alone
        Frame(0.25);
        EXPECT_EQ(spawner->GetSpawnedCount(), immediately ? 1u : 0u) << immediately;
        // With the frame above this makes twelve, or 3 s: the slow spawner reaches its first
        // expiry here. The quick one made its creature in the first frame and is held at one by
        // its default limit of one at once.
        for (int frame = 0; frame < 11; ++frame)
            Frame(0.25);
        EXPECT_EQ(spawner->GetSpawnedCount(), 1u) << immediately;
        Set(spawner, "Enabled", SValue(false));
    }
}

TEST_F(Spawner, TheLastDeathOfACompletedTotalFinishesAndRunsTheEndScriptLater)
{
    CreatureSpawner* spawner = EnterSpawner("finite", {0, 0, 0});
    Set(spawner, "MaxCreaturesAtOnce", SValue(2));
    spawner->MaxCreaturesToSpawn = 2;
    // The end script writes a global that the test can read, so its running can be told apart from
    // the spawner merely being finished.
    spawner->EndScript = EngineString("gFiniteEnded = this.Name");
    Set(spawner, "Enabled", SValue(true));
    // Two seconds bring two expiries of the default 1 s timer and one creature at each, which
    // completes the total of 2.
    for (int frame = 0; frame < 8; ++frame)
        Frame(0.25);
    ASSERT_EQ(spawner->GetLiveCreatures().size(), 2u);
    // Finishing needs both the completed total and an empty live list. The first death leaves one
    // creature alive, so the spawner is still unfinished.
    spawner->GetLiveCreatures()[0]->Kill();
    EXPECT_FALSE(spawner->Finalized);
    spawner->GetLiveCreatures()[0]->Kill();
    EXPECT_TRUE(spawner->Finalized);
    // Finishing also switches the spawner off.
    EXPECT_FALSE(spawner->Enabled);
    EXPECT_EQ(spawner->GetDeadCount(), 2u);
    EXPECT_NE(Evaluate("gFiniteEnded").ToStdString(), "finite");  // 0.1 s later
    Frame(0.25);
    EXPECT_EQ(Evaluate("gFiniteEnded").ToStdString(), "finite");
    // A reset clears the finished mark and both counters, so that the total can be worked through
    // again.
    spawner->Reset();
    EXPECT_FALSE(spawner->Finalized);
    EXPECT_EQ(spawner->GetSpawnedCount(), 0u);
    EXPECT_EQ(spawner->GetDeadCount(), 0u);
}

TEST_F(Spawner, NearThePlayersFarCreaturesAreKilledOnceAndAllWithoutPlayers)
{
    Player* player = EnterPlayer(0, 77, {0, 0, 0});
    ASSERT_NE(player, nullptr);
    CreatureSpawner* spawner = EnterSpawner("near", {0, 0, 0});
    spawner->DistributionType = 3;
    // The default NearPlayerKillRadius of 30 lies between the two distances from the player, 5 and
    // 40, so the next update kills the far creature and spares the close one.
    Character* close = spawner->SpawnCreatureAt({5, 0, 0});
    Character* far = spawner->SpawnCreatureAt({40, 0, 0});
    ASSERT_TRUE(close && far);
    Frame(0.25);
    EXPECT_FALSE(close->m_dead);
    EXPECT_TRUE(far->m_dead);
    EXPECT_EQ(far->m_aiController, nullptr);
    EXPECT_TRUE(far->GetActionSet().IsRequested(Actions::ACTION_DIE));
    // The request is cleared by hand so that a second kill would show up as a new one after the
    // next frame.
    far->GetActionSet().Reset();
    Frame(0.25);  // a dying creature is not killed again
    EXPECT_FALSE(far->GetActionSet().IsRequested(Actions::ACTION_DIE));

    // Without a player there is nobody to be near, so the creature at distance 5 is killed as
    // well.
    game->GetSlot(0).ReleasePlayer();  // no player left
    Frame(0.25);
    EXPECT_TRUE(close->m_dead);
}

// A client refuses all three ways to a creature: the timer, the script call and the direct call,
// which returns null. The same spawner then works once the peer has become the host.
TEST_F(Spawner, OnlyTheHostMakesCreaturesAndAnnouncesThem)
{
    Peer().Client();
    game->GameType = GAME_NETWORK;
    CreatureSpawner* spawner = EnterSpawner("remote", {2, 0, 3}, true);
    for (int frame = 0; frame < 8; ++frame)
        Frame(0.25);
    EXPECT_EQ(spawner->GetSpawnedCount(), 0u);
    EXPECT_FALSE(Evaluate("gSceneManager['remote'].SpawnCreature()").ToBool());
    EXPECT_EQ(spawner->SpawnCreatureAt({2, 0, 3}), nullptr);

    // The host's client receives the announcement once the game has started.
    Peer().Host();
    Network().StartGame();
    game->GameType = GAME_NETWORK;
    // Reads away what the start of the game sent, so that the later read holds just the
    // announcement of the creature.
    Peer().Received();
    Quaternion heading;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, heading);
    spawner->SetRotation(heading);
    // The place differs from the spawner's own (2, 0, 3), so the record shows that the creature's
    // position is sent, while its heading of 90 degrees comes from the spawner.
    Character* creature = spawner->SpawnCreatureAt({4, 0, -1});
    ASSERT_NE(creature, nullptr);
    const auto sent = TestSupport::ReadAll<TestSupport::SentSpawn>(Peer().Received(), TestSupport::ReadSpawn);
    ASSERT_EQ(sent.size(), 1u);
    const TestSupport::SentSpawn& record = sent.back();
    EXPECT_EQ(record.networkId, creature->NetworkID);
    EXPECT_EQ(record.owner, 900);
    EXPECT_EQ(record.creatureType, 5);
    EXPECT_FLOAT_EQ(record.x, 4.0f);
    EXPECT_FLOAT_EQ(record.z, -1.0f);
    EXPECT_NEAR(record.heading, 90.0f, 1e-3f);
    game->GameType = GAME_OFFLINE;
    Peer().Offline();
}

// For a turret the owner field of the announcement carries the turret's type in the upper 16 bits
// and its team in the lower ones, instead of naming the spawner.
TEST_F(Spawner, ASpawnerOfTurretsMakesATurretAndAnnouncesItsTypeAndTeamAsItsOwner)
{
    Peer().Host();
    Network().StartGame();
    game->GameType = GAME_NETWORK;
    CreatureSpawner* spawner = EnterSpawner("guns", {2, 0, 3}, true);
    spawner->CreatureType = uint32_t(CreatureSpawner::kTurretType);
    Peer().Received();
    Character* made = spawner->SpawnCreatureAt({4, 0, -1});
    // SpawnCreatureAt returns a Character, so the cast is what shows that a real Turret was made.
    auto* turret = dynamic_cast<Turret*>(made);
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(std::string(turret->GetName().c_str()).rfind("ZTemp/turret_", 0), 0u);
    EXPECT_EQ(turret->CreatureType, CreatureSpawner::kTurretType);
    EXPECT_FLOAT_EQ(turret->Pos.x, 4.0f);
    const auto sent = TestSupport::ReadAll<TestSupport::SentSpawn>(Peer().Received(), TestSupport::ReadSpawn);
    ASSERT_EQ(sent.size(), 1u);
    const TestSupport::SentSpawn& record = sent.back();
    EXPECT_EQ(record.creatureType, CreatureSpawner::kTurretType);
    EXPECT_EQ(record.owner, int32_t(turret->TurretType << 16) | turret->TeamID);
    EXPECT_NE(record.owner, spawner->NetworkID);
    // The team and type are changed after the spawn to show that AnnouncedOwner reads the turret's
    // present values: (2 << 16) | 3 is 131075.
    turret->TeamID = 3;
    turret->SetTurretTypeValue(2);
    EXPECT_EQ(spawner->AnnouncedOwner(*turret), (2 << 16) | 3);
    game->GameType = GAME_OFFLINE;
    Peer().Offline();
}

// The pattern is to seed, repeat the draws by hand, seed again with the same number and call the
// spawner. Both sides then see the same sequence, so the order of the draws, x before z, is part
// of what is tested.
TEST_F(SpawnerPlacement, EachDistributionReplaysItsDraws)
{
    CreatureSpawner* spawner = EnterSpawner("placing", {10, 0.5f, -6});
    // Disc: the pair drawn, scaled into the radius.
    spawner->SpawnRadius = 4.0f;
    // A seed added here must not draw the pair (0, 0), because its length of 0 is a divisor below.
    for (uint32_t seed : {1u, 7u, 12345u}) {
        platform::SeedRandom15(seed);
        const float gx = float(platform::Random15() % 2000 - 1000);
        const float gz = float(platform::Random15() % 2000 - 1000);
        const float length = std::sqrt(gx * gx + gz * gz);
        // The pair lies in a square, so its length can pass 1000; the excess is folded back
        // inwards. A length of 1200 gives a reach of 800, which with a radius of 4 places the
        // creature 3.2 from the centre.
        const float reach = length < 1000.0f ? length : 1000.0f - std::fmod(length, 1000.0f);
        const float scale = 4.0f * reach * 0.001f / length;
        platform::SeedRandom15(seed);
        const Vector3 at = spawner->GetSpawnPosition();
        EXPECT_FLOAT_EQ(at.x, 10.0f + scale * gx) << seed;
        EXPECT_FLOAT_EQ(at.z, -6.0f + scale * gz) << seed;
        EXPECT_EQ(at.y, 0.5f);
        EXPECT_LE(std::hypot(at.x - 10.0f, at.z + 6.0f), 4.0f + 1e-4f);
    }
    // Grid: 16 cells of a 2 x 2 square, centres 0.5 apart from -0.75 to +0.75.
    spawner->DistributionType = 1;
    Set(spawner, "Granularity", SValue(16.0f));
    // AreaSize is an area: 4 means a square with sides of 2, and 16 cells split it 4 x 4 with 0.5
    // each. Cell 6 is column 2 and row 1, so x is 10 + 0.25 and z is -6 - 0.25.
    spawner->AreaSize = 4.0f;
    for (uint32_t seed : {3u, 99u}) {
        platform::SeedRandom15(seed);
        const int cell = platform::Random15() % 16;
        platform::SeedRandom15(seed);
        const Vector3 at = spawner->GetSpawnPosition();
        EXPECT_FLOAT_EQ(at.x, 10.0f + (float(cell % 4) - 1.5f) * 0.5f) << seed;
        EXPECT_FLOAT_EQ(at.z, -6.0f + (float(cell / 4) - 1.5f) * 0.5f) << seed;
    }
    // Fewer than four cells: the spawner's own place, without a draw.
    Set(spawner, "Granularity", SValue(3.0f));
    // Granularity 3 is stored as 1, which is below the four cells a grid needs. The draw taken
    // after the call must equal the first draw of the seed, which shows that the call left the
    // sequence untouched.
    platform::SeedRandom15(5);
    const Vector3 here = spawner->GetSpawnPosition();
    EXPECT_EQ(here.x, 10.0f);
    EXPECT_EQ(here.z, -6.0f);
    const int next = platform::Random15();
    platform::SeedRandom15(5);
    EXPECT_EQ(next, platform::Random15());  // nothing was drawn
    // Any other distribution: the spawner's place.
    spawner->DistributionType = 2;
    EXPECT_EQ(spawner->GetSpawnPosition().x, 10.0f);
}

// The same seed is replayed without and with a player. The player shifts the sequence by one draw
// and moves the centre from the origin to the player's place.
TEST_F(SpawnerPlacement, NearThePlayersDrawsAroundOneOfThemOrTheOrigin)
{
    CreatureSpawner* spawner = EnterSpawner("around", {0, 0, 0});
    spawner->DistributionType = 3;
    // Creatures are placed within half this radius, 10 here, so a new one starts well inside the
    // distance at which it would be killed.
    spawner->NearPlayerKillRadius = 20.0f;
    auto expected = [](uint32_t seed, bool withPlayer) {
        platform::SeedRandom15(seed);
        if (withPlayer)
            platform::Random15();  // the player's index among one
        const float gx = float(platform::Random15() % 2000 - 1000);
        const float gz = float(platform::Random15() % 2000 - 1000);
        const float length = std::sqrt(gx * gx + gz * gz);
        // This folding differs from the disc's: beyond 1000 the factor itself shrinks. A length of
        // 1200 gives 0.0008, so the offset is 1200 x 0.0008 x 10 = 9.6. The result stays within
        // 10, which is reached at a length of 1000.
        const float m = length < 1000.0f ? 0.001f : (2.0f - length * 0.001f) * 0.001f;
        // The second component of the pair holds the offset along z, and it is compared with at.z
        // below.
        return Vector2{gx * m * 10.0f, gz * m * 10.0f};
    };
    const Vector2 atOrigin = expected(21, false);
    platform::SeedRandom15(21);
    Vector3 at = spawner->GetSpawnPosition();
    EXPECT_FLOAT_EQ(at.x, atOrigin.x);
    EXPECT_FLOAT_EQ(at.z, atOrigin.y);
    ASSERT_NE(EnterPlayer(0, 78, {30, 0, -5}), nullptr);
    const Vector2 offset = expected(21, true);
    platform::SeedRandom15(21);
    at = spawner->GetSpawnPosition();
    EXPECT_FLOAT_EQ(at.x, 30.0f + offset.x);
    EXPECT_FLOAT_EQ(at.z, -5.0f + offset.y);
}

using SpawnerOnTheSampleLevel = MapObjects;

// The sample level's plateau stands at height 4 over x and z 8..24. A body without an owner (as
// the terrain's heightfield reports itself) over every candidate does not block it; a dynamic crate
// body carried by an actor over every candidate blocks all ten attempts (twenty draws of the disc),
// which leaves the spawner's place; a creature stands on the terrain.
TEST_F(SpawnerOnTheSampleLevel, OnlyAnOwnedBodyOverTheCandidateBlocksItAndCreaturesStandOnTheTerrain)
{
    PlayTheSampleLevel();
    // A fatal assertion inside the helper ends just the helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_TRUE(map && map->GetTerrain());
    PhysicManager& physics = *PhysicManager::Instance();
    // Casts a ray straight down through the place, from height 100 to -100. The result tells
    // whether something was hit, and owner receives what the hit body belongs to, or null if it
    // belongs to nothing.
    auto hitUnder = [&](const Vector3& at, PluginNode*& owner) {
        PhysicManager::RaycastResult hit;
        owner = physics.RaycastClosest({at.x, 100.0f, at.z}, {at.x, -100.0f, at.z}, 1, 7, &hit, map);
        return hit.hit;
    };
    // A static unit box without an owner in the "Dynamic" group, over the spawner.
    auto* ownerless = dynamic_cast<PhysicRigidBody*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
    ASSERT_NE(ownerless, nullptr);
    ownerless->SetPosition({16, 8, 16});
    ownerless->SetGroup(2);
    ownerless->SetMask(129);
    physics.AddBody(ownerless);
    // The variable starts as the map, so the null expected below must have come from the ray.
    PluginNode* owner = map;
    ASSERT_TRUE(FramesUntil([&] { return hitUnder({16, 0, 16}, owner); }));
    EXPECT_EQ(owner, nullptr);

    CreatureSpawner* spawner = EnterSpawner("plateau", {16, 0, 16});
    spawner->SpawnRadius = 0.2f;  // every candidate over the box
    // Gives the draw that follows ten refused attempts of two draws each, the 21st of the seed.
    // The lambda moves the shared generator on, so callers must seed again afterwards.
    auto drawsAfterTenAttempts = [] {
        platform::SeedRandom15(11);
        for (int draw = 0; draw < 2 * CreatureSpawner::kPlacementAttempts; ++draw)
            platform::Random15();
        return platform::Random15();
    };
    platform::SeedRandom15(11);
    const float gx = float(platform::Random15() % 2000 - 1000);
    const float gz = float(platform::Random15() % 2000 - 1000);
    const float length = std::sqrt(gx * gx + gz * gz);
    const float reach = length < 1000.0f ? length : 1000.0f - std::fmod(length, 1000.0f);
    platform::SeedRandom15(11);
    Vector3 at = spawner->GetSpawnPosition();
    // The expected place comes from the first pair of draws alone, so a match means that the first
    // candidate was accepted although the box lies over it.
    EXPECT_FLOAT_EQ(at.x, 16.0f + 0.2f * reach * 0.001f * gx / length);
    EXPECT_FLOAT_EQ(at.z, 16.0f + 0.2f * reach * 0.001f * gz / length);
    physics.RemoveBody(ownerless);
    ownerless->Delete();

    // The height asked for is 0 and the creature ends at 4, so the height comes from the terrain
    // and not from the caller.
    Character* creature = spawner->SpawnCreatureAt({14.5f, 0, 18});
    ASSERT_NE(creature, nullptr);
    EXPECT_FLOAT_EQ(creature->Pos.y, 4.0f);
    EXPECT_EQ(creature->Pos.y, Map::GetTerrainHeight(map, 14.5f, 18.0f));

    // The sample box (1 x 1 x 1, "Dynamic") carried by an actor, falling onto the plateau; its body
    // joins the world from a loader thread.
    auto* crate = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    crate->SetName(EngineString("CoverBox"));
    crate->SetActivationType(Entity::ACTIVATION_ALWAYS);
    crate->SetPosition({12.0f, 6.0f, 12.0f});
    Resource* box = physics.FindResource("Adaptables/Body/Box");
    ASSERT_NE(box, nullptr);
    Set(crate, "Resource", SValue(static_cast<Scriptable*>(box)));
    MainScene().AddObject(crate);
    // An owner other than null and the map marks the crate's own body. The wait repeats the ray
    // because the body arrives some frames after the actor, and the crate may have moved by then.
    ASSERT_TRUE(FramesUntil([&] { return hitUnder(crate->Pos, owner) && owner && owner != map; }));
    // The spawner is moved under the crate's present place, so that candidates within the radius
    // of 0.2 lie beneath the box of width 1.
    spawner->SetPosition({crate->Pos.x, 0.0f, crate->Pos.z});
    const int afterTenAttempts = drawsAfterTenAttempts();
    platform::SeedRandom15(11);
    at = spawner->GetSpawnPosition();
    EXPECT_EQ(at.x, spawner->Pos.x);
    EXPECT_EQ(at.z, spawner->Pos.z);
    EXPECT_EQ(platform::Random15(), afterTenAttempts);
    MainScene().RemoveObject(crate);
}

TEST_F(SpawnedCreatures, ACreatureTakesItsPlaceNameIdAndSpawnerScripts)
{
    CreatureSpawner* spawner = EnterSpawner("maker", {1, 0, 1});
    Quaternion heading;
    Quaternion::FromEuler(30.0f, 0.0f, 0.0f, heading);
    spawner->SetRotation(heading);
    spawner->UseSpawnerRotation = true;
    spawner->TeamID = 2;
    // The default script is kept and a line is added that sets a global. The local script then
    // appends to the same global, so the text 'spawn,local' shows both that the two ran and in
    // which order.
    spawner->SpawnScript = EngineString(std::string(std::string(CreatureSpawner::kDefaultSpawnScript) +
                                                    "\ngSpawnOrder = 'spawn'").c_str());
    spawner->GetLocals().Set("LocalScript", SValue("gSpawnOrder = gSpawnOrder .. ',local'"));
    // Read before the spawn, because making a creature uses up one number; the counter must have
    // moved on by exactly one.
    const uint32_t next = NetworkManager::Instance()->GetNextNetworkID();
    Character* creature = spawner->SpawnCreatureAt({3, 7, 2});
    ASSERT_NE(creature, nullptr);
    EXPECT_EQ(creature->NetworkID, int32_t(next));
    EXPECT_EQ(NetworkManager::Instance()->GetNextNetworkID(), next + 1);
    EXPECT_EQ(std::string(creature->GetName().c_str()).rfind("ZTemp/creature_", 0), 0u);
    EXPECT_FALSE(creature->Saveable);
    EXPECT_FALSE(creature->IsSaveable());
    EXPECT_EQ(creature->Pos.x, 3.0f);
    // The caller's height of 7 is dropped as well.
    EXPECT_EQ(creature->Pos.y, 0.0f);  // no terrain
    EXPECT_EQ(creature->Pos.z, 2.0f);
    EXPECT_NEAR(creature->GetHeading(), 30.0f, 1e-3f);
    EXPECT_NEAR(creature->m_forward.x, std::sin(30.0f * Math::kDegToRad), 1e-5f);
    // The scripts run in this frame, so what they set is checked after it.
    Frame(0.25);
    EXPECT_EQ(Evaluate("gSpawnOrder").ToStdString(), "spawn,local");
    EXPECT_EQ(creature->TeamID, 2);
    EXPECT_NE(creature->m_aiController, nullptr);
    // The spawn point is the spawner's x of 1, not the creature's own x of 3.
    EXPECT_EQ(creature->m_spawnPoint.x, 1.0f);
    EXPECT_EQ(Evaluate(Format("gSceneManager['%s'].GetSpawner().Name", creature->GetName().c_str())).ToStdString(),
              "maker");
    Character* other = spawner->SpawnCreatureAt({3, 0, 2});
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->NetworkID, creature->NetworkID);
}

TEST_F(SpawnedCreatures, TheLocalScriptIsTheOneAScriptWroteToTheSpawnersLocals)
{
    CreatureSpawner* spawner = EnterSpawner("writer", {1, 0, 1});
    // The Locals struct (the objective rules' place) serves until a script writes its own.
    spawner->GetLocals().Set("LocalScript", SValue("gLocalRun = 'struct'"));
    const struct {
        const char* script;
        const char* ran;
    } cases[] = {
        {"", "struct"},
        {"gSceneManager['writer']._L.LocalScript = \"gLocalRun = 'written'\"", "written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The global is put back to 'none' each round, so that a value left by the round before
        // cannot pass for this one's.
        Run(Format("gLocalRun = 'none' %s", c.script));
        ASSERT_NE(spawner->SpawnCreatureAt({3, 0, 2}), nullptr);
        Frame(0.25);
        EXPECT_EQ(Evaluate("gLocalRun").ToStdString(), c.ran);
    }
}

// Four creatures end in four ways: by damage, by Kill, by removal from the scene and by a reload
// of their scripts. The dead count must rise by one for each and then stay at 4.
TEST_F(SpawnedCreatures, EveryEndTellsTheSpawnerOnce)
{
    // The actions table read first and the game in play: a creature then goes through its spawn
    // phase, in which damage leaves it 1 health, and is ended only after it.
    ASSERT_TRUE(FramesUntil([] { return Actions::ActionsManager::Instance()->IsInitialised(); }));
    game->ChangeState(GS_GAME);
    CreatureSpawner* spawner = EnterSpawner("ends", {0, 0, 0});
    std::vector<Character*> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(spawner->SpawnCreatureAt({float(i), 0, 0}));
    const Actions::ActionSet& first = made[0]->GetActionSet();
    ASSERT_TRUE(FramesUntil([&] { return first.IsRunning(Actions::ACTION_SPAWN); }));
    made[0]->ApplyDamage(0, 0.0f, 0.0f, nullptr, 0, false, true, false, 0.0f);
    EXPECT_EQ(made[0]->Health, 1.0f);
    EXPECT_EQ(spawner->GetDeadCount(), 0u);
    ASSERT_TRUE(GameSecondsUntil([&] { return !first.IsRunning(Actions::ACTION_SPAWN); }, 2.0, 0.25));
    made[0]->ApplyDamage(0, 0.0f, 0.0f, nullptr, 0, false, true, false, 0.0f);  // damage to 0
    EXPECT_EQ(spawner->GetDeadCount(), 1u);
    // The link to the spawner is cut when the end is reported, so a later end of the same creature
    // has nobody left to tell.
    EXPECT_EQ(made[0]->m_spawner, nullptr);
    made[1]->Kill();
    EXPECT_EQ(made[1]->Health, 0.0f);
    EXPECT_TRUE(made[1]->m_dead);
    EXPECT_TRUE(made[1]->GetActionSet().IsRequested(Actions::ACTION_DIE));
    // Clearing the request makes a restarted death visible, since it would have to ask for the
    // action again.
    made[1]->GetActionSet().Reset();
    made[1]->Kill();  // a second kill neither restarts the death nor counts again
    EXPECT_FALSE(made[1]->GetActionSet().IsRequested(Actions::ACTION_DIE));
    EXPECT_EQ(spawner->GetDeadCount(), 2u);
    SceneManager::Instance()->Remove(made[2]);
    Frame(0.25);
    EXPECT_EQ(spawner->GetDeadCount(), 3u);
    made[3]->ReloadScripts();
    EXPECT_EQ(spawner->GetDeadCount(), 4u);
    EXPECT_TRUE(spawner->GetLiveCreatures().empty());
    // Ten more seconds give the dead creatures time to act out and leave, which must not be
    // counted as further ends.
    for (int frame = 0; frame < 40; ++frame)
        Frame(0.25);
    EXPECT_EQ(spawner->GetDeadCount(), 4u);
}

TEST_F(SpawnedCreatures, AResetKillsTheOldRunWhichThenCountsForNothing)
{
    CreatureSpawner* spawner = EnterSpawner("rerun", {0, 0, 0});
    Character* old = spawner->SpawnCreatureAt({1, 0, 0});
    ASSERT_NE(old, nullptr);
    Frame(0.25);
    // The reset kills the creature of the old run but lets go of it first as far as counting goes:
    // the new run's dead count is still 0 after the kill and also 10 s later.
    Run("gSceneManager['rerun'].Reset()");
    EXPECT_TRUE(old->m_dead);
    EXPECT_TRUE(spawner->GetLiveCreatures().empty());
    EXPECT_EQ(spawner->GetDeadCount(), 0u);
    for (int frame = 0; frame < 40; ++frame)
        Frame(0.25);
    EXPECT_EQ(spawner->GetDeadCount(), 0u);
}

TEST_F(SpawnedCreatures, ASpawnerGoingFirstUnlinksItsCreaturesAndClearsCleanly)
{
    // Both orders are played: the spawner removed ahead of its creature, and the two cleared
    // together with the scene.
    for (bool spawnerFirst : {true, false}) {
        CreatureSpawner* spawner = EnterSpawner("gone", {0, 0, 0});
        Character* creature = spawner->SpawnCreatureAt({1, 0, 0});
        ASSERT_NE(creature, nullptr);
        Frame(0.25);
        // The test's own reference keeps the creature readable after the scene has dropped it; it
        // is given back at the end of the round.
        creature->AddRef();
        if (spawnerFirst) {
            SceneManager::Instance()->Remove(spawner);
            // The spawner goes once the loader has let go of it, which a loaded machine delays.
            EXPECT_TRUE(FramesUntil([&] { return creature->m_spawner == nullptr; }));
            EXPECT_FALSE(creature->Saveable);
        }
        MainScene().Clear();
        Frame(0.25);
        creature->Release();
    }
}

// The owner stands at z = 20, so the creature at x = 3 is about 20.2 away and the one at x = 10
// about 22.4. The far one is made first, so taking the first of the list would give the wrong
// answer.
TEST_F(SpawnedCreatures, ASpawnerAsTargetGivesItsLiveCreatureNearestToTheOwner)
{
    CreatureSpawner* spawner = EnterSpawner("group", {0, 0, 0});
    Character* far = spawner->SpawnCreatureAt({10, 0, 0});
    Character* near = spawner->SpawnCreatureAt({3, 0, 0});
    CreatureSpawner* other = EnterSpawner("hunters", {0, 0, 20}, false, 903);
    Character* owner = other->SpawnCreatureAt({0, 0, 20});
    ASSERT_TRUE(far && near && owner);
    Frame(0.25);
    AIController* controller = owner->m_aiController;
    ASSERT_NE(controller, nullptr);
    Run(Format("gSceneManager['%s'].GetAI().SetTarget(gSceneManager['group'])", owner->GetName().c_str()));
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModeSpawner);
    for (int32_t mode : {AIController::kModeSpawner, AIController::kModeSpawnerToo}) {
        controller->GetTargets().mode = mode;
        controller->SelectTarget();
        EXPECT_EQ(controller->GetTargets().GetCurrentActor(), near) << mode;
        // The reference keeps pointing at the spawner, and the chosen creature is held apart from
        // it. That lets the next selection choose again from the group once the near creature has
        // died.
        EXPECT_EQ(controller->GetTargets().refs[0].Get(), spawner) << mode;
    }
    near->Kill();  // a dying creature is no target
    controller->SelectTarget();
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), far);
}
