/*
 * Picks the text form by the value's type: floats and vector members go through std::to_chars,
 * joined as "(x,y,z)" without blanks, and other types fall back to SValue::ToStdString.
 */
#include "engine/runtime/object/ExactText.h"

#include "engine/runtime/object/ValueType.h"

#include <charconv>

namespace Tessaly {

std::string ExactFloatText(float value)
{
    char text[32];
    // to_chars writes no terminator, so the string ends at written.ptr.
    const auto written = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, written.ptr);
}

std::string ExactValueText(const SValue& value)
{
    int count = 0;
    switch (value.Type()) {
    case TYPE_FLOAT:
        return ExactFloatText(value.Floats()[0]);
    case TYPE_VECTOR2: count = 2; break;
    case TYPE_VECTOR3: count = 3; break;
    case TYPE_VECTOR4:
    case TYPE_QUATERNION: count = 4; break;
    default:
        return value.ToStdString();
    }
    std::string text = "(";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + ExactFloatText(value.Floats()[i]);
    return text + ")";
}

} // namespace Tessaly
