#include "engine/runtime/object/ValueType.h"

namespace Tessaly {

namespace {

// Indexed by type code; method signatures and attribute listings use these words.
const char* const kValueTypeNames[kValueTypeCount] = {
    "void", "int", "bool", "float", "string", "enum", "object",
    "vector2", "vector3", "vector4", "quaternion", "color", "struct",
};

} // namespace

const char* ValueTypeName(uint32_t code)
{
    return code < uint32_t(kValueTypeCount) ? kValueTypeNames[code] : "";
}

} // namespace Tessaly
