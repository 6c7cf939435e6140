// The path curve: three-component keys whose automatic tangents are a quarter of their neighbours'
// difference. Paths and the world's path and road entities build it from a list of points.
// One thread at a time: even Evaluate moves the cached key.
#pragma once
#include "engine/resource/KeyedCurve.h"

#include <vector>

namespace Tessaly {

using CurveKey = CurveKeyOf<Vector3>;

class Curve : public KeyedCurve<Vector3, 4> {
public:
    // The derivative of a Bezier segment with respect to its local parameter; (0,0,0) on a hold
    // segment, (1,1,1) on a linear one, the end key's value outside the keys.
    void Derivative(float x, Vector3& out);

    // Lays the curve through `points` in order: one Bezier key per point at its arc length over
    // (length + 0.00001), Bezier mode, the tangents computed. Answers the summed straight length.
    float LayThrough(const std::vector<Vector3>& points);
};

} // namespace Tessaly
