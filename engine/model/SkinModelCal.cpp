/*
 * Builds the levels of detail of a skinned model with cal3d and answers queries about them. For
 * each level, onLoad has BuildLod create a core model and parse the description, whose lines come
 * back through DescriptionLoader to load skeletons, meshes, animations and callbacks. Each cal3d
 * file is read into memory and checked by SkinFileCheck before cal3d parses it. BuildHardware then
 * splits the meshes into pieces with few enough bones and fills the vertex and index buffers.
 * Where both locks are needed, CalLibraryLock is taken before the model's lock_.
 */
#include "engine/model/SkinModelCal.h"

#include "engine/asset/ImageLoader.h"
#include "engine/model/ModelBuffers.h"
#include "engine/model/SkinFileCheck.h"
#include "engine/render/RenderBuffer.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/BoundingBox.h"

#include <cal3d/cal3d.h>
#include <cal3d/coretrack.h>

#include <atomic>
#include <cstring>
#include <istream>
#include <mutex>
#include <new>
#include <optional>
#include <streambuf>
#include <utility>

namespace Tessaly {

namespace {

// An input stream buffer over bytes in memory, bounded by their length.
class SkinMemoryStreamBuf : public std::streambuf {
public:
    // The buffer does not copy the bytes, so the vector must outlive it and must not be resized
    // meanwhile. The const_cast is only there because setg takes plain char pointers; the stream
    // just reads.
    SkinMemoryStreamBuf(const std::vector<uint8_t>& bytes)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(begin, begin, begin + bytes.size());
    }
};

// The whole file through the file system; empty when missing.
std::vector<uint8_t> ReadSkinFile(const std::string& path, uint32_t mode)
{
    std::vector<uint8_t> bytes;
    FileSystem* fileSystem = FileSystem::Instance();
    File* file = fileSystem ? fileSystem->OpenFile(path.c_str(), mode) : nullptr;
    if (!file)
        return bytes;
    bytes.resize(file->GetLength());
    // A short read is treated like a missing file, so callers have a single failure to test for:
    // an empty vector.
    if (!bytes.empty() && file->Read(uint32_t(bytes.size()), bytes.data()) != bytes.size())
        bytes.clear();
    file->Delete();
    return bytes;
}

// cal3d's core animation does not free its tracks: they go before it does.
void FreeSkinAnimationTracks(CalCoreAnimation* animation)
{
    // Null is accepted because LoadAnimation can get here without an animation, when the file
    // check already refused the file. Callers hold CalLibraryLock.
    if (!animation)
        return;
    for (CalCoreTrack* track : animation->getListCoreTrack()) {
        track->destroy();
        delete track;
    }
    // The list is emptied so that the animation, which lives a little longer, holds no pointers to
    // deleted tracks.
    animation->getListCoreTrack().clear();
}

// cal3d's loading mode is process-wide: set once, before the first load reads it.
void SetCalLoadingMode()
{
    static std::once_flag once;
    std::call_once(once, [] { CalLoader::setLoadingMode(LOADER_ROTATE_X_AXIS); });
}

// Memory running out for the work arrays, as tests set it (SetWorkArrayVertexLimit).
std::atomic<std::size_t> g_workArrayVertexLimit{0};

std::size_t CheckedWorkArrayVertices(std::size_t vertices)
{
    // A limit of 0 means none. With a limit of 1000, 1000 vertices pass and 1001 throw as a failed
    // allocation would.
    const std::size_t limit = g_workArrayVertexLimit.load();
    if (limit != 0 && vertices > limit)
        throw std::bad_alloc();
    return vertices;
}

} // namespace

void SkinModelCal::SetWorkArrayVertexLimit(std::size_t vertices)
{
    // The limit is shared by all models in the process and stays until it is set again; 0 removes
    // it.
    g_workArrayVertexLimit.store(vertices);
}

