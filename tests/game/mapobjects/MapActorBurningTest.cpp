// Burning map actors on a level of their own: the heat grid's cells, the eight-point path burning
// out at six, one effect a point, fires living 5 to 10 s, spreading and the heat rules, a burned
// material alone driven by a hot cell, the fires stopped when the burning is removed, the look's
// easing, and the footprint's hot cells lighting points through jobs, for one actor and for many
// at once, and points that jobs hand over after their actor was judged fully burnt.
#include "MapObjectsFixture.h"

#include "engine/model/MeshResource.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/world/Map.h"
#include "tests/support/WorkerHold.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class Burning : public MapObjects {
protected:
    void SetUp() override
    {
        MapObjects::SetUp();
        level = Enter<Map>("Level");
        MapActor::ZeroBurnGrid();
    }
    // An actor at `position` with the eight-point path and the burned material; with the crate as
    // its mesh when `mesh` is set.
    MapActor* Burnable(const char* name, const Vector3& position, bool mesh, bool path = true)
    {
        MapActor* actor = Enter(name);
        actor->SetPosition(position);
        actor->UpdateTransform();
        std::string script = std::string("local a = gSceneManager['") + name + "']\n" +
                             "a.BurnedMaterial = gMaterialManager['props/burned']\n";
        if (path)
            script += "a.BurnPath = gPathManager['burn8']\n";
        if (mesh)
            script += "a.Resource[0] = gMeshResourceManager['props/crate']\n";
        Run(script.c_str());
        if (mesh) {
            auto* instance = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
            EXPECT_TRUE(FramesUntil([&] { return instance && instance->GetLoadingState() == LS_LOADED; }));
            Frame(1.0 / 60.0);
        }
        return actor;
    }
    static int Fires(const MapActor* actor)
    {
        int count = 0;
        for (const EffectEntity* fire : actor->m_fireEffects)
            count += fire ? 1 : 0;
        return count;
    }
    Map* level = nullptr;
};

TEST_F(Burning, ACellExistsOnlyWhereBothItsRowAndColumnLieInTheGrid)
{
    const struct {
        Vector2 size;
        float x, z;
        int64_t index;  // -1: none
    } cases[] = {{{256, 256}, 0.0f, 0.0f, (128 << 10) + 128},
                 {{64, 64}, 0.0f, 0.0f, (32 << 10) + 32},
                 {{64, 64}, -3.5f, 2.2f, (34 << 10) + 29},
                 {{256, 256}, 895.4f, 0.0f, (128 << 10) + 1023},
                 {{256, 256}, 895.6f, 0.0f, -1},   // column 1,024: not the next row's first cell
                 {{256, 256}, -130.0f, 0.0f, -1},  // a negative column
                 {{256, 256}, 0.0f, 900.0f, -1},
                 {{256, 256}, 0.0f, -200.0f, -1}};
    for (const auto& c : cases) {
        level->Size = c.size;
        const uint8_t* cell = MapActor::GetBurnCell(c.x, c.z);
        EXPECT_EQ(cell ? cell - MapActor::BurnGrid() : -1, c.index) << c.x << " " << c.z;
    }
}

TEST_F(Burning, EightPointsAreFullyBurntOnceSixHaveBurntAndEachPointLightsOnce)
{
    MapActor* hut = Burnable("hut", {3.0f, 0.0f, -2.0f}, false);
    ASSERT_EQ(hut->BurnPath != nullptr, true);
    for (int32_t i = 0; i < 5; ++i) {
        hut->LightBurnPoint(i);
        hut->LightBurnPoint(i);
    }
    EXPECT_EQ(hut->GetLitCount(), 5);
    EXPECT_EQ(Fires(hut), 5);
    hut->UpdateBurning();
    EXPECT_FALSE(hut->FullyBurnt);
    hut->LightBurnPoint(5);
    hut->LightBurnPoint(8);  // past the path's end: nothing
    hut->UpdateBurning();
    EXPECT_TRUE(hut->FullyBurnt);
    EXPECT_EQ(hut->GetLitCount(), 6);
    // A fire stands on its point in the world, and the cell under it is hot and covered.
    const EffectEntity* fire = hut->m_fireEffects[1];
    EXPECT_NEAR(fire->Pos.x, 3.4f, 1e-5f);
    EXPECT_NEAR(fire->Pos.y, 1.0f, 1e-5f);
    EXPECT_NEAR(fire->Pos.z, -2.4f, 1e-5f);
    EXPECT_GE(fire->MaxLifeTime, 5.0f);
    EXPECT_LT(fire->MaxLifeTime, 10.0f);
    EXPECT_EQ(*MapActor::GetBurnCell(3.4f, -2.4f), 0xFF);
    // Reset forgets every fire.
    hut->Reset();
    EXPECT_EQ(hut->GetLitCount(), 0);
    EXPECT_FALSE(hut->FullyBurnt);
}

