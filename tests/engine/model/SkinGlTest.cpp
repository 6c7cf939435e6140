// The sample walker drawn on OpenGL (headless, 800 x 600) through a blue basic material, from a
// camera at (0, 1, -5) looking along +z with a 90-degree field of view and the automatic aspect,
// playing the "raise" animation (1) looping: its body, head and arm where the pose puts them, on
// the graphics card and skinned on the processor; the head gone with MeshRenderFlags 1 and with
// the manager's "Lod" 1. Each picture is written as a PNG into the test's working folder.
#include "SceneGlFixture.h"
#include "SkinTestSupport.h"

#include "engine/model/SkinModelCal.h"
#include "engine/model/SkinModelInstanceCal.h"
#include "engine/model/SkinModelManager.h"
#include "engine/render/BasicMaterial.h"
#include "engine/render/Material.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/IXML.h"

#include <cmath>
#include <string>
#include <utility>

using namespace Tessaly;

namespace {

void WithSkinnedModels(PluginNode* root)
{
    TestSupport::WithFilesAndJobs(root);
    RegisterPlugin<IXML>(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    // The plain class first: casts to Material need its class index.
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<BasicMaterial>(materials);
    RegisterPlugin<Actor>(root);
    PluginNode* skins = RegisterPlugin<SkinModelManager>(root);
    RegisterPlugin<SkinModelCal>(skins);
    RegisterPlugin<SkinModelInstanceCal>(skins);
}

// The drawn arm (engine axes): x in [0.25, 0.45], y in [0.4, 1.4] hanging from its pivot, turned
// about z through the pivot by the pose's angle (90 degrees points it along +x).
Vector3 ArmPoint(float degrees, float along, float across)
{
    const Vector3 pivot{0.35f, 1.4f, 0.0f};
    const float a = degrees * 3.14159265f / 180.0f;
    // Hanging, `along` runs down from the pivot and `across` along +x.
    const float x = across, y = -along;
    return {pivot.x + x * std::cos(a) - y * std::sin(a), pivot.y + x * std::sin(a) + y * std::cos(a), 0.0f};
}

class SkinGl : public TestSupport::SceneGlFixture {
protected:
    void SetUp() override
    {
        MakeShaderBase();
        ASSERT_TRUE(SkinTest::WriteWalkerFiles(base + "/"));
        StartScene(&WithSkinnedModels);
        ASSERT_FALSE(HasFatalFailure());
        camera->SetFovCB(SValue(90.0f), 0);
        camera->SetZNearCB(SValue(0.1f), 0);
        camera->SetPosition({0.0f, 1.0f, -5.0f});
        manager = SkinModelManager::Instance();
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(manager->GetVertexRing(), nullptr);
        // Update below reads the application's frame step: none passes in these tests.
        ASSERT_EQ(app->GetDeltaMicroseconds(), 0);
        instance = ShowWalker();
        ASSERT_NE(instance, nullptr);
        instance->PlayAnimation(1, 0.0f, true, 0.0f);
        instance->Animate(0.0f);
        ASSERT_EQ(instance->GetAnimationTime(1), 0.0f);
    }
    void TearDown() override
    {
        if (actor) {
            if (instance)
                instance->onUnload();
            actor->OnRemoveFromScene();
            actor->Delete();
        }
        SceneGlFixture::TearDown();
    }
    SkinModelInstanceCal* ShowWalker()
    {
        auto* blue = dynamic_cast<BasicMaterial*>(MaterialManager::Instance()->GetOrCreate("BasicMaterial", "sample/blue"));
        Scriptable::SetAttributeValue(SValue(Vector4{0.0f, 0.0f, 1.0f, 1.0f}), blue, "Diffuse", 0);
        EXPECT_TRUE(blue->onLoad());
        auto* model = dynamic_cast<SkinModelCal*>(manager->GetOrCreate("SkinModel", "characters/walker"));
        EXPECT_NE(model, nullptr);
        if (!model)
            return nullptr;
        model->File = "models/sample/walker.txt";
        model->Lod1File = "models/sample/walker_lod1.txt";
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(blue)), model, "Material", 0);
        EXPECT_TRUE(model->onLoad());
        renderer->ProcessNotifications(true);
        actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        actor->Visible = true;
        actor->UpdateTransform();
        actor->OnAddToScene();
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(model)), actor, "Resource", 0);
        auto* shown = dynamic_cast<SkinModelInstanceCal*>(actor->Resource[0]);
        if (shown)
            shown->onLoad();
        return shown;
    }
    // Each frame animates by nothing (the pose stays), or runs the instance's whole update.
    void BeforeFrame() override
    {
        if (fullUpdate)
            instance->Update();
        else
            instance->Animate(0.0f);
    }
    // The pixel (column, row from the top) where the camera projects `p`.
    std::pair<uint32_t, uint32_t> Projected(const Vector3& p) const
    {
        const Matrix4& m = camera->ViewProjection;
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
        const float x = clip[0] / clip[3], y = clip[1] / clip[3];
        return {uint32_t(std::floor((x + 1.0f) * 0.5f * float(width))),
                uint32_t(std::floor((1.0f - y) * 0.5f * float(height)))};
    }
    TestSupport::Bgra At(const Vector3& p) const
    {
        const auto [column, row] = Projected(p);
        return Pixel(column, row);
    }
    // The pose's picture drawn, then the pixels it must have: the body's and the head's centres,
    // the posed arm's middle and near its end, and the other pose's arm clear.
    void CheckPose(float degrees, const char* png)
    {
        DrawScene(png);
        const float other = degrees == 0.0f ? 90.0f : 0.0f;
        EXPECT_EQ(At({0.0f, 1.0f, 0.0f}), blue) << "body " << degrees;
        EXPECT_EQ(At({0.0f, 1.75f, 0.0f}), blue) << "head " << degrees;
        EXPECT_EQ(At(ArmPoint(degrees, 0.5f, 0.0f)), blue) << "arm " << degrees;
        EXPECT_EQ(At(ArmPoint(degrees, 0.9f, 0.05f)), blue) << "arm " << degrees;
        EXPECT_EQ(At(ArmPoint(other, 0.6f, 0.0f)), clear) << "arm " << other;
        EXPECT_EQ(At(ArmPoint(other, 0.9f, 0.0f)), clear) << "arm " << other;
    }
    // Pixels whose colour differs between two pictures.
    static std::size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
            count += (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ? 1 : 0;
        return count;
    }

    SkinModelManager* manager = nullptr;
    SkinModelInstanceCal* instance = nullptr;
    Actor* actor = nullptr;
    bool fullUpdate = false;
    const TestSupport::Bgra blue{255, 0, 0, 255};
};

} // namespace

