// Feeds arbitrary bytes (up to 64 KiB) as an ".obj" file through the import and the walk that fills
// a mesh's arrays, both vertex formats. The text ends at its first NUL byte, as the import reads it;
// the bytes after that NUL are the material file "input.mtl" beside it in the run's file system (no
// such file when the input has no NUL), which the model names or the importer falls back to.
#include "engine/model/MeshImport.h"
#include "engine/resource/fuzz/FuzzBase.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    const std::string& base = FuzzBase::Start([](Tessaly::Plugins*) {});
    const uint8_t* nul = std::find(data, data + size, uint8_t(0));
    if (nul < data + size) {
        FuzzBase::WriteFile(base, "fuzz/input.mtl", nul + 1, std::size_t(data + size - nul - 1));
    } else {
        std::error_code ignored;
        std::filesystem::remove(base + "fuzz/input.mtl", ignored);
    }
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
