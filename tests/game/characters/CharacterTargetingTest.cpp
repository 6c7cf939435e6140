// The game's searches for characters and a character's aiming and reach, with characters in a
// small scene tree registered with the game session: cone edges, the order of results, the aim
// assist's limits, melee reach and leading a moving target.
#include "SceneTestSupport.h"

#include "engine/runtime/plugins/Plugins.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/session/Game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Each test starts with one source, a character of team 1 and creature type 96 standing at the
// origin and facing +z, and adds the candidates around it. Distances and angles can therefore be
// read straight from the coordinates given to Enter.
class TargetingFixture : public SceneTest::SceneFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        game = RegisterPlugin<Game>(root);
        RegisterPlugin<WeaponManager>(root);
        RegisterPlugin<Character>(sceneNode);
    }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        scene->SetCamera(Make<Camera>("Eye"));
        source = Enter("source", {0.0f, 0.0f, 0.0f}, 1, 96);
    }
    // A character at (x, y, z) facing +z, taken in by the scene.
    Character* Enter(const char* name, const Vector3& position, int32_t team, int32_t creatureType = 5)
    {
        Character* character = Make<Character>(name);
        character->TeamID = team;
        character->CreatureType = creatureType;
        character->Pos = position;
        scene->AddObject(character);
        manager->Update();
        // The position is written once more after the update, so the test has exactly its own
        // coordinates whatever the update did to them.
        character->Pos = position;
        // The heading is a pair of x and z, so {0, 1} looks along +z.
        character->m_forward = {0.0f, 1.0f};
        return character;
    }
    // A weapon instance of a new weapon, held by `holder`.
    Weapon* Arm(Character& holder)
    {
        // The character holds the instance, while the tests change the fields of the returned
        // weapon, its master. A change made after arming therefore still counts.
        Weapon* weapon = Make<Weapon>("gun");
        auto* instance = Make<WeaponInstance>("gun instance");
        instance->SetMaster(weapon);
        holder.Weapon = instance;
        return weapon;
    }
    std::vector<std::string> InCone(int32_t capacity, int32_t team, float range)
    {
        std::vector<Character*> out(size_t(capacity), nullptr);
        // The search writes at most capacity entries and returns how many it wrote; only those are
        // read, since the rest of the buffer stays null.
        const int32_t count = game->GetCharactersInCone(source, out.data(), capacity, team, {0.0f, 0.0f, 0.0f},
                                                        {0.0f, 0.0f, 1.0f}, range);
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i)
            names.push_back(out[size_t(i)]->GetName().c_str());
        return names;
    }

    Game* game = nullptr;
    Character* source = nullptr;
};

using Targeting = TargetingFixture;
using Reach = TargetingFixture;
using Aiming = TargetingFixture;

} // namespace

