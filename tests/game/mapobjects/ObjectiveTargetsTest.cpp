// The objective's target queries: counts, lookups, positions, colours and icons of each type over
// held references (nothing resolved by name), with removed actors, empty entries, indices at and
// past the count, ShowInGUI and the kill type's lookup going on into the protected creatures.
#include "ObjectiveFixture.h"

#include "game/mapobjects/AreaTrigger.h"

using ObjectiveQueries = Objectives;

namespace {

// Wraps the entity itself as a script value, so that setting a list element stores a held target.
// A plain text value stores just a name, which these queries don't count.
SValue Held(Entity* entity)
{
    return SValue(static_cast<Scriptable*>(entity));
}

} // namespace

// One objective gets its lists filled once and is then asked under each type from 0 to 8, so the
// type alone decides which lists supply the targets. The removals come last because they shrink
// those lists.
TEST_F(ObjectiveQueries, EachTypeCountsLooksUpAndMarksItsTargets)
{
    MapActor* first = Enter("First", 901);
    MapActor* second = Enter("Second", 902);
    auto* zone = Enter<AreaTrigger>("Zone", 903);
    auto* otherZone = Enter<AreaTrigger>("OtherZone", 904);
    CreatureSpawner* zombies = EnterSpawner("Zombies", {0, 0, 0}, false, 905);
    CreatureSpawner* bayonets = EnterSpawner("Bayonets", {9, 0, 0}, false, 906);
    CreatureSpawner* hostages = EnterSpawner("Hostages", {0, 0, 9}, false, 907);
    // The kill rows tell the creature types apart by icon: type 5 gives 32, type 6 gives 33, and
    // type 4 gives 7, the same as an index past the end.
    zombies->CreatureType = 5;
    bayonets->CreatureType = 6;
    hostages->CreatureType = 4;
    first->SetPosition({1, 2, 3});
    second->SetPosition({4, 5, 6});
    zone->SetPosition({7, 0, 7});
    otherZone->SetPosition({8, 0, 8});
    // Kept in spawning order, which is also the order the table expects from the lookups.
    std::vector<Entity*> z, b, h;
    for (int i = 0; i < 3; ++i)
        z.push_back(zombies->SpawnCreatureAt({float(i), 0, 1}));
    b.push_back(bayonets->SpawnCreatureAt({9, 0, 1}));
    for (int i = 0; i < 2; ++i)
        h.push_back(hostages->SpawnCreatureAt({float(i), 0, 9}));
    Frame(0.25);

    Objective* objective = EnterObjective("Seeker", 910);
    // Element 0 stays empty and element 2 holds nothing, so target indices don't match element
    // indices: first, in element 1, is target 0 and second, in element 3, is target 1.
    Set(objective, "MapActors", Held(first), 1);
    Set(objective, "MapActors", SValue("Second"), 2);  // named only: not held
    Set(objective, "MapActors", Held(second), 3);
    Set(objective, "Spawners", Held(zombies), 0);
    Set(objective, "Spawners", Held(first), 1);  // not a spawner: passed over
    Set(objective, "Spawners", Held(bayonets), 3);
    // The kill type counts these too: 3 zombies and 1 bayonet fill indices 0 to 3, and the
    // hostages follow at 4 and 5, making 6.
    Set(objective, "KeepAliveSpawners", Held(hostages), 2);
    Set(objective, "Areas", Held(zone), 0);
    Set(objective, "Areas", Held(second), 1);  // not an area
    Set(objective, "Areas", Held(otherZone), 2);

    const Vector4 red{1, 0, 0, 1}, yellow{1, 1, 0, 1}, white{1, 1, 1, 1};
    const struct {
        uint32_t type;
        bool showInGUI;
        // They differ just for the kill type with ShowInGUI off: the 4 creatures from Spawners
        // drop out of the listed count, leaving the 2 hostages of the 6.
        uint32_t count, listed;
        Vector4 colour;
        // Targets and icons of indices 0 on, one past the count included.
        std::vector<Entity*> targets;
        // The entry past the count has a value as well, and it need not match the targets' icon:
        // type 4 gives 4 for its creatures but 6 beyond them.
        std::vector<int32_t> icons;
    } cases[] = {
        {0, true, 0, 0, white, {nullptr}, {7}},
        {1, false, 2, 2, red, {first, second, nullptr}, {7, 7, 7}},
        {2, false, 2, 2, yellow, {first, second, nullptr}, {6, 6, 6}},
        {3, true, 6, 6, red, {z[0], z[1], z[2], b[0], h[0], h[1], nullptr}, {32, 32, 32, 33, 7, 7, 7}},
        {3, false, 6, 2, red, {z[0], z[1], z[2], b[0], h[0], h[1], nullptr}, {32, 32, 32, 33, 7, 7, 7}},
        {4, false, 2, 2, yellow, {h[0], h[1], nullptr}, {4, 4, 6}},
        {5, false, 2, 2, yellow, {zone, otherZone, nullptr}, {5, 5, 5}},
        {6, false, 2, 2, yellow, {zone, otherZone, nullptr}, {5, 5, 5}},
        {7, false, 4, 4, yellow, {zone, otherZone, h[0], h[1], nullptr}, {5, 5, 4, 4, 4}},
        {8, false, 0, 0, white, {nullptr}, {7}},
    };
    for (const auto& c : cases) {
        objective->ObjectiveType = c.type;
        objective->ShowInGUI = c.showInGUI;
        EXPECT_EQ(objective->CountTargets(), c.count) << c.type;
        EXPECT_EQ(objective->CountListedTargets(), c.listed) << c.type << " " << c.showInGUI;
        for (uint32_t i = 0; i < c.targets.size(); ++i) {
            Entity* target = c.targets[i];
            // An index without a target is expected to give the origin as its position.
            const Vector3 at = target ? target->Pos : Vector3{0, 0, 0};
            EXPECT_EQ(objective->GetTarget(i), target) << c.type << " " << i;
            // With ShowInGUI off the kill type's listed lookup gives null at every index tried,
            // while the listed position below still follows the real target.
            EXPECT_EQ(objective->GetListedTarget(i), c.type == 3 && !c.showInGUI ? nullptr : target)
                << c.type << " " << i;
            const Vector3 position = objective->GetTargetPosition(i);
            const Vector3 listedPosition = objective->GetListedTargetPosition(i);
            EXPECT_TRUE(position.x == at.x && position.y == at.y && position.z == at.z) << c.type << " " << i;
            EXPECT_TRUE(listedPosition.x == at.x && listedPosition.z == at.z) << c.type << " " << i;
            EXPECT_EQ(objective->GetTargetIcon(i), c.icons[i]) << c.type << " " << i;
            // The colour belongs to the type, so it is the same for each index, even past the
            // count.
            const Vector4 colour = objective->GetTargetColor(i);
            EXPECT_TRUE(colour.x == c.colour.x && colour.y == c.colour.y && colour.z == c.colour.z &&
                        colour.w == c.colour.w)
                << c.type;
        }
        EXPECT_EQ(objective->GetTarget(1000), nullptr) << c.type;
    }

    // A removed actor no longer counts, whichever reference held it; a deleted spawner's creatures
    // neither.
    objective->ObjectiveType = Objective::TYPE_DESTROY;
    // The extra reference keeps the actor readable for the IsDeleted check after the scene lets go
    // of it; the Release below gives it back.
    first->AddRef();
    SceneManager::Instance()->Remove(first);
    Frame(0.25);
    ASSERT_TRUE(first->IsDeleted());
    EXPECT_EQ(objective->CountTargets(), 1u);
    // The remaining target moves up from index 1 to 0.
    EXPECT_EQ(objective->GetTarget(0), second);
    EXPECT_EQ(objective->GetTarget(1), nullptr);
    first->Release();
    objective->ObjectiveType = Objective::TYPE_KILL;
    zombies->AddRef();
    SceneManager::Instance()->Remove(zombies);
    Frame(0.25);
    ASSERT_TRUE(zombies->IsDeleted());
    // With the zombies' 3 creatures gone, the bayonet moves from index 3 to 0 and brings its icon
    // along.
    EXPECT_EQ(objective->GetTarget(0), b[0]);
    EXPECT_EQ(objective->GetTargetIcon(0), 33);
    zombies->Release();
}
