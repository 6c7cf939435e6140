// Axis-aligned boxes kept as a pair of Vector3 corners (min, max), and the tests the engine makes
// with them: points, segments, other boxes, distances and clip out-codes.
#pragma once
#include "engine/runtime/math/Vector.h"

namespace Tessaly {
struct Matrix4;
}

namespace Tessaly::BoundingBox {

// A box grown from points starts inverted at these corners; a box never grown keeps them.
inline constexpr Vector3 kEmptyMin{100000.0f, 100000.0f, 100000.0f};
inline constexpr Vector3 kEmptyMax{-100000.0f, -100000.0f, -100000.0f};

// Out-code bits of a point against a box centred on the origin (strict comparisons: a point on
// a face sets no bit).
enum OutCodeBit : int {
    kBelowMinX = 1,
    kBelowMinY = 2,
    kBelowMinZ = 4,
    kAboveMaxX = 8,
    kAboveMaxY = 16,
    kAboveMaxZ = 32,
};

// The box of `count` packed points, grown from the empty corners (so min never exceeds 100000
// and max never falls below -100000). Written also when count is 0.
void FromPoints(int count, const Vector3* points, Vector3& min, Vector3& max);

// The same over points `stride` bytes apart, such as vertex positions at the start of each
// vertex. With count 0 nothing is written.
void FromStridedPoints(int stride, int count, const void* first, Vector3& min, Vector3& max);

// Corner k takes x from max when bit 0 of k is set, y when bit 1 is set, z when bit 2 is set.
void GetCorners(const Vector3& min, const Vector3& max, Vector3 corners[8]);

// The corners of GetCorners, each through m as Matrix4::TransformPoint takes it: the same sums in
// the same order give the same bits, but each product is made once for the corners sharing it.
void GetTransformedCorners(const Matrix4& m, const Vector3& min, const Vector3& max, Vector3 corners[8]);

// min <= p <= max on every axis (faces and corners count as inside).
bool Contains(const Vector3& p, const Vector3& min, const Vector3& max);

// True when a corner of either box lies inside the other. Boxes that only touch intersect; two
// boxes crossing without holding each other's corners (like a plus sign) do not.
bool Intersects(const Vector3& minA, const Vector3& maxA, const Vector3& minB,
                const Vector3& maxB);

// Whether the segment p0 -> p1 meets the box. On a hit, *t (when given) receives the entry
// parameter in [0, 1] (0 when p0 is inside); on a miss *t is left alone.
bool IntersectSegment(const Vector3& min, const Vector3& max, const Vector3& p0,
                      const Vector3& p1, float* t = nullptr);

// The OutCodeBit set of p against the box with half-extent e centred on the origin.
int OutCode(const Vector3& e, const Vector3& p);

} // namespace Tessaly::BoundingBox

namespace Tessaly::AABB {

// Squared distance from p to the nearest point of the box; 0 inside.
float DistanceSquared(const Vector3& p, const Vector3& min, const Vector3& max);

} // namespace Tessaly::AABB
