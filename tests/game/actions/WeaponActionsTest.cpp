// Reloading, switching weapons and throwing grenades on players holding weapons in the weapons'
// scene tree: the clip refilled after ReloadTime (or refused), the remote copy, the statistic and
// the voice; the slot equipped after an empty slot 1 is dropped, with the weapon's change sound;
// the grenade count, the throw's interval and the empty sound; the "Reloading" billboards.
#include "RecordingScripts.h"
#include "tests/game/combat/ShotFixture.h"
#include "tests/game/render/WithGameRenderer.h"

#include "engine/audio/SoundManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ActionsManager.h"
#include "game/online/AchievementsManager.h"
#include "tests/support/AchievementStats.h"
#include "game/online/NetworkManager.h"
#include "game/render/RendererTalvex.h"

using namespace Tessaly;
using namespace Actions;
using namespace WeaponTests;

namespace ActionTests {

// A sound master that records where it was played in 3D.
class Recording3DSound : public Tessaly::Sound {
    TESSALY_CLASS(Recording3DSound)

public:
    // The bool is left unnamed and not recorded, so a test can tell how often and where the sound
    // was played, but not with which flag.
    void Play3D(const Tessaly::Vector3& position, bool) override { positions.push_back(position); }
    std::vector<Tessaly::Vector3> positions;
};

} // namespace ActionTests

namespace {

using ActionTests::Recording3DSound;

// The reload test counts how often exactly this text reached the recording scripts, so it must
// match the script text of the voice character for character.
constexpr const char* kVoice = "this._L.Play3D('reload')";

class WeaponActionsTest : public ShotFixture {
protected:
    // The shot fixture registers its own plugins first, then the managers used here join the same
    // root. The three pointers kept are the ones the tests and helpers below go through.
    void RegisterMore(PluginNode* sceneNode) override
    {
        ShotFixture::RegisterMore(sceneNode);
        RegisterPlugin<NetworkManager>(root);
        achievements = RegisterPlugin<AchievementsManager>(root);
        actions = RegisterPlugin<ActionsManager>(root);
        sounds = RegisterPlugin<SoundManager>(root);
        RegisterPlugin<Recording3DSound>(root);
    }
    void SetUp() override
    {
        ShotFixture::SetUp();
        // Created after the base fixture is up and deleted before it goes down, so the recorder
        // lives entirely within the fixture's lifetime.
        scripts = new ActionTests::RecordingScripts();
        // The reload tests read this statistic through Stat, so its achievement has to exist
        // before the first reload runs.
        TestSupport::MakeAchievement(*achievements, "Stat/Reloads");
    }
    void TearDown() override
    {
        // Every character made by Holder drops its actions here, while the script recorder and the
        // managers still exist. Deleting them first would leave running actions with nothing to
        // end against.
        for (Character* character : characters)
            character->GetActionSet().Reset();
        delete scripts;
        ShotFixture::TearDown();
    }
    ActionData* Data(int32_t id, std::vector<int32_t> animations, int32_t priority = 5)
    {
        // The data is registered for type 96, the same type Holder gives its players. A different
        // number on either side would leave the players without data for the action.
        ActionData* data = actions->RegisterAction(id, 96);
        data->Priority = priority;
        for (int32_t animation : animations)
            data->AddAnimation(animation);
        return data;
    }
    void Ready()
    {
        // Call this after the last Data call of a test and before the first action starts, since
        // it sorts and initialises what has been registered so far.
        actions->SortActions();
        actions->Initialize();
    }
    // A player type 96 whose model's animations last 0.5 s, holding `weapon` when given.
    Player* Holder(Weapon* weapon)
    {
        auto* player = Enter<Player>("holder", 96);
        player->NetworkID = ++lastNetworkId;
        // Forty durations cover the animation indices 7, 9 and 11 that the tests register. With
        // each at 0.5 s, a step of 0.6 s is enough to run past any of them.
        BindModel(*player, player->Model, "Model")->SetAnimationDurations(std::vector<float>(40, 0.5f));
        if (weapon)
            Arm(*player, *weapon);
        // The set gets its owner before it is reset, and the player is then remembered so that
        // TearDown can reset it again.
        player->GetActionSet().SetOwner(player);
        player->GetActionSet().Reset();
        characters.push_back(player);
        return player;
    }
    // A rifle: 30 a clip, 200 at most, reloaded in 1.5 s.
    Weapon* Rifle()
    {
        Weapon* rifle = Gun("Rifle");
        rifle->ClipAmmo = 30;
        rifle->MaxAmmo = 200;
        rifle->ReloadTime = 1.5f;
        rifle->NetworkID = 27;
        return rifle;
    }
    // The switch's data of animation 9 ready, and the pistol and the rifle the weapon manager knows.
    void ReadyToSwitch(Weapon*& pistol, Weapon*& rifle)
    {
        // The asserts need a function returning void, which is why the weapons come back through
        // reference parameters. A failed assert leaves only this helper, so callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE to stop as well.
        Data(ACTION_SWITCH_WEAPON, {9});
        Ready();
        pistol = dynamic_cast<Weapon*>(weapons->GetOrCreate("Weapon", "Desert_Eagle"));
        rifle = dynamic_cast<Weapon*>(weapons->GetOrCreate("Weapon", "Rifle"));
        ASSERT_NE(pistol, nullptr);
        ASSERT_NE(rifle, nullptr);
    }
    // A step of 0 lets the set take up a request or finish an action without any time passing,
    // which is how the tests separate starting from elapsing.
    static void Step(Character& character, float dt) { character.GetActionSet().Update(dt, true); }
    static int32_t StateOf(Character& character, int32_t id)
    {
        // Gives -1 when the action is not running, so an expected state also fails cleanly for an
        // action that has already ended or was refused.
        const Action* action = character.GetActionSet().FindRunning(id);
        return action ? action->m_state : -1;
    }
    int32_t Stat(const char* name) const { return TestSupport::IntStat(*achievements, name); }
    // A recording sound registered in the sound manager under `name`.
    Recording3DSound* ManagedSound(const char* name)
    {
        // Registered under the same name it is created with, so code asking the manager for that
        // name gets this recorder and its positions can be read afterwards.
        auto* sound = Make<Recording3DSound>(name);
        sounds->AddResource(sound, name);
        return sound;
    }

