/*
 * Loads a model file into one vertex and one index buffer, answers segment tests from CPU copies,
 * and draws the result through instances placed on entities. A load runs from onLoad through
 * Import and Fill to FinishParts, which joins the bounds and merges parts into subsets. When parts
 * have their own matrices, Fill stores each part around its centre and the instance's matrices put
 * it back, so the two must use the same centre. Drawing binds the buffers and constants first,
 * then goes through each subset's material, which calls back for the geometry. Changed matrices
 * are only marked dirty and reach the constant buffer at the next bind.
 */
#include "engine/model/MeshResource.h"

#include "engine/model/MeshResourceManager.h"
#include "engine/model/ModelBuffers.h"
#include "engine/model/SegmentTriangle.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/render/VertexFormat.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace Tessaly {
namespace {

constexpr uint32_t kFormatPlain = 8;
constexpr uint32_t kFormatSkinned = 9;
// A crossing lies between 0 and 1 along the segment, so this value is larger than any real hit and
// doubles as the mark for none.
constexpr float kNoHit = 100000.0f;
constexpr int32_t kWorldTransform = 0;
constexpr int32_t kSkinningRegister = -3;

// Shared by the mesh and its instance. The attribute is looked up by name on the owner, so both
// classes have to declare theirs as "Material".
void BindMeshMaterial(ILoadable* owner, ResourceInstance*& slot, const SValue& value, int index)
{
    ILoadable::SetInstance(owner, &slot, Scriptable::FindAttribute(owner, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

// Deletes a file the mesh opened.
struct FileCloser {
    void operator()(File* file) const { file->Delete(); }
};
using OpenedFile = std::unique_ptr<File, FileCloser>;

// The file opened whole in memory, read in place through GetData() (not copied); null when it is
// missing or empty.
OpenedFile OpenMeshFile(const char* name)
{
    FileSystem* fileSystem = FileSystem::Instance();
    OpenedFile file(fileSystem ? fileSystem->OpenFile(name, 1) : nullptr);
    // A file without data is dropped here, so that Import has a single failure to test for.
    if (file && (!file->GetData() || file->GetLength() == 0))
        file.reset();
    return file;
}

} // namespace

MeshResource::~MeshResource()
{
    FreeGeometry();
}

void MeshResource::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    Declare(key, "FileName", FileName, &MeshResource::SetFileNameCB);
    Declare(key, "Scale", Scale, &MeshResource::SetScaleCB);
    Declare(key, "Offset", Offset, &MeshResource::SetOffsetCB);
    Declare(key, "Material", Material, &MeshResource::SetMaterialCB);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
    DeclareGroup(key, "Misc");
    Declare(key, "MeshMatrices", MeshMatrices, &MeshResource::SetMeshMatricesCB);
    // The defaults are written straight to the fields after the declarations, not through the
    // callbacks, so registering does not ask for a reload.
    FileName = "";
    Scale = 1.0f;
    Offset = {0.0f, 0.0f, 0.0f};
    LightMask = 1;
    RenderMask = 1;
    MeshMatrices = false;
}

void MeshResource::ReloadIfLoaded()
{
    Reload();
}

void MeshResource::SetFileNameCB(const SValue& value, int)
{
    FileName = value.ToString();
    ReloadIfLoaded();
}

void MeshResource::SetScaleCB(const SValue& value, int)
{
    Scale = value.ToFloat();
    ReloadIfLoaded();
}

void MeshResource::SetOffsetCB(const SValue& value, int)
{
    Offset = value.ToVector3();
    ReloadIfLoaded();
}

void MeshResource::SetMeshMatricesCB(const SValue& value, int)
{
    MeshMatrices = value.ToBool();
    ReloadIfLoaded();
}

void MeshResource::SetMaterialCB(const SValue& value, int index)
{
    // An index outside 0 to 7 is ignored, which keeps the write inside the slot array.
    if (index >= 0 && index < kMaterialSlots)
        BindMeshMaterial(this, Material[index], value, index);
}

// The result of Import is not passed on. A missing or refused file still finishes loading, as a
// mesh with no parts and zero bounds, and Render and IntersectSegment test for that.
bool MeshResource::onLoad()
{
    FreeGeometry();
    if (FileName.Length() > 0)
        Import();
    return EntityResource::onLoad();
}

bool MeshResource::Import()
{
    // The file stays open until this method returns, because the import reads its memory in place.
    const OpenedFile file = OpenMeshFile(FileName.c_str());
    if (!file)
        return false;
    MeshImport import;
    bool read = false;
    {
        // Imports are serialised; the buffers are filled outside the lock.
        MeshResourceManager* manager = MeshResourceManager::Instance();
        // The lock starts out empty and takes the mutex only when there is a manager; without one
        // the read goes ahead unlocked.
        std::unique_lock<std::mutex> lock;
        if (manager)
            lock = std::unique_lock<std::mutex>(manager->GetImportLock());
        read = import.Read(FileName.c_str(), file->GetData(), file->GetLength());
    }
    if (!read) {
        TESSALY_LOG_ERROR_AT("Tessaly::MeshResource::onLoad(330)", "Cannot load file: %s (%s)", FileName.c_str(),
                             import.GetError().c_str());
        return false;
    }
    return Fill(import, FileName.c_str());
}

bool MeshResource::Fill(const MeshImport& import, const char* name)
{
    const uint64_t vertexTotal = import.GetVertexTotal();
    if (vertexTotal == 0)
        return false;
    if (vertexTotal > kMaxVertices) {
        TESSALY_LOG_ERROR_AT("Tessaly::MeshResource::onLoad(331)",
                             "%s holds %llu vertices; 16-bit indices reach at most 65536", name,
                             (unsigned long long)vertexTotal);
        return false;
    }
    const uint32_t vertexCount = uint32_t(vertexTotal);
    // Three indices a face. 1431655765 faces give exactly 4294967295 and pass; one face more is
    // refused, because the count would no longer fit the cast to 32 bits below.
    const uint64_t indexCount = 3 * import.GetFaceTotal();
    if (indexCount > UINT32_MAX)
        return false;
    vertexBuffer_ = NewModelVertexBuffer(vertexCount, MeshMatrices ? kFormatSkinned : kFormatPlain);
    indexBuffer_ = NewModelIndexBuffer(uint32_t(indexCount));
    positions_.assign(std::size_t(vertexCount) * 3, 0.0f);
    // Both buffers are mapped before anything is written. If either map fails, the one that
    // succeeded is unmapped further down before FreeGeometry destroys the pair.
    auto* vertices = static_cast<float*>(vertexBuffer_->Map(0, 0, 0));
    auto* indices = static_cast<uint16_t*>(indexBuffer_->Map(0, 0, 0));
    if (vertices && indices) {
        MeshImport::Settings settings;
        settings.offset = Offset;
        settings.scale = Scale;
        settings.skinned = MeshMatrices;
        import.Write(settings, vertices, positions_.data(), indices, parts_);
        // This runs before the centring below. The part boxes stay in file space afterwards, and
        // the instances depend on that to find each part's centre again.
        FinishParts();
        // The element size is in bytes while the vertices are walked as floats: an element of 32
        // bytes gives a stride of 8.
        const uint32_t stride = vertexBuffer_->GetElementSize() / uint32_t(sizeof(float));
        if (MeshMatrices) {
            for (const MeshRange& part : parts_) {
                // A part reaching from 10 to 14 in x has its centre at 12, so a vertex at 13 is
                // stored as 1 and the part matrix's translation of 12 brings it back to 13.
                const Vector3 centre = (part.boundsMin + part.boundsMax) * 0.5f;
                for (uint32_t v = part.firstVertex; v < part.firstVertex + part.vertexCount; ++v) {
                    float* p = &positions_[std::size_t(v) * 3];
                    p[0] -= centre.x, p[1] -= centre.y, p[2] -= centre.z;
                    // The position is the first thing in a vertex. Writing the centred value to
                    // both the buffer and the CPU copy lets segment tests use the same part
                    // matrices as drawing.
                    std::memcpy(vertices + std::size_t(v) * stride, p, 3 * sizeof(float));
                }
            }
        }
    }
    if (vertices)
        vertexBuffer_->Unmap();
    if (indices)
        indexBuffer_->Unmap();
    if (!vertices || !indices) {
        FreeGeometry();
        return false;
    }
    // One warning is enough for the whole mesh, so the loop stops at the first such subset. The
    // load still succeeds.
    for (const MeshRange& subset : subsets_) {
        if (subset.materialIndex >= uint32_t(kMaterialSlots)) {
            TESSALY_LOG_WARNING_AT("Tessaly::MeshResource::onLoad(332)",
                                   "%s: material index %u is past the eight slots; its subset is not drawn", name,
                                   subset.materialIndex);
            break;
        }
    }
    return true;
}

void MeshResource::FinishParts()
{
    // The parts come with their boxes (MeshImport::Write grows them as it writes the positions) and
    // hold every position: the whole box is theirs joined, not another pass over the positions.
    Vector3 min = BoundingBox::kEmptyMin;
    Vector3 max = BoundingBox::kEmptyMax;
    for (const MeshRange& part : parts_) {
        min = {std::min(min.x, part.boundsMin.x), std::min(min.y, part.boundsMin.y), std::min(min.z, part.boundsMin.z)};
        max = {std::max(max.x, part.boundsMax.x), std::max(max.y, part.boundsMax.y), std::max(max.z, part.boundsMax.z)};
    }
    SetBounds(min, max);
    subsets_.clear();
    for (const MeshRange& part : parts_) {
        // Only neighbouring parts are merged: materials 0, 0, 1, 0 give three subsets. Adding up
        // the counts works because a subset is one continuous run of the buffers, so parts must
        // follow each other there without gaps.
        if (!subsets_.empty() && subsets_.back().materialIndex == part.materialIndex) {
            subsets_.back().vertexCount += part.vertexCount;
            subsets_.back().indexCount += part.indexCount;
        } else {
            // The subset starts as a copy of its first part. Later merges extend the counts but
            // not the box, so a subset's box is that of its first part.
            subsets_.push_back(part);
        }
    }
}

bool MeshResource::onUnload()
{
    FreeGeometry();
    return EntityResource::onUnload();
}

void MeshResource::FreeGeometry()
{
    ReleaseGeometry();
    SetBounds({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
}

void MeshResource::ReleaseGeometry()
{
    parts_.clear();
    subsets_.clear();
    DestroyModelBuffer(vertexBuffer_);
    DestroyModelBuffer(indexBuffer_);
    positions_.clear();
    // Clearing a vector keeps its memory, so this asks for the positions' memory to be given back
    // as well.
    positions_.shrink_to_fit();
}

// Neither pointer may be null, as both are read for their counts. They must not be the buffers
// already held either, because those are destroyed first.
void MeshResource::AdoptGeometry(RenderBuffer* vertices, RenderBuffer* indices)
{
    ReleaseGeometry();
    vertexBuffer_ = vertices;
    indexBuffer_ = indices;
    MeshRange part;
    part.vertexCount = vertices->GetCount();
    part.indexCount = indices->GetCount();
    parts_.push_back(part);
    subsets_.push_back(part);
}

void MeshResource::SetBounds(const Vector3& min, const Vector3& max)
{
    // Both corners change under one lock, so a reader cannot get the old minimum together with the
    // new maximum.
    std::lock_guard<std::mutex> hold(boundsLock_);
    boundsMin_ = min;
    boundsMax_ = max;
}

void MeshResource::GetBoundingBox(Vector3& min, Vector3& max) const
{
    std::lock_guard<std::mutex> hold(boundsLock_);
    min = boundsMin_;
    max = boundsMax_;
}

MeshResource::Indices MeshResource::GetIndices() const
{
    // The index buffer keeps its CPU copy, which is read as it is: mapping it from several readers
    // at once (physics threads, segment tests) would be refused as a second map.
    if (!indexBuffer_ || !indexBuffer_->GetData())
        return {};
    return {indexBuffer_->GetData(), (indexBuffer_->GetFlags() & RenderBuffer::CF_INDEX32) != 0,
            indexBuffer_->GetCount()};
}

const float* MeshResource::GetPositions(uint32_t& count, uint32_t& stride) const
{
    if (!vertexBuffer_) {
        count = 0;
        return nullptr;
    }
    count = vertexBuffer_->GetCount();
    stride = 3 * sizeof(float);
    return positions_.data();
}

void MeshResource::DrawSubset(uint32_t index) const
{
    const MeshRange* subset = GetSubset(index);
    Renderer* renderer = Renderer::Instance();
    if (subset && renderer)
        renderer->DrawIndexed(subset->indexCount, subset->firstIndex, 0);
}

// The segment is moved into the triangles' space, which costs two transforms instead of one a
// vertex. An affine transform keeps proportions, so a hit halfway along the local segment is also
// halfway along the world one, and values from different parts can be compared. `best` carries the
// nearest hit from one call to the next.
void MeshResource::TestTriangles(const uint16_t* indices, uint32_t count, const Matrix4& toLocal,
                                 const Vector3& start, const Vector3& end, float& best) const
{
    Vector3 from;
    Vector3 to;
    Matrix4::TransformPoint(toLocal, start, from);
    Matrix4::TransformPoint(toLocal, end, to);
    const std::size_t vertexCount = positions_.size() / 3;
    // The cast relies on Vector3 being exactly three packed floats.
    const auto* points = reinterpret_cast<const Vector3*>(positions_.data());
    // Indices left over after the last full triangle are ignored: a count of 7 tests two
    // triangles.
    for (uint32_t i = 0; i + 2 < count; i += 3) {
        if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount || indices[i + 2] >= vertexCount)
            continue;
        float t = kNoHit;
        if (SegmentTriangle::IntersectTriangle(points[indices[i]], points[indices[i + 1]], points[indices[i + 2]],
                                               from, to, t) &&
            t < best)
            best = t;
    }
}

bool MeshResource::IntersectSegment(const EntityResourceInstance* instance, const Vector3& start,
                                    const Vector3& end, float* t) const
{
    // The base class's test serves as an early way out. It is passed over with MeshMatrices,
    // because SetMeshMatrix can move parts outside the stored bounds.
    if (!MeshMatrices && !EntityResource::IntersectSegment(instance, start, end, nullptr))
        return false;
    const auto* mesh = CheckedCast<MeshResourceInstance>(const_cast<EntityResourceInstance*>(instance));
    const Indices indices = GetIndices();
    if (!mesh || !vertexBuffer_ || positions_.empty() || !indices.data || indices.is32Bit)
        return false;
    const auto* index16 = static_cast<const uint16_t*>(indices.data);
    Matrix4 world;
    instance->GetWorldMatrix(world);
    float best = kNoHit;
    if (!MeshMatrices) {
        Matrix4 toLocal;
        toLocal.SetInverse(world);
        TestTriangles(index16, indices.count, toLocal, start, end, best);
    } else if (mesh->GetLoadingState() == LS_LOADED) {
        for (uint32_t i = 0; i < GetPartCount(); ++i) {
            const MeshRange& part = parts_[i];
            Matrix4 placed;
            // The sum is made in 64 bits so that it cannot wrap round and slip under the index
            // count. A part without a matrix has no place in the world and is passed over.
            if (uint64_t(part.firstIndex) + part.indexCount > indices.count || !mesh->GetPlacedPartMatrix(i, placed))
                continue;
            Matrix4 toLocal;
            toLocal.SetInverse(placed);
            TestTriangles(index16 + part.firstIndex, part.indexCount, toLocal, start, end, best);
        }
    }
    // A miss that gets this far writes 100000, while the early returns above leave `t` untouched.
    // Callers should go by the return value.
    if (t)
        *t = best;
    return best < kNoHit;
}

MeshResourceInstance::~MeshResourceInstance()
{
    // The instance leaves the scene before its constants are released, so the scene does not keep
    // listing an object that is going away.
    LeaveRenderScene();
    Material::ReleaseConstantBuffer(constants_);
}

void MeshResourceInstance::RegisterMembers(const char* key)
{
    RenderableEntityResourceInstance::RegisterMembers(key);
    Declare(key, "Material", Material, &MeshResourceInstance::SetMaterialCB);
}

MeshResource* MeshResourceInstance::GetMesh() const
{
    return dynamic_cast<MeshResource*>(GetMaster());
}

void MeshResourceInstance::SetMaterialCB(const SValue& value, int index)
{
    BindMeshMaterial(this, Material, value, index);
}

MaterialInstance* MeshResourceInstance::GetMaterialInstance() const
{
    return dynamic_cast<MaterialInstance*>(Material);
}

// Only slot 0 is copied, even when the mesh uses several. Once bound, the copy is drawn for every
// drawable subset, since Render prefers the instance's material.
MaterialInstance* MeshResourceInstance::MakeMaterialInstance()
{
    const MeshResource* mesh = GetMesh();
    if (!Material && mesh && mesh->GetMaterial(0))
        BindMeshMaterial(this, Material, SValue(static_cast<Scriptable*>(mesh->GetMaterial(0))), 0);
    return GetMaterialInstance();
}

void MeshResourceInstance::FreeMatrices()
{
    matrices_.clear();
    matrices_.shrink_to_fit();
}

void MeshResourceInstance::onMasterLoaded()
{
    MeshResource* mesh = GetMesh();
    if (!mesh)
        return;
    FreeMatrices();
    // Without MeshMatrices the list stays empty and the loop below does nothing. An empty list is
    // what the other methods take to mean that there are no part matrices.
    if (mesh->MeshMatrices)
        matrices_.resize(mesh->GetPartCount());
    // The constant buffer is made and filled on the main thread at the next bind.
    matricesDirty_ = true;
    for (uint32_t i = 0; i < matrices_.size(); ++i) {
        const MeshRange* part = mesh->GetPart(i);
        const Vector3 centre = (part->boundsMin + part->boundsMax) * 0.5f;
        // No rotation, and a translation to the part's centre, which undoes the centring done in
        // Fill.
        matrices_[i] = {{{1.0f, 0.0f, 0.0f, centre.x}, {0.0f, 1.0f, 0.0f, centre.y}, {0.0f, 0.0f, 1.0f, centre.z}}};
    }
}

bool MeshResourceInstance::onUnload()
{
    // Only the CPU matrices go here. The constant buffer stays until BindConstants needs another
    // size or the destructor runs.
    FreeMatrices();
    return RenderableEntityResourceInstance::onUnload();
}

bool MeshResourceInstance::onDelete()
{
    SetRendered(false);
    return RenderableEntityResourceInstance::onDelete();
}

void MeshResourceInstance::Update()
{
    // The step also runs while the instance is not drawn, so that one waiting for its master
    // keeps checking it.
    RenderableEntityResourceInstance::Update();
    if (const MeshResource* mesh = GetMesh()) {
        // The masks are copied at each update, so a change on the mesh reaches its instances
        // without a reload, and a value set on the instance is overwritten.
        RenderMask = uint32_t(mesh->RenderMask);
        LightMask = uint32_t(mesh->LightMask);
    }
}

void MeshResourceInstance::onAttach(Entity* entity)
{
    // Attaching ends absolute mode and puts the parts back in place, so they follow the new
    // entity's world matrix again.
    ResetMeshMatrices(false);
    // Lists the instance when the entity is in its scene, then places it.
    RenderableEntityResourceInstance::onAttach(entity);
}

void MeshResourceInstance::onDetach(Entity* entity)
{
    ResetMeshMatrices(false);
    RenderableEntityResourceInstance::onDetach(entity);
}

void MeshResourceInstance::SetEnabled(bool enabled)
{
    RenderableEntityResourceInstance::SetEnabled(enabled);
    SetRendered(enabled);
}

void MeshResourceInstance::SetRendered(bool on)
{
    // Repeated calls with the same value do nothing, so SetEnabled may be called again without
    // listing the instance twice.
    if (on == rendered_)
        return;
    if (on) {
        Renderer* renderer = Renderer::Instance();
        RenderScene* main = renderer ? renderer->GetMainScene() : nullptr;
        // The key is set before the instance is added, because the scene sorts by it.
        if (const Resource* master = GetMaster())
            SortKey = master->GetSerial();
        if (main && !Scene.load())
            main->AddRenderable(this);
    } else {
        LeaveRenderScene();
    }
    // This records what was asked for, even when there was no main scene to join.
    rendered_ = on;
}

uint32_t MeshResourceInstance::GetMeshCount() const
{
    const MeshResource* mesh = GetMesh();
    return mesh && GetLoadingState() == LS_LOADED ? mesh->GetPartCount() : 0;
}

const MeshResourceInstance::MeshMatrix* MeshResourceInstance::GetMeshMatrix(uint32_t meshId) const
{
    return meshId < matrices_.size() ? &matrices_[meshId] : nullptr;
}

bool MeshResourceInstance::GetPlacedPartMatrix(uint32_t meshId, Matrix4& out) const
{
    const MeshMatrix* matrix = GetMeshMatrix(meshId);
    if (!matrix)
        return false;
    // The identity supplies the last element of each group of four, which the loops below leave
    // alone: 0, 0, 0 and 1.
    Matrix4 placed = Matrix4::Identity;
    for (int row = 0; row < 3; ++row) {
        // The two layouts are transposed. A translation of 12 in x sits at m[0][3] in the part's
        // matrix and lands at m[3][0] here.
        for (int column = 0; column < 4; ++column)
            placed.m[column][row] = matrix->m[row][column];
    }
    if (!absoluteMatrices_) {
        Matrix4 world;
        Matrix4::Multiply(placed, GetWorldMatrix(world), placed);
    }
    out = placed;
    return true;
}

void MeshResourceInstance::SetMeshMatrix(const MeshMatrix& matrix, uint32_t meshId)
{
    // ResetMeshMatrices(true) has to come first; until then the call is dropped without a message.
    if (GetLoadingState() != LS_LOADED || !absoluteMatrices_)
        return;
    // Both limits count: a mesh without MeshMatrices has parts but no matrices. With three parts
    // and their matrices, ids 0 to 2 are accepted.
    if (meshId >= GetMeshCount() || meshId >= matrices_.size()) {
        TESSALY_LOG_ERROR_AT("Tessaly::MeshResourceInstance::SetMeshMatrix(114)", "%s", "meshId > meshCount");
        return;
    }
    matrices_[meshId] = matrix;
    matricesDirty_ = true;
}

void MeshResourceInstance::ResetMeshMatrices(bool absolute)
{
    // Asking for absolute matrices a second time keeps those already set. A call with false always
    // goes on and resets them.
    if (absolute && absoluteMatrices_)
        return;
    // The mode is stored before the checks, so it also holds when the mesh is not loaded yet and
    // onMasterLoaded fills the matrices later.
    absoluteMatrices_ = absolute;
    const MeshResource* mesh = GetMesh();
    if (!mesh || GetLoadingState() != LS_LOADED || matrices_.empty())
        return;
    for (uint32_t i = 0; i < matrices_.size(); ++i) {
        const MeshRange* part = mesh->GetPart(i);
        if (!part)
            continue;
        const Vector3 centre = (part->boundsMin + part->boundsMax) * 0.5f;
        matrices_[i] = {{{1.0f, 0.0f, 0.0f, centre.x}, {0.0f, 1.0f, 0.0f, centre.y}, {0.0f, 0.0f, 1.0f, centre.z}}};
    }
    matricesDirty_ = true;
}

void MeshResourceInstance::BindConstants()
{
    const MeshResource* mesh = GetMesh();
    Renderer* renderer = Renderer::Instance();
    if (!mesh || !mesh->MeshMatrices || !renderer)
        return;
    // Absolute matrices already place the parts in the world, so an entity transform left bound
    // would move them a second time.
    if (absoluteMatrices_)
        renderer->SetTransform(kWorldTransform, Matrix4::Identity);
    const RendererCaps* caps = renderer->GetCaps();
    if (!caps || caps->ShaderModel == 0 || matrices_.empty())
        return;
    // A matrix is twelve floats, 48 bytes, so ten parts need 480 bytes.
    const uint32_t bytes = uint32_t(matrices_.size() * sizeof(MeshMatrix));
    if (!constants_ || constants_->GetByteSize() != bytes) {
        Material::ReleaseConstantBuffer(constants_);
        constants_ = Material::NewConstantBuffer(bytes);
        // A new buffer holds none of the matrices yet, so an upload is forced even if nothing has
        // changed since the last one.
        matricesDirty_ = true;
    }
    if (matricesDirty_) {
        constants_->SetData(matrices_.data(), 0);
        matricesDirty_ = false;
    }
    renderer->SetConstantBuffer(0, kSkinningRegister, constants_, 0);
}

void MeshResourceInstance::Render()
{
    MeshResource* mesh = GetMesh();
    Renderer* renderer = Renderer::Instance();
    if (GetLoadingState() != LS_LOADED || !mesh || !renderer || !mesh->GetVertexBuffer() || !mesh->GetIndexBuffer())
        return;
    renderer->SetPrimitiveType(3);
    renderer->SetVertexBuffer(mesh->GetVertexBuffer(), 0);
    renderer->SetIndexBuffer(mesh->GetIndexBuffer());
    renderer->SetVertexFormat(mesh->GetVertexBuffer()->GetVertexFormat(), 0, 0);
    // The constants must be bound before the loop, because the materials draw from inside their
    // Render call.
    BindConstants();
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i) {
        const uint32_t slot = mesh->GetSubset(i)->materialIndex;
        // A material index past the eight slots is never drawn, even with the instance's material.
        if (slot >= uint32_t(MeshResource::kMaterialSlots))
            continue;
        ResourceInstance* chosen = Material ? Material : mesh->GetMaterial(slot);
        // A subset with no usable material is not drawn. Its index goes along so that the material
        // can hand it back to RenderGeometry.
        if (auto* material = dynamic_cast<MaterialInstance*>(chosen))
            material->Render(this, int32_t(i));
    }
}

void MeshResourceInstance::RenderGeometry(int32_t index)
{
    const MeshResource* mesh = GetMesh();
    // A negative index is stopped before the cast would turn it into a huge one; an index past the
    // end is caught in DrawSubset.
    if (GetLoadingState() == LS_LOADED && mesh && index >= 0)
        mesh->DrawSubset(uint32_t(index));
}

} // namespace Tessaly
