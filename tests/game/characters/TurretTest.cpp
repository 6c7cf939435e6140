// Turrets over the sample packs in play: the type and its weapon, the turn kept within 45 degrees of
// where the turret was placed, the still base, the placement marker for the local team, the team
// materials and the marker's fade while the turret dies.
#include "tests/game/session/GameSessionFixture.h"
#include "tests/support/GroundQuadReading.h"

#include "engine/model/MeshResource.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionsManager.h"
#include "game/characters/Turret.h"
#include "game/combat/WeaponInstance.h"

#include <cmath>

namespace {

// Spawns turrets into a running game and checks what they hold, how far they turn and what they
// draw. The fixture's Place goes through the game's own spawn call, sets the team and runs one
// short frame, so a test gets a turret the scene already knows. Tests then drive it directly,
// through the script attribute, its action set or a single Tick, and read the result from the
// turret or from the queued ground quads. The game mode matters to colours and materials, so tests
// choose it before they look at either.
class Turrets : public GamePlayers {
protected:
    // A turret spawned by the game at `position` facing `heading`, taken in by the scene.
    Turret* Place(const Vector3& position, float heading, int32_t team)
    {
        // Only x and z are passed, so the height of `position` has no effect on where the turret
        // ends up.
        auto* turret = dynamic_cast<Turret*>(game->SpawnCreatureOrTurret(position.x, position.z, heading,
                                                                        Character::kTurretType, 0, 0));
        EXPECT_NE(turret, nullptr);
        if (!turret)
            return nullptr;
        // The team is set before the frame below, so the first frame the turret lives through
        // already sees the right one.
        turret->TeamID = team;
        Frame(0.01);
        return turret;
    }
    static std::string WeaponName(const Turret& turret)
    {
        // A turret that holds no weapon instance, or an instance without a weapon, yields an empty
        // string, which matches no case and fails the comparison instead of crashing.
        auto* held = dynamic_cast<WeaponInstance*>(turret.Weapon);
        const Weapon* weapon = held ? held->GetWeapon() : nullptr;
        return weapon ? weapon->GetName().c_str() : "";
    }
};

TEST_F(Turrets, ATypeOutsideTheFiveChangesNothingAndEachTypeEquipsItsTurretWeaponOnce)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Turret* turret = Place(LocalPlayer()->Pos + Vector3{4.0f, 0.0f, 0.0f}, 0.0f, 0);
    ASSERT_NE(turret, nullptr);
    // Start from type 1 so that the rejected values in the first three cases have something to
    // leave unchanged.
    turret->SetTurretTypeValue(1);
    struct Case {
        SValue value;
        uint32_t type;
        const char* weapon;
    };
    // The cases share one turret and run in order. 5, -1 and the string "7" leave type 1 standing,
    // an unknown name falls back to type 0, and 2.4 is cut to 2. The last case must stay last,
    // because the check after the loop relies on type 4 being set.
    const Case cases[] = {
        {SValue(5), 1, "Turret/Flamethrower"},        {SValue(-1), 1, "Turret/Flamethrower"},
        {SValue("7"), 1, "Turret/Flamethrower"},      {SValue("xyz"), 0, "Turret/Sniper_Rifle"},
        {SValue("Arcwell"), 3, "Turret/Arcwell"},     {SValue(2), 2, "Turret/Minigun"},
        {SValue(2.4f), 2, "Turret/Minigun"},          {SValue("Rocket"), 4, "Turret/Rocket"},
    };
    for (const Case& c : cases) {
        Scriptable::SetAttributeValue(c.value, turret, "TurretType", 0);
        EXPECT_EQ(turret->TurretType, c.type) << c.value.ToStdString();
        EXPECT_EQ(WeaponName(*turret), c.weapon) << c.value.ToStdString();
    }
    // The same type again keeps the weapon instance it holds.
    PluginNode* held = turret->Weapon;
    // Type 4 is what the last case left behind, so this call asks for no change; a new instance
    // here would mean the weapon was equipped twice.
    turret->SetTurretTypeValue(4);
    EXPECT_EQ(turret->Weapon, held);
}

