// The engine's CPU particles on the recording device: the value packings, emission, the motion and
// look of a particle, death and reuse, the count's clamp, and the quads written into the shared
// vertex ring and drawn through the material.
#include "RendererFixture.h"

#include "engine/render/HalfFloat.h"
#include "engine/render/Material.h"
#include "engine/render/Particle.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/ParticlePacking.h"
#include "engine/render/RenderBuffer.h"
#include "engine/resource/Entity.h"
#include "engine/resource/ResourceManager.h"
#include "tests/support/LogCapture.h"

#include "platform/Random15.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

// The margin is absolute for each component, so it suits values of a few units. It leaves room for
// directions kept in bytes, where one step is about 1/127.
constexpr float kTolerance = 0.01f;

// The label goes into the failure text, so a check made inside a loop still tells which case
// broke.
void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

// The time source is handed over as a plain function, which carries no state, so the frame length
// sits in a global. The tests use binary fractions such as 0.25 and 0.375, whose sums are exact in
// floating point.
double g_frameSeconds = 0.25;
double FrameSeconds()
{
    return g_frameSeconds;
}

// The material class hangs below its manager's node, so the manager has to be registered first to
// give that node.
void WithParticleClasses(PluginNode* root)
{
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<ParticleManager>(root);
}

class ParticleRecording : public TestSupport::RendererFixture {
protected:
    // The registration hook has to be in place before Boot, because the particle manager is asked
    // for right after it. The frame length is set again here since a test may have changed the
    // global, and the fixed seed makes the random draws repeat from run to run.
    void SetUp() override
    {
        registerFirst = &WithParticleClasses;
        Boot(true);
        manager = ParticleManager::Instance();
        ASSERT_NE(manager, nullptr);
        g_frameSeconds = 0.25;
        Resource::SetFrameTimeSource(&FrameSeconds);
        platform::SeedRandom15(7);
    }
    // The instances go before the base teardown, while the managers they were created under still
    // stand. The time source is taken back so that later tests don't run on this file's clock.
    void TearDown() override
    {
        for (ParticleInstance* instance : instances)
            instance->Delete();
        Resource::SetFrameTimeSource(nullptr);
        RendererFixture::TearDown();
    }
    // A loaded master with `count` records, the attributes set through reflection.
    Particle* Master(const char* name, int32_t count, float emitRate)
    {
        auto* particle = dynamic_cast<Particle*>(manager->GetOrCreate("Particle", name));
        EXPECT_NE(particle, nullptr);
        // The count goes through the attribute setter because that path clamps it to 0..8192. The
        // other fields are plain and are written directly.
        Scriptable::SetAttributeValue(SValue(count), particle, "MaxParticles", 0);
        particle->EmitRate = emitRate;
        // Both ends are 10 s, so with frames of 0.25 s nothing dies within a few steps and the
        // births start at age 0. A test that needs other lives overwrites the pair after the load.
        particle->LifeTime = {10, 10};
        EXPECT_TRUE(particle->onLoad());
        return particle;
    }
    // A loaded instance whose emission clock starts at 0.
    ParticleInstance* Instance(Particle* particle)
    {
        auto* instance = dynamic_cast<ParticleInstance*>(particle->CreateInstance());
        EXPECT_NE(instance, nullptr);
        instances.push_back(instance);
        EXPECT_TRUE(instance->onLoad());
        // The clock is set after the load, so whatever value the load leaves there has no part in
        // a test's sums.
        instance->SetEmitClock(0.0f);
        return instance;
    }
    // Sums the flags themselves, apart from the instance's own GetLiveCount, so a test can hold
    // the two against each other. The sum is a count because a live record's flag is 1.
    static int LiveCount(ParticleInstance* instance)
    {
        int live = 0;
        for (uint8_t flag : instance->AliveFlags())
            live += flag;
        return live;
    }
    // A loaded plain material instance, which draws whatever it is given.
    MaterialInstance* PlainMaterial()
    {
        auto* material = dynamic_cast<Tessaly::Material*>(MaterialManager::Instance()->GetOrCreate("Material", "plain"));
        EXPECT_TRUE(material && material->onLoad());
        auto* instance = dynamic_cast<MaterialInstance*>(material->CreateInstance());
        EXPECT_TRUE(instance && instance->onLoad());
        return instance;
    }
    // Reads the position back from the bytes the recording device holds, at 32 bytes a vertex with
    // the position in the first 12. Vertex 4 starts at byte 128 and needs a buffer of at least 160
    // bytes. A missing or short buffer gives (-99, -99, -99), which matches no expected corner.
    Vector3 VertexPosition(uint32_t vertex) const
    {
        const auto& buffers = TestSupport::g_recording->buffers;
        const auto found = buffers.find(manager->GetDynamicBuffer()->GetDeviceHandle());
        Vector3 p{-99, -99, -99};
        if (found != buffers.end() && found->second.bytes.size() >= std::size_t(vertex + 1) * 32)
            std::memcpy(&p, found->second.bytes.data() + std::size_t(vertex) * 32, 12);
        return p;
    }

