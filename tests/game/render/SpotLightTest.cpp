// Spot lights on the recording device, in a scene the test steps by hand: the light each one makes
// and names, its colour, range and angle, the cone's turn, scale and colour, and what leaving the
// scene takes away.
#include "TalvexFixture.h"

#include "engine/model/MeshResource.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/render/Light.h"
#include "engine/render/LightManager.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/render/SpotLight.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;

namespace {

// Spot lights are placed in a stepped scene and checked through the three things they own or
// drive: a light instance, the light resource behind it and an optional cone mesh. This function
// goes to the fixture as its registration hook; it replaces the default hook, so it calls
// WithTalvexScene itself before adding the spot light, material, light and mesh classes. Tests
// that need a cone call MakeConeMesh first, then Place, which returns a light that has already
// been ticked once. Placed lights are shared with the fixture through `entities`, and its TearDown
// removes and deletes them.
void WithSpotLightScene(PluginNode* root)
{
    TalvexTest::WithTalvexScene(root);
    RegisterPlugin<SpotLight>(Plugins::FindRegistered("Scene"));
    RegisterPlugin<QuorlMaterial>(Plugins::FindRegistered("MaterialManager"));
    RegisterPlugin<LightManager>(root);
    RegisterPlugin<MeshResourceManager>(root);
}

class SpotLightRecording : public TalvexRecording {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which boots the plugins and fills in its own hook only
        // when none is set.
        registerMore = &WithSpotLightScene;
        TalvexRecording::SetUp();
        lights = LightManager::Instance();
        ASSERT_NE(lights, nullptr);
        ASSERT_NE(MeshResourceManager::Instance(), nullptr);
        // The counter outlives a single test, so without this reset the names would not start at
        // "_int/light_0" as the tests below expect.
        SpotLight::ResetLightCounter();
    }
    // The cone mesh, drawn by an instance of the game material "FX/SpotCone".
    void MakeConeMesh()
    {
        // Mesh and material share one name without clashing, since each lives in its own resource
        // manager.
        Resource* mesh = MeshResourceManager::Instance()->GetOrCreate("MeshResource", "FX/SpotCone");
        Resource* material = MaterialManager::Instance()->GetOrCreate("QuorlMaterial", "FX/SpotCone");
        ASSERT_TRUE(mesh && material);
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(material)), mesh, "Material", 0);
    }
    // An endless spot light taken into the scene by one scene update, then stepped once.
    SpotLight* Place(const char* name, float fov, float range, const Vector3& color)
    {
        auto* spot = dynamic_cast<SpotLight*>(Plugins::CreateByTypeKey("SpotLight"));
        // ASSERT can't be used in a function that returns a value, so a failure is recorded here
        // and null is returned; callers must check for it.
        EXPECT_NE(spot, nullptr);
        if (!spot)
            return nullptr;
        spot->SetName(EngineString(name));
        Scriptable::SetAttributeValue(SValue(1000.0f), spot, "TotalLifeTime", 0);
        Scriptable::SetAttributeValue(SValue(1000.0f), spot, "LifeTime", 0);
        spot->Fov = fov;
        spot->Range = range;
        spot->Color = color;
        scene->AddObject(spot);
        // Hands the light to the fixture for clean-up. A test that removes and deletes it on its
        // own has to take it off this list first.
        entities.push_back(spot);
        // The scene update takes the light in, and the tick after it sets up what the tests read,
        // so callers need no further step.
        scene->Update();
        spot->Tick();
        return spot;
    }

    LightManager* lights = nullptr;
};

} // namespace

TEST_F(SpotLightRecording, TheConeWidensWithTheAngleAndTheLightReachesTwiceTheRange)
{
    MakeConeMesh();
    // Worked through for 45 degrees and range 5: (1 - 0.7071) x 5 x 4 = 5.858. An angle of 0
    // closes the cone to width 0, and 180 gives the widest, 2 x 5 x 4 = 40.
    struct Case {
        float fov;
        float range;
        float width;  // (1 - cos fov) x range x 4
    } cases[] = {{45.0f, 5.0f, 5.858f}, {0.0f, 5.0f, 0.0f}, {180.0f, 5.0f, 40.0f}, {60.0f, 2.0f, 4.0f}};
    for (const Case& c : cases) {
        const std::string what = "fov " + std::to_string(c.fov) + " range " + std::to_string(c.range);
        SpotLight* spot = Place(what.c_str(), c.fov, c.range, {1.0f, 0.3f, 0.3f});
        ASSERT_NE(spot, nullptr);
        auto* cone = dynamic_cast<MeshResourceInstance*>(spot->Cone);
        ASSERT_NE(cone, nullptr) << what;
        // The width applies across the cone on x and z, while y, the mesh's long axis, takes the
        // plain range.
        EXPECT_NEAR(cone->Scale.x, c.width, 0.001f) << what;
        EXPECT_NEAR(cone->Scale.y, c.range, 0.001f) << what;
        EXPECT_NEAR(cone->Scale.z, c.width, 0.001f) << what;
        auto* light = dynamic_cast<LightInstance*>(spot->Light);
        ASSERT_NE(light, nullptr) << what;
        // The light reaches further than the cone is drawn: range 5 gives a light range of 10.
        EXPECT_FLOAT_EQ(light->Range, 2.0f * c.range) << what;
        EXPECT_TRUE(light->IsEnabled()) << what;
        EXPECT_FLOAT_EQ(light->Color.y, 0.3f) << what;
        ASSERT_NE(spot->GetLightResource(), nullptr) << what;
        EXPECT_FLOAT_EQ(spot->GetLightResource()->SpotAngle, c.fov) << what;
    }
}