TEST_F(Burning, AFireBurnsOutWithinTenSecondsAndItsPointStaysBurnt)
{
    MapActor* hut = Burnable("hut", {0.0f, 0.0f, 0.0f}, false);
    // A frame updates the scene before the application's timer, so an entity's tick takes the
    // step of the frame before: one frame of the loop's step first, or the fire's first tick
    // would take the 0.25 s of the hut's entry and a life under 5.25 s would end before 5 s.
    Frame(1.0 / 60.0);
    hut->LightBurnPoint(2);
    EffectEntity* fire = hut->m_fireEffects[2];
    ASSERT_NE(fire, nullptr);
    const float life = fire->MaxLifeTime;
    EXPECT_GE(life, 5.0f);
    uint8_t* cell = MapActor::GetBurnCell(fire->Pos.x, fire->Pos.z);
    *cell = 0x80 | 50;
    int frames = 0;
    EXPECT_TRUE(GameSecondsUntil([&] { return ++frames, hut->m_fireEffects[2] == nullptr; }, 10.5, 1.0 / 60.0));
    EXPECT_GE(frames, 5 * 60 - 1);  // no fire goes out before 5 s
    EXPECT_TRUE(hut->m_litPoints[2]);
    // It spread from where it stood (-0.4, 0.4) to the nearest unlit point, 5 (0, 0.4) before the
    // equally near 6; the new fire stands in the same cell, which it made hot.
    EXPECT_EQ(hut->GetLitCount(), 2);
    EXPECT_TRUE(hut->m_litPoints[5]);
    EXPECT_NE(hut->m_fireEffects[5], nullptr);
    EXPECT_EQ(*cell, 0xFF);
}

TEST_F(Burning, SpreadingLightsTheNearestUnlitPointAndWarmsOrCoolsTheCell)
{
    MapActor* hut = Burnable("hut", {0.0f, 0.0f, 0.0f}, false);
    // Nearest to (0.35, 0.35) is point 3 (0.4, 0.4): unlit, so it is lit.
    uint8_t* cell = MapActor::GetBurnCell(0.35f, 0.35f);
    ASSERT_NE(cell, nullptr);
    hut->SpreadFireFrom(0.35f, 0.35f);
    EXPECT_TRUE(hut->m_litPoints[3]);
    EXPECT_EQ(hut->GetLitCount(), 1);
    // Lighting made the cell 255; with a live fire at the best point and heat 127 nothing changes.
    EXPECT_EQ(*cell, 0xFF);
    // From there again: point 3 is lit, and the nearest unlit ones are 5 (0, 0.4) and 7 (0.4, 0),
    // equally near: the first catches.
    hut->SpreadFireFrom(0.35f, 0.35f);
    EXPECT_TRUE(hut->m_litPoints[5]);
    EXPECT_FALSE(hut->m_litPoints[7]);
    EXPECT_EQ(hut->GetLitCount(), 2);
    // With every point lit, the nearest, 3, decides the heat by its fire.
    for (int32_t i = 0; i < 8; ++i)
        hut->LightBurnPoint(i);
    const struct {
        uint8_t before;
        bool fire;
        uint8_t after;
    } rules[] = {{0x80 | 50, true, 51}, {119, true, 120}, {120, true, 120}, {0x80 | 5, false, 4}, {2, false, 1},
                 {1, false, 1}};
    for (const auto& r : rules) {
        *cell = r.before;
        if (!r.fire && hut->m_fireEffects[3]) {
            hut->m_fireEffects[3]->Stop(0.0f);
            hut->m_fireEffects[3]->Release();
            hut->m_fireEffects[3] = nullptr;
        }
        hut->SpreadFireFrom(0.35f, 0.35f);
        EXPECT_EQ(*cell, r.after) << int(r.before) << " " << r.fire;
        EXPECT_EQ(hut->GetLitCount(), 8);
    }
    // A lit point earlier in order does not hold back a nearer unlit one.
    MapActor* shed = Burnable("shed", {20.0f, 0.0f, 0.0f}, false);
    shed->LightBurnPoint(0);  // (-0.4, -0.4)
    shed->SpreadFireFrom(20.4f, 0.4f);
    EXPECT_EQ(shed->GetLitCount(), 2);
    EXPECT_TRUE(shed->m_litPoints[3]);
}

