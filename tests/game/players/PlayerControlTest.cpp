// The playable player: movement keys, the pad's dead zone, device switching, the pause, the
// weapon slots, the requests of keys and buttons, the ground marker, the colours, the grenade
// events and the game camera node's lead by device, in play on the sample level.

#include "tests/game/players/PlayerControlFixture.h"

#include "engine/render/Material.h"
#include "game/render/QuorlMaterialInstance.h"

#include <limits>

TEST_F(PlayerControl, TheMovementKeysMoveAlongTheCameraGroundAxes)
{
    Play();
    struct Case {
        std::vector<std::pair<SDL_Keycode, SDL_Scancode>> keys;
        Vector2 expected;
    };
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
        const Vector3 before = player->Pos;
        Frames(10);
        const Vector2 move = MoveDirection();
        EXPECT_NEAR(move.x, c.expected.x, 1e-4f) << c.keys.size() << " keys";
        EXPECT_NEAR(move.y, c.expected.y, 1e-4f);
        // The player went that way (both ground axes agree in sign with the direction).
        EXPECT_GT((player->Pos.x - before.x) * c.expected.x + (player->Pos.z - before.z) * c.expected.y, 0.1f);
        for (const auto& [key, code] : c.keys)
            PushKey(key, code, false);
        Frames(2);
        EXPECT_EQ(MoveDirection().x, 0.0f);
        EXPECT_EQ(MoveDirection().y, 0.0f);
    }
    // Bound at speed 0, the camera takes its node's place in the next frame.
    PlaceNodeBehindThePlayer();
    Frame(kFrame);
    const Camera* camera = game->GetGameCamera();
    EXPECT_NEAR(camera->Pos.y - player->Pos.y, 20.0f, 1e-3f);
    EXPECT_NEAR(camera->Pos.z - player->Pos.z, -20.0f, 1e-3f);
}

TEST_F(PlayerControl, TheSamplePlayerWearsItsModelAndRunsItsIdleAndItsWalk)
{
    Play();
    auto* model = dynamic_cast<Tessaly::SkinModelInstanceCal*>(player->GetSkinModel());
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetMaster()->GetName().c_str(), "scout");
    Frames(2);
    EXPECT_TRUE(player->GetActionSet().IsRunning(Actions::ACTION_IDLE));
    EXPECT_FALSE(player->GetActionSet().IsRunning(Actions::ACTION_MOVE));

    PushKey(SDLK_w, SDL_SCANCODE_W, true);
    Frames(10);
    EXPECT_TRUE(player->GetActionSet().IsRunning(Actions::ACTION_MOVE));
    // One of the four walks of the default pose (animations 20 to 23) is blended in.
    bool walking = false;
    for (const Tessaly::AnimationChannel& channel : model->GetChannels())
        walking = walking || (channel.Composition == 2 && channel.AnimationId >= 20 && channel.AnimationId <= 23);
    EXPECT_TRUE(walking);
    PushKey(SDLK_w, SDL_SCANCODE_W, false);
    Frames(30);
    EXPECT_FALSE(player->GetActionSet().IsRunning(Actions::ACTION_MOVE));
    EXPECT_TRUE(player->GetActionSet().IsRunning(Actions::ACTION_IDLE));
}

TEST_F(PlayerControl, ThePadsDeadZoneAndTheRightStickAtRest)
{
    Play();
    platform::PadState state;
    state.buttons = platform::PAD_A;
    pad.Set(state);
    ASSERT_TRUE(PadTakesOver());
    pad.Set(platform::PadState{});
    const Vector2 forward = player->GetPlanarForward();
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
    // The dead zone comes off both sides alike: a diagonal push (-20000, 20000) moves at 45 degrees
    // between the pad's forward and right directions.
    const auto push = [&](int16_t x, int16_t y) {
        state = {};
        state.leftX = x;
        state.leftY = y;
        pad.Set(state);
        Frames(2);
        return MoveDirection();
    };
    const Vector2 padForward = push(0, 20000);
    const Vector2 padRight = push(20000, 0);
    const Vector2 diagonal = push(-20000, 20000);
    const float alongForward = diagonal.x * padForward.x + diagonal.y * padForward.y;
    const float alongRight = diagonal.x * padRight.x + diagonal.y * padRight.y;
    EXPECT_NEAR(alongForward, std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(alongRight, -std::sqrt(0.5f), 1e-3f);
}

TEST_F(PlayerControl, TheDeviceSwitchesToThePadByItsButtonsAndBackByTheMouseOrAnUnplug)
{
    Play();
    platform::PadState state;
    pad.Set(state);
    Frames(2);
    EXPECT_EQ(player->GetInput()->device, kKeyboardDevice);
    state.buttons = platform::PAD_A;
    pad.Set(state);
    ASSERT_TRUE(PadTakesOver());
    EXPECT_TRUE(HasNotice("Joystick ON"));
    EXPECT_EQ(game->GetSlot(game->GetLocalSlotIndex()).inputDevice, 0);
    pad.Set(platform::PadState{});
    Frames(2);
    PushClick(true);
    Frames(1);
    PushClick(false);
    Frames(1);
    EXPECT_EQ(player->GetInput()->device, kKeyboardDevice);
    EXPECT_TRUE(HasNotice("Joystick OFF"));
    pad.Set(state);
    ASSERT_TRUE(PadTakesOver());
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
    const int32_t before[2] = {inventory.GetSecondarySlot(0), inventory.GetSecondarySlot(1)};
    for (int32_t slot : {-1, 2, 5, -7})
        EXPECT_EQ(player->SetWeaponSlot(shotgun, slot, false), -1) << slot;
    EXPECT_EQ(player->SetWeaponSlot(nullptr, 1, false), -1);
    EXPECT_EQ(inventory.GetSecondarySlot(0), before[0]);
    EXPECT_EQ(inventory.GetSecondarySlot(1), before[1]);

    EXPECT_EQ(player->SetWeaponSlot(shotgun, 1, true), 1);  // kept: nothing equipped
    EXPECT_EQ(inventory.GetSecondarySlot(1), shotgun->GetWeaponId());
    EXPECT_EQ(player->SetWeaponSlot(shotgun, 1, false), 1);
    const auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetWeapon(), shotgun);
    EXPECT_EQ(player->GetCurrentWeaponSlot(), 1);
    ASSERT_NE(inventory.GetAmmo(shotgun->GetWeaponId()), nullptr);
    EXPECT_EQ(player->GetNextWeaponSlot(), inventory.GetSecondarySlot(0) >= 0 ? 0 : -1);
}

