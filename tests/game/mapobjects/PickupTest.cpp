// Pickups in the program's tree over the sample packs at frames of 1/60 s: what each item type
// gives and shows, the takes that are refused, the reach, respawn and time to live, spin and bob,
// the setters, scripts, the weapon statistics and display names, and a client that takes nothing.
#include "ObjectiveFixture.h"

#include "game/actions/ActionIds.h"
#include "game/actions/ActionSet.h"
#include "game/characters/PowerUp.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/screens/LocalisedTexts.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Places pickups in a running scene and checks what a take changes on the player, the slot, the
// pickup and the screen. A test enters its player through Local and adds items through Place; they
// are then taken either by frames that run with the player in reach or by a direct PickItem call
// with the type, the pickup and the taker. Pickups taken by a direct call stand far from the
// player, so the frames in between cannot take them first. Messages are read back from the
// renderer's billboards, so ExpectMessage has to follow its take before another message is shown.
constexpr double kPickupStep = 1.0 / 60.0;

// v turned by the unit quaternion q: v + 2w(u x v) + 2u x (u x v), u the vector part.
Vector3 Rotated(const Quaternion& q, const Vector3& v)
{
    // Holds only for a unit q. A quarter turn about y, q = (0, 0.7071, 0, w 0.7071), on v = (0, 0,
    // 1): uv = (0.7071, 0, 0), uuv = (0, 0, -0.5), so the result is (0 + 2 * 0.5, 0, 1 - 2 * 0.5)
    // = (1, 0, 0).
    const Vector3 uv{q.y * v.z - q.z * v.y, q.z * v.x - q.x * v.z, q.x * v.y - q.y * v.x};
    const Vector3 uuv{q.y * uv.z - q.z * uv.y, q.z * uv.x - q.x * uv.z, q.x * uv.y - q.y * uv.x};
    return {v.x + 2.0f * (q.w * uv.x + uuv.x), v.y + 2.0f * (q.w * uv.y + uuv.y), v.z + 2.0f * (q.w * uv.z + uuv.z)};
}

// Adds a local player, a placed pickup and a check of the billboard text to the shared objective
// fixture. Both Local and Place change the live scene, so their order matters: a pickup placed
// next to a player may be taken in the frame that Place runs.
class Pickups : public Objectives {
protected:
    // The slot's player at `position`, driven here and the game's local player, at 50 of 100 health.
    Player* Local(int slot, int32_t id, const Vector3& position)
    {
        Player* player = EnterPlayer(slot, id, position);
        // An ASSERT needs a function returning void, so a failure is recorded here and null goes
        // back; the tests then stop on their own ASSERT.
        EXPECT_NE(player, nullptr);
        if (!player)
            return nullptr;
        player->GetActionSet().m_localPlayer = 1;
        game->SetLocalPlayer(id, slot);
        // With 100 as the maximum, health points and percent are the same number, and starting at
        // 50 means that a medikit is not refused unless the test fills the health first.
        player->m_maxHealth = 100.0f;
        player->Health = 50.0f;
        return player;
    }
    // A pickup of the item type at `position`, in the scene after one frame.
    PickupeableActor* Place(const char* name, const SValue& type, const Vector3& position, int32_t id = 0)
    {
        auto* pickup = Make<PickupeableActor>(name);
        pickup->NetworkID = id;
        // Goes through the property setter, which turns a name such as "HP+20" into the numeric
        // ItemType; writing the field would skip that.
        Set(pickup, "ItemType", type);
        pickup->SetPosition(position);
        MainScene().AddObject(pickup);
        // This frame already ticks the pickup, so everything that decides whether it is taken
        // (player position, health, peer role) must be set before Place is called.
        Frame(kPickupStep);
        return pickup;
    }
    // Returns a copy, so a list fetched before a take can be compared with one fetched after it.
    static std::vector<RendererTalvex::Billboard> Billboards() { return RendererTalvex::Instance()->GetBillboards(); }
    // The last message: its shadow before it, both over the player, the text in `colour`.
    static void ExpectMessage(const Player& player, const std::string& text, const Vector4& colour,
                              const std::string& what)
    {
        const std::vector<RendererTalvex::Billboard> shown = Billboards();
        // Guards the index size() - 2 below. The ASSERT leaves only this helper, not the calling
        // test.
        ASSERT_GE(shown.size(), 2u) << what;
        // Only the last two entries are looked at, so messages from earlier takes that are still
        // alive do not disturb the check.
        const RendererTalvex::Billboard& shadow = shown[shown.size() - 2];
        const RendererTalvex::Billboard& front = shown.back();
        EXPECT_EQ(front.text, text) << what;
        EXPECT_EQ(shadow.text, text) << what;
        ExpectColour(front.colour, colour, what);
        ExpectColour(shadow.colour, {0.0f, 0.0f, 0.0f, 1.0f}, what);
        ExpectVector(front.position, {player.Pos.x, player.Pos.y + 2.0f, player.Pos.z}, what);
        // The shadow sits 0.1 to the side of the text and 0.1 below it: 1.9 above the player's
        // position against 2.0.
        ExpectVector(shadow.position, {player.Pos.x + 0.1f, player.Pos.y + 1.9f, player.Pos.z}, what);
        EXPECT_EQ(front.life, 2.0f) << what;
        EXPECT_EQ(front.size, 0.3f) << what;
    }
    static Weapon* FindWeapon(const char* name) { return WeaponManager::Instance()->FindWeaponByName(name); }
};

