/*
 * Shows a layered timeline at one moment and makes deep copies of it. Draw turns the time into a
 * local time, lets Pick find each layer's keyframe (Interpolate blends when the time falls between
 * two), and passes that placement to the referenced object, which may be another timeline and so
 * re-enter Draw. CopyAt recurses in the same way. Both are bounded by kMaxNesting through
 * file-scope flags that the outermost call clears, so they count on one draw or copy running at a
 * time.
 */
#include "game/pelta/AnimFL2.h"

#include "game/pelta/Manager.h"
#include "engine/runtime/app/Log.h"

#include <cmath>

namespace PeltaFramework {

namespace {

// Timelines being drawn, and whether a draw hit the nesting limit (the rest of the outermost draw
// is cut); likewise for copies.
int g_drawDepth = 0;
bool g_drawCut = false;
bool g_copyCut = false;

// Halfway from 0 to 100 (s = 0.5), easings 0, 1 and 2 give 50, 25 and 75. The span must not be
// zero; Interpolate returns early when two keyframes share a time.
float Eased(int32_t easing, float x0, float x1, float elapsed, float span)
{
    const float s = elapsed / span;
    switch (easing) {
    case 0: return x0 + (x1 - x0) / span * elapsed;
    case 1: return x0 + s * (s * (x1 - x0));
    case 2: return x0 + s * ((x0 - x1) * (s - 2.0f));
    default: return x0;
    }
}

} // namespace

KeyframeFL2::~KeyframeFL2()
{
    if (ownsReference && reference)
        reference->Release();
}

KeyframeFL2::KeyframeFL2(KeyframeFL2&& other) noexcept
    : reference(other.reference), easing(other.easing), transform(other.transform), time(other.time),
      name(std::move(other.name)), ownsReference(other.ownsReference)
{
    // The source gives up the reference, or its destructor would release an object this keyframe
    // now owns.
    other.reference = nullptr;
    other.ownsReference = false;
}

KeyframeFL2& KeyframeFL2::operator=(KeyframeFL2&& other) noexcept
{
    // A self-move would otherwise release the owned reference and then lose the pointer.
    if (this == &other)
        return *this;
    if (ownsReference && reference)
        reference->Release();
    reference = other.reference;
    easing = other.easing;
    transform = other.transform;
    time = other.time;
    name = std::move(other.name);
    ownsReference = other.ownsReference;
    other.reference = nullptr;
    other.ownsReference = false;
    return *this;
}

uint32_t AnimFL2::LocalTime() const
{
    if (time <= length)
        return time;
    if (!loop)
        return length;
    // A looping timeline of length 100 shows 50 at time 250; at exactly 100 it has already
    // returned 100, not 0. The zero test avoids a modulo by zero.
    return length == 0 ? 0 : time % length;
}

// The result points into the layer or at `scratch`, so it holds only until the keyframes change or
// `scratch` is reused. The scan stops at the first later keyframe, hence the need for ascending
// times.
const KeyframeFL2* AnimFL2::Pick(const LayerFL2& layer, uint32_t l, KeyframeFL2& scratch)
{
    const std::vector<KeyframeFL2>& keys = layer.keyframes;
    if (keys.empty())
        return nullptr;
    if (keys.size() == 1 || l < keys[0].time)
        return &keys[0];
    for (std::size_t j = 1; j < keys.size(); ++j) {
        if (keys[j].time == l)
            return &keys[j];
        if (keys[j].time > l) {
            scratch = Interpolate(keys[j - 1], keys[j], l);
            return &scratch;
        }
    }
    return &keys.back();
}

KeyframeFL2 AnimFL2::Interpolate(const KeyframeFL2& a, const KeyframeFL2& b, uint32_t l)
{
    KeyframeFL2 out;
    out.reference = a.reference;
    const float span = float(b.time - a.time);
    if (b.time <= a.time) {
        out.reference = b.reference;
        const Transform& from = b.transform;
        out.transform.positionX = from.positionX;
        out.transform.positionY = from.positionY;
        out.transform.scaleX = from.scaleX;
        out.transform.scaleY = from.scaleY;
        out.transform.rotationZ = from.rotationZ;
        out.transform.color = from.color;
        out.transform.pivotX = from.pivotX;
        out.transform.pivotY = from.pivotY;
        return out;
    }
    const float elapsed = l < a.time ? 0.0f : float(l - a.time);
    const Transform& p = a.transform;
    const Transform& q = b.transform;
    float target = q.rotationZ;
    // From 170 to -170 the target becomes 190, a turn of 20 degrees instead of 340; from -170 to
    // 170 it becomes -190.
    if (std::abs(q.rotationZ - p.rotationZ) > 180.0f) {
        if (q.rotationZ < 0.0f)
            target += 360.0f;
        else if (p.rotationZ < 0.0f)
            target -= 360.0f;
    }
    auto f = [&](float x0, float x1) { return Eased(a.easing, x0, x1, elapsed, span); };
    Transform& t = out.transform;
    t.positionX = f(p.positionX, q.positionX);
    t.positionY = f(p.positionY, q.positionY);
    t.scaleX = f(p.scaleX, q.scaleX);
    t.scaleY = f(p.scaleY, q.scaleY);
    t.rotationZ = f(p.rotationZ, target);
    t.color.r = f(p.color.r, q.color.r);
    t.color.g = f(p.color.g, q.color.g);
    t.color.b = f(p.color.b, q.color.b);
    t.color.a = f(p.color.a, q.color.a);
    t.pivotX = f(p.pivotX, q.pivotX);
    t.pivotY = f(p.pivotY, q.pivotY);
    return out;
}

void AnimFL2::Draw(Manager* context, const Transform& t)
{
    // Cut draws return before pushing anything, so the stacks stay balanced.
    if (g_drawCut)
        return;
    if (g_drawDepth >= kMaxNesting) {
        TESSALY_LOG_ERROR("timeline %s nests deeper than %d timelines: the rest of the draw is cut", name.c_str(),
                          kMaxNesting);
        g_drawCut = true;
        return;
    }
    // Without a context the placement still goes through the shared manager's stacks, so world
    // transforms are worked out; children get the null context itself.
    Manager* stacks = context ? context : Manager::GetInstance();
    ++g_drawDepth;
    stacks->PushState();
    stacks->PushMatrix();
    stacks->ApplyTransform(t, false);
    worldTransform = stacks->GetCurrentTransform();
    stacks->SetColor(stacks->GetState().color.a * t.color.a, stacks->GetState().color.r * t.color.r,
                     stacks->GetState().color.g * t.color.g, stacks->GetState().color.b * t.color.b);
    const uint32_t local = LocalTime();
    KeyframeFL2 scratch;
    for (auto layer = layers.rbegin(); layer != layers.rend() && !g_drawCut; ++layer) {
        if (!layer->hasKeyframes)
            continue;
        const KeyframeFL2* chosen = Pick(*layer, local, scratch);
        if (!chosen || !chosen->reference)
            continue;
        // The child gets the unwrapped time and wraps it by its own length: at time 250 a looping
        // parent of length 100 is at 50, a looping child of length 80 at 10.
        chosen->reference->time = time;
        chosen->reference->Draw(context, chosen->transform);
    }
    stacks->PopMatrix();
    stacks->PopState();
    if (--g_drawDepth == 0)
        g_drawCut = false;
}

AnimFL2* AnimFL2::Copy(DisplayObjectFL2* container) const
{
    AnimFL2* copy = CopyAt(container, 1);
    g_copyCut = false;
    return copy;
}

// The copy's time, visibility, world transform and owner keep their defaults.
AnimFL2* AnimFL2::CopyAt(DisplayObjectFL2* container, int depth) const
{
    auto* copy = new AnimFL2();
    copy->name = name;
    copy->loop = loop;
    copy->length = length;
    for (int i = 0; i < 4; ++i)
        copy->bounds[i] = bounds[i];
    copy->layers.resize(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerFL2& from = layers[i];
        LayerFL2& to = copy->layers[i];
        to.hasKeyframes = from.hasKeyframes;
        to.name = from.name;
        to.keyframes.resize(from.keyframes.size());
        for (std::size_t k = 0; k < from.keyframes.size(); ++k) {
            const KeyframeFL2& key = from.keyframes[k];
            KeyframeFL2& made = to.keyframes[k];
            made.easing = key.easing;
            made.transform = key.transform;
            made.time = key.time;
            made.name = key.name;
            DisplayObjectFL2* reference = key.reference;
            // Without a container even nested timelines stay shared and unowned.
            if (!reference || !container || reference->type == TILE) {
                made.reference = reference;
            } else if (reference->type == ANIMATION) {
                // From here on nested timelines keep a null reference, which Draw skips. The flag
                // lasts for the rest of the whole copy, so later siblings at shallower depths are
                // left out too.
                if (depth >= kMaxNesting && !g_copyCut) {
                    TESSALY_LOG_ERROR("timeline %s nests deeper than %d timelines: the copy leaves the rest out",
                                      reference->name.c_str(), kMaxNesting);
                    g_copyCut = true;
                }
                if (!g_copyCut) {
                    made.reference = static_cast<const AnimFL2*>(reference)->CopyAt(container, depth + 1);
                    made.ownsReference = true;
                }
            } else {
                made.reference = container->FindChildObject(key.name);
            }
        }
    }
    return copy;
}

} // namespace PeltaFramework
