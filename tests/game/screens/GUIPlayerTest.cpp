// The player panels in play on the sample level "test" on the recording device at 1920 x 1080 (the
// HUD's design size, a pixel a unit; the scale to other sizes has a test of its own):
// the local player's large panel, the other players' small panels of a network game, the
// ammunition counters, the grenades and the survival score lines.
#include "HUDFixture.h"

#include "game/actions/ActionIds.h"
#include "game/screens/GUIPlayer.h"

using namespace HUDTest;

namespace {

constexpr const char* kLife = "gui/ingame/Character_life_energy_bar.png";
constexpr const char* kUltra = "gui/ingame/Character_power_energy_bar.png";
constexpr const char* kFrameSheet = "gui/ingame/Character_gui.png";
constexpr const char* kSmallFrameSheet = "gui/ingame/Sec_Character_gui.png";
constexpr const char* kBusy = "gui/ingame/Sec_Character_gui_busy.png";
constexpr const char* kPortraits = "gui/ingame/Characters_circle.png";
constexpr const char* kSmallPortraits = "gui/ingame/Characters_small_circle.png";
constexpr const char* kFlashing = "gui/ingame/Character_power_energy_bar_flashing.png";

class PlayerPanels : public WithHUDRecording<GamePlayers> {
protected:
    void SetUp() override
    {
        WithHUDRecording::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SetBackBufferSize(&screen);
        PlayAsLocalPlayer(GM_COOPERATIVE);
        ASSERT_FALSE(HasFatalFailure());
        player = LocalPlayer();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        SetBackBufferSize(nullptr);
        WithHUDRecording::TearDown();
    }
    // Frames until the panels have taken their places; what the last one drew is kept.
    void Draw()
    {
        for (int i = 0; i < 3; ++i) {
            Clear();
            Frame(kFrame);
        }
    }
    void SetHealth(float health, float maximum)
    {
        SValue args[2] = {SValue(health), SValue(maximum)};
        player->SetHealth_f(2, args);
    }
    // The four panels drawn now, laid out by the frames before.
    void DrawNow()
    {
        Clear();
        for (int i = 0; i < GameGUI::kPlayerHuds; ++i)
            game->GetGUI()->GetPlayerHud(i)->Draw();
    }
    PlayerSlot& LocalSlot() { return game->GetSlot(game->GetLocalSlotIndex()); }

    MenuTest::FixedBackBuffer screen{1920, 1080};
    Player* player = nullptr;
};

} // namespace

TEST_F(PlayerPanels, OfflineTheLocalPanelShowsBarsFramePortraitAndLivesAndTheOthersNothing)
{
    SetHealth(75.0f, 100.0f);
    LocalSlot().ultraCharge = 50.0f;
    LocalSlot().lives = 3;
    Draw();
    const auto frames = BatchesOf(kFrameSheet);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FLOAT_EQ(frames[0].Left(), 20.0f);
    EXPECT_FLOAT_EQ(frames[0].Top(), 942.0f);
    EXPECT_FLOAT_EQ(frames[0].Right(), 244.0f);
    EXPECT_FLOAT_EQ(frames[0].Bottom(), 1070.0f);
    EXPECT_FLOAT_EQ(frames[0].vertices[0].u, 0.0f);
    EXPECT_FLOAT_EQ(frames[0].vertices[1].u, 0.2f);
    const auto life = BatchesOf(kLife);
    ASSERT_EQ(life.size(), 1u);
    EXPECT_FLOAT_EQ(life[0].Left(), 108.0f);
    EXPECT_FLOAT_EQ(life[0].Right(), 204.0f);
    EXPECT_FLOAT_EQ(life[0].Top(), 1012.0f);
    EXPECT_FLOAT_EQ(life[0].vertices[1].u, 0.75f);
    const auto ultra = BatchesOf(kUltra);
    ASSERT_EQ(ultra.size(), 1u);
    EXPECT_FLOAT_EQ(ultra[0].Left(), 115.0f);
    EXPECT_FLOAT_EQ(ultra[0].Right(), 159.0f);
    EXPECT_FLOAT_EQ(ultra[0].Top(), 1037.0f);
    const auto portraits = BatchesOf(kPortraits);
    ASSERT_EQ(portraits.size(), 1u);
    EXPECT_FLOAT_EQ(portraits[0].Left(), 30.0f);
    EXPECT_FLOAT_EQ(portraits[0].vertices[0].v, 0.0f);
    const auto lives = TextsOf("2");
    ASSERT_EQ(lives.size(), 1u);
    EXPECT_EQ(lives[0].color.z, 0.0f);  // yellow
    EXPECT_FLOAT_EQ(lives[0].x + 5.0f, 106.0f);  // centred: one character of 10
    EXPECT_TRUE(BatchesOf(kSmallFrameSheet).empty());
    EXPECT_TRUE(BatchesOf(kFlashing).empty());
}

