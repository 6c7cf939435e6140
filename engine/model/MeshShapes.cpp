/*
 * Computes simple solids as position, texture coordinate and index lists and turns them into
 * meshes. Box, plane and pyramid come from fixed corner lists, cylinder and cone from rings of
 * vertices, and sphere and hemisphere from a subdivided octahedron in a per-thread list. The
 * single shapes pass their Build result to one shared helper, while the capsule merges three
 * finished meshes. With positive sizes and no inverted option, triangles wind so that their
 * right-hand normals point outward, or to +y for the plane.
 */
#include "engine/model/MeshShapes.h"

#include "engine/runtime/math/Matrix.h"

#include <algorithm>
#include <cmath>

namespace Tessaly::MeshShapes {

namespace {

constexpr float kInvTwoPi = 0.15915494f;

struct Corners {
    Vector3 a, b, c;
};

bool Inverted(uint32_t options)
{
    return (options & GeneratedMesh::OPTION_INVERTED) != 0;
}

// Indices are narrowed to 16 bits without a check, so a shape must stay within 65536 vertices. The
// largest one here, a sphere of 5 levels, has 8192 triangles * 3 = 24576.
void AddTriangle(Geometry& g, int a, int b, int c)
{
    g.indices.push_back(uint16_t(a));
    g.indices.push_back(uint16_t(b));
    g.indices.push_back(uint16_t(c));
}

// Texture u around the y axis, from a seam at -z.
float AroundY(float x, float z)
{
    // +z gives 0.5, +x gives 0.25 and -x gives 0.75; across -z the value jumps between 0 and 1,
    // which is why the sphere and hemisphere ask for wrap fixing.
    return 1.0f - (std::atan2(x, z) * kInvTwoPi + 0.5f);
}

// The options are stored before CreateMesh runs, so they are already set on the mesh it receives.
GeneratedMesh* Create(const Geometry& g, uint32_t options, const char* shape)
{
    auto* mesh = new GeneratedMesh;
    mesh->options = options;
    MeshGenerator::CreateMesh(*mesh, g.positions, g.indices, &g.uvs, g.fixWrapping, shape);
    return mesh;
}

// The corners' signs (x, y, z) and texture coordinates of the box's six faces, four corners each.
struct BoxCorner {
    float x, y, z, u, v;
};
constexpr float kThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;
const BoxCorner kBoxCorners[24] = {
    {-1, 1, -1, 0, 0},           {-1, 1, 1, kThird, 0},           {-1, -1, -1, 0, 0.5f},         {-1, -1, 1, kThird, 0.5f},
    {1, 1, -1, kThird, 0},       {1, 1, 1, kTwoThirds, 0},        {1, -1, -1, kThird, 0.5f},     {1, -1, 1, kTwoThirds, 0.5f},
    {-1, -1, -1, kTwoThirds, 0}, {-1, -1, 1, 1, 0},               {1, -1, -1, kTwoThirds, 0.5f}, {1, -1, 1, 1, 0.5f},
    {-1, 1, -1, 0, 0.5f},        {-1, 1, 1, kThird, 0.5f},        {1, 1, -1, 0, 1},              {1, 1, 1, kThird, 1},
    {-1, 1, 1, kThird, 0.5f},    {1, 1, 1, kTwoThirds, 0.5f},     {-1, -1, 1, kThird, 1},        {1, -1, 1, kTwoThirds, 1},
    {-1, 1, -1, kTwoThirds, 0.5f}, {1, 1, -1, 1, 0.5f},           {-1, -1, -1, kTwoThirds, 1},   {1, -1, -1, 1, 1},
};

// Pushes the midpoint out to the unit sphere. The sum is the same in either order, so two
// triangles sharing an edge get identical midpoints and no crack opens. Opposite points sum to
// zero; dividing by 1 then keeps the zero vector instead of producing NaN.
Vector3 Midpoint(const Vector3& a, const Vector3& b)
{
    Vector3 m = (a + b) * 0.5f;
    float length = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    return m * (1.0f / (length == 0.0f ? 1.0f : length));
}

// The octahedron subdivided `levels` times, in a per-thread scratch list so that a build allocates
// only its outputs.
const std::vector<Corners>& SubdividedOctahedron(int levels)
{
    // The caller gets a reference to this list, and the next call on the same thread rewrites it,
    // so finish reading before starting another sphere or hemisphere.
    thread_local std::vector<Corners> scratch;
    // Every level multiplies the 8 starting triangles by 4, so the 5 levels the callers allow need
    // 8 * 1024 = 8192 entries.
    scratch.reserve(8192);
    const float e = 0.70710677f;
    const Vector3 n{0, 0, 1}, s{0, 0, -1}, e1{e, -e, 0}, e2{e, e, 0}, e3{-e, e, 0}, e4{-e, -e, 0};
    scratch = {{n, e1, e2}, {n, e2, e3}, {n, e3, e4}, {n, e4, e1}, {s, e2, e1}, {s, e3, e2}, {s, e4, e3}, {s, e1, e4}};
    for (int level = 0; level < levels; ++level) {
        // The count is taken before the loop because the pushes below lengthen the list; the new
        // triangles must wait for the next level.
        size_t count = scratch.size();
        for (size_t i = 0; i < count; ++i) {
            // A copy, since its slot is overwritten by the middle triangle before the three corner
            // triangles are built from it. All four keep the parent's winding.
            Corners t = scratch[i];
            Vector3 ab = Midpoint(t.a, t.b), bc = Midpoint(t.b, t.c), ca = Midpoint(t.c, t.a);
            scratch[i] = {ab, bc, ca};
            scratch.push_back({t.a, ab, ca});
            scratch.push_back({ab, t.b, bc});
            scratch.push_back({bc, t.c, ca});
        }
    }
    return scratch;
}

// Rounding can leave a unit vector's y slightly beyond 1, where acos would return NaN.
float Acos(float y)
{
    return std::acos(std::clamp(y, -1.0f, 1.0f));
}

} // namespace

Geometry BuildBox(float width, float height, float depth, uint32_t options)
{
    Geometry g;
    for (const BoxCorner& c : kBoxCorners) {
        g.positions.push_back({c.x * width * 0.5f, c.y * height * 0.5f, c.z * depth * 0.5f});
        g.uvs.push_back({c.u, c.v});
    }
    for (int face = 0; face < 6; ++face) {
        int l = face * 4;
        // Faces come in opposite pairs that list their corners in the same order, so the winding
        // must alternate. Face 0 without inversion has c = 1 and gives (0, 2, 1) and (2, 3, 1);
        // face 1 has c = 0 and gives (4, 5, 6) and (6, 5, 7).
        int c = (face % 2 == 0) != Inverted(options) ? 1 : 0;
        AddTriangle(g, l, l + 1 + c, l + 2 - c);
        AddTriangle(g, l + 2, l + 1 + 2 * c, l + 3 - 2 * c);
    }
    return g;
}

Geometry BuildPlane(float width, float depth, uint32_t options)
{
    Geometry g;
    float w = width * 0.5f, d = depth * 0.5f;
    g.positions = {{-w, 0, -d}, {w, 0, -d}, {-w, 0, d}, {w, 0, d}};
    g.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    g.indices = Inverted(options) ? std::vector<uint16_t>{0, 1, 2, 3, 2, 1} : std::vector<uint16_t>{0, 2, 1, 2, 3, 1};
    return g;
}

Geometry BuildPyramid(float width, float height, float depth, uint32_t options)
{
    Geometry g;
    float w = width * 0.5f, d = depth * 0.5f;
    g.positions = {{-w, 0, d}, {w, 0, d}, {-w, 0, -d}, {w, 0, -d}, {0, height * 0.5f, 0}};
    // Dividing by width and depth puts the base corners on the diagonals whatever the proportions:
    // the first is atan2(-0.5, 0.5), about -0.785. So u is an angle in radians, and v runs from 0
    // at the base to 0.5 at the apex.
    for (const Vector3& p : g.positions)
        g.uvs.push_back({std::atan2(p.x / width, p.z / depth), p.y / height});
    g.indices = Inverted(options)
                    ? std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 0, 4, 1, 1, 4, 3, 3, 4, 2, 2, 4, 0}
                    : std::vector<uint16_t>{0, 2, 1, 1, 2, 3, 0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4};
    return g;
}