TEST_F(PlayerControl, AWeaponWithoutAmmunitionLeavesTheInventoryAndAnEmptyClipWithAReserveStays)
{
    Play();
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    Weapon* rifle = WeaponManager::Instance()->FindWeaponByName("Rifle");
    ASSERT_EQ(player->SetWeaponSlot(rifle, 0, true), 0);
    ASSERT_EQ(player->SetWeaponSlot(shotgun, 1, false), 1);
    ASSERT_TRUE(FramesUntil([&] { return !player->GetActionSet().IsRunning(Actions::ACTION_SWITCH_WEAPON); }, kWaitStep));
    Inventory& inventory = *player->GetInventory();
    AmmoRecord* ammo = inventory.GetAmmo(shotgun->GetWeaponId());
    ASSERT_NE(ammo, nullptr);
    // The weapon in hand holds its ammunition record.
    auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetAmmo(), ammo);
    ammo->clip = 0;
    ammo->reserve = 20;
    Frames(2);
    EXPECT_NE(inventory.GetAmmo(shotgun->GetWeaponId()), nullptr);
    EXPECT_EQ(inventory.GetSecondarySlot(1), shotgun->GetWeaponId());
    ammo = inventory.GetAmmo(shotgun->GetWeaponId());
    ammo->clip = 0;
    ammo->reserve = 0;
    RequestRecording requests;
    Frames(1);
    EXPECT_EQ(inventory.GetAmmo(shotgun->GetWeaponId()), nullptr);
    EXPECT_EQ(inventory.GetSecondarySlot(1), -1);
    EXPECT_EQ(held->GetAmmo(), nullptr);
    // ... and a change of weapon is asked for with slot 0, which holds the rifle.
    const auto changes = requests.Of(player, Actions::ACTION_SWITCH_WEAPON);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().words[0], Actions::IntegerWord(0));
}

TEST_F(PlayerControl, FullAmmunitionHandsTheWeaponInHandItsNewRecord)
{
    Play();
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    ASSERT_EQ(player->SetWeaponSlot(shotgun, 1, false), 1);
    auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    // The inventory's records are made anew; the next frame reads the new one, not the freed one.
    Inventory& inventory = *player->GetInventory();
    inventory.FullAmmo();
    Frames(1);
    ASSERT_NE(inventory.GetAmmo(shotgun->GetWeaponId()), nullptr);
    EXPECT_EQ(held->GetAmmo(), inventory.GetAmmo(shotgun->GetWeaponId()));
}

TEST_F(PlayerControl, TheWeaponAttributeKeepsTheInventoryAndDropWeaponEmptiesTheSlot)
{
    Play();
    Inventory& inventory = *player->GetInventory();
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    const int32_t id = shotgun->GetWeaponId();
    inventory.SetSecondarySlot(1, -1);
    inventory.RemoveWeapon(id);
    const int32_t free = inventory.FindFreeSecondarySlot();
    ASSERT_GE(free, 0);
    // Written as a script writes it: the weapon not in a slot takes the free one and a record.
    Scriptable::SetAttributeValue(SValue(shotgun), player, "Weapon", 0);
    auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetWeapon(), shotgun);
    EXPECT_EQ(inventory.GetSecondarySlot(free), id);
    ASSERT_NE(inventory.GetAmmo(id), nullptr);
    EXPECT_EQ(held->GetAmmo(), inventory.GetAmmo(id));
    // The script method drops it from the inventory and the slot.
    player->DropWeapon_f(0, nullptr);
    EXPECT_EQ(inventory.GetSecondarySlot(free), -1);
    EXPECT_EQ(inventory.GetAmmo(id), nullptr);
    EXPECT_EQ(held->GetAmmo(), nullptr);
    // Anything but a weapon empties the attribute.
    Scriptable::SetAttributeValue(SValue("Shotgun"), player, "Weapon", 0);
    EXPECT_EQ(player->Weapon, nullptr);
}

// The held weapon reads its record between the player's updates (the HUD draws it): a record the
// inventory frees is let go of at once, while another record going leaves the held one linked.
TEST_F(PlayerControl, TheHeldWeaponLetsGoOfItsRecordWhenTheInventoryRemovesIt)
{
    Play();
    Inventory& inventory = *player->GetInventory();
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    Weapon* rifle = WeaponManager::Instance()->FindWeaponByName("Rifle");
    ASSERT_NE(shotgun, nullptr);
    ASSERT_NE(rifle, nullptr);
    ASSERT_EQ(player->SetWeaponSlot(rifle, 1, false), 1);
    auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    AmmoRecord* record = inventory.GetAmmo(rifle->GetWeaponId());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(held->GetAmmo(), record);
    inventory.AddWeapon(shotgun->GetWeaponId(), 10, 10, 5);
    EXPECT_TRUE(inventory.RemoveWeapon(shotgun->GetWeaponId()));
    EXPECT_EQ(held->GetAmmo(), record) << "another weapon's record went";
    // Slot 1's empty weapon goes from the inventory as the game clears it.
    record->clip = 0;
    record->reserve = 0;
    inventory.ClearEmptySecondarySlot();
    EXPECT_EQ(inventory.GetAmmo(rifle->GetWeaponId()), nullptr);
    EXPECT_EQ(held->GetAmmo(), nullptr) << "the held weapon's own record went";
}