    ParticleManager* manager = nullptr;
    // Instances made through Instance() are deleted by TearDown, so a test must not delete them
    // itself.
    std::vector<ParticleInstance*> instances;
};

// The same fixture under a suite name of its own, so that a test filter can pick the threaded test
// alone.
class ParticleThreads : public ParticleRecording {};

} // namespace

TEST(ParticlePacking, ColoursDirectionsRotationAndTheSphereTest)
{
    // A channel is clamped to 0..1, multiplied by 254 and cut down to a whole number, with x in
    // the lowest byte and w in the highest. So 0.5 gives 127, 0.999 gives 253.7 and then 253, 2
    // gives 254 and -0.3 gives 0.
    struct ColorCase {
        Vector4 color;
        uint32_t packed;
    } colors[] = {
        {{1, 0, 0, 0}, 254u},
        {{0, 0.5f, 0, 0}, 127u << 8},
        {{0, 0, 2, 0}, 254u << 16},
        {{0, 0, 0, 1}, 254u << 24},
        {{-0.3f, 0.999f, 0, 0}, 253u << 8},
    };
    for (const ColorCase& c : colors)
        EXPECT_EQ(PackColorBytes(c.color), c.packed) << c.color.x << " " << c.color.y;
    EXPECT_NEAR(UnpackColorBytes(254u << 24).w, 1.0f, 1e-6f);

    // The vector is split into a unit direction in bytes and a length. An axis value n is stored
    // as 127 n + 127, so 0 becomes 127 and 1 becomes 254, and unpacking multiplies the direction
    // by the length 3 again.
    const PackedDirection up = PackDirection({0, 3, 0});
    EXPECT_EQ(up.bytes, 127u | 254u << 8 | 127u << 16);
    ExpectNear(UnpackDirection(up.bytes, up.length), {0, 3, 0}, "straight up");
    // A zero vector has no direction to normalise. Its length of 0 brings back zero whatever the
    // direction bytes hold.
    ExpectNear(UnpackDirection(PackDirection({0, 0, 0}).bytes, 0), {0, 0, 0}, "zero");

    Matrix4 turn = Matrix4::Identity;  // rows: x -> z, z -> -x, plus a translation that must not count
    turn.m[0][0] = 0, turn.m[0][2] = 1, turn.m[2][0] = -1, turn.m[2][2] = 0, turn.m[3][0] = 9;
    // The vector is a row multiplied from the left: x = 1 x 0 + 3 x -1 = -3, y = 2, z = 1 x 1 + 3
    // x 0 = 1. Had the translation counted, x would be 6.
    ExpectNear(RotateByMatrix(turn, {1, 2, 3}), {-3, 2, 1}, "rotation");

    // The result is the fraction of the way from start to end. The segment is 8 long and enters
    // the unit sphere at x = -1, which is 3/8 = 0.375. The touching one meets it at x = 0, which
    // is 4/8. A miss is told by -1.
    struct SphereCase {
        Vector3 start, end;
        float t;
    } spheres[] = {
        {{-4, 0, 0}, {4, 0, 0}, 0.375f},  // through the centre: the nearer root
        {{-4, 1, 0}, {4, 1, 0}, 0.5f},    // touching: the single root
        {{-4, 2, 0}, {4, 2, 0}, -1.0f},   // a miss
    };
    for (const SphereCase& c : spheres)
        EXPECT_NEAR(SegmentSphere(c.start, c.end, {0, 0, 0}, 1.0f), c.t, 1e-6f) << c.start.y;
}

