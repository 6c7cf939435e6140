// Mesh resources whose geometry is generated from a shape and a size instead of read from a file:
// a box, sphere, hemisphere, cylinder, pyramid, capsule, cone or plane with one material (markers,
// simple props, debug geometry). A MeshPrimitive ("MeshPrimitive", "MeshPrimitiveBase") builds its
// one part and subset through the mesh generator on load; a change of Shape, Size, InvertNormals
// or Tesselation reloads it, and only Shape and Size recompute its bounds (zero until one of them
// is set). It has no positions copy, so its segment test never hits. A MeshPrimitiveInstance
// ("MeshPrimitiveInstance", "MeshPrimitiveInstanceBase") places it on an entity and draws it as a
// mesh instance does: its own Material before the primitive's.
#pragma once
#include "engine/model/MeshResource.h"

#include <cstdint>

namespace Tessaly {

class MeshPrimitive : public MeshResource {
    TESSALY_CLASS(MeshPrimitive)

public:
    enum ShapeKind : uint32_t { BOX, SPHERE, HEMISPHERE, CYLINDER, PYRAMID, CAPSULE, CONE, PLANE };
    static const char* const kShapeNames[];

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MeshPrimitiveBase"; }
    const char* GetInstanceTypeKey() const override { return "MeshPrimitiveInstance"; }
    // Builds the shape (nothing for a shape outside the list) and finishes loading.
    bool onLoad() override;
    bool onUnload() override;

    void SetShapeCB(const SValue& value, int index);
    void SetPrimitiveMaterialCB(const SValue& value, int index);
    void SetSizeCB(const SValue& value, int index);
    void SetInvertNormalsCB(const SValue& value, int index);
    // Clamped to 2..16.
    void SetTesselationCB(const SValue& value, int index);

    // The primitive's one material lives in the mesh's first material slot.
    uint32_t Shape = BOX;
    Vector3 Size{1.0f, 1.0f, 1.0f};
    bool InvertNormals = false;
    int32_t Tesselation = 5;

private:
    // The bounds of the shape table for the current Shape and Size.
    void UpdateBounds();
};

class MeshPrimitiveInstance : public MeshResourceInstance {
    TESSALY_CLASS(MeshPrimitiveInstance)

public:
    const char* GetTypeName() const override { return "MeshPrimitiveInstanceBase"; }
};

} // namespace Tessaly
