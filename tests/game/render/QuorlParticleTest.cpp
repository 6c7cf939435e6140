// The game's CPU particles on the recording device, on actors of a scene the test steps by hand:
// emission and the slot walk, the motion and look of a particle, collisions against a ground
// plane, the per-particle effects, the quads written into the game renderer's ring and drawn
// through the particle manager's index buffer, and the errors of a master of another class.
#include "TalvexFixture.h"

#include "engine/physics/PhysicManager.h"
#include "engine/render/HalfFloat.h"
#include "engine/render/Particle.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/ParticlePacking.h"
#include "engine/render/RenderBuffer.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Resource.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/QuorlParticle.h"
#include "platform/Random15.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

double g_frameSeconds = 0.25;
double FrameSeconds()
{
    return g_frameSeconds;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what, float tolerance = 0.01f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

Vector3 Halves(const uint16_t (&h)[3])
{
    return {HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2])};
}

void SetHalves(uint16_t (&h)[3], const Vector3& v)
{
    h[0] = FloatToHalf(v.x);
    h[1] = FloatToHalf(v.y);
    h[2] = FloatToHalf(v.z);
}

// The ground is the plane y = 0 facing up: a ray that starts on or above it and ends on or below
// it hits it. The last ray's group and mask are kept.
class GroundPhysics : public PhysicManager {
    TESSALY_CLASS_AS(GroundPhysics, "PhysicManager")

public:
    PluginNode* RaycastClosest(const Vector3& from, const Vector3& to, int group, int mask, RaycastResult* result,
                               PluginNode*) override
    {
        lastGroup = group;
        lastMask = mask;
        ++rays;
        if (!(from.y >= 0.0f && to.y <= 0.0f))
            return nullptr;
        const float t = from.y == to.y ? 0.0f : from.y / (from.y - to.y);
        result->hit = true;
        result->point = from + (to - from) * t;
        result->point.y = 0.0f;
        result->normal = {0.0f, 1.0f, 0.0f};
        return this;
    }
    int lastGroup = 0;
    int lastMask = 0;
    int rays = 0;
};

void WithParticleScene(PluginNode* root)
{
    TalvexTest::WithTalvexScene(root);
    PluginNode* scenes = Plugins::FindRegistered("Scene");
    RegisterPlugin<Actor>(scenes);
    RegisterPlugin<EffectEntity>(scenes);
    RegisterPlugin<TalvexTest::CullRecordingMaterial>(Plugins::FindRegistered("MaterialManager"));
    PluginNode* particles = RegisterPlugin<ParticleManager>(root);
    RegisterPlugin<QuorlParticle>(particles);
    RegisterPlugin<QuorlParticleInstance>(particles);
    RegisterPlugin<EffectEntityTemplate>(particles);
    RegisterPlugin<EffectEntityTemplateInstance>(particles);
    RegisterPlugin<GroundPhysics>(root);
}