TEST_F(ParticleRecording, EmissionSpendsTheClockAndKeepsWhatIsLeft)
{
    // 0.5 s a particle with frames of 0.375 s: the clock reads 0.375, 0.75 (one, 0.25 kept),
    // 0.625 (one, 0.125 kept), 0.5 (one), 0.375, 0.75 (one).
    g_frameSeconds = 0.375;
    ParticleInstance* instance = Instance(Master("steady", 8, 0.5f));
    // The fourth frame brings the clock to exactly 0.5 and still emits, so the comparison has to
    // include equality. A clock that was zeroed at a birth instead of reduced by 0.5 would fall
    // behind from the third frame on.
    const int expected[] = {0, 1, 2, 3, 3, 4};
    for (int frame = 0; frame < 6; ++frame) {
        instance->Update();
        EXPECT_EQ(LiveCount(instance), expected[frame]) << "frame " << frame;
    }
    EXPECT_FLOAT_EQ(instance->GetEmitClock(), 0.25f);
}

TEST_F(ParticleRecording, ABurstFillsEveryRecordOnceAndSwitchesItselfOff)
{
    Particle* particle = Master("burst", 4, 0.0f);
    ParticleInstance* instance = Instance(particle);
    // With an emit rate of 0 one step fills the four records together, and Enabled goes off so
    // that the next step doesn't start another burst.
    instance->Update();
    EXPECT_EQ(LiveCount(instance), 4);
    EXPECT_EQ(instance->GetLiveCount(), 4u);
    EXPECT_FALSE(instance->Enabled);

    // Disabled, a steady emitter's clock grows without emitting.
    particle->EmitRate = 0.25f;
    // Both instances share the master, so the new rate is set before this one is made and stepped.
    ParticleInstance* idle = Instance(particle);
    idle->Enabled = false;
    idle->Update();
    idle->Update();
    EXPECT_EQ(LiveCount(idle), 0);
    // Two frames of 0.25 s make 0.5, enough for two births at this rate, and the count above is
    // still 0.
    EXPECT_FLOAT_EQ(idle->GetEmitClock(), 0.5f);
}

TEST_F(ParticleRecording, AgesStartSoThatParticlesLiveBetweenTheTwoLifeTimes)
{
    Particle* particle = Master("ages", 64, 0.0f);
    particle->LifeTime = {1, 3};
    ParticleInstance* instance = Instance(particle);
    instance->Update();
    float oldest = 0.0f;
    // A record dies at the longer life of 3 s, so shorter lives come from starting at an age
    // between 0 and 3 - 1 = 2. One born at 1.99 has 1.01 s left, one born at 0 has the full 3 s.
    for (const ParticleRecord& record : instance->Records()) {
        const float age = HalfToFloat(record.age);
        EXPECT_GE(age, 0.0f);
        EXPECT_LE(age, 1.99f);
        oldest = std::max(oldest, age);
    }
    // If the ages all started at 0 the two bounds would hold as well. This check shows that they
    // are spread.
    EXPECT_GT(oldest, 1.0f);
}

