/*
 * Holds the part of a skinned model that needs no animation library: its declared attributes, the
 * callback lists per LOD and animation, and the segment test. Changing a file attribute stores the
 * name and reloads the whole model. The segment test works through virtual queries such as
 * GetBoneCount and GetBoundingBox, so its result depends on what a derived class answers. A
 * callback list must be created for an animation before callbacks can be added to it.
 */
#include "engine/model/SkinModel.h"

#include "engine/model/SegmentTriangle.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/object/Scriptable.h"

namespace Tessaly {

void SkinModel::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "Model data");
    Declare(key, "File", File, &SkinModel::SetFileCB);
    Declare(key, "Material", Material, &SkinModel::SetMaterialCB);
    Declare(key, "InitialAnimation", InitialAnimation);
    DeclareGroup(key, "LODS");
    Declare(key, "Lod1File", Lod1File, &SkinModel::SetLod1FileCB);
    Declare(key, "Lod2File", Lod2File, &SkinModel::SetLod2FileCB);
    Declare(key, "Lod3File", Lod3File, &SkinModel::SetLod3FileCB);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
}

void SkinModel::SetFileCB(const SValue& value, int)
{
    // The name is stored before Reload so that the load reads the new one. The three LOD setters
    // below follow the same order, and each of them reloads all levels, not just its own.
    File = value.ToString();
    Reload();
}

void SkinModel::SetLod1FileCB(const SValue& value, int)
{
    Lod1File = value.ToString();
    Reload();
}

void SkinModel::SetLod2FileCB(const SValue& value, int)
{
    Lod2File = value.ToString();
    Reload();
}

void SkinModel::SetLod3FileCB(const SValue& value, int)
{
    Lod3File = value.ToString();
    Reload();
}

void SkinModel::SetMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

bool SkinModel::onUnload()
{
    // This empties the lists of each LOD; the array itself always keeps its kLodCount slots.
    for (auto& lod : callbacks_)
        lod.clear();
    return EntityResource::onUnload();
}

bool SkinModel::IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                                 float* t) const
{
    const auto* skin = dynamic_cast<const SkinModelInstance*>(instance);
    if (!skin)
        return EntityResource::IntersectSegment(instance, start, end, t);
    // The corners of each box as triangles, three indices each.
    static const int kBoxTriangles[12][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {0, 1, 4}, {1, 4, 5},
                                             {2, 3, 6}, {3, 6, 7}, {0, 2, 4}, {2, 4, 6}, {1, 3, 5}, {3, 5, 7}};
    // The segment is moved into model space once, which is cheaper than moving eight corners per
    // bone into the world.
    Matrix4 inverse;
    skin->GetWorldMatrix(inverse);
    inverse.Invert();
    Vector3 from, to;
    Matrix4::TransformPoint(inverse, start, from);
    Matrix4::TransformPoint(inverse, end, to);
    // Bone boxes are in the animation library's axes; the instance is drawn with x mirrored.
    from.x = -from.x;
    // The mirror is undone after the inverse world transform because it applies in the model's own
    // space; negating the world x instead would be wrong for a rotated instance.
    to.x = -to.x;
    // The model's box is in the same axes as the bone boxes.
    Vector3 min, max;
    // A miss of the whole box ends the test before the loop over the bones.
    GetBoundingBox(min, max);
    if (!BoundingBox::IntersectSegment(min, max, from, to, t))
        return false;
    // With the base class's count of 0 the loop never runs, so a skinned instance is then not hit
    // even inside the box.
    const int32_t bones = GetBoneCount(0);
    for (int32_t bone = 0; bone < bones; ++bone) {
        Vector3 corners[8];
        if (!skin->GetBoneBoxPoints(bone, corners))
            continue;
        // The table pairs triangles into faces, such as corners 0 to 3 and corners 4 to 7, so it
        // relies on the corner order GetBoneBoxPoints writes. The first hit ends the search, and
        // its own distance is dropped.
        for (const auto& triangle : kBoxTriangles) {
            float hit = 0.0f;
            if (SegmentTriangle::IntersectTriangle(corners[triangle[0]], corners[triangle[1]], corners[triangle[2]],
                                                   from, to, hit))
                return true;
        }
    }
    return false;
}

int32_t SkinModel::GetAnimationId(int, const char*) const
{
    return -1;
}

float SkinModel::GetAnimationDuration(int, int32_t) const
{
    return 0.0f;
}

int32_t SkinModel::GetAnimationCount(int) const
{
    return 0;
}

std::string SkinModel::GetAnimationName(int, int32_t) const
{
    return {};
}

int32_t SkinModel::GetBoneCount(int) const
{
    return 0;
}

int32_t SkinModel::GetBoneId(int, const char*) const
{
    return -1;
}

void SkinModel::GetRenderBuffers(RenderBuffer*& vertices, RenderBuffer*& indices) const
{
    vertices = nullptr;
    indices = nullptr;
}

const float* SkinModel::GetVertexPositions(int, uint32_t& count) const
{
    count = 0;
    return nullptr;
}

const uint16_t* SkinModel::GetIndexData(uint32_t& count, bool& is32Bit) const
{
    count = 0;
    is32Bit = false;
    return nullptr;
}

const SkinModel::CallbackList* SkinModel::GetCallbacks(int lod, int32_t id) const
{
    // The pointer points into the LOD's table, so it goes stale when an animation is added to that
    // LOD or its callbacks are cleared.
    if (lod < 0 || lod >= kLodCount || id < 0 || std::size_t(id) >= callbacks_[lod].size())
        return nullptr;
    return &callbacks_[lod][std::size_t(id)];
}

void SkinModel::AddCallbackTo(int lod, int32_t id, const AnimationCallback& callback)
{
    // An id without a list is ignored; this never creates one, so AddAnimationCallbacks must have
    // run for that animation.
    if (lod >= 0 && lod < kLodCount && id >= 0 && std::size_t(id) < callbacks_[lod].size())
        callbacks_[lod][std::size_t(id)].push_back(callback);
}

const EngineString& SkinModel::GetLodFile(int lod) const
{
    // It is static because the function returns a reference, which has to outlive the call for a
    // level out of range too.
    static const EngineString kNone;
    switch (lod) {
    case 0:
        return File;
    case 1:
        return Lod1File;
    case 2:
        return Lod2File;
    case 3:
        return Lod3File;
    default:
        return kNone;
    }
}

} // namespace Tessaly