    ActionsManager* actions = nullptr;
    AchievementsManager* achievements = nullptr;
    SoundManager* sounds = nullptr;
    ActionTests::RecordingScripts* scripts = nullptr;
    std::vector<Character*> characters;
};

TEST_F(WeaponActionsTest, AReloadRefillsTheClipAfterReloadTimeOrIsRefusedAndCountsOnlyOtherWeaponsThanTheDefault)
{
    struct Case {
        const char* what;
        int32_t clip, reserve;
        bool defaultWeapon, record, refused;
        int32_t clipAfter, reserveAfter, reloads;
        bool voice;
    };
    // A reload takes a whole clip from the reserve and does not credit the rounds still loaded: 5
    // in the clip and 100 in reserve become 30 and 100 - 30 = 70, not 75. A reserve of -1 means
    // unlimited and stays -1. In the row without a record, the two -1 results are placeholders
    // that are never compared.
    const Case cases[] = {
        {"clip 5 of 30, reserve 100", 5, 100, false, true, false, 30, 70, 1, true},
        {"the default weapon, unlimited", 3, -1, true, true, false, 30, -1, 0, false},
        {"a full clip", 30, 100, false, true, true, 30, 100, 0, false},
        {"an empty reserve", 4, 0, false, true, true, 4, 0, 0, false},
        {"no ammunition record", 0, 0, false, false, true, -1, -1, 0, false},
    };
    Data(ACTION_RELOAD, {7});
    Ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Weapon* rifle = Rifle();
        // The id is set for each case, because the value from the case before would otherwise
        // still apply. With -1 the rifle is not the default weapon, so its reload counts in the
        // statistic and plays the voice.
        game->SetDefaultWeaponId(c.defaultWeapon ? rifle->GetWeaponId() : -1);
        Player* player = Holder(rifle);
        auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
        ASSERT_NE(held->GetAmmo(), nullptr);
        // The pointer is taken before the record may be detached from the weapon. It is read again
        // only in cases that keep their record.
        AmmoRecord* ammo = held->GetAmmo();
        ammo->clip = c.clip;
        ammo->reserve = c.reserve;
        if (!c.record)
            held->SetAmmo(nullptr);
        // The statistic adds up over the cases, so each one checks the difference from its own
        // starting value. The recorded script texts are cleared for the same reason.
        const int32_t before = Stat("Stat/Reloads");
        scripts->texts.clear();
        player->RunAction(ACTION_RELOAD);
        // This step decides the outcome: a refused reload is already gone after it, while an
        // accepted one is active with the clip untouched.
        Step(*player, 0.0f);
        if (!c.refused) {
            EXPECT_EQ(StateOf(*player, ACTION_RELOAD), STATE_ACTIVE);
            // Brackets the rifle's 1.5 s: at 1.4 s the clip still has its old count, and the next
            // 0.2 s carry the reload to 1.6 s, past the refill and the end.
            Step(*player, 1.4f);
            EXPECT_EQ(ammo->clip, c.clip) << "not before ReloadTime";
            Step(*player, 0.2f);
        }
        EXPECT_EQ(player->GetActionSet().FindRunning(ACTION_RELOAD), nullptr);
        if (c.record) {
            EXPECT_EQ(ammo->clip, c.clipAfter);
            EXPECT_EQ(ammo->reserve, c.reserveAfter);
        }
        EXPECT_EQ(Stat("Stat/Reloads") - before, c.reloads);
        EXPECT_EQ(scripts->Count(kVoice), c.voice ? 1 : 0);
        // The player stays in the character list until TearDown, so it is left holding a spare gun
        // instead of this case's rifle.
        player->GetActionSet().Reset();
        player->Weapon = nullptr;
        Arm(*player, *Gun("spare"));
    }
}