TEST_F(ParticleRecording, AParticleMovesSizesAndColoursOverItsLife)
{
    Particle* particle = Master("motion", 1, 0.0f);
    particle->LifeTime = {1, 1};
    particle->Speed = {0, 1, 0};
    particle->Acceleration = {0, -2, 0};
    particle->Size = {1, 3};
    particle->StartColor = {1, 0, 0, 1};
    particle->EndColor = {0, 0, 1, 1};
    particle->Alpha = {1, 0.5f};
    ParticleInstance* instance = Instance(particle);
    instance->Update();  // born: age 0, at the emitter
    // The reference is used again after the next Update, so a step has to change the records in
    // place and not reallocate them.
    ParticleRecord& record = instance->Records()[0];
    EXPECT_EQ(record.color, 254u | 254u << 24);
    instance->Update();  // a quarter of its life
    // Age 0.25 of a life of 1 s is a quarter of the way, so the size is 1 + (3 - 1) x 0.25 = 1.5.
    // The velocity is 1 - 2 x 0.25 = 0.5, and the position then moves by 0.5 x 0.25 = 0.125.
    // Moving by the old velocity would give 0.25.
    EXPECT_FLOAT_EQ(HalfToFloat(record.age), 0.25f);
    EXPECT_FLOAT_EQ(HalfToFloat(record.size), 1.5f);
    ExpectNear(UnpackDirection(record.velocity, record.speed), {0, 0.5f, 0}, "velocity");
    ExpectNear(record.position, {0, 0.125f, 0}, "position moves by the new velocity");
    // red 0.75, blue 0.25, alpha (1 x 0.75 + 0.5 x 0.25) x 1
    EXPECT_EQ(record.color, 190u | 63u << 16 | 222u << 24);
}

TEST_F(ParticleRecording, AParticleDiesAtItsLongestLifeAndARefillingEmitterReusesItsRecord)
{
    Particle* particle = Master("refill", 2, -1.0f);
    particle->LifeTime = {0.5f, 0.5f};
    ParticleInstance* instance = Instance(particle);
    // At 0.5 the record has reached its longest life and is still alive. The next step ends it and
    // fills it again at age 0 within the same Update, which is why the live count stays at 2 in
    // every frame.
    const float ages[] = {0.0f, 0.25f, 0.5f, 0.0f};
    for (float age : ages) {
        instance->Update();
        EXPECT_EQ(LiveCount(instance), 2);
        EXPECT_FLOAT_EQ(HalfToFloat(instance->Records()[1].age), age);
    }
}

TEST_F(ParticleRecording, TheCountIsClampedAndAChangeReloadsTheMaster)
{
    // A count of 0 is stored as it is, yet the instance still gets one record, so its record array
    // isn't empty.
    struct Case {
        int32_t value, stored;
        std::size_t records;
    } cases[] = {{10000, 8192, 8192}, {-5, 0, 1}, {3, 3, 3}};
    for (const Case& c : cases) {
        Particle* particle = Master("count", 1, 1.0f);
        Scriptable::SetAttributeValue(SValue(c.value), particle, "MaxParticles", 0);
        EXPECT_EQ(particle->MaxParticles, c.stored);
        // The change may have queued a reload or already have taken the master out of the loaded
        // state, and either will do. The load is then run by hand, and the instance made after it
        // takes its size from the new count.
        EXPECT_TRUE(particle->IsReloadPending() || particle->GetLoadingState() != LS_LOADED) << c.value;
        EXPECT_TRUE(particle->onLoad());
        EXPECT_EQ(Instance(particle)->Records().size(), c.records) << c.value;
    }
}

