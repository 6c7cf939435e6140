/*
 * Builds, animates and draws one cal3d model per level of detail. LoadLod creates a level's model
 * and mixer and hands it the channel list. Each frame Update picks the level, then Animate
 * advances the channels, poses the active model and turns its skeleton into bone rows that
 * UploadBoneRows copies into constant buffers. Render uses what Animate left behind: DrawMask, and
 * either those buffers or the posed model, so Update has to run before Render. The material calls
 * back into RenderGeometry, which issues the draw. The loading state decides which thread may
 * touch the models, and channelLock_ guards the channel list.
 */
#include "engine/model/SkinModelInstanceCal.h"

#include "engine/model/SkinBones.h"
#include "engine/model/SkinMixer.h"
#include "engine/model/SkinModelCal.h"
#include "engine/model/SkinModelManager.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/resource/Entity.h"
#include "engine/asset/ImageLoader.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/BoundingBox.h"

#include <cal3d/bone.h>
#include <cal3d/model.h>
#include <cal3d/renderer.h>
#include <cal3d/skeleton.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace Tessaly {
namespace {
// The skinning registers of the vertex shaders.
constexpr int32_t kBoneRegister = -3;
// The step, in seconds, that poses a model outside the frame loop: once when it is built and again
// when a detach empties its mixer.
constexpr float kLoadStep = 1.0f / 60.0f;
// 48 bones of 12 floats make 576 floats per piece, or 2304 bytes, the same size as kConstantBytes.
constexpr int kPieceFloats = SkinModelInstanceCal::kMaxBones * SkinModelInstanceCal::kRowFloats;
constexpr int32_t kWorldTransformKind = 0;
constexpr int32_t kTriangleList = 3;
// The processor path's vertex format: position, normal and one set of texture coordinates.
constexpr uint32_t kSkinnedVertexFormat = 5;

// Stores a frame's flag only when it changes: a sequentially consistent store is a locked
// exchange that waits for the rows' stores before it, every frame with the same value.
template <typename T>
void StoreChange(std::atomic<T>& flag, T value)
{
    if (flag.load(std::memory_order_relaxed) != value)
        flag.store(value);
}

bool SkinMeshSelected(int32_t flags, std::size_t index)
{
    // The bound comes first because shifting a 32-bit value by 32 or more is undefined; the
    // unsigned cast lets bit 31 be tested like the rest. Flags of 5 (binary 101) select indices 0
    // and 2 but not 1.
    return index < 32 && ((uint32_t(flags) >> index) & 1u) != 0;
}

// The owner as an entity, or null: read from its node flags, which every frame's step can afford
// where a dynamic_cast's search could not.
const Entity* SkinOwnerEntity(const ILoadable* owner)
{
    // The static_cast is valid only while NODE_ENTITY is set on nothing but Entity objects.
    return owner && (owner->GetFlags() & NODE_ENTITY) != 0 ? static_cast<const Entity*>(owner) : nullptr;
}
} // namespace

SkinModelInstanceCal::~SkinModelInstanceCal()
{
    // An instance that went through onUnload has nothing left here, so the warning marks one
    // destroyed without it.
    for (int lod = 0; lod < kLodCount; ++lod) {
        if (!m_cb[std::size_t(lod)].empty())
            TESSALY_LOG_WARNING_AT("Tessaly::SkinModelInstanceCal::~SkinModelInstanceCal", "%s", "m_cb.size() > 0");
        ReleaseConstantBuffers(lod);
        DropLodModel(lod);
    }
}

void SkinModelInstanceCal::Start()
{
    // With an empty mask neither drawing path selects a mesh until an attach or an animation step
    // sets it again.
    DrawMask = 0;
    ActiveLod = 0;
    SkinModelInstance::Start();
}

SkinModelCal* SkinModelInstanceCal::GetCalModel() const
{
    // The channel update asks several times per channel each frame, and a dynamic_cast's search
    // of the class tree was a third of that update: a master of exactly this class (every master
    // of the manager once the cal3d classes are registered) answers from its type alone.
    Resource* master = GetMaster();
    // The null test must come first: typeid on a dereferenced null pointer throws std::bad_typeid.
    if (master && typeid(*master) == typeid(SkinModelCal))
        return static_cast<SkinModelCal*>(master);
    // Reached by classes derived from SkinModelCal, by unrelated masters and by null; the last two
    // give null.
    return dynamic_cast<SkinModelCal*>(master);
}

bool SkinModelInstanceCal::IsReady() const
{
    // The loading state is tested first, so the model and mixer pointers are not read while a
    // loader thread may still be writing them.
    return GetLoadingState() == LS_LOADED && Models[ActiveLod] && mixers_[ActiveLod] && GetCalModel();
}

float SkinModelInstanceCal::GetDuration(int32_t id) const
{
    // The master is used without a null test, so the caller must have seen IsReady return true.
    return GetCalModel()->GetAnimationDuration(ActiveLod, id);
}

const std::vector<AnimationCallback>* SkinModelInstanceCal::GetCallbacks(int32_t id) const
{
    const SkinModelCal* master = GetCalModel();
    return master ? master->GetCallbacks(ActiveLod, id) : nullptr;
}

