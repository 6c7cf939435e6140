// The untyped core of the named references (EntityRef.h, ResourceRef.h): a name and, once found,
// one counted reference on the object of that name. A live target is never compared with the name
// again; a deleted one is let go at the next lookup, which then finds the name anew. Used on the
// main thread; the reference count itself is atomic, so a target may be shared with other threads.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/text/EngineString.h"

namespace Tessaly {

class Entity;

class NamedRef {
public:
    const EngineString& GetName() const { return name_; }
    // Sets the name to look for; a live target stays bound.
    void SetName(const EngineString& name) { name_ = name; }
    // The target as held, deleted or not; null when unbound.
    PluginNode* GetTarget() const { return target_; }
    // The object of that name in the scene manager's current scene (a leading '*' matches the
    // first name containing the rest; waiting additions count); null while there is no current scene.
    static Entity* FindInCurrentScene(const char* name);

protected:
    NamedRef() = default;
    // A copy takes its own reference on the target.
    NamedRef(const NamedRef& other);
    NamedRef& operator=(const NamedRef& other);
    ~NamedRef();

    // Holds `object` (null: nothing) with one new reference, then lets go of the old target: an
    // object that holds itself keeps living.
    void Hold(PluginNode* object);
    // Holds `object` and takes its name; null empties the reference, name included.
    void Bind(PluginNode* object);
    // True when a target is held and not deleted; a deleted one is let go first.
    bool KeepsLiveTarget();
    bool IsLive() const { return target_ && !target_->IsDeleted(); }

    PluginNode* target_ = nullptr;
    EngineString name_;
};

} // namespace Tessaly
