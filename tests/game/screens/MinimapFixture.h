// The minimap's harness on the recording device at 1920 x 1080 (the HUD's design size, where a unit
// is a pixel): the level "mission" in play with
// the local player at the origin, the minimap alone under the screen holder's root, a camera of the
// test's (turned by a yaw it gives) as the scene's camera, and the mission's guard (the target of
// its one selected objective) standing at (100, 0, 0); and the icons a frame drew.
#pragma once
#include "HUDFixture.h"
#include "ObjectiveFixture.h"

#include "engine/resource/Camera.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/players/Player.h"
#include "game/screens/GUIMinimap.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace MinimapTest {

constexpr const char* kIconFile = "gui/ingame/minimap_icons.png";
constexpr const char* kFrameFile = "gui/ingame/minimap_frame.png";
// The frame's centre at 1920 x 1080, and the pixels of a world unit across and down.
constexpr float kCentreX = 1833.5f;
constexpr float kCentreY = 994.0f;
constexpr float kAcross = 500.0f / 133.0f;
constexpr float kDown = 500.0f / 132.0f;
const Tessaly::Vector3 kGuardPlace{100.0f, 0.0f, 0.0f};

// One icon a frame drew: its cell, its centre and its colour (packed as the device packs it).
struct Icon {
    int column, row;
    float x, y;
    uint32_t color;
};

inline std::vector<Icon> DrawnIcons()
{
    std::vector<Icon> icons;
    for (const HUDTest::DrawnBatch& batch : HUDTest::BatchesOf(kIconFile))
        icons.push_back({int(std::lround(batch.vertices[0].u * 8.0f)), int(std::lround(batch.vertices[0].v * 3.0f)),
                         (batch.Left() + batch.Right()) / 2, (batch.Top() + batch.Bottom()) / 2,
                         batch.vertices[0].color});
    return icons;
}

// The icons of that cell drawn within half a pixel of (x, y).
inline std::vector<Icon> IconsAt(int column, int row, float x, float y)
{
    std::vector<Icon> found;
    for (const Icon& icon : DrawnIcons())
        if (icon.column == column && icon.row == row && std::fabs(icon.x - x) < 0.5f && std::fabs(icon.y - y) < 0.5f)
            found.push_back(icon);
    return found;
}

// The icons drawn, for a failure's message.
inline std::string DescribeIcons()
{
    std::string text;
    for (const Icon& icon : DrawnIcons())
        text += "(" + std::to_string(icon.column) + ", " + std::to_string(icon.row) + ") at " + std::to_string(icon.x) +
                ", " + std::to_string(icon.y) + "; ";
    return text;
}

// The batches the level's image was drawn in.
inline std::vector<HUDTest::DrawnBatch> LevelImageBatches()
{
    std::vector<HUDTest::DrawnBatch> found;
    for (const HUDTest::DrawnBatch& batch : HUDTest::g_batches)
        if (batch.texture.rfind("_talvex/minimap_", 0) == 0)
            found.push_back(batch);
    return found;
}

// Red, green, blue and alpha of a packed vertex colour (alpha high, then red, green, blue).
inline Tessaly::Vector4 Unpack(uint32_t color)
{
    return {float((color >> 16) & 0xff) / 255.0f, float((color >> 8) & 0xff) / 255.0f, float(color & 0xff) / 255.0f,
            float(color >> 24) / 255.0f};
}

// The hero's player in slot 1 (network id 4001), placed at `place` after the frame `frame` runs.
inline Player* EnterSecondPlayer(Game& game, int32_t hero, const Tessaly::Vector3& place,
                                 const std::function<void()>& frame)
{
    SpawnData data;
    data.playerType = hero;
    data.networkId = 4001;
    EXPECT_EQ(game.SpawnPlayer(1, data), 4001);
    frame();
    Player* player = game.GetSlot(1).GetPlayer();
    if (player)
        player->SetPosition(place);
    return player;
}

