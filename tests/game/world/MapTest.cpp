// The level entity: its attribute list and defaults, the setters' clamps and rules, becoming the
// current map in a scene (and a second map refused), the far-plane and fog step, the terrain passes
// and the scene actors and minimap texture it makes.
#include "MapFixture.h"

#include "engine/render/LightManager.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/ai/AIManager.h"
#include "game/ai/NavigationGrid.h"
#include "game/ai/PathFinder.h"
#include "game/characters/Character.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/MapObjectTables.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/MeshBullet.h"
#include "game/render/RendererTalvex.h"
#include "game/world/Map.h"
#include "game/world/MapGameLink.h"
#include "game/world/terrain/QuorlHeightmap.h"

#include "tests/support/FixedFrameStep.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

// Records the order of the script reloads; the first one deletes `victim`.
class ReloadRecorder : public GameActor {
    TESSALY_CLASS(ReloadRecorder)

public:
    void ReloadScripts() override
    {
        // The name is noted before the victim goes, so the order shows which actors the walk
        // really reached.
        Order().push_back(GetName().c_str());
        // The victim leaves the registry and is destroyed in the middle of the walk over the
        // actors, which must not touch it afterwards. Clearing the pointer keeps a later reload
        // from deleting it twice.
        if (victim) {
            Map::UnregisterGameActor(victim);
            victim->Delete();
            victim = nullptr;
        }
    }
    static std::vector<std::string>& Order()
    {
        // One list serves all recorders, so that the order across actors can be seen. Nothing
        // empties it between tests.
        static std::vector<std::string> order;
        return order;
    }
    GameActor* victim = nullptr;
};

// A level entity that counts its destructions, so that a test sees when the loader ends one.
class CountedMap : public Map {
    TESSALY_CLASS(CountedMap)

public:
    ~CountedMap() override { ++destroyed; }
    // Atomic because the count may be read on the test's thread while a loader's thread is at
    // work. It is shared by all maps of this class, so a test sets it to zero before it counts.
    static inline std::atomic<int> destroyed{0};
};

class MapTestFixture : public MapFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        MapFixture::RegisterMore(sceneNode);
        RegisterPlugin<ReloadRecorder>(sceneNode);
        RegisterPlugin<CountedMap>(sceneNode);
    }
};

// With the resource loader's threads: the terrain builds on one of them.
class MapWithLoader : public MapTestFixture {
protected:
    void SetUp() override
    {
        // The flag has to be set before the base set-up runs, which is where the loader is
        // prepared.
        withLoader = true;
        MapTestFixture::SetUp();
    }
};

using MapAttributes = MapTestFixture;
using MapInScene = MapTestFixture;
using ActorRegistry = MapTestFixture;

void ExpectVector2(const Vector2& actual, float x, float y, const char* what)
{
    EXPECT_FLOAT_EQ(actual.x, x) << what;
    EXPECT_FLOAT_EQ(actual.y, y) << what;
}

} // namespace

// A level has no use for a place, a box or an activation of its own, so these names must not be
// found on it although its base class has them. "Visible" shows that the rest of the inherited
// list is kept.
TEST_F(MapAttributes, TheRemovedInheritedAttributesAreNotListedAndTheOwnOnesFollowInOrder)
{
    Map* map = LooseMap("Level");
    for (const char* removed : {"Pos", "Scale", "Rot", "Entity", "Active", "ActivationType", "UnloadTime",
                                "CalculateBoundingBox", "Transform", "BoundingBox", "Events", "OnUpdate"})
        EXPECT_EQ(Scriptable::FindAttribute(map, removed), nullptr) << removed;
    EXPECT_NE(Scriptable::FindAttribute(map, "Visible"), nullptr);
    EXPECT_STREQ(map->GetTypeName(), "Map Entity");
    EXPECT_NE(Scriptable::FindMethod(map, "Restart"), nullptr);
    // A group is found by name like an attribute and is told apart by its type.
    const AttributeDescriptor* group = Scriptable::FindAttribute(map, "Fog");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->type, TYPE_GROUP);
}

