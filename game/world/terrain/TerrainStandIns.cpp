#include "game/world/terrain/TerrainStandIns.h"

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

TerrainCallRecord& TerrainCalls()
{
    static TerrainCallRecord record;
    return record;
}

} // namespace Tessaly
