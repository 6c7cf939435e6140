#include "engine/resource/Curve.h"

#include <algorithm>

namespace Tessaly {

void Curve::Clear()
{
    keys.clear();
    samples.clear();
    dirty = true;
    cachedKey = -1;
    defaultMode = CurveKey::LINEAR;
    sampleCount = 0;
}

void Curve::Prepare()
{
    if (dirty) {
        if (keys.size() >= 2)
            std::sort(keys.begin(), keys.end(), [](const CurveKey& a, const CurveKey& b) { return a.t < b.t; });
        cachedKey = -1;
        dirty = false;
        samples.clear();
    }
    if (samples.size() != sampleCount)
        Resample();
}

void Curve::ComputeTangents()
{
    Prepare();
    const std::size_t n = keys.size();
    if (n < 2)
        return;
    const Vector3& first = keys[0].value;
    const Vector3& last = keys[n - 1].value;
    const bool closed = first.x == last.x && first.y == last.y && first.z == last.z;
    keys[0].tangent = closed ? (keys[1].value - keys[n - 2].value) * 0.25f : (keys[1].value - first) * 0.25f;
    for (std::size_t i = 1; i + 1 < n; ++i)
        keys[i].tangent = (keys[i + 1].value - keys[i - 1].value) * 0.25f;
    keys[n - 1].tangent = closed ? keys[0].tangent : (last - keys[n - 2].value) * 0.25f;
}

int Curve::FindKey(float x)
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
        auto t = [this](int i) { return keys[std::size_t(i)].t; };
        if (x >= t(c - 1) && x < t(c))
            return c - 1;
        if (c < n - 1 && t(c) <= x && x <= t(c + 1)) {
            cachedKey = c + 1;
            return c;
        }
        if (c > 2 && t(c - 2) <= x && x <= t(c - 1)) {
            cachedKey = c - 1;
            return c - 2;
        }
    }
    int i = 0;
    while (i < n && !(x < keys[std::size_t(i)].t))
        ++i;
    cachedKey = i;
    return i - 1;
}

bool Curve::Segment(float x, int& a, float& u, Vector3& out)
{
    a = FindKey(x);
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
    const CurveKey& ka = keys[std::size_t(a)];
    const CurveKey& kb = keys[std::size_t(a + 1)];
    u = ka.mode == CurveKey::HOLD ? 0.0f : (x - ka.t) / (kb.t - ka.t);
    return true;
}

void Curve::Evaluate(float x, Vector3& out)
{
    int a = 0;
    float u = 0.0f;
    if (!Segment(x, a, u, out))
        return;
    const CurveKey& ka = keys[std::size_t(a)];
    const CurveKey& kb = keys[std::size_t(a + 1)];
    switch (ka.mode) {
    case CurveKey::HOLD:
        out = ka.value;
        break;
    case CurveKey::LINEAR:
        out = ka.value + (kb.value - ka.value) * u;
        break;
    case CurveKey::BEZIER: {
        const Vector3 c1 = ka.value + ka.tangent;
        const Vector3 c2 = kb.value - kb.tangent;
        const float v = 1.0f - u;
        out = ka.value * (v * v * v) + c1 * (3.0f * v * v * u) + c2 * (3.0f * v * u * u) + kb.value * (u * u * u);
        break;
    }
    default:
        break;  // an unknown mode leaves the output as given
    }
}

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

void Curve::Resample()
{
    samples.clear();
    const unsigned n = sampleCount;
    if (n == 0 || keys.empty())
        return;
    const float last = keys.back().t;
    for (unsigned i = 0; i < n; ++i) {
        Vector3 point{0.0f, 0.0f, 0.0f};
        Evaluate(float(i) / float(n) * last, point);
        samples.push_back(point);
    }
}

} // namespace Tessaly