// The arrays the hardware model fills: room for `vertices` vertices and `faces` faces. Throws
// std::bad_alloc when they cannot be allocated.
struct SkinWorkArrays {
    // Members are built in the order they are declared, so positions comes first and the limit
    // check throws before anything is allocated.
    SkinWorkArrays(std::size_t vertices, std::size_t faceCount)
        : positions(CheckedWorkArrayVertices(vertices) * 3), normals(vertices * 3), uvs(vertices * 2),
          tangents(vertices * 4), matrixIndices(vertices * 4), weights(vertices * 4), faces(faceCount * 3)
    {
    }
    // Floats per vertex are 3, 3, 2, 4, 4 and 4 in this order, 20 in all, which is the vertex size
    // FillBuffers writes.
    std::vector<float> positions, normals, uvs, tangents, matrixIndices, weights;
    std::vector<CalIndex> faces;
};

// Hands the description's lines to the model's loaders.
class SkinModelCal::DescriptionLoader : public SkinDescriptionTarget {
public:
    // The loader holds only a reference and lives on ParseDescription's stack, so it must not be
    // kept after the parse.
    explicit DescriptionLoader(SkinModelCal& model) : model_(model) {}
    std::string ReadDescription(const std::string& path) override
    {
        std::vector<uint8_t> bytes = ReadSkinFile(path, 0);
        return std::string(bytes.begin(), bytes.end());
    }
    // The scale is only remembered here; BuildLod applies it once the whole description is read,
    // so its line may stand before or after the files it scales.
    void SetScale(float scale) override { model_.scale_ = scale; }
    void LoadSkeleton(const std::string& path, int lod) override { model_.LoadSkeleton(path, lod); }
    void LoadAnimSkeleton(const std::string& path, int lod) override { model_.LoadAnimSkeleton(path, lod); }
    void LoadMesh(const std::string& path, const std::string& name, int lod) override
    {
        model_.LoadMesh(path, name, lod);
    }
    void LoadAnimation(const std::string& path, const std::string& name, bool retarget, int lod) override
    {
        model_.LoadAnimation(path, name, retarget, lod);
    }
    void AddCallback(const std::string& name, const AnimationCallback& callback, int lod) override
    {
        model_._AddCallback(name, callback, lod);
    }

private:
    SkinModelCal& model_;
};

ICriticalSection& SkinModelCal::CalLibraryLock()
{
    // One lock serves all models because cal3d keeps process-wide state, such as its last error.
    // As a function-local static it is constructed on first use.
    static ICriticalSection lock;
    return lock;
}

SkinModelCal::~SkinModelCal()
{
    for (int lod = 0; lod < kLodCount; ++lod)
        DropLod(lod);
}

bool SkinModelCal::HasLod(int lod) const
{
    // The range is tested before the array is indexed. A level that failed to build has no core
    // model and so counts as absent, even though the resource itself is loaded.
    return lod >= 0 && lod < kLodCount && GetLoadingState() == LS_LOADED && lods_[std::size_t(lod)].CoreModel;
}

bool SkinModelCal::onLoad()
{
    SetCalLoadingMode();
    // What an earlier load left is dropped first, so that a reload does not append animations and
    // callbacks to old ones.
    for (int lod = 0; lod < kLodCount; ++lod) {
        DropLod(lod);
        ClearCallbacks(lod);
    }
    // The scale is reset once per load, not once per level: a lower level whose description sets
    // none keeps the scale set before it.
    scale_ = 1.0f;
    // The low-memory profile builds the full level only: instances draw it at every distance.
    if (File.Length() > 0 && BuildLod(0, File.c_str()) && !LowMemoryProfile()) {
        // The lower levels are tried only when level 0 was built, and one that fails does not stop
        // the next.
        for (int lod = 1; lod < kLodCount; ++lod) {
            if (GetLodFile(lod).Length() > 0)
                BuildLod(lod, GetLodFile(lod).c_str());
        }
    }
    // Animation ids are indices meant to hold across levels, so a level whose count differs from
    // level 0's is dropped. With 12 animations in level 0 and 11 in level 2, only level 2 goes.
    const int32_t lod0Count = lods_[0].CoreModel ? lods_[0].CoreModel->getCoreAnimationCount() : 0;
    for (int lod = 1; lod < kLodCount; ++lod) {
        CalCoreModel* core = lods_[std::size_t(lod)].CoreModel;
        if (!core || core->getCoreAnimationCount() == lod0Count)
            continue;
        TESSALY_LOG_ERROR("Different animation count Lod0 = %i <-> Lod%i = %i", int(lod0Count), lod,
                          core->getCoreAnimationCount());
        DropLod(lod);
        ClearCallbacks(lod);
    }
    // A level that could not be built does not fail the load here; the queries then answer as if
    // it had no data.
    return SkinModel::onLoad();
}