TEST_F(WeaponActionsTest, ASwitchOfWeaponDuringAReloadAbortsItAtTheNextUpdateWithoutRefilling)
{
    Data(ACTION_RELOAD, {7});
    Ready();
    Weapon* rifle = Rifle();
    Player* player = Holder(rifle);
    // This is the rifle's own record, kept so that its clip can still be checked once the player
    // holds the other weapon.
    AmmoRecord* ammo = dynamic_cast<WeaponInstance*>(player->Weapon)->GetAmmo();
    ammo->clip = 5;
    player->RunAction(ACTION_RELOAD);
    Step(*player, 0.0f);
    ASSERT_EQ(StateOf(*player, ACTION_RELOAD), STATE_ACTIVE);
    Weapon* other = Gun("Other");
    // Differs from the rifle's 27, so the two weapons can also be told apart by their network ids.
    other->NetworkID = 28;
    Arm(*player, *other);
    // Only 0.1 s of the 1.5 s has passed, so the reload can have ended only because of the changed
    // weapon. The rifle's clip stays at 5.
    Step(*player, 0.1f);
    EXPECT_EQ(player->GetActionSet().FindRunning(ACTION_RELOAD), nullptr);
    EXPECT_EQ(ammo->clip, 5);
}

TEST_F(WeaponActionsTest, ARemoteCopyEndsWhenItsDriverStopsAnnouncingItAndNeverTouchesTheAmmunition)
{
    Data(ACTION_RELOAD, {7});
    Ready();
    Player* player = Holder(Rifle());
    AmmoRecord* ammo = dynamic_cast<WeaponInstance*>(player->Weapon)->GetAmmo();
    ammo->clip = 5;
    ActionSet& set = player->GetActionSet();
    // A remotely driven set follows the mask of actions its driver announces. The bit must be set
    // before the start, because an action missing from the mask is ended at the next update.
    set.m_remoteDriven = 1;
    set.m_remoteMask = ActionMask::Bit(ACTION_RELOAD);
    ASSERT_TRUE(set.StartAction(ACTION_RELOAD));
    Step(*player, 0.0f);
    Step(*player, 0.5f);
    EXPECT_EQ(StateOf(*player, ACTION_RELOAD), STATE_ACTIVE) << "announced: it goes on";
    // The driver stops announcing at 0.5 s, and the copy ends on the next step at 0.6 s, well
    // before the 1.5 s are over. Ammunition, statistic and voice all stay as they were.
    set.m_remoteMask = 0;
    Step(*player, 0.1f);
    EXPECT_EQ(set.FindRunning(ACTION_RELOAD), nullptr) << "ended early";
    EXPECT_EQ(ammo->clip, 5);
    EXPECT_EQ(Stat("Stat/Reloads"), 0);
    EXPECT_EQ(scripts->Count(kVoice), 0);
}

