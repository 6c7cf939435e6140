// The in-game overlay (hit arrows and the two veils) and the world-space health bars, on the
// recording device.
#include "HUDFixture.h"

#include "engine/resource/Camera.h"
#include "game/mapobjects/MapActor.h"
#include "game/screens/GUIGameActorHealth.h"
#include "game/screens/GUIInGame.h"

using namespace HUDTest;

namespace {

// The recorded batches are told apart by texture name, so each test finds the hit arrow, the
// health veil or the cold veil by one of these three paths.
constexpr const char* kHit = "gui/ingame/Damage_FX_1.png";
constexpr const char* kCritical = "gui/ingame/Damage_FX_2.png";
constexpr const char* kCold = "gui/ingame/Damage_FX_3.png";

// Puts a player in the local slot and gives the main scene a camera, then lets tests step the game
// and draw the overlay by hand, so that each recorded batch can be checked against a known screen
// of 1280 x 720.
class Overlay : public HUDSession {
protected:
    void SetUp() override
    {
        HUDSession::SetUp();
        SetBackBufferSize(&screen);
        overlay = game->GetGUI()->GetInGameOverlay();
        ASSERT_NE(overlay, nullptr);
        player = static_cast<Player*>(Plugins::CreateByTypeKey("Player"));
        ASSERT_NE(player, nullptr);
        game->GetSlot(game->GetLocalSlotIndex()).SetPlayer(player);
        camera = static_cast<Camera*>(Plugins::CreateByTypeKey(Camera::StaticTypeKey()));
        MainScene().SetCamera(camera);
        camera->ViewProjection = Matrix4::Identity;
    }
    void TearDown() override
    {
        // The scene and the slot let go of the camera and the player before these are deleted, so
        // neither keeps a pointer to a dead object. The base fixture goes last because the lines
        // before it still use the game.
        MainScene().SetCamera(nullptr);
        game->GetSlot(game->GetLocalSlotIndex()).ReleasePlayer();
        player->Delete();
        camera->Delete();
        SetBackBufferSize(nullptr);
        HUDSession::TearDown();
    }
    // A frame of `seconds` (the game's frame step), then the overlay drawn alone, the player in
    // the middle of the screen.
    void DrawAfter(double seconds)
    {
        Frame(seconds);
        // Set again after every frame: with an identity view, a player at the origin lands on the
        // screen's centre, (640, 360), whatever the frame did to either.
        camera->ViewProjection = Matrix4::Identity;
        player->Pos = {0.0f, 0.0f, 0.0f};
        // Drops what the frame itself recorded, so the batches a test reads come from the
        // overlay's draw alone.
        Clear();
        overlay->Draw();
    }
    void SetHealth(float health, float maximum)
    {
        SValue args[2] = {SValue(health), SValue(maximum)};
        player->SetHealth_f(2, args);
    }

    MenuTest::FixedBackBuffer screen{1280, 720};
    // Belongs to the game's GUI, unlike the player and camera below, which TearDown deletes.
    GUIInGame* overlay = nullptr;
    Player* player = nullptr;
    Camera* camera = nullptr;
};

} // namespace

TEST_F(Overlay, AHitShowsAnArrowAroundThePlayerThatFadesOverHalfASecondOfGameTime)
{
    // 90 degrees in radians, shown for half a second.
    overlay->AddDamageIndicator((180.0f - 90.0f) * 0.017453292f, 0.5f);
    DrawAfter(kFrame);
    auto hits = BatchesOf(kHit);
    ASSERT_EQ(hits.size(), 1u);
    // Turned a quarter: the texture's top-left corner lies at the bottom left.
    EXPECT_NEAR(hits[0].Right() - hits[0].Left(), 720.0f / 1080.0f * 256.0f, 0.01f);
    EXPECT_NEAR((hits[0].Left() + hits[0].Right()) / 2, 640.0f, 0.01f);
    EXPECT_NEAR((hits[0].Top() + hits[0].Bottom()) / 2, 360.0f, 0.01f);
    EXPECT_NEAR(hits[0].vertices[0].x, hits[0].Left(), 0.01f);
    EXPECT_NEAR(hits[0].vertices[0].y, hits[0].Bottom(), 0.01f);
    // The first draw has full alpha although a frame has already passed: a hit loses time only
    // after it has been drawn.
    EXPECT_FLOAT_EQ(hits[0].Alpha(), 1.0f);
    // Frames of 1/60 s: a quarter second on, half the alpha; after half a second, gone.
    for (int i = 0; i < 15; ++i)
        DrawAfter(kFrame);
    ASSERT_EQ(BatchesOf(kHit).size(), 1u);
    EXPECT_NEAR(BatchesOf(kHit)[0].Alpha(), 0.5f, 0.01f);
    // 1 + 15 + 13 = 29 frames make 0.483 s, just short of the half second; the 30th frame below
    // uses it up and removes the indicator.
    for (int i = 0; i < 13; ++i)
        DrawAfter(kFrame);
    EXPECT_EQ(overlay->GetIndicators().size(), 1u);
    DrawAfter(kFrame);
    EXPECT_TRUE(overlay->GetIndicators().empty());
    // The 30th draw may still have recorded the arrow before dropping it, so one more draw is
    // needed to see none.
    DrawAfter(kFrame);
    EXPECT_TRUE(BatchesOf(kHit).empty());
}