class QuorlParticleRecording : public TalvexRecording {
protected:
    void SetUp() override
    {
        registerMore = &WithParticleScene;
        TalvexRecording::SetUp();
        manager = ParticleManager::Instance();
        ASSERT_NE(manager, nullptr);
        g_frameSeconds = 0.25;
        Resource::SetFrameTimeSource(&FrameSeconds);
        platform::SeedRandom15(11);
        Frames(1);  // the ring reaches the device in a frame's notifications
        ASSERT_TRUE(talvex->GetDynamicBuffer() && talvex->GetDynamicBuffer()->IsReady());
    }
    void TearDown() override
    {
        Resource::SetFrameTimeSource(nullptr);
        TalvexRecording::TearDown();
    }
    // A loaded master: `count` slots, long-lived still particles of size 1.
    QuorlParticle* Master(const char* name, int32_t count, float emitRate)
    {
        auto* particle = dynamic_cast<QuorlParticle*>(manager->GetOrCreate("QuorlParticle", name));
        EXPECT_NE(particle, nullptr);
        Scriptable::SetAttributeValue(SValue(count), particle, "MaxParticles", 0);
        particle->EmitRate = emitRate;
        particle->LifeTime = {100, 100};
        EXPECT_TRUE(particle->onLoad());
        return particle;
    }
    // An actor at `position` in the scene carrying a loaded instance of the master.
    QuorlParticleInstance* Emitter(QuorlParticle* particle, const Vector3& position = {0, 0, 0})
    {
        auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        actor->SetName(EngineString("emitter"));
        actor->SetPosition(position);
        scene->AddObject(actor);
        entities.push_back(actor);
        actor->SetResource(particle);
        auto* instance = dynamic_cast<QuorlParticleInstance*>(actor->Resource[0]);
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return nullptr;
        EXPECT_TRUE(instance->onLoad());
        return instance;
    }
    static int Live(QuorlParticleInstance* instance)
    {
        int live = 0;
        for (uint8_t flag : instance->AliveFlags())
            live += flag;
        return live;
    }
    MaterialInstance* RecordingMaterial() { return TalvexTest::CullRecordingMaterial::MakeInstance(&cullMaterial); }
    // Takes the rest of the game renderer's ring, so that the next reservation starts at 0.
    void FillRing()
    {
        const uint32_t rest = RendererTalvex::kDynamicVertices - talvex->GetRingOffset();
        if (rest > 0 && talvex->AllocDynamicVertices(rest, nullptr))
            talvex->GetDynamicBuffer()->Unmap();
    }
    // A vertex of the game renderer's ring as the device holds it.
    Vector3 VertexPosition(uint32_t vertex) const
    {
        const auto& buffers = TestSupport::g_recording->buffers;
        const auto found = buffers.find(talvex->GetDynamicBuffer()->GetDeviceHandle());
        Vector3 p{-99, -99, -99};
        if (found != buffers.end() && found->second.bytes.size() >= std::size_t(vertex + 1) * 32)
            std::memcpy(&p, found->second.bytes.data() + std::size_t(vertex) * 32, 12);
        return p;
    }

    ParticleManager* manager = nullptr;
    TalvexTest::CullRecordingMaterial* cullMaterial = nullptr;
};

} // namespace

TEST_F(QuorlParticleRecording, EmissionKeepsTheFractionOwed)
{
    // 10 a second in frames of 0.25 s: 2.5 owed a frame.
    QuorlParticleInstance* instance = Emitter(Master("steady", 64, 10.0f));
    const int expected[] = {2, 5, 7, 10};
    for (int frame = 0; frame < 4; ++frame) {
        instance->Update();
        EXPECT_EQ(Live(instance), expected[frame]) << "frame " << frame;
    }
    EXPECT_EQ(instance->GetHighWaterMark(), 10u);
}

TEST_F(QuorlParticleRecording, ABurstFillsEverySlotAndWhileDisabledTheOwedCountGrows)
{
    QuorlParticle* particle = Master("burst", 4, 0.0f);
    QuorlParticleInstance* burst = Emitter(particle);
    burst->Update();
    EXPECT_EQ(Live(burst), 4);
    EXPECT_FALSE(burst->Enabled);

    // Disabled, 4 a second owes 1 a frame; enabled again, the 3 owed come at once, and no more
    // than the slots hold.
    particle->EmitRate = 4.0f;
    QuorlParticleInstance* held = Emitter(particle);
    held->Enabled = false;
    for (int frame = 0; frame < 2; ++frame)
        held->Update();
    EXPECT_EQ(Live(held), 0);
    EXPECT_FLOAT_EQ(held->GetEmitAccumulator(), 2.0f);
    held->Enabled = true;
    held->Update();
    EXPECT_EQ(Live(held), 3);
    for (int frame = 0; frame < 3; ++frame)
        held->Update();
    EXPECT_EQ(Live(held), 4);
}

