// The small packings particle records are made of, shared by the engine's and the game's
// particles: colours as four bytes (254 meaning 1.0), directions as three such bytes beside a
// length, the rotation part of a matrix, the vector products and the segment-against-sphere test.
#pragma once
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

namespace Tessaly {

// One byte's worth of colour: 1/254.
inline constexpr float kColorByteScale = 0.003937008f;

// One channel clamped to 0..1 (negative and NaN give 0), times 254, truncated.
inline uint32_t ColorChannelByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    return uint32_t((value < 1.0f ? value : 1.0f) * 254.0f);
}
// Each channel as ColorChannelByte; the first channel in bits 0..7, the fourth in bits 24..31.
// Inline: particles pack a colour or two each frame.
inline uint32_t PackColorBytes(const Vector4& color)
{
    return ColorChannelByte(color.x) | ColorChannelByte(color.y) << 8 | ColorChannelByte(color.z) << 16 |
           ColorChannelByte(color.w) << 24;
}
Vector4 UnpackColorBytes(uint32_t packed);
// One channel byte of a packed colour as a float (byte / 254).
inline float ColorByte(uint32_t packed, int channel)
{
    return float((packed >> (8 * channel)) & 0xff) * kColorByteScale;
}

// A vector as a direction (each unit component c as the colour byte of c / 2 + 1/2, fourth byte 0)
// and its length; a zero vector keeps zero components (bytes of 0.5) and length 0.
struct PackedDirection {
    uint32_t bytes;
    float length;
};
PackedDirection PackDirection(const Vector3& v);
// The packed direction (byte / 254 * 2 - 1 per component) times the length.
Vector3 UnpackDirection(uint32_t bytes, float length);

// The vector products the particles' quads and motion are built from.
inline float DotProduct(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 CrossProduct(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v normalised (a zero vector as Vector3::Normalize leaves it).
inline Vector3 UnitVector(Vector3 v)
{
    Vector3::Normalize(v);
    return v;
}

// The row-3 translation of a matrix.
inline Vector3 MatrixTranslation(const Matrix4& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}
// The world position of the current scene's camera; (0, 0, 0) without one.
Vector3 CameraPosition();
// A draw of the engine's generator (platform::Random15) modulo 100, as hundredths: 0 to 0.99.
float RandomHundredths();
// -amplitude .. amplitude in steps of a fiftieth, from one RandomHundredths draw.
float RandomSpread(float amplitude);

// v turned by the upper-left 3 x 3 of m (no normalisation): v.x row 0 + v.y row 1 + v.z row 2.
Vector3 RotateByMatrix(const Matrix4& m, const Vector3& v);

// The parameter t at which the segment from start to end (start + t (end - start)) first meets the
// sphere; -1 when the line misses it. The single root when the line touches it.
float SegmentSphere(const Vector3& start, const Vector3& end, const Vector3& centre, float radius);

} // namespace Tessaly
