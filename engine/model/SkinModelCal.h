// The skinned model over cal3d (type key "SkinModel", display name "SkinModelResourceCal"): up to
// four levels of detail, each a cal3d core model (skeleton, meshes, animations) read from its
// description file, split into pieces of at most 48 bones for skinning on the graphics card, with
// one static vertex buffer (vertex format 9, cal3d's own axes) and one 16-bit index buffer per LOD,
// a copy of the positions in engine axes, the model box and the bones' boxes.
//
// Loads run on loader threads, several models at once, and unloads on the main thread under the
// resource loader's queue lock; instances read the data on the main thread once it is loaded.
// cal3d keeps its last error in process-wide statics that any load, build, free or failed lookup
// writes, so every such call holds the process-wide cal3d lock (CalLibraryLock). The model lock
// is held while a hardware model is built or torn down and by instances attaching meshes;
// instances reading bone-space transforms hold it in its freeze mode. Order: the loader's queue
// lock, then the cal3d lock, then the model lock; file and buffer work holds neither of the last two.
// Every skeleton, mesh and animation file is walked by SkinFileCheck before cal3d reads it: a
// refused file logs one warning naming it and is treated as a file cal3d cannot read.
#pragma once
#include "engine/model/SkinModel.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "engine/runtime/threads/SpinLock.h"

#include <cal3d/coremodel.h>
#include <cal3d/coreskeleton.h>
#include <cal3d/hardwaremodel.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessaly {

struct SkinWorkArrays;

class SkinModelCal : public SkinModel {
    TESSALY_CLASS_AS(SkinModelCal, "SkinModel")

public:
    static constexpr int kMaxBonesPerPiece = 48;
    // Indices are 16 bits: a LOD with more vertices is refused.
    static constexpr int kMaxLodVertices = 65536;
    static constexpr uint32_t kVertexFormat = 9;

    // One piece of a LOD for skinning on the graphics card.
    struct HardwareMeshRange {
        int32_t baseVertex = 0;
        int32_t startIndex = 0;
        uint16_t faceCount = 0;
        uint16_t vertexCount = 0;
        int32_t reserved = 0;
        // Bones this piece uses, at most 48.
        int32_t boneCount = 0;
        // The skeleton's ids of those bones, in the piece's order: cal3d's list for the piece,
        // copied at load so that the instances make their bone rows without selecting the piece
        // on the shared hardware model (and so without the model lock).
        std::vector<int> bones;
    };
    struct SkinLod {
        // From "anim_skeleton="; null when none.
        CalCoreSkeletonPtr AnimSkeleton;
        // Null: the LOD is absent.
        CalCoreModel* CoreModel = nullptr;
        CalHardwareModel* HardwareModel = nullptr;
        RenderBuffer* VertexBuffer = nullptr;
        RenderBuffer* IndexBuffer = nullptr;
        std::vector<HardwareMeshRange> HardwareMeshes;
    };

    SkinModelCal() = default;
    ~SkinModelCal() override;
    const char* GetTypeName() const override { return "SkinModelResourceCal"; }
    bool onLoad() override;
    bool onUnload() override;
    void GetBoundingBox(Vector3& min, Vector3& max) const override;

    int32_t GetAnimationId(int lod, const char* name) const override;
    float GetAnimationDuration(int lod, int32_t id) const override;
    int32_t GetAnimationCount(int lod) const override;
    std::string GetAnimationName(int lod, int32_t id) const override;
    int32_t GetBoneCount(int lod) const override;
    int32_t GetBoneId(int lod, const char* name) const override;
    void GetRenderBuffers(RenderBuffer*& vertices, RenderBuffer*& indices) const override;
    // Counts the LOD's own vertices (not LOD 0's).
    const float* GetVertexPositions(int lod, uint32_t& count) const override;
    const uint16_t* GetIndexData(uint32_t& count, bool& is32Bit) const override;

    // Reads the description at `path` into LOD `lod` (see SkinDescription).
    void ParseDescription(const char* path, int lod);
    // Builds LOD `lod` from its description; false leaves the LOD absent.
    bool BuildLod(int lod, const char* path);
    void LoadSkeleton(const std::string& path, int lod);
    void LoadAnimSkeleton(const std::string& path, int lod);
    void LoadMesh(const std::string& path, const std::string& name, int lod);
    void LoadAnimation(const std::string& path, const std::string& name, bool retarget, int lod);
    // Attaches the callback to every animation of the LOD named `name`.
    void _AddCallback(const std::string& name, const AnimationCallback& callback, int lod);

    // The LOD's data; an absent LOD has a null CoreModel. Read only while the model is loaded.
    const SkinLod& GetLod(int lod) const { return lods_[std::size_t(lod & 3)]; }
    // True when `lod` is 0..3 and the model is loaded with that LOD.
    bool HasLod(int lod) const;
    ICriticalSection& GetModelLock() const { return lock_; }
    // The process-wide lock around cal3d calls that touch its shared state; taken before any
    // model lock and never held while files are read or buffers made.
    static ICriticalSection& CalLibraryLock();
    float GetScale() const { return scale_; }
    // Work arrays for more than `vertices` vertices fail as if they could not be allocated (0, the
    // default: no limit); for tests of that failure.
    static void SetWorkArrayVertexLimit(std::size_t vertices);

private:
    class DescriptionLoader;

    // The file through the file system (mode 1), walked by SkinFileCheck; empty when missing or
    // refused (a refusal logs a warning). `boneCount` as SkinFileCheck takes it.
    std::vector<uint8_t> ReadCalFile(const std::string& path, int kind, int32_t boneCount, bool& boneOutOfRange);
    // A skeleton file through the walk and cal3d's loader; null when missing, refused or unreadable.
    CalCoreSkeletonPtr ReadSkeleton(const std::string& path);
    // The bone count of the LOD's skeleton; -1 without one.
    int32_t SkeletonBones(int lod) const;
    // Releases the LOD's buffers and pieces, then, under the cal3d lock and the model lock, its cal3d data.
    void DropLod(int lod);
    // Fills the LOD's buffers, box, positions and pieces from its core model; false when refused.
    bool BuildHardware(int lod);
    // Splits the LOD's meshes into pieces into `arrays` (the hardware model); false when refused.
    bool SplitForHardware(int lod, uint64_t vertexTotal, SkinWorkArrays& arrays);
    // Writes the LOD's vertex and index buffers, its box and its positions copy from the hardware
    // model's arrays; false when a buffer cannot be mapped.
    bool FillBuffers(int lod, int vertexCount, int faceCount, const SkinWorkArrays& arrays);
    // True when a mesh influence names a bone past the LOD's skeleton.
    bool MeshesPastSkeleton(int lod) const;

    mutable ICriticalSection lock_;
    float scale_ = 1.0f;
    // The box is written by the loader thread that builds a level of detail and read by instances
    // on the main thread every frame, under its own flag so neither waits on the model's lock.
    mutable SpinFlag boxLock_;
    Vector3 boxMin_{0.0f, 0.0f, 0.0f};
    Vector3 boxMax_{0.0f, 0.0f, 0.0f};
    std::array<std::vector<float>, kLodCount> positions_;
    std::array<SkinLod, kLodCount> lods_;
};

} // namespace Tessaly
