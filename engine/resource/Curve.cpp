#include "engine/resource/Curve.h"

namespace Tessaly {

void Curve::Derivative(float x, Vector3& out)
{
    int a = 0;
    float u = 0.0f;
    if (!Segment(x, a, u, out))
        return;
    const CurveKey& ka = keys[std::size_t(a)];
    const CurveKey& kb = keys[std::size_t(a + 1)];
    if (ka.mode == CurveKey::HOLD) {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    if (ka.mode != CurveKey::BEZIER) {
        out = {1.0f, 1.0f, 1.0f};
        return;
    }
    const Vector3 c1 = ka.value + ka.tangent;
    const Vector3 c2 = kb.value - kb.tangent;
    const float v = 1.0f - u;
    out = ka.tangent * (3.0f * v * v) + (c2 - c1) * (6.0f * u * v) + kb.tangent * (3.0f * u * u);
}

} // namespace Tessaly
