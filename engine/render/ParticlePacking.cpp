/*
 * Converts between vectors and the compact forms kept in particle records, and supplies the random
 * draws, camera position and sphere test used around them. PackDirection and UnpackDirection are a
 * lossy pair: the length survives as a float, the direction only to byte steps. None of the
 * functions keeps state of its own, though the random ones advance the shared generator.
 */
#include "engine/render/ParticlePacking.h"

#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "platform/Random15.h"

#include <cmath>

namespace Tessaly {

Vector3 CameraPosition()
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!camera)
        return {0.0f, 0.0f, 0.0f};
    Matrix4 world;
    return MatrixTranslation(camera->GetWorldMatrix(world));
}

float RandomHundredths()
{
    return float(platform::Random15() % 100) * 0.01f;
}

float RandomSpread(float amplitude)
{
    // The highest draw, 0.99, gives 0.98 of the amplitude; the lowest gives all of it, negated.
    return (RandomHundredths() * 2.0f - 1.0f) * amplitude;
}

Vector4 UnpackColorBytes(uint32_t packed)
{
    return {ColorByte(packed, 0), ColorByte(packed, 1), ColorByte(packed, 2), ColorByte(packed, 3)};
}

PackedDirection PackDirection(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Avoids dividing by zero.
    const float s = length == 0.0f ? 1.0f : 1.0f / length;
    // A unit component of 0.5 becomes 0.75, is stored as byte 190 and reads back as about 0.496.
    const Vector4 half{v.x * s * 0.5f + 0.5f, v.y * s * 0.5f + 0.5f, v.z * s * 0.5f + 0.5f, 0.0f};
    return {PackColorBytes(half), length};
}

Vector3 UnpackDirection(uint32_t bytes, float length)
{
    auto component = [&](int channel) { return (ColorByte(bytes, channel) * 2.0f - 1.0f) * length; };
    return {component(0), component(1), component(2)};
}

Vector3 RotateByMatrix(const Matrix4& m, const Vector3& v)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

float SegmentSphere(const Vector3& start, const Vector3& end, const Vector3& centre, float radius)
{
    const Vector3 d = end - start;
    const Vector3 f = start - centre;
    const float a = d.x * d.x + d.y * d.y + d.z * d.z;
    const float b = 2.0f * (f.x * d.x + f.y * d.y + f.z * d.z);
    const float c = f.x * f.x + f.y * f.y + f.z * f.z - radius * radius;
    const float discriminant = b * b - 4.0f * a * c;
    // A segment without length would divide by zero below.
    if (discriminant < 0.0f || a == 0.0f)
        return -1.0f;
    if (discriminant == 0.0f)
        return -b / (2.0f * a);
    // The smaller root is the entry point: from z = -3 to 3 through a unit sphere at the origin,
    // (36 - 12) / 72 = 1/3, which is z = -1.
    return (-b - std::sqrt(discriminant)) / (2.0f * a);
}

} // namespace Tessaly