// The panel's design units are lines / 1080 pixels each on every screen: its place from the
// bottom-left corner, its size and its texts' scale. It lays itself out as it draws: a panel that no
// layout walk has placed yet (the frame the game starts in, which attaches it after the walk) still
// stands at the bottom left.
TEST_F(PlayerPanels, ThePanelScalesWithTheScreensLinesAndStandsInItsPlaceAtItsFirstDraw)
{
    const struct {
        uint16_t width, height;
    } cases[] = {{1920, 1080}, {1440, 810}, {920, 518}};
    GUIBase* panel = game->GetGUI()->GetPlayerHud(0);
    for (const auto& c : cases) {
        MenuTest::FixedBackBuffer sized{c.width, c.height};
        SetBackBufferSize(&sized);
        Draw();
        panel->absolutePosition = {0.0f, 0.0f};
        DrawNow();
        SetBackBufferSize(&screen);
        const float k = float(c.height) / 1080.0f;
        const auto frames = BatchesOf(kFrameSheet);
        ASSERT_EQ(frames.size(), 1u) << c.height;
        EXPECT_NEAR(frames[0].Left(), 20.0f * k, 1e-3f) << c.height;
        EXPECT_NEAR(frames[0].Right(), 244.0f * k, 1e-3f) << c.height;
        EXPECT_NEAR(frames[0].Top(), float(c.height) - 138.0f * k, 1e-3f) << c.height;
        EXPECT_NEAR(frames[0].Bottom(), float(c.height) - 10.0f * k, 1e-3f) << c.height;
        const auto lives = TextsOf("2");
        ASSERT_EQ(lives.size(), 1u) << c.height;
        EXPECT_NEAR(lives[0].scaleY, k, 1e-6f) << c.height;
    }
}

TEST_F(PlayerPanels, AReadyUltraTakesTheFifthColumnAndFlashesThroughSixteenFrames)
{
    LocalSlot().ultraCharge = 100.0f;
    const struct {
        double time;
        float v;
    } cases[] = {{1.00, 0.0f}, {1.04, 1.0f / 16.0f}, {1.50, 0.0f}};
    for (const auto& c : cases) {
        // The application's time from the start of the session.
        const int64_t now = Application::Instance()->GetTotalMicroseconds();
        const int64_t wanted = int64_t(c.time * 1e6) + (now / 1000000 + 1) * 1000000;
        Frame(double(wanted - now) * 1e-6);
        DrawNow();
        const auto flashing = BatchesOf(kFlashing);
        ASSERT_EQ(flashing.size(), 1u) << c.time;
        EXPECT_NEAR(flashing[0].vertices[0].v, c.v, 1e-6f) << c.time;
        EXPECT_FLOAT_EQ(flashing[0].Left(), 115.0f);
        EXPECT_FLOAT_EQ(flashing[0].Right(), 203.0f);
        EXPECT_FLOAT_EQ(BatchesOf(kFrameSheet).at(0).vertices[0].u, 0.8f) << c.time;
    }
}

TEST_F(PlayerPanels, ADeadPlayerWithoutLivesShowsTheLowerPortrait)
{
    LocalSlot().lives = 0;
    DieAndLeave(player);
    ASSERT_FALSE(game->CanRespawn(game->GetLocalSlotIndex()));
    ASSERT_EQ(game->GetState(), GS_GAME);
    DrawNow();
    const auto portraits = BatchesOf(kPortraits);
    ASSERT_EQ(portraits.size(), 1u);
    EXPECT_FLOAT_EQ(portraits[0].vertices[0].v, 0.5f);
    EXPECT_TRUE(BatchesOf(kLife).empty());
}

