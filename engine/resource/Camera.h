// The scene's camera as far as scenes need one: an entity with six frustum planes, a flag saying
// it is a scene's camera, and the box test a scene's culling runs. The renderer's camera, which
// builds the planes from its view, takes this key later.
#pragma once
#include "engine/resource/Entity.h"
#include "engine/runtime/Vector.h"

#include <cstdint>

namespace Tessaly {

class Camera : public Entity {
    TESSALY_CLASS(Camera)

public:
    // Every plane enabled.
    static constexpr uint32_t kAllPlanes = 0x3F;

    const char* GetTypeName() const override { return "Camera"; }

    // False as soon as one enabled plane has all eight points behind it (a*x + b*y + c*z + d < 0);
    // a box partly inside counts as visible.
    static bool BoxInFrustum(const Camera* camera, const Vector3* corners);
    // The planes BoxInFrustum tests, one bit per plane; all six by default.
    static uint32_t GetPlaneMask();
    static void SetPlaneMask(uint32_t mask);

    // Planes as (a, b, c, d); all zero (seeing everything) until set.
    Vector4 m_frustumPlanes[6] = {};
    // Set while a scene uses this camera.
    bool m_sceneCamera = false;
};

} // namespace Tessaly
