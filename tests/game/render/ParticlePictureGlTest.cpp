// The game's CPU particles (also an effect entity's), trails and spot lights drawn on OpenGL over
// the sample level (EGL surfaceless, 800 x 600, VSync off, a camera placed by each test). Each test
// emitter holds one still camera-facing square of side 1 (one particle of a life of 1000 s, no
// speed or spin, one colour), drawn unlit and opaque, so the picture stands still: its colour bytes
// (colour x 254) are found where its centre projects, and the picture from before it existed around
// it. Each picture is written as a PNG into the build folder.
#include "tests/game/session/LevelPictureFixture.h"

#include "engine/render/ParticleManager.h"
#include "game/render/BloodParticle.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/ParticleMaterial.h"
#include "game/render/QuorlParticle.h"
#include "game/render/QuorlTrails.h"
#include "game/render/SpotLight.h"

#include <string>

namespace {

class ParticlePictureGl : public TerrainPictureGl {
protected:
    // The level on GL seen from `eye` toward `target`, and the picture once it stands still.
    std::vector<uint8_t> LevelSeenFrom(const Vector3& eye, const Vector3& target)
    {
        PlayTheLevelOnGl();
        if (HasFatalFailure())
            return {};
        PlaceCamera(eye, target);
        FramesUntilThePictureStandsStill(nullptr);
        return pixels;
    }
    // An unlit, unfogged, opaque particle material named after its user.
    static ParticleMaterial* UnlitMaterial(const char* user)
    {
        auto* material = dynamic_cast<ParticleMaterial*>(
            MaterialManager::Instance()->GetOrCreate("ParticleMaterial", (std::string(user) + "/material").c_str()));
        EXPECT_NE(material, nullptr);
        if (material) {
            material->Lighting = false;
            material->Fog = false;
            material->BlendMode = 0;
        }
        return material;
    }
    // Frames until the master and its material instance are loaded.
    template <typename Master>
    void FramesUntilLoaded(Master* master)
    {
        master->Load();
        EXPECT_TRUE(FramesUntil([master] {
            auto* instance = dynamic_cast<MaterialInstance*>(master->Material);
            return master->GetLoadingState() == LS_LOADED && instance && instance->GetLoadingState() == LS_LOADED;
        }));
    }
    // A loaded test emitter of one still square of side 1 in `colour`, drawn by an unlit, unfogged,
    // opaque particle material.
    QuorlParticle* TestEmitter(const char* name, const Vector4& colour, bool relative)
    {
        ParticleMaterial* material = UnlitMaterial(name);
        auto* particle = dynamic_cast<QuorlParticle*>(ParticleManager::Instance()->GetOrCreate("QuorlParticle", name));
        EXPECT_TRUE(material && particle);
        if (!material || !particle)
            return nullptr;
        particle->MaxParticles = 1;
        particle->EmitRate = 0.0f;
        particle->LifeTime = {1000.0f, 1000.0f};
        particle->Size = {1.0f, 1.0f};
        particle->StartColor = particle->MidColor = particle->EndColor = colour;
        particle->Alpha = {1.0f, 1.0f};
        particle->RelativePos = relative;
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(material)), particle, "Material", 0);
        FramesUntilLoaded(particle);
        return particle;
    }
    // An actor of the scene at `position`, carrying `particle` when given.
    Actor* PlaceActor(const char* name, const Vector3& position, Resource* particle)
    {
        auto* actor = dynamic_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        EXPECT_NE(actor, nullptr);
        if (!actor)
            return nullptr;
        actor->SetName(EngineString(name));
        actor->SetPosition(position);
        MainScene().AddObject(actor);
        if (particle)
            actor->SetResource(particle);
        return actor;
    }
    std::array<int, 3> PixelAt(const Vector3& point) const
    {
        const auto [column, row] = Project(camera_, point, width, height);
        return TerrainPictureGl::PixelAt(column, row);
    }
    std::array<int, 3> PixelIn(const std::vector<uint8_t>& picture, const Vector3& point) const
    {
        const auto [column, row] = Project(camera_, point, width, height);
        const uint8_t* bgra = &picture[(std::size_t(row) * width + std::size_t(column)) * 4];
        return {bgra[2], bgra[1], bgra[0]};
    }
    void ExpectPixel(const Vector3& point, const std::array<int, 3>& expected, const std::string& what) const
    {
        const std::array<int, 3> seen = PixelAt(point);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(seen[std::size_t(channel)], expected[std::size_t(channel)], 1) << what << " channel " << channel;
    }
};

} // namespace