// Values are compared as text, which lets whole numbers, floats and booleans share one table. The
// vectors are checked as fields below.
TEST_F(MapAttributes, DefaultsAreTheLevelsOwn)
{
    Map* map = LooseMap("Level");
    struct Case {
        const char* name;
        SValue expected;
    } cases[] = {
        {"ObjectivePercentage", SValue(int32_t(100))}, {"CharGridWeight", SValue(int32_t(14))},
        {"BlockSize", SValue(int32_t(16))},           {"GrassDensity", SValue(int32_t(2))},
        {"EnabledFP", SValue(false)},                 {"FogEnabled", SValue(true)},
        {"PositionFP", SValue(20.0f)},                {"HeightFP", SValue(-160.0f)},
        {"CameraFov", SValue(45.0f)},                 {"WaterLevel", SValue(-1.0f)},
        {"GrassVisibility", SValue(96.0f)},           {"MapRoadBias", SValue(-0.00001f)},
        {"MapRoadBiasScale", SValue(-10.0f)},         {"OverrideFarPlane", SValue(0.0f)},
        {"WalkableSlope", SValue(45.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scriptable::GetAttributeValue(map, c.name, 0).ToStdString(), c.expected.ToStdString()) << c.name;
    ExpectVector2(map->FogParams, 200.0f, 400.0f, "FogParams");
    ExpectVector2(map->Size, 256.0f, 256.0f, "Size");
    EXPECT_FLOAT_EQ(map->Ambient.w, 0.5f);
    EXPECT_EQ(map->GetTerrain() != nullptr, true);
    // Outside a scene the render mask is 1; entering one as the current map raises it to 11.
    EXPECT_EQ(map->RenderMask, 1u);
    EXPECT_FALSE(map->IsNavMapLoaded());
}

TEST_F(MapAttributes, SizeBlockSizeAndGrassDensityAreClampedAndMakeMinimapNeverStaysSet)
{
    Map* map = LooseMap("Level");
    // Each component is clamped by itself to 32..1024, so 10 rises to 32 and 5000 falls to 1024.
    Scriptable::SetAttributeValue(SValue(Vector2{10.0f, 5000.0f}), map, "Size", 0);
    ExpectVector2(map->Size, 32.0f, 1024.0f, "clamped");
    // Writing the stored value again, with both components on their limits, must leave it as it
    // is.
    Scriptable::SetAttributeValue(SValue(Vector2{32.0f, 1024.0f}), map, "Size", 0);
    ExpectVector2(map->Size, 32.0f, 1024.0f, "same value");

    // The range is 4..128. A negative size ends at the upper limit and not the lower one, as it
    // would if compared as an unsigned number: -1 becomes 128.
    struct Case {
        int32_t value;
        int32_t stored;
    } blocks[] = {{2, 4}, {500, 128}, {-1, 128}, {16, 16}, {4, 4}, {128, 128}};
    for (const Case& c : blocks) {
        Scriptable::SetAttributeValue(SValue(c.value), map, "BlockSize", 0);
        EXPECT_EQ(map->BlockSize, c.stored) << c.value;
    }
    // The attribute works as a trigger: writing true asks for the minimap but leaves the stored
    // value false, so it can be written again.
    for (bool value : {true, false, true}) {
        Scriptable::SetAttributeValue(SValue(value), map, "MakeMinimap", 0);
        EXPECT_FALSE(map->MakeMinimap) << value;
    }
    // The grass density: at most 5 either way, 0 taken as 1; the terrain reads the stored value.
    const Case densities[] = {{7, 5}, {0, 1}, {-9, -5}, {-2, -2}};
    for (const Case& c : densities) {
        Scriptable::SetAttributeValue(SValue(c.value), map, "GrassDensity", 0);
        EXPECT_EQ(map->GrassDensity, c.stored) << c.value;
        EXPECT_EQ(map->GetGrassDensity(), c.stored) << c.value;
    }
}

// With EnabledFP set, the camera's plane mask becomes 207, which is 255 without the bits worth 16
// and 32. Every camera value written applies the rule anew, and so does the load.
TEST_F(MapAttributes, TheFakePerspectiveRuleFollowsEnabledFPAtLoadAndOnEveryCameraValue)
{
    Map* map = LooseMap("Level");
    Scriptable::SetAttributeValue(SValue(true), map, "EnabledFP", 0);
    EXPECT_EQ(Camera::GetPlaneMask(), Map::kFakePerspectivePlanes);
    for (const char* name :
         {"CameraHeight", "CameraOffset", "CameraFov", "OrigCameraHeight", "OrigCameraOffset", "OrigCameraFov"}) {
        // Cleared before each write, so that a 207 left by the write before cannot pass for a new
        // one.
        Camera::SetPlaneMask(0);
        Scriptable::SetAttributeValue(SValue(30.0f), map, name, 0);
        EXPECT_EQ(Camera::GetPlaneMask(), 207u) << name;
        EXPECT_FLOAT_EQ(Scriptable::GetAttributeValue(map, name, 0).ToFloat(), 30.0f) << name;
    }
    Camera::SetPlaneMask(0);
    map->onLoad();
    EXPECT_EQ(Camera::GetPlaneMask(), 207u);
    // The field is written past its setter, so switching off does not touch the mask by itself.
    // The full mask of 255 then has to come from the unload or from the next camera value.
    map->EnabledFP = false;
    map->onUnload();
    Scriptable::SetAttributeValue(SValue(10.0f), map, "CameraFov", 0);
    EXPECT_EQ(Camera::GetPlaneMask(), 255u);
}

TEST_F(MapAttributes, FogSettersReachTheRendererAndTheColourIsLogged)
{
    Map* map = LooseMap("Level");
    // The renderer must be started before the setters run, since the checks read the fog values
    // from its fields.
    Renderer* renderer = StartRenderer();
    // The comparison is exact because the values are handed on without arithmetic. The output
    // names all four components when one differs.
    const auto expectFour = [](const Vector4& got, const Vector4& want, const char* what) {
        EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
            << what << ": " << got.x << " " << got.y << " " << got.z << " " << got.w;
    };
    // The map's colours have three components; the fourth arrives at the renderer as 0.
    Scriptable::SetAttributeValue(SValue(Vector3{0.1f, 0.2f, 0.3f}), map, "FogColor", 0);
    EXPECT_TRUE(Logged("Info: Setting Fog Color"));
    expectFour(renderer->GetFogColor(), {0.1f, 0.2f, 0.3f, 0.0f}, "fog colour");
    Scriptable::SetAttributeValue(SValue(Vector3{0.4f, 0.5f, 0.6f}), map, "VerticalFogColor", 0);
    expectFour(renderer->GetVerticalFogColor(), {0.4f, 0.5f, 0.6f, 0.0f}, "vertical fog colour");
    // The two pairs share one vector in the renderer: FogParams fill x and y, VerticalFogParams
    // fill z and w. Neither setter may overwrite the other's half.
    Scriptable::SetAttributeValue(SValue(Vector2{50.0f, 90.0f}), map, "FogParams", 0);
    Scriptable::SetAttributeValue(SValue(Vector2{-5.0f, 12.0f}), map, "VerticalFogParams", 0);
    expectFour(renderer->GetFogOptions(), {50.0f, 90.0f, -5.0f, 12.0f}, "fog options");
    Scriptable::SetAttributeValue(SValue(false), map, "FogEnabled", 0);
    EXPECT_FALSE(renderer->IsFogEnabled());
    Scriptable::SetAttributeValue(SValue(true), map, "VerticalFogEnabled", 0);
    EXPECT_TRUE(renderer->IsVerticalFogEnabled());
    // What the renderer's script and the materials read is the same field.
    expectFour(Scriptable::GetAttributeValue(renderer, "FogColor", 0).ToVector4(), {0.1f, 0.2f, 0.3f, 0.0f}, "FogColor");
    EXPECT_FALSE(Scriptable::GetAttributeValue(renderer, "FogEnabled", 0).ToBool());
    // The ambient colour goes to the light manager and not to the renderer.
    Scriptable::SetAttributeValue(SValue(Vector4{0.25f, 0.5f, 0.75f, 1.0f}), map, "Ambient", 0);
    EXPECT_FLOAT_EQ(lights->Ambient.z, 0.75f);
}

// The new map is only queued: the scene already finds it by name, but it becomes the current map
// in the update that takes it in.
TEST_F(MapInScene, TheSceneManagerCreatesAMapNamedMapAndQueuesItOnTheMainScene)
{
    Entity* created = manager->CreateMap("");
    auto* map = dynamic_cast<Map*>(created);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->GetName().c_str(), "Map");
    EXPECT_EQ(scene->FindObject("Map"), created) << "waiting in the main scene";
    manager->Update();
    EXPECT_EQ(Map::GetCurrentMap(), map);
}

TEST_F(MapInScene, TheFirstMapBecomesCurrentAndASecondIsTakenOutOfTheScene)
{
    Map* first = AddMap("Level");
    EXPECT_EQ(Map::GetCurrentMap(), first);
    // Becoming current renames the level: it was made as "Level" and is called "Map" from here on.
    // A refused map keeps its own name, which the counts below rely on.
    EXPECT_STREQ(first->GetName().c_str(), "Map");
    EXPECT_EQ(first->RenderMask, 11u);
    EXPECT_TRUE(first->IsRunning());
    EXPECT_TRUE(first->IsActive());
    EXPECT_EQ(first->GetTerrain()->GetSource(), static_cast<ITerrainSource*>(first));
    EXPECT_EQ(first->Scene.load(), &RendererTalvex::MainRenderScene());

    Map* second = AddMap("Other");
    // One more update lets the scene finish taking the refused map out before the names are read.
    manager->Update();
    EXPECT_EQ(Map::GetCurrentMap(), first);
    EXPECT_FALSE(second->IsRunning());
    EXPECT_EQ(second->Scene.load(), nullptr);
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Other"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Map"), 1);

    scene->RemoveObject(first);
    manager->Update();
    EXPECT_EQ(Map::GetCurrentMap(), nullptr);
    EXPECT_EQ(first->Scene.load(), nullptr);
    // Read once into a local, so that both comparisons judge the same state even if the terrain
    // moves on in between. Unloading may still be under way or already done.
    const int32_t terrainState = first->GetTerrain()->GetLoadingState();
    EXPECT_TRUE(terrainState == LS_NONE || terrainState == LS_UNLOADING) << terrainState;
}