void SkinModelInstanceCal::RunCallback(const std::string& script)
{
    // Without a runner the method returns before touching the lock, so the caller's hold is
    // unchanged.
    IScriptRunner* runner = GetScriptRunner();
    if (!runner)
        return;
    // Only the channel update calls this, with the channel lock held once by Animate. A script
    // takes the script manager's lock, and scripts holding that lock call into this instance's
    // channels, so the channel lock is let go while the script runs; the update looks its
    // channel up again after each callback.
    channelLock_.unlock();
    // The channel list may change during this call, so references into it taken before the
    // callback cannot be relied on afterwards.
    runner->RunTextFor(script.c_str(), this);
    channelLock_.lock();
}

// ---- Animation control ----

void SkinModelInstanceCal::RunAnimation(int32_t id, float fadeTime, float weight, int composition, bool loop,
                                        float delay)
{
    // Before the load finishes there is no animation count to check against, so the request is
    // queued with its id unchecked. HandChannelsToNewModel later drops it if the new model has no
    // such animation.
    if (GetLoadingState() == LS_LOADED) {
        const SkinModelCal* master = GetCalModel();
        if (!Models[ActiveLod] || !master)
            return;
        // Valid ids run from 0 to the count minus 1, counted for the active level.
        if (id < 0 || id >= master->GetAnimationCount(ActiveLod)) {
            TESSALY_LOG_ERROR_AT("Tessaly::SkinModelInstanceCal::_RunAnimation", "Animation not found: %i", id);
            return;
        }
    }
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    channels_.Run(id, fadeTime, weight, composition, loop, delay);
}

void SkinModelInstanceCal::PlayAnimation(int32_t id, float fadeTime, bool loop, float delay)
{
    // Play and blend share RunAnimation: play fixes the weight at 1 and passes composition 1,
    // while blend takes the caller's weight and passes composition 2.
    RunAnimation(id, fadeTime, 1.0f, 1, loop, delay);
}

void SkinModelInstanceCal::BlendAnimation(int32_t id, float weight, float fadeTime, bool loop, float delay)
{
    RunAnimation(id, fadeTime, weight, 2, loop, delay);
}

void SkinModelInstanceCal::StopAnimation(int32_t id, float fadeTime, float delay)
{
    // The lock is needed even for a plain stop, as a loader thread may be erasing channels from
    // the same list.
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    channels_.Stop(id, fadeTime, delay);
}

void SkinModelInstanceCal::StopAllAnimations(float fadeTime, float delay)
{
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    channels_.StopAll(fadeTime, delay);
}

float SkinModelInstanceCal::GetAnimationTime(int32_t id) const
{
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    return channels_.GetTime(id);
}

int32_t SkinModelInstanceCal::GetAnimationId(const char* name) const
{
    const SkinModelCal* master = GetCalModel();
    // Names resolve against the active level, so an id is only meaningful for the level it was
    // asked on; -1 means no cal3d master.
    return master ? master->GetAnimationId(ActiveLod, name) : -1;
}

float SkinModelInstanceCal::GetAnimationDuration(int32_t id) const
{
    const SkinModelCal* master = GetCalModel();
    return master ? master->GetAnimationDuration(ActiveLod, id) : 0.0f;
}

int32_t SkinModelInstanceCal::GetAnimationCount() const
{
    const SkinModelCal* master = GetCalModel();
    return master ? master->GetAnimationCount(ActiveLod) : 0;
}

std::string SkinModelInstanceCal::GetAnimationName(int32_t id) const
{
    const SkinModelCal* master = GetCalModel();
    return master ? master->GetAnimationName(ActiveLod, id) : std::string();
}

int32_t SkinModelInstanceCal::GetBoneCount() const
{
    const SkinModelCal* master = GetCalModel();
    return master ? master->GetBoneCount(ActiveLod) : 0;
}

int32_t SkinModelInstanceCal::GetBoneId(const char* name) const
{
    const SkinModelCal* master = GetCalModel();
    return master ? master->GetBoneId(ActiveLod, name) : -1;
}

// ---- Bones ----

bool SkinModelInstanceCal::GetBoneTransform(int32_t bone, Vector3& position, Quaternion& rotation) const
{
    CalModel* model = LoadedModel(ActiveLod);
    // Bone -1 and a missing model reset the outputs, while an index outside the skeleton, tested
    // further down, leaves them as the caller had them.
    if (bone == -1 || !model) {
        position = {0.0f, 0.0f, 0.0f};
        rotation = Quaternion::Identity;
        return false;
    }
    std::vector<CalBone*>& bones = model->getSkeleton()->getVectorBone();
    if (bone < 0 || std::size_t(bone) >= bones.size())
        return false;
    const CalVector& t = bones[std::size_t(bone)]->getTranslationAbsolute();
    const CalQuaternion& q = bones[std::size_t(bone)]->getRotationAbsolute();
    // cal3d's absolute translation and rotation are already relative to the model, not to the
    // parent bone; SkinBonePose turns them into the pose handed out.
    SkinBonePose({t.x, t.y, t.z}, Quaternion{q.x, q.y, q.z, q.w}, position, rotation);
    return true;
}