// The characters enter out of order of distance (8, then 2.06, then 5.10), so the sorted result
// cannot come from the order of entry. "edge" is 4.24 units away, well within the range of 10, but
// its angle is atan(3/3) = 45 degrees, and the limit itself is excluded.
TEST_F(Targeting, TheConeKeepsTheLivingInRangeNearestFirstAndExactlyFortyFiveDegreesIsOutside)
{
    Enter("far", {0.0f, 0.0f, 8.0f}, 0);
    Enter("near", {0.5f, 0.0f, 2.0f}, 0);
    Enter("middle", {-1.0f, 0.0f, 5.0f}, 0);
    Enter("edge", {3.0f, 0.0f, 3.0f}, 0);
    Enter("behind", {0.0f, 0.0f, -2.0f}, 0);
    Enter("ally", {0.0f, 0.0f, 3.0f}, 1);
    Enter("dead", {0.0f, 0.0f, 4.0f}, 0)->m_dead = true;
    Enter("hidden", {0.0f, 0.0f, 4.5f}, 0)->UnTargeteable = true;
    Enter("out of range", {0.0f, 0.0f, 12.0f}, 0);
    // In these rows team -1 gives the characters not on the source's team, -2 those on it, and 0
    // or 1 that very team. The source is on team 1 too but is not among the results. With a
    // smaller capacity the nearest must remain, not the first found.
    struct Case {
        int32_t capacity, team;
        std::vector<std::string> names;
    } cases[] = {
        {8, -1, {"near", "middle", "far"}},
        {1, -1, {"near"}},
        {2, -1, {"near", "middle"}},
        {8, 1, {"ally"}},
        {8, -2, {"ally"}},
        {8, 0, {"near", "middle", "far"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InCone(c.capacity, c.team, 10.0f), c.names) << c.capacity << " " << c.team;
}

// Two candidates for three places: the one at 6 units must be appended behind the one at 2,
// although it comes before no entry already kept.
TEST_F(Targeting, ACandidateFartherThanTheLastEntryStillFillsAFreePlace)
{
    Enter("near", {0.0f, 0.0f, 2.0f}, 0);
    Enter("far", {0.0f, 0.0f, 6.0f}, 0);
    EXPECT_EQ(InCone(3, -1, 10.0f), (std::vector<std::string>{"near", "far"}));
}

TEST_F(Targeting, AimAssistStaysWithinTwentyUnitsAndFifteenDegrees)
{
    source->CreatureType = 96;
    Enter("hostage", {0.0f, 0.0f, 2.0f}, 1, 4);
    Enter("wide", {2.0f, 0.0f, 5.0f}, 0);    // 21.8 degrees off
    Enter("twenty", {0.0f, 0.0f, 20.0f}, 0);
    // Nobody qualifies yet: the hostage straight ahead is on the source's own team, "wide" is
    // outside the angle, and a distance of exactly 20 is already too far.
    EXPECT_EQ(game->FindAimAssistTarget(source, 0.0f, 1.0f), nullptr);
    Character* zombie = Enter("zombie", {1.0f, 0.0f, 10.0f}, 0);  // 5.7 degrees off
    // This one is exactly on the line of fire but 15 units away, against 10.05 for the zombie. The
    // nearer candidate wins over the better aligned one.
    Enter("farther", {0.0f, 0.0f, 15.0f}, 0);
    EXPECT_EQ(game->FindAimAssistTarget(source, 0.0f, 1.0f), zombie);
    // Shooting backwards finds nothing ahead.
    EXPECT_EQ(game->FindAimAssistTarget(source, 0.0f, -1.0f), nullptr);
}

TEST_F(Targeting, ACreatureWhoseWeaponTargetsAlliesNeverPicksAPlayer)
{
    Character* creature = Enter("creature", {0.0f, 0.0f, -5.0f}, 0, 5);
    Arm(*creature)->FireConfiguration = 2;
    // The source (a player) stands ahead of the creature, a fellow creature farther on.
    Character* fellow = Enter("fellow", {0.0f, 0.0f, 5.0f}, 0, 6);
    // The creature looks along +z from z = -5, so the source is 5 units ahead and the fellow 10.
    // The nearer one is passed over because fire configuration 2 wants the creature's own side.
    EXPECT_EQ(game->FindAimAssistTarget(creature, 0.0f, 1.0f), fellow);
}

TEST_F(Targeting, TheNearestInTheFacingsConeOnTheWantedSide)
{
    Character* enemy = Enter("enemy", {0.0f, 0.0f, 4.0f}, 0);
    Character* friendly = Enter("friend", {0.0f, 0.0f, 2.0f}, 1);
    friendly->Interactuable = true;
    Enter("wide enemy", {3.0f, 0.0f, 3.0f}, 0);
    // The last argument asks for the friendly side. With false the friend at 2 units is skipped
    // for the enemy at 4, and a range of 3 then leaves nobody.
    EXPECT_EQ(game->FindNearestCharacterInCone(source, 30.0f, 10.0f, false), enemy);
    EXPECT_EQ(game->FindNearestCharacterInCone(source, 30.0f, 3.0f, false), nullptr);
    EXPECT_EQ(game->FindNearestCharacterInCone(source, 30.0f, 10.0f, true), friendly);
    // With a weapon of fire configuration 2 the sides swap: the same call that gave the enemy now
    // gives the friend.
    Arm(*source)->FireConfiguration = 2;
    EXPECT_EQ(game->FindNearestCharacterInCone(source, 30.0f, 10.0f, false), friendly);
}

TEST_F(Reach, CharactersByTheirRadiiAndPointsByTheRange)
{
    source->CharSize = {0.5f, 1.8f};
    Character* target = Enter("target", {2.4f, 0.0f, 0.0f}, 0);
    EXPECT_TRUE(Character::IsInReach(target, *source, 2.0f));
    target->Pos.x = 2.5f;
    EXPECT_FALSE(Character::IsInReach(target, *source, 2.0f));
    EXPECT_FALSE(Character::IsInReach(nullptr, *source, 2.0f));
    struct Case {
        float distance, range;
        // With no range the limit lies between 0.44 and 0.46, just below the radius of 0.5. With a
        // range of 3 it lies between 2.7 and 2.9, so the radius is not simply added to the range.
        bool reached;
    } cases[] = {{0.44f, 0.0f, true}, {0.46f, 0.0f, false}, {2.7f, 3.0f, true}, {2.9f, 3.0f, false}};
    for (const Case& c : cases) {
        // The point is 5 units up and is still reached at 0.44: height does not count, just the
        // distance in x and z.
        EXPECT_EQ(Character::IsPointInReach(*source, Vector3{0.0f, 5.0f, c.distance}, c.range), c.reached)
            << c.distance;
        EXPECT_EQ(Character::IsPointInReach(*source, Vector2{c.distance, 0.0f}, c.range), c.reached) << c.distance;
    }
}

TEST_F(Aiming, AMovingTargetIsLedByTheShotsTravelTime)
{
    Weapon* weapon = Arm(*source);
    Character* target = Enter("target", {10.0f, 0.0f, 0.0f}, 0);
    target->m_modelOffset.y = 0.0f;
    target->Speed = 4.0f;
    target->m_actionSet.m_moveDirection = {0.0f, 1.0f};
    target->m_actionSet.m_translationFactor = 1.0f;
    struct Case {
        const char* what;
        float bulletSpeed;
        Vector2 move;
        Vector3 aim;
    } cases[] = {
        {"led", 20.0f, {0.0f, 1.0f}, {10.0f, 0.9f, 2.0f}},
        {"slow bullets", 0.2f, {0.0f, 1.0f}, {10.0f, 0.9f, 0.0f}},
        {"standing still", 20.0f, {0.0f, 0.0f}, {10.0f, 0.9f, 0.0f}},
    };
    for (const Case& c : cases) {
        weapon->BulletSpeed = c.bulletSpeed;
        target->m_actionSet.m_moveDirection = c.move;
        const Vector3 aim = Character::GetAimPoint(*source, target, {0.0f, 0.0f, 0.0f});
        EXPECT_NEAR(aim.x, c.aim.x, 1e-4f) << c.what;
        EXPECT_NEAR(aim.y, c.aim.y, 1e-4f) << c.what;
        EXPECT_NEAR(aim.z, c.aim.z, 1e-4f) << c.what;
    }
    // A mesh weapon with a slow forward speed does not lead either.
    weapon->WeaponType = 3;
    // BulletSpeed is still 20 from the last case, which would give a lead of 2. The forward part
    // here is z = 0.1; the 5 in y does not make up for it.
    weapon->MeshSpeed = {0.0f, 5.0f, 0.1f};
    target->m_actionSet.m_moveDirection = {0.0f, 1.0f};
    EXPECT_NEAR(Character::GetAimPoint(*source, target, {0.0f, 0.0f, 0.0f}).z, 0.0f, 1e-4f);
}

TEST_F(Aiming, WithoutAWeaponTheTargetsPositionAndWithoutATargetAPointAhead)
{
    Character* target = Enter("target", {10.0f, 0.0f, 0.0f}, 0);
    const Vector3 plain = Character::GetAimPoint(*source, target, {0.0f, 1.0f, 0.0f});
    // Without a weapon there is neither lead nor a rise to half the height, and the offset passed
    // in is not added.
    EXPECT_EQ(plain.x, 10.0f);
    EXPECT_EQ(plain.y, target->Pos.y);
    source->Pos = {0.0f, 2.0f, 0.0f};
    const Vector3 ahead = Character::GetAimPoint(*source, nullptr, {0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.z, 100.0f, 1e-4f);
    EXPECT_NEAR(ahead.y, 3.0f, 1e-4f);  // no map, nothing hit: the source's height + 1
}