TEST_F(Overlay, PausedTheArrowsStayAndHitsOfOneFrameEachShow)
{
    overlay->AddDamageIndicator(0.0f, 0.5f);
    overlay->AddDamageIndicator(1.0f, 0.5f);
    // With game time stopped, 40 frames, or 0.67 s of unscaled time, would outlast the half second
    // if the arrows aged by anything else.
    Application::Instance()->SetTimeFactor(0.0f);
    for (int i = 0; i < 40; ++i)
        DrawAfter(kFrame);
    EXPECT_EQ(BatchesOf(kHit).size(), 2u);
    // The factor is kept by the shared Application instance, not the fixture, so it is put back
    // here; the check above is an EXPECT so that this line runs even when it fails.
    Application::Instance()->SetTimeFactor(1.0f);
}

TEST_F(Overlay, AStormOfHitsKeepsTheNewestSixtyFour)
{
    // The angle serves as a serial number: of 0 to 64, the oldest, 0, is pushed out and 1 becomes
    // the front.
    for (int i = 0; i < 65; ++i)
        overlay->AddDamageIndicator(float(i), 0.5f);
    ASSERT_EQ(overlay->GetIndicators().size(), GUIInGame::kMaxIndicators);
    EXPECT_EQ(overlay->GetIndicators().front().angle, 1.0f);
    EXPECT_EQ(overlay->GetIndicators().back().angle, 64.0f);
}

TEST_F(Overlay, LowBodyHeatShowsTheColdVeilOnceSmoothed)
{
    const struct {
        float heat;
        bool shown;
        float alpha;
    } cases[] = {{40.0f, true, 0.6f}, {100.0f, false, 0.0f}, {120.0f, false, 0.0f}};
    for (const auto& c : cases) {
        // Clears the smoothed level, so a case does not start from the veil of the one before; the
        // 120 frames then give it two seconds to settle.
        overlay->ResetInGameOverlay();
        player->BodyHeat = c.heat;
        for (int i = 0; i < 120; ++i)
            DrawAfter(kFrame);
        const auto veils = BatchesOf(kCold);
        ASSERT_EQ(veils.size(), c.shown ? 1u : 0u) << c.heat;
        if (!c.shown)
            continue;
        EXPECT_NEAR(veils[0].Alpha(), c.alpha, 0.1f) << c.heat;
        EXPECT_FLOAT_EQ(veils[0].Right() - veils[0].Left(), 1280.0f);
        EXPECT_FLOAT_EQ(veils[0].Bottom() - veils[0].Top(), 720.0f);
    }
}