bool SkinModelCal::onUnload()
{
    // The cal3d data goes here, and the callback tables go in the base class's unload.
    for (int lod = 0; lod < kLodCount; ++lod)
        DropLod(lod);
    return SkinModel::onUnload();
}

void SkinModelCal::DropLod(int lod)
{
    // Drops everything one level holds and leaves it empty, so it can be called on a level that
    // was never built or only partly built. It takes both locks itself.
    SkinLod& data = lods_[std::size_t(lod)];
    positions_[std::size_t(lod)].clear();
    // clear alone would keep the capacity, so shrink_to_fit is asked to give the memory back.
    positions_[std::size_t(lod)].shrink_to_fit();
    DestroyModelBuffer(data.VertexBuffer);
    DestroyModelBuffer(data.IndexBuffer);
    data.HardwareMeshes.clear();
    ScopedLock calLock(CalLibraryLock());
    ScopedLock modelLock(lock_);
    data.AnimSkeleton = nullptr;
    // The hardware model refers to the core model, so it is deleted first.
    delete data.HardwareModel;
    data.HardwareModel = nullptr;
    // The tracks must be freed while the core model still holds its animations, since afterwards
    // nothing leads to them.
    if (data.CoreModel) {
        for (int id = 0; id < data.CoreModel->getCoreAnimationCount(); ++id)
            FreeSkinAnimationTracks(data.CoreModel->getCoreAnimation(id));
    }
    delete data.CoreModel;
    data.CoreModel = nullptr;
}

void SkinModelCal::ParseDescription(const char* path, int lod)
{
    // Parsing calls the loader back line by line, and the load methods use the level's core model
    // without a test, so BuildLod creates it first.
    DescriptionLoader loader(*this);
    SkinDescription::Parse(loader, path, lod);
}

bool SkinModelCal::BuildLod(int lod, const char* path)
{
    SkinLod& data = lods_[std::size_t(lod)];
    {
        ScopedLock calLock(CalLibraryLock());
        // The lock covers just the creation. The parse below runs without it because each load
        // method takes it itself, after its file has been read and checked.
        data.CoreModel = new CalCoreModel(path);
    }
    ParseDescription(path, lod);
    bool usable = false;
    {
        ScopedLock calLock(CalLibraryLock());
        // The skeleton is tested first because MeshesPastSkeleton dereferences it. This also gives
        // later queries their guarantee that a present level has a skeleton.
        usable = data.CoreModel->getCoreSkeleton() && !MeshesPastSkeleton(lod);
        if (usable)
            data.CoreModel->scale(scale_);
    }
    // The lock's scope has ended here, since DropLod takes the same lock. The callbacks are
    // cleared too, because the parse may already have added lists for this level.
    if (!usable) {
        DropLod(lod);
        ClearCallbacks(lod);
        return false;
    }
    if (!BuildHardware(lod)) {
        DropLod(lod);
        ClearCallbacks(lod);
        return false;
    }
    return true;
}

