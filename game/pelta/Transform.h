// The sprite framework's placement record and its colour: every display object, keyframe and
// queued text carries a Transform; colours are four floats alpha, red, green, blue (0..1), handed
// in as one value 0xAARRGGBB.
#pragma once
#include <cstdint>

namespace PeltaFramework {

struct Color {
    float a = 1.0f;
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;

    // Each byte of 0xAARRGGBB divided by 255.
    static Color FromARGB(uint32_t argb);
    // Component by component.
    Color operator*(const Color& other) const { return {a * other.a, r * other.r, g * other.g, b * other.b}; }
};

// Rotation in degrees (only z turns in 2D; x and y are carried), pivot, scale and position, then
// the colour. The default is no rotation, no pivot, scale (1, 1, 0), the origin and white.
struct Transform {
    float rotationX = 0.0f;
    float rotationY = 0.0f;
    float rotationZ = 0.0f;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    float pivotZ = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scaleZ = 0.0f;
    float positionX = 0.0f;
    float positionY = 0.0f;
    float positionZ = 0.0f;
    Color color;
};

// `child` placed inside `parent`: rotations and pivots added, scales multiplied, position =
// parent position + parent scale x child position, colours multiplied.
Transform CombineTransforms(const Transform& child, const Transform& parent);

} // namespace PeltaFramework