// The test holds the terrain's lock to freeze the build on a loader thread, takes the map out of
// the scene meanwhile and checks that it survives. Once the lock is free the build can end, and
// the loader must then destroy the map exactly once.
TEST_F(MapWithLoader, AMapTakenOutWhileItsTerrainBuildsIsDestroyedOnlyOnceTheBuildHasEnded)
{
    CountedMap::destroyed.store(0);
    // Made as the scene manager makes a level entity: the scene holds the only reference beside
    // the creation's, so the loader destroys it as soon as it lets it go.
    auto* map = static_cast<Map*>(Plugins::CreateByTypeKey(CountedMap::StaticTypeKey()));
    ASSERT_NE(map, nullptr);
    QuorlHeightmap* terrain = map->GetTerrain();
    ASSERT_NE(terrain, nullptr);
    // The number of loader threads is changed on the run: with one, the blocked build keeps the
    // map's own load waiting; the second thread added later can drop that load.
    const auto threads = [this](int32_t count) {
        Scriptable::SetAttributeValue(SValue(count), loader, "NumThreads", 0);
    };
    // One thread takes the terrain's build, queued before the map's own load, and stops at the
    // terrain's lock, which the test holds; the build reads the map after it.
    threads(1);
    terrain->Lock();
    scene->AddObject(map);
    manager->Update();
    // The answers up to the unlock are only stored and are judged after it, so that no check can
    // leave the test while the lock is held and a loader thread waits on it.
    const bool current = Map::GetCurrentMap() == map;
    const bool building =
        TestSupport::WaitUntil([terrain] { return terrain->GetLoadingState() == LS_LOADING; });
    // Taken out before its own load ran: that load is cancelled, and a second thread drops it.
    scene->RemoveObject(map);
    manager->Update();
    threads(2);
    // The condition reads the map after the scene has let it go. That works only because the
    // running build keeps the map from being destroyed, which is the rule under test.
    const bool dropped = TestSupport::WaitUntil([map] { return map->GetLoadableWork() == nullptr; });
    // The load queue is empty (the build runs on its thread), so a busy map would go now.
    for (int frame = 0; frame < 3; ++frame)
        loader->Update();
    const int destroyedDuringTheBuild = CountedMap::destroyed.load();
    terrain->Unlock();
    EXPECT_TRUE(current);
    EXPECT_TRUE(building) << "waited a minute for the terrain's build to start";
    EXPECT_TRUE(dropped) << "waited a minute for the map's cancelled load to be dropped";
    EXPECT_EQ(destroyedDuringTheBuild, 0) << "the map went while its terrain's build was reading it";
    // The condition drives the loader itself, since the destruction takes place in its update and
    // no other code here calls it.
    EXPECT_TRUE(TestSupport::WaitUntil([this] {
        loader->Update();
        return CountedMap::destroyed.load() == 1;
    })) << "waited a minute for the loader to destroy the map once its terrain's build had ended";
}

