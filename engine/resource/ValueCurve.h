// The value curve: four-component keys over a time (colours and other values of effects), whose
// automatic tangents are half their neighbours' difference. Designers write it as text, one
// "{time, (x,y,z,w), interpolation}" group per key; particle systems read it through an optional
// table of evenly spaced samples. One thread at a time: even Evaluate moves the cached segment.
#pragma once
#include "engine/resource/KeyedCurve.h"

#include <string>

namespace Tessaly {

using ValueCurveKey = CurveKeyOf<Vector4>;

class ValueCurve : public KeyedCurve<Vector4, 2> {
public:
    // Replaces the keys with the groups of `text`, then computes the tangents and the samples.
    // Every key read from text is a Bezier key: the value token runs to the next white space and
    // swallows the comma after it, so the interpolation field is never reached. A token may be of
    // any length; a value not of the form (x,y,z,w) reads its missing components as 0. Text
    // without '{' leaves the curve empty.
    void Parse(const char* text);
    // The value at x from the sample table, interpolated between neighbouring samples; outside the
    // table (x before 0, at or after the last key, no table) or when the last key's time is not
    // above 0, the key-by-key value. Without keys `out` is left as given.
    void EvaluateSampled(float x, Vector4& out);
};

// The position of `what` in `text` at or after `start`, or -1.
int FindText(const std::string& text, const std::string& what, int start);
// The text read as a reflection value and converted to four floats ("(x,y,z,w)" and the other
// forms the reflection layer reads); what it cannot read is 0.
Vector4 TextToVector4(const std::string& text);

} // namespace Tessaly