TEST_F(ParticleRecording, TheQuadsGoIntoTheRingAndOneIndexedDrawCoversThem)
{
    Particle* particle = Master("quads", 3, 0.0f);
    ParticleInstance* instance = Instance(particle);
    instance->Update();
    ASSERT_EQ(instance->GetLiveCount(), 3u);
    for (ParticleRecord& record : instance->Records())
        record.position = {0, 0, 5};
    // Without a material the quads are written but nothing is drawn.
    TestSupport::g_recording->draws.clear();
    instance->Render();
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
    // Three records of four corners take 12 vertices of the ring, even though nothing was drawn.
    EXPECT_EQ(manager->GetVertexCursor(), 12u);

    // A new frame: the middle record died, and its corners go to the origin over the old ones.
    manager->Update();
    // The flag is cleared by hand between two frames, without an Update that could age or refill
    // the records.
    instance->AliveFlags()[1] = 0;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(PlainMaterial())), particle, "Material", 0);
    // Another cull mode is set first, so that the 0 expected below can come from Render alone.
    renderer->SetCullMode(2);
    instance->Render();
    // The manager's step put the cursor back to 0, so this frame's quads lie over those of the
    // first Render.
    const uint32_t first = instance->GetFirstVertex();
    EXPECT_EQ(first, 0u);
    const Vector3 corners[4] = {{-0.5f, -0.5f, 5}, {0.5f, -0.5f, 5}, {-0.5f, 0.5f, 5}, {0.5f, 0.5f, 5}};
    for (uint32_t k = 0; k < 4; ++k) {
        ExpectNear(VertexPosition(first + k), corners[k], "live corner " + std::to_string(k));
        // Record i owns vertices 4i to 4i + 3, so the dead middle one has 4 to 7. Four equal
        // points cover no area, which lets a single draw run across the gap.
        ExpectNear(VertexPosition(first + 4 + k), {0, 0, 0}, "dead corner " + std::to_string(k));
    }
    ASSERT_EQ(TestSupport::g_recording->draws.size(), 1u);
    const auto& draw = TestSupport::g_recording->draws[0];
    EXPECT_TRUE(draw.indexed);
    // Three quads of two triangles, the dead one included.
    EXPECT_EQ(draw.primitives, 6u);
    // The indices count from 0, and the base vertex moves them to where the quads begin in the
    // ring.
    EXPECT_EQ(draw.baseVertex, int32_t(first));
    EXPECT_EQ(renderer->CullMode, 0);

    // A second draw in the same frame keeps the first one's vertices.
    instance->Render();
    EXPECT_EQ(instance->GetFirstVertex(), 12u);
    EXPECT_EQ(TestSupport::g_recording->draws.back().baseVertex, 12);

    // The manager's step starts the ring again.
    manager->Update();
    EXPECT_EQ(manager->GetVertexCursor(), 0u);
}

TEST_F(ParticleRecording, AnEmitterIsListedForDrawingFromItsAttachEvenBeforeItsEntityEntersTheScene)
{
    Particle* particle = Master("listed", 3, 0.0f);
    auto* entity = new Entity();
    const struct {
        bool entityInScene;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        ParticleInstance* instance = Instance(particle);
        // The flag is set by hand, with no scene behind it. Attaching has to set Scene and the
        // sort key in both cases, while IsInRenderScene follows the entity's flag.
        entity->m_inScene = c.entityInScene;
        instance->onAttach(entity);
        EXPECT_EQ(instance->Scene.load(), renderer->GetMainScene()) << c.entityInScene;
        EXPECT_EQ(instance->SortKey, particle->GetSerial()) << c.entityInScene;
        EXPECT_EQ(instance->IsInRenderScene(), c.entityInScene) << c.entityInScene;
        instance->onDetach(entity);
        EXPECT_EQ(instance->Scene.load(), nullptr) << c.entityInScene;
        EXPECT_FALSE(instance->IsInRenderScene()) << c.entityInScene;
    }
    // The flag is taken back before the entity goes, since it never entered a scene.
    entity->m_inScene = false;
    entity->Delete();
}