bool SkinModelInstanceCal::GetBoneBoxPoints(int32_t bone, Vector3 points[8]) const
{
    CalModel* model = LoadedModel(ActiveLod);
    if (!model)
        return false;
    std::vector<CalBone*>& bones = model->getSkeleton()->getVectorBone();
    if (bone < 0 || std::size_t(bone) >= bones.size())
        return false;
    CalBone* calBone = bones[std::size_t(bone)];
    // The box is recalculated on each call so that it follows the bone's present pose; this writes
    // to the cal3d bone although the method is const.
    calBone->calculateBoundingBox();
    CalVector corners[8];
    calBone->getBoundingBox().computePoints(corners);
    for (int i = 0; i < 8; ++i)
        points[i] = {corners[i].x, corners[i].y, corners[i].z};
    return true;
}

bool SkinModelInstanceCal::GetBoneBox(int32_t bone, Vector3& min, Vector3& max) const
{
    Vector3 points[8];
    if (!GetBoneBoxPoints(bone, points))
        return false;
    // Reduces the eight corners to an axis-aligned box, which for a rotated bone is larger than
    // the bone's own. When the corners are unavailable, min and max are left untouched.
    BoundingBox::FromPoints(8, points, min, max);
    return true;
}

CalModel* SkinModelInstanceCal::LoadedModel(int lod) const
{
    // The mask folds a level into 0 to 3 instead of rejecting it: 5 reads level 1 and -1 reads
    // level 3. Callers that need a strict range, such as SwitchLod, check it themselves.
    return GetLoadingState() == LS_LOADED ? Models[std::size_t(lod & 3)] : nullptr;
}

SkinMixer* SkinModelInstanceCal::GetMixer(int lod) const
{
    return GetLoadingState() == LS_LOADED ? mixers_[std::size_t(lod & 3)] : nullptr;
}

const float* SkinModelInstanceCal::GetBoneRows(int lod, int piece) const
{
    if (GetLoadingState() != LS_LOADED)
        return nullptr;
    const std::vector<float>& rows = boneRows_[std::size_t(lod & 3)];
    // The whole piece must fit in the array. With two pieces there are 1152 floats: piece 1 ends
    // at 2 x 576 = 1152 and passes, piece 2 would end at 1728 and gives null.
    if (piece < 0 || std::size_t(piece + 1) * kPieceFloats > rows.size())
        return nullptr;
    return rows.data() + std::size_t(piece) * kPieceFloats;
}

// Converts the bones each selected piece uses from the level's posed skeleton into three rows of
// four floats, packed in the piece's own bone order. The model must have been updated first, or
// the rows show the previous pose.
void SkinModelInstanceCal::ComputeBoneRows(int lod, bool all, bool loaderThread)
{
    SkinModelCal* master = GetCalModel();
    CalModel* model = Models[std::size_t(lod)];
    if (!master || !model)
        return;
    // Without channels the pose has not moved: the rows already made stay.
    if (SkinningReady && channels_.Channels().empty() && master->GetAnimationCount(lod) > 0)
        return;
    // A level without a hardware model has no pieces to fill, and the ready flag and mask stay as
    // they were.
    const SkinModelCal::SkinLod& data = master->GetLod(lod);
    if (!data.HardwareModel)
        return;
    // Each piece's bone ids were copied from the hardware model at load and stay as they are
    // while the master is loaded, and the skeleton is this instance's own: the rows are made
    // without the model lock, which the loader's threads making other instances' rows took and
    // the main thread froze per instance and frame (a locked add and subtract each, after the
    // rows' stores: about 5 % of an instance's animation step).
    std::vector<float>& rows = boneRows_[std::size_t(lod)];
    const std::vector<CalBone*>& skeleton = model->getSkeleton()->getVectorBone();
    const std::size_t pieces = data.HardwareMeshes.size();
    // Bounded by the master's piece list and by the rows allocated in LoadLod, so a difference
    // between the two cannot write past the array.
    for (std::size_t i = 0; i < pieces && (i + 1) * kPieceFloats <= rows.size(); ++i) {
        if (!all && !SkinMeshSelected(MeshRenderFlags, i))
            continue;
        const std::vector<int>& bones = data.HardwareMeshes[i].bones;
        // A piece has room for 48 bones; entries beyond that are not written.
        const std::size_t count = std::min(bones.size(), std::size_t(kMaxBones));
        for (std::size_t j = 0; j < count; ++j) {
            // A piece's bone list holds skeleton indices, so its j-th row set may come from a
            // quite different bone number.
            CalBone* bone = skeleton[std::size_t(bones[j])];
            const CalQuaternion& q = bone->getRotationBoneSpace();
            const CalVector& t = bone->getTranslationBoneSpace();
            // Pieces are 576 floats apart and bones 12: bone 2 of piece 1 starts at 576 + 24 =
            // float 600.
            SkinBoneRows(q.x, q.y, q.z, q.w, {t.x, t.y, t.z}, rows.data() + i * kPieceFloats + j * kRowFloats);
        }
    }
    // A loader thread only prepares the rows. The ready flag and mask are left for the main
    // thread's animation step, so a model still being loaded is not announced as drawable.
    if (loaderThread)
        return;
    // Both flags are set after the rows are written, since BindBoneConstants and the draw take
    // them as a sign that there is something to use.
    StoreChange(SkinningReady, true);
    StoreChange(DrawMask, int32_t(MeshRenderFlags));
}

