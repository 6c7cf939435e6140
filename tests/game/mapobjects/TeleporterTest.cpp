// Teleporters: the warp request and where the four player slots land, the transit records that keep
// an arriving player from being sent back, missing, foreign and self destinations, remote players,
// disabling, and game event 3. The warps asked for are recorded; the warp action moves the player.
#include "ObjectiveFixture.h"

#include "game/actions/ActionIds.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/mapobjects/Teleporter.h"

#include <string>

namespace {

struct Warp {
    int32_t networkId;
    float x, z;
};
std::vector<Warp> g_warps;

// Records the warp asked for.
void RecordWarp(const Actions::ActionSet& set, int32_t id, const uint32_t* words)
{
    if (id != Actions::ACTION_WARP || !words || !set.GetOwner())
        return;
    g_warps.push_back({set.GetOwner()->NetworkID, Actions::WordFloat(words[0]), Actions::WordFloat(words[1])});
}

class Teleporters : public Objectives {
protected:
    void SetUp() override
    {
        Objectives::SetUp();
        // The players' warp comes from the sample actions the start script registers.
        ASSERT_TRUE(StartScriptRan());
        g_warps.clear();
        Actions::ActionSet::SetRequestListener(&RecordWarp);
    }
    void TearDown() override
    {
        Actions::ActionSet::SetRequestListener(nullptr);
        Objectives::TearDown();
    }
    // An enabled teleporter at `position` sending to `destination`.
    Teleporter* Pad(const char* name, const Vector3& position, const char* destination, int32_t id)
    {
        auto* pad = Make<Teleporter>(name);
        pad->NetworkID = id;
        pad->SetPosition(position);
        pad->InitialState = true;
        Set(pad, "Destination", SValue(destination));
        MainScene().AddObject(pad);
        Frame(0.25);
        return pad;
    }
    // The slot's local player at `position`.
    Player* Local(int slot, int32_t id, const Vector3& position)
    {
        Player* player = EnterPlayer(slot, id, position);
        EXPECT_NE(player, nullptr);
        if (player) {
            player->GetActionSet().m_localPlayer = 1;
            // Actions run on a character with a model.
            Set(player, "Model", SValue("scout"));
        }
        return player;
    }
    void Step(Player* player, const Vector3& position)
    {
        player->SetPosition(position);
        Frame(1.0 / 60.0);
    }
    // The player's actions stepped by hand (outside play the game does not step them) until its
    // warp has begun and is over: it fades out, moves the player and fades in.
    static void Arrive(Player* player)
    {
        Actions::ActionSet& set = player->GetActionSet();
        for (int i = 0; i < 120 && !set.IsRunning(Actions::ACTION_WARP); ++i)
            set.Update(1.0f / 60.0f, true);
        ASSERT_TRUE(set.IsRunning(Actions::ACTION_WARP));
        for (int i = 0; i < 120 && set.IsRunning(Actions::ACTION_WARP); ++i)
            set.Update(1.0f / 60.0f, true);
        ASSERT_FALSE(set.IsRunning(Actions::ACTION_WARP));
    }
};

TEST_F(Teleporters, APlayerIsSentOnceAndNotBackUntilItLeftTheDestination)
{
    Teleporter* a = Pad("TeleA", {10.0f, 0.0f, 0.0f}, "TeleB", 801);
    Teleporter* b = Pad("TeleB", {-10.0f, 0.0f, 0.0f}, "TeleA", 802);
    Player* player = Local(0, 811, {0.0f, 0.0f, 0.0f});
    Step(player, {10.5f, 0.0f, 0.0f});
    ASSERT_EQ(g_warps.size(), 1u);
    EXPECT_EQ(g_warps[0].networkId, 811);
    EXPECT_EQ(g_warps[0].x, -10.0f);  // slot 0: no offset
    EXPECT_EQ(g_warps[0].z, 0.0f);
    EXPECT_TRUE(a->HasTransit(811));
    EXPECT_TRUE(b->HasTransit(811));
    Arrive(player);
    EXPECT_NEAR(player->Pos.x, -10.0f, 1e-4f);
    EXPECT_NEAR(player->Pos.z, 0.0f, 1e-4f);
    // Standing in B for a second sends nothing back; B's record is now seen.
    for (int i = 0; i < 60; ++i)
        Frame(1.0 / 60.0);
    EXPECT_EQ(g_warps.size(), 1u);
    ASSERT_NE(b->FindTransit(811), nullptr);
    EXPECT_TRUE(b->FindTransit(811)->Seen);
    // A still holds an unseen record: the player never stood there after the jump.
    ASSERT_NE(a->FindTransit(811), nullptr);
    EXPECT_FALSE(a->FindTransit(811)->Seen);
    // Out of B and back in: B sends it to A, whose unseen record does not send it back to B, and
    // whose record is now seen.
    Step(player, {-20.0f, 0.0f, 0.0f});
    EXPECT_FALSE(b->HasTransit(811));
    Step(player, {-10.0f, 0.0f, 1.0f});
    ASSERT_EQ(g_warps.size(), 2u);
    EXPECT_EQ(g_warps[1].x, 10.0f);
    Arrive(player);
    EXPECT_NEAR(player->Pos.x, 10.0f, 1e-4f);
    Frame(1.0 / 60.0);
    EXPECT_EQ(g_warps.size(), 2u);
    ASSERT_NE(a->FindTransit(811), nullptr);
    EXPECT_TRUE(a->FindTransit(811)->Seen);
}

// The pad's radius of 1.5 is a distance: a player 1.6 away (inside 2.25, the radius squared) is
// not sent; one 1.3 away (1.69 squared, past 1.5) is. Beyond the radius first: a player sent keeps
// a transit record.
TEST_F(Teleporters, APlayerIsSentWithinTheRadiusAndNotBeyondIt)
{
    Teleporter* pad = Pad("TeleA", {10.0f, 0.0f, 0.0f}, "TeleB", 801);
    Pad("TeleB", {-10.0f, 0.0f, 0.0f}, "", 802);
    ASSERT_EQ(pad->Radius, 1.5f);
    const struct {
        float away;
        std::size_t warps;
    } cases[] = {{1.6f, 0}, {1.3f, 1}};
    Player* player = Local(0, 861, {50.0f, 0.0f, 50.0f});
    ASSERT_NE(player, nullptr);
    for (const auto& c : cases) {
        Step(player, {10.0f, 0.0f, c.away});
        EXPECT_EQ(g_warps.size(), c.warps) << c.away << " from the pad";
    }
}

TEST_F(Teleporters, TheFourSlotsLandApartAndRemotePlayersAreLeftToTheirMachines)
{
    Pad("TeleA", {10.0f, 0.0f, 0.0f}, "TeleB", 801);
    Pad("TeleB", {-10.0f, 2.0f, 5.0f}, "", 802);
    const float offsets[4][2] = {{0.0f, 0.0f}, {0.25f, 0.125f}, {0.0f, 0.25f}, {0.25f, 0.375f}};
    for (int slot = 0; slot < 4; ++slot) {
        g_warps.clear();
        Player* player = Local(slot, 821 + slot, {10.0f, 0.0f, 0.2f});
        Frame(1.0 / 60.0);
        ASSERT_EQ(g_warps.size(), 1u) << slot;
        EXPECT_EQ(g_warps[0].x, -10.0f + offsets[slot][0]) << slot;
        EXPECT_EQ(g_warps[0].z, 5.0f + offsets[slot][1]) << slot;
        player->SetPosition({50.0f, 0.0f, 50.0f});
    }
    // A player of another machine inside A is not moved here.
    g_warps.clear();
    Player* remote = EnterPlayer(1, 831, {10.0f, 0.0f, 0.0f});
    ASSERT_NE(remote, nullptr);
    remote->GetActionSet().m_localPlayer = 0;
    for (int slot : {0, 2, 3})
        if (Player* p = game->GetSlot(slot).GetPlayer())
            p->SetPosition({50.0f, 0.0f, 50.0f});
    Step(remote, {10.0f, 0.0f, 0.0f});
    EXPECT_TRUE(g_warps.empty());
}

TEST_F(Teleporters, AMissingForeignOrSelfDestinationAndADisabledPad)
{
    MapActor* plain = Enter("Plain", 840);
    (void)plain;
    const struct {
        const char* destination;
        bool warped;
    } cases[] = {{"Nowhere", false}, {"Plain", false}, {"Self", true}};
    Player* player = Local(0, 841, {0.0f, 0.0f, 0.0f});
    int made = 0;
    for (const auto& c : cases) {
        g_warps.clear();
        const float x = 20.0f * float(++made);
        Teleporter* pad = Pad(c.destination == std::string("Self") ? "Self" : ("pad" + std::to_string(made)).c_str(),
                              {x, 0.0f, 0.0f}, c.destination, 850 + made);
        Step(player, {x, 0.0f, 0.5f});
        EXPECT_EQ(g_warps.size(), c.warped ? 1u : 0u) << c.destination;
        EXPECT_EQ(pad->HasTransit(841), c.warped) << c.destination;
        if (c.warped) {
            EXPECT_EQ(g_warps[0].x, x);  // onto itself
            Frame(1.0 / 60.0);
            EXPECT_EQ(g_warps.size(), 1u);  // recorded: not sent again until it has left
        }
        Step(player, {0.0f, 0.0f, 0.0f});
    }
    // Disabling keeps the records; only a reset clears them.
    Teleporter* self = dynamic_cast<Teleporter*>(SceneManager::Instance()->GetCurrentScene()->FindObject("Self"));
    ASSERT_NE(self, nullptr);
    self->AddTransit(999);
    Set(self, "Enabled", SValue(false));
    EXPECT_TRUE(self->HasTransit(999));
    EXPECT_EQ(self->ActivationType, uint32_t(Entity::ACTIVATION_VISIBILITY));
    Step(player, {60.0f, 0.0f, 0.0f});
    EXPECT_EQ(g_warps.size(), 1u);  // disabled: the player inside is not sent
    self->Reset();
    EXPECT_FALSE(self->HasTransit(999));
    EXPECT_TRUE(self->Enabled);  // InitialState
    EXPECT_EQ(self->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
}

TEST_F(Teleporters, TheHostTellsThePeersOfTheSwitch)
{
    Teleporter* pad = Pad("Pad", {0.0f, 0.0f, 30.0f}, "", 0x123);
    const struct {
        bool host, connected;
        bool sent;
    } cases[] = {{true, true, true}, {false, true, false}, {false, false, false}};  // offline: no peer hears it
    for (const auto& c : cases) {
        Peer().SetRole(c.host, c.connected);
        Set(pad, "Enabled", SValue(true));
        Set(pad, "Enabled", SValue(false));
        const std::vector<uint64_t> events = GameEvents(3);
        if (c.sent)
            EXPECT_EQ(events, (std::vector<uint64_t>{(uint64_t(1) << 32) | 0x123, 0x123}));
        else
            EXPECT_TRUE(events.empty());
    }
    Peer().SetRole(false, false);
    // The destination setter takes a name, an entity (keeping its name) or nothing.
    MapActor* other = Enter("Other", 870);
    Set(pad, "Destination", SValue(static_cast<Scriptable*>(other)));
    EXPECT_STREQ(pad->Destination.c_str(), "Other");
    Set(pad, "Destination", SValue(int32_t(5)));
    EXPECT_STREQ(pad->Destination.c_str(), "");
    Set(pad, "Destination", SValue("Far"));
    EXPECT_STREQ(pad->Destination.c_str(), "Far");
}

} // namespace
