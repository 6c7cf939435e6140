/*
 * Works out slopes on the key curve and lays a curve through a list of points. LayThrough ends by
 * computing the tangents, which Derivative later combines with the key pair that the base's
 * Segment finds.
 */
#include "engine/resource/Curve.h"

#include <cmath>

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
    // The inner control points lie one tangent from their keys, so the outer differences of the
    // Bezier derivative are the tangents themselves.
    const Vector3 c1 = ka.value + ka.tangent;
    const Vector3 c2 = kb.value - kb.tangent;
    const float v = 1.0f - u;
    out = ka.tangent * (3.0f * v * v) + (c2 - c1) * (6.0f * u * v) + kb.tangent * (3.0f * u * u);
}

float Curve::LayThrough(const std::vector<Vector3>& points)
{
    auto distance = [](const Vector3& a, const Vector3& b) {
        const Vector3 d = b - a;
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    };
    float length = 0.0f;
    for (std::size_t i = 1; i < points.size(); ++i)
        length += distance(points[i - 1], points[i]);

    Clear();
    defaultMode = CurveKey::BEZIER;
    float along = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            along += distance(points[i - 1], points[i]);
        // The added constant avoids 0/0 when all points coincide. Segments of length 5 and 5 give
        // 0, 0.5 and just under 1.
        const float t = i == 0 ? 0.0f : along / (length + 0.00001f);
        AddKey({t, points[i], {0.0f, 0.0f, 0.0f}, CurveKey::BEZIER});
    }
    MarkDirty();
    ComputeTangents();
    return length;
}

} // namespace Tessaly