TEST_F(ParticleRecording, AnAttachmentPlacesTheEmitterWithoutAFrameStep)
{
    // An attachment is no frame (a scene load attaches on a loader thread): the emitter takes its
    // entity's matrix there, and a burst emits and a steady clock runs from the first frame on.
    auto* entity = new Entity();
    entity->m_worldMatrix.m[3][0] = 3.0f;
    ParticleInstance* burst = Instance(Master("attached burst", 4, 0.0f));
    ParticleInstance* steady = Instance(Master("attached steady", 4, 0.5f));
    for (ParticleInstance* instance : {burst, steady}) {
        // The owner is set before onAttach, which takes the entity's matrix. The x translation of
        // 3 shows that this happened without an Update.
        instance->SetOwnerFields(entity, nullptr, 0);
        instance->onAttach(entity);
        Matrix4 world;
        instance->GetWorldMatrix(world);
        EXPECT_FLOAT_EQ(world.m[3][0], 3.0f);
    }
    EXPECT_EQ(LiveCount(burst), 0);
    EXPECT_FLOAT_EQ(steady->GetEmitClock(), 0.0f);
    burst->Update();
    steady->Update();
    EXPECT_EQ(LiveCount(burst), 4);
    // One frame of 0.25 s has run, half of the 0.5 s that the steady emitter needs for a birth.
    EXPECT_FLOAT_EQ(steady->GetEmitClock(), 0.25f);
    for (ParticleInstance* instance : {burst, steady}) {
        instance->onDetach(entity);
        // The instances live until TearDown but the entity is deleted below, so their pointer to
        // it has to be cleared first.
        instance->SetOwnerFields(nullptr, nullptr, 0);
    }
    entity->Delete();
}

// A scene load runs an emitter's load on a loader thread while the main thread steps the emitter
// (its entity is in the scene): until the load has ended, the step writes nothing the load writes,
// and what the step reads once it sees the instance loaded was made before that mark. The two
// threads meet otherwise only through relaxed flags, which order nothing, so ThreadSanitizer
// (scripts/test-threads) reports any field both write, or one made after the mark.
TEST_F(ParticleThreads, AnEmitterIsSteppedBesideItsLoadOnAnotherThread)
{
    Particle* particle = Master("loading burst", 4, 0.0f);
    // The instance is made here and not through Instance(), because that helper would already run
    // the load on this thread.
    auto* instance = dynamic_cast<ParticleInstance*>(particle->CreateInstance());
    ASSERT_NE(instance, nullptr);
    instances.push_back(instance);
    std::atomic<bool> stepped{false};
    std::atomic<bool> loaded{false};
    std::atomic<bool> ended{false};
    std::thread loader([&] {
        // The loader waits until the main thread has stepped the unloaded instance once, so the
        // check for 0 live particles can't meet a burst.
        while (!stepped.load(std::memory_order_relaxed))
            std::this_thread::yield();
        loaded.store(instance->onLoad(), std::memory_order_relaxed);
        ended.store(true, std::memory_order_relaxed);
    });
    instance->Update();
    EXPECT_EQ(instance->GetLiveCount(), 0u);
    stepped.store(true, std::memory_order_relaxed);
    while (!ended.load(std::memory_order_relaxed))
        instance->Update();
    // This step comes after the loader's last store but before the join, so it may see the
    // instance loaded with no ordering from the thread's end to help it.
    instance->Update();
    loader.join();
    ASSERT_TRUE(loaded.load());
    // After the join the load is sure to be visible, so the burst has happened by the end of this
    // step, whether here or in an earlier one.
    instance->Update();
    EXPECT_EQ(LiveCount(instance), 4);
    EXPECT_EQ(instance->GetLiveCount(), 4u);
}

