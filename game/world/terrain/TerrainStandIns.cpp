#include "game/world/terrain/TerrainStandIns.h"

#include "engine/asset/TextureImage.h"

#include <cstring>
#include <map>

namespace Tessaly {

std::unique_ptr<TerrainBuffer> CreateTerrainVertexBuffer(uint32_t count, uint32_t format, uint32_t flags,
                                                         const void* data, std::size_t vertexSize)
{
    auto buffer = std::make_unique<TerrainBuffer>();
    buffer->count = count;
    buffer->format = format;
    buffer->flags = flags;
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer->data.assign(bytes, bytes + std::size_t(count) * vertexSize);
    return buffer;
}

std::unique_ptr<TerrainBuffer> CreateTerrainIndexBuffer(uint32_t count, uint32_t flags, const uint32_t* data)
{
    return CreateTerrainVertexBuffer(count, 0, flags, data, sizeof(uint32_t));
}

bool TerrainTexture::SetImage(const TextureImage& image)
{
    const uint8_t* pixels = image.GetImage(0);
    if (!pixels)
        return false;
    std::lock_guard<std::mutex> hold(imageLock_);
    width_ = image.width;
    height_ = image.height;
    format_ = image.format;
    pixels_.assign(pixels, pixels + image.LevelImageSize(0));
    imageCount_.fetch_add(1);
    return true;
}

uint32_t TerrainTexture::Width() const
{
    std::lock_guard<std::mutex> hold(imageLock_);
    return width_;
}

uint32_t TerrainTexture::Height() const
{
    std::lock_guard<std::mutex> hold(imageLock_);
    return height_;
}

uint8_t TerrainTexture::Format() const
{
    std::lock_guard<std::mutex> hold(imageLock_);
    return format_;
}

std::vector<uint8_t> TerrainTexture::Pixels() const
{
    std::lock_guard<std::mutex> hold(imageLock_);
    return pixels_;
}

namespace {

struct TextureNames {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<TerrainTexture>> names;
};

TextureNames& Names()
{
    static TextureNames names;
    return names;
}

} // namespace

namespace TerrainTextures {

std::shared_ptr<TerrainTexture> Find(const std::string& name)
{
    TextureNames& all = Names();
    std::lock_guard<std::mutex> hold(all.lock);
    auto found = all.names.find(name);
    return found == all.names.end() ? nullptr : found->second.lock();
}

std::shared_ptr<TerrainTexture> Create(const std::string& name)
{
    TextureNames& all = Names();
    std::lock_guard<std::mutex> hold(all.lock);
    std::weak_ptr<TerrainTexture>& entry = all.names[name];
    if (std::shared_ptr<TerrainTexture> live = entry.lock())
        return live;
    auto texture = std::make_shared<TerrainTexture>(name);
    entry = texture;
    return texture;
}

void FreeName(const std::string& name)
{
    TextureNames& all = Names();
    std::lock_guard<std::mutex> hold(all.lock);
    all.names.erase(name);
}

} // namespace TerrainTextures

TerrainCallRecord& TerrainCalls()
{
    static TerrainCallRecord record;
    return record;
}

} // namespace Tessaly
