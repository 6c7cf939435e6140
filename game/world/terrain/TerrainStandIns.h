// What the terrain needs of the renderer, the texture manager, grass and the scene grid until those
// subsystems exist: CPU-side buffers that keep what they were made with, named textures that load
// at once, and recorded calls. The terrain reaches them only through the functions below.
// Thread use: buffers and textures are made on a loader thread and used on the main thread; the
// texture registry and every texture's fields are safe from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tessaly {

class TextureImage;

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

// A named texture of the texture manager: loading state, keep-loaded byte, idle time and the
// pixels last handed over (W x H, format 2).
class TerrainTexture {
public:
    explicit TerrainTexture(std::string name) : name_(std::move(name)) {}
    const std::string& GetName() const { return name_; }

    // Loading finishes at once (state 3), so the loader never waits on these textures.
    void Load() { loadingState_.store(3); }
    void Unload() { loadingState_.store(0); }
    int32_t GetLoadingState() const { return loadingState_.load(); }
    std::atomic<uint8_t> keepLoaded{0};
    std::atomic<float> idleTime{1.0f};

    // Copies the image's first level; false for an image without pixels.
    bool SetImage(const TextureImage& image);
    uint32_t Width() const;
    uint32_t Height() const;
    uint8_t Format() const;
    std::vector<uint8_t> Pixels() const;
    // How often an image was handed over.
    int ImageCount() const { return imageCount_.load(); }

private:
    std::string name_;
    std::atomic<int32_t> loadingState_{0};
    std::atomic<int> imageCount_{0};
    mutable std::mutex imageLock_;
    uint32_t width_ = 0, height_ = 0;
    uint8_t format_ = 0;
    std::vector<uint8_t> pixels_;
};

// The texture manager's names: Create takes the name (one reference), Find looks it up, Release
// drops a reference (the texture goes with the last one), FreeName forgets the name.
namespace TerrainTextures {
std::shared_ptr<TerrainTexture> Find(const std::string& name);
std::shared_ptr<TerrainTexture> Create(const std::string& name);
void FreeName(const std::string& name);
} // namespace TerrainTextures

// Calls recorded until grass and the scene grid exist.
struct TerrainCallRecord {
    std::atomic<int> buildGrass{0};
    std::atomic<int> releaseGrass{0};
    std::atomic<int> sceneGridEnable{0};
};
TerrainCallRecord& TerrainCalls();

} // namespace Tessaly