TEST_F(SpotLightRecording, TheConeLiesAlongTheLightAndTakesItsColour)
{
    MakeConeMesh();
    SpotLight* spot = Place("down", 60.0f, 5.0f, {1.0f, 0.3f, 0.3f});
    ASSERT_NE(spot, nullptr);
    // Turned to look straight down: the light shines along the entity's z axis.
    Quaternion down;
    Quaternion::FromEuler(0.0f, 90.0f, 0.0f, down);
    spot->SetRotation(down);
    // The rotation changed after Place had already ticked, so the light is stepped again before
    // its cone is read.
    spot->Update();
    spot->Tick();
    const Vector3 forward = spot->GetForward();
    EXPECT_NEAR(forward.y, -1.0f, 1e-5f);
    auto* cone = dynamic_cast<MeshResourceInstance*>(spot->Cone);
    ASSERT_NE(cone, nullptr);
    // Brings the cone's world matrix up to date before it is read. With forward at (0, -1, 0) and
    // range 5, its row 1 should be close to (0, -5, 0).
    cone->UpdateWorldMatrix();
    Matrix4 world;
    cone->GetWorldMatrix(world);
    // The mesh's axis (+y, length 1) becomes the light's, as long as the range.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(world.m[1][i], (&forward.x)[i] * 5.0f, 1e-4f) << i;
    auto* material = dynamic_cast<QuorlMaterialInstance*>(cone->GetMaterialInstance());
    ASSERT_NE(material, nullptr);
    EXPECT_FLOAT_EQ(material->Color.x, 1.0f);
    EXPECT_FLOAT_EQ(material->Color.y, 0.3f);
    EXPECT_FLOAT_EQ(material->Color.z, 0.3f);
    // The spot light's colour has only three components; the material's fourth must come out as 1.
    EXPECT_FLOAT_EQ(material->Color.w, 1.0f);

    Tessaly::Light* light = spot->GetLightResource();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Type, uint32_t(Tessaly::Light::TYPE_SPOT));
    EXPECT_TRUE(light->UpdateCamera);
    EXPECT_FALSE(light->IsSaveableFlag());
}

TEST_F(SpotLightRecording, EachLightIsNamedByACountAndADeletedLightIsMadeAgain)
{
    SpotLight* first = Place("first", 45.0f, 5.0f, {1.0f, 1.0f, 1.0f});
    SpotLight* second = Place("second", 45.0f, 5.0f, {1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->GetLightResource() && second->GetLightResource());
    EXPECT_STREQ(first->GetLightResource()->GetName().c_str(), "_int/light_0");
    EXPECT_STREQ(second->GetLightResource()->GetName().c_str(), "_int/light_1");
    // Another frame keeps the light it has.
    first->Tick();
    EXPECT_STREQ(first->GetLightResource()->GetName().c_str(), "_int/light_0");

    // Takes the light resource away behind the spot light's back. The next tick has to notice the
    // loss and make a new one.
    lights->RemoveResource(first->GetLightResource()->GetSerial());
    lights->Update();
    first->Tick();
    ASSERT_NE(first->GetLightResource(), nullptr);
    // The count only goes up: 0 and 1 were used by the two lights, so the replacement is 2 and the
    // freed name is not used again.
    EXPECT_STREQ(first->GetLightResource()->GetName().c_str(), "_int/light_2");
    EXPECT_NE(dynamic_cast<LightInstance*>(first->Light), nullptr);
}

TEST_F(SpotLightRecording, LeavingTheSceneTakesTheLightOutOfTheLightManager)
{
    MakeConeMesh();
    SpotLight* spot = Place("leaving", 45.0f, 5.0f, {1.0f, 1.0f, 1.0f});
    ASSERT_NE(spot, nullptr);
    ASSERT_EQ(lights->GetLightCount(), 1u);
    ASSERT_NE(lights->FindResource("_int/light_0"), nullptr);
    // The light was the last one added. Left in the list, it would be removed and deleted a second
    // time in TearDown.
    entities.pop_back();
    scene->RemoveObject(spot);
    // Checked before the manager's update: the count and the spot light's own pointers must clear
    // during the removal itself. The lookup by name is checked only after lights->Update().
    EXPECT_EQ(lights->GetLightCount(), 0u);
    EXPECT_EQ(spot->Light, nullptr);
    EXPECT_EQ(spot->Cone, nullptr);
    EXPECT_EQ(spot->GetLightResource(), nullptr);
    lights->Update();
    EXPECT_EQ(lights->FindResource("_int/light_0"), nullptr);
    // Leaving the scene doesn't delete the entity, so the test does it here, after its last use.
    spot->Delete();
}

TEST_F(SpotLightRecording, WithoutTheConeMeshTheLightStillShines)
{
    // MakeConeMesh is left out on purpose, so no "FX/SpotCone" mesh exists. The cone stays null,
    // yet the light must be enabled with its usual range of 2 x 5 = 10.
    SpotLight* spot = Place("coneless", 45.0f, 5.0f, {1.0f, 1.0f, 1.0f});
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->Cone, nullptr);
    auto* light = dynamic_cast<LightInstance*>(spot->Light);
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->IsEnabled());
    EXPECT_FLOAT_EQ(light->Range, 10.0f);
    EXPECT_EQ(lights->GetLightCount(), 1u);
}
