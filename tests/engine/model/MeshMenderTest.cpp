#include "engine/model/MeshMender.h"
#include "engine/model/SegmentTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Tessaly::MeshMender;
using Tessaly::Vector3;
using Tessaly::SegmentTriangle::Dot;

MeshMender::Vertex At(float x, float y, float z, float s = 0.0f, float t = 0.0f)
{
    MeshMender::Vertex v{};
    v.position = {x, y, z};
    v.s = s;
    v.t = t;
    return v;
}

struct Mended {
    std::vector<MeshMender::Vertex> vertices;
    std::vector<uint32_t> indices;
};

Mended Mend(std::vector<MeshMender::Vertex> vertices, std::vector<uint32_t> indices, bool fixWrapping = false)
{
    std::vector<uint32_t> mapping;
    MeshMender mender;
    EXPECT_TRUE(mender.Mend(vertices, indices, mapping, fixWrapping));
    EXPECT_EQ(mapping.size(), vertices.size());
    return {vertices, indices};
}

float Length(const Vector3& v)
{
    return std::sqrt(Dot(v, v));
}

// Two triangles whose face normals are 120 degrees apart, folded along the edge (0,0,0)-(1,0,0)
// and sharing its two vertices, with distinct texture coordinates so that every face vector has a
// direction.
const std::vector<MeshMender::Vertex> kFold = {At(0, 0, 0, 0, 0), At(1, 0, 0, 1, 0), At(0, 1, 0, 0, 1),
                                               At(0, -0.5f, 0.8660254f, 0, 1)};

TEST(MeshMender, ConnectedTrianglesAtASharpFoldShareTheirEdgeVertices)
{
    Mended m = Mend(kFold, {0, 1, 2, 0, 1, 3});
    ASSERT_EQ(m.vertices.size(), 4u);
    // The shared vertices carry the average of the face normals (0, 0, 1) and (0, -0.866, -0.5).
    for (uint32_t shared : {0u, 1u}) {
        const Vector3& n = m.vertices[shared].normal;
        EXPECT_NEAR(n.x, 0.0f, 1e-6f) << "vertex " << shared;
        EXPECT_NEAR(n.y, -0.8660254f, 1e-5f) << "vertex " << shared;
        EXPECT_NEAR(n.z, 0.5f, 1e-5f) << "vertex " << shared;
    }
}

TEST(MeshMender, AZeroAreaTriangleFormsAGroupOfItsOwn)
{
    // The second triangle has its third corner on the shared edge: no area, no normal.
    std::vector<MeshMender::Vertex> vertices = {At(0, 0, 0, 0, 0), At(1, 0, 0, 1, 0), At(0, 1, 0, 0, 1),
                                                At(0.5f, 0, 0, 0.5f, 0.5f)};
    Mended m = Mend(vertices, {0, 1, 2, 0, 3, 1});
    // Both ends of the shared edge are split for the degenerate triangle's group.
    ASSERT_EQ(m.vertices.size(), 6u);
    EXPECT_EQ(m.indices[0], 0u);
    EXPECT_EQ(m.indices[1], 1u);
    EXPECT_GE(m.indices[3], 4u);
    EXPECT_GE(m.indices[5], 4u);
    // The real triangle keeps its own face normal; the degenerate one's zero becomes (0, 1, 0).
    EXPECT_FLOAT_EQ(m.vertices[0].normal.z, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[m.indices[3]].normal.y, 1.0f);
}