TEST_F(WeaponActionsTest, ASwitchDropsAnEmptySlotOneEquipsTheSlotAndPlaysTheChangeSound)
{
    struct Case {
        const char* what;
        bool record;
        int32_t clip, reserve;
        int32_t slot1After;
        bool recordAfter;
    };
    // Slot 1 survives only if the clip or the reserve is above zero. An unlimited reserve of -1
    // with an empty clip therefore counts as empty, and the record is removed together with the
    // slot. In slot1After, 1 stands for the rifle still being there and -1 for a cleared slot; it
    // is not a slot number.
    const Case cases[] = {
        {"ammunition left in the clip", true, 1, 0, 1, true},
        {"ammunition left in the reserve", true, 0, 1, 1, true},
        {"unlimited reserve, empty clip", true, 0, -1, -1, false},
        {"nothing left", true, 0, 0, -1, false},
        {"no record", false, 0, 0, -1, false},
    };
    // Slots name weapons the manager knows.
    Weapon* pistol = nullptr;
    Weapon* rifle = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadyToSwitch(pistol, rifle));
    BindSound(*pistol, "ChangeSound", 0.2f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player* player = Holder(pistol);
        Inventory* inventory = player->GetInventory();
        inventory->SetSecondarySlot(0, pistol->GetWeaponId());
        inventory->SetSecondarySlot(1, rifle->GetWeaponId());
        // Starts every case without a record for the rifle, so that one exists only if the case
        // adds it. AddWeapon's own ammunition counts are then overwritten with those of the case.
        inventory->RemoveWeapon(rifle->GetWeaponId());
        if (c.record) {
            AmmoRecord* record = inventory->AddWeapon(rifle->GetWeaponId(), 0, 200, 30);
            record->clip = c.clip;
            record->reserve = c.reserve;
        }
        // Called directly on the inventory, so the dropping rule is checked apart from the switch
        // action. Slot 0 is never dropped.
        inventory->ClearEmptySecondarySlot();
        EXPECT_EQ(inventory->GetSecondarySlot(1), c.slot1After == 1 ? rifle->GetWeaponId() : -1);
        EXPECT_EQ(inventory->GetAmmo(rifle->GetWeaponId()) != nullptr, c.recordAfter);
        EXPECT_EQ(inventory->GetSecondarySlot(0), pistol->GetWeaponId()) << "slot 0 is never dropped";
        player->GetActionSet().Reset();
    }
    // The switch itself: slot 1 equipped, the rifle's change sound at the player, then slot 0.
    Player* player = Holder(pistol);
    player->Pos = {3.0f, 0.0f, 4.0f};
    Inventory* inventory = player->GetInventory();
    inventory->AddWeapon(rifle->GetWeaponId(), 60, 200, 30);
    inventory->SetSecondarySlot(0, pistol->GetWeaponId());
    inventory->SetSecondarySlot(1, rifle->GetWeaponId());
    BindSound(*rifle, "ChangeSound", 0.2f);
    // The first request word is the slot to equip, and the second is 0 here.
    const uint32_t one[2] = {1, 0};
    player->GetActionSet().Request(ACTION_SWITCH_WEAPON, one);
    Step(*player, 0.0f);
    auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetWeapon(), rifle);
    // The sound must have been played exactly once and at a position, and its x of 3 shows that
    // the position is the player's.
    auto* sound = dynamic_cast<RecordingSoundInstance*>(rifle->ChangeSound);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->calls.size(), 1u);
    EXPECT_EQ(sound->calls[0].what, "at");
    EXPECT_FLOAT_EQ(sound->calls[0].at.x, 3.0f);
    EXPECT_EQ(StateOf(*player, ACTION_SWITCH_WEAPON), STATE_ACTIVE);
    // 0.6 s passes the 0.5 s animation, and the step of 0 after it gives the set one more update
    // before the switch is expected to be gone.
    Step(*player, 0.6f);
    Step(*player, 0.0f);
    EXPECT_EQ(player->GetActionSet().FindRunning(ACTION_SWITCH_WEAPON), nullptr) << "over after its animation";
    const uint32_t zero[2] = {0, 0};
    player->GetActionSet().Request(ACTION_SWITCH_WEAPON, zero);
    Step(*player, 0.0f);
    EXPECT_EQ(dynamic_cast<WeaponInstance*>(player->Weapon)->GetWeapon(), pistol);
}