// Red, green, blue and alpha from 0 to 1. Green goes with the health and hands-full messages, blue
// with a new weapon, grenades or a turret, light blue with ammunition.
const Vector4 kGreen{0.31f, 0.94f, 0.19f, 1.0f};
const Vector4 kBlue{0.11f, 0.4f, 1.0f, 1.0f};
const Vector4 kLightBlue{0.4f, 0.59f, 1.0f, 1.0f};

} // namespace

// The gain is not the number in the type's name: "HP+20" takes 20 to 55, a gain of 35, while
// "HP+50" takes 20 to 70. "HP+50" at 80 would reach 130 and stops at the maximum of 100.
TEST_F(Pickups, MedikitsHealByTheirShareCappedAtTheMaximumWithTheSameMessage)
{
    Player* player = Local(0, 501, {20.0f, 0.0f, 20.0f});
    ASSERT_NE(player, nullptr);
    const struct {
        const char* type;
        float before, after;
    } cases[] = {{"HP+20", 20.0f, 55.0f}, {"HP+50", 20.0f, 70.0f}, {"HP+100", 20.0f, 100.0f}, {"HP+50", 80.0f, 100.0f}};
    // One text for all the cases: it says 35% even where the medikit gives 50 or fills the health
    // up.
    const std::string text = GetBillboardText("Health") + " + 35%";
    int made = 0;
    for (const auto& c : cases) {
        // The pickups of earlier cases stay in the scene, so each gets a name of its own.
        const std::string name = "medikit" + std::to_string(made++);
        PickupeableActor* pickup = Place(name.c_str(), SValue(c.type), {0.0f, 0.0f, 0.0f});
        // Set after Place, since that runs a frame, so the take starts from exactly this value.
        player->Health = c.before;
        EXPECT_TRUE(PickupeableActor::PickItem(int32_t(pickup->ItemType), false, pickup, player, -1)) << c.type;
        EXPECT_FLOAT_EQ(player->Health, c.after) << c.type;
        ExpectMessage(*player, text, kGreen, c.type);
    }
}

// A refused medikit must not flood the screen while the player stands on it. The flag
// HealthFullShown holds the message back and is cleared after the pause, which lets the next frame
// show it again.
TEST_F(Pickups, FullHealthShowsItsMessageOnceEveryFourSecondsAndTheMedikitStays)
{
    Player* player = Local(0, 502, {30.0f, 0.0f, 30.0f});
    ASSERT_NE(player, nullptr);
    // Must come before Place: at the 50 health given by Local, the medikit half a unit away would
    // be taken in its first frame.
    player->Health = 100.0f;
    PickupeableActor* medikit = Place("medikit", SValue("HP+20"), {30.5f, 0.0f, 30.0f});
    const auto shown = [] {
        // Shadow and front carry the same text, so one showing counts as 2.
        int count = 0;
        for (const RendererTalvex::Billboard& billboard : Billboards())
            count += billboard.text == GetBillboardText("HealthFull") ? 1 : 0;
        return count;
    };
    // Shadow and text once in the first seconds, whatever the frames.
    for (int i = 0; i < 60; ++i)
        Frame(kPickupStep);
    // Sixty frames are one second, less than a message's life of 2, so a message repeated in any
    // of them would still be listed and raise the count.
    EXPECT_EQ(shown(), 2);
    EXPECT_TRUE(medikit->Enabled);
    EXPECT_FALSE(medikit->Taken);
    // The limit of 4.5 s leaves half a second of slack over the four-second pause.
    EXPECT_TRUE(GameSecondsUntil([&] { return !medikit->HealthFullShown; }, 4.5, kPickupStep));
    Frame(kPickupStep);
    EXPECT_TRUE(medikit->HealthFullShown);
    EXPECT_EQ(player->Health, 100.0f);
}