namespace {

// The panels of a network cooperative game whose first client record is this machine's.
class NetworkPanels : public PlayerPanels {
protected:
    void SetUp() override
    {
        PlayerPanels::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        game->GameType = GAME_NETWORK;
        Network().SetLocalSteamID(11);
        LocalSlot().steamId = 11;
    }
    void TearDown() override
    {
        game->GameType = GAME_OFFLINE;
        Network().GetClients().clear();
        PlayerSlot& other = game->GetSlot(1);
        other.creatureType = kEmptySlotType;
        PlayerPanels::TearDown();
    }
    static NetworkManager::ClientInfo Record(uint64_t steamId, uint8_t hero, const std::string& name, bool inGame)
    {
        NetworkManager::ClientInfo record;
        record.steamId = steamId;
        record.heroId = int8_t(hero);
        record.name = name;
        record.inGame = inGame;
        return record;
    }
    // Slot 1 taken by the player with that Steam id, without an actor.
    void OccupySecondSlot(uint64_t steamId)
    {
        PlayerSlot& other = game->GetSlot(1);
        other.creatureType = 97;
        other.steamId = steamId;
        game->CountPlayers();
    }
};

} // namespace

TEST_F(NetworkPanels, APlayerNotYetInTheGameShowsTheBusyFrameAFadedPortraitAndWaiting)
{
    Network().GetClients() = {Record(11, 96, "Me", true), Record(22, 97, "Other", false)};
    Draw();
    const auto busy = BatchesOf(kBusy);
    ASSERT_EQ(busy.size(), 1u);
    // Small panel 1 at (112 + 148, -16) from the bottom left, 148 x 68.
    EXPECT_FLOAT_EQ(busy[0].Left(), 260.0f);
    EXPECT_FLOAT_EQ(busy[0].Top(), 1080.0f - 16.0f - 68.0f);
    EXPECT_FLOAT_EQ(busy[0].Right() - busy[0].Left(), 148.0f);
    const auto portraits = BatchesOf(kSmallPortraits);
    ASSERT_EQ(portraits.size(), 1u);
    EXPECT_FLOAT_EQ(portraits[0].vertices[0].u, 1.0f / 9.0f);
    EXPECT_FLOAT_EQ(portraits[0].vertices[0].v, 0.0f);
    EXPECT_NEAR(portraits[0].Alpha(), 0.65f, 0.005f);
    const auto names = TextsOf("Other");
    const auto waiting = TextsOf("Waiting");
    ASSERT_EQ(names.size(), 1u);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_FLOAT_EQ(names[0].color.w, 0.65f);
    EXPECT_FLOAT_EQ(names[0].x, 260.0f + 63.0f);
    EXPECT_FLOAT_EQ(waiting[0].y - names[0].y, 24.0f);
    EXPECT_EQ(BatchesOf(kFrameSheet).size(), 1u);  // the local large panel
}

TEST_F(NetworkPanels, AnotherPlayersPanelShowsItsOwnersFittedNameAndItsRespawnSeconds)
{
    const std::string longName(200, 'w');
    Network().GetClients() = {Record(11, 96, "Me", true), Record(22, 97, longName, true)};
    OccupySecondSlot(22);
    PlayerSlot& other = game->GetSlot(1);
    other.respawnDeadline = game->GetGameClock() + 7400000 + 500000;
    Draw();
    ASSERT_EQ(BatchesOf(kSmallFrameSheet).size(), 1u);
    EXPECT_EQ(TextsOf("wwwwww..").size(), 1u);  // 8 characters of 10 reach 84 with the ninth
    EXPECT_EQ(TextsOf("8").size(), 1u);          // 7.9 s to its respawn
    // The local player is alive: "-".
    EXPECT_EQ(TextsOf("-").size(), 1u);
}

TEST_F(PlayerPanels, AloneTheLivesCountShowsTheLivesLeftBesideThisOne)
{
    const struct {
        int32_t lives;
        const char* text;
    } cases[] = {{3, "2"}, {1, "0"}};
    for (const auto& c : cases) {
        LocalSlot().lives = c.lives;
        Draw();
        EXPECT_EQ(TextsOf(c.text).size(), 1u) << c.lives;
    }
}

