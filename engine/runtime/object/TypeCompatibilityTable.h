// One byte per ordered pair of registered classes saying whether an object of the first may be
// used as the second; checked casts are one read of it. Building it closes registration until a
// new plug-in root opens it again.
#pragma once
#include "engine/runtime/plugins/Plugins.h"

#include <cstdint>

namespace Tessaly {

class TypeCompatibilityTable {
public:
    // Declares every registered class's members, runs the script binding hook, closes
    // registration and fills the table from the prototypes' kind tests.
    static void Build();
    // Releases the table at shutdown; every cast gives null afterwards.
    static void Free();
    // True when an object of class `from` may be used as class `to`.
    static bool Allows(uint32_t from, int32_t to);
    static uint32_t Count();
};

// Runs after the member declarations and before registration closes: the script manager binds
// every class and singleton to scripts here.
using ScriptBindingHook = void (*)();
void SetScriptBindingHook(ScriptBindingHook hook);

// The end-of-registration pass: every key with a node in the tree declares its members and
// builds its name maps.
void DeclareAllClassMembers();

inline void BuildTypeCompatibilityTable()
{
    TypeCompatibilityTable::Build();
}

// The object when the table says it may be used as a T, else null. No reference is taken and the
// deleted flag is not looked at.
template <typename T>
T* CheckedCast(Scriptable* object)
{
    if (!object || !TypeCompatibilityTable::Allows(object->GetClassIndex(), ClassIndex<T>::value))
        return nullptr;
    return static_cast<T*>(object);
}

// The object when it may be used as the class registered under the key "Resource", or is any
// resource master (what every holder passing objects through here needs), else null.
Scriptable* CheckedCastHeld(Scriptable* object);

} // namespace Tessaly
