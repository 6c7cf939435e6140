/*
 * Turns a shape, a size and a segment count into vertex and index buffers that the mesh base class
 * then owns and draws. The setters store a value and ask for a reload; the load reads the stored
 * values, has the shape built and hands both buffers over. Bounds take a separate path: the
 * setters for shape and size compute them from the same fields, and the load leaves them alone.
 */
#include "engine/model/MeshPrimitive.h"

#include "engine/model/MeshShapes.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>

namespace Tessaly {

// The order must follow ShapeKind, because SetShapeCB casts the result of the lookup straight to a
// Shape value. The null entry ends the list.
const char* const MeshPrimitive::kShapeNames[] = {"Box",     "Sphere",  "HemiSphere", "Cylinder", "Pyramid",
                                                  "Capsule", "Cone",    "Plane",      nullptr};

namespace {

// The builder of the shape table for a shape, its size and segment count or levels.
GeneratedMesh* BuildShape(uint32_t shape, const Vector3& size, uint8_t tesselation, uint32_t options)
{
    const float x = size.x, y = size.y, z = size.z;
    switch (shape) {
    case MeshPrimitive::BOX:
        return MeshShapes::CreateBox(x, y, z, options);
    case MeshPrimitive::SPHERE:
        // The sphere's level stops at 5, so a Tesselation of 16 builds the same sphere as 5.
        return MeshShapes::CreateSphere(x, std::min<uint8_t>(tesselation, 5), options);
    case MeshPrimitive::HEMISPHERE:
        return MeshShapes::CreateHemisphere(tesselation == 0 ? 5 : tesselation, nullptr, x, options);
    case MeshPrimitive::CYLINDER:
        return MeshShapes::CreateCylinder(x, z, y, tesselation, options);
    case MeshPrimitive::PYRAMID:
        return MeshShapes::CreatePyramid(x, z, y, options);
    case MeshPrimitive::CAPSULE:
        return MeshShapes::CreateCapsule(x, y, tesselation, options);
    case MeshPrimitive::CONE:
        return MeshShapes::CreateCone(x, y, tesselation, options);
    case MeshPrimitive::PLANE:
        return MeshShapes::CreatePlane(x, z, options);
    default:
        return nullptr;
    }
}

} // namespace

void MeshPrimitive::RegisterMembers(const char* key)
{
    // This calls EntityResource directly and passes over MeshResource::RegisterMembers, so
    // FileName, Scale, Offset and MeshMatrices are not declared here, and Material is declared as
    // slot 0 alone instead of the whole array.
    EntityResource::RegisterMembers(key);
    DeclareEnum(key, "Shape", Shape, &MeshPrimitive::SetShapeCB);
    Declare(key, "Material", Material[0], &MeshPrimitive::SetPrimitiveMaterialCB);
    Declare(key, "Size", Size, &MeshPrimitive::SetSizeCB);
    Declare(key, "InvertNormals", InvertNormals, &MeshPrimitive::SetInvertNormalsCB);
    Declare(key, "Tesselation", Tesselation, &MeshPrimitive::SetTesselationCB);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
}

void MeshPrimitive::SetShapeCB(const SValue& value, int)
{
    Shape = uint32_t(value.ToEnum(kShapeNames));
    UpdateBounds();
    Reload();
}

void MeshPrimitive::SetPrimitiveMaterialCB(const SValue& value, int)
{
    SetMaterialCB(value, 0);
}

void MeshPrimitive::SetSizeCB(const SValue& value, int)
{
    Size = value.ToVector3();
    UpdateBounds();
    Reload();
}

void MeshPrimitive::SetInvertNormalsCB(const SValue& value, int)
{
    InvertNormals = value.ToBool();
    Reload();
}

void MeshPrimitive::SetTesselationCB(const SValue& value, int)
{
    // The range also keeps the cast to uint8_t in onLoad lossless: 40 is stored as 16, and 0 as 2.
    Tesselation = std::clamp(value.ToInt(), 2, 16);
    Reload();
}

// Size is a full extent for some shapes and a radius for others. With Size (2, 2, 2) a box spans
// -1 to 1 on each axis and a sphere -2 to 2. A capsule with x = 1 and y = 3 reaches from -1 to 4
// in height.
void MeshPrimitive::UpdateBounds()
{
    const float x = Size.x, y = Size.y, z = Size.z;
    switch (Shape) {
    case BOX:
        SetBounds({-x / 2, -y / 2, -z / 2}, {x / 2, y / 2, z / 2});
        break;
    case SPHERE:
        SetBounds({-x, -y, -z}, {x, y, z});
        break;
    case HEMISPHERE:
    case CYLINDER:
    case CONE:
        SetBounds({-x, 0, -x}, {x, y, z});
        break;
    case PYRAMID:
        // A base of x by z and a height of y, while the geometry takes its height from z.
        SetBounds({-x / 2, 0, -z / 2}, {x / 2, y, z / 2});
        break;
    case CAPSULE:
        SetBounds({-x, -x, -x}, {x, y + x, x});
        break;
    case PLANE:
        SetBounds({-x / 2, -0.0001f, -z / 2}, {x / 2, 0.0001f, z / 2});
        break;
    default:
        break;
    }
}

bool MeshPrimitive::onLoad()
{
    // ReleaseGeometry keeps the bounds. Zeroing them here would lose them, since nothing later in
    // the load computes them again.
    ReleaseGeometry();
    const uint32_t options = GeneratedMesh::OPTION_FULL | (InvertNormals ? GeneratedMesh::OPTION_INVERTED : 0u);
    GeneratedMesh* mesh = BuildShape(Shape, Size, uint8_t(Tesselation), options);
    if (mesh && mesh->vertexBuffer && mesh->indexBuffer) {
        // The resource takes the buffers over; the holder goes.
        AdoptGeometry(mesh->vertexBuffer, mesh->indexBuffer);
        // Both pointers are cleared before Release so that the holder no longer refers to buffers
        // the resource now owns.
        mesh->vertexBuffer = nullptr;
        mesh->indexBuffer = nullptr;
    }
    GeneratedMesh::Release(mesh);
    return EntityResource::onLoad();
}

bool MeshPrimitive::onUnload()
{
    ReleaseGeometry();
    return EntityResource::onUnload();
}

} // namespace Tessaly