TEST_F(Turrets, ATurretPlacedFacingZeroNeverTurnsBeyondFortyFiveDegreesEitherWay)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Turret* turret = Place(LocalPlayer()->Pos + Vector3{4.0f, 0.0f, 0.0f}, 0.0f, 0);
    ASSERT_NE(turret, nullptr);
    EXPECT_FLOAT_EQ(turret->ForwardYaw, 0.0f);
    struct Case {
        float target;
        float settles;
    };
    // Within the limit it stops once the rest of the turn is below a quarter of a degree.
    const Case cases[] = {{90.0f, 45.0f}, {270.0f, -45.0f}, {30.0f, 30.0f}, {180.0f, -45.0f}};
    for (const Case& c : cases) {
        // Each case starts again from yaw 0, and UpdateForward brings the forward direction in
        // line before the first step.
        turret->SetYaw(0.0f);
        turret->UpdateForward();
        float farthest = 0.0f;
        // 200 steps of 0.05 s give 10 s of turning, time enough to settle. The facing request is
        // written again before each step.
        for (int i = 0; i < 200; ++i) {
            Actions::ActionSet& set = turret->GetActionSet();
            set.m_facingDirection = Actions::HeadingDirection(c.target);
            set.m_rotationFactor = 1.0f;
            Vector2 velocity{0.0f, 0.0f};
            turret->Aim(0.05f, velocity);
            turret->UpdateForward();
            float signedYaw = turret->GetHeading();
            // Headings above 180 are read as negative turns, so 315 becomes -45 and both sides can
            // be measured against the same limit.
            if (signedYaw > 180.0f)
                signedYaw -= 360.0f;
            // The largest turn on the way is kept as well as the final one, since a turret that
            // swung past 45 and came back would still settle correctly.
            farthest = std::max(farthest, std::fabs(signedYaw));
        }
        float heading = turret->GetHeading();
        if (heading > 180.0f)
            heading -= 360.0f;
        EXPECT_NEAR(heading, c.settles, 0.25f) << c.target;
        EXPECT_LE(farthest, 45.001f) << c.target;
    }
}

TEST_F(Turrets, TheMarkerIsGreenInCooperativeAndSurvivalPlayByTeamInDeathmatchAndByTheTeamsOddnessElse)
{
    struct Case {
        int32_t mode;
        int32_t team;
        Vector4 colour;
    };
    // In deathmatch teams 5 and 13, which are 8 apart, share magenta, while team 6 is black. In
    // the team modes odd teams 3 and 1 are blue and even team 2 is red. The cooperative and
    // survival rows use team 5 too, which shows that the mode overrides the team there.
    const Case cases[] = {
        {GM_COOPERATIVE, 5, {0, 1, 0, 1}},     {GM_SURVIVAL, 5, {0, 1, 0, 1}},   {GM_TIMED_SURVIVAL, 5, {0, 1, 0, 1}},
        {GM_DEATHMATCH, 5, {1, 0, 1, 1}},      {GM_DEATHMATCH, 13, {1, 0, 1, 1}}, {GM_DEATHMATCH, 6, {0, 0, 0, 1}},
        {GM_TEAM_DEATHMATCH, 3, {0, 0, 1, 1}}, {GM_TEAM_DEATHMATCH, 2, {1, 0, 0, 1}}, {GM_CTF, 1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const Vector4 colour = Turret::MarkerColour(c.mode, c.team);
        EXPECT_EQ(colour.x, c.colour.x) << c.mode << " " << c.team;
        EXPECT_EQ(colour.y, c.colour.y) << c.mode << " " << c.team;
        EXPECT_EQ(colour.z, c.colour.z) << c.mode << " " << c.team;
        EXPECT_EQ(colour.w, 1.0f);
    }
}

TEST_F(Turrets, TheMarkerShowsOnlyToTheLocalTeamInPlayAroundTheTurretTurnedByItsPlacement)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    PluginNode* marker = Player::GetTurretPlaceMarker();
    ASSERT_NE(marker, nullptr);
    const int32_t localTeam = game->GetSlot(game->GetLocalSlotIndex()).team;
    const Vector3 at = LocalPlayer()->Pos + Vector3{6.0f, 0.0f, 2.0f};
    Turret* mine = Place(at, 30.0f, localTeam);
    // The second turret differs in its team and stands 10 units away, so its 8 unit wide marker
    // could not be confused with the first one.
    Turret* theirs = Place(at + Vector3{10.0f, 0.0f, 0.0f}, 0.0f, localTeam + 1);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NEAR(mine->ForwardYaw, 30.0f, 1e-3f);
    GroundQuadReading::KeepQueued();
    // Quads queued while the turrets were being placed are dropped, so the count below covers
    // exactly one frame.
    GroundMesh::ClearBatches();
    Frame(0.01);
    const auto quads = GroundQuadReading::Of(marker);
    ASSERT_EQ(quads.size(), 1u) << "only the turret of the local team";
    const GroundQuad& quad = quads[0];
    // The marker reaches 4 units to each side of the turret. The quad is flat, so its y holds the
    // world's z.
    EXPECT_NEAR(quad.min.x, mine->Pos.x - 4.0f, 1e-4f);
    EXPECT_NEAR(quad.max.x, mine->Pos.x + 4.0f, 1e-4f);
    EXPECT_NEAR(quad.min.y, mine->Pos.z - 4.0f, 1e-4f);
    EXPECT_NEAR(quad.max.y, mine->Pos.z + 4.0f, 1e-4f);
    // The drawn angle is the placement yaw less a quarter turn: 30 - 90 = -60 degrees.
    EXPECT_NEAR(GroundQuadReading::RotationDegrees(quad), 30.0f - 90.0f, 1e-3f);
    EXPECT_EQ(quad.color.y, 1.0f) << "green in cooperative play";
    EXPECT_EQ(quad.color.x, 0.0f);
    EXPECT_EQ(quad.color.w, 1.0f);
    // Out of play, nothing.
    game->SetStateValue(SValue(int32_t(GS_MENU)), 0);
    // The quad of the earlier frame must go first, or it would be found again. The turret is then
    // ticked alone, without a whole frame.
    GroundMesh::ClearBatches();
    mine->Tick();
    EXPECT_TRUE(GroundQuadReading::Of(marker).empty());
}

