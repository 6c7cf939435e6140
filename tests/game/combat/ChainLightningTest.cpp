// Chain lightning: which struck characters a held beam collects, where the arcs start and end,
// how many enemies they reach, when they are retargeted and when the chain ends; only the weapon
// of the exact chaining name chains.
#include "tests/game/combat/ShotFixture.h"

using namespace Tessaly;
using namespace WeaponTests;

namespace {

constexpr float kChainTolerance = 1e-4f;
constexpr double kChainFrame = 1.0 / 60.0;

class ChainLightning : public ShotFixture {
protected:
    // The chaining launcher (continuous, non-piercing beams) with an arc sub-weapon unless `bare`,
    // held by a holder of team 1 at the origin facing +z.
    WeaponInstance* Launcher(const char* name = WeaponInstance::kChainWeaponName, bool bare = false)
    {
        Weapon* launcher = MakeWeapon(name);
        launcher->WeaponType = Weapon::kBeamWeapon;
        launcher->TriggerType = Weapon::kContinuousTrigger;
        launcher->Range = 12.0f;
        arc = MakeWeapon("arc");
        arc->WeaponType = Weapon::kBeamWeapon;
        arc->Range = 10.0f;
        if (!bare)
            BindSubWeapon(*launcher, arc);
        holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
        return Arm(*holder, *launcher);
    }
    // The struck character 6 ahead, four enemies 2, 3, 4 and 5 beyond it a unit to alternate
    // sides, a fifth 7 beyond, and one 2 before it and 2 aside (behind the struck point).
    void Enemies()
    {
        struck = Target("S", {0.0f, 0.0f, 6.0f});
        const Vector3 places[] = {{1, 0, 8}, {-1, 0, 9}, {1, 0, 10}, {-1, 0, 11}, {0, 0, 13}, {2, 0, 4}};
        for (const Vector3& place : places)
            enemies.push_back(Target("E", place));
    }
    static Vector3 Raised(const Vector3& p, float dy) { return {p.x, p.y + dy, p.z}; }
    // Ends a case: the shots go, and the case's characters drop out of every search.
    void Dismiss()
    {
        shots->Reset();
        for (Character* character : enemies)
            character->Health = 0.0f;
        struck->Health = 0.0f;
        holder->Health = 0.0f;
        enemies.clear();
    }
    Weapon* arc = nullptr;
    Character* holder = nullptr;
    Character* struck = nullptr;
    std::vector<Character*> enemies;
};

} // namespace

TEST_F(ChainLightning, ArcsReachTheFourNearestEnemiesAheadAndTheRestStayAtTheStruckPoint)
{
    struct Case {
        const char* what;
        int32_t enemies;  // the first this many of Enemies() stay in the level
        int32_t targets;
    };
    const Case cases[] = {
        {"six enemies, one of them behind", 6, 4},
        {"two enemies", 2, 2},
    };
    for (const Case& c : cases) {
        WeaponInstance* instance = Launcher();
        Enemies();
        for (std::size_t i = std::size_t(c.enemies); i < enemies.size(); ++i)
            enemies[i]->Health = 0.0f;
        Character* hit[] = {struck};
        instance->StartChain(1, hit, 0.5f);
        EXPECT_TRUE(instance->IsChainActive()) << c.what;
        ASSERT_EQ(instance->GetChainTargetCount(), c.targets) << c.what;
        const Vector3 point{0.0f, 0.5f, 6.0f};
        ExpectNear(instance->GetStruckPoint(), point, kChainTolerance, c.what);
        for (int k = 0; k < WeaponInstance::kChainArcs; ++k) {
            ShootManager::Beam* beam = instance->GetChainBeam(k);
            ASSERT_NE(beam, nullptr) << c.what << " arc " << k;
            EXPECT_EQ(beam->weapon, arc);
            EXPECT_EQ(beam->owner, instance);
            ExpectNear(beam->GetOrigin(), point, kChainTolerance, c.what);
            // An aimed arc leaves toward its enemy, 0.2 past it along the holder's forward axis,
            // and its tracked end waits at the struck point; an unaimed one is made at the struck
            // point and tracks 0.2 ahead of it.
            const bool aimed = k < c.targets;
            const Vector3 made = aimed ? Raised(enemies[k]->Pos, 0.5f) + Vector3{0.0f, 0.0f, 0.2f} : point;
            ExpectNear(beam->end, made, kChainTolerance, c.what);
            ExpectNear(instance->GetChainEnd(k), aimed ? point : point + Vector3{0.0f, 0.0f, 0.2f}, kChainTolerance,
                       c.what);
        }
        // A retargeting puts the aimed ends on their enemies again.
        instance->UpdateChain(hit, 1, 0.5f);
        for (int k = 0; k < WeaponInstance::kChainArcs; ++k) {
            const Vector3 end = k < c.targets ? Raised(enemies[k]->Pos, 0.5f) + Vector3{0.0f, 0.0f, 0.2f} : point;
            ExpectNear(instance->GetChainEnd(k), end, kChainTolerance, c.what);
        }
        // The release ends the chain and its arcs.
        ShootManager::Beam* first = instance->GetChainBeam(0);
        instance->StopFire();
        EXPECT_FALSE(instance->IsChainActive());
        EXPECT_EQ(instance->GetChainTargetCount(), 0);
        EXPECT_EQ(first->trackedEnd, nullptr);
        EXPECT_LT(first->timeLeft, 0.0f);
        Dismiss();
    }
}

