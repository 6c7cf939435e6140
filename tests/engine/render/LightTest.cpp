// Lights on a scene with actors: the light query's order and filters, the record's fields, the
// shadow cameras of each light type, the shadow-map copies, the manager's list limits and
// messages, and the picking sphere; the order lit materials sort a draw's light records in.
#include "SceneTestSupport.h"

#include "engine/render/IRenderable.h"
#include "engine/render/LightManager.h"
#include "engine/render/LightOrder.h"
#include "engine/render/Noise.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/Actor.h"
#include "engine/runtime/math/BoundingBox.h"
#include "platform/Random15.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

// A renderable whose box is given.
class LightTestBox : public IRenderable {
public:
    LightTestBox(const Vector3& min, const Vector3& max) { BoundingBox::GetCorners(min, max, corners); }
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override {}
    void RenderGeometry(int32_t) override {}
    const Vector3* GetBoundingCorners() const override { return corners; }
    Vector3 corners[8];
};

class LightScene : public SceneTest::SceneFixture {
protected:
    void RegisterMore(PluginNode*) override
    {
        textures = RegisterPlugin<TextureManager>(root);
        RegisterPlugin<RenderTexture>(textures);
        RegisterPlugin<Texture>(textures);
        lights = RegisterPlugin<LightManager>(root);
    }
    void SetUp() override
    {
        withApplication = true;
        SceneTest::SceneFixture::SetUp();
        textures->Start();
        lights->Start();
    }
    void TearDown() override
    {
        for (Actor* actor : actors) {
            actor->SetResource(nullptr);
            actor->Delete();
        }
        lights->Stop();
        textures->Stop();
        SceneTest::SceneFixture::TearDown();
    }
    Tessaly::Light* MakeLight(const char* name, uint32_t type, float range = 20.0f)
    {
        auto* light = dynamic_cast<Tessaly::Light*>(lights->GetOrCreate("Light", name));
        EXPECT_NE(light, nullptr);
        light->Type = type;
        light->Range = range;
        return light;
    }
    // An active actor in its scene carrying an instance of the light at `position`, stepped once.
    LightInstance* Place(Tessaly::Light* light, const Vector3& position,
                         const Quaternion& rotation = Quaternion::Identity)
    {
        Actor* actor = Make<Actor>(("holder" + std::to_string(actors.size())).c_str());
        actor->m_inScene = true;
        actor->Active = true;
        actor->SetResource(light);
        actors.push_back(actor);
        auto* instance = dynamic_cast<LightInstance*>(actor->Resource[0]);
        EXPECT_NE(instance, nullptr);
        if (instance) {
            instance->SetPosition(position);
            instance->SetRotation(rotation);
            instance->Update();
        }
        return instance;
    }
    std::vector<const LightInstance*> Query(const IRenderable* renderable)
    {
        std::vector<const LightInstance*> found;
        const std::size_t count = lights->QueryLights(renderable);
        for (std::size_t i = 0; i < count; ++i)
            found.push_back(lights->GetLight(i)->instance);
        return found;
    }

    TextureManager* textures = nullptr;
    LightManager* lights = nullptr;
    std::vector<Actor*> actors;
};

Vector3 ForwardOf(const Quaternion& rotation)
{
    Matrix4 m;
    Matrix4::FromRotationTranslation(rotation, {0.0f, 0.0f, 0.0f}, m);
    return {m.m[2][0], m.m[2][1], m.m[2][2]};
}

} // namespace