TEST_F(Pickups, AnItemIsTakenWithinOneAndAHalfUnitsOnTheGroundAndOnlyOnce)
{
    Player* player = Local(0, 503, {40.0f, 0.0f, 40.0f});
    ASSERT_NE(player, nullptr);
    // The distance on the ground is 41.52 - 40 = 1.52, just outside the reach of 1.5, so ten
    // frames leave it alone.
    PickupeableActor* pickup = Place("money", SValue("Money"), {40.0f, 0.0f, 41.52f});
    PlayerSlot& slot = game->GetSlot(0);
    const int32_t score = slot.score;
    for (int i = 0; i < 10; ++i)
        Frame(kPickupStep);
    EXPECT_TRUE(pickup->Enabled);
    // Height does not count, only the ground plane.
    player->SetPosition({40.0f, 5.0f, 40.1f});
    Frame(kPickupStep);
    EXPECT_FALSE(pickup->Enabled);
    EXPECT_TRUE(pickup->Taken);
    ExpectVector(pickup->Scale, {0.0f, 0.0f, 0.0f}, "taken");
    EXPECT_EQ(slot.score, score + 1000);
    // The taken pickup is still in the scene under the player; further frames must not pay out the
    // 1000 again.
    for (int i = 0; i < 10; ++i)
        Frame(kPickupStep);
    EXPECT_EQ(slot.score, score + 1000);
}

TEST_F(Pickups, LivesUltraChargeMoneyAndGrenadesGoToTheTakersSlot)
{
    Player* local = Local(0, 504, {50.0f, 0.0f, 50.0f});
    Player* remote = EnterPlayer(1, 505, {60.0f, 0.0f, 60.0f});
    ASSERT_TRUE(local && remote);
    // Marks the second player as driven from elsewhere, for comparison with the locally driven
    // taker.
    remote->GetActionSet().m_remoteDriven = 1;
    PickupeableActor* ultra = Place("ultra", SValue("UltraCharge"), {0.0f, 0.0f, -20.0f});
    ultra->Amount = 7;
    PickupeableActor* life = Place("life", SValue("Live"), {0.0f, 0.0f, -22.0f});
    PickupeableActor* grenades = Place("grenades", SValue("Grenade"), {0.0f, 0.0f, -24.0f});
    Set(grenades, "GrenadeType", SValue("Freeze/1_Throwable"));
    PlayerSlot& mine = game->GetSlot(0);
    PlayerSlot& theirs = game->GetSlot(1);
    // Both start at zero so that the charges below are exact: 7 given twice is 14, given once is
    // 7.
    mine.ultraCharge = theirs.ultraCharge = 0.0f;
    const int32_t lives = theirs.lives;
    AchievementsManager* achievements = AchievementsManager::Instance();
    const int32_t ultraCounted = achievements->m_kind5Pickups;
    // A locally driven taker is charged twice; another once, in its own slot.
    EXPECT_TRUE(PickupeableActor::PickItem(5, false, ultra, local, -1));
    EXPECT_FLOAT_EQ(mine.ultraCharge, 14.0f);
    EXPECT_TRUE(PickupeableActor::PickItem(5, false, ultra, remote, -1));
    EXPECT_FLOAT_EQ(theirs.ultraCharge, 7.0f);
    EXPECT_FLOAT_EQ(mine.ultraCharge, 14.0f);
    // Two ultra charge takes but only one counted, because the statistic leaves the remote taker
    // out.
    EXPECT_EQ(achievements->m_kind5Pickups, ultraCounted + 1);
    EXPECT_TRUE(PickupeableActor::PickItem(4, false, life, remote, -1));
    EXPECT_EQ(theirs.lives, lives + 1);
    // Money counts for the local player's slot only.
    const int32_t score = theirs.score;
    // The type argument decides what is given, not the pickup's own ItemType: this pickup was
    // placed as "Live" and is taken here as money.
    EXPECT_TRUE(PickupeableActor::PickItem(6, false, life, remote, -1));
    EXPECT_EQ(theirs.score, score);
    EXPECT_TRUE(PickupeableActor::PickItem(9, false, grenades, local, -1));
    EXPECT_STREQ(local->GetInventory()->GetGrenadeType().c_str(), "Freeze/1_Throwable");
    EXPECT_EQ(local->GetInventory()->GetGrenadeCount(), 5);
    ExpectMessage(*local, GetBillboardText("GrenadeX5"), kBlue, "grenades");
    // Without a slot, a life, money or ultra charge is not taken.
    Player* stray = dynamic_cast<Player*>(Plugins::CreateByTypeKey("Player"));
    ASSERT_NE(stray, nullptr);
    if (stray->GetInventory()) {
        for (int32_t type : {4, 5, 6})
            EXPECT_FALSE(PickupeableActor::PickItem(type, false, ultra, stray, -1)) << type;
    }
    // It was never added to the scene, so the test has to delete it itself.
    stray->Delete();
}