TEST_F(ChainLightning, OnlyTheExactNameChainsAndWithoutASubWeaponTheChainMakesNoArcs)
{
    struct Case {
        const char* what;
        const char* name;
        bool bare;
        bool active;
        bool arcs;
    };
    const Case cases[] = {
        {"the chaining launcher", WeaponInstance::kChainWeaponName, false, true, true},
        {"another name", "Arcwell_Gun", false, false, false},
        {"no sub-weapon", WeaponInstance::kChainWeaponName, true, true, false},
    };
    for (const Case& c : cases) {
        WeaponInstance* instance = Launcher(c.name, c.bare);
        Enemies();
        EXPECT_TRUE(instance->Fire(struck->Pos, instance, 0, 0, true)) << c.what;
        ASSERT_EQ(instance->GetBeams().size(), 1u);
        instance->GetBeams()[0]->firstHitId = struck->NetworkID;
        Step(*instance, kChainFrame);
        EXPECT_EQ(instance->IsChainActive(), c.active) << c.what;
        EXPECT_EQ(instance->GetChainBeam(0) != nullptr, c.arcs) << c.what;
        instance->StopFire();
        Dismiss();
    }
}

TEST_F(ChainLightning, TheHeldBeamsStruckCharactersAndTheLastOnesHeightOffsetFeedTheChain)
{
    WeaponInstance* instance = Launcher();
    instance->GetWeapon()->BeamCount = 2;
    Character* low = Target("low", {-1.0f, 0.0f, 6.0f});
    Character* high = Target("high", {1.0f, 2.0f, 6.0f});
    ASSERT_TRUE(instance->Fire({0.0f, 1.0f, 6.0f}, instance, 0, 0, true));
    ASSERT_EQ(instance->GetBeams().size(), 2u);
    instance->GetBeams()[0]->firstHitId = low->NetworkID;
    instance->GetBeams()[1]->firstHitId = high->NetworkID;
    Step(*instance, kChainFrame);
    ASSERT_EQ(instance->GetStruckCount(), 2);
    EXPECT_EQ(instance->GetStruckId(0), low->NetworkID);
    EXPECT_EQ(instance->GetStruckId(1), high->NetworkID);
    // The held beams run from this frame's muzzle to its beam end; the offset is the last beam's
    // end above the last struck character (high, at 2).
    const float offset = instance->GetBeams()[1]->end.y - 2.0f;
    EXPECT_FLOAT_EQ(instance->GetStruckOffset(), offset);
    ASSERT_TRUE(instance->IsChainActive());
    ExpectNear(instance->GetStruckPoint(), {0.0f, 1.0f + offset, 6.0f}, kChainTolerance, "average raised by the offset");
    // A struck character that left the level meanwhile is kept by its id and skipped at use.
    instance->StopFire();
    ASSERT_TRUE(instance->Fire({0.0f, 1.0f, 6.0f}, instance, 0, 0, true));
    instance->GetBeams()[0]->firstHitId = low->NetworkID;
    instance->GetBeams()[1]->firstHitId = 0;
    scene->RemoveObject(low);
    manager->Update();
    ASSERT_EQ(Map::GetGameActor(low->NetworkID), nullptr);
    Step(*instance, kChainFrame);
    EXPECT_EQ(instance->GetStruckCount(), 1);
    EXPECT_FALSE(instance->IsChainActive());
}

TEST_F(ChainLightning, TheChainIsRetargetedAfterAFifthOfASecondWhileStruckAndEndsAfterHalfASecondWithout)
{
    WeaponInstance* instance = Launcher();
    Enemies();
    ASSERT_TRUE(instance->Fire(struck->Pos, instance, 0, 0, true));
    ShootManager::Beam* held = instance->GetBeams()[0];
    held->firstHitId = struck->NetworkID;
    Step(*instance, kChainFrame);
    ASSERT_TRUE(instance->IsChainActive());
    const Vector3 firstEnd = instance->GetChainEnd(0);
    // The first enemy steps aside; the ends follow it only once 0.2 s have passed.
    enemies[0]->Pos = {1.5f, 0.0f, 8.0f};
    const Vector3 moved = enemies[0]->Pos + Vector3{0.0f, 0.0f, 0.2f};
    Step(*instance, 0.19);
    ExpectNear(instance->GetChainEnd(0), firstEnd, 0.0f, "before 0.2 s");
    Step(*instance, 0.02);
    ExpectNear(instance->GetChainEnd(0), moved, kChainTolerance, "after 0.2 s");
    // Without struck characters it waits for 0.5 s, then finds none and ends.
    held->firstHitId = 0;
    Step(*instance, 0.45);
    EXPECT_TRUE(instance->IsChainActive());
    Step(*instance, 0.06);
    EXPECT_FALSE(instance->IsChainActive());
    EXPECT_EQ(instance->GetChainBeam(0), nullptr);
}

TEST_F(ChainLightning, AnArcThatRanItsCourseIsNoLongerTheChainsToEnd)
{
    WeaponInstance* instance = Launcher();
    Enemies();
    arc->BeamDuration = 0.1f;
    Character* hit[] = {struck};
    instance->StartChain(1, hit, 0.0f);
    ShootManager::Beam* first = instance->GetChainBeam(0);
    ASSERT_NE(first, nullptr);
    Frame(0.05);
    Frame(0.1);
    EXPECT_EQ(instance->GetChainBeam(0), nullptr);
    EXPECT_EQ(first->owner, nullptr);
    // A beam made later keeps going when the chain ends.
    ShootManager::Beam* later = shots->AddBeam({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, arc, 1.0f);
    ASSERT_NE(later, nullptr);
    instance->ClearChain();
    EXPECT_GT(later->timeLeft, 0.0f);
    EXPECT_EQ(later->weapon, arc);
}
