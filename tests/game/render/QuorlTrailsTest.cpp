// Trails on the recording device, on actors of a scene the test steps by hand in frames of 0.25 s:
// the ring size, when points are dropped, aged and cleared, the reach, the three ribbons written
// through the immediate renderer with their texture coordinates and colours, and the errors of a
// master of another class.
#include "TalvexFixture.h"

#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Particle.h"
#include "engine/render/ParticleManager.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Resource.h"
#include "game/render/QuorlTrails.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

double g_trailFrameSeconds = 0.25;
double TrailFrameSeconds()
{
    return g_trailFrameSeconds;
}

void ExpectNearPoint(const Vector3& actual, const Vector3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

void WithTrailScene(PluginNode* root)
{
    TalvexTest::WithTalvexScene(root);
    RegisterPlugin<Actor>(Plugins::FindRegistered("Scene"));
    RegisterPlugin<TalvexTest::CullRecordingMaterial>(Plugins::FindRegistered("MaterialManager"));
    PluginNode* particles = RegisterPlugin<ParticleManager>(root);
    RegisterPlugin<QuorlTrails>(particles);
    RegisterPlugin<QuorlTrailsInstance>(particles);
}

class QuorlTrailsRecording : public TalvexRecording {
protected:
    void SetUp() override
    {
        registerMore = &WithTrailScene;
        TalvexRecording::SetUp();
        manager = ParticleManager::Instance();
        immediate = ImmediateRenderer::Instance();
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(immediate, nullptr);
        g_trailFrameSeconds = 0.25;
        Resource::SetFrameTimeSource(&TrailFrameSeconds);
        Frames(1);  // the immediate renderer's ring reaches the device in a frame's notifications
    }
    void TearDown() override
    {
        Resource::SetFrameTimeSource(nullptr);
        TalvexRecording::TearDown();
    }
    // A loaded master: a ring of `points`, points of one second, ribbons of width 2.
    QuorlTrails* Master(const char* name, int32_t points)
    {
        auto* trails = dynamic_cast<QuorlTrails*>(manager->GetOrCreate("QuorlTrails", name));
        EXPECT_NE(trails, nullptr);
        Scriptable::SetAttributeValue(SValue(points), trails, "MaxPoints", 0);
        trails->Size = {2.0f, 2.0f};
        EXPECT_TRUE(trails->onLoad());
        return trails;
    }
    // An actor at the origin in the scene carrying a loaded instance of the master.
    QuorlTrailsInstance* Emitter(QuorlTrails* trails)
    {
        actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        actor->SetName(EngineString("emitter"));
        scene->AddObject(actor);
        entities.push_back(actor);
        actor->SetResource(trails);
        auto* instance = dynamic_cast<QuorlTrailsInstance*>(actor->Resource[0]);
        EXPECT_NE(instance, nullptr);
        if (instance) {
            EXPECT_TRUE(instance->onLoad());
        }
        return instance;
    }
    // The actor moved to `position`, then one frame of the trail.
    void MoveAndStep(QuorlTrailsInstance* instance, const Vector3& position)
    {
        actor->SetPosition(position);
        actor->UpdateTransform();
        instance->Update();
    }
    static int Live(QuorlTrailsInstance* instance)
    {
        int live = 0;
        for (uint32_t i = 0; i < instance->PointCount(); ++i)
            live += instance->Point(i).remaining > 0.0f ? 1 : 0;
        return live;
    }
    std::vector<ImmediateRenderer::BatchVertex> Batch() const
    {
        return {immediate->GetBatch(), immediate->GetBatch() + immediate->GetCount()};
    }

    ParticleManager* manager = nullptr;
    ImmediateRenderer* immediate = nullptr;
    Actor* actor = nullptr;
};

} // namespace

