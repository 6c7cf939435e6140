// Reading the terrain height file: "QH01", int32 width and depth (vertex counts), width x depth
// float heights row by row, then four float layer weights per vertex.
#include "game/world/terrain/QuorlHeightmap.h"

#include "engine/resource/CompressedBlock.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaly {

namespace {

constexpr int64_t kMinFileSide = 2;
constexpr int64_t kMaxFileSide = 4097;
constexpr int64_t kHeaderSize = 12;
constexpr int64_t kBytesPerVertex = 20;  // one height and four weights

// The largest height file there is: the header and the records of the largest grid.
constexpr uint64_t kLargestFile = kHeaderSize + kBytesPerVertex * kMaxFileSide * kMaxFileSide;

bool ReadExactly(File& file, uint64_t bytes, void* out)
{
    return bytes <= UINT32_MAX && file.Read(uint32_t(bytes), out) == bytes;
}

// A height that is not a number would pass the terrain's clamp and put whatever stands on it
// nowhere: such a file is refused whole.
bool HoldsNaN(const float* heights, uint64_t count)
{
    return std::any_of(heights, heights + count, [](float height) { return std::isnan(height); });
}

void WarnAboutNaN(const char* fileName)
{
    TESSALY_LOG_WARNING("the height file '%s' holds a height that is not a number; the terrain stays flat.",
                        fileName);
}

// False, with the warning damaged files get, when the compressed file states a size no height file
// has or its packed data cannot hold; checked before anything of that size is allocated.
bool StatedSizeUsable(FileSystem& fileSystem, const std::string& name)
{
    File* source = fileSystem.OpenFile(name.c_str(), FILE_STREAM);
    if (!source)
        return true;  // missing: the terrain stays flat without a word
    uint8_t field[CompressedFileHeaderSize] = {};
    const uint64_t length = source->GetLength();
    const bool read = ReadExactly(*source, sizeof(field), field);
    source->Delete();
    const uint64_t stated = uint64_t(field[0]) | uint64_t(field[1]) << 8 | uint64_t(field[2]) << 16 |
                            uint64_t(field[3]) << 24;
    if (!read || (stated <= kLargestFile && PlausibleInflatedSize(stated, length - sizeof(field))))
        return true;
    TESSALY_LOG_WARNING("the height file '%s' has no usable size; the terrain stays flat.", name.c_str());
    return false;
}

} // namespace

HeightMapResult QuorlHeightmap::ReadHeightMap(File& file, uint32_t cellsX, uint32_t cellsZ, float* heights,
                                              float* weights, const char* fileName)
{
    const std::size_t vertices = std::size_t(cellsX + 1) * (cellsZ + 1);
    auto flatten = [&] {
        std::fill(heights, heights + vertices, 0.0f);
        std::fill(weights, weights + vertices * 4, 0.0f);
    };
    flatten();
    if (file.GetLength() == 0)
        return HeightMapResult::Missing;
    char magic[4];
    if (!ReadExactly(file, 4, magic) || std::memcmp(magic, "QH01", 4) != 0)
        return HeightMapResult::Foreign;
    int32_t width = 0, depth = 0;
    if (!ReadExactly(file, 4, &width) || !ReadExactly(file, 4, &depth) || width < kMinFileSide ||
        width > kMaxFileSide || depth < kMinFileSide || depth > kMaxFileSide) {
        TESSALY_LOG_WARNING("the height file '%s' has no usable size; the terrain stays flat.", fileName);
        return HeightMapResult::Damaged;
    }
    const uint64_t count = uint64_t(width) * uint64_t(depth);
    if (uint64_t(file.GetLength()) < uint64_t(kHeaderSize) + uint64_t(kBytesPerVertex) * count) {
        TESSALY_LOG_WARNING("the height file '%s' is shorter than its %i x %i grid; the terrain stays flat.",
                            fileName, width, depth);
        return HeightMapResult::Damaged;
    }
    if (uint32_t(width) == cellsX + 1 && uint32_t(depth) == cellsZ + 1) {
        const bool read = ReadExactly(file, count * 4, heights) && ReadExactly(file, count * 16, weights);
        if (read && !HoldsNaN(heights, count))
            return HeightMapResult::Direct;
        flatten();
        if (read)
            WarnAboutNaN(fileName);
        else
            TESSALY_LOG_WARNING("the height file '%s' could not be read; the terrain stays flat.", fileName);
        return HeightMapResult::Damaged;
    }
    TESSALY_LOG_WARNING_AT("Tessaly::QuorlHeightmap::LoadHeightMap(1913)", "%s",
                           "(Reescaling)->Heightmap size if different from file");
    std::vector<float> fileHeights(count), fileWeights(count * 4);
    if (!ReadExactly(file, count * 4, fileHeights.data()) || !ReadExactly(file, count * 16, fileWeights.data())) {
        TESSALY_LOG_WARNING("the height file '%s' could not be read; the terrain stays flat.", fileName);
        return HeightMapResult::Damaged;
    }
    if (HoldsNaN(fileHeights.data(), count)) {
        WarnAboutNaN(fileName);
        return HeightMapResult::Damaged;
    }
    // File vertex (k, j) lands on grid vertex (column0 + k, row0 + j) when that lies in the grid.
    const int64_t column0 = (int64_t(cellsX) - width + 1) / 2;
    const int64_t row0 = (int64_t(cellsZ) - depth + 1) / 2;
    for (int64_t j = 0; j < depth; ++j) {
        const int64_t row = row0 + j;
        if (row < 0 || row > int64_t(cellsZ))
            continue;
        for (int64_t k = 0; k < width; ++k) {
            const int64_t column = column0 + k;
            if (column < 0 || column > int64_t(cellsX))
                continue;
            const std::size_t to = std::size_t(row) * (cellsX + 1) + std::size_t(column);
            const std::size_t from = std::size_t(j) * std::size_t(width) + std::size_t(k);
            heights[to] = fileHeights[from];
            std::copy_n(&fileWeights[from * 4], 4, &weights[to * 4]);
        }
    }
    return HeightMapResult::Centred;
}

std::string QuorlHeightmap::HeightFileName() const
{
    SceneManager* scenes = SceneManager::Instance();
    Tessaly::Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    // A loader thread asks, while the main thread may be renaming the scene.
    return Format("scenes\\%s.hmap", scene ? scene->CopySceneName().c_str() : "");
}

void QuorlHeightmap::LoadHeightMap(TerrainGrid& grid)
{
    if (!grid.Heights())
        return;
    FileSystem* fileSystem = FileSystem::Instance();
    const std::string name = HeightFileName();
    if (!fileSystem || !StatedSizeUsable(*fileSystem, name))
        return;  // the grid was allocated zeroed
    File* file = fileSystem->OpenCompressed(name.c_str(), 1);
    if (!file)
        return;  // the grid was allocated zeroed
    ReadHeightMap(*file, grid.cellsX, grid.cellsZ, grid.Heights(), grid.layerWeights.data(), name.c_str());
    file->Delete();
}

} // namespace Tessaly
