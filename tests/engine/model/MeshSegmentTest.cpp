// Segment tests against mesh triangles: the shared triangle test (edges and corners out, only
// meeting points between the ends), the nearest crossing, with and without mesh matrices, with
// absolute matrices and with a scaled and rotated owner.
#include "MeshTestSupport.h"

#include "engine/model/SegmentTriangle.h"
#include "engine/resource/Actor.h"

#include <cmath>
#include <cstring>

using namespace Tessaly;
using namespace MeshTest;

namespace {

// Two triangles of the same shape, one at z = 0 and one at z = 4 (after the import's turn of z).
const char* const kLayers = "o near\nv 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n"
                            "o far\nv 0 0 -4\nv 2 0 -4\nv 0 2 -4\nf 4 5 6\n";

// One segment in the mesh's own space. `t` is the fraction of the way from start to end at which
// the nearest triangle is met; it is compared only when `hit` is true, so the value in the misses
// plays no part.
struct SegmentCase {
    const char* name;
    Vector3 start;
    Vector3 end;
    bool hit;
    float t;
    // Ends exactly on a triangle: only placements without rounding keep it there.
    bool exact = false;
};

// The layers are right triangles with legs of 2 at z = 0 and z = 4: a point is inside when x and y
// are above 0 and x + y is below 2, so (1.5, 1.5) is within the bounding square but past the
// hypotenuse. From z = -1 to 7 the near layer comes after 1 of 8 units, t = 0.125; from 7 to -1
// the far one comes after 3 of 8, t = 0.375.
const SegmentCase kSegmentCases[] = {
    {"through the near inside", {0.5f, 0.5f, -1.0f}, {0.5f, 0.5f, 1.0f}, true, 0.5f},
    {"on an edge", {1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 1.0f}, false, 0.0f},
    {"on the hypotenuse", {1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, false, 0.0f},
    {"on a corner", {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, false, 0.0f},
    {"beside both", {1.5f, 1.5f, -1.0f}, {1.5f, 1.5f, 5.0f}, false, 0.0f},
    // Inside the box, between the layers: the near one behind the start, the far one past the end.
    {"between the layers", {0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 3.0f}, false, 0.0f},
    {"both, nearest first", {0.5f, 0.5f, -1.0f}, {0.5f, 0.5f, 7.0f}, true, 0.125f},
    {"both, from the far side", {0.5f, 0.5f, 7.0f}, {0.5f, 0.5f, -1.0f}, true, 0.375f},
    {"ending on the far layer", {0.5f, 0.5f, 2.0f}, {0.5f, 0.5f, 4.0f}, true, 1.0f, true},
};

// Carries each segment by `place` and expects the answer of the mesh's own space. An affine matrix
// keeps ratios along a line, so `t` needs no conversion even under scale. `place` has to be the
// matrix that the instance's triangles stand under.
void ExpectSegments(const MeshResourceInstance* instance, const Matrix4& place, const char* mode)
{
    for (const SegmentCase& c : kSegmentCases) {
        // Only a bytewise identity lets the exact cases run: after rounding, the end could fall
        // just short of the triangle and t = 1 would become a miss.
        if (c.exact && std::memcmp(&place, &Matrix4::Identity, sizeof(Matrix4)) != 0)
            continue;
        Vector3 start, end;
        Matrix4::TransformPoint(place, c.start, start);
        Matrix4::TransformPoint(place, c.end, end);
        // No expected fraction is negative, so a hit that leaves `t` unwritten fails the
        // comparison below.
        float t = -1.0f;
        EXPECT_EQ(instance->IntersectSegment(start, end, &t), c.hit) << mode << ": " << c.name;
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-5f) << mode << ": " << c.name;
        }
    }
}

} // namespace

TEST(SegmentTriangleTest, EdgesCornersAndMeetingPointsOutsideTheSegmentAreNoHit)
{
    const Vector3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    float t = -1.0f;
    // From z = -1 to 3 the plane is reached after 1 of 4 units.
    EXPECT_TRUE(SegmentTriangle::IntersectTriangle(a, b, c, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}, t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_TRUE(SegmentTriangle::IntersectTriangle(a, b, c, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 3}, t));
    EXPECT_FLOAT_EQ(t, 0.0f);  // starting on the triangle
    // The plane would be met at t = -0.5 here and at t = 1.5 on the next line, both outside 0 to
    // 1.
    EXPECT_FALSE(SegmentTriangle::IntersectTriangle(a, b, c, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 3}, t));
    EXPECT_FALSE(SegmentTriangle::IntersectTriangle(a, b, c, {0.5f, 0.5f, -3}, {0.5f, 0.5f, -1}, t));
    EXPECT_FALSE(SegmentTriangle::IntersectTriangle(a, b, c, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}, t));  // parallel
    EXPECT_FALSE(SegmentTriangle::IntersectTriangle(a, a, c, {0.1f, 0.1f, -1}, {0.1f, 0.1f, 1}, t));  // no area
    // (1, 0, 0) lies on the edge a-b and (1, 1, 0) on the hypotenuse, where x + y = 2; the third
    // point has x + y = 1.98 and is inside.
    EXPECT_FALSE(SegmentTriangle::PointInTriangle({1, 0, 0}, a, b, c));
    EXPECT_FALSE(SegmentTriangle::PointInTriangle({1, 1, 0}, a, b, c));
    EXPECT_TRUE(SegmentTriangle::PointInTriangle({0.99f, 0.99f, 0}, a, b, c));
    // The cross product of the two legs is (0, 0, 4), so a z of 1 shows that the normal is made
    // unit length.
    const SegmentTriangle::Plane plane = SegmentTriangle::PlaneFromPoints(a, b, c);
    EXPECT_FLOAT_EQ(plane.normal.z, 1.0f);
    EXPECT_FLOAT_EQ(plane.d, 0.0f);
}

