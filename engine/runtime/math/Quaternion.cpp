/*
 * Builds quaternions from Euler angles in degrees, directions and rotation matrices, and reads
 * angles and axes back out. Angles become half-angle quaternions, one per axis, that FromEuler
 * multiplies together; GetEulerAngles goes through a Matrix3 instead. Matrices and forward/up
 * pairs all end in FromMatrix3, which InterpolateAxes also reaches through FromDirections.
 */
#include "engine/runtime/math/Quaternion.h"

#include "engine/runtime/math/Matrix.h"

namespace Tessaly {
namespace {

constexpr float kHalfPi = 1.5707964f;
// Beyond this the up axis is nearly along the X axis and the angles are read another way.
constexpr float kPoleLimit = 0.998f;

// (sin(a/2), cos(a/2)) of an angle in radians; exactly 0 is no turn.
void HalfAngle(float radians, float& s, float& c)
{
    if (radians == 0.0f) {
        s = 0.0f;
        c = 1.0f;
        return;
    }
    s = Math::Sin(radians * 0.5f);
    c = Math::Cos(radians * 0.5f);
}

// Row 2 of the rotation matrix of q.
Vector3 ForwardAxis(const Quaternion& q)
{
    return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x),
            1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

// Row 1 of the rotation matrix of q.
Vector3 UpAxis(const Quaternion& q)
{
    return {2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
            2.0f * (q.y * q.z + q.w * q.x)};
}

} // namespace

void Quaternion::FromEuler(float yaw, float pitch, float roll, Quaternion& out)
{
    // Each starts as the identity because HalfAngle fills in just w and the one component of its
    // own axis.
    Quaternion qx{0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion qy{0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion qz{0.0f, 0.0f, 0.0f, 1.0f};
    HalfAngle(pitch * Math::kDegToRad, qx.x, qx.w);
    HalfAngle(yaw * Math::kDegToRad, qy.y, qy.w);
    HalfAngle(roll * Math::kDegToRad, qz.z, qz.w);
    Quaternion t;
    Multiply(qx, qy, t);
    Multiply(qz, t, out);
}

void Quaternion::GetEulerAngles(const Quaternion& q, float* pitch, float* yaw, float* roll)
{
    Matrix3 r;
    Matrix3::FromQuaternion(q, r);
    const float(&m)[3][3] = r.m;
    float p, y, z;
    float s = m[1][0];
    // Near the pole m[0][0], m[2][0], m[1][1] and m[1][2] all approach zero, so their arctangents
    // lose meaning. Past about 86.4 degrees p therefore snaps to 90, z is fixed at 0 and the
    // remaining turn goes into y.
    if (s > kPoleLimit || s < -kPoleLimit) {
        p = s > 0.0f ? kHalfPi : -kHalfPi;
        y = Math::Atan2(m[0][2], m[2][2]);
        z = 0.0f;
    } else {
        p = std::asin(s);
        y = Math::Atan2(m[2][0], m[0][0]);
        z = Math::Atan2(-m[1][2], m[1][1]);
    }
    if (pitch) *pitch = p * Math::kRadToDeg;
    if (yaw) *yaw = y * Math::kRadToDeg;
    if (roll) *roll = z * Math::kRadToDeg;
}

void Quaternion::SetYaw(Quaternion& q, float yaw)
{
    // The angles are held in locals before FromEuler overwrites q.
    float pitch, roll;
    GetEulerAngles(q, &pitch, nullptr, &roll);
    FromEuler(yaw, pitch, roll, q);
}

void Quaternion::SetPitch(Quaternion& q, float pitch)
{
    float yaw, roll;
    GetEulerAngles(q, nullptr, &yaw, &roll);
    FromEuler(yaw, pitch, roll, q);
}

void Quaternion::SetRoll(Quaternion& q, float roll)
{
    float pitch, yaw;
    GetEulerAngles(q, &pitch, &yaw, nullptr);
    FromEuler(yaw, pitch, roll, q);
}

void Quaternion::FromDirection(const Vector3& d, Quaternion& out)
{
    if (d.x == 0.0f && d.z == 0.0f) {
        out = {0.0f, 0.0f, 0.0f, d.y >= 0.0f ? 1.0f : -1.0f};
        return;
    }
    // The arcsine needs d.y within -1..1, so d must have unit length. The sign is flipped because
    // a positive pitch tips the forward axis towards -y.
    float pitch = std::asin(-d.y) * Math::kRadToDeg;
    float yaw = Math::Atan2(d.x, d.z) * Math::kRadToDeg;
    FromEuler(yaw, pitch, 0.0f, out);
}

void Quaternion::ToMatrix(const Quaternion& q, Matrix4& out)
{
    Matrix4::FromRotationTranslation(q, {0.0f, 0.0f, 0.0f}, out);
}

void Quaternion::FromMatrix(const Matrix4& m, Quaternion& out)
{
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[i][j];
    }
    FromMatrix3(r, out);
}

void Quaternion::FromMatrix3(const Matrix3& r, Quaternion& out)
{
    const float(&m)[3][3] = r.m;
    float trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation the trace is 4w^2 - 1, so s is 2w and above 1 here, which keeps the division
    // well away from zero. The identity has trace 3, giving s = 2 and w = 1.
    if (trace > 0.0f) {
        float s = Math::Sqrt(trace + 1.0f);
        float f = 0.5f / s;
        out = {(m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f,
               s * 0.5f};
        return;
    }
    // Build from the largest diagonal element; ties keep the lower index.
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    // Taking j and k in cyclic order keeps the sign of w right. A half turn about Y has diagonal
    // (-1, 1, -1), so i = 1, j = 2, k = 0, s = 2 and the result is (0, 1, 0, 0).
    int j = (i + 1) % 3;
    int k = (j + 1) % 3;
    float s = Math::Sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    float f = 0.5f / s;
    float v[3];
    v[i] = s * 0.5f;
    v[j] = (m[i][j] + m[j][i]) * f;
    v[k] = (m[i][k] + m[k][i]) * f;
    out = {v[0], v[1], v[2], (m[j][k] - m[k][j]) * f};
}

void Quaternion::FromDirections(const Vector3& forward, const Vector3& up, Quaternion& out)
{
    Vector3 f, u;
    Vector3::Normalize(forward, f);
    Vector3::Normalize(up, u);
    // Row 0 is up x forward. Neither input is corrected against the other, so they must be
    // perpendicular for the rows to form a rotation.
    Matrix3 r{{{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x},
               {u.x, u.y, u.z},
               {f.x, f.y, f.z}}};
    FromMatrix3(r, out);
}

void Quaternion::InterpolateAxes(Quaternion& q, const Quaternion& r, float t)
{
    Vector3 fq = ForwardAxis(q);
    Vector3 uq = UpAxis(q);
    // The blend shortens the axes, and FromDirections restores unit length: halfway from +z to +x
    // gives (0.5, 0, 0.5), then about (0.707, 0, 0.707).
    Vector3 forward = fq + (ForwardAxis(r) - fq) * t;
    Vector3 up = uq + (UpAxis(r) - uq) * t;
    FromDirections(forward, up, q);
}

} // namespace Tessaly