TEST_F(QuorlParticleRecording, AnInstanceAttachedWhenLoadedBurstsAtItsFirstUpdate)
{
    // The loader can finish an instance before its actor attaches it: attached then, it steps only
    // its transform, and the burst comes at the first Update with every slot walked (not emitted
    // during the attachment and then left behind the reset high-water mark).
    QuorlParticleInstance* instance = Emitter(Master("preloaded", 4, 0.0f));
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->GetLoadingState(), LS_LOADED);
    auto* actor = dynamic_cast<Entity*>(instance->GetOwner());
    ASSERT_NE(actor, nullptr);
    instance->onAttach(actor);
    EXPECT_EQ(Live(instance), 0);
    EXPECT_TRUE(instance->Enabled);
    instance->Update();
    EXPECT_EQ(Live(instance), 4);
    EXPECT_EQ(instance->GetHighWaterMark(), 4u);
    EXPECT_FALSE(instance->Enabled);
}

TEST_F(QuorlParticleRecording, ASlotFreedInAWalkIsFilledInALaterFrame)
{
    // Every free slot refilled each frame; a life of one frame.
    QuorlParticle* particle = Master("refill", 2, -1.0f);
    particle->LifeTime = {0.25f, 0.25f};
    QuorlParticleInstance* instance = Emitter(particle);
    const int live[] = {2, 2, 0, 2};  // born, aged to 0, dead (not refilled in that walk), refilled
    for (int frame = 0; frame < 4; ++frame) {
        instance->Update();
        EXPECT_EQ(Live(instance), live[frame]) << "frame " << frame;
    }
}

TEST_F(QuorlParticleRecording, TheCountAndTheColourSamplesAreClamped)
{
    struct Case {
        int32_t value, stored;
        std::size_t slots;
    } counts[] = {{5000, 2048, 2048}, {-5, 0, 1}, {3, 3, 3}};
    for (const Case& c : counts) {
        QuorlParticle* particle = Master("count", 1, 1.0f);
        Scriptable::SetAttributeValue(SValue(c.value), particle, "MaxParticles", 0);
        EXPECT_EQ(particle->MaxParticles, c.stored);
        EXPECT_TRUE(particle->IsReloadPending() || particle->GetLoadingState() != LS_LOADED) << c.value;
        EXPECT_TRUE(particle->onLoad());
        EXPECT_EQ(Emitter(particle)->Records().size(), c.slots) << c.value;
    }

    QuorlParticle* particle = Master("samples", 1, 1.0f);
    Scriptable::SetAttributeValue(SValue("{0, (0,0,0,1), 1} {0.5, (1,0,0,1), 1} {1, (0,0,1,1), 1}"), particle,
                                  "ColorsCurve", 0);
    struct Samples {
        int32_t value, stored;
    } samples[] = {{256, 255}, {-1, 0}, {16, 16}};
    for (const Samples& c : samples) {
        Scriptable::SetAttributeValue(SValue(c.value), particle, "ColorSamples", 0);
        EXPECT_EQ(particle->ColorSamples, c.stored) << c.value;
        EXPECT_EQ(particle->GetColorCurve().samples.size(), std::size_t(c.stored)) << c.value;
    }
}