TEST_F(PlayerControl, AnEmptyClipWithAReserveRequestsTheReloadOnce)
{
    Play();
    // Actions work for a player with a model; the sample player type has no reload action: one
    // the type knows keeps its request until it starts.
    Scriptable::SetAttributeValue(SValue("scout"), player, "Model", 0);
    Run("local reload = gActionsManager.RegisterAction(22, 96) reload.Priority = 6 reload.Continuous = true "
        "reload.AddAnimation(0) gActionsManager.SortActions()");
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    ASSERT_EQ(player->SetWeaponSlot(shotgun, 0, false), 0);
    Frames(2);
    ASSERT_TRUE(AppearanceEnds());
    RequestRecording requests;
    auto* ammo = player->GetInventory()->GetAmmo(shotgun->GetWeaponId());
    ammo->clip = 0;
    // A player's set resolves every frame and consumes the request, so the empty clip asks again
    // each frame, once, and the reload keeps running.
    for (int frame = 0; frame < 5; ++frame) {
        requests.Clear();
        Frames(1);
        EXPECT_EQ(requests.Of(player, Actions::ACTION_RELOAD).size(), 1u) << frame;
        EXPECT_TRUE(player->GetActionSet().IsRunning(Actions::ACTION_RELOAD)) << frame;
    }
    EXPECT_EQ(player->GetInventory()->GetAmmo(shotgun->GetWeaponId()), ammo);
    // Already asked for this frame (by the reload key): not asked twice.
    requests.Clear();
    player->GetActionSet().Request(Actions::ACTION_RELOAD);
    player->Tick();
    EXPECT_EQ(requests.Of(player, Actions::ACTION_RELOAD).size(), 1u);
    // A filled clip asks for nothing.
    ammo->clip = 5;
    Frames(1);
    requests.Clear();
    Frames(2);
    EXPECT_TRUE(requests.Of(player, Actions::ACTION_RELOAD).empty());
}

TEST_F(PlayerControl, AWeaponWithoutAmmunitionAsksForOneSwitchAndNothingToSwitchToAsksForNone)
{
    Play();
    Frames(2);
    ASSERT_TRUE(AppearanceEnds());
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    Weapon* rifle = WeaponManager::Instance()->FindWeaponByName("Rifle");
    ASSERT_NE(shotgun, nullptr);
    ASSERT_NE(rifle, nullptr);
    Inventory* inventory = player->GetInventory();
    const auto switches = [&](const RequestRecording& requests) {
        return requests.Of(player, Actions::ACTION_SWITCH_WEAPON).size();
    };
    // No weapon and empty slots: nothing to switch to, and no switch asked for.
    player->SetResource(&player->Weapon, nullptr, Scriptable::FindAttribute(player, "Weapon"), 0);
    for (int slot = 0; slot < Inventory::kSecondarySlots; ++slot)
        inventory->SetSecondarySlot(slot, -1);
    {
        RequestRecording requests;
        Frames(10);
        EXPECT_EQ(switches(requests), 0u);
    }
    // The rifle in slot 1 without its record, the shotgun in slot 0: one switch to the shotgun.
    ASSERT_EQ(player->SetWeaponSlot(shotgun, 0, true), 0);
    ASSERT_EQ(player->SetWeaponSlot(rifle, 1, false), 1);
    ASSERT_TRUE(FramesUntil([&] { return !player->GetActionSet().IsRunning(Actions::ACTION_SWITCH_WEAPON); }, kWaitStep));
    inventory->RemoveWeapon(rifle->GetWeaponId());
    RequestRecording requests;
    Frames(10);
    EXPECT_EQ(switches(requests), 1u);
    ASSERT_NE(dynamic_cast<WeaponInstance*>(player->Weapon), nullptr);
    EXPECT_EQ(dynamic_cast<WeaponInstance*>(player->Weapon)->GetWeapon(), shotgun);
}

TEST_F(PlayerControl, HoldingTheLeftButtonRequestsAShotEveryFrameWithTheWeaponsNetworkId)
{
    Play();
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    ASSERT_EQ(player->SetWeaponSlot(shotgun, 0, false), 0);
    shotgun->NetworkID = 31;
    RequestRecording requests;
    PushClick(true);
    ASSERT_TRUE(FramesUntil([&] { return !requests.Of(player, Actions::ACTION_SHOOT).empty(); }));
    for (int frame = 0; frame < 5; ++frame) {
        requests.Clear();
        Frame(kFrame);
        const auto shots = requests.Of(player, Actions::ACTION_SHOOT);
        EXPECT_FALSE(shots.empty()) << frame;
        for (const auto& shot : shots)
            EXPECT_EQ(shot.words[1], Actions::IntegerWord(31));
    }

    // Without a weapon instance the button asks for nothing.
    player->SetResource(&player->Weapon, nullptr, Scriptable::FindAttribute(player, "Weapon"), 0);
    requests.Clear();
    Frames(3);
    EXPECT_TRUE(requests.Of(player, Actions::ACTION_SHOOT).empty());
    PushClick(false);
    Frames(1);
}

TEST_F(PlayerControl, TheSayKeysAskForTheirLinesAndQForTheNextWeaponSlot)
{
    Play();
    WeaponManager& weapons = *WeaponManager::Instance();
    ASSERT_EQ(player->SetWeaponSlot(weapons.FindWeaponByName("Shotgun"), 0, false), 0);
    ASSERT_EQ(player->SetWeaponSlot(weapons.FindWeaponByName("Minigun"), 1, true), 1);
    ASSERT_EQ(player->GetNextWeaponSlot(), 1);
    const struct {
        SDL_Keycode key;
        SDL_Scancode code;
        int32_t action;
        uint32_t word;
    } cases[] = {
        {SDLK_1, SDL_SCANCODE_1, Actions::ACTION_SAY, Actions::IntegerWord(0)},
        {SDLK_4, SDL_SCANCODE_4, Actions::ACTION_SAY, Actions::IntegerWord(3)},
        {SDLK_q, SDL_SCANCODE_Q, Actions::ACTION_SWITCH_WEAPON, Actions::IntegerWord(1)},
    };
    for (const auto& c : cases) {
        RequestRecording requests;
        PushKey(c.key, c.code, true);
        ASSERT_TRUE(FramesUntil([&] { return !requests.Of(player, c.action).empty(); })) << c.key;
        EXPECT_EQ(requests.Of(player, c.action).front().words[0], c.word) << c.key;
        PushKey(c.key, c.code, false);
        Frames(2);
    }
}