TEST_F(Overlay, LowHealthDrivesTheRedVeil)
{
    const struct {
        float health, maximum, veil;
    } cases[] = {
        {10.0f, 100.0f, 0.85f}, {19.9f, 100.0f, 0.85f}, {30.0f, 100.0f, 0.35f},
        {50.0f, 100.0f, 0.0f},  {0.0f, 0.0f, 0.85f},    {5.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        overlay->ResetInGameOverlay();
        SetHealth(c.health, c.maximum);
        for (int i = 0; i < 300; ++i)
            DrawAfter(kFrame);
        EXPECT_NEAR(overlay->GetCriticalVeil(), c.veil, 0.001f) << c.health << " of " << c.maximum;
        // Unlike the cold veil, this one is recorded even at level 0. Its drawn alpha may stray
        // from the level by up to 0.11, while the level itself must settle within 0.001.
        ASSERT_EQ(BatchesOf(kCritical).size(), 1u);
        EXPECT_NEAR(BatchesOf(kCritical)[0].Alpha(), c.veil, 0.11f) << c.health << " of " << c.maximum;
    }
}

namespace {

// An actor with a health and no maximum of any kind.
class HealthOnlyActor : public GameActor {
    TESSALY_CLASS(HealthOnlyActor)

public:
    void RegisterMembers(const char* key) override
    {
        GameActor::RegisterMembers(key);
        // The bar knows nothing of this test's class, so it can reach the health only through the
        // name declared here.
        Declare(key, "Health", Health);
    }
    float Health = 0.0f;
};

class HealthBars : public HUDSession {
protected:
    void RegisterMore() override
    {
        HUDSession::RegisterMore();
        // Without this, CreateByTypeKey could not make the actor by its name.
        RegisterPlugin<HealthOnlyActor>(root);
    }
    // The fill's width after drawing the actor's bar, 128 wide at (100, 50); -1 when no fill.
    static float FillWidth(GameActor* actor, float& u)
    {
        GUIGameActorHealth bar(actor, 128.0f, "");
        bar.position = {100.0f, 50.0f};
        bar.UpdateWorldGUI();
        Clear();
        bar.DrawWorldGUI();
        const auto backs = BatchesOf("gui/ingame/gui_boss_health.png");
        const auto fills = BatchesOf("gui/ingame/gui_boss_health_bar.png");
        // An empty bar still records a fill of width 0, so -1 stands apart from it; u is left
        // untouched in this case.
        if (backs.size() != 1 || fills.size() != 1)
            return -1.0f;
        // The back is 132 wide, reaching 2 units past the 128 wide fill on either side.
        EXPECT_FLOAT_EQ(backs[0].Left(), 98.0f);
        EXPECT_FLOAT_EQ(backs[0].Right(), 230.0f);
        EXPECT_FLOAT_EQ(backs[0].Bottom() - backs[0].Top(), 36.0f);
        EXPECT_FLOAT_EQ(fills[0].Left(), 100.0f);
        EXPECT_FLOAT_EQ(fills[0].Top(), 50.0f);
        // The texture coordinate at the fill's right edge, which shows whether the picture is cut
        // or squeezed.
        u = fills[0].vertices[1].u;
        return fills[0].Right() - fills[0].Left();
    }
};

} // namespace

TEST_F(HealthBars, TheFillIsCutToTheShareOfHealthLeft)
{
    auto* mapActor = static_cast<MapActor*>(Plugins::CreateByTypeKey("MapActor"));
    auto* character = static_cast<Character*>(Plugins::CreateByTypeKey("Character"));
    auto* plain = static_cast<HealthOnlyActor*>(Plugins::CreateByTypeKey("HealthOnlyActor"));
    ASSERT_TRUE(mapActor && character && plain);
    const struct {
        GameActor* actor;
        float health, maximum;
        float width;
    } cases[] = {
        {mapActor, 30.0f, 120.0f, 32.0f},   // "InitialHealth" is the maximum
        {mapActor, 200.0f, 120.0f, 128.0f}, // above the maximum: full
        {mapActor, -5.0f, 120.0f, 0.0f},    // negative: empty
        {mapActor, 5.0f, 0.0f, 128.0f},     // no maximum, some health: full
        {character, 25.0f, 50.0f, 64.0f},   // a character's own maximum
        {plain, 0.5f, 0.0f, 64.0f},         // neither: a maximum of 1
        {plain, 3.0f, 0.0f, 128.0f},
    };
    // Each kind of actor takes its health its own way; the plain one has nowhere to put a maximum,
    // so the 0 in its rows is not used.
    for (const auto& c : cases) {
        if (c.actor == mapActor) {
            mapActor->InitialHealth = c.maximum;
            mapActor->Health = c.health;
        } else if (c.actor == character) {
            SValue args[2] = {SValue(c.health), SValue(c.maximum)};
            character->SetHealth_f(2, args);
        } else {
            plain->Health = c.health;
        }
        float u = 0.0f;
        EXPECT_FLOAT_EQ(FillWidth(c.actor, u), c.width) << c.actor->GetTypeName() << " " << c.health;
        // For 30 of 120 the fill is 32 wide and u is 0.25: the texture is cut at the same share as
        // the width.
        EXPECT_FLOAT_EQ(u, c.width / 128.0f) << c.actor->GetTypeName() << " " << c.health;
    }
    // The casts give the list one element type, which three different pointer types would not.
    for (GameActor* actor : {static_cast<GameActor*>(mapActor), static_cast<GameActor*>(character),
                             static_cast<GameActor*>(plain)})
        actor->Delete();
}

TEST_F(HealthBars, AnActorWithoutHealthDrawsNoBar)
{
    auto* actor = static_cast<GameActor*>(Plugins::CreateByTypeKey("GameActor"));
    ASSERT_NE(actor, nullptr);
    float u = 0.0f;
    EXPECT_EQ(FillWidth(actor, u), -1.0f);
    // -1 alone could also mean a back without a fill; no batches at all proves that nothing was
    // drawn.
    EXPECT_TRUE(g_batches.empty());
    actor->Delete();
}

namespace {

class OverlayInPlay : public WithHUDRecording<GamePlayers> {};

} // namespace

TEST_F(OverlayInPlay, EnteringPlayClearsTheOverlay)
{
    GUIInGame* overlay = game->GetGUI()->GetInGameOverlay();
    // A thousand seconds cannot run out during the test, so an empty list afterwards means that
    // entering play cleared it.
    overlay->AddDamageIndicator(0.0f, 1000.0f);
    PlayAsLocalPlayer(GM_COOPERATIVE);
    EXPECT_TRUE(overlay->GetIndicators().empty());
}