TEST_F(ParticlePictureGl, AMagentaEmitterShowsOneSquareOfSideOneAroundItsActor)
{
    const std::vector<uint8_t> before = LevelSeenFrom({2.0f, 1.0f, -6.0f}, {2.0f, 1.0f, 0.0f});
    ASSERT_FALSE(HasFatalFailure());
    QuorlParticle* particle = TestEmitter("test/magenta", {1.0f, 0.0f, 1.0f, 1.0f}, false);
    ASSERT_NE(particle, nullptr);
    PlaceActor("magenta", {2.0f, 1.0f, 0.0f}, particle);
    FramesUntilThePictureStandsStill("particles.png", DrawnOver(before, {{2.0f, 1.0f, 0.0f}}));
    ASSERT_FALSE(HasFatalFailure());
    ExpectPixel({2.0f, 1.0f, 0.0f}, {254, 0, 254}, "centre");
    ExpectPixel({2.4f, 1.4f, 0.0f}, {254, 0, 254}, "inside a corner");
    // Outside the square's half side of 0.5: the level as before.
    for (const Vector3& outside : {Vector3{2.6f, 1.0f, 0.0f}, Vector3{2.0f, 1.6f, 0.0f}})
        ExpectPixel(outside, PixelIn(before, outside), "outside at " + std::to_string(outside.x) + ", " +
                                                           std::to_string(outside.y));
}

TEST_F(ParticlePictureGl, ABloodParticleWithARelativeEmitterMovesWithTheActorItFollows)
{
    const std::vector<uint8_t> before = LevelSeenFrom({-2.75f, 1.5f, -7.0f}, {-2.75f, 1.5f, 0.0f});
    ASSERT_FALSE(HasFatalFailure());
    QuorlParticle* particle = TestEmitter("test/red", {1.0f, 0.0f, 0.0f, 1.0f}, true);
    ASSERT_NE(particle, nullptr);
    Actor* carrier = PlaceActor("carrier", {-2.0f, 1.0f, 0.0f}, nullptr);
    ASSERT_NE(carrier, nullptr);
    auto* blood = dynamic_cast<BloodParticle*>(Plugins::CreateByTypeKey("BloodParticle"));
    ASSERT_NE(blood, nullptr);
    blood->SetName(EngineString("blood"));
    blood->SetPosition({-2.0f, 2.0f, 0.0f});
    blood->Time = 1000.0f;
    Scriptable::SetAttributeValue(SValue("test/red"), blood, "Particle", 0);
    MainScene().AddObject(blood);
    blood->AttachTo(carrier);
    FramesUntilThePictureStandsStill("blood.png", DrawnOver(before, {{-2.0f, 2.0f, 0.0f}}));
    ASSERT_FALSE(HasFatalFailure());
    ExpectPixel({-2.0f, 2.0f, 0.0f}, {254, 0, 0}, "above the actor");

    carrier->SetPosition({-3.5f, 1.0f, 0.0f});
    FramesUntilThePictureStandsStill("blood_moved.png", DrawnOver(before, {{-3.5f, 2.0f, 0.0f}}));
    ASSERT_FALSE(HasFatalFailure());
    ExpectPixel({-3.5f, 2.0f, 0.0f}, {254, 0, 0}, "above the moved actor");
    ExpectPixel({-2.0f, 2.0f, 0.0f}, PixelIn(before, {-2.0f, 2.0f, 0.0f}), "where it was");
}

TEST_F(ParticlePictureGl, ATrailDrawsACyanRibbonWhereItsActorWent)
{
    const std::vector<uint8_t> before = LevelSeenFrom({0.0f, 6.0f, -6.0f}, {0.0f, 1.0f, 2.0f});
    ASSERT_FALSE(HasFatalFailure());
    ParticleMaterial* material = UnlitMaterial("test/trail");
    auto* trails = dynamic_cast<QuorlTrails*>(ParticleManager::Instance()->GetOrCreate("QuorlTrails", "test/trail"));
    ASSERT_TRUE(material && trails);
    Scriptable::SetAttributeValue(SValue(64), trails, "MaxPoints", 0);
    trails->LifeTime = 1000.0f;
    trails->Size = {0.5f, 0.5f};
    trails->StartColor = trails->MidColor = trails->EndColor = {0.0f, 1.0f, 1.0f, 1.0f};
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(material)), trails, "Material", 0);
    FramesUntilLoaded(trails);
    Actor* actor = PlaceActor("trailing", {-4.0f, 1.0f, 2.0f}, trails);
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(FramesUntil([actor] {
        auto* instance = dynamic_cast<QuorlTrailsInstance*>(actor->Resource[0]);
        return instance && instance->GetLoadingState() == LS_LOADED && instance->GetLastPoint() >= 0;
    }));
    // Half a unit a frame: a point dropped at every step.
    for (float x = -3.5f; x <= 4.0f; x += 0.5f) {
        actor->SetPosition({x, 1.0f, 2.0f});
        Frame(0.05);
    }
    const std::vector<Vector3> along = {{-2.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 2.0f}, {2.0f, 1.0f, 2.0f}};
    FramesUntilThePictureStandsStill("trails.png", DrawnOver(before, along));
    ASSERT_FALSE(HasFatalFailure());
    for (const Vector3& point : along) {
        const std::array<int, 3> seen = PixelAt(point);
        const std::array<int, 3> cyan = {0, 255, 255};
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(seen[std::size_t(channel)], cyan[std::size_t(channel)], 2)
                << "at x " << point.x << " channel " << channel;
    }
    // Below the ribbons and before the trail's start: the level as before.
    for (const Vector3& outside : {Vector3{0.0f, 0.0f, 2.0f}, Vector3{-5.0f, 1.0f, 2.0f}})
        ExpectPixel(outside, PixelIn(before, outside), "outside at " + std::to_string(outside.x) + ", " +
                                                           std::to_string(outside.y));
}