void SkinModelInstanceCal::UploadBoneRows(int lod, bool all)
{
    std::vector<ShaderConstantBuffer*>& buffers = m_cb[std::size_t(lod)];
    // The piece count comes from the size of the rows, so the buffers follow whatever LoadLod
    // allocated for the level.
    const std::size_t pieces = boneRows_[std::size_t(lod)].size() / kPieceFloats;
    // Buffers are made on first use, and remade as a set if a reload changed the number of pieces.
    // Making them here rather than in LoadLod keeps this work off the loader thread.
    if (buffers.size() != pieces) {
        ReleaseConstantBuffers(lod);
        for (std::size_t i = 0; i < pieces; ++i)
            buffers.push_back(Material::NewConstantBuffer(kConstantBytes));
    }
    // Only the rows of the bones each piece uses: the draw binds no more.
    const SkinModelCal* master = GetCalModel();
    const std::vector<SkinModelCal::HardwareMeshRange>* ranges = master ? &master->GetLod(lod).HardwareMeshes : nullptr;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (!all && !SkinMeshSelected(MeshRenderFlags, i))
            continue;
        // Without a matching range the full 48 bones are sent; otherwise the count is held between
        // 1 and 48, so an upload is not empty and does not run past the piece's rows.
        const int bones = ranges && i < ranges->size() ? std::clamp((*ranges)[i].boneCount, 1, kMaxBones) : kMaxBones;
        // A piece of 20 bones sends 20 x 12 x 4 = 960 bytes.
        buffers[i]->SetData(GetBoneRows(lod, int(i)), uint32_t(bones) * kRowFloats * sizeof(float));
    }
}

void SkinModelInstanceCal::BindBoneConstants()
{
    const SkinModelCal* master = GetCalModel();
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !master || GetLoadingState() != LS_LOADED || !SkinningReady)
        return;
    const SkinModelCal::SkinLod& data = master->GetLod(ActiveLod);
    const std::vector<ShaderConstantBuffer*>& buffers = m_cb[ActiveLod];
    if (data.HardwareMeshes.empty() || buffers.empty())
        return;
    // Binds only the first piece's rows; RenderOnCard binds each piece's own before drawing it.
    // The 48 is the bytes of one bone (12 floats of 4 bytes) and only happens to equal kMaxBones.
    renderer->SetConstantBuffer(0, kBoneRegister, buffers[0],
                                uint32_t(data.HardwareMeshes[0].boneCount) * 48u);
}

void SkinModelInstanceCal::ReleaseConstantBuffers(int lod)
{
    for (ShaderConstantBuffer*& buffer : m_cb[std::size_t(lod)])
        Material::ReleaseConstantBuffer(buffer);
    // The emptied list makes the next UploadBoneRows create the buffers again.
    m_cb[std::size_t(lod)].clear();
}

// ---- Drawing ----

MaterialInstance* SkinModelInstanceCal::DrawMaterial() const
{
    // A material that is set but is not a MaterialInstance also falls through to the master's.
    if (auto* own = dynamic_cast<Tessaly::MaterialInstance*>(Material))
        return own;
    const SkinModel* master = GetSkinModel();
    return master ? dynamic_cast<Tessaly::MaterialInstance*>(master->Material) : nullptr;
}

void SkinModelInstanceCal::Render()
{
    Renderer* renderer = Renderer::Instance();
    CalModel* model = LoadedModel(ActiveLod);
    const SkinModelCal* master = GetCalModel();
    Tessaly::MaterialInstance* material = DrawMaterial();
    if (!renderer || !model || !master || !material)
        return;
    // cal3d's x axis is drawn mirrored: the scale (-1, 1, 1) in model space, then the world.
    Matrix4 mirror = Matrix4::Identity;
    // Mirroring one axis reverses the winding of every triangle, which is why the index order is
    // swapped to match in WriteSubmesh.
    mirror.m[0][0] = -1.0f;
    Matrix4 world;
    Matrix4 mirrored;
    Matrix4::Multiply(mirror, GetWorldMatrix(world), mirrored);
    renderer->SetTransform(kWorldTransformKind, mirrored);
    renderer->SetPrimitiveType(kTriangleList);
    // Each bit of DrawMask selects a hardware piece on the card path but an attached cal3d mesh on
    // the processor path.
    if (UsesHardwareSkinning())
        RenderOnCard(*master, *material);
    else
        RenderOnProcessor(*model, *material);
}

void SkinModelInstanceCal::RenderOnCard(const SkinModelCal& master, Tessaly::MaterialInstance& material)
{
    Renderer* renderer = Renderer::Instance();
    const SkinModelCal::SkinLod& data = master.GetLod(ActiveLod);
    const std::vector<ShaderConstantBuffer*>& buffers = m_cb[ActiveLod];
    renderer->SetVertexFormat(SkinModelCal::kVertexFormat, 0, 0);
    renderer->SetVertexBuffer(data.VertexBuffer, 0);
    renderer->SetIndexBuffer(data.IndexBuffer);
    // The atomic mask is read once, so one draw works with a single value throughout.
    const int32_t mask = DrawMask;
    // Before the first upload the buffer list is empty, and then nothing is drawn rather than
    // drawing with unset bones.
    for (std::size_t i = 0; i < data.HardwareMeshes.size() && i < buffers.size(); ++i) {
        if (!SkinMeshSelected(mask, i))
            continue;
        // The rows have to be bound before the material runs, as its callback to RenderGeometry
        // issues the draw with whatever is bound at that moment.
        renderer->SetConstantBuffer(0, kBoneRegister, buffers[i], uint32_t(data.HardwareMeshes[i].boneCount) * 48u);
        material.Render(this, int32_t(i));
    }
}