TEST_F(MapInScene, SunLightSkyAndTheMinimapAreMadeAndNoSaveWritesThem)
{
    Map* map = AddMap("Level");
    // The map makes its actors while it enters the scene, and another update takes them in.
    manager->Update();
    auto* sun = dynamic_cast<Actor*>(scene->FindObject("SunLight"));
    ASSERT_NE(sun, nullptr);
    EXPECT_NE(scene->FindObject("Sky"), nullptr);
    EXPECT_FALSE(sun->IsSaveable());
    auto* light = dynamic_cast<LightInstance*>(sun->Resource[0]);
    ASSERT_NE(light, nullptr);

    // Writing the level's light colour and angle must reach the instance and the actor already in
    // the scene, without a reload. The angle pair (0.5, 0) turns the sun as the Euler angles 0,
    // 90, 90 do.
    Scriptable::SetAttributeValue(SValue(Vector3{1.0f, 0.5f, 0.25f}), map, "LightColor", 0);
    EXPECT_FLOAT_EQ(light->Color.y, 0.5f);
    Scriptable::SetAttributeValue(SValue(Vector2{0.5f, 0.0f}), map, "LightAngle", 0);
    Quaternion expected;
    Quaternion::FromEuler(0.0f, 90.0f, 90.0f, expected);
    EXPECT_NEAR(sun->Rot.x, expected.x, 1e-5f);
    EXPECT_NEAR(sun->Rot.w, expected.w, 1e-5f);

    auto* minimap = dynamic_cast<ResourceInstance*>(map->Minimap);
    // The map holds an instance, and the texture with the settings is the instance's master.
    ASSERT_NE(minimap, nullptr);
    auto* texture = dynamic_cast<Texture*>(minimap->GetMaster());
    ASSERT_NE(texture, nullptr);
    // A running number keeps the names of several maps' textures apart. The counter has already
    // moved past this one, hence the minus 1.
    EXPECT_EQ(std::string(texture->GetName().c_str()), "_talvex/minimap_" + std::to_string(Map::MinimapsMade() - 1));
    EXPECT_STREQ(texture->FileName.c_str(), "minimaps/.tga");  // no scene name: none was loaded
    EXPECT_EQ(texture->AllowCompression, 1);
    EXPECT_TRUE(texture->IgnoreQuality);
    EXPECT_TRUE(texture->DisableMipmaps);
    EXPECT_FALSE(texture->IsSaveable());

    tree.WriteLoose("scenes/placeholder", "");  // the save needs the folder
    scene->Save("saved.scene");
    const std::string saved = ResourceTest::ReadFileAt(tree.Base() + "scenes/saved.scene");
    // Short names are searched with their quotes, so that only the whole name counts: Map without
    // them would also match MapRoadBias.
    EXPECT_EQ(saved.find("SunLight"), std::string::npos);
    EXPECT_EQ(saved.find("\"Sky\""), std::string::npos);
    EXPECT_NE(saved.find("\"Map\""), std::string::npos);
    // Attributes taken off the level's list must not be written to the scene file either.
    EXPECT_EQ(saved.find("Name=\"Pos\""), std::string::npos);
    EXPECT_EQ(saved.find("Name=\"ActivationType\""), std::string::npos);

    scene->RemoveObject(map);
    manager->Update();
    EXPECT_EQ(map->Minimap, nullptr);
}

