// The key list both curves are built on: sorted keys whose segments hold their first key's value,
// run linearly, or follow a cubic Bezier whose handles are the keys' tangents. One template serves
// the three-component path curve (Curve) and the four-component value curve (ValueCurve); they
// differ in the value type and in the factor that scales the automatic tangents.
// One thread at a time: even Evaluate moves the cached segment.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Tessaly {

template <class Value>
struct CurveKeyOf {
    enum Mode : int32_t { HOLD = 0, LINEAR = 1, BEZIER = 2 };

    float t;
    Value value;
    // The Bezier handle: the segment's first control point is value + tangent, its second the next
    // key's value - tangent.
    Value tangent;
    int32_t mode;
};

// The tangent of a key is its neighbours' difference times 1 / TangentDivisor.
template <class Value, int TangentDivisor>
class KeyedCurve {
public:
    using Key = CurveKeyOf<Value>;

    // FindSegment's answers that name no key.
    static constexpr int kNoKeys = -1;
    static constexpr int kBeforeFirst = -2;
    static constexpr int kAtOrAfterLast = -3;

    KeyedCurve() { Clear(); }

    // Empties keys and samples; default mode linear, no samples wanted, dirty.
    void Clear()
    {
        keys.clear();
        samples.clear();
        cachedKey = -1;
        defaultMode = Key::LINEAR;
        sampleCount = 0;
        dirty = true;
    }
    // Appends a key; the caller marks the curve dirty.
    void AddKey(const Key& key) { keys.push_back(key); }
    void MarkDirty() { dirty = true; }

    // When dirty: a stable sort of the keys by time, the cached segment and the samples dropped.
    // Then the samples are rebuilt when their number differs from sampleCount.
    void Prepare()
    {
        if (dirty) {
            std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
            cachedKey = -1;
            samples.clear();
            dirty = false;
        }
        if (samples.size() != sampleCount)
            Bake();
    }

    // The samples: sampleCount values at even steps from 0 up to one step before the last key's
    // time (the last key's own time is not sampled). None without keys.
    void Bake()
    {
        samples.clear();
        const unsigned n = sampleCount;
        if (n == 0 || keys.empty())
            return;
        const float last = keys.back().t;
        for (unsigned i = 0; i < n; ++i) {
            Value value{};
            Evaluate(float(i) / float(n) * last, value);
            samples.push_back(value);
        }
    }

    // Prepare, then every key's tangent from its neighbours' values (key times do not weigh them).
    // A closed curve, whose first and last values are equal, gets one tangent at both ends.
    void ComputeTangents()
    {
        Prepare();
        const std::size_t n = keys.size();
        if (n < 2)
            return;
        constexpr float factor = 1.0f / float(TangentDivisor);
        const Value& first = keys[0].value;
        const Value& last = keys[n - 1].value;
        const bool closed = SameValue(first, last);
        keys[0].tangent = (keys[1].value - (closed ? keys[n - 2].value : first)) * factor;
        for (std::size_t i = 1; i + 1 < n; ++i)
            keys[i].tangent = (keys[i + 1].value - keys[i - 1].value) * factor;
        keys[n - 1].tangent = closed ? keys[0].tangent : (last - keys[n - 2].value) * factor;
    }

    // The index of the key that starts the segment holding x, or kNoKeys, kBeforeFirst,
    // kAtOrAfterLast. Tries the segments next to the cached one before scanning from the start.
    int FindSegment(float x)
    {
        const int n = int(keys.size());
        if (n == 0)
            return kNoKeys;
        if (x < keys[0].t)
            return kBeforeFirst;
        if (x >= keys[std::size_t(n - 1)].t)
            return kAtOrAfterLast;
        const int c = cachedKey;
        if (c != -1 && c < n) {
            if (c > 0 && TimeAt(c - 1) <= x && x < TimeAt(c))
                return c - 1;
            if (c < n - 1 && TimeAt(c) <= x && x <= TimeAt(c + 1)) {
                cachedKey = c + 1;
                return c;
            }
            if (c > 2 && TimeAt(c - 2) <= x && x <= TimeAt(c - 1)) {
                cachedKey = c - 1;
                return c - 2;
            }
        }
        int i = 0;
        while (i < n && !(x < TimeAt(i)))
            ++i;
        cachedKey = i;
        return i - 1;
    }

    // The value at x: the first key's before it, the last key's at or after the last key, else the
    // segment's; without keys, or on a segment of an unknown mode, `out` is left as given.
    void Evaluate(float x, Value& out)
    {
        int a = 0;
        float u = 0.0f;
        if (!Segment(x, a, u, out))
            return;
        const Key& ka = keys[std::size_t(a)];
        const Key& kb = keys[std::size_t(a + 1)];
        switch (ka.mode) {
        case Key::HOLD:
            out = ka.value;
            break;
        case Key::LINEAR:
            out = ka.value + (kb.value - ka.value) * u;
            break;
        case Key::BEZIER: {
            const Value c1 = ka.value + ka.tangent;
            const Value c2 = kb.value - kb.tangent;
            const float v = 1.0f - u;
            out = ka.value * (v * v * v) + c1 * (3.0f * v * v * u) + c2 * (3.0f * v * u * u) + kb.value * (u * u * u);
            break;
        }
        default:
            break;
        }
    }

    const Key& KeyAt(int index) const { return keys[std::size_t(index)]; }
    // The last key; the curve must have one.
    const Key& LastKey() const { return keys.back(); }
    std::size_t KeyCount() const { return keys.size(); }

    std::vector<Key> keys;
    std::vector<Value> samples;
    int32_t cachedKey;
    int32_t defaultMode;
    uint8_t sampleCount;
    bool dirty;

protected:
    // Key a (the segment's start) and the local parameter u of x in its segment; false when x lies
    // outside the segments, with `out` set as Evaluate sets it there.
    bool Segment(float x, int& a, float& u, Value& out)
    {
        a = FindSegment(x);
        if (a == kNoKeys)
            return false;
        if (a == kBeforeFirst) {
            out = keys.front().value;
            return false;
        }
        if (a == kAtOrAfterLast || a == int(keys.size()) - 1) {
            out = keys.back().value;
            return false;
        }
        const Key& ka = keys[std::size_t(a)];
        const Key& kb = keys[std::size_t(a + 1)];
        u = ka.mode == Key::HOLD ? 0.0f : (x - ka.t) / (kb.t - ka.t);
        return true;
    }

private:
    float TimeAt(int i) const { return keys[std::size_t(i)].t; }
};

} // namespace Tessaly
