// The player's aim in play on the sample level: the mouse cursor seen through the game camera, the
// crosshair that follows it (or stands ahead of a pad player), the player turning toward it, and
// what the crosshair is made of.

#include "tests/game/players/PlayerControlFixture.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/PhysicCharacter.h"
#include "engine/render/Material.h"
#include "engine/resource/Actor.h"
#include "engine/runtime/input/InputServices.h"

namespace {

// Half the depth of the sample's static obstacle box.
constexpr float kObstacleHalfDepth = 2.0f;

// The signed angle from heading `from` to heading `to`, in degrees within (-180, 180].
float HeadingDelta(float from, float to)
{
    float delta = std::fmod(to - from, 360.0f);
    if (delta > 180.0f)
        delta -= 360.0f;
    if (delta <= -180.0f)
        delta += 360.0f;
    return delta;
}

// The heading (degrees from +z toward +x) of the ground direction from `from` to `to`.
float HeadingTo(const Vector3& from, const Vector3& to)
{
    return std::atan2(to.x - from.x, to.z - from.z) * 57.29578f;
}

float GroundDistance(const Vector3& a, const Vector3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

} // namespace

class PlayerAiming : public PlayerControl {
protected:
    // Play with the sample model "scout", so that the player's actions run.
    void PlayWithAModel()
    {
        Play();
        Scriptable::SetAttributeValue(SValue("scout"), player, "Model", 0);
        ASSERT_NE(player->Model, nullptr);
        ASSERT_NE(Crosshair(), nullptr);
    }
    // The cursor moved through the event pump to the fractions (x, y) of the area it lives in
    // (the first and last rows are kept inside the window).
    static void MoveCursor(float x, float y)
    {
        int32_t width = 0;
        int32_t height = 0;
        GetMouseAreaSize(width, height);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = WindowId();
        e.motion.x = int32_t(float(width) * x);
        e.motion.y = std::clamp(int32_t(float(height) * y), 1, height - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    Entity* Crosshair() const { return player->GetCrosshair(); }
    // Frames until the player faces its crosshair within a degree.
    bool TurnTowardTheCrosshair()
    {
        return FramesUntil(
            [this] { return std::fabs(HeadingDelta(player->GetHeading(), HeadingTo(player->Pos, Crosshair()->Pos))) < 1.0f; },
            kFrame);
    }
    // The ground distance the player walks in 1 s of W held (after a frame to start walking).
    float WalkOneSecond()
    {
        PushKey(SDLK_w, SDL_SCANCODE_W, true);
        Frames(1);
        const Vector3 before = player->Pos;
        Frames(60);
        const float walked = GroundDistance(player->Pos, before);
        PushKey(SDLK_w, SDL_SCANCODE_W, false);
        Frames(2);
        return walked;
    }
};

TEST_F(PlayerAiming, TheCursorAtTheTopPutsTheCrosshairAheadAndAtTheBottomBehindForABackwardWalk)
{
    PlayWithAModel();
    MoveCursor(0.5f, 0.0f);
    Frames(2);
    EXPECT_GT(Crosshair()->Pos.z - player->Pos.z, 5.0f);
    EXPECT_NEAR(Crosshair()->Pos.x - player->Pos.x, 0.0f, 0.05f);
    EXPECT_TRUE(Crosshair()->IsActive());
    ASSERT_TRUE(TurnTowardTheCrosshair());
    const float forward = WalkOneSecond();
    EXPECT_NEAR(forward, player->Speed * 1.0f, player->Speed * 0.1f);

    MoveCursor(0.5f, 1.0f);
    Frames(2);
    EXPECT_LT(Crosshair()->Pos.z - player->Pos.z, -1.0f);
    ASSERT_TRUE(TurnTowardTheCrosshair());
    EXPECT_NEAR(WalkOneSecond(), forward * 0.7f, forward * 0.7f * 0.1f);
}

TEST_F(PlayerAiming, AStillPlayerTurnsTowardTheCrosshairUnderTheCursorAtTheCentre)
{
    PlayWithAModel();
    // The hero's loadout taken away, the weapon switch it started over: a player without a weapon.
    Inventory* inventory = player->GetInventory();
    ASSERT_NE(inventory, nullptr);
    inventory->SetSecondarySlot(0, -1);
    inventory->SetSecondarySlot(1, -1);
    player->SetWeaponValue(SValue(), 0);
    Frames(60);
    ASSERT_EQ(dynamic_cast<WeaponInstance*>(player->Weapon), nullptr);
    MoveCursor(0.5f, 0.5f);
    Frames(1);
    const float dt = float(kFrame);
    bool limited = false;
    bool proportional = false;
    for (int frame = 0; frame < 200 && !(limited && proportional); ++frame) {
        const float heading = player->GetHeading();
        const float angle = HeadingDelta(heading, HeadingTo(player->Pos, Crosshair()->Pos));
        Frame(kFrame);
        const float turned = HeadingDelta(heading, player->GetHeading());
        const float limit = player->TurnRate * dt;
        ASSERT_LE(std::fabs(turned), limit + 1e-3f) << frame;
        if (std::fabs(angle) * 0.4f < limit * 0.95f && std::fabs(angle) > 0.5f) {
            EXPECT_NEAR(turned, angle * 0.4f, std::fabs(angle) * 0.02f) << frame;
            proportional = true;
        } else if (std::fabs(angle) * 0.4f > limit * 1.05f) {
            EXPECT_NEAR(std::fabs(turned), limit, 1e-3f) << frame;
            EXPECT_GT(turned * angle, 0.0f) << frame;
            limited = true;
        }
    }
    EXPECT_TRUE(limited);
    EXPECT_TRUE(proportional);

    const Vector3 offset = Crosshair()->Pos - player->Pos;
    EXPECT_NEAR(offset.x, 0.0f, 1e-2f);
    EXPECT_NEAR(offset.y, 1.0f, 1e-2f);
    EXPECT_NEAR(offset.z, -1.0f, 1e-2f);
    EXPECT_TRUE(Crosshair()->IsActive());
    EXPECT_NEAR(HeadingDelta(player->GetHeading() + 180.0f, Crosshair()->GetYaw()), 0.0f, 0.5f);
    EXPECT_EQ(player->GetTrackedPosition().z, Crosshair()->Pos.z);
}

// A script's aim holds while the pointer rests where it was; the pointer's next move aims again.
TEST_F(PlayerAiming, AScriptsAimHoldsUntilThePointerMoves)
{
    PlayWithAModel();
    MoveCursor(0.5f, 0.0f);
    Frames(2);
    EXPECT_GT(player->GetTargetPos().z - player->Pos.z, 5.0f);

    const Vector3 scripted = player->Pos + Vector3{-10.0f, 0.0f, 0.0f};
    SValue point(scripted);
    player->AimAt_f(1, &point);
    Frames(3);
    EXPECT_EQ(player->GetTargetPos().x, scripted.x);
    EXPECT_EQ(player->GetTargetPos().z, scripted.z);

    MoveCursor(0.5f, 1.0f);
    Frames(2);
    EXPECT_LT(player->GetTargetPos().z - player->Pos.z, -1.0f);
}

TEST_F(PlayerAiming, APadPlayersCrosshairIsHiddenAheadByTheLeftTriggerAndFadesBeyondTheWeaponsRange)
{
    Play();
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    ASSERT_EQ(player->SetWeaponSlot(shotgun, 1, false), 1);
    platform::PadState state;
    state.buttons = platform::PAD_A;
    pad.Set(state);
    ASSERT_TRUE(PadTakesOver());
    auto* mesh = dynamic_cast<MeshResourceInstance*>(static_cast<Actor*>(Crosshair())->Resource[0]);
    ASSERT_NE(mesh, nullptr);
    const struct {
        uint8_t trigger;
        float distance;
        float alpha;
    } cases[] = {{0, 5.0f, 1.0f}, {255, 12.0f, 0.5f}};
    for (const auto& c : cases) {
        state = {};
        state.leftTrigger = c.trigger;
        pad.Set(state);
        Frames(3);
        const Vector2 forward = player->GetPlanarForward();
        const Vector3 offset = Crosshair()->Pos - player->Pos;
        EXPECT_NEAR(offset.x, forward.x * c.distance, 1e-3f) << int(c.trigger);
        EXPECT_NEAR(offset.z, forward.y * c.distance, 1e-3f) << int(c.trigger);
        EXPECT_FALSE(Crosshair()->IsActive());
        ASSERT_NE(mesh->GetMaterialInstance(), nullptr);
        EXPECT_EQ(Scriptable::GetAttributeValue(mesh->GetMaterialInstance(), "Alpha", 0).ToFloat(), c.alpha) << int(c.trigger) << " against range " << shotgun->Range;
    }
}

TEST_F(PlayerAiming, TheCrosshairIsMadeOnEnableAndRemovedWithThePlayer)
{
    Play();
    EXPECT_EQ(player->JoystickAssistAngle, game->JoystickAssistAngle);
    EXPECT_EQ(player->JoystickAssistAngle, 10.0f);
    EXPECT_TRUE(player->Interactuable);
    auto* crosshair = dynamic_cast<Actor*>(Crosshair());
    ASSERT_NE(crosshair, nullptr);
    EXPECT_EQ(std::string(crosshair->GetName().c_str()), "Reticle/" + std::string(player->GetName().c_str()));
    EXPECT_EQ(crosshair->ActivationType, uint32_t(Entity::ACTIVATION_MANUAL));
    EXPECT_FALSE(crosshair->IsSaveableFlag());
    EXPECT_EQ(MainScene().FindObject(crosshair->GetName().c_str()), crosshair);
    auto* mesh = dynamic_cast<MeshResourceInstance*>(crosshair->Resource[0]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(std::string(mesh->GetMaster()->GetName().c_str()), "gui/Player_Crosshair");
    const ResourceInstance* material = mesh->Material;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(std::string(material->GetMaster()->GetName().c_str()), "reticle");
    // The crosshair's material is the game's surface material: its instance shows the crosshair
    // through what hides it, in its grey.
    EXPECT_STREQ(material->GetMaster()->GetTypeKey(), "QuorlMaterial");
    MaterialInstance* values = mesh->GetMaterialInstance();
    ASSERT_NE(values, nullptr);
    EXPECT_TRUE(Scriptable::GetAttributeValue(values, "RenderOccluded", 0).ToBool());
    EXPECT_EQ(Scriptable::GetAttributeValue(values, "RenderOccludedColor", 0).ToVector3().x, 0.75f);

    // The player leaves (the session soon spawns a new one, with a crosshair of its own).
    const uint32_t serial = crosshair->GetSerial();
    DieAndLeave(player);
    EXPECT_TRUE(FramesUntil([&] { return MainScene().FindObjectById(serial) == nullptr; }));
}

TEST_F(PlayerAiming, TheAimPointTakesAnEnemyAheadOnTheAimingPlaneAtTheMuzzlesHeightAboveItsFeet)
{
    PlayWithAModel();
    MoveCursor(0.5f, 0.0f);
    Frames(2);
    ASSERT_TRUE(TurnTowardTheCrosshair());
    Run("local e = gSceneManager.Create('target', 'Character')\ne.NetworkID = 41\ne.TeamID = 0");
    ASSERT_TRUE(FramesUntil([] { return Map::GetGameActor(41) != nullptr; }));
    auto* enemy = dynamic_cast<Character*>(Map::GetGameActor(41));
    ASSERT_NE(enemy, nullptr);
    const float playerFeet = player->Pos.y - player->m_modelOffset.y;
    const float muzzleAboveFeet = player->Pos.y + 1.0f - playerFeet;
    const struct {
        float across, ahead;
        bool aimed;
    } cases[] = {{0.0f, 8.0f, true}, {0.05f, 6.0f, true}, {3.0f, 8.0f, false}, {0.0f, -4.0f, false}};
    for (const auto& c : cases) {
        const Vector2 forward = player->GetPlanarForward();
        const Vector3 at{player->Pos.x + forward.x * c.ahead + forward.y * c.across, player->Pos.y,
                         player->Pos.z + forward.y * c.ahead - forward.x * c.across};
        enemy->SetPosition(at);
        Frames(1);
        const Vector3 feet{enemy->Pos.x + enemy->m_modelOffset.x, enemy->Pos.y - enemy->m_modelOffset.y,
                           enemy->Pos.z + enemy->m_modelOffset.z};
        const Vector2 now = player->GetPlanarForward();
        const Vector3 expected = c.aimed ? Vector3{feet.x, feet.y + muzzleAboveFeet, feet.z}
                                         : player->Pos + Vector3{now.x, 0.0f, now.y} * 100.0f;
        const Vector3 aim = player->GetAimPoint();
        EXPECT_NEAR(aim.x, expected.x, 1e-2f) << c.across << ", " << c.ahead;
        EXPECT_NEAR(aim.y, expected.y, 1e-2f) << c.across << ", " << c.ahead;
        EXPECT_NEAR(aim.z, expected.z, 1e-2f) << c.across << ", " << c.ahead;
    }
}

TEST_F(PlayerAiming, HoldingTheLeftButtonOnACreatureEightUnitsAheadShootsItThreeTimesAtTheWeaponsPaceAndItDies)
{
    PlayWithAModel();
    Weapon* pistol = WeaponManager::Instance()->FindWeaponByName("Desert_Eagle");
    ASSERT_NE(pistol, nullptr);
    ASSERT_EQ(player->SetWeaponSlot(pistol, 0, false), 0);
    // The cursor row whose pick lands 8 units ahead.
    float row = 0.5f;
    for (; row > 0.0f; row -= 0.01f) {
        MoveCursor(0.5f, row);
        Frames(2);
        if (player->GetTargetPos().z - player->Pos.z >= 8.0f)
            break;
    }
    ASSERT_TRUE(TurnTowardTheCrosshair());
    const Vector3 post = player->GetTargetPos();
    ASSERT_NEAR(post.z - player->Pos.z, 8.0f, 0.5f);
    Run("local e = gSceneManager.Create('target', 'Character')\ne.NetworkID = 41\ne.TeamID = 0\n"
        "e.Model = 'characters/walker'");
    ASSERT_TRUE(FramesUntil([] { return Map::GetGameActor(41) != nullptr; }));
    auto* creature = dynamic_cast<Character*>(Map::GetGameActor(41));
    ASSERT_NE(creature, nullptr);
    creature->Health = 30.0f;
    creature->SetPosition(post);
    ASSERT_TRUE(AppearanceEnds());
    // A wall touching its back: the physics that moves characters in the ground plane stops its
    // knock-back there, within the frame, before the shot of that frame meets it.
    auto* controller = dynamic_cast<PhysicCharacterInstance*>(creature->PhysicBody);
    ASSERT_NE(controller, nullptr);
    const float wallZ = post.z + kObstacleHalfDepth + controller->Size.x * 0.5f;
    Run(("local w = gSceneManager.Create('wall', 'Actor')\nw.Pos = '(" + std::to_string(post.x) + ",0," +
         std::to_string(wallZ) + ")'\nw.Resource[0] = gPhysicManager['Adaptables/Body/Obstacle']")
            .c_str());
    Frames(2);
    RequestRecording requests;
    PushClick(true);
    // Each hit knocks it back: it is held on its post, as the wall does.
    std::vector<int> hitFrames;
    float health = creature->Health;
    for (int frame = 0; frame < 240 && health > 0.0f; ++frame) {
        creature->SetPosition(post);
        Frame(kFrame);
        if (creature->Health != health) {
            health = creature->Health;
            hitFrames.push_back(frame);
        }
    }
    PushClick(false);
    Frames(1);
    ASSERT_FALSE(requests.Of(player, Actions::ACTION_SHOOT).empty());
    EXPECT_EQ(requests.Of(player, Actions::ACTION_SHOOT)[0].words[1], Actions::IntegerWord(pistol->NetworkID));
    ASSERT_EQ(hitFrames.size(), 3u);
    EXPECT_EQ(health, 0.0f);
    EXPECT_TRUE(creature->m_dead);
    for (std::size_t i = 1; i < hitFrames.size(); ++i)
        EXPECT_NEAR(hitFrames[i] - hitFrames[i - 1], 18, 1) << i;  // 0.3 s at 60 frames a second
}