void SkinModelInstanceCal::RenderOnProcessor(CalModel& model, Tessaly::MaterialInstance& material)
{
    Renderer* renderer = Renderer::Instance();
    SkinModelManager* manager = SkinModelManager::Instance();
    renderer->SetVertexFormat(kSkinnedVertexFormat, 0, 0);
    // BindRings has to succeed before submeshes are written; WriteSubmesh relies on this test and
    // uses the manager unchecked.
    if (!manager || !manager->BindRings())
        return;
    CalRenderer* cal = model.getRenderer();
    // Once beginRendering succeeds, each way out of the method below must call endRendering.
    if (!cal || !cal->beginRendering())
        return;
    const int32_t mask = DrawMask;
    bool skipped = false;
    // Tells RenderGeometry to read its index as a mesh and submesh pair. It must be cleared on
    // each exit, or a later card draw would look up ring ranges instead of pieces.
    drawingOnProcessor_ = true;
    for (int i = 0; i < cal->getMeshCount(); ++i) {
        if (!SkinMeshSelected(mask, std::size_t(i)))
            continue;
        // Only a selected mesh past the table counts as skipped; those the mask leaves out do not
        // cause the warning.
        if (i >= kMaxDrawMeshes) {
            skipped = true;
            break;
        }
        const int submeshes = cal->getSubmeshCount(i);
        skipped = skipped || submeshes > kMaxDrawSubmeshes;
        for (int j = 0; j < submeshes && j < kMaxDrawSubmeshes; ++j) {
            // The selection comes first because the face and vertex counts refer to the submesh
            // currently selected.
            if (!cal->selectMeshSubmesh(i, j) || cal->getFaceCount() <= 0 || cal->getVertexCount() <= 0)
                continue;
            // Levels hold 8 meshes of 16 slots each: level 1, mesh 2, submesh 3 is slot (1 x 8 +
            // 2) x 16 + 3 = 163.
            SubmeshDrawRange& range =
                DrawRanges[std::size_t((ActiveLod * kMaxDrawMeshes + i) * kMaxDrawSubmeshes + j)];
            // A failure abandons the remaining submeshes, but those already passed to the material
            // stay drawn.
            if (!WriteSubmesh(*cal, range)) {
                drawingOnProcessor_ = false;
                cal->endRendering();
                return;
            }
            // Packs the pair into one number for the callback: mesh 2, submesh 3 becomes 35, which
            // RenderGeometry splits again as 35 / 16 = 2 and 35 % 16 = 3.
            material.Render(this, i * kMaxDrawSubmeshes + j);
        }
    }
    drawingOnProcessor_ = false;
    cal->endRendering();
    if (skipped && !loggedSkipped_) {
        // Remembered per instance, so the warning appears once instead of every frame.
        loggedSkipped_ = true;
        TESSALY_LOG_WARNING_AT("Tessaly::SkinModelInstanceCal::Render",
                               "%s: meshes past 8 or submeshes past 16 are not skinned on the processor",
                               GetName().c_str());
    }
}

bool SkinModelInstanceCal::WriteSubmesh(CalRenderer& cal, SubmeshDrawRange& range)
{
    SkinModelManager* manager = SkinModelManager::Instance();
    const int faces = cal.getFaceCount();
    const int vertices = cal.getVertexCount();
    // The scratch array is a member so that its memory is reused from one submesh to the next.
    faceScratch_.resize(std::size_t(faces) * 3);
    if (cal.getFaces(faceScratch_.data()) != faces)
        return false;
    uint32_t firstIndex = 0;
    auto* indices = static_cast<uint32_t*>(manager->ReserveIndices(uint32_t(faces) * 3, firstIndex));
    if (!indices)
        return false;
    // Each face as (i0, i2, i1), as in the LOD's own index buffer: the mirrored draw keeps the
    // faces turned outwards.
    for (std::size_t f = 0; f < std::size_t(faces); ++f) {
        indices[f * 3] = uint32_t(faceScratch_[f * 3]);
        indices[f * 3 + 1] = uint32_t(faceScratch_[f * 3 + 2]);
        indices[f * 3 + 2] = uint32_t(faceScratch_[f * 3 + 1]);
    }
    // The index ring is unlocked before vertices are reserved, so a failure further down does not
    // leave it locked; the indices already written are then simply not drawn.
    manager->UnlockIndices();
    uint32_t firstVertex = 0;
    auto* vertexData = static_cast<float*>(manager->ReserveVertices(uint32_t(vertices), firstVertex));
    if (!vertexData)
        return false;
    // cal3d skins straight into the locked ring memory, with one set of texture coordinates to
    // match kSkinnedVertexFormat.
    const int written = cal.getVerticesNormalsAndTexCoords(vertexData, 1);
    // Unlocked before the count is compared, so the failing return leaves no lock behind either.
    manager->UnlockVertices();
    if (written != vertices)
        return false;
    // The indices count from the submesh's own first vertex; baseVertex shifts them to where its
    // vertices landed in the ring. Ten faces give an indexCount of 30.
    range = {int32_t(firstIndex), faces * 3, int32_t(firstVertex), vertices};
    return true;
}