TEST_F(PlayerPanels, TheClipAndMagazineCountersOfTheHeldWeapon)
{
    Scriptable::SetAttributeValue(SValue(WeaponManager::Instance()->FindWeaponByName("Desert_Eagle")), player,
                                  "Weapon", 0);
    Frame(kFrame);
    auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    AmmoRecord* ammo = held->GetAmmo();
    ASSERT_NE(ammo, nullptr);
    const Vector4 white{1, 1, 1, 1};
    const Vector4 yellow{1, 1, 0.2f, 1};
    const Vector4 red{1, 0.2f, 0.2f, 1};
    const struct {
        int32_t clip, clipSize, reserve;
        const char* clipText;
        Vector4 clipColour;
        const char* magazines;
        Vector4 magazineColour;
    } cases[] = {
        {7, 30, 60, "7", white, "2", white},     // a quarter of 30 is 7: not fewer
        {6, 30, 60, "6", yellow, "2", white},
        {6, 30, -1, "6", yellow, "MAX", white},  // unlimited
        {0, 30, 0, "0", yellow, "0", red},       // nothing left
        {12, 0, 5, "12", white, "16", white},    // a clip size of 0 counts as 1
    };
    const float panelX = 20.0f;
    // The counters' texts (the lives have a font of their own).
    const auto counter = [](const std::string& text) {
        std::vector<DrawnText> found;
        for (const DrawnText& drawn : TextsOf(text))
            if (drawn.font == "gui/menu/18_0")
                found.push_back(drawn);
        return found;
    };
    for (const auto& c : cases) {
        *ammo = AmmoRecord{c.reserve, -1, c.clip, c.clipSize, ammo->weaponId};
        DrawNow();
        const auto clips = counter(c.clipText);
        ASSERT_FALSE(clips.empty()) << c.clipText;
        EXPECT_FLOAT_EQ(clips[0].x, panelX + 128.0f) << c.clipText;
        EXPECT_EQ(clips[0].color.z, c.clipColour.z) << c.clipText;
        const auto magazines = counter(c.magazines);
        ASSERT_FALSE(magazines.empty()) << c.magazines;
        EXPECT_FLOAT_EQ(magazines.back().x, panelX + 187.0f) << c.magazines;
        EXPECT_EQ(magazines.back().color.y, c.magazineColour.y) << c.magazines;
    }
    Run("a = 12.5");
    DrawNow();
    EXPECT_FLOAT_EQ(counter("16").at(0).x, panelX + 187.0f + 12.5f);
}

TEST_F(PlayerPanels, TheGrenadesShowTheCellOfTheirTypeAndTheirCountWhileAnyAreLeft)
{
    Inventory& inventory = *player->GetInventory();
    const struct {
        const char* type;
        int32_t count;
        float column;
    } cases[] = {
        {"Standard/1_Throwable", 5, 0.0f},
        {"Freeze/1_Throwable", 2, 2.0f},
        {"Stun/1_Throwable", 1, 3.0f},
        {"Burn/1_Throwable", 0, -1.0f},  // none left: neither icon nor count
    };
    // The panel's top-left corner is (20, 942); the count stands 128 right and 44 down of it.
    const auto counts = [] {
        std::vector<DrawnText> found;
        for (const DrawnText& drawn : g_texts)
            if (drawn.font == "gui/menu/18_0" && drawn.x == 148.0f)
                found.push_back(drawn);
        return found;
    };
    for (const auto& c : cases) {
        inventory.ResetGrenades(EngineString(c.type), c.count);
        DrawNow();
        const auto icons = BatchesOf("gui/ingame/grenades.tga");
        if (c.count == 0) {
            EXPECT_TRUE(icons.empty()) << c.type;
            for (const DrawnText& drawn : counts())
                EXPECT_NE(drawn.text, "0") << c.type;
            continue;
        }
        ASSERT_EQ(icons.size(), 1u) << c.type;
        EXPECT_FLOAT_EQ(icons[0].Left(), 118.0f) << c.type;
        EXPECT_FLOAT_EQ(icons[0].Top(), 962.0f) << c.type;
        EXPECT_FLOAT_EQ(icons[0].Right(), 150.0f) << c.type;
        EXPECT_FLOAT_EQ(icons[0].Bottom(), 994.0f) << c.type;
        EXPECT_FLOAT_EQ(icons[0].vertices[0].u, c.column / 8.0f) << c.type;
        EXPECT_FLOAT_EQ(icons[0].vertices[1].u, (c.column + 1.0f) / 8.0f) << c.type;
        bool counted = false;
        for (const DrawnText& drawn : counts())
            counted = counted || (drawn.text == std::to_string(c.count) && drawn.color.z == 1.0f);
        EXPECT_TRUE(counted) << c.type;
    }
}