TEST_F(Pickups, AWeaponGoesToAFreeSlotOrSlotOneAndTopsUpItsAmmunitionWhenHeld)
{
    Player* player = Local(0, 506, {70.0f, 0.0f, 70.0f});
    ASSERT_NE(player, nullptr);
    Weapon* minigun = FindWeapon("Minigun");
    ASSERT_NE(minigun, nullptr);
    // Pins the value from the sample packs that the sums 130 and 100 below are built on.
    ASSERT_EQ(minigun->PickupAmmo, 100);
    PickupeableActor* gun = Place("gun", SValue("Weapon"), {0.0f, 0.0f, -30.0f});
    Set(gun, "WeaponType", SValue("Minigun"));
    EXPECT_EQ(gun->WeaponType, 12u);
    Inventory& inventory = *player->GetInventory();
    Weapon* pistol = FindWeapon("Desert_Eagle");
    ASSERT_NE(pistol, nullptr);
    // Slot 0 is filled and slot 1 emptied with -1, so the new weapon has just one place to go.
    inventory.SetSecondarySlot(0, pistol->GetWeaponId());
    inventory.SetSecondarySlot(1, -1);
    EXPECT_TRUE(PickupeableActor::PickItem(7, false, gun, player, -1));
    EXPECT_EQ(inventory.GetSecondarySlot(1), minigun->GetWeaponId());
    ExpectMessage(*player, "Minigun", kBlue, "new weapon");
    // Held: the ammunition is topped up, and a clip left empty by the split is reloaded.
    AmmoRecord* record = inventory.GetAmmo(minigun->GetWeaponId());
    ASSERT_NE(record, nullptr);
    record->clip = 10;
    record->reserve = 20;
    EXPECT_TRUE(PickupeableActor::PickItem(7, false, gun, player, -1));
    // 10 + 20 + 100 = 130. Only the sum is checked, because the take may move rounds between clip
    // and reserve.
    EXPECT_EQ(record->clip + record->reserve, 130);
    record->clip = 0;
    record->reserve = 0;
    EXPECT_TRUE(PickupeableActor::PickItem(7, false, gun, player, -1));
    // From 0 and 0 the 100 new rounds fill the clip first and the rest stays in reserve, so a
    // picked-up weapon can fire without a reload.
    EXPECT_EQ(record->clip, record->clipSize);
    EXPECT_EQ(record->clip + record->reserve, 100);
    ExpectMessage(*player, GetBillboardText("Ammo") + " +100", kLightBlue, "ammunition");
    // A weapon resource that is missing is not taken.
    gun->WeaponType = 0;  // "AK47", not in the sample packs
    EXPECT_FALSE(PickupeableActor::PickItem(7, false, gun, player, -1));
}

