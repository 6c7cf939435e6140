// Weapon area effects on the sample level: the object a weapon's Effect leaves lies on the ground
// under the hit, cliff or not, carries the weapon's effect values and waits for its start time,
// half a second from now or an absolute game-clock time, even one already past.
#include "tests/game/players/PlayerControlFixture.h"

#include "game/mapobjects/VolatileMapObject.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>

namespace {

class AreaEffects : public PlayerControl {
protected:
    // The sample grenade with a heat effect.
    static Weapon* Napalm()
    {
        Weapon* weapon = WeaponManager::Instance()->FindWeaponByName("Frag");
        EXPECT_NE(weapon, nullptr);
        weapon->Effect = 1;
        weapon->EffectRange = 3.0f;
        weapon->EffectLifeTime = 2.0f;
        weapon->EffectDamage = 4.0f;
        weapon->EffectBodyHeat = 40.0f;
        weapon->FireConfiguration = 1;
        return weapon;
    }
};

} // namespace

TEST_F(AreaEffects, TheObjectLiesOnTheGroundAtTheFootOfTheCliffWithTheWeaponsValues)
{
    PlayTheSampleLevel();
    const Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    // The plateau stands 4 high over x and z 8..24; its southern cliff drops to the ground a unit
    // south of its edge.
    const float x = 16.0f;
    const float z = 7.0f;
    const float top = Map::GetTerrainHeight(map, x, 9.0f);
    const float foot = Map::GetTerrainHeight(map, x, z);
    ASSERT_EQ(top, 4.0f);
    ASSERT_EQ(foot, 0.0f);
    Weapon* napalm = Napalm();
    // A hit above the plateau's top, just past its edge.
    VolatileMapObject* object = napalm->SpawnVolatileMapObject({x, top + 1.0f, z}, -1.0f, 321, false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Pos.x, x);
    EXPECT_EQ(object->Pos.y, foot);
    EXPECT_EQ(object->Pos.z, z);
    EXPECT_EQ(object->GameplayEffect, 1u);
    EXPECT_EQ(object->Range, 3.0f);
    EXPECT_EQ(object->LifeTime, 2.0f);
    EXPECT_EQ(object->Damage, 4.0f);
    EXPECT_EQ(object->BodyHeat, 40.0f);
    EXPECT_EQ(object->FireConfiguration, 1u);
    EXPECT_EQ(object->SummonerId, 321);
    const std::vector<VolatileMapObject*> listed = Map::GetVolatileMapObjects();
    EXPECT_NE(std::find(listed.begin(), listed.end(), object), listed.end());
    // Without an Effect nothing is left.
    napalm->Effect = 0;
    EXPECT_EQ(napalm->SpawnVolatileMapObject({x, foot, z}, -1.0f, 321, false), nullptr);
    EXPECT_EQ(Map::GetVolatileMapObjects().size(), listed.size());
}

TEST_F(AreaEffects, TheObjectStartsHalfASecondFromNowOrAtTheGivenGameClockTimeEvenOnePast)
{
    PlayTheSampleLevel();
    Weapon* napalm = Napalm();
    ASSERT_TRUE(GameSecondsUntil([&] { return game->GetGameClock() > 1000000; }, 5.0, kFrame));
    const int64_t now = game->GetGameClock();
    struct Case {
        const char* what;
        float start;
        int64_t startTime;
    };
    const double later = double(now) / 1e6 + 3.0;
    const Case cases[] = {
        {"no start", -1.0f, now + 500000},
        {"a start of 0", 0.0f, now + 500000},
        {"a start already past", 0.25f, 250000},
        {"a start to come", float(later), int64_t(std::llround(double(float(later)) * 1e6))},
    };
    std::vector<VolatileMapObject*> objects;
    for (const Case& c : cases) {
        objects.push_back(napalm->SpawnVolatileMapObject({-20.0f, 0.0f, -4.0f}, c.start, -1, false));
        ASSERT_NE(objects.back(), nullptr) << c.what;
        EXPECT_EQ(objects.back()->StartTime, c.startTime) << c.what;
    }
    // Two frames later (the scene takes them in with the first) only the one whose start has passed
    // runs.
    Frame(kFrame);
    Frame(kFrame);
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(objects[i]->Started, i == 2) << cases[i].what;
}