TEST_F(NetworkPanels, SurvivalScoreLinesStandAtTheRightEdgeTheHighestYellow)
{
    game->GameMode = GM_SURVIVAL;
    Network().GetClients() = {Record(11, 96, "Me", true), Record(22, 97, "Other", true),
                              Record(33, 98, "Third", true)};
    OccupySecondSlot(22);
    PlayerSlot& third = game->GetSlot(2);
    third.creatureType = 98;
    third.steamId = 33;
    LocalSlot().score = 50;
    game->GetSlot(1).score = 80;
    third.score = 80;
    Draw();
    const struct {
        const char* text;
        float y;
        bool yellow;
    } lines[] = {{"50", 60.0f, false}, {"80", 95.0f, true}, {"80", 130.0f, true}};
    const auto eighty = TextsOf("80");
    ASSERT_EQ(TextsOf("50").size(), 1u);
    ASSERT_EQ(eighty.size(), 2u);
    const DrawnText found[] = {TextsOf("50")[0], eighty[0], eighty[1]};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(found[i].y, lines[i].y) << i;
        EXPECT_FLOAT_EQ(found[i].x, 1920.0f - 20.0f - 42.0f) << i;
        EXPECT_EQ(found[i].color.z, lines[i].yellow ? 0.0f : 1.0f) << i;
    }
    third.creatureType = kEmptySlotType;
    game->GameMode = GM_COOPERATIVE;
}

TEST_F(PlayerPanels, TheWeaponIconsLieUnderTheCurrentOneWhichIsLargerAndUpright)
{
    WeaponManager& weapons = *WeaponManager::Instance();
    ::Weapon* eagle = weapons.FindWeaponByName("Desert_Eagle");
    ::Weapon* shotgun = weapons.FindWeaponByName("Shotgun");
    ASSERT_TRUE(eagle && shotgun);
    Scriptable::SetAttributeValue(SValue(eagle), player, "Weapon", 0);
    Inventory& inventory = *player->GetInventory();
    inventory.SetSecondarySlot(0, shotgun->GetWeaponId());
    inventory.SetSecondarySlot(1, eagle->GetWeaponId());
    const std::string sheet = "gui/weapons/sample";
    const auto icons = [&] {
        std::vector<DrawnBatch> found;
        for (const DrawnBatch& batch : g_batches)
            if (batch.texture == sheet)
                found.push_back(batch);
        return found;
    };
    ASSERT_TRUE(FramesUntil([&] {
        DrawNow();
        return icons().size() == 2;
    }));
    const auto drawn = icons();
    // First the shotgun with its shadow in one strip (four, a join of two, four), then the current.
    ASSERT_EQ(drawn[0].vertices.size(), 10u);
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].u, 0.66f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[6].u, 0.0f);
    ASSERT_EQ(drawn[1].vertices.size(), 4u);
    EXPECT_FLOAT_EQ(drawn[1].vertices[0].u, 0.33f);
    EXPECT_FLOAT_EQ(drawn[1].vertices[1].u, 0.66f);
    // Upright, 0.85 of 160 x 240 around the anchor (80.4, 965.04).
    EXPECT_NEAR(drawn[1].Left(), 80.4f - 68.0f, 1e-3f);
    EXPECT_NEAR(drawn[1].Right(), 80.4f + 68.0f, 1e-3f);
    EXPECT_NEAR(drawn[1].Top(), 965.04f - 142.8f, 1e-3f);
    EXPECT_NEAR(drawn[1].Bottom(), 965.04f + 61.2f, 1e-3f);
    // A weapon without a loaded image, or an id without a weapon, has no icon.
    PluginNode* image = shotgun->DisplayImage;
    shotgun->DisplayImage = nullptr;
    DrawNow();
    EXPECT_EQ(icons().size(), 1u);
    shotgun->DisplayImage = image;
    // Nor one whose image a loader thread has loaded while the frame has not yet made its device
    // texture: its size is the loader's until then, and it would draw untextured. Both weapons
    // show the one sample sheet.
    auto* texture = dynamic_cast<BaseTexture*>(image);
    if (auto* instance = dynamic_cast<ResourceInstance*>(image))
        texture = dynamic_cast<BaseTexture*>(instance->GetMaster());
    ASSERT_NE(texture, nullptr);
    texture->m_deviceReady.store(0);
    DrawNow();
    EXPECT_TRUE(icons().empty());
    texture->m_deviceReady.store(1);
    DrawNow();
    EXPECT_EQ(icons().size(), 2u);
    inventory.SetSecondarySlot(0, 987654);
    DrawNow();
    EXPECT_EQ(icons().size(), 1u);
}