// The range is measured in space, unlike the reach for taking an item. The near player is at the
// root of 9² + 4², about 9.85; the far one is only 0.5 away on the ground but 12 above, and is
// left out.
TEST_F(Pickups, APowerUpReachesEveryLivePlayerWithinTenUnits)
{
    Player* taker = Local(0, 507, {80.0f, 0.0f, 80.0f});
    Player* near = EnterPlayer(1, 508, {80.0f, 9.0f, 84.0f});  // 9.85 units in space
    Player* far = EnterPlayer(2, 509, {80.0f, 0.0f, 80.5f});
    ASSERT_TRUE(taker && near && far);
    far->SetPosition({80.0f, 12.0f, 80.5f});  // above the taker: 12 units away in space
    // Gives the far player another power-up beforehand, so that its mask shows whether the old
    // ones were cleared even for somebody out of range.
    far->AddPowerUp(8);
    PickupeableActor* pickup = Place("power", SValue("PowerUp"), {0.0f, 0.0f, -40.0f});
    Set(pickup, "PowerUpType", SValue("SPEED_UP"));
    EXPECT_TRUE(PickupeableActor::PickItem(8, false, pickup, taker, -1));
    EXPECT_EQ(taker->GetPowerUpMask(), 1u << 5);
    EXPECT_EQ(near->GetPowerUpMask(), 1u << 5);
    EXPECT_EQ(far->GetPowerUpMask(), 0u);  // removed from everyone first
    // Read from the network (packet 19 gives the power-ups), the take changes nobody's.
    far->AddPowerUp(8);
    // The second argument marks a take read from the network. It still answers true, but the
    // earlier power-up stays: neither the clearing nor the giving happens.
    EXPECT_TRUE(PickupeableActor::PickItem(8, true, pickup, taker, -1));
    EXPECT_EQ(far->GetPowerUpMask(), 1u << 8);
}

// Taking a turret does not put it in the inventory; it requests the carry action, and a request
// still pending already counts as full hands.
TEST_F(Pickups, ATurretAsksForTheCarryUnlessTheHandsAreFull)
{
    Player* player = Local(0, 510, {90.0f, 0.0f, 90.0f});
    ASSERT_NE(player, nullptr);
    PickupeableActor* turret = Place("turret", SValue("Turret/Minigun"), {0.0f, 0.0f, -50.0f});
    Actions::ActionSet& set = player->GetActionSet();
    // Clears requests left from entering the game, so the carry found below comes from this take.
    set.m_requestedMask = 0;
    EXPECT_TRUE(PickupeableActor::PickItem(12, false, turret, player, -1));
    EXPECT_TRUE(set.IsRequested(Actions::ACTION_CARRY));
    const uint32_t* words = set.FindRequestParams(Actions::ACTION_CARRY);
    ASSERT_NE(words, nullptr);
    ExpectMessage(*player, GetBillboardText("Turret"), kBlue, "turret");
    // The carry asked for: hands full, shown once.
    const std::size_t before = Billboards().size();
    EXPECT_FALSE(PickupeableActor::PickItem(12, false, turret, player, -1));
    EXPECT_FALSE(PickupeableActor::PickItem(12, false, turret, player, -1));
    // Two refused takes add one message, a shadow and a text, because HandsFullShown suppresses
    // the second.
    EXPECT_EQ(Billboards().size(), before + 2);
    ExpectMessage(*player, GetBillboardText("HandsFull"), kGreen, "hands full");
    EXPECT_TRUE(turret->HandsFullShown);
}

TEST_F(Pickups, RespawnAndTimeToLiveRunOfflineAndOnTheHostOnly)
{
    Player* player = Local(0, 511, {0.0f, 0.0f, 0.0f});
    ASSERT_NE(player, nullptr);
    // 20 units from where the pickups are placed, so one that comes back is not taken again at
    // once.
    player->SetPosition({100.0f, 0.0f, 100.0f});
    const struct {
        const char* what;
        bool host, connected;
        float respawn;
        bool back;
    } cases[] = {{"offline", false, false, 1.0f, true},
                 {"host", true, true, 1.0f, true},
                 {"client", false, true, 1.0f, false},
                 {"never", false, false, 0.0f, false}};
    int made = 0;
    for (const auto& c : cases) {
        // Must precede the pickup's frames, since the role decides whether its timers act. A
        // client leaves respawn and expiry to the host.
        Peer().SetRole(c.host, c.connected);
        const std::string name = "respawning" + std::to_string(made++);
        PickupeableActor* pickup = Place(name.c_str(), SValue("Money"), {100.0f, 0.0f, 120.0f});
        pickup->ReSpawnTime = c.respawn;
        pickup->OnTaken();
        EXPECT_FALSE(pickup->Enabled) << c.what;
        // 70 frames are about 1.17 s, just past the respawn time of 1 s. A time of 0 means that it
        // does not come back.
        for (int i = 0; i < 70; ++i)
            Frame(kPickupStep);
        EXPECT_EQ(pickup->Enabled, c.back) << c.what;
        // Time to live: expired once the timer reaches it.
        Set(pickup, "Enabled", SValue(true));
        Set(pickup, "TimeToLive", SValue(0.5f));
        // 40 frames are about 0.67 s: past the 0.5 s to live, yet too short after the expiry for a
        // 1 s respawn to enable the pickup again.
        for (int i = 0; i < 40; ++i)
            Frame(kPickupStep);
        // True only for the client, which is connected without being the host; there the pickup
        // outlives its time.
        EXPECT_EQ(pickup->Enabled, !(c.host || !c.connected)) << c.what;
    }
    Peer().SetRole(false, false);
}