TEST_F(QuorlTrailsRecording, TheRingHoldsMaxPointsOrSixtyAPointPerSecondOfLife)
{
    struct Case {
        int32_t written;
        float lifeTime;
        int32_t stored;
        uint32_t ring;
    } cases[] = {
        {0, 1.4f, 0, 60},   // 1.4 s rounds to 1
        {0, 1.6f, 0, 120},  // and 1.6 s to 2
        {0, 0.2f, 0, 1},    // 0.2 s rounds to 0, and a ring holds one point at least
        {-5, 2.0f, -1, 120},
        {1000, 1.0f, 512, 512},
        {1, 9.0f, 1, 1},
        {0, 1000.0f, 0, 3641},  // a ring whose three ribbons fit one immediate batch at most
        {0, -3.0f, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.written) + " at " + std::to_string(c.lifeTime) + " s";
        QuorlTrails* trails = Master(("ring" + what).c_str(), c.written);
        trails->LifeTime = c.lifeTime;
        EXPECT_EQ(trails->MaxPoints, c.stored) << what;
        QuorlTrailsInstance* instance = Emitter(trails);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->PointCount(), c.ring) << what;
        EXPECT_EQ(Live(instance), 0) << what;
        EXPECT_EQ(instance->GetLastPoint(), -1) << what;
    }
}

TEST_F(QuorlTrailsRecording, APointIsDroppedOnceTheEmitterMovedFurtherThanTheSquareRootOfATenth)
{
    QuorlTrails* trails = Master("drops", 8);
    trails->LifeTime = 10.0f;
    QuorlTrailsInstance* instance = Emitter(trails);
    ASSERT_NE(instance, nullptr);
    struct Step {
        float x;         // where the actor stands for the frame
        int live;        // live points after it
        int32_t newest;  // the last point written
        float newestX;   // where that point stands
    } steps[] = {
        {0.0f, 1, 0, 0.0f},  // the first frame drops one
        {0.0f, 1, 0, 0.0f},  // standing still: none
        {0.3f, 1, 0, 0.3f},  // 0.09 from the drop: the newest point follows the emitter
        {0.4f, 2, 1, 0.4f},  // 0.16 from the drop: a new point
        {0.7f, 2, 1, 0.7f},
        {0.8f, 3, 2, 0.8f},
    };
    const uint32_t newest = instance->PointCount() - 1;
    for (const Step& s : steps) {
        const std::string what = "at x " + std::to_string(s.x);
        MoveAndStep(instance, {s.x, 0.0f, 0.0f});
        EXPECT_EQ(Live(instance), s.live) << what;
        EXPECT_EQ(instance->GetLastPoint(), s.newest) << what;
        EXPECT_FLOAT_EQ(instance->Point(newest).position.x, s.newestX) << what;
    }
    // Every point aged by every frame since its drop, the frames that dropped included.
    const float remaining[3] = {8.5f, 9.25f, 9.75f};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(instance->Point(newest - 2 + i).remaining, remaining[i]) << i;
}

TEST_F(QuorlTrailsRecording, AFrameOfNoTimeNeitherAgesNorDropsAndADisabledTrailOnlyAges)
{
    QuorlTrailsInstance* instance = Emitter(Master("still", 8));
    ASSERT_NE(instance, nullptr);
    MoveAndStep(instance, {0.0f, 0.0f, 0.0f});
    g_trailFrameSeconds = 0.0;
    MoveAndStep(instance, {5.0f, 0.0f, 0.0f});
    EXPECT_EQ(Live(instance), 1);
    EXPECT_FLOAT_EQ(instance->Point(7).remaining, 0.75f);
    EXPECT_FLOAT_EQ(instance->Point(7).position.x, 0.0f);
    EXPECT_EQ(instance->GetLastPoint(), 0);

    g_trailFrameSeconds = 0.25;
    instance->Enabled = false;
    MoveAndStep(instance, {10.0f, 0.0f, 0.0f});
    EXPECT_EQ(Live(instance), 1);
    EXPECT_FLOAT_EQ(instance->Point(7).remaining, 0.5f);
    EXPECT_FLOAT_EQ(instance->Point(7).position.x, 0.0f);
}

