#include "engine/runtime/math/BoundingBox.h"

#include <cstring>

namespace Tessaly::BoundingBox {
namespace {

void Grow(const Vector3& p, Vector3& min, Vector3& max)
{
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.z > max.z) max.z = p.z;
}

// Vertex positions need not be float-aligned when the stride is odd, so they are copied out.
Vector3 ReadPoint(const unsigned char* at)
{
    Vector3 p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

float Axis(const Vector3& v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

} // namespace

void FromPoints(int count, const Vector3* points, Vector3& min, Vector3& max)
{
    Vector3 lo = kEmptyMin;
    Vector3 hi = kEmptyMax;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Grow(points[i], lo, hi);
        Grow(points[i + 1], lo, hi);
        Grow(points[i + 2], lo, hi);
        Grow(points[i + 3], lo, hi);
    }
    for (; i < count; ++i) Grow(points[i], lo, hi);
    min = lo;
    max = hi;
}

void FromStridedPoints(int stride, int count, const void* first, Vector3& min, Vector3& max)
{
    if (count <= 0) return;
    const auto* at = static_cast<const unsigned char*>(first);
    const std::ptrdiff_t step = stride;
    Vector3 lo = kEmptyMin;
    Vector3 hi = kEmptyMax;
    int i = 0;
    for (; i + 4 <= count; i += 4, at += 4 * step) {
        Grow(ReadPoint(at), lo, hi);
        Grow(ReadPoint(at + step), lo, hi);
        Grow(ReadPoint(at + 2 * step), lo, hi);
        Grow(ReadPoint(at + 3 * step), lo, hi);
    }
    for (; i < count; ++i, at += step) Grow(ReadPoint(at), lo, hi);
    min = lo;
    max = hi;
}

void GetCorners(const Vector3& min, const Vector3& max, Vector3 corners[8])
{
    for (int k = 0; k < 8; ++k) {
        corners[k] = {(k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z};
    }
}

bool Contains(const Vector3& p, const Vector3& min, const Vector3& max)
{
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z &&
           p.z <= max.z;
}

bool Intersects(const Vector3& minA, const Vector3& maxA, const Vector3& minB,
                const Vector3& maxB)
{
    Vector3 corners[8];
    GetCorners(minB, maxB, corners);
    for (const Vector3& c : corners) {
        if (Contains(c, minA, maxA)) return true;
    }
    GetCorners(minA, maxA, corners);
    for (const Vector3& c : corners) {
        if (Contains(c, minB, maxB)) return true;
    }
    return false;
}

// Clips the segment, moved so the box is centred on the origin, against the faces its end points
// lie beyond. Only those faces divide, and their direction component is never zero there.
bool IntersectSegment(const Vector3& min, const Vector3& max, const Vector3& p0,
                      const Vector3& p1, float* t)
{
    Vector3 e = (max - min) * 0.5f;
    Vector3 centre = (min + max) * 0.5f;
    Vector3 d0 = p0 - centre;
    Vector3 d1 = p1 - centre;
    int code0 = OutCode(e, d0);
    int code1 = OutCode(e, d1);
    if (code0 & code1) return false;

    Vector3 dir = d1 - d0;
    float tmin = 0.0f;
    float tmax = 1.0f;
    for (int face = 0; face < 6; ++face) {
        int bit = 1 << face;
        if (!((code0 | code1) & bit)) continue;
        int i = face % 3;
        float s = face < 3 ? 1.0f : -1.0f;
        float u = (-Axis(d0, i) - Axis(e, i) * s) / Axis(dir, i);
        if (code0 & bit) {
            if (u >= tmin) tmin = u;
        } else if (u <= tmax) {
            tmax = u;
        }
    }
    if (tmax < tmin) return false;
    if (t) *t = tmin;
    return true;
}

int OutCode(const Vector3& e, const Vector3& p)
{
    int code = 0;
    if (p.x < -e.x) code |= kBelowMinX;
    if (p.y < -e.y) code |= kBelowMinY;
    if (p.z < -e.z) code |= kBelowMinZ;
    if (p.x > e.x) code |= kAboveMaxX;
    if (p.y > e.y) code |= kAboveMaxY;
    if (p.z > e.z) code |= kAboveMaxZ;
    return code;
}

} // namespace Tessaly::BoundingBox

namespace Tessaly::AABB {
namespace {

float AxisGap(float p, float min, float max)
{
    float nearest = p < min ? min : (p > max ? max : p);
    return p - nearest;
}

} // namespace

float DistanceSquared(const Vector3& p, const Vector3& min, const Vector3& max)
{
    float dx = AxisGap(p.x, min.x, max.x);
    float dy = AxisGap(p.y, min.y, max.y);
    float dz = AxisGap(p.z, min.z, max.z);
    return dx * dx + dy * dy + dz * dz;
}

} // namespace Tessaly::AABB
