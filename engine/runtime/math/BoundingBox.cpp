#include "engine/runtime/math/BoundingBox.h"

#include "engine/runtime/math/Matrix.h"

#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

void GetTransformedCorners(const Matrix4& m, const Vector3& min, const Vector3& max, Vector3 corners[8])
{
    const float(&e)[4][4] = m.m;
#if defined(__SSE__)
    // Row r times min (index 0) or max (index 1) on axis r, all four columns at once; each lane
    // adds as TransformPoint's sum does, in the same order, and divides exactly.
    const __m128 x[2] = {_mm_mul_ps(_mm_set1_ps(min.x), _mm_load_ps(e[0])),
                         _mm_mul_ps(_mm_set1_ps(max.x), _mm_load_ps(e[0]))};
    const __m128 y[2] = {_mm_mul_ps(_mm_set1_ps(min.y), _mm_load_ps(e[1])),
                         _mm_mul_ps(_mm_set1_ps(max.y), _mm_load_ps(e[1]))};
    const __m128 z[2] = {_mm_mul_ps(_mm_set1_ps(min.z), _mm_load_ps(e[2])),
                         _mm_mul_ps(_mm_set1_ps(max.z), _mm_load_ps(e[2]))};
    const __m128 row3 = _mm_load_ps(e[3]);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 sums[8];
    __m128 wIsOne = _mm_cmpeq_ps(one, one);
    for (int k = 0; k < 8; ++k) {
        sums[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(x[k & 1], y[(k >> 1) & 1]), z[(k >> 2) & 1]), row3);
        wIsOne = _mm_and_ps(wIsOne, _mm_cmpeq_ps(sums[k], one));
    }
    // Where every w is exactly 1 (an affine matrix and a finite box), the divide by it would give
    // the sums' own bits: the eight divides are left out.
    const bool divide = (_mm_movemask_ps(wIsOne) & 8) == 0;
    for (int k = 0; k < 8; ++k) {
        alignas(16) float out[4];
        if (divide) {
            const __m128 w = _mm_shuffle_ps(sums[k], sums[k], _MM_SHUFFLE(3, 3, 3, 3));
            _mm_store_ps(out, _mm_mul_ps(sums[k], _mm_div_ps(one, w)));
        } else {
            _mm_store_ps(out, sums[k]);
        }
        corners[k] = {out[0], out[1], out[2]};
    }
#else
    // x[i][c]: the x of min (i = 0) or max (i = 1) times column c of row 0; y and z likewise.
    float x[2][4];
    float y[2][4];
    float z[2][4];
    for (int c = 0; c < 4; ++c) {
        x[0][c] = min.x * e[0][c];
        x[1][c] = max.x * e[0][c];
        y[0][c] = min.y * e[1][c];
        y[1][c] = max.y * e[1][c];
        z[0][c] = min.z * e[2][c];
        z[1][c] = max.z * e[2][c];
    }
    for (int k = 0; k < 8; ++k) {
        const float* px = x[k & 1];
        const float* py = y[(k >> 1) & 1];
        const float* pz = z[(k >> 2) & 1];
        const float f = 1.0f / (px[3] + py[3] + pz[3] + e[3][3]);
        corners[k] = {(px[0] + py[0] + pz[0] + e[3][0]) * f, (px[1] + py[1] + pz[1] + e[3][1]) * f,
                      (px[2] + py[2] + pz[2] + e[3][2]) * f};
    }
#endif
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