Geometry BuildCylinder(float bottomRadius, float topRadius, float height, uint8_t segments, uint32_t options)
{
    Geometry g;
    const int n = std::clamp(int(segments), 3, 64);
    const float step = 6.283181f / float(n);
    // Four rings of n vertices: top cap, bottom cap, side top, side bottom. Caps and sides repeat
    // the same positions because their texture coordinates differ. The angle keeps growing over
    // the rings, one full turn for each.
    for (int k = 0; k < 4 * n; ++k) {
        int ring = k / n;
        bool bottom = ring % 2 == 1;
        float radius = bottom ? bottomRadius : topRadius;
        Vector3 p{std::cos(step * float(k)) * radius, bottom ? 0.0f : height, std::sin(step * float(k)) * radius};
        g.positions.push_back(p);
        // Side vertices take v from 0.125 at the bottom to 0.875 at the top; cap vertices map the
        // disc onto the full texture square.
        if (ring >= 2)
            g.uvs.push_back({AroundY(p.x, p.z), p.y / height * 0.75f + 0.125f});
        else if (radius == 0.0f)
            g.uvs.push_back({0.5f, 0.5f});  // a ring shrunk to a point (the cone's top cap)
        else
            g.uvs.push_back({(p.x / radius + 1.0f) * 0.5f, (p.z / radius + 1.0f) * 0.5f});
    }
    // The cap centres follow the rings, top at index 4n and bottom at 4n + 1.
    g.positions.push_back({0, height, 0});
    g.positions.push_back({0, 0, 0});
    g.uvs.push_back({0.5f, 0.5f});
    g.uvs.push_back({0.5f, 0.5f});
    const bool inverted = Inverted(options);
    for (int j = 0; j < 2 * n; ++j) {
        bool top = j < n;
        int centre = top ? 4 * n : 4 * n + 1;
        // Wraps within the cap's own ring: with n = 3, j = 2 goes back to 0 and j = 5 goes back to
        // 3.
        int next = (j + 1) % n == 0 ? j + 1 - n : j + 1;
        if (top != inverted)
            AddTriangle(g, centre, next, j);
        else
            AddTriangle(g, centre, j, next);
    }
    for (int j = 0; j < n; ++j) {
        int t0 = 2 * n + j, b0 = 3 * n + j;
        int t1 = 2 * n + (j + 1) % n, b1 = 3 * n + (j + 1) % n;
        if (inverted) {
            AddTriangle(g, t0, b0, t1);
            AddTriangle(g, b0, b1, t1);
        } else {
            AddTriangle(g, t0, t1, b0);
            AddTriangle(g, b0, t1, b1);
        }
    }
    return g;
}