TEST_F(QuorlParticleRecording, ColoursFollowTheGradientOrTheCurveWithTheAlphaRule)
{
    // Life 1 s in frames of 0.25 s: ages 0.25, 0.5, 0.75. Alpha from 1 to 0.5.
    struct Case {
        const char* curve;
        std::size_t keysAfterLoad;
        Vector4 at[3];
    } cases[] = {
        // Gradient red -> green -> blue; alpha bytes 254 x (0.875, 0.75, 0.625). The class's
        // default curve of two keys is dropped at load.
        {"", 0, {{0.5f, 0.5f, 0, 0.875f}, {0, 1, 0, 0.75f}, {0, 0.5f, 0.5f, 0.625f}}},
        // A curve of two keys is dropped at load: the gradient again.
        {"{0, (0,0,0,1), 1} {1, (0,0,0,1), 1}", 0, {{0.5f, 0.5f, 0, 0.875f}, {0, 1, 0, 0.75f}, {0, 0.5f, 0.5f, 0.625f}}},
        // Three linear keys: white, grey, black, each alpha 1.
        {"{0, (1,1,1,1), 1} {0.5, (0.5,0.5,0.5,1), 1} {1, (0,0,0,1), 1}", 3,
         {{0.75f, 0.75f, 0.75f, 0.875f}, {0.5f, 0.5f, 0.5f, 0.75f}, {0.25f, 0.25f, 0.25f, 0.625f}}},
    };
    for (const Case& c : cases) {
        auto* particle = dynamic_cast<QuorlParticle*>(manager->GetOrCreate("QuorlParticle", c.curve[0] ? c.curve : "plain"));
        ASSERT_NE(particle, nullptr);
        particle->MaxParticles = 1;
        particle->EmitRate = 0.0f;
        particle->LifeTime = {1, 1};
        particle->StartColor = {1, 0, 0, 1};
        particle->MidColor = {0, 1, 0, 1};
        particle->EndColor = {0, 0, 1, 1};
        particle->Alpha = {1, 0.5f};
        if (c.curve[0]) {
            Scriptable::SetAttributeValue(SValue(c.curve), particle, "ColorsCurve", 0);
            for (ValueCurveKey& key : particle->GetColorCurve().keys)
                key.mode = ValueCurveKey::LINEAR;
        }
        ASSERT_TRUE(particle->onLoad());
        EXPECT_EQ(particle->GetColorCurve().KeyCount(), c.keysAfterLoad) << c.curve;
        QuorlParticleInstance* instance = Emitter(particle);
        instance->Update();
        for (int k = 0; k < 3; ++k) {
            instance->Update();
            const Vector4& e = c.at[k];
            const uint32_t expected = PackColorBytes(e);
            const uint32_t color = instance->Records()[0].color;
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(int((color >> (8 * channel)) & 0xff), int((expected >> (8 * channel)) & 0xff), 1)
                    << c.curve << " age " << 0.25 * (k + 1) << " channel " << channel;
        }
    }
}

TEST_F(QuorlParticleRecording, SizeSpinAndTheOneSixtiethStepsOfDampingAndAttraction)
{
    QuorlParticle* particle = Master("motion", 1, 0.0f);
    particle->LifeTime = {1, 1};
    particle->Size = {1, 3};
    particle->SizeRandom = {0.5f, 0.5f};
    particle->InitialRotSpeed = 90.0f;
    particle->InitialSpeed = {8, 0, 0};
    particle->VelocityDamp = {0.5f, 0, 0};
    QuorlParticleInstance* instance = Emitter(particle);
    instance->Update();  // born with a step accumulator of 0.25 s, which the update spends
    QuorlParticleRecord& record = instance->Records()[0];
    EXPECT_FLOAT_EQ(HalfToFloat(record.sizeOffset), 0.5f);
    EXPECT_NEAR(HalfToFloat(record.spin), 90.0f * 0.017f, 1e-3f);

    // Frames of 0.04 s: 2 whole steps of 1/60 s each (the rest carried), so x speed 8 -> 2 -> 0.5.
    g_frameSeconds = 0.04;
    instance->Update();
    EXPECT_NEAR(Halves(record.velocity).x, 2.0f, 1e-3f);
    instance->Update();
    EXPECT_NEAR(Halves(record.velocity).x, 0.5f, 1e-3f);
    // Age 0.08 of 1: size (0.5 + 1) x 0.92 + 3 x 0.08; angle 2 x 0.04 x 1.53 rad.
    EXPECT_NEAR(HalfToFloat(record.size), 1.62f, 2e-3f);
    EXPECT_NEAR(HalfToFloat(record.angle), 0.1224f, 1e-3f);

    // A frame shorter than a step: no damping. Attraction pulls toward the emitter per step.
    particle->VelocityDamp = {0, 0, 0};
    particle->EmitterAttraction = {0, 1, 0};
    record.position = {0, -2, 0};
    SetHalves(record.velocity, {0, 0, 0});
    g_frameSeconds = 0.001;
    instance->Update();
    g_frameSeconds = 0.04;
    instance->Update();  // the carried rest plus 0.041 s: 3 steps
    EXPECT_NEAR(Halves(record.velocity).y, 3.0f, 1e-3f);
}