TEST_F(Pickups, APickupSpinsOnceASecondAndBobsItsModel)
{
    PickupeableActor* pickup = Place("spinner", SValue("HP+20"), {0.0f, 0.0f, -60.0f});
    auto* look = dynamic_cast<TransformableEntityResourceInstance*>(pickup->Resource[0]);
    ASSERT_NE(look, nullptr);
    pickup->PickupTimer = 0;
    Frame(0.25);
    // The timer counts microseconds. Time is read back from it instead of taken as 0.25, so the
    // expected angle and height follow what the pickup itself used.
    const float t = float(double(pickup->PickupTimer) / 1000000.0);
    // Upright: up stays up; the forward axis stays level and has turned by t turns of 360 degrees.
    const Vector3 up = Rotated(pickup->Rot, {0.0f, 1.0f, 0.0f});
    const Vector3 forward = Rotated(pickup->Rot, {0.0f, 0.0f, 1.0f});
    ExpectVector(up, {0.0f, 1.0f, 0.0f}, "up");
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.z, std::cos(t * 2.0f * std::numbers::pi_v<float>), 1e-5f);
    // Compared without sign, so the direction of the spin is left open. At t = 0.25 the forward
    // axis would have z = 0 and x = 1 or -1.
    EXPECT_NEAR(std::fabs(forward.x), std::fabs(std::sin(t * 2.0f * std::numbers::pi_v<float>)), 1e-5f);
    // The model bobs around 0.5 by 0.125 either way; at t = 0.25 that is 0.5 + 0.125 * sin(1.25),
    // about 0.62.
    EXPECT_NEAR(look->Pos.y, 0.5f + 0.125f * std::sin(5.0f * t), 1e-5f);
}

// Out-of-range numbers fall back to 0 in the type setters, and a time to live of 0 reads back as
// -1, so no such value is stored as it was given.
TEST_F(Pickups, SettersReadBackTheirRulesAndTheSaveHookRestoresSizeAndHealth)
{
    PickupeableActor* pickup = Place("setters", SValue("PowerUp"), {0.0f, 0.0f, -70.0f});
    Set(pickup, "TimeToLive", SValue(0.0f));
    EXPECT_EQ(Get(pickup, "TimeToLive").ToFloat(), -1.0f);
    for (int32_t value : {12, 13}) {
        Set(pickup, "PowerUpType", SValue(value));
        EXPECT_EQ(pickup->PowerUpType, 0u) << value;
    }
    Set(pickup, "GrenadeType", SValue(int32_t(4)));
    EXPECT_EQ(pickup->GrenadeType, 0u);
    // A weapon by its display name or by its key.
    Set(pickup, "WeaponType", SValue("Desert_Eagle"));
    EXPECT_EQ(pickup->WeaponType, 2u);
    // A "Healing_Gun" weapon pickup turns into a small medikit on its first tick.
    Set(pickup, "ItemType", SValue("Weapon"));
    Set(pickup, "WeaponType", SValue("Healing_Gun"));
    Frame(kPickupStep);
    EXPECT_EQ(pickup->ItemType, 1u);
    // Saved at full size and health.
    pickup->OnTaken();
    pickup->Health = 3.0f;
    pickup->SaveUserXML(nullptr);
    ExpectVector(pickup->Scale, {1.0f, 1.0f, 1.0f}, "saved");
    EXPECT_EQ(pickup->Health, pickup->InitialHealth);
    Set(pickup, "Saveable", SValue(false));
    EXPECT_FALSE(pickup->IsSaveable());
}

