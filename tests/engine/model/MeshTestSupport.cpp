/*
 * Builds OBJ text, loads it into mesh resources and reads their vertices back as raw floats.
 * LoadMesh goes from loose file to resource to attributes to onLoad, so what the callback sets is
 * in place when loading starts. The fixture registers its classes before it builds the type table
 * and starts the file system.
 */
#include "MeshTestSupport.h"

#include "engine/resource/Actor.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"

using namespace Tessaly;

namespace MeshTest {

std::string ObjOfObjects(int objects, int perObject)
{
    std::string text;
    // OBJ indices begin at 1 and run on across objects, so the second face is always "4 5 6".
    int vertex = 1;
    for (int i = 0; i < objects; ++i) {
        text += "o part" + std::to_string(i) + "\n";
        for (int f = 0; f < perObject; ++f) {
            const std::string x = std::to_string(i);
            text += "v " + x + " 0 0\nv " + x + ".5 0 0\nv " + x + " 1 0\n";
            text += "f " + std::to_string(vertex) + " " + std::to_string(vertex + 1) + " " + std::to_string(vertex + 2) + "\n";
            vertex += 3;
        }
    }
    return text;
}

MeshResource* LoadMesh(PluginNode* manager, const ResourceTest::TempTree& tree, const std::string& file,
                       const std::string& text, const std::function<void(MeshResource*)>& set)
{
    // With empty text no file is written, and the load meets whatever is at that path.
    if (!text.empty())
        tree.WriteLoose(file, text);
    auto* mesh = static_cast<MeshResource*>(static_cast<ResourceManager*>(manager)->GetOrCreate("MeshResource", file.c_str()));
    Scriptable::SetAttributeValue(SValue(file.c_str()), mesh, "FileName", 0);
    if (set)
        set(mesh);
    mesh->onLoad();
    return mesh;
}

float VertexFloat(const MeshResource* mesh, uint32_t v, uint32_t k)
{
    const RenderBuffer* buffer = mesh->GetVertexBuffer();
    // The stride is in bytes, while `k` counts floats.
    const auto* data = reinterpret_cast<const float*>(buffer->GetData() + std::size_t(v) * buffer->GetElementSize());
    return data[k];
}

void MeshFiles::SetUp()
{
    FileSystemTest::SetUp();
    meshes = RegisterPlugin<MeshResourceManager>(root);
    RegisterPlugin<Actor>(root);
    TypeCompatibilityTable::Build();
    StartFileSystem();
}

void MeshFiles::TearDown()
{
    meshes->Stop();
    FileSystemTest::TearDown();
}

} // namespace MeshTest