TEST_F(QuorlParticleRecording, AFallingParticleBendsAtTheGroundUnlessItStandsStillOrStartsOnIt)
{
    struct Case {
        Vector3 emitter;
        Vector3 speed;
        Vector3 velocity;
        float accelerationY;
        bool bends;
    } cases[] = {
        // 2 above the ground falling at 1: T = 2, w = (0, 0.25, 0), s = 4.
        {{0, 2, 0}, {0, -1, 0}, {0, -4, 0}, 4.0f, true},
        // Born on the ground: the hit is at distance 0, the motion and life stay.
        {{0, 0, 0}, {0, -1, 0}, {0, -1, 0}, 0.0f, false},
        // Still: no speed to divide by.
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.0f, false},
    };
    // The first draw after the seed, 38 % 100, makes the life 10 x 0.62 + 100 x 0.38.
    const float born = 10.0f * 0.62f + 100.0f * 0.38f;
    auto* physics = dynamic_cast<GroundPhysics*>(PhysicManager::Instance());
    ASSERT_NE(physics, nullptr);
    for (const Case& c : cases) {
        QuorlParticle* particle = Master("fall", 1, 0.0f);
        particle->LifeTime = {10, 100};
        particle->Collision = true;
        particle->ColGroup = 2;
        particle->ColMask = 4;
        particle->InitialSpeed = c.speed;
        g_frameSeconds = 0.0;
        QuorlParticleInstance* instance = Emitter(particle, c.emitter);
        platform::SeedRandom15(0);
        instance->Update();
        const QuorlParticleRecord& record = instance->Records()[0];
        const std::string what = "from y " + std::to_string(c.emitter.y) + " speed " + std::to_string(c.speed.y);
        ExpectNear(Halves(record.velocity), c.velocity, what);
        EXPECT_NEAR(Halves(record.acceleration).y, c.accelerationY, 1e-3f) << what;
        EXPECT_NEAR(record.life, c.bends ? 2.0f + 0.2f + (born - 10.0f) : born, 1e-3f) << what;
        EXPECT_FLOAT_EQ(record.remaining, record.life) << what;
        EXPECT_EQ(physics->lastGroup, 4) << what;
        EXPECT_EQ(physics->lastMask, 2) << what;
    }
}

TEST_F(QuorlParticleRecording, ParticlesOfFortySecondsDieAfterFortySeconds)
{
    QuorlParticle* particle = Master("long", 1, 0.0f);
    particle->LifeTime = {40, 40};
    QuorlParticleInstance* instance = Emitter(particle);
    g_frameSeconds = 1.0 / 60.0;
    int frames = 0;
    instance->Update();
    while (Live(instance) == 1 && frames < 60 * 60) {
        instance->Update();
        ++frames;
    }
    EXPECT_NEAR(frames / 60.0, 40.0, 0.1);
}