TEST_F(Pickups, ScriptsRunWithTheirContextsAndAnUnknownTypeLogsBothErrors)
{
    Player* player = Local(0, 512, {110.0f, 0.0f, 110.0f});
    ASSERT_NE(player, nullptr);
    // Built by hand instead of with Place, because the enter script must be set before the pickup
    // joins the scene.
    auto* pickup = Make<PickupeableActor>("scripted");
    Set(pickup, "ItemType", SValue("Money"));
    pickup->OnEnterScript = EngineString("gEntered = this.Name");
    pickup->OnPickupScript = EngineString("gTaker = this.NetworkID");
    pickup->SetPosition({0.0f, 0.0f, -80.0f});
    MainScene().AddObject(pickup);
    Frame(kPickupStep);
    EXPECT_EQ(Evaluate("gEntered").ToStdString(), "scripted");
    EXPECT_TRUE(PickupeableActor::PickItem(6, false, pickup, player, -1));
    // 512 is the player's network id, so "this" in the pickup script is the taker, while in the
    // enter script it is the pickup.
    EXPECT_EQ(Evaluate("gTaker").ToInt(), 512);
    // A refused take runs no script.
    Run("gTaker = 0");
    // Full health makes the medikit type refuse, which is the simplest take that fails after the
    // pickup has a script.
    player->Health = player->m_maxHealth;
    EXPECT_FALSE(PickupeableActor::PickItem(1, false, pickup, player, -1));
    EXPECT_EQ(Evaluate("gTaker").ToInt(), 0);
    TestSupport::LogCapture log;
    Set(pickup, "ItemType", SValue(int32_t(15)));
    EXPECT_FALSE(PickupeableActor::PickItem(15, false, pickup, player, -1));
    EXPECT_EQ(log.CountContaining("PickupeableActor::SetItemType(753)->ERROR: Unknown item type"), 1);
    EXPECT_EQ(log.CountContaining("PickupeableActor::PickItem(377)->ERROR: Unknown item type"), 1);
}

// Every weapon type owns one bit of the "Tested" mask, and the achievement completes only when all
// bits of 0x1FDDF are there.
TEST_F(Pickups, TheLocalPlayersWeaponPicksCountAndTheTesterAchievementNeedsTheWholeMask)
{
    Player* player = Local(0, 513, {120.0f, 0.0f, 120.0f});
    ASSERT_NE(player, nullptr);
    PickupeableActor* gun = Place("counted", SValue("Weapon"), {0.0f, 0.0f, -90.0f});
    Set(gun, "WeaponType", SValue("Minigun"));
    AchievementsManager& achievements = *AchievementsManager::Instance();
    AchievementResource* tested = achievements.FindAchievement("Stat/Weapons/Tested");
    ASSERT_NE(tested, nullptr);
    const int32_t weaponPickups = achievements.m_weaponPickups;
    // Leaves out bit 12, which is the Minigun's WeaponType, and bit 0. The take adds bit 12 but
    // bit 0 is still missing, so the achievement must stay open.
    tested->IntStat = 0x1FDDF & ~(1 << 12) & ~1;
    EXPECT_TRUE(PickupeableActor::PickItem(7, false, gun, player, -1));
    EXPECT_EQ(tested->IntStat, 0x1FDDF & ~1);
    EXPECT_TRUE(tested->IsChanged());
    EXPECT_FALSE(TestSupport::IsCompleted(achievements, "Achievement/Weapon_Tester"));
    EXPECT_EQ(TestSupport::IntStat(achievements, "Stat/Weapons/PickedCount"), 1);
    EXPECT_EQ(achievements.m_weaponPickups, weaponPickups + 1);
    // Now only bit 12 is missing, so the same take completes the mask.
    tested->IntStat = 0x1FDDF & ~(1 << 12);
    EXPECT_TRUE(PickupeableActor::PickItem(7, false, gun, player, -1));
    EXPECT_TRUE(TestSupport::IsCompleted(achievements, "Achievement/Weapon_Tester"));
    // A remote taker counts nothing here.
    player->GetActionSet().m_localPlayer = 0;
    player->GetActionSet().m_remoteDriven = 1;
    EXPECT_TRUE(PickupeableActor::PickItem(7, false, gun, player, -1));
    EXPECT_EQ(TestSupport::IntStat(achievements, "Stat/Weapons/PickedCount"), 2);
    EXPECT_EQ(achievements.m_weaponPickups, weaponPickups + 2);
}

