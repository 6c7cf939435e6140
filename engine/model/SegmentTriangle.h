// The segment-triangle test that mesh segment tests (and whoever reads a mesh's triangles) share:
// the plane through three points, where a segment's line meets it, and the strict barycentric test
// (edges and corners are not inside). A hit needs the meeting point between the segment's ends.
#pragma once
#include "engine/runtime/math/Vector.h"

namespace Tessaly::SegmentTriangle {

struct Plane {
    Vector3 normal;
    float d;
};

inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The plane through a, b, c: its normal is (b - a) x (c - a) normalised (a zero normal stays
// zero), d = -normal . a.
Plane PlaneFromPoints(const Vector3& a, const Vector3& b, const Vector3& c);

// The parameter t at which the line start -> end meets the plane, and the point there. False when
// the line runs parallel to the plane (no finite t).
bool IntersectPlane(const Plane& plane, const Vector3& start, const Vector3& end, Vector3& point, float& t);

// Strict barycentric test of a point of the triangle's plane: u > 0, v > 0, u + v < 1.
bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);

// Whether the segment start -> end crosses the triangle's inside; on a hit t (0 to 1 from start)
// is written. A meeting point before start or past end is no hit.
bool IntersectTriangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& start,
                       const Vector3& end, float& t);

} // namespace Tessaly::SegmentTriangle
