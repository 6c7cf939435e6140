// Shared support of the mesh tests: a file system over a temporary base folder with the mesh
// manager (and, when a test asks, the model manager and plain materials) under the root; OBJ texts
// written as loose files and loaded into mesh resources on the calling thread; vertices read back
// from a mesh's vertex buffer.
#pragma once
#include "ResourceTestSupport.h"

#include "engine/model/MeshResource.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/render/RenderBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace MeshTest {

// The unit triangle (0,0,0), (1,0,0), (0,1,0) as one face.
inline const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// A loose file of `lines` faces (each the triangle of three vertices), one object a group of
// `perObject` faces; object i is moved i units along x.
std::string ObjOfObjects(int objects, int perObject = 1);

// Writes `text` as the loose file `file`, makes the mesh resource named after it, lets `set`
// change its attributes, and runs its load on the calling thread.
Tessaly::MeshResource* LoadMesh(Tessaly::PluginNode* manager, const ResourceTest::TempTree& tree,
                                const std::string& file, const std::string& text,
                                const std::function<void(Tessaly::MeshResource*)>& set = {});

// Float `k` of vertex `v` of the mesh's vertex buffer.
float VertexFloat(const Tessaly::MeshResource* mesh, uint32_t v, uint32_t k);

// The mesh manager (and the classes a test adds) over a temporary base folder, started.
class MeshFiles : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override;
    void TearDown() override;
    Tessaly::MeshResource* Load(const std::string& file, const std::string& text,
                                const std::function<void(Tessaly::MeshResource*)>& set = {})
    {
        return LoadMesh(meshes, tree, file, text, set);
    }

    Tessaly::MeshResourceManager* meshes = nullptr;
};

} // namespace MeshTest
