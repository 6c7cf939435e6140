// Breaking a mesh of parts into pieces, on the sample stacks of 4, 5, 6 and 10 unit boxes shown by
// a map actor: how many parts each Break turns into pieces, the core part, the push and spin of the
// bodies, the part matrices, the fade, Clear and a mesh that leaves absolute matrices.
#include "MapObjectsFixture.h"
#include "platform/Random15.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/DestroyableMeshHelper.h"
#include "engine/render/Material.h"
#include "engine/runtime/math/Matrix.h"

#include <cmath>
#include <string>

namespace {

class DestroyableMesh : public MapObjects {
protected:
    // A map actor at `position` showing the mesh in Resource[0] once it has loaded; the helper
    // breaks that mesh (the actor's own breakers hold nothing).
    MeshResourceInstance* Show(const char* name, const char* meshName, const Vector3& position = {0.0f, 0.0f, 0.0f})
    {
        MapActor* actor = Enter(name);
        actor->SetPosition(position);
        actor->UpdateTransform();
        Run((std::string("gSceneManager['") + name + "'].Resource[0] = gMeshResourceManager['" + meshName + "']").c_str());
        auto* mesh = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
        EXPECT_NE(mesh, nullptr);
        EXPECT_TRUE(FramesUntil([&] { return mesh && mesh->GetLoadingState() == LS_LOADED; }));
        Frame(0.001);  // the frame time every direct Update below ages pieces by
        helper.SetMesh(mesh);
        return mesh;
    }
    static std::size_t Bodies()
    {
        auto* physics = dynamic_cast<PhysicManagerBullet*>(PhysicManager::Instance());
        return physics ? physics->GetBodies().size() : 0;
    }
    std::vector<int32_t> PieceParts() const
    {
        std::vector<int32_t> parts;
        for (const DestroyablePiece& piece : helper.Pieces)
            parts.push_back(piece.part);
        return parts;
    }
    void TearDown() override
    {
        helper.Clear();
        helper.SetMesh(nullptr);
        MapObjects::TearDown();
    }

    DestroyableMeshHelper helper;
};

TEST_F(DestroyableMesh, EachBreakTurnsUpToItsMaximumOfPartsIntoPiecesInOrder)
{
    const struct {
        const char* mesh;
        int32_t partCount;
        int32_t maximum;
        int32_t calls;
        std::vector<std::vector<int32_t>> parts;  // after each call
        std::vector<bool> allBroken;
    } cases[] = {{"props/parts6", 6, 0, 1, {{0, 1, 2, 3, 4, 5}}, {true}},
                 {"props/parts5", 5, 2, 3, {{0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}}, {false, false, true}},
                 {"props/parts10", 10, 3, 1, {{0, 1, 2}}, {false}}};
    int made = 0;
    for (const auto& c : cases) {
        helper.Clear();
        Show(("stack" + std::to_string(made++)).c_str(), c.mesh);
        ASSERT_EQ(helper.GetPieceCount(), c.partCount) << c.mesh;
        const std::size_t before = Bodies();
        for (int32_t call = 0; call < c.calls; ++call) {
            helper.Break(c.maximum, {0.0f, -5.0f, 0.0f}, 10.0f);
            EXPECT_EQ(PieceParts(), c.parts[call]) << c.mesh << " call " << call;
            EXPECT_EQ(helper.AllBroken, c.allBroken[call]) << c.mesh << " call " << call;
        }
        EXPECT_EQ(Bodies(), before + c.parts.back().size()) << c.mesh;
        EXPECT_TRUE(helper.Prepared);
        helper.Clear();
        EXPECT_EQ(Bodies(), before) << c.mesh;  // every body left the world
        EXPECT_TRUE(helper.Pieces.empty());
        EXPECT_EQ(helper.GetBrokenCount(), 0);
    }
}

TEST_F(DestroyableMesh, TheCorePartStaysAKinematicBodyOwnedByTheActorAndTheMeshNeverFades)
{
    MeshResourceInstance* mesh = Show("core", "props/parts4");
    helper.CorePart = 0;
    helper.Break(3, {0.0f, -5.0f, 0.0f}, 10.0f);
    EXPECT_TRUE(helper.AllBroken);  // 3 of 4 parts, the core part counted out
    ASSERT_EQ(PieceParts(), (std::vector<int32_t>{0, 1, 2}));
    const PhysicRigidBody* core = helper.Pieces[0].body;
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->GetGroup(), 4);
    EXPECT_EQ(core->GetMask(), 0xFFFC);
    EXPECT_EQ(core->mass, 0.0f);
    EXPECT_TRUE(core->kinematic);
    EXPECT_EQ(core->GetOwner(), mesh->GetOwner() ? dynamic_cast<PluginNode*>(mesh->GetOwner()) : nullptr);
    const PhysicRigidBody* piece = helper.Pieces[1].body;
    EXPECT_EQ(piece->GetGroup(), 2);
    EXPECT_EQ(piece->GetMask(), 1);
    EXPECT_EQ(piece->mass, 1.0f);
    EXPECT_FALSE(piece->kinematic);
    EXPECT_EQ(piece->GetOwner(), nullptr);
    // Six seconds of updates: the other pieces leave, the core piece stays, nothing fades.
    Frame(0.1);
    for (int i = 0; i < 60; ++i)
        helper.Update();
    EXPECT_EQ(PieceParts(), (std::vector<int32_t>{0}));
    EXPECT_EQ(mesh->GetMaterialInstance(), nullptr);
}

