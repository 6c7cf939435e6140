// Reading a model file through Assimp and walking what it gives into a mesh's vertex, index and
// position arrays. The importer reads the file's bytes as given, under the file's name; the material
// files it names come only from the engine's file system, relative to the file's folder, never from
// the host, read and checked before the import and handed to the importer once each
// (ObjMaterialFiles). Only the extensions in one table are read; other names fail as an importer
// failure would. ObjPreScan's pass refuses, before the importer sees it, text the importer would
// read otherwise than the pass counts it, or whose names or material libraries pass their limits.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tessaly {

// A part or subset of a mesh: a run of vertices and indices with one material.
struct MeshRange {
    uint32_t materialIndex = 0;
    uint32_t vertexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t indexCount = 0;
    uint32_t firstIndex = 0;
    Vector3 boundsMin{0.0f, 0.0f, 0.0f};
    Vector3 boundsMax{0.0f, 0.0f, 0.0f};
};

class MeshImport {
public:
    // The post-processing the import asks for (tangents, left-handed, triangulate, smooth
    // normals, split large meshes, merge redundant materials, fix in-facing normals, sort by
    // primitive type, flip texture v and the winding).
    static constexpr unsigned kFlags = 0x180B0DD;
    // The part of kFlags run first, on the file as read: triangulate and smooth normals.
    static constexpr unsigned kNormalFlags = 0x48;
    // At most this many meshes of a file are read.
    static constexpr uint32_t kMaxParts = 48;

    struct Settings {
        Vector3 offset{0.0f, 0.0f, 0.0f};
        float scale = 1.0f;
        // Format 9 (with the part index as a skinning index) instead of format 8.
        bool skinned = false;
    };

    MeshImport();
    ~MeshImport();
    MeshImport(const MeshImport&) = delete;
    MeshImport& operator=(const MeshImport&) = delete;

    // Whether the importer may read a file of this name (by its extension).
    static bool AcceptsName(const char* name);
    // Reads `length` bytes of the file `name`, up to the first NUL byte. False with GetError() set
    // when the name is refused, the text is refused by ObjPreScan (the error names the count), its
    // material files are refused by ObjMaterialFiles or the importer gives no scene. Text whose faces, lines and points have no corners reads as no meshes.
    bool Read(const char* name, const void* data, uint32_t length);
    const std::string& GetError() const { return error_; }

    // The meshes read (at most kMaxParts) and the totals of their vertices and faces.
    uint32_t GetPartCount() const;
    uint64_t GetVertexTotal() const;
    uint64_t GetFaceTotal() const;

    // Steps through the meshes: fills `vertices` (GetVertexTotal() vertices of format 8 or 9),
    // `positions` (three floats a vertex) and `indices` (room for 3 x GetFaceTotal()), and
    // appends one part a mesh, with the box of its positions (grown from BoundingBox's empty
    // corners, which a part without vertices keeps). Faces that are not triangles of vertices below the total are
    // skipped and take no room.
    void Write(const Settings& settings, float* vertices, float* positions, uint16_t* indices,
               std::vector<MeshRange>& parts) const;

    // Frees what the importer read.
    void Free();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
};

} // namespace Tessaly