TEST_F(Turrets, TheMarkerFadesOverTheDeathsFadeAndIsGoneOnceTheDeathEnds)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Turret* turret = Place(LocalPlayer()->Pos + Vector3{4.0f, 0.0f, 0.0f}, 0.0f, 0);
    ASSERT_NE(turret, nullptr);
    EXPECT_FLOAT_EQ(turret->MarkerAlpha(), 1.0f);
    Actions::ActionData* die = Actions::ActionsManager::Instance()->GetActionData(Character::kTurretType, Actions::ACTION_DIE);
    ASSERT_NE(die, nullptr);
    const float p = die->GetParam(0);
    // The cases are spaced by p; with p at 0 they would all fall on the same moment and contradict
    // each other.
    ASSERT_GT(p, 0.0f);
    Actions::ActionSet& set = turret->GetActionSet();
    ASSERT_TRUE(set.StartAction(Actions::ACTION_DIE));
    Actions::Action* death = set.FindRunning(Actions::ACTION_DIE);
    // State and duration are written by hand, so the marker depends only on the elapsed time set
    // in the loop and not on the loaded animation.
    death->m_state = Actions::STATE_ACTIVE + 1;
    death->m_duration = 0.5f;
    struct Case {
        float elapsed;
        float alpha;
    };
    // Whole until the duration and one fade have passed, then fading over the next p.
    const Case cases[] = {{0.5f + p, 1.0f}, {0.5f + 1.5f * p, 0.5f}, {0.5f + 2.0f * p, 0.0f}, {0.5f + 3.0f * p, 0.0f}};
    // Alpha falls as 1 - (elapsed - 0.5 - p) / p: at 0.5 + 1.5p that is 1 - 0.5 = 0.5. At 0.5 + 3p
    // it would be -1, and the expected 0 shows it is held at the bottom.
    for (const Case& c : cases) {
        death->m_elapsed = c.elapsed;
        EXPECT_NEAR(turret->MarkerAlpha(), c.alpha, 1e-4f) << c.elapsed;
    }
    death->m_state = Actions::STATE_ENDING;
    EXPECT_EQ(turret->MarkerAlpha(), 0.0f);
    // With the death action gone, the dead flag set next is the only thing left that can hide the
    // marker.
    set.Reset();
    turret->m_dead = true;
    EXPECT_EQ(turret->MarkerAlpha(), 0.0f);
    turret->m_dead = false;
}

TEST_F(Turrets, TheBaseStaysStillWhileTheBodyTurnsAndTeamPlayGivesItsTeamsMaterial)
{
    PlayAsLocalPlayer(GM_TEAM_DEATHMATCH);
    struct Case {
        int32_t mode;
        int32_t team;
        const char* material;
    };
    const Case cases[] = {
        {GM_TEAM_DEATHMATCH, 1, "weapons/Turrets/Metal_Blue"},
        {GM_TEAM_DEATHMATCH, 2, "weapons/Turrets/Metal_Red"},
        {GM_DEATHMATCH, 1, "weapons/Turrets/Metal"},
    };
    // Turrets from earlier cases stay in the level, so each new one stands 3 units further along.
    float x = 4.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        game->GameMode = c.mode;
        Turret* turret = Place(LocalPlayer()->Pos + Vector3{x, 0.0f, 0.0f}, 0.0f, c.team);
        x += 3.0f;
        ASSERT_NE(turret, nullptr);
        turret->SetTeamMaterials(false);
        auto* base = dynamic_cast<MeshResourceInstance*>(turret->MiscRes[0]);
        ASSERT_NE(base, nullptr);
        // A material set on the instance wins over the mesh's own, so that one is read first and
        // the mesh's first material is the fallback.
        const ResourceInstance* material = base->Material ? base->Material : base->GetMesh()->GetMaterial(0);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetMaster()->GetName().c_str(), c.material);
        turret->SetYaw(40.0f);
        Frame(0.01);
        const Quaternion& rot = turret->Rot;
        EXPECT_FLOAT_EQ(base->Rot.x, rot.x);
        EXPECT_FLOAT_EQ(base->Rot.y, rot.y);
        EXPECT_FLOAT_EQ(base->Rot.z, rot.z);
        // Negating w alone gives the inverse rotation, because q and -q turn the same way. A body
        // yaw of 40 is thus met by a base turn of -40 relative to it, and the base keeps its
        // placed direction.
        EXPECT_FLOAT_EQ(base->Rot.w, -rot.w);
    }
}

} // namespace

