// Feeds arbitrary bytes (up to 64 KiB) as an ".obj" file through the import and the walk that fills
// a mesh's arrays, both vertex formats; side files find no file system and open nothing.
#include "engine/model/MeshImport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    Tessaly::MeshImport import;
    if (!import.Read("fuzz/input.obj", data, uint32_t(size)))
        return 0;
    const uint64_t vertices = import.GetVertexTotal();
    if (vertices == 0 || vertices > 65536)
        return 0;
    for (bool skinned : {false, true}) {
        Tessaly::MeshImport::Settings settings;
        settings.skinned = skinned;
        std::vector<float> vertexData(vertices * (skinned ? 20 : 12));
        std::vector<float> positions(vertices * 3);
        std::vector<uint16_t> indices(3 * import.GetFaceTotal());
        std::vector<Tessaly::MeshRange> parts;
        import.Write(settings, vertexData.data(), positions.data(), indices.data(), parts);
    }
    return 0;
}
