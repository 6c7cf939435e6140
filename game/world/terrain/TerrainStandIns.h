// What the terrain needs of the renderer's buffers, grass and the scene grid until those subsystems
// exist: CPU-side buffers that keep what they were made with, and recorded calls. The terrain
// reaches them only through the functions below.
// Thread use: buffers are made on a loader thread and used on the main thread; the call records
// are safe from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tessaly {

// A vertex or index buffer: its count, format and flags, and a copy of its data.
struct TerrainBuffer {
    uint32_t count = 0;
    uint32_t format = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> data;
};

// The renderer's vertex format number of the terrain vertex, and the 32-bit index flag.
constexpr uint32_t TerrainVertexFormat = 7;
constexpr uint32_t IndexFlag32 = 2;

std::unique_ptr<TerrainBuffer> CreateTerrainVertexBuffer(uint32_t count, uint32_t format, uint32_t flags,
                                                         const void* data, std::size_t vertexSize);
std::unique_ptr<TerrainBuffer> CreateTerrainIndexBuffer(uint32_t count, uint32_t flags, const uint32_t* data);

// Calls recorded until grass and the scene grid exist.
struct TerrainCallRecord {
    std::atomic<int> buildGrass{0};
    std::atomic<int> releaseGrass{0};
    std::atomic<int> sceneGridEnable{0};
};
TerrainCallRecord& TerrainCalls();

} // namespace Tessaly
