// Rotations as quaternions (x, y, z, w), w the scalar part: building them from Euler angles,
// directions and matrices, reading angles back, composing and blending them.
#pragma once
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

struct Matrix3;
struct Matrix4;

// Euler angles are (yaw, pitch, roll) in degrees, applied roll about Z, then pitch about X, then
// yaw about Y. Every other angle is in radians.
struct Quaternion {
    float x, y, z, w;

    static const Quaternion Identity;

    // q / |q| over all four components; a zero quaternion stays zero.
    static void Normalize(Quaternion& q)
    {
        float length = Math::Sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        float s = length == 0.0f ? 1.0f : 1.0f / length;
        q = {q.x * s, q.y * s, q.z * s, q.w * s};
    }

    // out = the rotation a followed by b: ToMatrix(out) == ToMatrix(a) * ToMatrix(b).
    // out may be a or b.
    static void Multiply(const Quaternion& a, const Quaternion& b, Quaternion& out)
    {
        Quaternion r;
        r.x = a.x * b.w + b.x * a.w + a.z * b.y - a.y * b.z;
        r.y = a.y * b.w + b.y * a.w + a.x * b.z - a.z * b.x;
        r.z = a.z * b.w + b.z * a.w + a.y * b.x - a.x * b.y;
        r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
        out = r;
    }

    // Component-wise a + (b - a) t, negated when a . b is negative (or not a number). Neither
    // normalised nor turned toward the shorter arc.
    static void Lerp(const Quaternion& a, const Quaternion& b, float t, Quaternion& out)
    {
        float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        float sign = dot >= 0.0f ? 1.0f : -1.0f;
        out = {sign * (a.x + (b.x - a.x) * t), sign * (a.y + (b.y - a.y) * t),
               sign * (a.z + (b.z - a.z) * t), sign * (a.w + (b.w - a.w) * t)};
    }

    // Rotation by roll about Z, then pitch about X, then yaw about Y (degrees).
    static void FromEuler(float yaw, float pitch, float roll, Quaternion& out);

    // Reads angles (degrees) back from the rotation matrix of q; null outputs are skipped.
    // Yaw is the Y rotation of FromEuler; pitch reads the Z rotation and roll the X rotation,
    // both with their sign turned, so only a rotation about Y alone reads back unchanged.
    static void GetEulerAngles(const Quaternion& q, float* pitch, float* yaw, float* roll);

    // Keep the two other angles as GetEulerAngles reads them and rebuild q with FromEuler.
    static void SetYaw(Quaternion& q, float yaw);
    static void SetPitch(Quaternion& q, float pitch);
    static void SetRoll(Quaternion& q, float roll);

    // Rotation turning the forward axis (0, 0, 1) to the unit direction d, without roll.
    // Straight up or down gives no turn: (0, 0, 0, 1), or (0, 0, 0, -1) for down.
    static void FromDirection(const Vector3& d, Quaternion& out);

    // Rotation matrix of q; row 3 = (0, 0, 0, 1) and column 3 of rows 0 to 2 is 0.
    static void ToMatrix(const Quaternion& q, Matrix4& out);

    // Quaternion of a pure rotation (the upper-left 3 x 3 of a Matrix4); not normalised.
    static void FromMatrix(const Matrix4& m, Quaternion& out);
    static void FromMatrix3(const Matrix3& m, Quaternion& out);

    // Rotation whose forward axis is forward and whose up axis is up (both normalised here;
    // they should be perpendicular, up is not corrected).
    static void FromDirections(const Vector3& forward, const Vector3& up, Quaternion& out);

    // q becomes the rotation whose forward and up axes are the linear blends (by t) of the
    // axes of q and r.
    static void InterpolateAxes(Quaternion& q, const Quaternion& r, float t);
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

} // namespace Tessaly
