// What every physics description and its per-entity instance share. The description says the
// shape kind, the size an instance takes when it has none and the default collision filter. The
// instance carries its own size ("Size", full extents before scaling), filter ("ColGroup",
// "ColMask") and place relative to its entity ("Pos", "Rot"; no "Scale"); at attach time a zero
// size takes the description's "InitSize" and, when that is zero too, the entity's box, and a zero
// filter word the description's. Changing the size or the filter asks for a rebuild; the back
// ends decide what that does. Registered under the keys of the classes built on these two.
#pragma once
#include "engine/physics/IPhysicBody.h"
#include "engine/resource/EntityResource.h"

#include <cstdint>

namespace Tessaly {

class PhysicVolume : public EntityResource {
public:
    // The value names of "Shape", null-terminated: "Box", "Sphere", "Cylinder", "Capsule", "Mesh".
    static const char* const kShapeNames[];

    uint32_t Shape = 0;
    // The defaults of an instance that has none of its own.
    Vector3 InitSize{1.0f, 1.0f, 1.0f};
    int32_t ColGroup = 1;
    int32_t ColMask = 255;

    // Stores the kind named or numbered by the value; nothing is rebuilt.
    void StoreShapeCB(const SValue& value, int index);

protected:
    // Declares "Defaults", "InitSize" and the two filter words, in the order given.
    void DeclareDefaults(const char* key, bool groupFirst);
};

class PhysicVolumeInstance : public TransformableEntityResourceInstance, public IPhysicBody {
public:
    // Removes the inherited "Scale"; declares "Size", "ColGroup" and "ColMask".
    void RegisterMembers(const char* key) override;
    // The size, filter and place defaults, then the transformable attach.
    void onAttach(Entity* entity) override;
    // Leaves the manager's list (RemoveBody), then disabled.
    void onDetach(Entity* entity) override;

    // No world here: never in one.
    void SetInWorld(bool inWorld) override { (void)inWorld; }
    bool IsInWorld() const override { return false; }
    void AfterStep() override {}
    // Nothing draws or culls a volume, so nothing reads its corners: none are made when its
    // entity moves.
    void UpdateWorldCorners() override {}

    // What a change of size or filter asks of the back end; nothing here.
    virtual void RequestRebuild() {}
    // "ColGroup" or "ColMask" changed.
    virtual void FilterChanged() { RequestRebuild(); }

    // The master as a description, or null.
    PhysicVolume* GetVolume() const;
    // The owner when it is an entity, or null.
    Entity* GetEntity() const;
    // Whether the owner is a prototype being built, whose bodies stay off the list and out of the
    // worlds.
    bool IsHeldOut() const;

    void SetSizeCB(const SValue& value, int index);
    void SetColGroupCB(const SValue& value, int index);
    void SetColMaskCB(const SValue& value, int index);

    // Full extents before scaling; (0, 0, 0) is decided at attach time.
    Vector3 Size{0.0f, 0.0f, 0.0f};
    // 0 takes the description's value at attach time.
    int32_t ColGroup = 0;
    int32_t ColMask = 0;

protected:
    // Registers the instance with the physics manager (AddBody) until Unlist; nothing while held out.
    void List();
    // RemoveBody when listed; a back end's destructor calls it before freeing its world objects.
    void Unlist();
    bool IsListed() const { return listed_; }

private:
    bool listed_ = false;
};

} // namespace Tessaly