TEST_F(LightScene, TheQueryListsLightTypesInOrderEachNearestFirst)
{
    Tessaly::Light* point = MakeLight("point", Tessaly::Light::TYPE_POINT, 10.0f);
    Tessaly::Light* spot = MakeLight("spot", Tessaly::Light::TYPE_SPOT, 10.0f);
    Tessaly::Light* sun = MakeLight("sun", Tessaly::Light::TYPE_DIRECTIONAL);
    Tessaly::Light* fill = MakeLight("fill", Tessaly::Light::TYPE_POINT_FILL, 10.0f);
    const LightInstance* fillNear = Place(fill, {0.0f, 0.0f, 1.0f});
    const LightInstance* at5 = Place(point, {5.0f, 0.0f, 0.0f});
    const LightInstance* spotAt2 = Place(spot, {0.0f, 2.0f, 0.0f});
    const LightInstance* at1 = Place(point, {0.0f, 0.0f, -1.0f});
    const LightInstance* sunFar = Place(sun, {0.0f, 900.0f, 0.0f});
    const LightInstance* at3 = Place(point, {0.0f, -3.0f, 0.0f});
    const LightInstance* fillFar = Place(fill, {0.0f, 0.0f, 4.0f});
    Place(point, {0.0f, 0.0f, 40.0f});  // out of its range of the box

    const LightTestBox box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    const std::vector<const LightInstance*> expected = {sunFar, at1, at3, at5, spotAt2, fillNear, fillFar};
    EXPECT_EQ(Query(&box), expected);
    EXPECT_EQ(lights->GetResultCount(), expected.size());
    EXPECT_EQ(lights->GetLight(expected.size()), nullptr);
    // Without a renderable every active light counts.
    EXPECT_EQ(lights->QueryLights(nullptr), 8u);
    // A directional light's box reaches 1000 around it.
    const LightTestBox far({0.0f, -99.0f, 0.0f}, {1.0f, -98.0f, 1.0f});
    EXPECT_EQ(Query(&far), std::vector<const LightInstance*>{sunFar});
}

TEST_F(LightScene, MasksAndActiveFlagsKeepLightsOutOfTheQuery)
{
    Tessaly::Light* grouped = MakeLight("grouped", Tessaly::Light::TYPE_POINT);
    grouped->LightMask = 2;
    Tessaly::Light* plain = MakeLight("plain", Tessaly::Light::TYPE_POINT);
    const LightInstance* groupTwo = Place(grouped, {1.0f, 0.0f, 0.0f});
    LightInstance* idle = Place(plain, {2.0f, 0.0f, 0.0f});
    LightInstance* lit = Place(plain, {3.0f, 0.0f, 0.0f});
    LightTestBox box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    actors[1]->Active = false;
    EXPECT_EQ(Query(&box), std::vector<const LightInstance*>{lit});
    box.LightMask = 3;
    EXPECT_EQ(Query(&box), (std::vector<const LightInstance*>{groupTwo, lit}));
    actors[1]->Active = true;
    idle->SetRendered(false);
    idle->Update();
    EXPECT_FALSE(idle->IsEnabledThisFrame());
    EXPECT_EQ(Query(&box), (std::vector<const LightInstance*>{groupTwo, lit}));
    idle->SetRendered(true);
    idle->Update();
    EXPECT_EQ(Query(&box), (std::vector<const LightInstance*>{groupTwo, idle, lit}));
}

TEST_F(LightScene, TheRecordCarriesTheWorldPlaceColourProductsRangeAndSpotCosine)
{
    Tessaly::Light* spot = MakeLight("spot", Tessaly::Light::TYPE_SPOT, 12.0f);
    spot->SpotAngle = 30.0f;
    spot->Color = {1.0f, 0.5f, 0.25f};
    Quaternion turned;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, turned);
    LightInstance* instance = Place(spot, {1.0f, 2.0f, 3.0f}, turned);
    const LightRecord& r = instance->GetRecord();
    EXPECT_EQ(r.instance, instance);
    EXPECT_EQ(r.type, 2);
    EXPECT_FLOAT_EQ(r.position.y, 2.0f);
    EXPECT_FLOAT_EQ(r.position.z, 3.0f);
    const Vector3 forward = ForwardOf(turned);
    EXPECT_NEAR(r.direction.x, forward.x, 1e-6f);
    EXPECT_NEAR(r.direction.z, forward.z, 1e-6f);
    EXPECT_NEAR(std::fabs(r.direction.x), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(r.spotCosine, std::cos(30.0f * 0.017453292f));
    EXPECT_FLOAT_EQ(r.range, 12.0f);
    Scriptable::SetAttributeValue(SValue(Vector3{0.5f, 1.0f, 2.0f}), instance, "Color", 0);
    Scriptable::SetAttributeValue(SValue(7.0f), instance, "Range", 0);
    instance->Update();
    EXPECT_FLOAT_EQ(r.color.x, 0.5f);
    EXPECT_FLOAT_EQ(r.color.y, 0.5f);
    EXPECT_FLOAT_EQ(r.color.z, 0.5f);
    EXPECT_FLOAT_EQ(r.range, 7.0f);
    spot->Type = Tessaly::Light::TYPE_POINT;
    instance->Update();
    EXPECT_EQ(r.spotCosine, 0.0f);
}