TEST_F(PlayerControl, EachPlayerOfTheLocalTeamHasTheSelectionCircleInItsColour)
{
    Play();
    PluginNode* circle = FindStartedResource("GUI/Player_Selection_Circle");
    ASSERT_NE(circle, nullptr);
    Player* mate = Spawn(1, 900);
    ASSERT_NE(mate, nullptr);
    ASSERT_TRUE(FramesUntil([] { return Map::GetGameActor(900) != nullptr; }));
    auto circlesOf = [circle](const Player* who) {
        std::vector<GroundQuad> found;
        const Vector4 color = Player::GetPlayerColor(who->CreatureType);
        for (const GroundQuad& quad : GroundQuadReading::Of(circle))
            if (quad.color.x == color.x && quad.color.y == color.y && quad.color.z == color.z &&
                quad.color.w == color.w)
                found.push_back(quad);
        return found;
    };
    mate->CreatureType = 97;
    GroundQuadReading::KeepQueued();
    GroundMesh::ClearBatches();
    Frame(kFrame);
    const auto mine = circlesOf(player);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(player->CreatureType, 96);
    EXPECT_EQ(mine[0].color.x, 1.0f);
    EXPECT_EQ(mine[0].color.y, 0.0f);
    EXPECT_EQ(mine[0].color.z, 0.0f);
    EXPECT_EQ(mine[0].color.w, 1.0f);
    EXPECT_NEAR(GroundQuadReading::RotationDegrees(mine[0]), -180.0f, 1e-3f);
    // Draped over the ground, drawn afresh each frame.
    EXPECT_FALSE(mine[0].hasHeight);
    EXPECT_EQ(mine[0].holder, nullptr);
    EXPECT_EQ(mine[0].extra, 0.0f);
    EXPECT_NEAR(mine[0].min.x, player->Pos.x - 1.0f, 1e-4f);
    EXPECT_NEAR(mine[0].max.x, player->Pos.x + 1.0f, 1e-4f);
    EXPECT_NEAR(mine[0].min.y, player->Pos.z - 1.0f, 1e-4f);
    EXPECT_NEAR(mine[0].max.y, player->Pos.z + 1.0f, 1e-4f);
    EXPECT_EQ(circlesOf(mate).size(), 1u);

    // A player of the other team gets none.
    mate->TeamID = player->TeamID + 1;
    GroundMesh::ClearBatches();
    Frame(kFrame);
    EXPECT_EQ(circlesOf(player).size(), 1u);
    EXPECT_TRUE(circlesOf(mate).empty());
}

TEST_F(PlayerControl, WhileATurretIsPlacedTheMarkerIsTheTurretPlacementMarker)
{
    Play();
    PluginNode* marker = Player::GetTurretPlaceMarker();
    ASSERT_NE(marker, nullptr);
    // Actions work for a player with a model; the placement (the sample's carry) lasts until it is
    // stopped.
    Scriptable::SetAttributeValue(SValue("scout"), player, "Model", 0);
    ASSERT_TRUE(AppearanceEnds());
    ASSERT_TRUE(player->RunAction(Actions::ACTION_CARRY, {22.0, 0.0}));
    GroundQuadReading::KeepQueued();
    for (int frame = 0; frame < 10 && !player->GetActionSet().IsRunning(Actions::ACTION_CARRY); ++frame) {
        GroundMesh::ClearBatches();
        Frame(kFrame);
    }
    ASSERT_EQ(player->GetActionSet().FindRunning(Actions::ACTION_CARRY)->m_state, Actions::STATE_ACTIVE);
    PluginNode* circle = FindStartedResource("GUI/Player_Selection_Circle");
    // The marker in place of the circle.
    ASSERT_EQ(GroundQuadReading::Of(marker).size(), 1u);
    EXPECT_TRUE(GroundQuadReading::Of(circle).empty());
    const GroundQuad quad = GroundQuadReading::Of(marker)[0];
    EXPECT_NEAR(GroundQuadReading::RotationDegrees(quad), player->GetHeading() - 90.0f, 1e-3f);
    EXPECT_NEAR(quad.min.x, player->Pos.x - 4.0f, 1e-4f);
    EXPECT_NEAR(quad.max.y, player->Pos.z + 4.0f, 1e-4f);
    EXPECT_EQ(quad.color.x, 1.0f);
    EXPECT_EQ(quad.color.y, 0.0f);

    // Once the placement ends, the selection circle again.
    player->GetActionSet().StopAction(Actions::ACTION_CARRY);
    GroundMesh::ClearBatches();
    Frame(kFrame);
    const Actions::Action* ending = player->GetActionSet().FindRunning(Actions::ACTION_CARRY);
    ASSERT_TRUE(!ending || ending->m_state >= Actions::STATE_ENDING);
    // The turret put down 1.5 units ahead shows its own marker; none stays at the player.
    for (const GroundQuad& placed : GroundQuadReading::Of(marker)) {
        const float dx = (placed.min.x + placed.max.x) * 0.5f - player->Pos.x;
        const float dz = (placed.min.y + placed.max.y) * 0.5f - player->Pos.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 1.5f, 1e-3f);
    }
    EXPECT_EQ(GroundQuadReading::Of(circle).size(), 1u);
}

// A program that deletes its tree and builds another (a game back at its menu) marks its players
// with the new tree's materials, not with those of the tree it deleted.
TEST_F(PlayerControl, AfterARestartTheGroundMarkersAreTheNewTreesMaterials)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) {
            TearDown();
            SetUp();
        }
        Play();
        PluginNode* circle = FindStartedResource("GUI/Player_Selection_Circle");
        PluginNode* marker = FindStartedResource("GUI/Turret_Place_Angle_90");
        ASSERT_NE(circle, nullptr);
        ASSERT_NE(marker, nullptr);
        GroundQuadReading::KeepQueued();
        GroundMesh::ClearBatches();
        Frame(kFrame);
        EXPECT_EQ(QuadsAt(player->Pos, circle).size(), 1u);
        EXPECT_EQ(Player::GetTurretPlaceMarker(), marker);
    }
}