TEST_F(QuorlParticleRecording, EachParticleCarriesAnEffectThatEndsWithIt)
{
    auto* effectTemplate = dynamic_cast<EffectEntityTemplate*>(manager->GetOrCreate("EffectEntityTemplate", "spark"));
    ASSERT_NE(effectTemplate, nullptr);
    effectTemplate->LifeTime = 50.0f;
    QuorlParticle* particle = Master("meshes", 3, 0.0f);
    particle->LifeTime = {0.5f, 0.5f};
    particle->Size = {2, 2};
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(effectTemplate)), particle, "MeshEffect", 0);
    QuorlParticleInstance* instance = Emitter(particle, {1, 2, 3});
    instance->Update();
    std::vector<EffectEntity*> effects;
    for (EffectEntity* effect : instance->Effects())
        if (effect)
            effects.push_back(effect);
    ASSERT_EQ(effects.size(), 3u);
    for (EffectEntity* effect : effects) {
        ExpectNear(effect->Pos, {1, 2, 3}, "at the particle");
        ExpectNear(effect->Scale, {2, 2, 2}, "sized as the particle");
        EXPECT_FALSE(effect->IsStopping());
        effect->AddRef();
    }
    // Nothing is drawn for particles that carry effects.
    TestSupport::g_recording->draws.clear();
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(RecordingMaterial())), particle, "Material", 0);
    instance->Render();
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());

    // Aged to 0 in two frames, dead at the third: each effect is stopped then, not before.
    instance->Update();
    instance->Update();
    EXPECT_FALSE(effects[0]->IsStopping());
    instance->Update();
    for (EffectEntity* effect : effects) {
        EXPECT_TRUE(effect->IsStopping());
        effect->Release();
    }

    // Taken off its actor, every effect still running is stopped at once.
    instance->Enabled = true;
    instance->Update();
    std::vector<EffectEntity*> second;
    for (EffectEntity* effect : instance->Effects())
        if (effect) {
            second.push_back(effect);
            effect->AddRef();
        }
    ASSERT_EQ(second.size(), 3u);
    static_cast<Actor*>(entities.back())->SetResource(nullptr);
    for (EffectEntity* effect : second) {
        EXPECT_TRUE(effect->IsStopping());
        effect->Release();
    }
}

TEST_F(QuorlParticleRecording, QuadsGoIntoTheRingAndOneIndexedDrawWithoutCullingCoversThem)
{
    QuorlParticle* particle = Master("quads", 3, 0.0f);
    QuorlParticleInstance* instance = Emitter(particle, {0, 0, 5});
    instance->Update();
    ASSERT_EQ(instance->GetHighWaterMark(), 3u);
    // Listed for drawing while switched on (an actor entering its scene switches it on).
    instance->SetEnabled(false);
    EXPECT_EQ(instance->Scene.load(), nullptr);
    instance->SetEnabled(true);
    EXPECT_EQ(instance->Scene.load(), talvex->GetMainScene());
    // Without a material the quads are written and nothing is drawn; a full ring starts again at 0.
    FillRing();
    TestSupport::g_recording->draws.clear();
    instance->Render();
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
    EXPECT_EQ(instance->GetFirstVertex(), 0u);
    EXPECT_EQ(talvex->GetRingOffset(), 12u);

    // The middle particle dies; drawn again over the same vertices, its corners go to the origin.
    instance->AliveFlags()[1] = 0;
    FillRing();
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(RecordingMaterial())), particle, "Material", 0);
    instance->Render();
    const uint32_t first = instance->GetFirstVertex();
    EXPECT_EQ(first, 0u);
    const Vector3 corners[4] = {{-0.5f, 0.5f, 5}, {0.5f, 0.5f, 5}, {-0.5f, -0.5f, 5}, {0.5f, -0.5f, 5}};
    for (uint32_t k = 0; k < 4; ++k) {
        ExpectNear(VertexPosition(first + k), corners[k], "live corner " + std::to_string(k));
        ExpectNear(VertexPosition(first + 4 + k), {0, 0, 0}, "dead corner " + std::to_string(k));
        ExpectNear(VertexPosition(first + 8 + k), corners[k], "third corner " + std::to_string(k));
    }
    ASSERT_EQ(TestSupport::g_recording->draws.size(), 1u);
    const auto& draw = TestSupport::g_recording->draws[0];
    EXPECT_TRUE(draw.indexed);
    EXPECT_EQ(draw.primitives, 6u);
    EXPECT_EQ(draw.baseVertex, int32_t(first));
    ASSERT_NE(cullMaterial, nullptr);
    EXPECT_EQ(cullMaterial->culls, std::vector<int32_t>{0});
    EXPECT_EQ(Scriptable::GetAttributeValue(talvex, "ForceCullMode", 0).ToInt(), -1);

    // Facing straight up, the quad keeps its full size: the up candidate turns to +z.
    particle->Orientation = QuorlParticle::FIXED;
    particle->OrientationVector = {0, 1, 0};
    instance->Render();
    const uint32_t fixed = instance->GetFirstVertex();
    const Vector3 side = VertexPosition(fixed + 1) - VertexPosition(fixed);
    const Vector3 rise = VertexPosition(fixed + 2) - VertexPosition(fixed);
    EXPECT_NEAR(std::sqrt(DotProduct(side, side)), 1.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(DotProduct(rise, rise)), 1.0f, 1e-4f);

    // In the low-memory profile the ring refuses and nothing is drawn.
    Application::Instance()->LowMemoryProfile = true;
    TestSupport::g_recording->draws.clear();
    instance->Render();
    Application::Instance()->LowMemoryProfile = false;
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
}