void SkinModelInstanceCal::RenderGeometry(int32_t index)
{
    Renderer* renderer = Renderer::Instance();
    const SkinModelCal* master = GetCalModel();
    if (!renderer || !master || !LoadedModel(ActiveLod) || index < 0)
        return;
    if (drawingOnProcessor_) {
        const int mesh = index / kMaxDrawSubmeshes;
        // Checked here because GetDrawRange clamps: mesh 8 would otherwise draw mesh 7's range a
        // second time.
        if (mesh >= kMaxDrawMeshes)
            return;
        const SubmeshDrawRange& range = GetDrawRange(ActiveLod, mesh, index % kMaxDrawSubmeshes);
        renderer->DrawIndexed(uint32_t(range.indexCount), uint32_t(range.startIndex), range.baseVertex);
        return;
    }
    const std::vector<SkinModelCal::HardwareMeshRange>& pieces = master->GetLod(ActiveLod).HardwareMeshes;
    if (std::size_t(index) >= pieces.size())
        return;
    const SkinModelCal::HardwareMeshRange& piece = pieces[std::size_t(index)];
    // On the card path the index is a piece number, and its range lies in the level's static
    // buffers that RenderOnCard has bound.
    renderer->DrawIndexed(uint32_t(piece.faceCount) * 3u, uint32_t(piece.startIndex), piece.baseVertex);
}

const SkinModelInstanceCal::SubmeshDrawRange& SkinModelInstanceCal::GetDrawRange(int lod, int mesh, int submesh) const
{
    // Out-of-range input is folded or clamped to a valid slot instead of failing: level 5, mesh 9,
    // submesh -1 reads (1 x 8 + 7) x 16 + 0 = 240 of 512.
    const int at = ((lod & 3) * kMaxDrawMeshes + std::clamp(mesh, 0, kMaxDrawMeshes - 1)) * kMaxDrawSubmeshes +
                   std::clamp(submesh, 0, kMaxDrawSubmeshes - 1);
    return DrawRanges[std::size_t(at)];
}

// ---- Loading ----

void SkinModelInstanceCal::onMasterLoaded()
{
    SkinModelCal* master = GetCalModel();
    if (!master)
        return;
    const char* name = GetName().c_str();
    // Level 0 is required: without it the further levels are not attempted.
    if (!master->HasLod(0)) {
        TESSALY_LOG_ERROR_AT("Tessaly::SkinModelInstanceCal::onLoad", "Error loading Cal Model: %s", name);
    } else if (!LoadLod(0)) {
        TESSALY_LOG_ERROR_AT("Tessaly::SkinModelInstanceCal::onLoad", "Error loading Cal Model: %s", name);
    } else {
        for (int lod = 1; lod < kLodCount; ++lod) {
            // The low-memory profile's master builds the full level only.
            if (master->GetLodFile(lod).Length() == 0 || LowMemoryProfile())
                continue;
            if (!LoadLod(lod)) {
                TESSALY_LOG_ERROR_AT("Tessaly::SkinModelInstanceCal::onLoad", "Error loading Cal Model lod %d: %s",
                                     lod, name);
                // The levels built so far remain usable, and SwitchLod refuses those that have no
                // model.
                break;
            }
        }
    }
}

bool SkinModelInstanceCal::LoadLod(int lod)
{
    SkinModelCal* master = GetCalModel();
    if (!master || master->GetLoadingState() != LS_LOADED || lod < 0 || lod >= kLodCount)
        return false;
    if (!master->HasLod(lod)) {
        TESSALY_LOG_ERROR_AT("Tessaly::SkinModelInstanceCal::LoadLod", "Error loading Cal Model: %s",
                             GetName().c_str());
        return false;
    }
    // Removes a model left from an earlier load, so that loading a level again does not leak it.
    DropLodModel(lod);
    const SkinModelCal::SkinLod& data = master->GetLod(lod);
    CalModel* model = nullptr;
    SkinMixer* mixer = nullptr;
    {
        // The library lock is taken before the master's model lock; code needing both must keep
        // this order to avoid a deadlock.
        ScopedLock cal(SkinModelCal::CalLibraryLock());
        ScopedLock hold(master->GetModelLock());
        model = new CalModel(data.CoreModel);
        model->setUserData(this);
        for (int mesh = 0; mesh < data.CoreModel->getCoreMeshCount(); ++mesh)
            model->attachMesh(mesh);
        // The mixer is installed into the model, and only the model is ever deleted here; mixers_
        // keeps a plain pointer that has to be cleared along with it.
        mixer = SkinMixer::Install(*model);
    }
    // The master may have been unloaded while the model was being built, so its state is read
    // again before the model is published; a model built too late is deleted under the library
    // lock.
    if (master->GetLoadingState() != LS_LOADED) {
        TESSALY_LOG_ERROR_AT("Tessaly::SkinModelInstanceCal::LoadLod", "%s", "Master unloaded");
        ScopedLock cal(SkinModelCal::CalLibraryLock());
        delete model;
        return false;
    }
    Models[std::size_t(lod)] = model;
    mixers_[std::size_t(lod)] = mixer;
    // Zeroed rows for each piece; their number also tells UploadBoneRows how many buffers to make.
    boneRows_[std::size_t(lod)].assign(data.HardwareMeshes.size() * kPieceFloats, 0.0f);
    // Must be false before ComputeBoneRows below: with the flag still set and no channels, that
    // method would return early and leave the new rows at zero.
    SkinningReady = false;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    // The initial animation starts only if nothing was requested during the load. PlayAnimation
    // locks channelLock_ again, which the recursive mutex permits.
    if (lod == 0 && master->InitialAnimation >= 0 && channels_.Channels().empty() &&
        master->GetAnimationCount(0) > 0)
        PlayAnimation(master->InitialAnimation, 0.0f, true, 0.0f);
    // The order matters: the channels go into the mixer, the update poses the skeleton from them,
    // and only then can the rows be read.
    HandChannelsToNewModel(lod, *master);
    model->update(kLoadStep);
    ComputeBoneRows(lod, true, true);
    return true;
}