TEST_F(PlayerControl, RegenerationRestoresHealthAndTheModelsShowThroughWhileTheGameRuns)
{
    Play();
    Scriptable::SetAttributeValue(SValue("scout"), player, "Model", 0);
    auto* material = dynamic_cast<QuorlMaterialInstance*>(player->GetSkinModel()->GetMaterialInstance());
    ASSERT_NE(material, nullptr);
    player->Health = 50.0f;
    ASSERT_TRUE(player->AddPowerUp(Player::kRegenerationPowerUp));
    material->RenderOccluded = false;
    Frames(30);  // the sample's REGENERATION_UP: 4 a second
    EXPECT_NEAR(player->Health, 52.0f, 0.1f);
    EXPECT_TRUE(material->RenderOccluded);

    Run("gGame.Paused = true");
    Frame(kFrame);
    const float paused = player->Health;
    material->RenderOccluded = false;
    Frames(10);
    EXPECT_EQ(player->Health, paused);
    EXPECT_FALSE(material->RenderOccluded);
    Run("gGame.Paused = false");
}

TEST_F(PlayerControl, WritingFalseToEnableUserControlLeavesItOn)
{
    Play();
    player->GetInput()->enabled = false;
    Scriptable::SetAttributeValue(SValue(false), player, "EnableUserControl", 0);
    EXPECT_TRUE(player->EnableUserControl);
    EXPECT_TRUE(player->GetInput()->enabled);
}

TEST_F(PlayerControl, ATargetThatIsNotAFiniteNumberIsRefusedWithOneErrorLineThatSaysSo)
{
    Play();
    player->SetTargetPos({1.0f, 2.0f, 3.0f});
    const float infinity = std::numeric_limits<float>::infinity();
    for (const Vector3& refused : {Vector3{std::nanf(""), 0.0f, 0.0f}, Vector3{0.0f, infinity, 0.0f},
                                   Vector3{0.0f, 0.0f, -infinity}}) {
        TestSupport::LogCapture log;
        player->SetTargetPos(refused);
        // The level's loads may log on their threads meanwhile.
        const std::vector<std::string> lines = log.ThisThreadLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Player::SetTargetPos(", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("->ERROR: a target position that is not a finite number"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("the target stays at (1.000000, 2.000000, 3.000000)"), std::string::npos) << lines[0];
        EXPECT_EQ(player->GetTargetPos().x, 1.0f);
        EXPECT_EQ(player->GetTargetPos().y, 2.0f);
        EXPECT_EQ(player->GetTargetPos().z, 3.0f);
    }
}

TEST_F(PlayerControl, AChangeOfModelColoursBothModelsByTypeAndVariation)
{
    Play();
    PluginNode* warden = FindStartedResource("warden");
    ASSERT_NE(warden, nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(warden)), player, "WeaponModel", 0);
    const Vector4 none{0.0f, 0.0f, 0.0f, 0.0f};
    const struct {
        int32_t type;
        int32_t variation;
        Vector4 occluded;
        Vector4 mask;
    } cases[] = {
        {96, 0, {1.0f, 0.0f, 0.0f, 1.0f}, none},
        {100, 0, {190.0f / 255.0f, 90.0f / 255.0f, 36.0f / 255.0f, 1.0f}, none},
        {103, 0, {166.0f / 255.0f, 86.0f / 255.0f, 178.0f / 255.0f, 1.0f}, none},
        {97, 3, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
        {104, 7, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    auto expectColor = [](const Vector4& actual, const Vector4& expected, int32_t type) {
        EXPECT_EQ(actual.x, expected.x) << type;
        EXPECT_EQ(actual.y, expected.y) << type;
        EXPECT_EQ(actual.z, expected.z) << type;
        EXPECT_EQ(actual.w, expected.w) << type;
    };
    // The occluded colour has no alpha.
    auto expectRgb = [&](const Vector3& actual, const Vector4& expected, int32_t type) {
        expectColor({actual.x, actual.y, actual.z, expected.w}, expected, type);
    };
    for (const auto& c : cases) {
        player->CreatureType = c.type;
        player->ModelVariation = c.variation;
        Scriptable::SetAttributeValue(SValue("scout"), player, "Model", 0);
        for (PluginNode* slot : {player->Model, player->WeaponModel}) {
            auto* model = dynamic_cast<Tessaly::SkinModelInstance*>(slot);
            ASSERT_NE(model, nullptr);
            // The models' material is the sample's game surface material "characters/blue".
            const auto* material = dynamic_cast<const QuorlMaterialInstance*>(model->GetMaterialInstance());
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(material->GetMaster(), FindStartedResource("characters/blue"));
            EXPECT_TRUE(material->RenderOccluded);
            expectRgb(material->RenderOccludedColor, c.occluded, c.type);
            expectColor(material->ColorMaskColor, c.mask, c.type);
        }
    }

    // A material of another kind (the basic "sample/blue") is left alone and said so, for each model.
    PluginNode* basic = FindStartedResource("sample/blue");
    ASSERT_NE(basic, nullptr);
    for (PluginNode* slot : {player->Model, player->WeaponModel})
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(basic)), slot, "Material", 0);
    player->ModelVariation = 2;
    TestSupport::LogCapture log;
    player->OnModelChanged(false);
    // The level's loads may log on their threads meanwhile (a GUI texture's probe for its ".ctx").
    EXPECT_EQ(log.ThisThreadLines(), (std::vector<std::string>{
                               "Player::onChangeModel(489)->ERROR: Weapon model material must be a QuorlMaterial",
                               "Player::onChangeModel(508)->ERROR: Weapon model material must be a QuorlMaterial"}));
    for (PluginNode* slot : {player->Model, player->WeaponModel}) {
        const MaterialInstance* material = dynamic_cast<Tessaly::SkinModelInstance*>(slot)->GetMaterialInstance();
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetMaster(), basic);
        EXPECT_EQ(dynamic_cast<const QuorlMaterialInstance*>(material), nullptr);
    }
}

