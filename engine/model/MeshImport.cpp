#include "engine/model/MeshImport.h"

#include "engine/model/ObjMaterialFiles.h"
#include "engine/model/ObjPreScan.h"
#include "engine/runtime/math/BoundingBox.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <strings.h>

namespace Tessaly {
namespace {

// The extensions the importer may read; any other name is refused before the importer sees it.
constexpr const char* kMeshExtensions[] = {".obj"};

// A file whole in memory as the importer reads it: the model's bytes or a material file's, which
// stay their owner's for the read (not copied).
class PackStream : public Assimp::IOStream {
public:
    PackStream(const uint8_t* data, size_t size) : bytes_(data, size) {}

    size_t Read(void* buffer, size_t size, size_t count) override
    {
        if (size == 0 || position_ >= bytes_.size())
            return 0;
        const size_t items = std::min(count, (bytes_.size() - position_) / size);
        std::memcpy(buffer, bytes_.data() + position_, items * size);
        position_ += items * size;
        return items;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? position_ : bytes_.size();
        if (origin == aiOrigin_END ? offset > bytes_.size() : offset > bytes_.size() - base)
            return aiReturn_FAILURE;
        position_ = origin == aiOrigin_END ? bytes_.size() - offset : base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return bytes_.size(); }
    void Flush() override {}

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// What the importer opens: the model's own bytes under the model's name, and the material files
// read and checked before the import (ObjMaterialFiles), by their path from the base folder, each
// once. Read only; nothing else opens, and nothing is ever opened on the host.
class PackIOSystem : public Assimp::IOSystem {
public:
    // `data` stays the caller's and must outlive the read.
    PackIOSystem(std::string modelName, const void* data, uint32_t length, std::unique_ptr<ObjMaterialFiles> files)
        : modelName_(std::move(modelName)), model_(static_cast<const uint8_t*>(data)), modelLength_(length),
          files_(std::move(files))
    {
    }

    bool Exists(const char* name) const override
    {
        if (IsModel(name))
            return modelLength_ > 0;
        return files_->Holds(name);
    }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* name, const char* mode) override
    {
        if (!mode || std::strpbrk(mode, "wa+"))
            return nullptr;
        if (IsModel(name))
            return modelLength_ > 0 ? new PackStream(model_, modelLength_) : nullptr;
        const std::vector<uint8_t>* bytes = files_->Take(name);
        return bytes ? new PackStream(bytes->data(), bytes->size()) : nullptr;
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    bool IsModel(const char* name) const { return name && modelName_ == name; }

    std::string modelName_;
    const uint8_t* model_;
    uint32_t modelLength_;
    std::unique_ptr<ObjMaterialFiles> files_;
};

const char* ExtensionOf(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '/');
    return dot && (!slash || dot > slash) ? dot : nullptr;
}

// The steps of kFlags after the normals. Tangents need texture coordinates (channel 0): a scene
// with none asks for no tangents, as the importer would skip every mesh of it, nor for the spatial
// sort of every mesh's positions the importer makes for the tangent step before running it (a
// quarter of a textureless 20,000-triangle import).
unsigned LaterFlags(const aiScene& scene)
{
    unsigned flags = MeshImport::kFlags & ~MeshImport::kNormalFlags;
    for (unsigned i = 0; scene.mMeshes && i < scene.mNumMeshes; ++i) {
        if (scene.mMeshes[i] && scene.mMeshes[i]->mTextureCoords[0])
            return flags;
    }
    return flags & ~unsigned(aiProcess_CalcTangentSpace);
}

} // namespace

struct MeshImport::State {
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
};

MeshImport::MeshImport() : state_(std::make_unique<State>()) {}

MeshImport::~MeshImport() = default;

bool MeshImport::AcceptsName(const char* name)
{
    const char* extension = name ? ExtensionOf(name) : nullptr;
    if (!extension)
        return false;
    for (const char* accepted : kMeshExtensions) {
        if (strcasecmp(extension, accepted) == 0)
            return true;
    }
    return false;
}

bool MeshImport::Read(const char* name, const void* data, uint32_t length)
{
    Free();
    error_.clear();
    if (!AcceptsName(name)) {
        error_ = "No suitable reader found for the file format of file \"" + std::string(name ? name : "") + "\".";
        return false;
    }
    // Every accepted name is an OBJ file: what Assimp would take minutes or gigabytes over is
    // refused after one pass over the text.
    // The text ends at its first NUL byte, as the importer's parser would end a line there.
    const char* text = static_cast<const char*>(data);
    length = text ? uint32_t(std::find(text, text + length, '\0') - text) : 0;
    const ObjPreScan::Counts counts = ObjPreScan::Count(text, length);
    const std::string refusal = ObjPreScan::Refusal(counts);
    if (!refusal.empty()) {
        error_ = refusal;
        return false;
    }
    // A file whose faces, lines and points have no corners makes no mesh, and the importer is not
    // asked: its post-processing loses memory over the empty meshes such a file's objects make.
    if (counts.vertices == 0)
        return true;
    // The material files are read and measured before the importer runs, each once.
    auto files = std::make_unique<ObjMaterialFiles>();
    if (!files->Read(name, counts.libraryNames, error_))
        return false;
    // The importer owns the IO system and keeps it for the read. The model is read by its own name
    // through it, not from Assimp's memory reader: that reader answers every name beginning with its
    // own magic name with the model's bytes, so a material file looked for beside the model (the
    // fallback for a missing "mtllib") would be the OBJ text read as a material file.
    state_->importer.SetIOHandler(new PackIOSystem(name, data, length, std::move(files)));
    // Normals a file lacks are made first, from its own winding in its own (right-handed) space,
    // so that they point out of the faces; the turn to left-handed then mirrors them with the
    // positions. Made after the turn, they would point into the faces.
    state_->scene = state_->importer.ReadFile(name, kNormalFlags);
    if (state_->scene)
        state_->scene = state_->importer.ApplyPostProcessing(LaterFlags(*state_->scene));
    if (!state_->scene) {
        error_ = state_->importer.GetErrorString();
        return false;
    }
    return true;
}

void MeshImport::Free()
{
    state_->importer.FreeScene();
    state_->scene = nullptr;
}

uint32_t MeshImport::GetPartCount() const
{
    const aiScene* scene = state_->scene;
    return scene && scene->mMeshes ? std::min(scene->mNumMeshes, kMaxParts) : 0;
}

uint64_t MeshImport::GetVertexTotal() const
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < GetPartCount(); ++i)
        total += state_->scene->mMeshes[i] ? state_->scene->mMeshes[i]->mNumVertices : 0;
    return total;
}