TEST_F(WeaponActionsTest, ASwitchAskedDuringASwitchEquipsItsSlotAndTheSameSlotAgainChangesNothing)
{
    Weapon* pistol = nullptr;
    Weapon* rifle = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadyToSwitch(pistol, rifle));
    Player* player = Holder(pistol);
    Inventory* inventory = player->GetInventory();
    inventory->AddWeapon(rifle->GetWeaponId(), 60, 200, 30);
    inventory->SetSecondarySlot(0, pistol->GetWeaponId());
    inventory->SetSecondarySlot(1, rifle->GetWeaponId());
    // Looks the weapon up anew at each call, since a switch replaces the instance the player
    // holds. Gives null if the player holds no weapon instance.
    const auto held = [&] {
        auto* instance = dynamic_cast<WeaponInstance*>(player->Weapon);
        return instance ? instance->GetWeapon() : nullptr;
    };
    const uint32_t one[2] = {1, 0};
    const uint32_t zero[2] = {0, 0};
    player->GetActionSet().Request(ACTION_SWITCH_WEAPON, one);
    Step(*player, 0.0f);
    EXPECT_EQ(held(), rifle);
    Step(*player, 0.1f);
    // Back to slot 0 within the first switch's 0.5 s: equipped at once, the animation anew.
    player->GetActionSet().Request(ACTION_SWITCH_WEAPON, zero);
    Step(*player, 0.0f);
    EXPECT_EQ(held(), pistol);
    // The elapsed time tells a restart from a continuation: it would be at least 0.1 s had the
    // first switch simply run on, and 0 shows that the animation began again.
    const Action* action = player->GetActionSet().FindRunning(ACTION_SWITCH_WEAPON);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->m_state, STATE_ACTIVE);
    EXPECT_EQ(action->m_elapsed, 0.0f);
    // The same slot again (a peer repeating the running set) leaves the switch running on.
    Step(*player, 0.2f);
    // The switch is 0.2 s in and already goes to slot 0, so asking for slot 0 again must not
    // restart it. Otherwise a peer repeating its request would keep the action from ever
    // finishing.
    player->GetActionSet().Request(ACTION_SWITCH_WEAPON, zero);
    Step(*player, 0.0f);
    EXPECT_FLOAT_EQ(player->GetActionSet().FindRunning(ACTION_SWITCH_WEAPON)->m_elapsed, 0.2f);
    EXPECT_EQ(held(), pistol);
}