TEST_F(PlayerControl, TheGrenadeIsShownInTheHandThenThrownAhead)
{
    Play();
    Weapon* frag = WeaponManager::Instance()->FindWeaponByName("Frag");
    PluginNode* warden = FindStartedResource("warden");
    ASSERT_NE(frag, nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(warden)), frag, "WeaponModel", 0);
    player->SetResource(&player->Grenade, frag, Scriptable::FindAttribute(player, "Grenade"), 0);
    ASSERT_NE(dynamic_cast<WeaponInstance*>(player->Grenade), nullptr);
    // The grenade's model shown for a quarter second: a plain effect with the model in slot 0.
    auto* model = dynamic_cast<ResourceInstance*>(frag->WeaponModel);
    ASSERT_NE(model, nullptr);
    auto handEffects = [this, model] {
        int count = 0;
        for (const Character::Attachment& attachment : player->GetAttachments())
            if (auto* effect = dynamic_cast<EffectEntity*>(attachment.entity)) {
                auto* shown = dynamic_cast<ResourceInstance*>(effect->Resource[0]);
                if (std::string(effect->GetName().c_str()).rfind("ZTemp/FX/", 0) == 0 &&
                    effect->TotalLifeTime == 0.25f && shown && shown->GetMaster() == model->GetMaster())
                    ++count;
            }
        return count;
    };
    const int before = handEffects();
    frag->SetRateOfFire(0.0f);
    SValue kind(int32_t(1));
    Scriptable::CallMethod(player, "AnimEvent", 1, &kind);
    EXPECT_EQ(player->GetGrenadeCooldown(), 1.0f);  // no rate of fire
    EXPECT_EQ(handEffects(), before + 1);
    Scriptable::CallMethod(player, "AnimEvent", 1, &kind);  // still cooling down
    EXPECT_EQ(handEffects(), before + 1);
    ASSERT_TRUE(GameSecondsUntil([this] { return player->GetGrenadeCooldown() <= 0.0f; }, 2.0));
    frag->RateOfFire = 30.0f;
    player->AnimEvent(1);
    EXPECT_EQ(player->GetGrenadeCooldown(), 2.0f);

    // The grenade goes off at its aim point, 100 units ahead: a creature of another team 4 units
    // from that point takes the Frag's 40, the thrower nothing.
    const Vector2 forward = player->GetPlanarForward();
    const Vector3 aim{player->Pos.x + forward.x * 100.0f, player->Pos.y, player->Pos.z + forward.y * 100.0f};
    auto* creature = static_cast<Character*>(Plugins::CreateByTypeKey("Character"));
    creature->SetName(EngineString("walker"));
    creature->CreatureType = 5;
    creature->TeamID = player->TeamID + 1;
    GameActor::SetNetworkIDFromValue(creature, int32_t(Network().GetNextNetworkID()));
    creature->Pos = {aim.x + forward.y * 4.0f, aim.y, aim.z - forward.x * 4.0f};
    MainScene().AddObject(creature);
    const int32_t creatureId = creature->NetworkID;
    ASSERT_TRUE(FramesUntil([creatureId] { return Map::GetGameActor(creatureId) != nullptr; }));
    creature->Health = 100.0f;
    creature->m_actionSet.m_hitFactor = 1.0f;
    const float throwerHealth = player->Health;
    kind = SValue(int32_t(2));
    Scriptable::CallMethod(player, "AnimEvent", 1, &kind);
    EXPECT_EQ(creature->Health, 60.0f);
    EXPECT_EQ(player->Health, throwerHealth);
    frag->TriggerType = 2;  // a continuous grenade is not thrown
    creature->Health = 100.0f;
    creature->m_actionSet.m_hitFactor = 1.0f;
    player->AnimEvent(2);
    EXPECT_EQ(creature->Health, 100.0f);
    // The model in the hand goes after its quarter second.
    EXPECT_TRUE(FramesUntil([&] { return handEffects() == 0; }));
}

TEST_F(PlayerControl, ChangeWeaponEquipsTheSlotsWeapon)
{
    Play();
    Weapon* minigun = WeaponManager::Instance()->FindWeaponByName("Minigun");
    ASSERT_EQ(player->SetWeaponSlot(minigun, 1, true), 1);
    SValue slot(int32_t(1));
    Scriptable::CallMethod(player, "ChangeWeapon", 1, &slot);
    const auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetWeapon(), minigun);
    EXPECT_EQ(player->GetCurrentWeaponSlot(), 1);
}

TEST_F(PlayerControl, ASecondOnDieForOneDeathCountsTheSlotsDeathOnce)
{
    Play();
    PlayerSlot* slot = player->GetSlot();
    ASSERT_NE(slot, nullptr);
    const int32_t lives = slot->lives;
    player->OnDie();
    player->OnDie();
    EXPECT_EQ(slot->lives, lives - 1);
}

TEST_F(PlayerControl, DroppingAWeaponWithAModelThrowsTheModelAndUltraShotsCarryThePlayersId)
{
    Play();
    Inventory& inventory = *player->GetInventory();
    WeaponManager& weapons = *WeaponManager::Instance();
    // The rifle's model, held by the player or not; the shotgun has no model to throw.
    Scriptable* rifleModel = weapons.FindWeaponByName("Pulse_Rifle")->WeaponModel;
    ASSERT_NE(rifleModel, nullptr);
    const struct {
        const char* weapon;
        bool holdsModel;
        bool thrown;
    } cases[] = {{"Pulse_Rifle", true, true}, {"Pulse_Rifle", false, false}, {"Shotgun", true, false}};
    for (const auto& c : cases) {
        Weapon* weapon = weapons.FindWeaponByName(c.weapon);
        ASSERT_NE(weapon, nullptr) << c.weapon;
        inventory.SetSecondarySlot(0, -1);
        inventory.SetSecondarySlot(1, -1);
        Scriptable::SetAttributeValue(SValue(weapon), player, "Weapon", 0);
        const int32_t slot = player->GetCurrentWeaponSlot();
        ASSERT_GE(slot, 0) << c.weapon;
        Scriptable::SetAttributeValue(SValue(c.holdsModel ? rifleModel : nullptr), player, "WeaponModel", 0);
        player->DropWeapon_f(0, nullptr);
        EXPECT_EQ(inventory.GetSecondarySlot(slot), -1) << c.weapon;
        Frame(0.01);
        auto* effect = dynamic_cast<EffectEntity*>(MainScene().FindObject("*ZTemp/ThrownWeapon/"));
        EXPECT_EQ(effect != nullptr, c.thrown) << c.weapon << " " << c.holdsModel;
        if (!effect)
            continue;
        EXPECT_EQ(effect->TotalLifeTime, 2.0f);
        EXPECT_TRUE(effect->IsEffectRunning());
        auto* shown = dynamic_cast<ResourceInstance*>(Scriptable::GetAttributeValue(effect, "Resource", 0).GetObject());
        ASSERT_NE(shown, nullptr);
        EXPECT_STREQ(shown->GetMaster()->GetName().c_str(), "weapons/pulse_rifle");
        MainScene().RemoveObject(effect);
        Frame(0.01);
    }
    // A player's ultra shot carries its NetworkID.
    ShootManager* shots = ShootManager::Instance();
    shots->Reset();
    Weapon* pistol = weapons.FindWeaponByName("Desert_Eagle");
    player->ShootUltra(*pistol, nullptr, nullptr);
    int32_t alive = 0;
    for (uint32_t i = 0; i < ShootManager::kBulletCapacity; ++i)
        if (shots->IsBulletAlive(i)) {
            ++alive;
            EXPECT_EQ(shots->GetBullet(i).shooter, player->NetworkID);
        }
    EXPECT_EQ(alive, 1);
}