Geometry BuildSphere(float radius, uint8_t levels, uint32_t options)
{
    Geometry g;
    g.fixWrapping = true;
    // The upper limit also protects the 16-bit indices: a sixth level would need 32768 * 3 = 98304
    // vertices.
    const std::vector<Corners>& triangles = SubdividedOctahedron(std::clamp(int(levels), 1, 5));
    g.positions.reserve(triangles.size() * 3);
    g.uvs.reserve(triangles.size() * 3);
    g.indices.reserve(triangles.size() * 3);
    for (const Corners& t : triangles)
        for (const Vector3& p : {t.a, t.b, t.c}) {
            // Texture coordinates are taken while p is still a unit vector, as Acos expects. The
            // factor is 1/pi, so v is 0 at +y and 1 at -y.
            g.uvs.push_back({AroundY(p.x, p.z), Acos(p.y) * 0.31830987f});
            g.positions.push_back(p * radius);
        }
    for (int t = 0; t < int(triangles.size()); ++t)
        if (Inverted(options))
            AddTriangle(g, 3 * t, 3 * t + 2, 3 * t + 1);
        else
            AddTriangle(g, 3 * t, 3 * t + 1, 3 * t + 2);
    return g;
}

Geometry BuildHemisphere(uint8_t levels, const Matrix4* transform, float radius, uint32_t options)
{
    Geometry g;
    g.fixWrapping = true;
    int level = levels == 0 ? 1 : std::min(int(levels), 5);
    int t = 0;
    for (const Corners& c : SubdividedOctahedron(level)) {
        // Rim corners have z exactly 0, since midpoints of rim edges stay there, so this keeps
        // precisely the +z half: 4 * 4^level triangles, 64 at level 2.
        if (c.a.z < 0.0f || c.b.z < 0.0f || c.c.z < 0.0f)
            continue;
        for (const Vector3& corner : {c.a, c.b, c.c}) {
            // Swapping y and z turns the dome from +z to +y but also mirrors it, so the index
            // orders below are the reverse of the sphere's.
            Vector3 p{corner.x, corner.z, corner.y};
            // The angle from the pole only reaches pi/2 here; the factor 2/pi stretches v to 0 at
            // the pole and 1 at the rim.
            g.uvs.push_back({AroundY(p.x, p.z), Acos(p.y) * 0.63661975f});
            p = p * radius;
            if (transform)
                Matrix4::TransformPoint(*transform, p, p);
            g.positions.push_back(p);
        }
        if (Inverted(options))
            AddTriangle(g, 3 * t, 3 * t + 1, 3 * t + 2);
        else
            AddTriangle(g, 3 * t, 3 * t + 2, 3 * t + 1);
        // Counts kept triangles only, so 3 * t matches the vertices pushed so far.
        ++t;
    }
    return g;
}