TEST_F(Pickups, DisplayNamesComeFromTheWeaponsAreCutAndGoInAsAStringLiteral)
{
    Player* player = Local(0, 514, {130.0f, 0.0f, 130.0f});
    ASSERT_NE(player, nullptr);
    Weapon* minigun = FindWeapon("Minigun");
    ASSERT_NE(minigun, nullptr);
    const std::string forty(40, 'm');
    minigun->DisplayName = EngineString(forty.c_str());
    // Rebuilt within the refresh period.
    bool rebuilt = false;
    // The names are cached and rebuilt only after a number of calls, so asking once could still
    // return the old name. The loop makes at most one call more than the period and stops at the
    // first rebuilt name, cut to 31 characters.
    for (uint32_t i = 0; i <= PickupeableActor::kDisplayNameRefreshCalls && !rebuilt; ++i)
        rebuilt = std::string(PickupeableActor::GetItemDisplayNames()[12]) == forty.substr(0, 31);
    EXPECT_TRUE(rebuilt);
    EXPECT_STREQ(PickupeableActor::GetItemDisplayNames()[2], "Desert_Eagle");  // no display name: its name
    // A name holding a quote runs no script: it is looked up as it is.
    minigun->DisplayName = EngineString("x'] or (function() gInjected = 1 end)() or Billboards['x");
    Run("gInjected = 0");
    PickupeableActor* gun = Place("quoted", SValue("Weapon"), {0.0f, 0.0f, -100.0f});
    Set(gun, "WeaponType", SValue(int32_t(12)));
    // With a free slot the gun goes in as a new weapon, whose message carries the weapon's name; a
    // held one would show the ammunition text instead.
    player->GetInventory()->SetSecondarySlot(1, -1);
    EXPECT_TRUE(PickupeableActor::PickItem(7, false, gun, player, -1));
    EXPECT_EQ(Evaluate("gInjected").ToInt(), 0);
}

TEST_F(Pickups, AClientTakesNothingByItself)
{
    Player* player = Local(0, 515, {140.0f, 0.0f, 140.0f});
    ASSERT_NE(player, nullptr);
    PickupeableActor* pickup = Place("networked", SValue("Money"), {0.0f, 0.0f, -110.0f}, 0x321);
    // The role changes only after the pickup is in the scene, and the player moves onto it
    // afterwards, so at a distance of zero only the role can prevent the take.
    Peer().Client();
    player->SetPosition(pickup->Pos);
    const int32_t score = game->GetSlot(0).score;
    for (int i = 0; i < 5; ++i)
        Frame(kPickupStep);
    EXPECT_TRUE(pickup->Enabled);
    // A direct call that is not marked as read from the network is refused on a client too, not
    // just the take by reach.
    EXPECT_FALSE(PickupeableActor::PickItem(6, false, pickup, player, -1));
    EXPECT_EQ(game->GetSlot(0).score, score);
    Peer().SetRole(false, false);
}

TEST_F(Pickups, TheHealthSoundPlaysOnlyForATakenMedikitAndEachGrenadeTypeHasItsOwn)
{
    Player* player = Local(0, 516, {150.0f, 0.0f, 150.0f});
    ASSERT_NE(player, nullptr);
    const auto sound = [](const char* name) {
        return dynamic_cast<SoundPA*>(SoundManager::Instance()->FindResource(name));
    };
    const char* const health = "audio/characters/players/all/health.ogg";
    const char* const stun = "audio/weapons/players/grenades/stun/pickup.ogg";
    // Loaded first, so that any play starts its voice at once.
    for (const char* name : {health, stun}) {
        SoundPA* loaded = sound(name);
        ASSERT_NE(loaded, nullptr) << name;
        loaded->Play(false);
        ASSERT_TRUE(FramesUntil([&] { return !loaded->GetVoices().empty(); })) << name;
        loaded->Stop();
        // Waits for silence, so a voice heard later can only come from a take and not from this
        // preloading.
        ASSERT_TRUE(FramesUntil([&] { return loaded->GetVoices().empty(); })) << name;
    }
    PickupeableActor* medikit = Place("heard", SValue("HP+20"), {0.0f, 0.0f, -130.0f});
    PickupeableActor* grenades = Place("heardToo", SValue("Grenade"), {0.0f, 0.0f, -132.0f});
    Set(grenades, "GrenadeType", SValue("Stun/1_Throwable"));
    player->Health = player->m_maxHealth;
    EXPECT_FALSE(PickupeableActor::PickItem(1, false, medikit, player, -1));
    Frame(kPickupStep);
    // The sound is already loaded, so a play caused by the refused take would show up as a voice
    // after this one frame.
    EXPECT_TRUE(sound(health)->GetVoices().empty());
    player->Health = 10.0f;
    EXPECT_TRUE(PickupeableActor::PickItem(1, false, medikit, player, -1));
    EXPECT_TRUE(FramesUntil([&] { return !sound(health)->GetVoices().empty(); }));
    EXPECT_TRUE(PickupeableActor::PickItem(9, false, grenades, player, -1));
    EXPECT_TRUE(FramesUntil([&] { return !sound(stun)->GetVoices().empty(); }));
}
