// A named reference to a resource of one resource manager, typed: it only ever holds an object
// that the type-compatibility table accepts as a T. Get hands out the target while it lives; once
// the target has been deleted the next Get or Resolve lets it go and asks the manager's
// FindResource for the name again. Main thread.
#pragma once
#include "engine/resource/NamedRef.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"

namespace Tessaly {

template <typename T>
class ResourceRef : public NamedRef {
public:
    // Empty: no name, no manager; the owner sets both later.
    ResourceRef() = default;
    ResourceRef(const EngineString& name, ResourceManager* manager) : manager_(manager) { name_ = name; }

    ResourceManager* GetManager() const { return manager_; }
    // Lets go of the target, name and manager; then, when `object` is a T, holds it and takes
    // its name and its manager.
    void Assign(PluginNode* object)
    {
        T* target = CheckedCast<T>(object);
        Bind(target);
        manager_ = target ? target->GetManager() : nullptr;
    }
    void SetManager(ResourceManager* manager) { manager_ = manager; }

    // True when a live target is held, or the manager finds a resource of class T by the name.
    bool Resolve()
    {
        if (KeepsLiveTarget())
            return true;
        if (!manager_ || name_.Length() == 0)
            return false;
        Hold(CheckedCast<T>(manager_->FindResource(name_.c_str())));
        return target_ != nullptr;
    }
    // The live target, else the result of Resolve; null when nothing is found.
    T* Get()
    {
        if (IsLive() || Resolve())
            return static_cast<T*>(target_);
        return nullptr;
    }

private:
    ResourceManager* manager_ = nullptr;
};

} // namespace Tessaly
