// The creature-type names by CreatureType (0 to 128), as log lines and scripts show them; an
// index without a creature reads "< undefined >".
#pragma once
#include <cstdint>

inline constexpr int32_t kCreatureTypeNameCount = 129;

// The name of a creature type; "< undefined >" for unnamed indices and any value outside 0 to 128.
const char* CreatureTypeName(int32_t creatureType);
// The null-ended table of the 129 names, for enumeration attributes.
const char* const* CreatureTypeNames();
