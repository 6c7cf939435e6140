// A named reference to an object of the current scene, typed: it only ever holds an object that
// the type-compatibility table accepts as a T. Get hands out the target while it lives; once the
// target has been deleted the next Get or Resolve lets it go and looks the name up again in the
// scene manager's current scene (false or null while there is none). Main thread.
#pragma once
#include "engine/resource/NamedRef.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"

namespace Tessaly {

template <typename T>
class EntityRef : public NamedRef {
public:
    EntityRef() = default;
    // Bound to the object, with its name, when it may be used as a T; empty otherwise.
    EntityRef(PluginNode* object) { Bind(CheckedCast<T>(object)); }
    EntityRef(const EntityRef&) = default;
    EntityRef& operator=(const EntityRef&) = default;
    // Binds as the constructor does; null or an object of another class empties the reference.
    EntityRef& operator=(PluginNode* object)
    {
        Bind(CheckedCast<T>(object));
        return *this;
    }

    // True when a live target is held, or the name finds one of class T in the current scene.
    bool Resolve()
    {
        if (KeepsLiveTarget())
            return true;
        if (name_.Length() == 0)
            return false;
        Hold(CheckedCast<T>(FindInCurrentScene(name_.c_str())));
        return target_ != nullptr;
    }
    // The live target, else the result of Resolve; null when nothing is found.
    T* Get()
    {
        if (IsLive() || Resolve())
            return static_cast<T*>(target_);
        return nullptr;
    }
};

} // namespace Tessaly