TEST_F(Burning, ABurnedMaterialAloneOnAHotCellApproachesTwentyNineteenthsAndNeverBurnsOut)
{
    MapActor* shack = Burnable("shack", {-6.0f, 0.0f, 4.0f}, true, false);
    *MapActor::GetBurnCell(-6.5f, 3.5f) = 0xFF;
    for (int i = 0; i < 600; ++i)
        Frame(1.0 / 60.0);
    EXPECT_NEAR(shack->BurnProgress, 20.0f / 19.0f, 1e-5f);
    EXPECT_FALSE(shack->FullyBurnt);
    auto* material = dynamic_cast<QuorlMaterialInstance*>(
        dynamic_cast<MeshResourceInstance*>(shack->Resource[0])->GetMaterialInstance());
    ASSERT_NE(material, nullptr);
    EXPECT_NEAR(material->Factor, 1.0f, 1e-3f);  // the look eases to the clamped progress
    ASSERT_NE(material->BlendMaterial, nullptr);
    EXPECT_STREQ(material->GetBlendInstance()->GetMaster()->GetName().c_str(), "props/burned");
}

TEST_F(Burning, TheLookEasesByNineteenTwentiethsACallAndZeroRemovesIt)
{
    MapActor* hut = Burnable("hut", {10.0f, 0.0f, 10.0f}, true, false);
    hut->BurnProgress = 0.0f;
    hut->ApplyBurnedLook(1.0f);
    auto* material = dynamic_cast<QuorlMaterialInstance*>(
        dynamic_cast<MeshResourceInstance*>(hut->Resource[0])->GetMaterialInstance());
    ASSERT_NE(material, nullptr);
    EXPECT_NEAR(material->Factor, 0.05f, 1e-6f);
    hut->ApplyBurnedLook(1.0f);
    EXPECT_NEAR(material->Factor, 0.0975f, 1e-6f);
    hut->ApplyBurnedLook(0.0f);
    EXPECT_EQ(material->Factor, 0.0f);
    EXPECT_EQ(material->BlendMaterial, nullptr);
}

TEST_F(Burning, RemovingThePathAndTheMaterialStopsEveryFireWithinFiveSeconds)
{
    MapActor* hut = Burnable("hut", {0.0f, 0.0f, 30.0f}, false);
    for (int32_t i = 0; i < 3; ++i)
        hut->LightBurnPoint(i);
    std::vector<EffectEntity*> fires(hut->m_fireEffects.begin(), hut->m_fireEffects.begin() + 3);
    for (EffectEntity* fire : fires)
        fire->AddRef();
    Run("local a = gSceneManager['hut']\na.BurnPath = nil\na.BurnedMaterial = nil");
    Frame(1.0 / 60.0);
    EXPECT_EQ(hut->GetLitCount(), 0);
    EXPECT_TRUE(hut->m_fireEffects.empty());
    for (EffectEntity* fire : fires) {
        EXPECT_TRUE(fire->IsStopping());
        EXPECT_LE(fire->TotalLifeTime, 5.0f + 1.0f / 60.0f);
    }
    EXPECT_TRUE(GameSecondsUntil([&] { return fires[0]->HasEnded() && fires[1]->HasEnded() && fires[2]->HasEnded(); },
                                 5.1, 1.0 / 60.0));
    for (EffectEntity* fire : fires)
        fire->Release();
}

