// The playable player: movement keys, the pad's dead zone, device switching, the pause and the
// weapon slots, in play on the sample level.

#include "tests/game/core/PlayerControlFixture.h"

// Each case presses its keys, lets the player walk, compares the direction and releases them
// again. In the expected vector x is right and y is forward, which on the ground are world x and
// z.
TEST_F(PlayerControl, TheMovementKeysMoveAlongTheCameraGroundAxes)
{
    Play();
    struct Case {
        std::vector<std::pair<SDL_Keycode, SDL_Scancode>> keys;
        Vector2 expected;
    };
    // The last case holds D and A together: the result is full left, not a standstill, so A wins
    // over D.
    const Case cases[] = {
        {{{SDLK_w, SDL_SCANCODE_W}}, {0.0f, 1.0f}},
        {{{SDLK_s, SDL_SCANCODE_S}}, {0.0f, -1.0f}},
        {{{SDLK_a, SDL_SCANCODE_A}}, {-1.0f, 0.0f}},
        {{{SDLK_d, SDL_SCANCODE_D}}, {1.0f, 0.0f}},
        {{{SDLK_d, SDL_SCANCODE_D}, {SDLK_a, SDL_SCANCODE_A}}, {-1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        for (const auto& [key, code] : c.keys)
            PushKey(key, code, true);
        Frames(2);
        // Taken after two frames with the keys down. The distance is later projected on the
        // expected direction, so that one check serves every case: walking back by 1 along z gives
        // -1 times -1, which is above 0.1.
        const Vector3 before = player->Pos;
        Frames(10);
        const Vector2 move = MoveDirection();
        EXPECT_NEAR(move.x, c.expected.x, 1e-4f) << c.keys.size() << " keys";
        EXPECT_NEAR(move.y, c.expected.y, 1e-4f);
        // The player went that way (both ground axes agree in sign with the direction).
        EXPECT_GT((player->Pos.x - before.x) * c.expected.x + (player->Pos.z - before.z) * c.expected.y, 0.1f);
        // Released before the next case, whose keys would otherwise add to these.
        for (const auto& [key, code] : c.keys)
            PushKey(key, code, false);
        Frames(2);
        EXPECT_EQ(MoveDirection().x, 0.0f);
        EXPECT_EQ(MoveDirection().y, 0.0f);
    }
    // The camera keeps 20 above and 20 behind the player.
    const Camera* camera = game->GetGameCamera();
    // Behind means towards negative z, opposite to the way W moves the player.
    EXPECT_NEAR(camera->Pos.y - player->Pos.y, 20.0f, 1e-3f);
    EXPECT_NEAR(camera->Pos.z - player->Pos.z, -20.0f, 1e-3f);
}

TEST_F(PlayerControl, ThePadsDeadZoneAndTheRightStickAtRest)
{
    Play();
    platform::PadState state;
    // The stick cases need the pad as the active device, and a button press makes it so. Device 0
    // is the pad; it stays active after the button is released.
    state.buttons = platform::PAD_A;
    pad.Set(state);
    ASSERT_TRUE(FramesUntil([this] { return player->GetInput()->device == 0; }));
    pad.Set(platform::PadState{});
    // The facing direction before any stick moves. The right stick stays at rest in all cases, so
    // walking, even backwards, must not turn the player.
    const Vector2 forward = player->GetPlanarForward();
    // The border value 8000 still counts as rest, on both sides. One step further, 8001, already
    // gives the full length of 1: the direction is normalised and does not grow with the stick.
    const struct {
        int16_t stick;
        float length;
    } cases[] = {{8000, 0.0f}, {-8000, 0.0f}, {8001, 1.0f}, {-20000, 1.0f}};
    for (const auto& c : cases) {
        state = {};
        state.leftY = c.stick;
        pad.Set(state);
        Frames(2);
        const Vector2 move = MoveDirection();
        EXPECT_NEAR(std::sqrt(move.x * move.x + move.y * move.y), c.length, 1e-4f) << c.stick;
        const Vector2 facing = player->GetActionSet().m_facingDirection;
        EXPECT_NEAR(facing.x, forward.x, 1e-3f);
        EXPECT_NEAR(facing.y, forward.y, 1e-3f);
    }
}

TEST_F(PlayerControl, TheDeviceSwitchesToThePadByItsButtonsAndBackByTheMouseOrAnUnplug)
{
    Play();
    platform::PadState state;
    // A pad that is connected but untouched must not take over from the keyboard.
    pad.Set(state);
    Frames(2);
    EXPECT_EQ(player->GetInput()->device, kKeyboardDevice);
    state.buttons = platform::PAD_A;
    pad.Set(state);
    ASSERT_TRUE(FramesUntil([this] { return player->GetInput()->device == 0; }));
    EXPECT_TRUE(HasNotice("Joystick ON"));
    EXPECT_EQ(game->GetSlot(game->GetLocalSlotIndex()).inputDevice, 0);
    // The button is let go before the click, so that the mouse is the only device in use when the
    // switch back is checked.
    pad.Set(platform::PadState{});
    Frames(2);
    PushClick(true);
    Frames(1);
    PushClick(false);
    Frames(1);
    EXPECT_EQ(player->GetInput()->device, kKeyboardDevice);
    EXPECT_TRUE(HasNotice("Joystick OFF"));
    // `state` still holds the pressed button, so this brings the pad back before it is unplugged.
    pad.Set(state);
    ASSERT_TRUE(FramesUntil([this] { return player->GetInput()->device == 0; }));
    pad.present = false;
    ASSERT_TRUE(FramesUntil([this] { return player->GetInput()->device == kKeyboardDevice; }));
    EXPECT_TRUE(HasNotice("Joystick disconnected"));
    EXPECT_EQ(game->GetSlot(game->GetLocalSlotIndex()).inputDevice, kKeyboardDevice);
}

TEST_F(PlayerControl, APauseStopsInputAndTheFirstFrameAfterItIsSkipped)
{
    Play();
    PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    Frames(2);
    PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false);
    Frames(1);
    EXPECT_TRUE(game->IsPaused());
    EXPECT_TRUE(GamePhysics::IsPaused());
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 0.0f);
    EXPECT_TRUE(player->GetInput()->skip);
    // Pressed during the pause and held past its end. The first frame after the pause only clears
    // `skip` and leaves the player standing; the second one reads the key.
    PushKey(SDLK_w, SDL_SCANCODE_W, true);
    Frames(2);
    Run("gGame.Paused = false");
    Frame(kFrame);
    EXPECT_FALSE(player->GetInput()->skip);
    EXPECT_EQ(MoveDirection().y, 0.0f);  // the skipped frame
    Frame(kFrame);
    EXPECT_NEAR(MoveDirection().y, 1.0f, 1e-4f);
    PushKey(SDLK_w, SDL_SCANCODE_W, false);
}