TEST_F(ParticlePictureGl, ASpotLightShiningDownReddensTheCrateBelowIt)
{
    const std::vector<uint8_t> before = LevelSeenFrom({-6.0f, 5.0f, -3.0f}, {-6.0f, 1.0f, 2.0f});
    ASSERT_FALSE(HasFatalFailure());
    auto* spot = dynamic_cast<SpotLight*>(Plugins::CreateByTypeKey("SpotLight"));
    ASSERT_NE(spot, nullptr);
    spot->SetName(EngineString("spot"));
    Scriptable::SetAttributeValue(SValue(1000.0f), spot, "TotalLifeTime", 0);
    Scriptable::SetAttributeValue(SValue(1000.0f), spot, "LifeTime", 0);
    spot->SetActivationType(Entity::ACTIVATION_ALWAYS);
    spot->Fov = 60.0f;
    spot->Range = 5.0f;
    spot->Color = {1.0f, 0.3f, 0.3f};
    spot->SetPosition({-6.0f, 3.0f, 2.0f});
    Quaternion down;
    Quaternion::FromEuler(0.0f, 90.0f, 0.0f, down);  // its forward axis (z) turned to -y
    spot->SetRotation(down);
    MainScene().AddObject(spot);
    const Vector3 top{-6.0f, 1.0f, 2.0f};
    FramesUntilThePictureStandsStill("spotlight.png", DrawnOver(before, {top}));
    ASSERT_FALSE(HasFatalFailure());
    const std::array<int, 3> seen = PixelAt(top);
    const std::array<int, 3> was = PixelIn(before, top);
    EXPECT_GE(seen[0], was[0] + 8) << "red";
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_GE(seen[std::size_t(channel)], was[std::size_t(channel)]) << "channel " << channel;
}

TEST_F(ParticlePictureGl, AnEffectShowsItsTemplatesEmitterUntilItIsStopped)
{
    const Vector3 at{2.0f, 1.0f, 0.0f};
    const std::vector<uint8_t> before = LevelSeenFrom({2.0f, 1.0f, -6.0f}, {2.0f, 1.0f, 0.0f});
    ASSERT_FALSE(HasFatalFailure());
    QuorlParticle* particle = TestEmitter("test/effect_magenta", {1.0f, 0.0f, 1.0f, 1.0f}, false);
    ASSERT_NE(particle, nullptr);
    auto* effectTemplate = CheckedCast<EffectEntityTemplate>(Plugins::CreateByTypeKey("EffectEntityTemplate"));
    ASSERT_NE(effectTemplate, nullptr);
    effectTemplate->SetName(EngineString("test/effect"));
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(particle)), effectTemplate, "Resource", 0);
    EffectEntity* effect = EffectEntity::Spawn(effectTemplate, nullptr);
    ASSERT_NE(effect, nullptr);
    effect->AddRef();  // an ended effect is deleted: its memory outlives that for the check after the stop
    effect->SetPosition(at);
    FramesUntilThePictureStandsStill("effects.png", DrawnOver(before, {at}));
    ASSERT_FALSE(HasFatalFailure());
    // The template's square of side 1 around the effect's place: magenta inside a corner, the
    // level as before just outside each side.
    ExpectPixel(at, {254, 0, 254}, "the effect's emitter");
    ExpectPixel({2.4f, 1.4f, 0.0f}, {254, 0, 254}, "inside a corner");
    for (const Vector3& outside : {Vector3{2.6f, 1.0f, 0.0f}, Vector3{1.4f, 1.0f, 0.0f}, Vector3{2.0f, 1.6f, 0.0f},
                                   Vector3{2.0f, 0.4f, 0.0f}})
        ExpectPixel(outside, PixelIn(before, outside), "outside at " + std::to_string(outside.x) + ", " +
                                                           std::to_string(outside.y));
    effect->Stop(0.0f);
    FramesUntilThePictureStandsStill("effects_stopped.png");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(effect->HasEnded());
    ExpectPixel(at, PixelIn(before, at), "after the stop");
    effect->Release();
    effectTemplate->Delete();
}
