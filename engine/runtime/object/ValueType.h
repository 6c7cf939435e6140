// Type codes of reflected values and script arguments, and their names.
#pragma once
#include <cstdint>

namespace Tessaly {

enum ValueType : uint32_t {
    TYPE_VOID = 0,
    TYPE_INT = 1,
    TYPE_BOOL = 2,
    TYPE_FLOAT = 3,
    TYPE_STRING = 4,
    TYPE_ENUM = 5,
    TYPE_OBJECT = 6,
    TYPE_VECTOR2 = 7,
    TYPE_VECTOR3 = 8,
    TYPE_VECTOR4 = 9,
    TYPE_QUATERNION = 10,
    TYPE_COLOR = 11,
    TYPE_STRUCT = 12,
    // Not a value: a type word that names neither a value type nor a class, and group headers.
    TYPE_GROUP = 13,
};

constexpr int kValueTypeCount = 13;

// "void", "int", ... "struct" for codes 0 to 12; "" for any other code.
const char* ValueTypeName(uint32_t code);

} // namespace Tessaly