// The caller must hold channelLock_, and the level's mixer must already be stored. Erasing here
// changes the list shared by the levels, not a copy for this one.
void SkinModelInstanceCal::HandChannelsToNewModel(int lod, const SkinModelCal& master)
{
    SkinMixer& mixer = *mixers_[std::size_t(lod)];
    const int32_t count = master.GetAnimationCount(lod);
    std::vector<AnimationChannel>& channels = channels_.Channels();
    for (std::size_t i = 0; i < channels.size();) {
        AnimationChannel& channel = channels[i];
        bool keep = channel.AnimationId >= 0 && channel.AnimationId < count;
        if (keep) {
            const float duration = master.GetAnimationDuration(lod, channel.AnimationId);
            // A looping channel that ran on during the load is wrapped into its duration: time 5.5
            // with a duration of 2 continues at 1.5.
            if (channel.Loop && channel.Time > duration && duration > 0.0f) {
                channel.Time = std::fmod(channel.Time, duration);
            } else if (!channel.Loop && channel.Time + channel.FadeOutTime > duration) {
                // A one-shot already past its end is dropped. One that is merely within its
                // fade-out starts fading at once: with duration 2 and fade-out 0.5, time 1.7 gives
                // 2.2 > 2 and fades, while time 2.3 is erased.
                if (channel.Time > duration) {
                    keep = false;
                } else {
                    channel.BlendTime = duration;
                    channel.State = AnimationChannel::FadingOut;
                }
            }
        }
        if (!keep) {
            // Erasing moves the next channel into slot i, so the loop continues without advancing.
            channels.erase(channels.begin() + std::ptrdiff_t(i));
            continue;
        }
        // A channel with a fade-in enters the mixer at weight 0, so it does not appear at full
        // strength in the first pose; without one it takes its full weight.
        AddMixerChannel(mixer, channel, channel.Time, channel.FadeInTime > 0.0f ? 0.0f : channel.Weight);
        ++i;
    }
}

void SkinModelInstanceCal::DropLodModel(int lod)
{
    CalModel*& model = Models[std::size_t(lod)];
    if (model) {
        // Deletion takes the same library lock as construction in LoadLod.
        ScopedLock cal(SkinModelCal::CalLibraryLock());
        delete model;
    }
    model = nullptr;
    // The mixer pointer would dangle once the model is gone. The constant buffers are left alone,
    // since this also runs from LoadLod on a loader thread; onUnload and the destructor release
    // them separately.
    mixers_[std::size_t(lod)] = nullptr;
    boneRows_[std::size_t(lod)].clear();
}

bool SkinModelInstanceCal::onUnload()
{
    for (int lod = 0; lod < kLodCount; ++lod) {
        ReleaseConstantBuffers(lod);
        DropLodModel(lod);
    }
    // The channel list is kept, so a later load hands the same animations to the new models.
    SkinningReady = false;
    return SkinModelInstance::onUnload();
}

std::vector<AnimationChannel> SkinModelInstanceCal::GetChannels() const
{
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    return channels_.Channels();
}

std::size_t SkinModelInstanceCal::GetChannelCapacity() const
{
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    return channels_.Channels().capacity();
}

// ---- Attachment and the frame ----

void SkinModelInstanceCal::onAttach(Entity* entity)
{
    SkinModelCal* master = GetCalModel();
    // A master without animations shows its first eight meshes at once, bits 0 to 7, before an
    // animation step has set the mask.
    if (LoadedModel(0) && master && master->GetAnimationCount(0) == 0)
        DrawMask = 255;
    // A detach clears the channels, so attaching a loaded instance again starts the initial
    // animation anew; animations requested beforehand are left as they are.
    if (GetLoadingState() == LS_LOADED && master && master->GetLoadingState() == LS_LOADED &&
        master->InitialAnimation >= 0 && GetChannels().empty() && master->GetAnimationCount(0) > 0)
        PlayAnimation(master->InitialAnimation, 0.0f, true, 0.0f);
    // Starts from the level that is always loaded first; the next Update moves to the manager's
    // level if that one has a model.
    ActiveLod = 0;
    SkinModelInstance::onAttach(entity);
}

