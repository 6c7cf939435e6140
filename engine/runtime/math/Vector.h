// Plain two-, three- and four-component float vectors (points, directions, sizes) and the few
// operations every subsystem shares on them.
#pragma once
#include "engine/runtime/math/MathScalar.h"

namespace Tessaly {

struct Vector2 {
    float x, y;

    // out = v / |v|; a zero vector stays zero.
    static void Normalize(const Vector2& v, Vector2& out)
    {
        float length = Math::Sqrt(v.x * v.x + v.y * v.y);
        float s = length == 0.0f ? 1.0f : 1.0f / length;
        out = {v.x * s, v.y * s};
    }
    // A ground-plane direction (x, z stored as x, y) made unit length in place; zero stays zero.
    static void NormalizeXZ(Vector2& v) { Normalize(v, v); }

    // Angle in radians from unit direction a to unit direction b, in [-pi, pi]: positive when
    // the turn is counter-clockwise, otherwise negative (so equal directions give -0 and
    // opposite ones -pi).
    static float SignedAngle(const Vector2& a, const Vector2& b)
    {
        float d = a.x * b.x + a.y * b.y;
        if (d < -1.0f) d = -1.0f;
        if (d > 1.0f) d = 1.0f;
        float angle = std::acos(d);
        float cross = a.x * b.y - a.y * b.x;
        return cross > 0.0f ? angle : -angle;
    }

    // Sector of w relative to v: 0 ahead, 4 behind, 2 and 6 to either side. When the along and
    // across parts are equal in size, ahead/behind wins.
    static int Quadrant(const Vector2& v, const Vector2& w)
    {
        float along = v.x * w.x + v.y * w.y;
        float across = v.y * w.x - v.x * w.y;
        if (Math::Abs(along) >= Math::Abs(across)) return along >= 0.0f ? 0 : 4;
        return across >= 0.0f ? 2 : 6;
    }
};

struct Vector3 {
    float x, y, z;

    // out = v / |v|; a zero vector stays zero.
    static void Normalize(const Vector3& v, Vector3& out)
    {
        float length = Math::Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        float s = length == 0.0f ? 1.0f : 1.0f / length;
        out = {v.x * s, v.y * s, v.z * s};
    }
    static void Normalize(Vector3& v) { Normalize(v, v); }
    // Every component exactly zero.
    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
};

struct Vector4 {
    float x, y, z, w;
};

inline Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
inline Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
inline Vector2 operator*(const Vector2& v, float s) { return {v.x * s, v.y * s}; }
inline Vector2 operator*(float s, const Vector2& v) { return v * s; }

inline Vector3 operator+(const Vector3& a, const Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 operator-(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 operator*(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

inline Vector4 operator+(const Vector4& a, const Vector4& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vector4 operator-(const Vector4& a, const Vector4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vector4 operator*(const Vector4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
inline Vector4 operator*(float s, const Vector4& v) { return v * s; }

// True only when every component is equal.
inline bool SameValue(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool SameValue(const Vector4& a, const Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace Tessaly