// The query tests each light's world box as of its last Update: a move, a new Range or a new Type
// of the light reach it then, not before.
TEST_F(LightScene, TheQueryTakesTheLightsBoxAsItsLastUpdateLeftIt)
{
    Tessaly::Light* lamp = MakeLight("lamp", Tessaly::Light::TYPE_POINT, 5.0f);
    LightInstance* instance = Place(lamp, {5.0f, 0.0f, 0.0f});
    // Two frames of the holder apply and then clear its own transform change, which would
    // otherwise make every step of the instance rebuild its box.
    actors[0]->Update();
    actors[0]->Update();
    ASSERT_FALSE(actors[0]->TransformChanged());
    const LightTestBox box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    const std::vector<const LightInstance*> lit = {instance};
    const std::vector<const LightInstance*> none;
    ASSERT_EQ(Query(&box), lit);  // the box's edge x = 0.5 lies inside 5 - 5 = 0
    const struct {
        const char* change;
        Vector3 position;
        float range;
        uint32_t type;
        const std::vector<const LightInstance*>& before;
        const std::vector<const LightInstance*>& after;
    } cases[] = {
        {"moved out", {5.6f, 0.0f, 0.0f}, 5.0f, Tessaly::Light::TYPE_POINT, lit, none},
        {"moved back in", {5.4f, 0.0f, 0.0f}, 5.0f, Tessaly::Light::TYPE_POINT, none, lit},
        {"range shortened", {5.4f, 0.0f, 0.0f}, 4.8f, Tessaly::Light::TYPE_POINT, lit, none},
        {"range grown", {5.4f, 0.0f, 0.0f}, 5.0f, Tessaly::Light::TYPE_POINT, none, lit},
        {"far away", {500.0f, 0.0f, 0.0f}, 5.0f, Tessaly::Light::TYPE_POINT, lit, none},
        {"made directional", {500.0f, 0.0f, 0.0f}, 5.0f, Tessaly::Light::TYPE_DIRECTIONAL, none, lit},
    };
    for (const auto& c : cases) {
        // Only a real move marks the transform: a range or type change must reach the box alone.
        if (c.position.x != instance->Pos.x)
            instance->SetPosition(c.position);
        lamp->Range = c.range;
        lamp->Type = c.type;
        EXPECT_EQ(Query(&box), c.before) << c.change;
        instance->Update();
        EXPECT_EQ(Query(&box), c.after) << c.change;
    }
}

