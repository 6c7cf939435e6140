// The game's CPU particles in the game session over the sample level (recording device): emitters
// that place their particles on the terrain or on the map's water level, the pull toward a path
// point, and the blood particle a hit on a character makes from the sample's "FX/Blood"; the
// sample trail behind a moving actor and a spot light with the sample's cone.
#include "tests/game/session/GameSessionFixture.h"

#include "engine/model/MeshResource.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleManager.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Path.h"
#include "game/render/BloodParticle.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/render/QuorlParticle.h"
#include "game/render/QuorlTrails.h"
#include "game/render/SpotLight.h"
#include "platform/Random15.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class ParticleSession : public GameSession {
protected:
    // The loads waited on run on the loader's threads, which a loaded machine under the sanitizers
    // stretches past the usual bound (a run took more than 10 s for one small emitter); the bound
    // only guards against a hang, the waits end on what they wait for.
    ParticleSession() { frameWaitBoundMs = 60000; }
    void SetUp() override
    {
        GameSession::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        PlayTheSampleLevel();
    }
    // A loaded emitter master of the test's, without material, set by `set`.
    QuorlParticle* Master(const char* name, const std::function<void(QuorlParticle&)>& set)
    {
        auto* particle = dynamic_cast<QuorlParticle*>(ParticleManager::Instance()->GetOrCreate("QuorlParticle", name));
        EXPECT_NE(particle, nullptr);
        if (!particle)
            return nullptr;
        set(*particle);
        particle->Load();
        EXPECT_TRUE(FramesUntil([particle] { return particle->GetLoadingState() == LS_LOADED; }));
        return particle;
    }
    // An actor of the scene at `position` carrying `particle`, once its instance has emitted.
    QuorlParticleInstance* Emitter(QuorlParticle* particle, const Vector3& position)
    {
        auto* actor = dynamic_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        EXPECT_NE(actor, nullptr);
        if (!actor || !particle)
            return nullptr;
        actor->SetName(EngineString(particle->GetName().c_str()));
        actor->SetPosition(position);
        MainScene().AddObject(actor);
        actor->SetResource(particle);
        auto* instance = dynamic_cast<QuorlParticleInstance*>(actor->Resource[0]);
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return nullptr;
        EXPECT_TRUE(FramesUntil([instance] { return instance->GetHighWaterMark() > 0; }))
            << particle->GetName().c_str() << ": loading state " << instance->GetLoadingState() << ", master "
            << particle->GetLoadingState() << ", " << LiveRecords(*instance).size() << " live";
        return instance;
    }
    static std::vector<QuorlParticleRecord> LiveRecords(QuorlParticleInstance& instance)
    {
        std::vector<QuorlParticleRecord> live;
        for (std::size_t i = 0; i < instance.Records().size(); ++i)
            if (instance.AliveFlags()[i])
                live.push_back(instance.Records()[i]);
        return live;
    }
};

} // namespace

// A burst of 16 particles in a box of half extents (2, 3, 2) around (0, 3, 16), over the ramp
// (heights 1.5 to 2.5 under the box): the box type keeps the box's heights; the terrain type puts
// each particle on the ground under it, the water type on the map's water level.
TEST_F(ParticleSession, TerrainAndWaterEmittersPlaceTheirParticlesOnTheGroundAndOnTheWater)
{
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    map->WaterLevel = 1.25f;
    const Vector3 at{0.0f, 3.0f, 16.0f};
    struct Case {
        const char* name;
        uint32_t type;
        std::function<float(float x, float z)> height;  // null: within the box
    } const cases[] = {
        {"test/box", QuorlParticle::EMIT_BOX, nullptr},
        {"test/terrain", QuorlParticle::EMIT_TERRAIN, [map](float x, float z) { return Map::GetTerrainHeight(map, x, z); }},
        {"test/water", QuorlParticle::EMIT_WATER, [](float, float) { return 1.25f; }},
    };
    for (const Case& c : cases) {
        platform::SeedRandom15(11);
        QuorlParticle* particle = Master(c.name, [&c](QuorlParticle& p) {
            Scriptable::SetAttributeValue(SValue(16), &p, "MaxParticles", 0);
            p.EmitRate = 0.0f;
            p.LifeTime = {1000.0f, 1000.0f};
            p.EmitterType = c.type;
            p.EmitterSize = {2.0f, 3.0f, 2.0f};
        });
        QuorlParticleInstance* instance = Emitter(particle, at);
        ASSERT_NE(instance, nullptr) << c.name;
        const std::vector<QuorlParticleRecord> live = LiveRecords(*instance);
        ASSERT_EQ(live.size(), 16u) << c.name;
        float lowest = 1e9f, highest = -1e9f;
        for (const QuorlParticleRecord& record : live) {
            const Vector3& p = record.position;
            EXPECT_NEAR(p.x, at.x, 2.0f) << c.name;
            EXPECT_NEAR(p.z, at.z, 2.0f) << c.name;
            if (c.height) {
                EXPECT_FLOAT_EQ(p.y, c.height(p.x, p.z)) << c.name << " at " << p.x << ", " << p.z;
            } else {
                EXPECT_NEAR(p.y, at.y, 3.0f) << c.name;
            }
            lowest = std::min(lowest, p.y);
            highest = std::max(highest, p.y);
        }
        // The ground under the box slopes, and the box spreads its heights: neither is one height.
        if (c.type != QuorlParticle::EMIT_WATER) {
            EXPECT_GT(highest - lowest, 0.25f) << c.name;
        }
    }
}