TEST_F(PlayerControl, WeaponSlotsRefuseEverySlotOutsideTheTwoAndEquipIntoTheOthers)
{
    Play();
    WeaponManager& weapons = *WeaponManager::Instance();
    Weapon* shotgun = weapons.FindWeaponByName("Shotgun");
    ASSERT_NE(shotgun, nullptr);
    Inventory& inventory = *player->GetInventory();
    // Kept to show that the refused calls below leave both slots as they were. The valid slots are
    // 0 and 1, so -1 and 2 test the nearest values outside.
    const int32_t before[2] = {inventory.GetSecondarySlot(0), inventory.GetSecondarySlot(1)};
    for (int32_t slot : {-1, 2, 5, -7})
        EXPECT_EQ(player->SetWeaponSlot(shotgun, slot, false), -1) << slot;
    EXPECT_EQ(player->SetWeaponSlot(nullptr, 1, false), -1);
    EXPECT_EQ(inventory.GetSecondarySlot(0), before[0]);
    EXPECT_EQ(inventory.GetSecondarySlot(1), before[1]);

    EXPECT_EQ(player->SetWeaponSlot(shotgun, 1, true), 1);  // kept: nothing equipped
    EXPECT_EQ(inventory.GetSecondarySlot(1), shotgun->GetWeaponId());
    // The same weapon in the same slot again, this time with the flag off: it is now also put in
    // the player's hands.
    EXPECT_EQ(player->SetWeaponSlot(shotgun, 1, false), 1);
    const auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetWeapon(), shotgun);
    EXPECT_EQ(player->GetCurrentWeaponSlot(), 1);
    ASSERT_NE(inventory.GetAmmo(shotgun->GetWeaponId()), nullptr);
    // From slot 1 the search comes round to slot 0, and gives -1 when that slot is empty.
    EXPECT_EQ(player->GetNextWeaponSlot(), inventory.GetSecondarySlot(0) >= 0 ? 0 : -1);
}

TEST_F(PlayerControl, AWeaponWithoutAmmunitionLeavesTheInventoryAndAnEmptyClipWithAReserveStays)
{
    Play();
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    ASSERT_EQ(player->SetWeaponSlot(shotgun, 1, false), 1);
    Inventory& inventory = *player->GetInventory();
    AmmoRecord* ammo = inventory.GetAmmo(shotgun->GetWeaponId());
    ASSERT_NE(ammo, nullptr);
    // An empty clip alone is no reason to drop the weapon while the reserve still holds rounds.
    ammo->clip = 0;
    ammo->reserve = 20;
    Frames(2);
    EXPECT_NE(inventory.GetAmmo(shotgun->GetWeaponId()), nullptr);
    EXPECT_EQ(inventory.GetSecondarySlot(1), shotgun->GetWeaponId());
    // Fetched again, since the frames in between ran the inventory's own logic.
    ammo = inventory.GetAmmo(shotgun->GetWeaponId());
    ammo->clip = 0;
    ammo->reserve = 0;
    // With clip and reserve both at 0, one frame removes the ammunition record and sets the slot
    // to -1.
    Frames(1);
    EXPECT_EQ(inventory.GetAmmo(shotgun->GetWeaponId()), nullptr);
    EXPECT_EQ(inventory.GetSecondarySlot(1), -1);
}