TEST_F(QuorlParticleRecording, AMasterOfAnotherClassIsReportedAndNothingIsDrawn)
{
    TestSupport::LogCapture log;
    auto* orphan = new QuorlParticleInstance();
    orphan->Start();
    EXPECT_FALSE(orphan->onLoad());
    orphan->Delete();

    QuorlParticle* particle = Master("owned", 2, 0.0f);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(RecordingMaterial())), particle, "Material", 0);
    QuorlParticleInstance* instance = Emitter(particle);
    instance->Update();
    ASSERT_EQ(instance->GetHighWaterMark(), 2u);
    auto* other = dynamic_cast<Particle*>(manager->GetOrCreate("Particle", "engine"));
    ASSERT_NE(other, nullptr);
    instance->SetMaster(other);
    instance->Update();
    TestSupport::g_recording->draws.clear();
    instance->Render();
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
    instance->onDetach(static_cast<Entity*>(entities.back()));
    instance->SetMaster(particle);
    const char* lines[] = {"QuorlParticleInstance::onLoad(332)->ERROR: Invalid Master",
                           "QuorlParticleInstance::Update(407)->ERROR: Invalid Master",
                           "QuorlParticleInstance::Render(139)->ERROR: Invalid Master",
                           "QuorlParticleInstance::onDetach(86)->ERROR: Invalid Master"};
    for (const char* line : lines)
        EXPECT_EQ(log.Count(line), 1) << line;
}

TEST_F(QuorlParticleRecording, RelativeParticlesFollowTheirActorAndWorldParticlesStayWhereTheyWereBorn)
{
    struct Case {
        bool relative;
        float drawnX;  // the quad's centre once the actor moved from x 0 to x 3
    } cases[] = {{false, 0.0f}, {true, 3.0f}};
    for (const Case& c : cases) {
        QuorlParticle* particle = Master(c.relative ? "relative" : "world", 1, 0.0f);
        particle->RelativePos = c.relative;
        QuorlParticleInstance* instance = Emitter(particle, {0, 0, 5});
        instance->Update();
        auto* actor = static_cast<Actor*>(entities.back());
        actor->SetPosition({3, 0, 5});
        actor->Update();
        instance->Update();
        FillRing();
        instance->Render();
        const Vector3 a = VertexPosition(instance->GetFirstVertex());
        const Vector3 d = VertexPosition(instance->GetFirstVertex() + 3);
        ExpectNear((a + d) * 0.5f, {c.drawnX, 0, 5}, c.relative ? "relative" : "world");
    }
}
