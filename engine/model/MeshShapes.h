// The shape builders of the mesh generator: box, plane, pyramid, cylinder, cone, sphere,
// hemisphere and capsule. Each Build function answers the shape's triangles before mending (the
// layout the mesh primitives rely on: vertex order, texture coordinates, windings); each Create
// function turns them into a new GeneratedMesh through MeshGenerator::CreateMesh, owned by the
// caller. Options: GeneratedMesh::OPTION_INVERTED reverses every triangle's corner order; the
// full vertex format is always built.
#pragma once
#include "engine/model/MeshGenerator.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

struct Matrix4;

namespace MeshShapes {

struct Geometry {
    std::vector<Vector3> positions;
    std::vector<Vector2> uvs;
    std::vector<uint16_t> indices;
    // Whether the mender repairs texture coordinates that wrap around a seam.
    bool fixWrapping = false;
};

// Six faces of four vertices on a 3 x 2 texture atlas.
Geometry BuildBox(float width, float height, float depth, uint32_t options);
// Four vertices in the y = 0 plane.
Geometry BuildPlane(float width, float depth, uint32_t options);
// A square base on y = 0 and the apex at half the height.
Geometry BuildPyramid(float width, float height, float depth, uint32_t options);
// Segments clamped to 3..64; a top radius of 0 makes a cone.
Geometry BuildCylinder(float bottomRadius, float topRadius, float height, uint8_t segments, uint32_t options);
// An octahedron subdivided `levels` times (clamped to 1..5), every triangle with its own vertices.
Geometry BuildSphere(float radius, uint8_t levels, uint32_t options);
// The upper half of the subdivided octahedron (levels 0 means 1, at most 5), pointing to +y with
// its rim on y = 0, scaled and then, with a matrix, transformed.
Geometry BuildHemisphere(uint8_t levels, const Matrix4* transform, float radius, uint32_t options);

GeneratedMesh* CreateBox(float width, float height, float depth, uint32_t options);
GeneratedMesh* CreatePlane(float width, float depth, uint32_t options);
GeneratedMesh* CreatePyramid(float width, float height, float depth, uint32_t options);
GeneratedMesh* CreateCylinder(float bottomRadius, float topRadius, float height, uint8_t segments, uint32_t options);
GeneratedMesh* CreateCone(float radius, float height, uint8_t segments, uint32_t options);
GeneratedMesh* CreateSphere(float radius, uint8_t levels, uint32_t options);
GeneratedMesh* CreateHemisphere(uint8_t levels, const Matrix4* transform, float radius, uint32_t options);
// A cylinder with a dome of 2 levels under its base and one on its top.
GeneratedMesh* CreateCapsule(float radius, float height, uint8_t segments, uint32_t options);

} // namespace MeshShapes
} // namespace Tessaly