TEST_F(WeaponActionsTest, AThrowTakesAGrenadeOnlyOnceTheIntervalIsOverAndOtherwiseSoundsEmpty)
{
    Data(ACTION_THROW_GRENADE, {11});
    Ready();
    Recording3DSound* empty = ManagedSound("audio/weapons/players/grenades/empty.ogg");
    Weapon* frag = Gun("Frag");
    // The interval follows from the rate per minute: 60 / 200 = 0.3 s, or 300,000 microseconds on
    // the shot timer.
    frag->SetRateOfFire(200.0f);  // 0.3 s
    Player* player = Holder(Gun("Desert_Eagle"));
    // Set through the attribute as a weapon, after which the player's Grenade is a weapon instance
    // with a shot timer of its own.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(frag)), player, "Grenade", 0);
    auto* grenade = dynamic_cast<WeaponInstance*>(player->Grenade);
    ASSERT_NE(grenade, nullptr);
    Inventory* inventory = player->GetInventory();
    inventory->ResetGrenades(EngineString("Standard/1_Throwable"), 2);
    struct Case {
        const char* what;
        int64_t sinceLastShot;  // microseconds
        int32_t countAfter;
        bool thrown;
    };
    // The cases share one inventory, so their order matters: the count goes 2, 1, 1, 0, 0. The
    // time since the last shot must be greater than the interval, so 300,001 throws and 300,000
    // does not. The last row waits long enough and fails only because no grenade is left.
    const Case cases[] = {
        {"the interval is over", 300001, 1, true},
        {"exactly the interval: not over", 300000, 1, false},
        {"the last grenade", 10000000, 0, true},
        {"none left", 10000000, 0, false},
    };
    int emptySounds = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grenade->SetShotTimer(c.sinceLastShot);
        // The first word carries the heading as the bits of a float, and a successful throw turns
        // the player to it. The second word is 0.
        const uint32_t words[2] = {FloatWord(90.0f), 0};
        player->GetActionSet().Request(ACTION_THROW_GRENADE, words);
        Step(*player, 0.0f);
        EXPECT_EQ(inventory->GetGrenadeCount(), c.countAfter);
        if (c.thrown) {
            EXPECT_EQ(StateOf(*player, ACTION_THROW_GRENADE), STATE_ACTIVE);
            EXPECT_NEAR(player->GetHeading(), 90.0f, 1e-3f);
        } else {
            // The sound recorder is never cleared, so the expected number grows by one with each
            // refused throw and must stay the same after a successful one.
            ++emptySounds;
            EXPECT_EQ(player->GetActionSet().FindRunning(ACTION_THROW_GRENADE), nullptr);
        }
        EXPECT_EQ(int(empty->positions.size()), emptySounds);
        // Runs past the 0.5 s animation so that the next case starts with no throw in progress.
        Step(*player, 0.6f);
        Step(*player, 0.0f);
        ASSERT_EQ(player->GetActionSet().FindRunning(ACTION_THROW_GRENADE), nullptr);
    }
}

// The weapons' tree with the game renderer, whose billboard list the reload adds to.
using ReloadBillboards = WithGameRenderer<WeaponActionsTest>;