TEST_F(SkinGl, TheArmHangsAtTheStartAndPointsAlongXHalfWayOnTheCardAndOnTheProcessor)
{
    struct Pose {
        float time;
        float degrees;
        const char* png[2];
        // Pixels the camera's projection of the pose gives: one on the arm, one where it is not.
        std::pair<uint32_t, uint32_t> arm, away;
    };
    const Pose poses[] = {
        {0.0f, 0.0f, {"skin_pose_a.png", "skin_pose_a_processor.png"}, {421, 306}, {461, 275}},
        {0.5f, 90.0f, {"skin_pose_b.png", "skin_pose_b_processor.png"}, {461, 275}, {421, 306}},
    };
    for (const Pose& pose : poses) {
        instance->Animate(pose.time - instance->GetAnimationTime(1));
        ASSERT_FLOAT_EQ(instance->GetAnimationTime(1), pose.time);
        std::vector<uint8_t> card;
        for (bool processor : {false, true}) {
            manager->ForceSoftwareSkinning = processor;
            CheckPose(pose.degrees, pose.png[processor]);
            EXPECT_EQ(Pixel(pose.arm.first, pose.arm.second), blue) << pose.png[processor];
            EXPECT_EQ(Pixel(pose.away.first, pose.away.second), clear) << pose.png[processor];
            EXPECT_EQ(Pixel(400, 300), blue) << pose.png[processor];
            EXPECT_EQ(Pixel(400, 253), blue) << pose.png[processor];
            if (processor)
                EXPECT_LE(Differing(pixels, card) * 100, pixels.size() / 4) << pose.png[processor];
            else
                card = pixels;
        }
    }
}

TEST_F(SkinGl, TheHeadGoesWithMeshRenderFlagsOneAndWithTheManagersLodOne)
{
    instance->Animate(0.5f);
    DrawScene(nullptr);
    ASSERT_EQ(Pixel(400, 253), blue);
    ASSERT_EQ(Pixel(461, 275), blue);

    instance->SetMeshRenderFlags(1);
    DrawScene("skin_mesh_flags.png");
    EXPECT_EQ(Pixel(400, 253), clear);
    EXPECT_EQ(Pixel(400, 300), blue);
    EXPECT_EQ(Pixel(461, 275), blue);

    instance->SetMeshRenderFlags(-1);
    Scriptable::SetAttributeValue(SValue(int32_t(1)), manager, "Lod", 0);
    EXPECT_EQ(instance->GetLod(), 0);  // until the next update
    fullUpdate = true;
    DrawScene("skin_lod1.png");
    EXPECT_EQ(instance->GetLod(), 1);
    EXPECT_EQ(Pixel(400, 253), clear);
    EXPECT_EQ(Pixel(400, 300), blue);
    // The arm keeps its pose on the other LOD's model.
    EXPECT_FLOAT_EQ(instance->GetAnimationTime(1), 0.5f);
    EXPECT_EQ(Pixel(461, 275), blue);
    EXPECT_EQ(Pixel(421, 306), clear);
}