TEST_F(MeshFiles, SegmentsMeetTheNearestTriangleWithAndWithoutMeshMatrices)
{
    MeshResource* plain = Load("meshes/layers.obj", kLayers);
    // The callback runs ahead of onLoad, so the attribute is already set when this mesh loads.
    MeshResource* parted = LoadMesh(meshes, tree, "meshes/layers_m.obj", kLayers, [](MeshResource* m) {
        Scriptable::SetAttributeValue(SValue(true), m, "MeshMatrices", 0);
    });
    for (MeshResource* mesh : {plain, parted}) {
        auto* instance = static_cast<MeshResourceInstance*>(mesh->CreateInstance());
        instance->onLoad();
        ExpectSegments(instance, Matrix4::Identity, mesh == plain ? "plain" : "mesh matrices");
        instance->Delete();
    }
}

TEST_F(MeshFiles, AbsoluteMatricesPlaceThePartsInTheWorldWhateverTheOwner)
{
    MeshResource* mesh = Load("meshes/layers.obj", kLayers, [](MeshResource* m) {
        Scriptable::SetAttributeValue(SValue(true), m, "MeshMatrices", 0);
    });
    auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    actor->SetPosition({10.0f, 0.0f, 0.0f});
    actor->UpdateTransform();
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(mesh)), actor, "Resource", 0);
    auto* instance = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
    ASSERT_NE(instance, nullptr);
    instance->onLoad();
    instance->Update();
    Matrix4 owner = Matrix4::Identity;
    // Matrix4 holds its translation in the last row, while the MeshMatrix below holds it in the
    // last column, m[1][3] for y.
    owner.m[3][0] = 10.0f;
    ExpectSegments(instance, owner, "owned");
    // Absolute: the matrices as they are are world matrices, the owner no longer counts; the far
    // layer moved 5 units up.
    instance->ResetMeshMatrices(true);
    ExpectSegments(instance, Matrix4::Identity, "absolute");
    // Part 1 is the file's second object, the far layer. This is a copy, so the move counts only
    // once SetMeshMatrix hands it back.
    MeshResourceInstance::MeshMatrix far = *instance->GetMeshMatrix(1);
    far.m[1][3] += 5.0f;
    instance->SetMeshMatrix(far, 1);
    float t = -1.0f;
    // The far triangle now spans y from 5 to 7, so its old spot is empty; 5 units higher it is met
    // after 2 of 4 units, t = 0.5. Starting at z = 2 keeps the near layer out of both segments.
    EXPECT_FALSE(instance->IntersectSegment({0.5f, 0.5f, 2.0f}, {0.5f, 0.5f, 6.0f}, &t));
    EXPECT_TRUE(instance->IntersectSegment({0.5f, 5.5f, 2.0f}, {0.5f, 5.5f, 6.0f}, &t));
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    actor->Delete();
}

TEST_F(MeshFiles, AScaledAndTurnedOwnerCarriesTheTrianglesAndAnUnloadedInstanceHitsNothing)
{
    MeshResource* mesh = Load("meshes/layers.obj", kLayers);
    auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    actor->SetPosition({0.0f, 1.0f, 0.0f});
    actor->SetRotation({0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)});  // a quarter turn about y
    actor->SetScale({2.0f, 2.0f, 2.0f});
    actor->UpdateTransform();
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(mesh)), actor, "Resource", 0);
    auto* instance = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
    ASSERT_NE(instance, nullptr);
    instance->onLoad();
    instance->Update();
    Matrix4 world;
    instance->GetWorldMatrix(world);
    // Row 0 is where the x axis goes. Its squared length is 2 * 2 = 4 whatever the turn.
    EXPECT_FLOAT_EQ(world.m[0][0] * world.m[0][0] + world.m[0][2] * world.m[0][2], 4.0f);
    EXPECT_NEAR(world.m[0][0], 0.0f, 1e-5f);  // turned: x runs along z
    ExpectSegments(instance, world, "turned");
    float t = -1.0f;
    // The owner takes y from 0..2 to 1..5, so y = 0.5 lies below both layers.
    EXPECT_FALSE(instance->IntersectSegment({0.5f, 0.5f, -1.0f}, {0.5f, 0.5f, 1.0f}, &t)) << "the untouched place";

    MeshResource* parted = LoadMesh(meshes, tree, "meshes/layers_m.obj", kLayers, [](MeshResource* m) {
        Scriptable::SetAttributeValue(SValue(true), m, "MeshMatrices", 0);
    });
    // The mesh itself is loaded, but onLoad is not run on this instance, so it reports no parts
    // and the query has to answer false.
    auto* unloaded = static_cast<MeshResourceInstance*>(parted->CreateInstance());
    EXPECT_FALSE(unloaded->IntersectSegment({0.5f, 0.5f, -1.0f}, {0.5f, 0.5f, 1.0f}, &t));
    EXPECT_EQ(unloaded->GetMeshCount(), 0u);
    unloaded->Delete();
    actor->Delete();
}

TEST_F(MeshFiles, AMeshWithoutGeometryHitsNothing)
{
    // No FileName is set, so the load runs without a file to take geometry from.
    auto* mesh = static_cast<MeshResource*>(meshes->GetOrCreate("MeshResource", "empty"));
    mesh->onLoad();
    auto* instance = static_cast<MeshResourceInstance*>(mesh->CreateInstance());
    instance->onLoad();
    float t = -1.0f;
    EXPECT_FALSE(instance->IntersectSegment({0, 0, -1}, {0, 0, 1}, &t));
    // The miss has to leave the caller's value as it was.
    EXPECT_EQ(t, -1.0f);
    instance->Delete();
}
