// The colour curve of the game's particle systems and trails: the two white keys a new resource
// starts with, and the text attribute ("ColorsCurve") that replaces them.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/resource/ValueCurve.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/text/EngineString.h"

// Two linear white keys at times 0 and 1, marked for preparation.
inline void StartWhiteCurve(Tessaly::ValueCurve& curve)
{
    Tessaly::ValueCurveKey key{0.0f, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, Tessaly::ValueCurveKey::LINEAR};
    curve.AddKey(key);
    key.t = 1.0f;
    curve.AddKey(key);
    curve.MarkDirty();
}

// Stores the value's text and parses it into the curve; an owner without a name (a class
// prototype) keeps no text.
inline void SetCurveText(EngineString& text, Tessaly::ValueCurve& curve, const Tessaly::SValue& value,
                         const Tessaly::Resource& owner)
{
    text = EngineString(value.ToString().c_str());
    curve.Parse(text.c_str());
    if (owner.GetName().Length() == 0)
        text = EngineString("");
}