void SkinModelInstanceCal::onDetach(Entity* entity)
{
    // The mask and ready flag are cleared first, so the instance stops being drawable before its
    // pose is reset.
    DrawMask = 0;
    SkinningReady = false;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    channels_.Channels().clear();
    if (GetLoadingState() != LS_LOADED) {
        // A loader thread may be building the models and handing them the channels: they are
        // not this thread's to touch until the load is seen finished.
        mixersStale_ = true;
    } else {
        for (int lod = 0; lod < kLodCount; ++lod) {
            if (!Models[std::size_t(lod)])
                continue;
            // The update after clearing takes the removed animations out of the pose too, so they
            // do not show when the instance is attached again.
            mixers_[std::size_t(lod)]->Clear();
            Models[std::size_t(lod)]->update(kLoadStep);
        }
    }
    SkinModelInstance::onDetach(entity);
}

void SkinModelInstanceCal::RebuildMixers()
{
    for (SkinMixer* mixer : mixers_)
        if (mixer)
            mixer->Clear();
    // Only the active mixer is refilled; the others stay empty until SwitchLod hands them the
    // channels. The active mixer must exist, which Animate ensures through IsReady.
    channels_.HandTo(*mixers_[ActiveLod], true);
    mixersStale_ = false;
}

void SkinModelInstanceCal::SwitchLod(int lod)
{
    // A level without a model is refused and the current one stays active.
    if (lod == ActiveLod || lod < 0 || lod >= kLodCount || !LoadedModel(lod))
        return;
    ActiveLod = uint8_t(lod);
    SkinMixer& mixer = *mixers_[std::size_t(lod)];
    const SkinModelCal* master = GetCalModel();
    const int32_t count = master ? master->GetAnimationCount(lod) : 0;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    // An inactive level's mixer may still hold animations whose channels ended in the meantime.
    // They are removed before the handover, or they would go on blending into the pose.
    for (int32_t id = 0; id < count; ++id)
        if (!channels_.Find(id))
            mixer.RemoveManualAnimation(id);
    channels_.HandTo(mixer, false);
}

bool SkinModelInstanceCal::UsesHardwareSkinning() const
{
    const Renderer* renderer = Renderer::Instance();
    const RendererCaps* caps = renderer ? renderer->GetCaps() : nullptr;
    const SkinModelManager* manager = SkinModelManager::Instance();
    // A missing renderer or missing caps selects the processor path; a missing manager does not
    // force it. The answer is worked out on each call, so Animate and Render must see the same
    // settings within a frame.
    return caps && caps->EffectiveShaderModel() != 0 && !(manager && manager->ForceSoftwareSkinning);
}

void SkinModelInstanceCal::Update()
{
    if (SkinOwnerEntity(GetOwner())) {
        const SkinModelManager* manager = SkinModelManager::Instance();
        const int target = manager ? manager->Lod : 0;
        const SkinModelCal* master = GetCalModel();
        const std::size_t count = std::size_t(master ? std::max(master->GetAnimationCount(target), 0) : 0);
        // Resizing keeps the speeds already set and gives new animations a factor of 1. The list
        // follows the manager's level even if that level has no model yet.
        if (AnimationTimeFactors.size() != count)
            AnimationTimeFactors.resize(count, 1.0f);
        // The switch comes before Animate so that the channels advance on the mixer about to be
        // drawn.
        if (GetLoadingState() == LS_LOADED)
            SwitchLod(target);
        const Application* application = Application::Instance();
        // Microseconds are scaled in double before narrowing to float: 16667 becomes about 0.0167
        // seconds. Without an application the step is 0.
        Animate(application ? float(double(application->GetDeltaMicroseconds()) * 1e-6) : 0.0f);
    }
    SkinModelInstance::Update();
}

void SkinModelInstanceCal::Animate(float frameSeconds)
{
    const float dt = frameSeconds * TimeFactor;
    float sum = 0.0f;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        // A rebuild has to precede the channel update, which would otherwise work on mixers still
        // holding animations that a detach removed from the list.
        if (mixersStale_ && IsReady())
            RebuildMixers();
        // At a factor of 0 or below the channels stand still and sum stays 0, so the renormalising
        // step below still runs.
        if (TimeFactor > 0.0f)
            sum = channels_.Update(dt, AnimationTimeFactors, *this);
    }
    // Leaving only after the channel update lets animation times and callbacks go on while the
    // instance is outside a scene or hidden.
    if (!Scene.load())
        return;
    const Entity* entity = SkinOwnerEntity(GetOwner());
    if (!entity || !entity->Visible) {
        DrawMask = 0;
        return;
    }
    // Tested after the channel update because the steps below use the active model and mixer
    // directly.
    if (!IsReady()) {
        DrawMask = 0;
        return;
    }
    if (sum < 1.0f) {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        channels_.Renormalise(sum, *mixers_[ActiveLod]);
    }
    // Only the active level's model is posed; the other levels keep their last pose until they are
    // switched to.
    if (TimeFactor > 0.0f)
        Models[ActiveLod]->update(dt);
    if (UsesHardwareSkinning()) {
        // The rows are computed before they are uploaded, both limited to the pieces
        // MeshRenderFlags selects.
        ComputeBoneRows(ActiveLod, false, false);
        UploadBoneRows(ActiveLod, false);
    } else {
        // cal3d skins from the model itself on this path, so there are no rows to make; the two
        // flags are still set here because ComputeBoneRows does not run.
        StoreChange(DrawMask, int32_t(MeshRenderFlags));
        StoreChange(SkinningReady, true);
    }
}

} // namespace Tessaly
