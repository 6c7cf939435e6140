/*
 * Turns a bone's rotation and translation into the rows of a 3x4 matrix, and into a position and
 * rotation with x mirrored; both negate the quaternion's w, which reverses the turn.
 */
#include "engine/model/SkinBones.h"

#include "engine/runtime/math/Matrix.h"

namespace Tessaly {

void SkinBoneRows(float x, float y, float z, float w, const Vector3& t, float rows[12])
{
    // For a quarter turn about z (z = w = 0.7071), v is -0.7071 and the first row starts 0, 1, 0.
    const float v = -w;
    const float values[12] = {
        1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - v * z),        2.0f * (x * z + v * y),        t.x,
        2.0f * (x * y + v * z),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - v * x),        t.y,
        2.0f * (x * z - v * y),        2.0f * (y * z + v * x),        1.0f - 2.0f * (x * x + y * y), t.z,
    };
    for (int i = 0; i < 12; ++i)
        rows[i] = values[i];
}

void SkinBonePose(const Vector3& translation, const Quaternion& rotation, Vector3& position, Quaternion& out)
{
    position = {-translation.x, translation.y, translation.z};
    const Quaternion bone{rotation.x, rotation.y, rotation.z, -rotation.w};
    Quaternion turn;
    Quaternion::FromEuler(90.0f, 0.0f, 90.0f, turn);
    Quaternion r;
    Quaternion::Multiply(turn, bone, r);
    Matrix4 axes;
    Quaternion::ToMatrix(r, axes);
    // Only two axes are mirrored: a quaternion cannot hold a reflection, so the third axis follows
    // from these.
    const Vector3 forward{-axes.m[2][0], axes.m[2][1], axes.m[2][2]};
    const Vector3 up{-axes.m[1][0], axes.m[1][1], axes.m[1][2]};
    Quaternion::FromDirections(forward, up, out);
}

} // namespace Tessaly
