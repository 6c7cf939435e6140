/*
 * Keeps two shared dynamic buffers, one for vertices and one for indices, as rings that are filled
 * range by range and then bound for drawing. A caller reserves a range, writes through the
 * returned pointer, unlocks the ring and binds both; Reserve does the offset arithmetic for either
 * ring. The manager is also listed as a renderer resource, so that a device reset can rewind the
 * offsets.
 */
#include "engine/model/SkinModelManager.h"

#include "engine/asset/ImageLoader.h"
#include "engine/model/SkinModel.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <algorithm>

namespace Tessaly {
namespace {
ProcessInstance<SkinModelManager> g_skinModelManager;

// The ring's largest reservation end: a reservation that would pass it starts again at 0.
constexpr uint32_t kRingWrapEnd = 65534;

// Without a renderer the buffer is built directly, with the same size, format and flags.
RenderBuffer* NewRing(bool vertices)
{
    Renderer* renderer = Renderer::Instance();
    if (vertices) {
        if (renderer)
            return renderer->CreateVertexBuffer(SkinModelManager::kRingEntries, SkinModelManager::kRingVertexFormat,
                                                RenderBuffer::CF_DYNAMIC, nullptr);
        auto* ring = new RenderBuffer();
        ring->InitVertex(SkinModelManager::kRingEntries, SkinModelManager::kRingVertexFormat, RenderBuffer::CF_DYNAMIC,
                         nullptr);
        return ring;
    }
    const uint32_t flags = RenderBuffer::CF_DYNAMIC | RenderBuffer::CF_INDEX32;
    if (renderer)
        return renderer->CreateIndexBuffer(SkinModelManager::kRingEntries, flags, nullptr);
    auto* ring = new RenderBuffer();
    ring->InitIndex(SkinModelManager::kRingEntries, flags, nullptr);
    return ring;
}
} // namespace

SkinModelManager::SkinModelManager()
{
    g_skinModelManager.Set(this);
}

SkinModelManager::~SkinModelManager()
{
    ReleaseRings();
    g_skinModelManager.Clear(this);
}

SkinModelManager* SkinModelManager::Instance()
{
    return g_skinModelManager.Get();
}

void SkinModelManager::RegisterMembers(const char* key)
{
    EntityResourceManager::RegisterMembers(key);
    Declare(key, "ForceSoftwareSkinning", ForceSoftwareSkinning);
    Declare(key, "ShowBonesBoundingBoxes", ShowBonesBoundingBoxes);
    Declare(key, "Lod", Lod, &SkinModelManager::SetLodCB);
}

void SkinModelManager::SetLodCB(const SValue& value, int)
{
    // Out-of-range values are pulled in, so 7 becomes 3 and -2 becomes 0.
    Lod = std::clamp(value.ToInt(), 0, 3);
}

void SkinModelManager::RegisterPlugins()
{
    RegisterPlugin<SkinModel>(this);
    RegisterPlugin<SkinModelInstance>(this);
}

void SkinModelManager::onAllPluginsInit()
{
    EntityResourceManager::onAllPluginsInit();
    // Without rings, reservations return null and BindRings returns false, so callers must handle
    // both.
    if (LowMemoryProfile())
        return;
    ReleaseRings();
    vertexRing_ = NewRing(true);
    indexRing_ = NewRing(false);
    AddRendererResource(this);
}

void SkinModelManager::Stop()
{
    ReleaseRings();
    EntityResourceManager::Stop();
}

void SkinModelManager::ReleaseRings()
{
    // The registration goes before the buffers do. A repeated call, as from Stop and then the
    // destructor, finds both pointers null and skips the removal and the destroys.
    if (vertexRing_ || indexRing_)
        RemoveRendererResource(this);
    if (vertexRing_)
        vertexRing_->Destroy();
    if (indexRing_)
        indexRing_->Destroy();
    vertexRing_ = nullptr;
    indexRing_ = nullptr;
    vertexOffset_ = 0;
    indexOffset_ = 0;
}

void SkinModelManager::OnDeviceReset()
{
    // From offset 0 the next reservation maps with MAP_DISCARD.
    vertexOffset_ = 0;
    indexOffset_ = 0;
}

void* SkinModelManager::Reserve(RenderBuffer* ring, uint32_t& offset, uint32_t count, uint32_t& start)
{
    if (!ring || count == 0 || count > kRingEntries)
        return nullptr;
    // At offset 65000 a count of 500 ends at 65500 and stays there, while 600 would reach 65600
    // and starts at 0. The sum cannot overflow, as neither term exceeds 65535.
    uint32_t first = offset + count > kRingWrapEnd ? 0 : offset;
    // Discarding lets the ring restart while earlier draws may still read the old contents. Later
    // ranges lie past those already handed out, which is what MAP_NOOVERWRITE promises.
    const uint32_t flags = first == 0 ? RenderBuffer::MAP_WRITE | RenderBuffer::MAP_DISCARD
                                      : RenderBuffer::MAP_WRITE | RenderBuffer::MAP_NOOVERWRITE;
    void* mapped = ring->Map(first, first + count, flags);
    if (!mapped)
        return nullptr;
    // The offset moves only after a successful map, so a failed one uses up no space.
    offset = first + count;
    start = first;
    return mapped;
}

void* SkinModelManager::ReserveVertices(uint32_t count, uint32_t& start)
{
    return Reserve(vertexRing_, vertexOffset_, count, start);
}

void* SkinModelManager::ReserveIndices(uint32_t count, uint32_t& start)
{
    return Reserve(indexRing_, indexOffset_, count, start);
}

void SkinModelManager::UnlockVertices()
{
    if (vertexRing_)
        vertexRing_->Unmap();
}

void SkinModelManager::UnlockIndices()
{
    if (indexRing_)
        indexRing_->Unmap();
}

bool SkinModelManager::BindRings()
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !vertexRing_ || !indexRing_ || !vertexRing_->IsReady() || !indexRing_->IsReady())
        return false;
    renderer->SetVertexBuffer(vertexRing_, 0);
    renderer->SetIndexBuffer(indexRing_);
    return true;
}

} // namespace Tessaly