TEST_F(Burning, AHotCellUnderTheFootprintLightsEveryNearPointOnceThroughJobs)
{
    MapActor* hut = Burnable("hut", {-8.5f, 0.0f, -8.5f}, true);
    // The crate's footprint reaches the four cells under its corners; one is hot.
    *MapActor::GetBurnCell(-9.0f, -9.0f) = 0xFF;
    // With the workers held, the frame queues one job a near point and lights none itself; holding
    // them again once they ran finishes those jobs, so the next frame lights what they handed over.
    TestSupport::WorkerHold workers;
    ASSERT_TRUE(workers.Hold());
    Frame(1.0 / 60.0);
    EXPECT_EQ(hut->GetLitCount(), 0);
    workers.Release();
    ASSERT_TRUE(workers.Hold());
    workers.Release();
    Frame(1.0 / 60.0);
    EXPECT_EQ(hut->GetLitCount(), 8);
    EXPECT_EQ(Fires(hut), 8);
    EXPECT_TRUE(hut->FullyBurnt);
    // The cells around the hot one warmed and were marked covered.
    const uint8_t near = *MapActor::GetBurnCell(-11.0f, -9.0f);
    EXPECT_TRUE(near & MapActor::kBurnCovered);
    EXPECT_GT(near & MapActor::kBurnHeatMask, 0);
}

TEST_F(Burning, TheFootprintOfAOneUnitCrateReachesTheCellsUnderAllFourCorners)
{
    MapActor* hut = Burnable("hut", {-8.5f, 0.0f, -8.5f}, true);
    // The crate spans (-9, -9) to (-8, -8), four cells; the hot one lies under the far corner.
    *MapActor::GetBurnCell(-8.0f, -8.0f) = 0xFF;
    EXPECT_TRUE(FramesUntil([&] { return hut->GetLitCount() == 8; }, 1.0 / 60.0)) << "the crate catching fire";
    for (const Vector2& corner : {Vector2{-9.0f, -9.0f}, Vector2{-8.0f, -9.0f}, Vector2{-9.0f, -8.0f}})
        EXPECT_TRUE(*MapActor::GetBurnCell(corner.x, corner.y) & MapActor::kBurnCovered) << corner.x << " " << corner.y;
}

TEST_F(Burning, PointsHandedOverAfterTheActorIsFullyBurntAreStillLitOnce)
{
    MapActor* hut = Burnable("hut", {-8.5f, 0.0f, -8.5f}, true);
    // Held workers run none of the jobs the hot cell queues until they are released.
    TestSupport::WorkerHold workers;
    ASSERT_TRUE(workers.Hold());
    for (int32_t i = 0; i < 5; ++i)
        hut->LightBurnPoint(i);
    *MapActor::GetBurnCell(-9.0f, -9.0f) = 0xFF;
    Frame(1.0 / 60.0);  // the hot cell queues a job a point; none runs yet
    EXPECT_EQ(hut->GetLitCount(), 5);
    hut->LightBurnPoint(5);
    Frame(1.0 / 60.0);
    EXPECT_EQ(hut->GetLitCount(), 6);
    ASSERT_TRUE(hut->FullyBurnt);
    workers.Release();
    EXPECT_TRUE(FramesUntil([&] { return hut->GetLitCount() == 8; }, 1.0 / 60.0));
    EXPECT_EQ(Fires(hut), 8);
}

// Many actors at once: every frame each queues a job per point near its hot cell, the four workers
// hand points to several actors while the main thread lights the points handed before.
TEST_F(Burning, ManyActorsOnHotCellsLightTheirPointsThroughJobsAtOnce)
{
    constexpr int kHuts = 8;
    std::vector<MapActor*> huts;
    for (int i = 0; i < kHuts; ++i)
        huts.push_back(Burnable(("hut" + std::to_string(i)).c_str(), {-8.5f + 4.0f * float(i), 0.0f, -8.5f}, true));
    // Each crate's footprint reaches the cells under its corners, one of them hot; four cells apart,
    // no heat crosses.
    for (int i = 0; i < kHuts; ++i)
        *MapActor::GetBurnCell(-9.0f + 4.0f * float(i), -9.0f) = 0xFF;
    EXPECT_TRUE(FramesUntil(
        [&] {
            return std::all_of(huts.begin(), huts.end(), [](const MapActor* hut) { return hut->GetLitCount() == 8; });
        },
        1.0 / 60.0));
    for (const MapActor* hut : huts) {
        EXPECT_EQ(Fires(hut), 8) << hut->GetName().c_str();
        EXPECT_TRUE(hut->FullyBurnt) << hut->GetName().c_str();
    }
}

} // namespace