bool SkinModelCal::MeshesPastSkeleton(int lod) const
{
    // This repeats the bone check for the finished level: a mesh line read before the skeleton
    // line was checked with an unknown bone count, and a later skeleton line may replace the
    // first. The caller holds CalLibraryLock.
    CalCoreModel* core = lods_[std::size_t(lod)].CoreModel;
    const int bones = int(core->getCoreSkeleton()->getVectorCoreBone().size());
    for (int m = 0; m < core->getCoreMeshCount(); ++m) {
        CalCoreMesh* mesh = core->getCoreMesh(m);
        for (int s = 0; s < mesh->getCoreSubmeshCount(); ++s) {
            for (const CalCoreSubmesh::Vertex& vertex : mesh->getCoreSubmesh(s)->getVectorVertex()) {
                for (const CalCoreSubmesh::Influence& influence : vertex.vectorInfluence) {
                    // Ids count from 0, so with 20 bones 19 is the last valid one and 20 is
                    // refused. The first bad influence ends the search.
                    if (influence.boneId >= bones) {
                        TESSALY_LOG_ERROR("Mesh %s names bone %d past the %d bones of its skeleton (%s)",
                                          mesh->getFilename().c_str(), influence.boneId, bones, GetName().c_str());
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

bool SkinModelCal::BuildHardware(int lod)
{
    // Counts the geometry, splits it, fills the buffers, then records the pieces. On failure it
    // leaves partial data behind, which BuildLod drops.
    SkinLod& data = lods_[std::size_t(lod)];
    CalCoreModel* core = data.CoreModel;
    // The sums are 64-bit so that many large submeshes cannot wrap them before the limit is
    // tested.
    uint64_t vertexTotal = 0;
    uint64_t faceTotal = 0;
    for (int m = 0; m < core->getCoreMeshCount(); ++m) {
        CalCoreMesh* mesh = core->getCoreMesh(m);
        for (int s = 0; s < mesh->getCoreSubmeshCount(); ++s) {
            vertexTotal += uint64_t(mesh->getCoreSubmesh(s)->getVertexCount());
            faceTotal += uint64_t(mesh->getCoreSubmesh(s)->getFaceCount());
        }
    }
    if (vertexTotal > uint64_t(kMaxLodVertices) || faceTotal > uint64_t(kMaxLodVertices) * 8) {
        TESSALY_LOG_ERROR("LOD %d of %s has %llu vertices; 16-bit indices reach at most 65536", lod,
                          GetName().c_str(), (unsigned long long)vertexTotal);
        return false;
    }
    // A piece split off a submesh repeats the vertices it shares, up to three a face.
    const std::size_t room = std::size_t(vertexTotal + 3 * faceTotal);
    // For 1000 vertices and 1800 faces the room is 1000 + 3 * 1800 = 6400 vertices. The optional
    // lets the arrays be built inside the try block and still be used after it.
    std::optional<SkinWorkArrays> arrays;
    try {
        arrays.emplace(room, std::size_t(faceTotal));
    } catch (const std::bad_alloc&) {
        // Not logged: the LOD is left absent, as when its description gives no skeleton.
        return false;
    }
    if (!SplitForHardware(lod, vertexTotal, *arrays))
        return false;
    // These are the totals after the split and can be higher than the first count, because pieces
    // repeat shared vertices.
    const int vertexCount = data.HardwareModel->getTotalVertexCount();
    const int faceCount = data.HardwareModel->getTotalFaceCount();
    // A level with only a skeleton and animations gets no buffers and still counts as built.
    if (vertexCount > 0 && faceCount > 0 && !FillBuffers(lod, vertexCount, faceCount, *arrays))
        return false;
    // The bone boxes are calculated from the meshes after BuildLod has scaled the model, so they
    // have the final size.
    ScopedLock calLock(CalLibraryLock());
    for (CalCoreBone* bone : core->getCoreSkeleton()->getVectorCoreBone())
        bone->calculateBoundingBox(core);
    ScopedLock modelLock(lock_);
    CalHardwareModel* hardware = data.HardwareModel;
    for (int i = 0; i < hardware->getHardwareMeshCount(); ++i) {
        // The getters below read the selected piece, so the selection must come first. Copying the
        // values into a range spares later users from changing that selection.
        hardware->selectHardwareMesh(std::size_t(i));
        HardwareMeshRange range;
        range.baseVertex = hardware->getBaseVertexIndex();
        range.startIndex = hardware->getStartIndex();
        range.faceCount = uint16_t(hardware->getFaceCount());
        range.vertexCount = uint16_t(hardware->getVertexCount());
        range.boneCount = hardware->getBoneCount();
        // The vertices' matrix indices count within a piece; this list turns them into bones of
        // the skeleton.
        range.bones = hardware->getVectorHardwareMesh()[std::size_t(i)].m_vectorBonesIndices;
        data.HardwareMeshes.push_back(std::move(range));
    }
    return true;
}

bool SkinModelCal::SplitForHardware(int lod, uint64_t vertexTotal, SkinWorkArrays& arrays)
{
    SkinLod& data = lods_[std::size_t(lod)];
    ScopedLock calLock(CalLibraryLock());
    ScopedLock modelLock(lock_);
    // The level owns the hardware model from here on, so DropLod frees it on the failure paths as
    // well.
    data.HardwareModel = new CalHardwareModel(data.CoreModel);
    CalHardwareModel* hardware = data.HardwareModel;
    // The last argument is the stride in bytes: 12 for three floats, 16 for four, 8 for two. cal3d
    // keeps these raw pointers while the arrays die with BuildHardware, so the hardware model must
    // not be loaded again later.
    hardware->setVertexBuffer(reinterpret_cast<char*>(arrays.positions.data()), 12);
    hardware->setNormalBuffer(reinterpret_cast<char*>(arrays.normals.data()), 12);
    hardware->setWeightBuffer(reinterpret_cast<char*>(arrays.weights.data()), 16);
    hardware->setMatrixIndexBuffer(reinterpret_cast<char*>(arrays.matrixIndices.data()), 16);
    hardware->setTextureCoordNum(1);
    hardware->setTextureCoordBuffer(0, reinterpret_cast<char*>(arrays.uvs.data()), 8);
    hardware->setTangentSpaceBuffer(0, reinterpret_cast<char*>(arrays.tangents.data()), 16);
    hardware->setIndexBuffer(arrays.faces.data());
    // A LOD without meshes (a skeleton and animations only) has nothing to split.
    const bool loaded = vertexTotal == 0 || hardware->load(0, 0, kMaxBonesPerPiece);
    const int vertexCount = hardware->getTotalVertexCount();
    const int faceCount = hardware->getTotalFaceCount();
    // The vertex limit is tested again because repeated vertices can carry a level past it that
    // passed the first count. The last two tests compare the totals with the room in the arrays.
    if (!loaded || vertexCount < 0 || faceCount < 0 || vertexCount > kMaxLodVertices ||
        std::size_t(vertexCount) > arrays.positions.size() / 3 || std::size_t(faceCount) * 3 > arrays.faces.size()) {
        TESSALY_LOG_ERROR("LOD %d of %s cannot be split for skinning (%d vertices)", lod, GetName().c_str(),
                          vertexCount);
        return false;
    }
    return true;
}

bool SkinModelCal::FillBuffers(int lod, int vertexCount, int faceCount, const SkinWorkArrays& arrays)
{
    const std::vector<float>& positions = arrays.positions;
    const std::vector<float>& normals = arrays.normals;
    const std::vector<float>& uvs = arrays.uvs;
    const std::vector<float>& tangents = arrays.tangents;
    const std::vector<float>& matrixIndices = arrays.matrixIndices;
    const std::vector<float>& weights = arrays.weights;
    const std::vector<CalIndex>& faces = arrays.faces;
    SkinLod& data = lods_[std::size_t(lod)];
    // The level holds the buffer before it is mapped, so returning false here leaks nothing:
    // BuildLod drops the level with its buffers.
    data.VertexBuffer = NewModelVertexBuffer(uint32_t(vertexCount), kVertexFormat);
    auto* out = static_cast<float*>(data.VertexBuffer->Map(0, 0, 0));
    if (!out)
        return false;
    for (std::size_t v = 0; v < std::size_t(vertexCount); ++v) {
        // A vertex is 20 floats, or 80 bytes, with its parts at floats 0, 3, 6, 8, 12 and 16;
        // vertex 2 starts at float 40. The layout has to stay in step with kVertexFormat.
        float* vertex = out + v * 20;
        std::memcpy(vertex, &positions[v * 3], 12);
        std::memcpy(vertex + 3, &normals[v * 3], 12);
        std::memcpy(vertex + 6, &uvs[v * 2], 8);
        std::memcpy(vertex + 8, &tangents[v * 4], 16);
        std::memcpy(vertex + 12, &matrixIndices[v * 4], 16);
        std::memcpy(vertex + 16, &weights[v * 4], 16);
    }
    data.VertexBuffer->Unmap();

    Vector3 boxMin{0.0f, 0.0f, 0.0f};
    Vector3 boxMax{0.0f, 0.0f, 0.0f};
    BoundingBox::FromStridedPoints(12, vertexCount, positions.data(), boxMin, boxMax);
    // The box exchanges y and z: corners (-1, 0, -2) and (1, 4, 3) become (-1, -2, 0) and (1, 3,
    // 4). Swapping both corners alike keeps each minimum below its maximum.
    std::swap(boxMin.y, boxMin.z);
    std::swap(boxMax.y, boxMax.z);
    // The model has a single box, and each level filled overwrites it. Both corners are written
    // under one hold of the lock, so a reader never gets a mixed pair.
    boxLock_.Acquire();
    boxMin_ = boxMin;
    boxMax_ = boxMax;
    boxLock_.Release();

    data.IndexBuffer = NewModelIndexBuffer(uint32_t(faceCount) * 3);
    auto* indices = static_cast<uint16_t*>(data.IndexBuffer->Map(0, 0, 0));
    if (!indices)
        return false;
    // The second and third corners change places, which reverses the winding: (0, 1, 2) is stored
    // as (0, 2, 1). The indices fit 16 bits because the vertex count was limited before.
    for (std::size_t f = 0; f < std::size_t(faceCount); ++f) {
        indices[f * 3] = uint16_t(faces[f * 3]);
        indices[f * 3 + 1] = uint16_t(faces[f * 3 + 2]);
        indices[f * 3 + 2] = uint16_t(faces[f * 3 + 1]);
    }
    data.IndexBuffer->Unmap();

    // The kept copy is in other axes than the vertex buffer: position (1, 2, 3) is kept as (-1,
    // -3, 2). The vertex order is the same, so the index buffer fits both.
    std::vector<float>& kept = positions_[std::size_t(lod)];
    kept.resize(std::size_t(vertexCount) * 3);
    for (std::size_t v = 0; v < std::size_t(vertexCount); ++v) {
        kept[v * 3] = -positions[v * 3];
        kept[v * 3 + 1] = -positions[v * 3 + 2];
        kept[v * 3 + 2] = positions[v * 3 + 1];
    }
    return true;
}

std::vector<uint8_t> SkinModelCal::ReadCalFile(const std::string& path, int kind, int32_t boneCount,
                                               bool& boneOutOfRange)
{
    // An empty result means the file is missing or refused. The flag is set only for an animation
    // with a bone out of range; a mesh with that problem is an ordinary refusal.
    boneOutOfRange = false;
    std::vector<uint8_t> bytes = ReadSkinFile(path, 1);
    if (bytes.empty())
        return bytes;
    const SkinFileCheck::Result result =
        SkinFileCheck::Check(SkinFileCheck::Kind(kind), bytes.data(), bytes.size(), boneCount);
    // This case is not logged here because LoadAnimation reports it, together with the model's
    // name.
    if (result.verdict == SkinFileCheck::Verdict::BoneOutOfRange && kind == int(SkinFileCheck::Kind::Animation)) {
        boneOutOfRange = true;
        bytes.clear();
    } else if (result.verdict != SkinFileCheck::Verdict::Ok) {
        TESSALY_LOG_ERROR("Refused cal3d file %s: %s", path.c_str(), result.reason.c_str());
        bytes.clear();
    }
    return bytes;
}

CalCoreSkeletonPtr SkinModelCal::ReadSkeleton(const std::string& path)
{
    bool boneOutOfRange = false;
    // A skeleton has no other skeleton to be checked against, so the bone count is passed as
    // unknown.
    std::vector<uint8_t> bytes = ReadCalFile(path, int(SkinFileCheck::Kind::Skeleton), -1, boneOutOfRange);
    if (bytes.empty())
        return nullptr;
    SkinMemoryStreamBuf buffer(bytes);
    std::istream stream(&buffer);
    // The lock is taken only now, so other models are not held up while the file is read and
    // checked.
    ScopedLock calLock(CalLibraryLock());
    // An exception from the loader becomes a null skeleton, so one bad file costs its own line and
    // the description goes on.
    try {
        return CalLoader::loadCoreSkeleton(stream);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void SkinModelCal::LoadSkeleton(const std::string& path, int lod)
{
    CalCoreSkeletonPtr skeleton = ReadSkeleton(path);
    ScopedLock calLock(CalLibraryLock());
    // When the file could not be read, a skeleton set by an earlier line stays in place.
    if (skeleton)
        lods_[std::size_t(lod)].CoreModel->setCoreSkeleton(skeleton.get());
    // Locals are destroyed in reverse order, so the lock would be released before the handle.
    // Clearing the handle here changes the reference count while the lock is still held.
    skeleton = nullptr;
}

void SkinModelCal::LoadAnimSkeleton(const std::string& path, int lod)
{
    CalCoreSkeletonPtr skeleton = ReadSkeleton(path);
    ScopedLock calLock(CalLibraryLock());
    if (skeleton)
        lods_[std::size_t(lod)].AnimSkeleton = skeleton;
    // The handle is cleared under the lock for the same reason as in LoadSkeleton.
    skeleton = nullptr;
}

int32_t SkinModelCal::SkeletonBones(int lod) const
{
    CalCoreSkeleton* skeleton = lods_[std::size_t(lod)].CoreModel->getCoreSkeleton();
    // The -1 tells the file check that no bone count is known yet, so a mesh may come before its
    // skeleton; MeshesPastSkeleton makes up for it.
    return skeleton ? int32_t(skeleton->getVectorCoreBone().size()) : -1;
}

void SkinModelCal::LoadMesh(const std::string& path, const std::string& name, int lod)
{
    CalCoreModel* core = lods_[std::size_t(lod)].CoreModel;
    bool boneOutOfRange = false;
    std::vector<uint8_t> bytes = ReadCalFile(path, int(SkinFileCheck::Kind::Mesh), SkeletonBones(lod), boneOutOfRange);
    if (bytes.empty())
        return;
    SkinMemoryStreamBuf buffer(bytes);
    std::istream stream(&buffer);
    ScopedLock calLock(CalLibraryLock());
    // The handle is declared after the lock, so it is released first, with the lock still held.
    CalCoreMeshPtr mesh;
    try {
        mesh = CalLoader::loadCoreMesh(stream);
    } catch (const std::exception&) {
        mesh = nullptr;
    }
    if (!mesh)
        return;
    // The tangents must be enabled before SplitForHardware runs, which has cal3d write them to the
    // tangent array.
    for (int s = 0; s < mesh->getCoreSubmeshCount(); ++s)
        mesh->getCoreSubmesh(s)->enableTangents(0, true);
    mesh->setFilename(path);
    mesh->setName(name);
    core->addCoreMesh(mesh.get());
}

void SkinModelCal::LoadAnimation(const std::string& path, const std::string& name, bool retarget, int lod)
{
    // This cal3d has no loader for an animation made for a second skeleton: "animation_ret=" lines
    // load against the LOD's own skeleton.
    (void)retarget;
    CalCoreModel* core = lods_[std::size_t(lod)].CoreModel;
    CalCoreSkeleton* skeleton = core->getCoreSkeleton();
    const int32_t bones = SkeletonBones(lod);
    bool boneOutOfRange = false;
    // Both the file check and the track count below can raise this flag, and they share one log
    // line and one way out.
    std::vector<uint8_t> bytes = ReadCalFile(path, int(SkinFileCheck::Kind::Animation), bones, boneOutOfRange);
    ScopedLock calLock(CalLibraryLock());
    CalCoreAnimationPtr animation;
    if (!bytes.empty()) {
        SkinMemoryStreamBuf buffer(bytes);
        std::istream stream(&buffer);
        try {
            animation = CalLoader::loadCoreAnimation(stream, skeleton);
        } catch (const std::exception&) {
            animation = nullptr;
        }
    }
    // A skeleton with 20 bones takes at most 20 tracks. Without a skeleton bones is -1, which any
    // count would exceed, hence the test for one.
    if (animation && skeleton && int32_t(animation->getTrackCount()) > bones)
        boneOutOfRange = true;
    if (boneOutOfRange) {
        TESSALY_LOG_ERROR("Error loading Cal Animation: %s (%s)", path.c_str(), GetName().c_str());
        // The tracks are freed by hand because this animation never reaches the core model, where
        // DropLod would find them.
        FreeSkinAnimationTracks(animation.get());
        return;
    }
    // Nothing is logged here; a file the check refused was reported in ReadCalFile.
    if (!animation)
        return;
    animation->setFilename(path);
    animation->setName(name);
    // The core model and the callback table grow together, so the new list has the same index as
    // the animation. A failed animation must skip both, or later callbacks would land on the wrong
    // one.
    const int id = core->addCoreAnimation(animation.get());
    core->addAnimationName(name, id);
    AddAnimationCallbacks(lod);
}

void SkinModelCal::_AddCallback(const std::string& name, const AnimationCallback& callback, int lod)
{
    CalCoreModel* core = lods_[std::size_t(lod)].CoreModel;
    // Each animation of that name gets its own copy, and an unknown name adds nothing. Only
    // animations loaded so far are seen, so a callback line has to follow its animation.
    for (int id = 0; id < core->getCoreAnimationCount(); ++id) {
        if (core->getCoreAnimation(id)->getName() == name)
            AddCallbackTo(lod, id, callback);
    }
}

void SkinModelCal::GetBoundingBox(Vector3& min, Vector3& max) const
{
    // One hold of the lock covers both corners, so they belong to the same box even while a load
    // writes a new one.
    boxLock_.Acquire();
    min = boxMin_;
    max = boxMax_;
    boxLock_.Release();
}

int32_t SkinModelCal::GetAnimationId(int lod, const char* name) const
{
    // A null name and an absent level both answer -1, the value the base class gives for no
    // animation.
    return HasLod(lod) && name ? GetLod(lod).CoreModel->getCoreAnimationId(name) : -1;
}

float SkinModelCal::GetAnimationDuration(int lod, int32_t id) const
{
    // The id is checked here against the level's count, so an id kept from a model with more
    // animations gives 0.
    if (!HasLod(lod) || id < 0 || id >= GetLod(lod).CoreModel->getCoreAnimationCount())
        return 0.0f;
    return GetLod(lod).CoreModel->getCoreAnimation(id)->getDuration();
}

int32_t SkinModelCal::GetAnimationCount(int lod) const
{
    return HasLod(lod) ? GetLod(lod).CoreModel->getCoreAnimationCount() : 0;
}

std::string SkinModelCal::GetAnimationName(int lod, int32_t id) const
{
    if (!HasLod(lod) || id < 0 || id >= GetLod(lod).CoreModel->getCoreAnimationCount())
        return {};
    return GetLod(lod).CoreModel->getCoreAnimation(id)->getName();
}

int32_t SkinModelCal::GetBoneCount(int lod) const
{
    // The skeleton needs no test because BuildLod drops a level without one.
    return HasLod(lod) ? int32_t(GetLod(lod).CoreModel->getCoreSkeleton()->getVectorCoreBone().size()) : 0;
}

int32_t SkinModelCal::GetBoneId(int lod, const char* name) const
{
    if (!HasLod(lod) || !name)
        return -1;
    // A name the skeleton lacks sets cal3d's last error.
    ScopedLock calLock(CalLibraryLock());
    return GetLod(lod).CoreModel->getCoreSkeleton()->getCoreBoneId(name);
}

void SkinModelCal::GetRenderBuffers(RenderBuffer*& vertices, RenderBuffer*& indices) const
{
    // Both are null when level 0 is absent or has no meshes, so callers must test them.
    vertices = lods_[0].VertexBuffer;
    indices = lods_[0].IndexBuffer;
}

const float* SkinModelCal::GetVertexPositions(int lod, uint32_t& count) const
{
    // The level wraps instead of being refused: 4 reads level 0 and 5 reads level 1. This differs
    // from the queries that go through HasLod.
    const std::size_t index = std::size_t(lod) & 3;
    const RenderBuffer* buffer = lods_[index].VertexBuffer;
    if (!buffer || positions_[index].empty()) {
        count = 0;
        return nullptr;
    }
    count = uint32_t(positions_[index].size() / 3);
    // The pointer refers to the model's own copy and is valid only until DropLod clears it on a
    // reload or unload.
    return positions_[index].data();
}

const uint16_t* SkinModelCal::GetIndexData(uint32_t& count, bool& is32Bit) const
{
    is32Bit = false;
    const RenderBuffer* buffer = lods_[0].IndexBuffer;
    // A buffer that kept no copy of its data counts as having no indices.
    if (!buffer || !buffer->GetData()) {
        count = 0;
        return nullptr;
    }
    count = buffer->GetCount();
    return reinterpret_cast<const uint16_t*>(buffer->GetData());
}

} // namespace Tessaly