TEST_F(ParticleRecording, QuadsTurnByOrientationAndAngle)
{
    Particle* particle = Master("turns", 1, 0.0f);
    ParticleInstance* instance = Instance(particle);
    instance->Update();
    ParticleRecord& record = instance->Records()[0];
    record.position = {0, 0, 5};
    const float halfPi = 1.5707964f;
    // In the second case P - R'h - U'h becomes P - 0.5 U + 0.5 R, which is (0.5, -0.5, 5). In the
    // third R is (-1, 0, 0), so x is +0.5 and z is 5 - 0.5 = 4.5. The last has the same R with U
    // upright, and its angle is ignored.
    struct Case {
        uint32_t orientation;
        float angle;
        Vector3 velocity;
        Vector3 firstCorner;  // P - R h - U h
    } cases[] = {
        {Particle::FACE_CAMERA, 0, {0, 0, 0}, {-0.5f, -0.5f, 5}},
        {Particle::FACE_CAMERA, halfPi, {0, 0, 0}, {0.5f, -0.5f, 5}},     // R' = U, U' = -R
        {Particle::ACROSS_VELOCITY, 0, {0, 2, 0}, {0.5f, 0, 4.5f}},       // U becomes (0, 0, 1)
        {Particle::FIXED, halfPi, {0, 0, 0}, {0.5f, -0.5f, 5}},           // no spin: faces (0, 0, -1)
    };
    // The record is written by hand and the instance isn't updated again, so no step moves or
    // turns it between the cases. Render writes the quad without a material, which is enough to
    // read the corner back.
    for (const Case& c : cases) {
        particle->Orientation = c.orientation;
        record.angle = FloatToHalf(c.angle);
        const PackedDirection v = PackDirection(c.velocity);
        record.velocity = v.bytes;
        record.speed = v.length;
        manager->Update();
        instance->Render();
        ExpectNear(VertexPosition(instance->GetFirstVertex()), c.firstCorner,
                   "orientation " + std::to_string(c.orientation) + " angle " + std::to_string(c.angle));
    }
}

TEST_F(ParticleRecording, WithoutAMasterTheInstanceLogsAndStopReleasesTheBuffers)
{
    TestSupport::LogCapture log;
    // This one isn't in the fixture's list, so the test deletes it itself.
    auto* orphan = new ParticleInstance();
    orphan->Start();
    EXPECT_FALSE(orphan->onLoad());
    EXPECT_EQ(log.Count("Tessaly::ParticleInstance::onLoad(225)->ERROR: Invalid Master"), 1);
    orphan->Delete();

    // A request larger than the whole ring is refused with null. After Stop even four vertices
    // are, because the buffer is gone.
    EXPECT_EQ(manager->AllocateVertices(ParticleManager::kDynamicVertices + 1, nullptr), nullptr);
    manager->Stop();
    EXPECT_EQ(manager->GetDynamicBuffer(), nullptr);
    EXPECT_EQ(manager->GetIndexBuffer(), nullptr);
    EXPECT_EQ(manager->GetQuadBuffer(), nullptr);
    EXPECT_EQ(manager->AllocateVertices(4, nullptr), nullptr);
}

namespace {

class ParticleLowMemory : public ParticleRecording {
protected:
    void SetUp() override
    {
        // The hook is set before the base SetUp because the boot happens in there, and the profile
        // has to be known by the time the manager would make its buffers.
        registerMore = [](PluginNode*) { Application::Instance()->LowMemoryProfile = true; };
        ParticleRecording::SetUp();
    }
};

} // namespace

TEST_F(ParticleLowMemory, NoBuffersAreMadeAndNoParticleIsDrawn)
{
    EXPECT_EQ(manager->GetDynamicBuffer(), nullptr);
    Particle* particle = Master("low", 2, 0.0f);
    ParticleInstance* instance = Instance(particle);
    instance->Update();
    // The particles still live and move without buffers, so Render is called with two live ones
    // and has to get by without a ring.
    ASSERT_EQ(instance->GetLiveCount(), 2u);
    TestSupport::g_recording->draws.clear();
    instance->Render();
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
}