TEST(MeshMender, VerticesAtOnePositionGroupTogetherAndKeepTheirIndices)
{
    // The fold again, but each triangle with vertices of its own.
    std::vector<MeshMender::Vertex> vertices = {kFold[0], kFold[1], kFold[2], kFold[0], kFold[1], kFold[3]};
    Mended m = Mend(vertices, {0, 1, 2, 3, 4, 5});
    ASSERT_EQ(m.vertices.size(), 6u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Both copies of the edge's ends take the group's averaged normal, not their face's.
    for (uint32_t i : {0u, 1u}) {
        const Vector3& a = m.vertices[i].normal;
        const Vector3& b = m.vertices[i + 3].normal;
        EXPECT_NEAR(a.y, b.y, 1e-6f);
        EXPECT_NEAR(a.z, b.z, 1e-6f);
        EXPECT_LT(a.z, 0.99f);
    }
}

TEST(MeshMender, AWrappedTriangleGetsAPrivateCopyOfItsSmallestCoordinate)
{
    struct Case {
        const char* name;
        float s[3];
        size_t vertexCount;
        uint32_t firstCorner;
        float copyS;
    };
    const Case cases[] = {
        {"wrap across the seam", {0.1f, 0.9f, 0.5f}, 4, 3, 1.1f},
        {"no wrap", {0.1f, 0.5f, 0.55f}, 3, 0, 0.1f},
    };
    for (const Case& c : cases) {
        std::vector<MeshMender::Vertex> vertices = {At(0, 0, 0, c.s[0], 0), At(1, 0, 0, c.s[1], 0),
                                                    At(0, 1, 0, c.s[2], 0.4f)};
        Mended m = Mend(vertices, {0, 1, 2}, true);
        ASSERT_EQ(m.vertices.size(), c.vertexCount) << c.name;
        EXPECT_EQ(m.indices[0], c.firstCorner) << c.name;
        EXPECT_FLOAT_EQ(m.vertices[m.indices[0]].s, c.copyS) << c.name;
        EXPECT_FLOAT_EQ(m.vertices[0].s, 0.1f) << c.name;
    }
}

TEST(MeshMender, IdenticalTextureCoordinatesGiveTheFallbackTangentFrame)
{
    // No texture gradient: the face tangent is zero, so the frame is built from the normal alone.
    Mended m = Mend({At(0, 0, 0, 0.5f, 0.5f), At(1, 0, 0, 0.5f, 0.5f), At(0, 1, 0, 0.5f, 0.5f)}, {0, 1, 2});
    for (const MeshMender::Vertex& v : m.vertices) {
        EXPECT_FLOAT_EQ(v.tangent.x, -1.0f);
        EXPECT_FLOAT_EQ(v.tangent.y, 0.0f);
        EXPECT_FLOAT_EQ(v.binormal.y, -1.0f);
    }
}

TEST(MeshMender, AVertexNoTriangleUsesGetsTheUpNormal)
{
    Mended m = Mend({At(0, 0, 0), At(1, 0, 0, 1, 0), At(0, 1, 0, 0, 1), At(5, 5, 5)}, {0, 1, 2});
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(m.vertices[3].normal.y, 1.0f);
    EXPECT_FLOAT_EQ(Length(m.vertices[3].tangent), 1.0f);
}

// Every mended normal is unit length with a tangent across it (made unit length by whoever
// converts the vertex), and the triangles still cover the same corners in the same order.
TEST(MeshMender, FramesAreOrthonormalAndTrianglesKeepTheirCorners)
{
    struct Case {
        const char* name;
        std::vector<MeshMender::Vertex> vertices;
        std::vector<uint32_t> indices;
        bool fixWrapping;
    };
    const Case cases[] = {
        {"tetrahedron",
         {At(0, 0, 0, 0, 0), At(1, 0, 0, 1, 0), At(0, 1, 0, 0, 1), At(0, 0, 1, 1, 1)},
         {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3},
         false},
        {"fold", kFold, {0, 1, 2, 0, 1, 3}, false},
        {"bent quad", {At(0, 0, 0, 0, 0), At(1, 0, 0, 1, 0), At(0, 1, 0, 0, 1), At(1, 1, 0.5f, 0.7f, 1)},
         {0, 1, 2, 2, 1, 3},
         false},
        {"seam", {At(0, 0, 0, 0.9f, 0), At(1, 0, 0, 0.1f, 0), At(0, 1, 0, 0.9f, 1), At(1, 1, 0, 0.1f, 1)},
         {0, 1, 2, 2, 1, 3},
         true},
    };
    for (const Case& c : cases) {
        Mended m = Mend(c.vertices, c.indices, c.fixWrapping);
        ASSERT_EQ(m.indices.size(), c.indices.size()) << c.name;
        for (size_t i = 0; i < c.indices.size(); ++i) {
            const Vector3& before = c.vertices[c.indices[i]].position;
            const Vector3& after = m.vertices[m.indices[i]].position;
            EXPECT_TRUE(before.x == after.x && before.y == after.y && before.z == after.z) << c.name << " corner " << i;
        }
        for (const MeshMender::Vertex& v : m.vertices) {
            EXPECT_NEAR(Length(v.normal), 1.0f, 1e-5f) << c.name;
            EXPECT_NEAR(Dot(v.tangent, v.normal), 0.0f, 1e-5f) << c.name;
            EXPECT_GT(Length(v.tangent), 0.1f) << c.name;
        }
    }
}

} // namespace