TEST_F(QuorlTrailsRecording, TheReachIsTheFurthestLivePointAndTheBoxHoldsEveryPoint)
{
    QuorlTrails* trails = Master("reach", 3);
    trails->LifeTime = 0.6f;
    QuorlTrailsInstance* instance = Emitter(trails);
    ASSERT_NE(instance, nullptr);
    // At x 3 the point dropped at x 0 has died, the one at x 1 has 0.1 s left.
    for (float x : {0.0f, 1.0f, 3.0f})
        MoveAndStep(instance, {x, 2.0f, 0.0f});
    EXPECT_FLOAT_EQ(instance->GetReach(), 2.0f);
    Vector3 min, max;
    instance->GetBoundingBox(min, max);
    ExpectNearPoint(min, {-2.0f, -2.0f, -2.0f}, "local min");
    ExpectNearPoint(max, {2.0f, 2.0f, 2.0f}, "local max");
    ExpectNearPoint(instance->GetPointsMin(), {0.0f, 2.0f, 0.0f}, "points min");
    ExpectNearPoint(instance->GetPointsMax(), {3.0f, 2.0f, 0.0f}, "points max");
    // The fourth drop overwrites the point at x 0; the one at x 1 is dead and still in the box.
    MoveAndStep(instance, {4.0f, 2.0f, 0.0f});
    EXPECT_FLOAT_EQ(instance->GetReach(), 1.0f);
    ExpectNearPoint(instance->GetPointsMin(), {1.0f, 2.0f, 0.0f}, "points min after the fourth drop");
}

TEST_F(QuorlTrailsRecording, DetachingEmptiesEveryPointAtOnce)
{
    QuorlTrailsInstance* instance = Emitter(Master("detach", 4));
    ASSERT_NE(instance, nullptr);
    for (float x : {0.0f, 1.0f})
        MoveAndStep(instance, {x, 0.0f, 0.0f});
    ASSERT_EQ(Live(instance), 2);
    instance->onDetach(actor);
    EXPECT_EQ(Live(instance), 0);
    EXPECT_EQ(instance->GetLastPoint(), -1);
    for (uint32_t i = 0; i < instance->PointCount(); ++i)
        EXPECT_EQ(instance->Point(i).remaining, -1.0f) << i;
    EXPECT_FALSE(instance->IsInRenderScene());
}

TEST_F(QuorlTrailsRecording, ThreeCrossedRibbonsJoinTheLivePointsWithoutCulling)
{
    QuorlTrails* trails = Master("ribbons", 4);
    trails->StartColor = {1.0f, 0.0f, 0.0f, 1.0f};
    trails->MidColor = {0.0f, 1.0f, 0.0f, 1.0f};
    trails->EndColor = {0.0f, 0.0f, 1.0f, 1.0f};
    QuorlTrailsInstance* instance = Emitter(trails);
    ASSERT_NE(instance, nullptr);
    // Points at x 0, 1 and 2 with 0.25, 0.5 and 0.75 s left; the ring's fourth point is empty.
    for (float x : {0.0f, 1.0f, 2.0f})
        MoveAndStep(instance, {x, 0.0f, 0.0f});

    // Without a material nothing is drawn.
    TestSupport::g_recording->draws.clear();
    instance->Render();
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());

    TalvexTest::CullRecordingMaterial* material = nullptr;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(TalvexTest::CullRecordingMaterial::MakeInstance(&material))),
                                  trails, "Material", 0);
    instance->Render();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->culls, std::vector<int32_t>{0});
    EXPECT_EQ(Scriptable::GetAttributeValue(talvex, "ForceCullMode", 0).ToInt(), -1);
    ASSERT_EQ(TestSupport::g_recording->draws.size(), 1u);
    EXPECT_EQ(TestSupport::g_recording->draws[0].primitives, 12u);

    const auto vertices = Batch();
    ASSERT_EQ(vertices.size(), 36u);
    // h = life left over LifeTime; colour = red h^2 + green 2h(1 - h) + blue (1 - h)^2, channels
    // times 255 truncated.
    const uint32_t colors[3] = {talvex->PackColor(15, 95, 143, 255), talvex->PackColor(63, 127, 63, 255),
                                talvex->PackColor(143, 95, 15, 255)};
    // Ribbon 0 spans the emitter's z axis, 1 its x axis, 2 its y axis, each 1 to either side.
    const Vector3 widths[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int ribbon = 0; ribbon < 3; ++ribbon) {
        for (int quad = 0; quad < 2; ++quad) {
            const Vector3 p0{float(quad), 0.0f, 0.0f};
            const Vector3 p1{float(quad + 1), 0.0f, 0.0f};
            const Vector3& w = widths[ribbon];
            struct Corner {
                Vector3 position;
                float u, v;
                uint32_t color;
            } corners[6] = {{p0 - w, 0, float(quad), colors[quad]},         {p0 + w, 1, float(quad), colors[quad]},
                            {p1 - w, 0, float(quad + 1), colors[quad + 1]}, {p1 - w, 0, float(quad + 1), colors[quad + 1]},
                            {p1 + w, 1, float(quad + 1), colors[quad + 1]}, {p0 + w, 1, float(quad), colors[quad]}};
            for (int k = 0; k < 6; ++k) {
                const ImmediateRenderer::BatchVertex& v = vertices[std::size_t(ribbon * 12 + quad * 6 + k)];
                const std::string what =
                    "ribbon " + std::to_string(ribbon) + " quad " + std::to_string(quad) + " corner " + std::to_string(k);
                ExpectNearPoint({v.x, v.y, v.z}, corners[k].position, what);
                EXPECT_FLOAT_EQ(v.uv[0][0], corners[k].u) << what;
                EXPECT_FLOAT_EQ(v.uv[0][1], corners[k].v) << what;
                EXPECT_EQ(v.color, corners[k].color) << what;
            }
        }
    }
}