// A particle born at its emitter (0, 1, -4) with no speed and PathFactor 0.5 over the sample path
// "demo" (ten units along x): each update moves it half way to the path's point at its age, taken
// relative to the emitter, so it drifts along x toward the path.
TEST_F(ParticleSession, ThePathPullMovesAParticleTowardThePathPointOfItsAge)
{
    ASSERT_FALSE(HasFatalFailure());
    auto* path = dynamic_cast<Tessaly::Path*>(PathManager::Instance()->FindResource("demo"));
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->NumPoints, 2);
    QuorlParticle* particle = Master("test/path", [path](QuorlParticle& p) {
        Scriptable::SetAttributeValue(SValue(1), &p, "MaxParticles", 0);
        p.EmitRate = 0.0f;
        p.LifeTime = {4.0f, 4.0f};
        p.PathFactor = 0.5f;
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(path)), &p, "Path", 0);
    });
    ASSERT_NE(particle, nullptr);
    ASSERT_NE(particle->GetPath(), nullptr);
    const Vector3 emitter{0.0f, 1.0f, -4.0f};
    QuorlParticleInstance* instance = Emitter(particle, emitter);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->AliveFlags()[0]);
    QuorlParticleRecord& record = instance->Records()[0];
    for (int update = 0; update < 5; ++update) {
        const QuorlParticleRecord before = record;
        ASSERT_TRUE(FramesUntil([&] { return record.remaining != before.remaining; }, 0.05));
        const Vector3 target = path->GetPointAt(1.0f - before.remaining / before.life) + emitter;
        const Vector3 expected = before.position + (target - before.position) * 0.5f;
        EXPECT_NEAR(record.position.x, expected.x, 1e-4f) << "update " << update;
        EXPECT_NEAR(record.position.y, expected.y, 1e-4f) << "update " << update;
        EXPECT_NEAR(record.position.z, expected.z, 1e-4f) << "update " << update;
    }
    EXPECT_GT(record.position.x, 0.0f);
}