TEST_F(DestroyableMesh, PiecesArePushedAwayFromTheExplosionAndSpun)
{
    Show("push", "props/parts4", {3.0f, 0.0f, -2.0f});
    // The second box (index 1) stands from y = 1 to 2: its centre is (3, 1.5, -2).
    helper.Break(2, {3.0f, -0.5f, -2.0f}, 10.0f);
    ASSERT_EQ(helper.Pieces.size(), 2u);
    const PhysicRigidBody* second = helper.Pieces[1].body;
    EXPECT_NEAR(second->linearVelocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(second->linearVelocity.y, 10.0f, 1e-5f);
    EXPECT_NEAR(second->linearVelocity.z, 0.0f, 1e-5f);
    EXPECT_NEAR(second->GetPosition().y, 1.5f, 1e-5f);
    EXPECT_NEAR(second->size.x, 1.0f, 1e-5f);
    // An explosion at a piece's centre does not push it.
    helper.Clear();
    helper.Break(1, {3.0f, 0.5f, -2.0f}, 10.0f);
    ASSERT_EQ(helper.Pieces.size(), 1u);
    EXPECT_TRUE(helper.Pieces[0].body->linearVelocity.IsZero());
    // The spin is (s, s, s) with s from 5 to 9.
    platform::SeedRandom15(7);
    for (int round = 0; round < 8; ++round) {
        helper.Clear();
        helper.Break(0, {0.0f, 0.0f, 0.0f}, 1.0f);
        for (const DestroyablePiece& p : helper.Pieces) {
            const Vector3 spin = p.body->angularVelocity;
            EXPECT_TRUE(spin.x == spin.y && spin.y == spin.z);
            EXPECT_GE(spin.x, 5.0f);
            EXPECT_LE(spin.x, 9.0f);
            EXPECT_EQ(spin.x, std::floor(spin.x));
        }
    }
}

TEST_F(DestroyableMesh, PartMatricesHoldTheScaledRotationByColumnAndTheWorldCentre)
{
    MeshResourceInstance* mesh = Show("turned", "props/parts4", {1.0f, 0.0f, 2.0f});
    MapActor* actor = dynamic_cast<MapActor*>(static_cast<PluginNode*>(mesh->GetOwner()));
    ASSERT_NE(actor, nullptr);
    Quaternion yaw;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, yaw);
    actor->SetRotation(yaw);
    actor->SetScale({2.0f, 2.0f, 2.0f});
    actor->UpdateTransform();
    Frame(0.001);
    helper.Break(1, {0.0f, -100.0f, 0.0f}, 1.0f);
    ASSERT_TRUE(mesh->HasAbsoluteMatrices());
    Matrix4 expected;
    Matrix4::Compose({2.0f, 2.0f, 2.0f}, yaw, {0.0f, 0.0f, 0.0f}, expected);
    Matrix4 world;
    mesh->GetWorldMatrix(world);
    for (uint32_t part = 0; part < 4; ++part) {
        const MeshResourceInstance::MeshMatrix* m = mesh->GetMeshMatrix(part);
        ASSERT_NE(m, nullptr);
        Vector3 centre{0.0f, float(part) + 0.5f, 0.0f};
        Matrix4::TransformPoint(world, centre, centre);
        const float translation[3] = {centre.x, centre.y, centre.z};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(m->m[r][c], expected.m[c][r], 1e-5f) << part << " " << r << c;
            EXPECT_NEAR(m->m[r][3], translation[r], 1e-4f) << part << " " << r;
        }
    }
    // The centre of part 3 lies 7 units up the stack's scaled height, at the actor's place.
    EXPECT_NEAR(mesh->GetMeshMatrix(3)->m[1][3], 7.0f, 1e-4f);
    EXPECT_NEAR(mesh->GetMeshMatrix(3)->m[0][3], 1.0f, 1e-4f);
}

