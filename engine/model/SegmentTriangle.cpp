/*
 * Tests a segment against a triangle in two stages: its line is cut with the triangle's plane,
 * then the meeting point is weighed against the corners. Winding does not matter, since a flipped
 * normal changes the sign of both terms of t's division.
 */
#include "engine/model/SegmentTriangle.h"

#include <cmath>

namespace Tessaly::SegmentTriangle {

Plane PlaneFromPoints(const Vector3& a, const Vector3& b, const Vector3& c)
{
    Plane plane;
    Vector3::Normalize(Cross(b - a, c - a), plane.normal);
    plane.d = -Dot(plane.normal, a);
    return plane;
}

bool IntersectPlane(const Plane& plane, const Vector3& start, const Vector3& end, Vector3& point, float& t)
{
    const Vector3 direction = end - start;
    const float along = Dot(plane.normal, direction);
    // Also catches a triangle without area, whose normal is zero.
    if (along == 0.0f)
        return false;
    // With normal (0,0,1), d = -2 and z running from 0 to 4, t = 2/4 = 0.5.
    t = -(Dot(plane.normal, start) + plane.d) / along;
    if (!std::isfinite(t))
        return false;
    point = start + direction * t;
    return true;
}

bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 toC = c - a;
    const Vector3 toB = b - a;
    const Vector3 toP = p - a;
    const float cc = Dot(toC, toC);
    const float cb = Dot(toC, toB);
    const float cp = Dot(toC, toP);
    const float bb = Dot(toB, toB);
    const float bp = Dot(toB, toP);
    const float denominator = cc * bb - cb * cb;
    if (denominator == 0.0f)
        return false;
    // u weighs c and v weighs b: for a (0,0,0), b (1,0,0), c (0,1,0), the point (0.25,0.5,0) gives
    // u = 0.5, v = 0.25.
    const float u = (bb * cp - cb * bp) / denominator;
    const float v = (cc * bp - cb * cp) / denominator;
    return u > 0.0f && v > 0.0f && u + v < 1.0f;
}

bool IntersectTriangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& start,
                       const Vector3& end, float& t)
{
    Vector3 point;
    float along = 0.0f;
    if (!IntersectPlane(PlaneFromPoints(a, b, c), start, end, point, along))
        return false;
    if (along < 0.0f || along > 1.0f || !PointInTriangle(point, a, b, c))
        return false;
    // Written only here, so a miss leaves the caller's t untouched.
    t = along;
    return true;
}

} // namespace Tessaly::SegmentTriangle
