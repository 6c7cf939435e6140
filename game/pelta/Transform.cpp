/*
 * Unpacks byte colours into floats and composes a child's placement with its parent's, field by
 * field rather than through a matrix.
 */
#include "game/pelta/Transform.h"

namespace PeltaFramework {

Color Color::FromARGB(uint32_t argb)
{
    constexpr float kByte = 0.003921569f;
    return {float((argb >> 24) & 0xFF) * kByte, float((argb >> 16) & 0xFF) * kByte, float((argb >> 8) & 0xFF) * kByte,
            float(argb & 0xFF) * kByte};
}

Transform CombineTransforms(const Transform& child, const Transform& parent)
{
    Transform out = parent;
    out.rotationX = parent.rotationX + child.rotationX;
    out.rotationY = parent.rotationY + child.rotationY;
    out.rotationZ = parent.rotationZ + child.rotationZ;
    out.pivotX = parent.pivotX + child.pivotX;
    out.pivotY = parent.pivotY + child.pivotY;
    out.pivotZ = parent.pivotZ + child.pivotZ;
    out.scaleX = parent.scaleX * child.scaleX;
    out.scaleY = parent.scaleY * child.scaleY;
    out.scaleZ = parent.scaleZ * child.scaleZ;
    // A parent at 100 with scale 2 puts a child at 10 on 120. The parent's rotation does not turn
    // this offset.
    out.positionX = parent.positionX + parent.scaleX * child.positionX;
    out.positionY = parent.positionY + parent.scaleY * child.positionY;
    // Under a parent with the default z scale of 0 the child's z adds nothing.
    out.positionZ = parent.positionZ + parent.scaleZ * child.positionZ;
    out.color = parent.color * child.color;
    return out;
}

} // namespace PeltaFramework