TEST_F(DestroyableMesh, ABrokenMeshFadesByOnePercentAnUpdateAndItsPiecesStopBelowAHundredth)
{
    MeshResourceInstance* mesh = Show("fading", "props/parts4");
    helper.Break(0, {0.0f, -1.0f, 0.0f}, 1.0f);
    ASSERT_TRUE(helper.AllBroken);
    helper.Update();
    MaterialInstance* material = mesh->GetMaterialInstance();
    ASSERT_NE(material, nullptr);  // the mesh's material, given to the instance to fade
    EXPECT_NEAR(material->Alpha, 0.99f, 1e-6f);
    for (int n = 2; n <= 100; ++n)
        helper.Update();
    EXPECT_NEAR(material->Alpha, std::pow(0.99f, 100.0f), 1e-4f);
    // While it still shows, a piece's part follows its body.
    PhysicRigidBody* body = helper.Pieces[2].body;
    body->SetPosition({4.0f, 4.0f, 4.0f});
    helper.Update();
    EXPECT_NEAR(mesh->GetMeshMatrix(2)->m[0][3], 4.0f, 1e-5f);
    while (material->Alpha >= 0.01f)
        helper.Update();
    body->SetPosition({-4.0f, 4.0f, 4.0f});
    helper.Update();
    EXPECT_NEAR(mesh->GetMeshMatrix(2)->m[0][3], 4.0f, 1e-5f);  // the last pose kept
    ASSERT_FALSE(helper.Pieces.empty());
    // Clear brings the mesh's own material back, unfaded, and every part to its place.
    helper.Clear();
    EXPECT_EQ(mesh->GetMaterialInstance(), nullptr);
    EXPECT_FALSE(mesh->HasAbsoluteMatrices());
    EXPECT_NEAR(mesh->GetMeshMatrix(2)->m[1][3], 2.5f, 1e-5f);
    EXPECT_FALSE(helper.Prepared);
    EXPECT_FALSE(helper.AllBroken);
}

TEST_F(DestroyableMesh, AMeshThatLeftAbsoluteMatricesClearsAtTheNextUpdate)
{
    MeshResourceInstance* mesh = Show("reloaded", "props/parts5");
    const std::size_t before = Bodies();
    helper.Break(2, {0.0f, -1.0f, 0.0f}, 1.0f);
    helper.Update();
    ASSERT_EQ(helper.Pieces.size(), 2u);
    mesh->ResetMeshMatrices(false);
    helper.Update();
    EXPECT_TRUE(helper.Pieces.empty());
    EXPECT_FALSE(helper.Prepared);
    EXPECT_EQ(Bodies(), before);
    // Without a playing owner nothing breaks.
    DestroyableMeshHelper loose;
    loose.Break(0, {0.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_TRUE(loose.Pieces.empty());
    EXPECT_EQ(loose.GetPieceCount(), 0);
}

} // namespace