// A network player without a live character watches the live players in slot order, one on at each
// press of Space; a client tells the peers once per change, a host never.
class Spectating : public PlayerControl {
protected:
    // Three live players in slots 1-3 at x = 10, 20, 30, the local slot empty, the first watched.
    void BeginWatching(bool host)
    {
        ASSERT_TRUE(StartScriptRan());
        Peer().SetRole(host, true);
        game->GameType = GAME_NETWORK;
        Network().GetClients().push_back({.name = "Ana", .heroId = 97, .steamId = 77, .inGame = true});
        Player* watched[3] = {Spawn(1, 601, 77), Spawn(2, 602), Spawn(3, 603)};
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(watched[i], nullptr);
            watched[i]->SetPosition({10.0f * float(i + 1), 0.0f, 0.0f});
        }
        ASSERT_EQ(game->GetSlot(game->GetLocalSlotIndex()).GetPlayer(), nullptr);
        game->GetGameCamera()->SetCamera("", 0.0f);
        GameCameraNode* node = game->GetGameCameraNode();
        // What the peer received before the watching began.
        Peer().Received();
        Frame(kFrame);
        EXPECT_EQ(node->GetSpectatedIndex(), 0);
        EXPECT_EQ(node->GetLookTarget().x, 10.0f);
        EXPECT_EQ(node->GetSpectatedNetworkId(), 601);
        EXPECT_EQ(game->GetGUI()->GetShownNotice().text,
                  "Watching Ana - press Space or a button to watch the next player. respawn in 0");
    }
    void WatchTheOthers(bool host)
    {
        BeginWatching(host);
        if (HasFatalFailure())
            return;
        GameCameraNode* node = game->GetGameCameraNode();
        // Each press of Space moves one player on; past the last one back to the first.
        const int32_t expected[] = {1, 2, 0};
        for (int32_t index : expected) {
            PushKey(SDLK_SPACE, SDL_SCANCODE_SPACE, true);
            Frame(kFrame);
            Frame(kFrame);
            PushKey(SDLK_SPACE, SDL_SCANCODE_SPACE, false);
            Frame(kFrame);
            EXPECT_EQ(node->GetSpectatedIndex(), index);
            EXPECT_EQ(node->GetLookTarget().x, 10.0f * float(index + 1));
        }
        EXPECT_EQ(game->GetGUI()->GetShownNotice().text,
                  "Watching Ana - press Space or a button to watch the next player. respawn in 0");
        int events = 0;
        for (const TestSupport::NetworkPeer::Event& event : Peer().ReceivedEvents())
            events += event.kind == NetworkManager::WATCHING ? 1 : 0;
        // The first player watched, two more and the first again.
        EXPECT_EQ(events, host ? 0 : 4);
    }
};

TEST_F(Spectating, AClientWatchesInTurnAndTellsThePeersOfEachChange)
{
    WatchTheOthers(false);
}

TEST_F(Spectating, AHostWatchesInTurnWithoutTellingThePeers)
{
    WatchTheOthers(true);
}

// Space and a pad button pressed for the same frame move two players on at once: from the first to
// the third, then past the last to the second. A key pushed through the event pump reads as pressed
// from the next frame on, a pad's new state within the frame that reads it.
TEST_F(Spectating, SpaceAndAPadPressInOneFrameMoveTwoPlayersOn)
{
    BeginWatching(false);
    ASSERT_FALSE(HasFatalFailure());
    GameCameraNode* node = game->GetGameCameraNode();
    pad.Set(platform::PadState{});
    ASSERT_TRUE(GameSecondsUntil([] { return Input::Instance()->IsPadConnected(0); }, 2.0, kFrame));
    platform::PadState pressed;
    pressed.buttons = platform::PAD_A;
    int32_t before = 0;
    for (int32_t index : {2, 1}) {
        PushKey(SDLK_SPACE, SDL_SCANCODE_SPACE, true);
        Frame(kFrame);
        ASSERT_EQ(node->GetSpectatedIndex(), before) << "the key is not pressed yet";
        pad.Set(pressed);
        Frame(kFrame);
        EXPECT_EQ(node->GetSpectatedIndex(), index);
        EXPECT_EQ(node->GetLookTarget().x, 10.0f * float(index + 1));
        // Held, both move nothing more; then both let go.
        Frame(kFrame);
        PushKey(SDLK_SPACE, SDL_SCANCODE_SPACE, false);
        pad.Set(platform::PadState{});
        Frame(kFrame);
        Frame(kFrame);
        EXPECT_EQ(node->GetSpectatedIndex(), index);
        before = index;
    }
}