// The query says when its answer is that of every box inside the queried one: each light holds the
// whole box (its faces count) and no two lights are of one type; a query without a box never says so.
TEST_F(LightScene, TheResultHoldsTheBoxWhenEveryLightCoversItAndNoTypeRepeats)
{
    Tessaly::Light* lamp = MakeLight("lamp", Tessaly::Light::TYPE_POINT, 5.0f);
    Place(lamp, {0.0f, 0.0f, 0.0f});
    const struct {
        const char* what;
        Vector3 min, max;
        bool holds;
    } boxes[] = {
        {"inside", {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, true},
        {"on the faces", {-5.0f, -5.0f, -5.0f}, {5.0f, 5.0f, 5.0f}, true},
        {"past one face", {-1.0f, -1.0f, -1.0f}, {5.5f, 1.0f, 1.0f}, false},
    };
    for (const auto& c : boxes) {
        const LightTestBox box(c.min, c.max);
        EXPECT_EQ(lights->QueryLights(&box), 1u) << c.what;
        EXPECT_EQ(lights->ResultHoldsBox(), c.holds) << c.what;
    }
    const LightTestBox inside({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    lights->QueryLights(nullptr);
    EXPECT_FALSE(lights->ResultHoldsBox());
    Place(MakeLight("sun", Tessaly::Light::TYPE_DIRECTIONAL), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(lights->QueryLights(&inside), 2u);
    EXPECT_TRUE(lights->ResultHoldsBox());
    Place(lamp, {0.5f, 0.0f, 0.0f});
    EXPECT_EQ(lights->QueryLights(&inside), 3u);
    EXPECT_FALSE(lights->ResultHoldsBox());  // two point lights: their order differs from box to box
}

// An instance with a Range of its own lights to that range, beyond the light's or short of it, and
// its query box reaches as far; a Range set later reaches the box at the next Update.
TEST_F(LightScene, TheQueryBoxTakesTheInstancesOwnRange)
{
    Tessaly::Light* lamp = MakeLight("lamp", Tessaly::Light::TYPE_POINT, 5.0f);
    const LightTestBox box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    const struct {
        float instanceRange;
        float x;  // the box's edge x = 0.5 lies within reach when x - range < 0.5
        bool lit;
    } cases[] = {
        {0.0f, 5.4f, true},   // the light's 5
        {0.0f, 5.6f, false},
        {8.0f, 8.4f, true},   // beyond the light's range
        {8.0f, 8.6f, false},
        {3.0f, 3.4f, true},
        {3.0f, 5.4f, false},  // short of the light's range
    };
    for (const auto& c : cases) {
        LightInstance* instance = Place(lamp, {c.x, 0.0f, 0.0f});
        // The holder's own transform change is applied and cleared: only the new range can
        // change the box.
        actors.back()->Update();
        actors.back()->Update();
        ASSERT_FALSE(actors.back()->TransformChanged());
        Scriptable::SetAttributeValue(SValue(c.instanceRange), instance, "Range", 0);
        instance->Update();
        const bool lit = Query(&box) == std::vector<const LightInstance*>{instance};
        EXPECT_EQ(lit, c.lit) << c.instanceRange << " at " << c.x;
        EXPECT_EQ(instance->GetRecord().range, c.instanceRange != 0.0f ? c.instanceRange : 5.0f);
        instance->SetRendered(false);
        instance->Update();
    }
}

// The noise tables are drawn from the process-wide generator the first time any noise is read, so
// whichever test read noise first would choose them, and with them the stretch of noise a light
// sees. Drawn before every test from a set seed, they are the same whatever order a run takes.
namespace {
class NoiseTablesFromASetSeed : public testing::Environment {
public:
    void SetUp() override
    {
        platform::SeedRandom15(1);
        Noise::Perlin2Octaves(0.5f, 0.5f);
    }
};
const testing::Environment* const g_noiseTables = testing::AddGlobalTestEnvironment(new NoiseTablesFromASetSeed);
} // namespace

// The noise reads the application's frame time; the test sets the clock.
uint64_t g_lightTestTicks = 0;
uint64_t LightTestCounter()
{
    return g_lightTestTicks;
}

TEST_F(LightScene, NoiseMovesTheColourWithinItsAmplitudeAndNeverShortensTheRange)
{
    Tessaly::Light* lamp = MakeLight("lamp", Tessaly::Light::TYPE_POINT, 8.0f);
    lamp->NoiseFreq = 2.0f;
    lamp->ColorNoise = {0.1f, 0.1f, 0.0f};
    lamp->RangeNoise = 0.5f;
    // The clock starts at 0 and the instance's noise phase (drawn from the process-wide generator
    // when it is made) is the same in every run, as are the noise tables: whatever tests ran before
    // it, a run sees the same stretch of noise.
    g_lightTestTicks = 0;
    Timer::SetCounterSource(&LightTestCounter);
    application->Start();
    platform::SeedRandom15(7);
    LightInstance* instance = Place(lamp, {0.0f, 0.0f, 0.0f});
    const LightRecord& r = instance->GetRecord();
    bool longer = false;
    bool flickers = false;
    // Frames of 1/30 s, 200 at least, until the range has been seen above the light's own and the
    // colour has flickered, within the noise's whole span of time (it wraps after 1000 s); every
    // frame stays within the amplitudes.
    constexpr int kLeastFrames = 200;
    constexpr int kMostFrames = 30 * 1000;
    for (int frame = 0; frame < kMostFrames && !HasFailure() && (frame < kLeastFrames || !(longer && flickers));
         ++frame) {
        g_lightTestTicks += Timer::CounterFrequency() / 30;
        application->GetFrameTimer()->Update();
        instance->Update();
        EXPECT_GE(r.range, 8.0f) << frame;
        // Two octaves stay within about +-1.1, so the offset (2n - 1) x amplitude stays in -0.32..0.12.
        EXPECT_LE(r.range, 8.0f + 0.5f * 1.2f) << frame;
        EXPECT_GE(r.color.x, 1.0f - 0.1f * 3.2f) << frame;
        EXPECT_LE(r.color.x, 1.0f + 0.1f * 1.2f) << frame;
        EXPECT_EQ(r.color.z, 1.0f) << frame;  // no noise on a channel of amplitude 0
        longer = longer || r.range > 8.0f;
        flickers = flickers || r.color.x != r.color.y;
    }
    application->Uninit();
    Timer::SetCounterSource(nullptr);
    EXPECT_TRUE(longer);
    EXPECT_TRUE(flickers);
}

TEST_F(LightScene, ShadowCamerasFollowTheLightOnlyWhenSomethingNeedsThem)
{
    Tessaly::Light* point = MakeLight("point", Tessaly::Light::TYPE_POINT, 15.0f);
    LightInstance* idle = Place(point, {1.0f, 2.0f, 3.0f});
    ASSERT_NE(idle->GetShadowCamera(5), nullptr);
    EXPECT_EQ(idle->GetShadowCamera(0)->zFar, 100.0f);  // untouched without a need
    EXPECT_EQ(idle->GetShadowCamera(0)->Pos.x, 0.0f);

    point->UpdateCamera = true;
    idle->Update();
    const Vector3 faces[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i) {
        const Camera* camera = idle->GetShadowCamera(i);
        EXPECT_EQ(camera->Fov, 90.0f) << i;
        EXPECT_EQ(camera->zFar, 15.0f) << i;
        EXPECT_EQ(camera->Aspect, 1.0f) << i;
        EXPECT_FLOAT_EQ(camera->Pos.z, 3.0f) << i;
        const Vector3 forward = ForwardOf(camera->Rot);
        EXPECT_NEAR(forward.x, faces[i].x, 1e-5f) << i;
        EXPECT_NEAR(forward.y, faces[i].y, 1e-5f) << i;
        EXPECT_NEAR(forward.z, faces[i].z, 1e-5f) << i;
    }

    Tessaly::Light* spot = MakeLight("spot", Tessaly::Light::TYPE_SPOT, 9.0f);
    spot->SpotAngle = 20.0f;
    spot->UpdateCamera = true;
    Quaternion turned;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, turned);
    const Camera* spotCamera = Place(spot, {0.0f, 0.0f, 0.0f}, turned)->GetShadowCamera(0);
    EXPECT_FLOAT_EQ(spotCamera->Fov, 42.0f);
    EXPECT_NEAR(ForwardOf(spotCamera->Rot).x, ForwardOf(turned).x, 1e-5f);

    Tessaly::Light* sun = MakeLight("sun", Tessaly::Light::TYPE_DIRECTIONAL);
    sun->UpdateCamera = true;
    LightInstance* sunInstance = Place(sun, {0.0f, 50.0f, 0.0f});
    const Camera* sunCamera = sunInstance->GetShadowCamera(0);
    EXPECT_EQ(sunCamera->Fov, 0.0f);
    EXPECT_EQ(sunCamera->OrthoWidth, 128.0f);
    EXPECT_EQ(sunCamera->OrthoHeight, 128.0f);
    EXPECT_TRUE(sunCamera->CenteredOrtho);
    EXPECT_EQ(sunInstance->GetShadowCamera(1)->zFar, 100.0f);  // one camera only
}

TEST_F(LightScene, AShadowMapIsACopyOfItsRenderTextureTemplateUnderItsOwnName)
{
    auto* shadow = dynamic_cast<RenderTexture*>(textures->GetOrCreate("RenderTexture", "shadow"));
    ASSERT_NE(shadow, nullptr);
    Scriptable::SetAttributeValue(SValue(int32_t(512)), shadow, "Width", 0);
    auto* plain = dynamic_cast<Texture*>(textures->GetOrCreate("Texture", "plain"));
    ASSERT_NE(plain, nullptr);

    Tessaly::Light* spot = MakeLight("spot", Tessaly::Light::TYPE_SPOT);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(plain)), spot, "ShadowTemplate", 0);
    EXPECT_EQ(spot->ShadowTemplate, nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(shadow)), spot, "ShadowTemplate", 0);
    ASSERT_NE(spot->ShadowTemplate, nullptr);
    EXPECT_EQ(spot->ShadowTemplate->GetMaster(), shadow);

    LightInstance* instance = Place(spot, {0.0f, 0.0f, 0.0f});
    ASSERT_NE(instance->Shadowmap, nullptr);
    const Resource* copy = instance->Shadowmap->GetMaster();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shadow);
    const std::string prefix = "tmp/shadow_" + std::to_string(instance->GetSerial()) + "_";
    EXPECT_EQ(std::string(copy->GetName().c_str()).rfind(prefix, 0), 0u) << copy->GetName().c_str();
    EXPECT_EQ(textures->FindResource(copy->GetName().c_str()), copy);
    EXPECT_EQ(Scriptable::GetAttributeValue(copy, "Width", 0).ToInt(), 512);
    EXPECT_TRUE(instance->IsEnabledThisFrame());

    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(plain)), instance, "Shadowmap", 0);
    EXPECT_EQ(instance->Shadowmap, nullptr);
}