// `Session` is the objectives harness or one built on it.
template <typename Session>
class MinimapOverMissionOf : public Session {
protected:
    static constexpr double kFrame = 1.0 / 60.0;

    void SetUp() override
    {
        Session::SetUp();
        ASSERT_FALSE(this->HasFatalFailure());
        this->game->GameMode = GM_COOPERATIVE;
        this->LoadUntilTheWaitBegins("gGame.Load('mission')");
        ASSERT_FALSE(this->HasFatalFailure());
        this->PlayUntilTheWaitEnds();
        ASSERT_TRUE(this->FramesUntil([this] { return this->LocalPlayer() != nullptr; }));
        gui = this->game->GetGUI();
        minimap = static_cast<GUIMinimap*>(gui->GetMinimap());
        gui->GetRoot()->RemoveAllChildren();
        gui->GetRoot()->AddChild(minimap);
        this->LocalPlayer()->SetPosition({0.0f, 0.0f, 0.0f});
        TurnCamera(0.0f);
        auto* guardSpawner = dynamic_cast<CreatureSpawner*>(this->MainScene().FindObject("GuardSpawner"));
        ASSERT_NE(guardSpawner, nullptr);
        ASSERT_TRUE(this->GameSecondsUntil([&] { return !guardSpawner->GetLiveCreatures().empty(); }, 5.0));
        guard = guardSpawner->GetLiveCreatures()[0];
        guard->SetPosition(kGuardPlace);
        // The level's image and the minimap's textures loaded and drawn.
        ASSERT_TRUE(this->FramesUntil(
            [] { return !LevelImageBatches().empty() && ResourceLoader::Instance()->IsLoaderIdle(); }, kFrame));
    }
    // A camera of the test's as the scene's camera, turned by `yaw` degrees about the vertical.
    void TurnCamera(float yaw)
    {
        if (!camera) {
            camera = dynamic_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
            ASSERT_NE(camera, nullptr);
            camera->SetName(EngineString("MinimapTestCamera"));
            this->MainScene().AddObject(camera);
        }
        this->MainScene().SetCamera(camera);
        Quaternion turned;
        Quaternion::FromEuler(yaw, 0.0f, 0.0f, turned);
        camera->SetRotation(turned);
    }
    // One frame of 1/60 s, with what it drew alone kept.
    void DrawnFrame()
    {
        HUDTest::Clear();
        this->Frame(kFrame);
    }
    // A pickup of the item type at `place` in the main scene.
    PickupeableActor* EnterPickup(const char* name, const Vector3& place, uint32_t itemType, bool enabled)
    {
        auto* pickup = this->template Enter<PickupeableActor>(name);
        if (!pickup)
            return nullptr;
        pickup->ItemType = itemType;
        pickup->Enabled = enabled;
        pickup->SetPosition(place);
        return pickup;
    }
    Player* EnterSecondPlayer(int32_t hero, const Vector3& place)
    {
        return MinimapTest::EnterSecondPlayer(*this->game, hero, place, [this] { this->Frame(0.25); });
    }

    GameGUI* gui = nullptr;
    GUIMinimap* minimap = nullptr;
    Camera* camera = nullptr;
    Character* guard = nullptr;
};

class MinimapSession : public HUDTest::WithHUDRecording<Objectives> {
protected:
    void SetUp() override
    {
        WithHUDRecording::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SetBackBufferSize(&screen);
    }
    void TearDown() override
    {
        WithHUDRecording::TearDown();
        SetBackBufferSize(nullptr);
    }

    MenuTest::FixedBackBuffer screen{1920, 1080};
};

using MinimapOverMission = MinimapOverMissionOf<MinimapSession>;

// The sample scene "test" (which has no level) in play with the local player.
class MinimapSessionInPlay : public MinimapSession {
protected:
    void SetUp() override
    {
        MinimapSession::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        PlayAsLocalPlayer(GM_COOPERATIVE);
    }
};

} // namespace MinimapTest
