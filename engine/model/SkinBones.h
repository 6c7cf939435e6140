// Bone data of skinned models in the forms the renderer and the game read: the three 4-float rows
// of a bone's skinning matrix (for the vertex shader's bone constants) and a bone's pose in the
// instance's model space (the drawn axes, x mirrored). Pure functions; any thread.
#pragma once
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

// Rows (12 floats) of the rotation of cal3d's bone-space quaternion (x, y, z, w), which rotates
// as (x, y, z, -w) does in the engine, with translation t as the fourth column.
void SkinBoneRows(float x, float y, float z, float w, const Vector3& t, float rows[12]);

// A bone's pose from cal3d's absolute translation and rotation: the position with x negated, and
// the rotation whose forward and up axes are those of the fixed turn (90, 0, 90 degrees) times the
// bone's rotation (w negated), each with x negated.
void SkinBonePose(const Vector3& translation, const Quaternion& rotation, Vector3& position, Quaternion& out);

} // namespace Tessaly
