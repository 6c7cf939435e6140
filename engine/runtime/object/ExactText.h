// The texts saved files hold for values: each float, alone or a vector's member, in the shortest
// form that reads back (strtof, scanf's %f) as the same float, so a save and a load lose nothing.
#pragma once
#include "engine/runtime/object/SValue.h"

#include <string>

namespace Tessaly {

// The shortest text that reads back as exactly `value`.
std::string ExactFloatText(float value);
// SValue::ToStdString, but floats and the members of vectors and quaternions in ExactFloatText.
std::string ExactValueText(const SValue& value);

} // namespace Tessaly
