// What the area, condition and timer triggers share with scripts: the "SetCamera" script method,
// the "Camera" member (id -1: reading gives the game camera, writing is ignored) answered ahead of
// the scene manager's names and ids, to which every other member goes, and the run of a trigger's
// Lua text with the trigger as "this". Main thread.
#pragma once
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/TypeRegistry.h"

#include <cstdint>

namespace Tessaly {
class PluginNode;
}

namespace TriggerScripting {

constexpr int32_t kCameraMemberId = -1;

// The game camera switches to the first argument: an object as node, a text as node name, any
// other value read as the serial id of an object of the current scene; the second argument is the
// blend speed (0 when absent). Answers the integer 0, also without arguments.
Tessaly::SValue SetCamera(int argc, Tessaly::SValue* argv);

// "Camera", else the scene manager's member of that name; empty without a scene manager.
Tessaly::AttributeDescriptor MemberByName(const char* name);
Tessaly::AttributeDescriptor MemberById(int32_t id);
// The game camera for kCameraMemberId, else the scene manager's value.
Tessaly::SValue MemberValue(int32_t id, int index);
// Writes to kCameraMemberId are ignored; others go to the scene manager.
void SetMemberValue(int32_t id, const Tessaly::SValue& value, int index);

// Hands a non-empty text to the script manager with `trigger` as context, yieldable, no delay.
void Run(const char* text, Tessaly::PluginNode* trigger);

} // namespace TriggerScripting
