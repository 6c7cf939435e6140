// A curve through sorted keys: each segment holds its first key's value, runs linearly, or is a
// cubic Bezier whose handles are the keys' tangents. Paths and the world's path and road entities
// build it from a list of points. One thread at a time: even Evaluate moves the cached key.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

struct CurveKey {
    enum Mode : int32_t { HOLD = 0, LINEAR = 1, BEZIER = 2 };

    float t;
    Vector3 value;
    // The Bezier handle: the segment's first control point is value + tangent, its second the next
    // key's value - tangent.
    Vector3 tangent;
    int32_t mode;
};

class Curve {
public:
    // FindKey's answers that name no key.
    static constexpr int kNoKeys = -1;
    static constexpr int kBeforeFirst = -2;
    static constexpr int kAtOrAfterLast = -3;

    Curve() { Clear(); }

    // Empties keys and samples; default mode linear, no samples wanted.
    void Clear();
    // Appends a key; the caller marks the curve dirty.
    void AddKey(const CurveKey& key) { keys.push_back(key); }
    void MarkDirty() { dirty = true; }
    // Sorts the keys by parameter when dirty and refreshes the samples.
    void Prepare();
    // Prepare, then every key's tangent from its neighbours (a closed curve, whose first and last
    // values are equal, gets one tangent at both ends).
    void ComputeTangents();
    // The index of the key that starts the segment holding x, or kNoKeys, kBeforeFirst,
    // kAtOrAfterLast.
    int FindKey(float x);
    const CurveKey& KeyAt(int index) const { return keys[std::size_t(index)]; }
    // The point at parameter x; without keys `out` is left as given.
    void Evaluate(float x, Vector3& out);
    // The derivative of a Bezier segment with respect to its local parameter; (0,0,0) on a hold
    // segment, (1,1,1) on a linear one, the end key's value outside the keys.
    void Derivative(float x, Vector3& out);
    // Rebuilds the samples: sampleCount points at even steps from 0 up to one step before the last
    // key's parameter.
    void Resample();

    std::size_t KeyCount() const { return keys.size(); }

    std::vector<CurveKey> keys;
    std::vector<Vector3> samples;
    int32_t cachedKey;
    int32_t defaultMode;
    uint8_t sampleCount;
    bool dirty;

private:
    // Key a (the segment's start) and the local parameter u of x in its segment; false when x lies
    // outside the segments, with `out` set as Evaluate sets it there.
    bool Segment(float x, int& a, float& u, Vector3& out);
};

} // namespace Tessaly