TEST_F(LightScene, TheListRefusesLight1026OnceAndWarnsOfASecondRemoval)
{
    Tessaly::Light* point = MakeLight("point", Tessaly::Light::TYPE_POINT);
    LightInstance* first = Place(point, {0.0f, 0.0f, 0.0f});
    lights->AddLight(first);
    EXPECT_EQ(lights->GetLightCount(), 1u);  // a listed instance is not added again
    std::vector<std::unique_ptr<LightInstance>> more;
    for (std::size_t i = 1; i < LightManager::kMaxLights; ++i) {
        more.push_back(std::make_unique<LightInstance>());
        lights->AddLight(more.back().get());
    }
    EXPECT_EQ(lights->GetLightCount(), LightManager::kMaxLights);
    EXPECT_FALSE(Logged("Too much lights"));
    LightInstance refused;
    lights->AddLight(&refused);
    EXPECT_EQ(lights->GetLightCount(), LightManager::kMaxLights);
    EXPECT_TRUE(Logged("Tessaly::LightManager::AddLight(317)->ERROR: Too much lights"));
    for (auto& instance : more)
        lights->RemoveLight(instance.get());
    EXPECT_FALSE(Logged("Light not found"));
    lights->RemoveLight(more.front().get());
    EXPECT_TRUE(Logged("Tessaly::LightManager::RemoveLight(342)->Warning: Light not found"));
    EXPECT_EQ(lights->GetLightCount(), 1u);
    actors[0]->SetResource(nullptr);  // detaching removes it
    EXPECT_EQ(lights->GetLightCount(), 0u);
}

