/*
 * Sorts the point into a region by the signs of six dot products, testing corners and edges first
 * and returning at the first match, so that only a point over the face reaches the barycentric
 * weights.
 */
#include "engine/runtime/math/TriangleDistance.h"

namespace Tessaly {

namespace {

float Dot(const Vector3& u, const Vector3& v)
{
    return u.x * v.x + u.y * v.y + u.z * v.z;
}

float SquaredLength(const Vector3& v)
{
    return Dot(v, v);
}

} // namespace

float SquaredDistanceToTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return SquaredLength(ap);  // corner a
    const Vector3 bp = p - b;
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return SquaredLength(bp);  // corner b
    // Scaled barycentric weight of corner c; zero or less means the projection lies on or beyond
    // edge ab. vb and va do the same for b and a.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float v = d1 / (d1 - d3);  // edge ab
        return SquaredLength(ap - ab * v);
    }
    const Vector3 cp = p - c;
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return SquaredLength(cp);  // corner c
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float w = d2 / (d2 - d6);  // edge ac
        return SquaredLength(ap - ac * w);
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        // With a (0,0,0), b (4,0,0), c (0,4,0) and p (3,3,0), both differences are 16, so w is
        // 0.5, the nearest point is (2,2,0) and the result is 2.
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));  // edge bc
        return SquaredLength(bp - (c - b) * w);
    }
    // Inside the face: the projection by barycentric weights.
    const float total = va + vb + vc;
    if (total == 0.0f)
        return SquaredLength(ap);
    const float v = vb / total, w = vc / total;
    return SquaredLength(ap - ab * v - ac * w);
}

} // namespace Tessaly