namespace {

// The player's place as the game camera node reads it (its world matrix's translation).
Vector3 PlayerPlace(Player& player)
{
    Matrix4 world;
    player.GetWorldMatrix(world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// The node's forward flattened onto the ground and made unit length.
Vector3 PlanarForward(const GameCameraNode& node)
{
    const Vector3 f = node.GetForward();
    const float length = std::sqrt(f.x * f.x + f.z * f.z);
    return {f.x / length, 0.0f, f.z / length};
}

} // namespace

// The game camera node following the local player: the shotgun held, the game camera bound to the
// node, which the test then steps itself with the target it places.
class PlayerCamera : public PlayerControl {
protected:
    void PlayWithTheGameCameraNode()
    {
        Play();
        shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
        ASSERT_NE(shotgun, nullptr);
        Scriptable::SetAttributeValue(SValue(shotgun), player, "Weapon", 0);
        ASSERT_NE(dynamic_cast<WeaponInstance*>(player->Weapon), nullptr);
        game->GetGameCamera()->SetCamera("", 0.0f);
        gameNode = game->GetGameCameraNode();
        Frames(30);
        ASSERT_TRUE(gameNode->IsInUse());
    }
    // Where the pad's camera follows.
    void Track(const Vector3& point)
    {
        if (Entity* crosshair = player->GetCrosshair())
            crosshair->SetPosition(point);
        else
            player->SetTargetPos(point);
        ASSERT_EQ(player->GetTrackedPosition().x, point.x);
    }

    Weapon* shotgun = nullptr;
    GameCameraNode* gameNode = nullptr;
};

TEST_F(PlayerCamera, TheKeyboardLooksAheadTowardTheTargetWithinTheWeaponsRange)
{
    PlayWithTheGameCameraNode();
    ASSERT_EQ(player->GetInput()->device, kKeyboardDevice);
    shotgun->Range = 10.0f;
    // The look-ahead is 0.3 of the way to the target; once its square passes 0.7 x Range^2
    // (8.3666 long at Range 10) it is set to 0.8666 x Range.
    const struct {
        float across;
        float ahead;
    } cases[] = {{20.0f, 6.0f}, {27.8f, 8.34f}, {28.0f, 8.666f}, {60.0f, 8.666f}};
    for (const auto& c : cases) {
        const Vector3 p = PlayerPlace(*player);
        const Vector3 n = PlanarForward(*gameNode);
        const Vector3 side{n.z, 0.0f, -n.x};
        player->SetTargetPos(p + side * c.across);
        gameNode->Update();
        const Vector3 o = gameNode->GetLookTarget() - (p + n * gameNode->MouseForwardOffset);
        EXPECT_NEAR(o.x, side.x * c.ahead, 1e-3f) << c.across;
        EXPECT_NEAR(o.z, side.z * c.ahead, 1e-3f) << c.across;
        EXPECT_EQ(o.y, 0.0f) << c.across;
    }
}

TEST_F(PlayerCamera, TheCameraZoomsTowardTheWeaponsZoomFactor)
{
    PlayWithTheGameCameraNode();
    const float start = gameNode->GetZoom();
    shotgun->CameraZoomFactor = 2.0f;
    // A tenth of the way each step.
    gameNode->Update();
    const float first = start + (2.0f - start) * 0.1f;
    EXPECT_NEAR(gameNode->GetZoom(), first, 1e-5f);
    gameNode->Update();
    EXPECT_NEAR(gameNode->GetZoom(), first + (2.0f - first) * 0.1f, 1e-5f);
    for (int step = 0; step < 200; ++step)
        gameNode->Update();
    EXPECT_NEAR(gameNode->GetZoom(), 2.0f, 1e-4f);
    // Height and distance (15 and 15 at zoom 1) double.
    const Vector3 back = gameNode->Pos - gameNode->GetLookTarget();
    EXPECT_NEAR(std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z), 2.0f * std::sqrt(450.0f), 1e-2f);
}

TEST_F(PlayerCamera, ThePadOffsetFollowsTheTrackedPositionAndDecaysWithinFivePointTwo)
{
    PlayWithTheGameCameraNode();
    platform::PadState state;
    state.buttons = platform::PAD_A;
    pad.Set(state);
    ASSERT_TRUE(PadTakesOver());
    pad.Set(platform::PadState{});
    Frames(2);
    const Vector3 p = PlayerPlace(*player);
    const Vector3 n = PlanarForward(*gameNode);
    const Vector2 start = gameNode->GetPadOffset();
    // 10 ahead: the goal is 10 x JoyScaleBox.y = 5 along the forward; each 1/60 s step moves
    // JoyDumpingFactor / 60 = 0.15 of the way.
    Track(p + n * 10.0f);
    gameNode->Update();
    const float k = 9.0f / 60.0f;
    EXPECT_NEAR(gameNode->GetPadOffset().x, start.x + (5.0f * n.x - start.x) * k, 1e-3f);
    EXPECT_NEAR(gameNode->GetPadOffset().y, start.y + (5.0f * n.z - start.y) * k, 1e-3f);
    for (int step = 0; step < 120; ++step)
        gameNode->Update();
    EXPECT_NEAR(gameNode->GetPadOffset().x, 5.0f * n.x, 1e-3f);
    EXPECT_NEAR(gameNode->GetPadOffset().y, 5.0f * n.z, 1e-3f);
    // The look target leads by JoyForwardOffsetFactor along the forward, plus the offset.
    EXPECT_NEAR(gameNode->GetLookTarget().z, p.z + (gameNode->JoyForwardOffsetFactor + 5.0f) * n.z, 1e-3f);
    // Just past 5.2 away the offset still follows, toward 5.25 x 0.5 ahead.
    Track(p + n * 5.25f);
    gameNode->Update();
    EXPECT_NEAR(gameNode->GetPadOffset().y, (5.0f + (2.625f - 5.0f) * k) * n.z, 1e-3f);
    // Within 5.2 it decays toward nothing by the same fraction.
    const float before = gameNode->GetPadOffset().y;
    Track(p + n * 5.15f);
    gameNode->Update();
    EXPECT_NEAR(gameNode->GetPadOffset().y, before * (1.0f - k), 1e-3f);
    for (int step = 0; step < 200; ++step)
        gameNode->Update();
    EXPECT_NEAR(gameNode->GetPadOffset().x, 0.0f, 1e-4f);
    EXPECT_NEAR(gameNode->GetPadOffset().y, 0.0f, 1e-4f);
}