TEST_F(LightScene, PickingHitsTheUnitSphereAroundTheLight)
{
    Tessaly::Light* point = MakeLight("point", Tessaly::Light::TYPE_POINT);
    const LightInstance* instance = Place(point, {0.0f, 0.0f, 0.0f});
    float t = -1.0f;
    EXPECT_TRUE(point->IntersectSegment(instance, {-5.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, &t));
    EXPECT_FLOAT_EQ(t, 0.4f);
    EXPECT_TRUE(point->IntersectSegment(instance, {-5.0f, 1.0f, 0.0f}, {5.0f, 1.0f, 0.0f}, &t));  // tangent
    EXPECT_FLOAT_EQ(t, 0.5f);
    t = -1.0f;
    EXPECT_FALSE(point->IntersectSegment(instance, {-5.0f, 2.0f, 0.0f}, {5.0f, 2.0f, 0.0f}, &t));
    EXPECT_FALSE(point->IntersectSegment(instance, {3.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, &t));  // behind
    EXPECT_FALSE(point->IntersectSegment(instance, {0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, &t));  // no length
    EXPECT_EQ(t, -1.0f);
}

// A loader thread attaching lights while the main thread queries: the list is read under the
// manager's freeze and grown under its lock.
TEST_F(LightScene, LightThreadsAddWhileTheMainThreadQueries)
{
    Tessaly::Light* point = MakeLight("point", Tessaly::Light::TYPE_POINT);
    Place(point, {0.0f, 0.0f, 0.0f});
    std::vector<std::unique_ptr<LightInstance>> added;
    for (int i = 0; i < 300; ++i)
        added.push_back(std::make_unique<LightInstance>());
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (auto& instance : added)
            lights->AddLight(instance.get());
        done.store(true);
    });
    const LightTestBox box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    int queries = 0;
    while (!done.load() || queries == 0) {
        EXPECT_EQ(lights->QueryLights(&box), 1u);
        ++queries;
    }
    loader.join();
    EXPECT_EQ(lights->GetLightCount(), 301u);
    for (auto& instance : added)
        lights->RemoveLight(instance.get());
    EXPECT_EQ(lights->GetLightCount(), 1u);
}

TEST(LightOrder, OfTwoLightsOfAKindTheNearerComesFirstInShortAndLongListsWhateverTheirOrder)
{
    // Around (10, 0, 0), two point lights at distances 1 and 4, the nearer the farther of the two
    // from the origin; the rest of the list are suns, spots and points from distance 5 on. Lists of
    // up to 16 records and longer ones are sorted by different code: each must rank the pair by
    // its distance to the reference, in whichever order the pair was added.
    const Vector3 reference{10.0f, 0.0f, 0.0f};
    const int32_t kinds[3] = {Tessaly::Light::TYPE_DIRECTIONAL, Tessaly::Light::TYPE_SPOT, Tessaly::Light::TYPE_POINT};
    const auto distanceTo = [&reference](const LightRecord& record) {
        const Vector3 d = record.position - reference;
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    };
    for (std::size_t count : {std::size_t(2), std::size_t(5), std::size_t(16), std::size_t(17), std::size_t(40)}) {
        for (bool nearAddedFirst : {true, false}) {
            std::vector<LightRecord> records(count);
            for (std::size_t i = 0; i < count; ++i) {
                records[i].type = kinds[i % 3];
                records[i].position = {10.0f, 5.0f + float(count - i), 0.0f};
            }
            LightRecord& first = records.front();
            LightRecord& last = records.back();
            LightRecord& nearer = nearAddedFirst ? first : last;
            LightRecord& farther = nearAddedFirst ? last : first;
            nearer = farther = LightRecord{};
            nearer.type = farther.type = Tessaly::Light::TYPE_POINT;
            nearer.position = {11.0f, 0.0f, 0.0f};
            farther.position = {6.0f, 0.0f, 0.0f};
            std::vector<const LightRecord*> sorted;
            for (const LightRecord& record : records)
                sorted.push_back(&record);
            SortLightsByKindAndDistance(sorted, reference);
            const std::string what =
                std::to_string(count) + (nearAddedFirst ? " lights, nearer first" : " lights, farther first");
            ASSERT_EQ(sorted.size(), count) << what;
            const auto placeOf = [&sorted](const LightRecord& record) {
                return std::find(sorted.begin(), sorted.end(), &record) - sorted.begin();
            };
            EXPECT_EQ(placeOf(farther), placeOf(nearer) + 1) << what;
            // Every record once, each kind in its rank, each nearest first.
            for (const LightRecord& record : records)
                EXPECT_LT(std::size_t(placeOf(record)), count) << what;
            for (std::size_t i = 1; i < count; ++i) {
                const int rank = LightKindRank(sorted[i]->type);
                const int before = LightKindRank(sorted[i - 1]->type);
                EXPECT_LE(before, rank) << what << " at " << i;
                if (before == rank) {
                    EXPECT_LT(distanceTo(*sorted[i - 1]), distanceTo(*sorted[i])) << what << " at " << i;
                }
            }
        }
    }
}