TEST_F(ReloadBillboards, AStartedReloadShowsTheReloadingTextAndItsShadowForTheReloadTime)
{
    struct Case {
        const char* what;
        bool localPlayer, remote;
        int32_t clip;
        float reloadTime;
        bool shown;
        float size;
    };
    // The text is drawn at size 0.3 for the local player and 0.25 for others, remote copies
    // included. A refused reload adds nothing, so its size is never compared.
    const Case cases[] = {
        {"the local player", true, false, 5, 1.5f, true, 0.3f},
        {"another character", false, false, 5, 0.75f, true, 0.25f},
        {"a remote copy", false, true, 5, 2.0f, true, 0.25f},
        {"a full clip: refused", true, false, 30, 1.5f, false, 0.0f},
    };
    // The displayed text is the value of this script expression, so a translated word shows that
    // it is looked up and not fixed in the code.
    scripts->values["Billboards[\"Reloading\"]"] = "Recargando";
    Data(ACTION_RELOAD, {7});
    Ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Weapon* rifle = Rifle();
        rifle->ReloadTime = c.reloadTime;
        Player* player = Holder(rifle);
        player->Pos = {3.0f, 0.5f, -4.0f};
        dynamic_cast<WeaponInstance*>(player->Weapon)->GetAmmo()->clip = c.clip;
        ActionSet& set = player->GetActionSet();
        set.m_localPlayer = c.localPlayer ? 1 : 0;
        set.m_remoteDriven = c.remote ? 1 : 0;
        set.m_remoteMask = c.remote ? ActionMask::Bit(ACTION_RELOAD) : 0;
        // Billboards of earlier cases may still be in the list, so new ones are found by their
        // index from this count on.
        const std::size_t before = talvex->GetBillboards().size();
        ASSERT_TRUE(set.StartAction(ACTION_RELOAD));
        Step(*player, 0.0f);
        // A copy of the list, which keeps the references taken below valid whatever happens to the
        // renderer's own list.
        const std::vector<RendererTalvex::Billboard> placed = talvex->GetBillboards();
        ASSERT_EQ(placed.size(), before + (c.shown ? 2 : 0));
        if (!c.shown)
            continue;
        const RendererTalvex::Billboard& shadow = placed[before];
        const RendererTalvex::Billboard& text = placed[before + 1];
        // Both positions derive from the player at (3, 0.5, -4). The text stands 2 above it, at y
        // 2.5. The black shadow is shifted by 0.1 to the side and 0.1 down, to (3.1, 2.4, -4), and
        // is added before the text.
        const struct {
            const RendererTalvex::Billboard& billboard;
            Vector3 position;
            Vector4 colour;
        } expected[] = {{shadow, {3.1f, 2.4f, -4.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
                        {text, {3.0f, 2.5f, -4.0f}, {0.9f, 1.0f, 0.48f, 1.0f}}};
        for (const auto& e : expected) {
            EXPECT_EQ(e.billboard.text, "Recargando");
            EXPECT_FLOAT_EQ(e.billboard.position.x, e.position.x);
            EXPECT_FLOAT_EQ(e.billboard.position.y, e.position.y);
            EXPECT_FLOAT_EQ(e.billboard.position.z, e.position.z);
            EXPECT_EQ(e.billboard.colour.x, e.colour.x);
            EXPECT_EQ(e.billboard.colour.y, e.colour.y);
            EXPECT_EQ(e.billboard.colour.z, e.colour.z);
            EXPECT_EQ(e.billboard.colour.w, e.colour.w);
            // The billboard lives exactly as long as the weapon's reload time, which is why each
            // shown case uses a different one.
            EXPECT_EQ(e.billboard.life, c.reloadTime);
            EXPECT_EQ(e.billboard.size, c.size);
        }
        set.Reset();
    }
}

TEST_F(WeaponActionsTest, TheInventoryKeepsItsGrenadesThroughAResetAndFullAmmunitionGivesFive)
{
    // No weapon is needed here, since the grenades are kept by the inventory itself.
    Player* player = Holder(nullptr);
    Inventory* inventory = player->GetInventory();
    inventory->ResetGrenades(EngineString("Standard/1_Throwable"), 2);
    EXPECT_TRUE(inventory->TakeGrenade());
    // One of the two grenades has been taken, so a reset that restored or cleared the count would
    // show 2 or 0 instead of 1.
    inventory->Reset();
    EXPECT_EQ(inventory->GetGrenadeCount(), 1);
    EXPECT_STREQ(inventory->GetGrenadeType().c_str(), "Standard/1_Throwable");
    inventory->FullAmmo();
    EXPECT_EQ(inventory->GetGrenadeCount(), 5);
    EXPECT_STREQ(inventory->GetGrenadeType().c_str(), "Standard/1_Throwable");
    // Taking from an empty stock fails and leaves the count at 0; it must not go negative.
    inventory->ResetGrenades(EngineString("Other"), 0);
    EXPECT_FALSE(inventory->TakeGrenade());
    EXPECT_EQ(inventory->GetGrenadeCount(), 0);
}

} // namespace