uint64_t MeshImport::GetFaceTotal() const
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < GetPartCount(); ++i) {
        const aiMesh* mesh = state_->scene->mMeshes[i];
        total += mesh && mesh->mFaces ? mesh->mNumFaces : 0;
    }
    return total;
}

namespace {

float* WriteMeshVertex(const aiMesh& mesh, uint32_t v, const MeshImport::Settings& settings, float part, float* out,
                       float* position)
{
    const aiVector3D p = mesh.mVertices ? mesh.mVertices[v] : aiVector3D();
    position[0] = (p.x + settings.offset.x) * settings.scale;
    position[1] = (p.y + settings.offset.y) * settings.scale;
    position[2] = (p.z + settings.offset.z) * settings.scale;
    const aiVector3D n = mesh.mNormals ? mesh.mNormals[v] : aiVector3D();
    const aiVector3D uv = mesh.mTextureCoords[0] ? mesh.mTextureCoords[0][v] : aiVector3D();
    float tangent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (mesh.mTangents && mesh.mBitangents) {
        const aiVector3D& t = mesh.mTangents[v];
        const aiVector3D across = t ^ n;
        tangent[0] = t.x, tangent[1] = t.y, tangent[2] = t.z;
        tangent[3] = across * mesh.mBitangents[v] > 0.0f ? 1.0f : -1.0f;
    }
    const float values[12] = {position[0], position[1], position[2], n.x, n.y, n.z, uv.x, uv.y,
                              tangent[0],  tangent[1],  tangent[2],  tangent[3]};
    std::memcpy(out, values, sizeof(values));
    out += 12;
    if (settings.skinned) {
        const float skin[8] = {part, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(out, skin, sizeof(skin));
        out += 8;
    }
    return out;
}

// The part's box grown by one written position, as BoundingBox grows a box from points.
void GrowBounds(const float* p, MeshRange& part)
{
    Vector3& min = part.boundsMin;
    Vector3& max = part.boundsMax;
    if (p[0] < min.x) min.x = p[0];
    if (p[1] < min.y) min.y = p[1];
    if (p[2] < min.z) min.z = p[2];
    if (p[0] > max.x) max.x = p[0];
    if (p[1] > max.y) max.y = p[1];
    if (p[2] > max.z) max.z = p[2];
}

} // namespace

void MeshImport::Write(const Settings& settings, float* vertices, float* positions, uint16_t* indices,
                       std::vector<MeshRange>& parts) const
{
    const uint64_t total = GetVertexTotal();
    uint32_t firstVertex = 0;
    uint32_t firstIndex = 0;
    for (uint32_t i = 0; i < GetPartCount(); ++i) {
        MeshRange part;
        part.boundsMin = BoundingBox::kEmptyMin;
        part.boundsMax = BoundingBox::kEmptyMax;
        part.firstVertex = firstVertex;
        part.firstIndex = firstIndex;
        const aiMesh* mesh = state_->scene->mMeshes[i];
        if (mesh) {
            part.materialIndex = mesh->mMaterialIndex;
            part.vertexCount = mesh->mNumVertices;
            for (uint32_t v = 0; v < mesh->mNumVertices; ++v) {
                float* position = positions + 3 * (uint64_t(firstVertex) + v);
                vertices = WriteMeshVertex(*mesh, v, settings, float(i), vertices, position);
                GrowBounds(position, part);
            }
            for (uint32_t f = 0; mesh->mFaces && f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                if (face.mNumIndices != 3 || !face.mIndices)
                    continue;
                const uint64_t last = std::max({face.mIndices[0], face.mIndices[1], face.mIndices[2]});
                if (last + firstVertex >= total)
                    continue;
                uint16_t* out = indices + firstIndex + part.indexCount;
                for (int k = 0; k < 3; ++k)
                    out[k] = uint16_t(face.mIndices[k] + firstVertex);
                part.indexCount += 3;
            }
        }
        firstIndex += part.indexCount;
        firstVertex += part.vertexCount;
        parts.push_back(part);
    }
}

} // namespace Tessaly