// A hit on the local player without BloodFX: one volatile blood particle carrying an instance of the
// sample's "FX/Blood" (24 slots, a burst), half the character's height above it, following it; it
// leaves the scene once its time has run out.
TEST_F(ParticleSession, AHitOnACharacterBleedsTheSampleBloodParticles)
{
    ASSERT_FALSE(HasFatalFailure());
    auto* player = dynamic_cast<Character*>(Evaluate("gGame.GetLocalPlayer()").GetObject());
    ASSERT_NE(player, nullptr);
    player->BloodFX = nullptr;
    auto* blood = dynamic_cast<QuorlParticle*>(ParticleManager::Instance()->FindResource("FX/Blood"));
    ASSERT_NE(blood, nullptr);
    const std::size_t before = BloodParticle::InScene(&MainScene()).size();
    EXPECT_GT(player->Hit(1.0f, nullptr, {0.0f, 0.0f, -1.0f}, -1, true, 5.0f, player->Health - 5.0f), 0.0f);
    Frame(0.001);  // the scene takes its new volatile objects in its update
    const std::vector<BloodParticle*> bleeding = BloodParticle::InScene(&MainScene());
    ASSERT_EQ(bleeding.size(), before + 1);
    BloodParticle* made = bleeding.back();
    EXPECT_STREQ(made->Particle.c_str(), "FX/Blood");
    EXPECT_EQ(made->GetTarget(), player);
    // Placed at half the character's height above it, and following it from there.
    EXPECT_EQ(made->GetOffset().x, 0.0f);
    EXPECT_FLOAT_EQ(made->GetOffset().y, player->CharSize.y * 0.5f);
    EXPECT_EQ(made->GetOffset().z, 0.0f);
    auto* instance = dynamic_cast<QuorlParticleInstance*>(made->Resource[0]);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetMaster(), blood);
    // The burst fills every slot at the instance's first update.
    ASSERT_TRUE(FramesUntil([instance] { return instance->GetHighWaterMark() > 0; }));
    int live = 0;
    for (uint8_t flag : instance->AliveFlags())
        live += flag;
    EXPECT_EQ(live, 24);
    const double time = made->Time;
    EXPECT_TRUE(GameSecondsUntil([&] { return BloodParticle::InScene(&MainScene()).size() == before; }, time + 1.0));
}

TEST_F(ParticleSession, TheSampleTrailFollowsAMovingActorAndASpotLightShowsTheSampleCone)
{
    auto* trails = dynamic_cast<QuorlTrails*>(ParticleManager::Instance()->FindResource("fx/sample_trail"));
    ASSERT_NE(trails, nullptr);
    EXPECT_FLOAT_EQ(trails->LifeTime, 0.6f);
    EXPECT_FLOAT_EQ(trails->Size.x, 0.3f);
    EXPECT_FLOAT_EQ(trails->EndColor.w, 0.0f);
    EXPECT_NE(trails->Material, nullptr);
    auto* actor = dynamic_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    ASSERT_NE(actor, nullptr);
    actor->SetName(EngineString("trailing"));
    MainScene().AddObject(actor);
    actor->SetResource(trails);
    auto* instance = dynamic_cast<QuorlTrailsInstance*>(actor->Resource[0]);
    ASSERT_NE(instance, nullptr);
    // A unit a frame of a hundredth of a second: a point dropped at every frame, none dead yet.
    float x = 0.0f;
    EXPECT_TRUE(FramesUntil(
        [&] {
            actor->SetPosition({x += 1.0f, 2.0f, 0.0f});
            return instance->GetLastPoint() >= 4;
        },
        0.01));
    EXPECT_EQ(instance->PointCount(), 128u);  // "MaxPoints" as the class has it

    auto* spot = dynamic_cast<SpotLight*>(Plugins::CreateByTypeKey("SpotLight"));
    ASSERT_NE(spot, nullptr);
    spot->SetName(EngineString("spot"));
    Scriptable::SetAttributeValue(SValue(1000.0f), spot, "TotalLifeTime", 0);
    Scriptable::SetAttributeValue(SValue(1000.0f), spot, "LifeTime", 0);
    spot->SetActivationType(Entity::ACTIVATION_ALWAYS);
    spot->Color = {0.25f, 0.5f, 0.75f};
    MainScene().AddObject(spot);
    // The cone is the sample mesh, drawn by its own instance of the sample's game material.
    EXPECT_TRUE(FramesUntil([spot] {
        auto* cone = dynamic_cast<MeshResourceInstance*>(spot->Cone);
        auto* material = cone ? dynamic_cast<QuorlMaterialInstance*>(cone->GetMaterialInstance()) : nullptr;
        return material && material->Color.z == 0.75f;
    }));
    auto* cone = dynamic_cast<MeshResourceInstance*>(spot->Cone);
    ASSERT_NE(cone, nullptr);
    EXPECT_STREQ(cone->GetMaster()->GetName().c_str(), "FX/SpotCone");
    ASSERT_NE(spot->GetLightResource(), nullptr);
    EXPECT_EQ(std::string(spot->GetLightResource()->GetName().c_str()).rfind("_int/light_", 0), 0u);
}