// One update moves the far plane 10 toward its target, from 300 to 310. The fog's end is the
// smaller of FogParams.y and nine tenths of the far plane, here 279, and its start keeps the ratio
// of the two parameters: 279 * 200 / 400 = 139.5. At 1000 the limit is 900, so 200 and 400 stand.
TEST_F(MapInScene, TheFarPlaneEasesTowardItsTargetAndTheFogFollows)
{
    Map* map = AddMap("Level");
    const Renderer* renderer = StartRenderer();
    struct Case {
        float farPlane;
        float overrideFarPlane;
        Vector2 fogParams;
        float farAfter;
        float fogStart;
        float fogEnd;
    } cases[] = {
        {300.0f, 0.0f, {200.0f, 400.0f}, 310.0f, 279.0f / 2.0f, 279.0f},
        {1000.0f, 1000.0f, {200.0f, 400.0f}, 1000.0f, 200.0f, 400.0f},
        {300.0f, 300.0f, {200.0f, 400.0f}, 300.0f, 135.0f, 270.0f},
        {300.0f, 300.0f, {200.0f, 0.0f}, 300.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        MapGameLink::SetFarPlane(c.farPlane);
        map->OverrideFarPlane = c.overrideFarPlane;
        // The fields are written past their setters, so the fog values read below come from the
        // update alone.
        map->FogParams = c.fogParams;
        map->Update();
        EXPECT_FLOAT_EQ(MapGameLink::GetFarPlane(), c.farAfter) << c.farPlane << " " << c.overrideFarPlane;
        EXPECT_FLOAT_EQ(renderer->GetFogOptions().y, c.fogEnd) << c.farPlane << " " << c.overrideFarPlane;
        EXPECT_FLOAT_EQ(renderer->GetFogOptions().x, c.fogStart) << c.farPlane << " " << c.overrideFarPlane;
    }

    // A map that is not current leaves the camera alone.
    Map* other = LooseMap("NotInScene");
    MapGameLink::SetFarPlane(300.0f);
    other->Update();
    EXPECT_FLOAT_EQ(MapGameLink::GetFarPlane(), 300.0f);
}

// Each search leaves its nodes in the shared pool until the current map's update empties it. If
// that depended on a loaded navigation file, the pool would keep filling in levels without one.
TEST_F(MapInScene, TheCurrentMapEmptiesTheSolversPoolEveryFrameEvenWithoutANavigationFile)
{
    Map* map = AddMap("Level");
    ASSERT_FALSE(map->IsNavMapLoaded());
    PathFinder& finder = PathFinder::Instance();
    PathRequest request;
    ASSERT_TRUE(finder.FindPath({0.5f, 0.5f}, {20.5f, 0.5f}, request));
    EXPECT_GT(finder.GetNodeCount(), 0);
    map->Update();
    EXPECT_EQ(finder.GetNodeCount(), 0);
    // A map that is not current leaves the pool alone.
    ASSERT_TRUE(finder.FindPath({0.5f, 0.5f}, {20.5f, 0.5f}, request));
    const int32_t nodes = finder.GetNodeCount();
    LooseMap("NotInScene")->Update();
    EXPECT_EQ(finder.GetNodeCount(), nodes);
}

// The road list shows which pass ran, because the road pass empties it. Roads need bit 1 of the
// mask together with pass mode 1: mask 11 contains that bit and draws them, while 2, 8 and 4 do
// not.
TEST_F(MapInScene, TerrainPassesFollowTheRenderMaskAndPassMode)
{
    Map* map = AddMap("Level");
    MapRoad* road = Make<MapRoad>("road");
    struct Case {
        uint32_t mask;
        uint8_t passMode;
        bool roads;  // the listed road was drawn and unlisted
    } cases[] = {
        {1, 1, true}, {1, 0, false}, {2, 1, false}, {8, 1, false}, {8, 0, false}, {11, 1, true}, {4, 1, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a list holding exactly this road, whatever the case before left in
        // it.
        MapRoad::ClearMapRoads();
        road->Update();
        RendererTalvex::Get().renderMask = c.mask;
        RendererTalvex::Get().passMode = c.passMode;
        map->Render();
        EXPECT_EQ(MapRoad::ListedCount(), c.roads ? 0u : 1u) << c.mask << "/" << int(c.passMode);
    }
    MapRoad::ClearMapRoads();
}

// The bits of a corner's index choose the side: bit 0 for x, bit 1 for y, bit 2 for z. Corner 3
// therefore still has the lower z, and corner 7 is the upper one on all axes.
TEST_F(MapInScene, TheBoundingBoxIsTheWorldCubeWithXVaryingFastest)
{
    Map* map = LooseMap("Level");
    const Vector3* corners = map->GetBoundingCorners();
    EXPECT_FLOAT_EQ(corners[0].x, -1000.0f);
    EXPECT_FLOAT_EQ(corners[1].x, 1000.0f);
    EXPECT_FLOAT_EQ(corners[1].y, -1000.0f);
    EXPECT_FLOAT_EQ(corners[2].y, 1000.0f);
    EXPECT_FLOAT_EQ(corners[3].z, -1000.0f);
    EXPECT_FLOAT_EQ(corners[7].z, 1000.0f);
    EXPECT_EQ(map->OnMessage(3, nullptr, nullptr), 0);
}

// The id table and the actor list are separate: a repeated id is logged and points to the newer
// actor, while both actors stay listed in order.
TEST_F(ActorRegistry, ATakenIdGoesToTheNewerActorAndStaysWithItWhenTheOlderLeaves)
{
    GameActor* first = Make<GameActor>("first");
    GameActor* second = Make<GameActor>("second");
    first->NetworkID = 7;
    second->NetworkID = 7;
    Map::RegisterGameActor(first);
    Map::RegisterGameActor(second);
    EXPECT_TRUE(Logged("Tessaly::Map::RegisterGameActor(72)->FATAL ERROR: Duplicated network id 7 (first - second)"));
    EXPECT_EQ(Map::GetGameActor(7), second);
    EXPECT_EQ(Map::GetGameActors(), (std::vector<GameActor*>{first, second}));
    // The older actor still carries id 7 but no longer owns the entry. Unregistering it must
    // compare the actor and not just the number, or the newer one would become unreachable.
    Map::UnregisterGameActor(first);
    EXPECT_EQ(Map::GetGameActor(7), second);
    Map::UnregisterGameActor(second);

    // An actor without a network id is listed, once even when registered twice, but cannot be
    // looked up: 0 finds nothing.
    GameActor* anonymous = Make<GameActor>("anonymous");
    Map::RegisterGameActor(anonymous);
    Map::RegisterGameActor(anonymous);
    EXPECT_EQ(Map::GetGameActors(), std::vector<GameActor*>{anonymous});
    EXPECT_EQ(Map::GetGameActor(0), nullptr);
    Map::UnregisterGameActor(anonymous);
    EXPECT_TRUE(Map::GetGameActors().empty());
}

// A lookup may come before, during or after a registration, so no actor is a valid answer, but a
// found one must carry the id asked for. The actors stay alive throughout, which makes reading
// NetworkID on the other thread possible.
TEST_F(ActorRegistry, AnotherThreadLooksUpIdsWhileTheMainThreadRegisters)
{
    std::vector<GameActor*> actors;
    for (int32_t id = 1; id <= 40; ++id) {
        actors.push_back(Make<GameActor>(("actor" + std::to_string(id)).c_str()));
        actors.back()->NetworkID = id;
    }
    std::atomic<bool> done{false};
    std::atomic<int> lookups{0};
    std::thread reader([&] {
        // The ids run from 1 to 40 and wrap around: 40 % 40 + 1 is 1 again, so id 0 is not asked
        // for.
        for (int32_t id = 1; !done.load(); id = id % 40 + 1) {
            GameActor* found = Map::GetGameActor(id);
            EXPECT_TRUE(found == nullptr || found->NetworkID == id);
            lookups.fetch_add(1);
        }
    });
    for (int round = 0; round < 3; ++round) {
        for (GameActor* actor : actors)
            Map::RegisterGameActor(actor);
        for (GameActor* actor : actors)
            Map::UnregisterGameActor(actor);
    }
    // The reader is seen to have run at least once before it is stopped.
    while (lookups.load() == 0)
        std::this_thread::yield();
    // The flag must be set before the join, since the reader's loop ends on nothing else.
    done = true;
    reader.join();
    EXPECT_TRUE(Map::GetGameActors().empty());
}

TEST_F(ActorRegistry, StopAllEnemiesLeavesTheHostageAndThePlayersAlone)
{
    struct Case {
        int32_t creatureType;
        // Type 4 and both ends of 96..104 are spared. The neighbours 3, 95 and 105 are stopped,
        // which fixes the limits exactly.
        bool stopped;
    } cases[] = {{4, false}, {96, false}, {104, false}, {3, true}, {95, true}, {105, true}};
    std::vector<Character*> characters;
    for (const Case& c : cases) {
        Character* character = Make<Character>("creature");
        character->CreatureType = c.creatureType;
        // The controller is handed to the character by hand, so that both sides of the link, the
        // character's pointer and the manager's lookup, can be seen to end together.
        character->m_aiController = ai->RegisterCharacter(character);
        Map::RegisterGameActor(character);
        characters.push_back(character);
    }
    Map::StopAllEnemies();
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const Case& c = cases[i];
        Character* character = characters[i];
        // Stopping a character marks it dead, takes it out of the AI and sets its movement lock;
        // the spared ones keep their controller and show none of this.
        EXPECT_EQ(character->m_dead, c.stopped) << c.creatureType;
        EXPECT_EQ(character->m_aiController == nullptr, c.stopped) << c.creatureType;
        EXPECT_EQ(ai->FindController(character) != nullptr, !c.stopped) << c.creatureType;
        EXPECT_EQ((character->m_movementLocks & Character::kStoppedLock) != 0, c.stopped) << c.creatureType;
        Map::UnregisterGameActor(character);
        // The spared characters are still known to the AI manager and must leave it before the
        // test ends.
        character->LeaveAI();
    }
}

// The weight is 14, so 0x80 becomes 0x8E and returns to 0x80 when the character leaves. At 0xF8
// the lower seven bits hold 120, and 134 would not fit into them, so the addition is refused.
TEST_F(ActorRegistry, UnregisteringTakesOffOnlyAnAppliedWeight)
{
    Map* map = AddMap("Level");
    NavigationGrid::SetCell(300, 0x80);
    Character* placed = Make<Character>("placed");
    Map::RegisterGameActor(placed);
    placed->m_navCellIndex = 300;
    // The result of the addition is kept on the character, because the cell's value alone does not
    // tell later whether this character is part of it.
    placed->m_navWeightApplied = Map::AdjustNavOccupancy(map->CharGridWeight, 300);
    EXPECT_EQ(NavigationGrid::GetCell(300), 0x8E);

    // Refused at 0xF8: leaving must not take 14 off a count it never added.
    NavigationGrid::SetCell(301, 0xF8);
    Character* refused = Make<Character>("refused");
    Map::RegisterGameActor(refused);
    refused->m_navCellIndex = 301;
    refused->m_navWeightApplied = Map::AdjustNavOccupancy(map->CharGridWeight, 301);
    EXPECT_FALSE(refused->m_navWeightApplied);

    Map::UnregisterGameActor(placed);
    Map::UnregisterGameActor(refused);
    EXPECT_EQ(NavigationGrid::GetCell(300), 0x80);
    // Without that flag the cell would have dropped to 0xEA, taking away weight that belongs to
    // others.
    EXPECT_EQ(NavigationGrid::GetCell(301), 0xF8);
    // The grid is static, so the cells set here would otherwise reach the next test.
    NavigationGrid::Clear();
}

// The walk runs while the first actor's reload deletes the second. It has to check before each
// call that the actor is still registered; a plain loop over the list would call a destroyed
// object or skip "c".
TEST_F(ActorRegistry, ReloadScriptsWalksTheActorsInOrderAndSkipsOnesDeletedMeanwhile)
{
    Map* map = AddMap("Level");
    auto* a = Make<ReloadRecorder>("a");
    auto* b = Make<ReloadRecorder>("b");
    auto* c = Make<ReloadRecorder>("c");
    for (GameActor* actor : {static_cast<GameActor*>(a), static_cast<GameActor*>(b), static_cast<GameActor*>(c)})
        Map::RegisterGameActor(actor);
    a->victim = b;
    // Each piece of state gets a value other than zero first, so that the zeros after the restart
    // prove a reset. The burn grid is marked in its last cell, which a reset that stops short
    // would miss.
    MapObjectTables::VolatileCellMarks()[5] = 1;
    MapActor::BurnGrid()[MapActor::kBurnCellCount - 1] = 9;
    ai->SetRequestsThisFrame(3);
    // A lost mission and a selection mark the objective system's choice starts anew.
    auto* goal = Make<Objective>("goal");
    goal->Order = 7;
    goal->Failed = true;
    objectives->RegisterObjective(goal);
    objectives->OnObjectiveEnded(goal);
    ASSERT_TRUE(objectives->IsLost());

    // The restart is called by its script name, so the binding is tested along with the work
    // behind it.
    Scriptable::CallMethod(map, "Restart", 0, nullptr);
    EXPECT_EQ(ReloadRecorder::Order(), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(objectives->IsLost());
    EXPECT_EQ(goal->GetSelectionOrder(), 7);
    // The objective system still lists the objective, so it is taken out there before it is
    // deleted.
    objectives->UnregisterObjective(goal);
    goal->Delete();
    EXPECT_EQ(ai->GetRequestsThisFrame(), 0);
    EXPECT_EQ(MapObjectTables::VolatileCellMarks()[5], 0);
    EXPECT_EQ(MapActor::BurnGrid()[MapActor::kBurnCellCount - 1], 0);
    // Only "a" and "c" are left to unregister; "b" was taken out before it was deleted.
    Map::UnregisterGameActor(a);
    Map::UnregisterGameActor(c);
}

// The registry keeps plain pointers, here to a bullet on the stack. Repeated and null entries are
// ignored, and a level's load empties the list even when that level is in no scene.
TEST_F(ActorRegistry, MeshBulletsAreListedOnceAndClearedByTheMapsLoad)
{
    MeshBullet bullet;
    bullet.m_bulletId = 42;
    Map::RegisterMeshBullet(&bullet);
    Map::RegisterMeshBullet(&bullet);
    Map::RegisterMeshBullet(nullptr);
    EXPECT_EQ(Map::GetMeshBulletCount(), 1u);
    EXPECT_EQ(Map::GetMeshBullet(42), &bullet);
    EXPECT_EQ(Map::GetMeshBullet(7), nullptr);
    LooseMap("Level")->onLoad();
    EXPECT_EQ(Map::GetMeshBulletCount(), 0u);
}

// An actor without an impact effect spawns nothing. With one, the effect takes the given place and
// rotation, and its life is cut to one second although the template asks for five.
TEST_F(ActorRegistry, AGameActorAnswersNoMessageAndItsImpactEffectEndsWithinASecond)
{
    GameActor* actor = Make<GameActor>("target");
    for (int32_t kind = 0; kind <= 5; ++kind)
        EXPECT_EQ(actor->OnMessage(kind, nullptr, nullptr), 0) << kind;
    EXPECT_TRUE(actor->GetFlags() & NODE_GAME_ACTOR);
    EXPECT_EQ(actor->SpawnImpactEffect({1.0f, 2.0f, 3.0f}, Quaternion::Identity), nullptr);

    auto* sparks = static_cast<EffectEntityTemplate*>(Plugins::CreateByTypeKey(EffectEntityTemplate::StaticTypeKey()));
    sparks->LifeTime = 5.0f;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(sparks)), actor, "ImpactEffect", 0);
    ASSERT_NE(actor->ImpactEffect, nullptr);
    Quaternion turned;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, turned);
    EffectEntity* effect = actor->SpawnImpactEffect({1.0f, 2.0f, 3.0f}, turned);
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->Pos.z, 3.0f);
    EXPECT_NEAR(effect->Rot.y, turned.y, 1e-6f);
    // Searching backwards from position 0 can match only at the start, so the result 0 means that
    // the name begins with the prefix.
    EXPECT_EQ(std::string(effect->GetName().c_str()).rfind("ZTempImpact/", 0), 0u);
    // A frame step of zero keeps the update that brings the effect into the scene from using up
    // any of its life.
    FixedFrameStep step(0.0);
    manager->Update();
    ASSERT_TRUE(effect->m_inScene);
    // The steps add up: after 0.6 the effect still runs, and after 0.6 + 0.5 = 1.1 it is past its
    // one second.
    FixedFrameStep::Set(0.6);
    effect->Tick();
    EXPECT_FALSE(effect->HasEnded());
    EXPECT_FLOAT_EQ(effect->TotalLifeTime, 1.0f);
    FixedFrameStep::Set(0.5);
    effect->Tick();
    EXPECT_TRUE(effect->HasEnded());
    // The ended effect gets an update to leave the scene first. Then the actor gives up its
    // reference, and the template is deleted last, when neither uses it.
    manager->Update();
    Scriptable::SetAttributeValue(SValue(), actor, "ImpactEffect", 0);
    sparks->Delete();
}
