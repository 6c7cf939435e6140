/*
 * Keeps the count on a named target balanced: a copy adds its own reference, assignment and
 * binding swap targets through Hold, and the destructor gives the last one back.
 */
#include "engine/resource/NamedRef.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"

namespace Tessaly {

NamedRef::NamedRef(const NamedRef& other) : target_(other.target_), name_(other.name_)
{
    if (target_)
        target_->AddRef();
}

NamedRef& NamedRef::operator=(const NamedRef& other)
{
    // Self-assignment leaves the count as it was, since Hold adds one before it releases one.
    Hold(other.target_);
    name_ = other.name_;
    return *this;
}

NamedRef::~NamedRef()
{
    if (target_)
        target_->Release();
}

void NamedRef::Hold(PluginNode* object)
{
    if (object)
        object->AddRef();
    // Stored before the release, so code that Release sets off already reads the new target.
    PluginNode* old = target_;
    target_ = object;
    if (old)
        old->Release();
}

void NamedRef::Bind(PluginNode* object)
{
    Hold(object);
    name_ = object ? object->GetName() : EngineString();
}

bool NamedRef::KeepsLiveTarget()
{
    if (!target_)
        return false;
    if (!target_->IsDeleted())
        return true;
    // Unlike Bind(nullptr), this leaves name_ for the next search.
    Hold(nullptr);
    return false;
}

Entity* NamedRef::FindInCurrentScene(const char* name)
{
    SceneManager* manager = SceneManager::Instance();
    Scene* scene = manager ? manager->GetCurrentScene() : nullptr;
    return scene ? scene->FindObject(name) : nullptr;
}

} // namespace Tessaly