TEST_F(QuorlTrailsRecording, AColourCurveOfThreeKeysOrMoreReplacesTheThreeColours)
{
    QuorlTrails* trails = Master("curve", 4);
    trails->StartColor = trails->MidColor = trails->EndColor = {1.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        const char* curve;
        Vector4 atHalf;
    } cases[] = {
        {"{0, (0,0,0,1), 1} {1, (0,0,0,1), 1}", {1.0f, 0.0f, 0.0f, 1.0f}},
        {"{0, (0,0,0,1), 1} {0.5, (0,1,0,1), 1} {1, (0,0,0,1), 1}", {0.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        Scriptable::SetAttributeValue(SValue(c.curve), trails, "ColorsCurve", 0);
        const Vector4 seen = trails->PointColor(0.5f);
        EXPECT_NEAR(seen.x, c.atHalf.x, 1e-4f) << c.curve;
        EXPECT_NEAR(seen.y, c.atHalf.y, 1e-4f) << c.curve;
        EXPECT_NEAR(seen.w, c.atHalf.w, 1e-4f) << c.curve;
    }
    // The curve is read inside 0.01..0.99: past its last key's time it still holds its end value.
    Scriptable::SetAttributeValue(SValue("{0, (0,0,0,1), 1} {0.99, (0,0,1,1), 1} {2, (1,1,1,1), 1}"), trails,
                                  "ColorsCurve", 0);
    EXPECT_NEAR(trails->PointColor(1.0f).x, 0.0f, 1e-4f);
}

TEST_F(QuorlTrailsRecording, AMasterOfAnotherClassIsReportedAndNothingIsDrawn)
{
    TestSupport::LogCapture log;
    auto* orphan = new QuorlTrailsInstance();
    orphan->Start();
    EXPECT_FALSE(orphan->onLoad());
    orphan->Delete();

    QuorlTrails* trails = Master("owned", 4);
    TalvexTest::CullRecordingMaterial* material = nullptr;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(TalvexTest::CullRecordingMaterial::MakeInstance(&material))),
                                  trails, "Material", 0);
    QuorlTrailsInstance* instance = Emitter(trails);
    ASSERT_NE(instance, nullptr);
    MoveAndStep(instance, {0.0f, 0.0f, 0.0f});
    MoveAndStep(instance, {1.0f, 0.0f, 0.0f});
    auto* other = dynamic_cast<Particle*>(manager->GetOrCreate("Particle", "engine"));
    ASSERT_NE(other, nullptr);
    instance->SetMaster(other);
    MoveAndStep(instance, {2.0f, 0.0f, 0.0f});
    EXPECT_EQ(Live(instance), 2);
    TestSupport::g_recording->draws.clear();
    instance->Render();
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
    instance->onDetach(actor);
    EXPECT_EQ(Live(instance), 2);
    instance->SetMaster(trails);
    const char* lines[] = {"QuorlTrailsInstance::onLoad(169)->ERROR: Invalid Master",
                           "QuorlTrailsInstance::Update(229)->ERROR: Invalid Master",
                           "QuorlTrailsInstance::Render(70)->ERROR: Invalid Master",
                           "QuorlTrailsInstance::onDetach(35)->ERROR: Invalid Master"};
    for (const char* line : lines)
        EXPECT_EQ(log.Count(line), 1) << line;
}
