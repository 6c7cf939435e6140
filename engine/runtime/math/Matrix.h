// Row-major 3 x 3 and 4 x 4 float matrices. Points are row vectors (p' = p * M), a Matrix4
// keeps its translation in row 3, and applying A then B is the product A * B.
#pragma once
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

struct Quaternion;

struct Matrix3 {
    float m[3][3];  // m[row][column]

    // The rotation matrix of q: its rows are the rotated X, Y and Z axes.
    static void FromQuaternion(const Quaternion& q, Matrix3& out);
};

// Every row is one 4-wide SIMD register, loaded and stored with aligned moves, so every
// Matrix4 lies on a 16-byte boundary.
struct alignas(16) Matrix4 {
    float m[4][4];  // m[row][column]

    static const Matrix4 Identity;

    // out = a * b; out may be a or b.
    static void Multiply(const Matrix4& a, const Matrix4& b, Matrix4& out);

    // x = x * this, in place.
    void Transform(Matrix4& x) const { Multiply(x, *this, x); }

    // out = [p 1] * m, divided by the resulting w (no check for w = 0). out may be p. Inline:
    // bounding-box corners go through it eight at a time on every moved object.
    static void TransformPoint(const Matrix4& m, const Vector3& p, Vector3& out)
    {
        const float(&e)[4][4] = m.m;
        const float x = p.x * e[0][0] + p.y * e[1][0] + p.z * e[2][0] + e[3][0];
        const float y = p.x * e[0][1] + p.y * e[1][1] + p.z * e[2][1] + e[3][1];
        const float z = p.x * e[0][2] + p.y * e[1][2] + p.z * e[2][2] + e[3][2];
        const float w = p.x * e[0][3] + p.y * e[1][3] + p.z * e[2][3] + e[3][3];
        const float f = 1.0f / w;
        out = {x * f, y * f, z * f};
    }

    // The rotation of q with translation t in row 3.
    static void FromRotationTranslation(const Quaternion& q, const Vector3& t, Matrix4& out);

    // Scale, then rotation, then translation: S * R with t in row 3.
    static void Compose(const Vector3& scale, const Quaternion& q, const Vector3& t, Matrix4& out);

    // this = this^-1. The determinant's reciprocal is a refined estimate (about 22 bits); a
    // singular matrix is not detected and yields non-finite elements.
    void Invert();

    // this = src^-1.
    void SetInverse(const Matrix4& src)
    {
        *this = src;
        Invert();
    }
};

inline constexpr Matrix4 Matrix4::Identity{{{1.0f, 0.0f, 0.0f, 0.0f},
                                            {0.0f, 1.0f, 0.0f, 0.0f},
                                            {0.0f, 0.0f, 1.0f, 0.0f},
                                            {0.0f, 0.0f, 0.0f, 1.0f}}};

} // namespace Tessaly