GeneratedMesh* CreateBox(float width, float height, float depth, uint32_t options)
{
    return Create(BuildBox(width, height, depth, options), options, "box");
}

GeneratedMesh* CreatePlane(float width, float depth, uint32_t options)
{
    return Create(BuildPlane(width, depth, options), options, "plane");
}

GeneratedMesh* CreatePyramid(float width, float height, float depth, uint32_t options)
{
    return Create(BuildPyramid(width, height, depth, options), options, "pyramid");
}

GeneratedMesh* CreateCylinder(float bottomRadius, float topRadius, float height, uint8_t segments, uint32_t options)
{
    return Create(BuildCylinder(bottomRadius, topRadius, height, segments, options), options, "cylinder");
}

GeneratedMesh* CreateCone(float radius, float height, uint8_t segments, uint32_t options)
{
    return Create(BuildCylinder(radius, 0.0f, height, segments, options), options, "cone");
}

GeneratedMesh* CreateSphere(float radius, uint8_t levels, uint32_t options)
{
    return Create(BuildSphere(radius, levels, options), options, "sphere");
}

GeneratedMesh* CreateHemisphere(uint8_t levels, const Matrix4* transform, float radius, uint32_t options)
{
    return Create(BuildHemisphere(levels, transform, radius, options), options, "hemisphere");
}

GeneratedMesh* CreateCapsule(float radius, float height, uint8_t segments, uint32_t options)
{
    // Negating both y and z is a half turn about x, not a mirror, so the lower dome keeps its
    // winding while pointing to -y.
    Matrix4 flip = Matrix4::Identity;
    flip.m[1][1] = -1.0f;
    flip.m[2][2] = -1.0f;
    Matrix4 lift = Matrix4::Identity;
    // The translation sits in row 3. Lifting by height sets the upper rim on the cylinder's top,
    // so the capsule spans y from -radius to height + radius.
    lift.m[3][1] = height;
    GeneratedMesh* body = CreateCylinder(radius, radius, height, segments, options);
    GeneratedMesh* bottom = CreateHemisphere(2, &flip, radius, options);
    GeneratedMesh* top = CreateHemisphere(2, &lift, radius, options);
    GeneratedMesh* lower = MeshGenerator::MergeMeshes(*body, *bottom);
    GeneratedMesh* capsule = lower ? MeshGenerator::MergeMeshes(*lower, *top) : nullptr;
    for (GeneratedMesh* part : {body, bottom, top, lower})
        GeneratedMesh::Release(part);
    // If either merge gives nothing, the caller still receives a mesh, one with no geometry built
    // into it and just the options set.
    if (!capsule) {
        capsule = new GeneratedMesh;
        capsule->options = options;
    }
    return capsule;
}

} // namespace Tessaly::MeshShapes
