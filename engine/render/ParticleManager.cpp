/*
 * Owns the buffers that particle drawing shares and hands out pieces of the dynamic one.
 * onAllPluginsInit creates them, AllocateVertices moves cursor_ through the ring as instances
 * draw, and Update sets it back for the next frame. Stop, Uninit and the destructor all release
 * the buffers, which works in any order because DestroyBuffers nulls each pointer.
 */
#include "engine/render/ParticleManager.h"

#include "engine/asset/ImageLoader.h"
#include "engine/render/Particle.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderParticle.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <random>
#include <vector>

namespace Tessaly {
namespace {

ProcessInstance<ParticleManager> g_particleManager;

struct ParticleQuadVertex {
    uint32_t word;
    float u, v;
};
static_assert(sizeof(ParticleQuadVertex) == 12);

} // namespace

ParticleManager::ParticleManager()
{
    g_particleManager.Set(this);
}

ParticleManager::~ParticleManager()
{
    g_particleManager.Clear(this);
    DestroyBuffers();
}

ParticleManager* ParticleManager::Instance()
{
    return g_particleManager.Get();
}

void ParticleManager::RegisterPlugins()
{
    RegisterPlugin<Particle>(this);
    RegisterPlugin<ShaderParticle>(this);
    RegisterPlugin<ParticleInstance>(this);
    RegisterPlugin<ShaderParticleInstance>(this);
}

void ParticleManager::Update()
{
    EntityResourceManager::Update();
    cursor_ = 0;
}

void ParticleManager::Stop()
{
    DestroyBuffers();
    EntityResourceManager::Stop();
}

void* ParticleManager::AllocateVertices(uint32_t count, uint32_t* first)
{
    // Limiting count first also keeps cursor_ + count from overflowing.
    if (!dynamic_ || count > kDynamicVertices)
        return nullptr;
    uint32_t flags = RenderBuffer::MAP_WRITE | RenderBuffer::MAP_NOOVERWRITE;
    // The frame's first request discards the old contents, so the GPU can finish reading them
    // while new memory is written. Later requests promise not to touch vertices already handed
    // out. At cursor 32000 a request for 1000 would end at 33000, past 32768, so it starts again
    // at 0.
    if (cursor_ == 0 || cursor_ + count > kDynamicVertices) {
        cursor_ = 0;
        flags = RenderBuffer::MAP_WRITE | RenderBuffer::MAP_DISCARD;
    }
    void* vertices = dynamic_->Map(cursor_, cursor_ + count, flags);
    if (!vertices)
        return nullptr;
    if (first)
        *first = cursor_;
    cursor_ += count;
    return vertices;
}

void ParticleManager::onAllPluginsInit()
{
    EntityResourceManager::onAllPluginsInit();
    Renderer* renderer = Renderer::Instance();
    // An existing index buffer means the set was already made; a repeated call must not replace it
    // and lose the old pointers.
    if (!renderer || LowMemoryProfile() || indices_)
        return;
    std::vector<uint32_t> indices(kIndexCount);
    for (uint32_t q = 0; q < kIndexQuads; ++q) {
        const uint32_t first = 4 * q;
        // Quad 1 gives 5, 4, 6 and 5, 6, 7; both triangles wind the same way.
        const uint32_t quad[6] = {first + 1, first, first + 2, first + 1, first + 2, first + 3};
        std::copy(quad, quad + 6, indices.begin() + std::ptrdiff_t(q) * 6);
    }
    indices_ = renderer->CreateIndexBuffer(kIndexCount, RenderBuffer::CF_INDEX32, indices.data());
    dynamic_ = renderer->CreateVertexBuffer(kDynamicVertices, 4, RenderBuffer::CF_DYNAMIC, nullptr);
    std::vector<ParticleQuadVertex> vertices(kQuadVertices);
    // The constant seed makes the words the same on every run.
    std::mt19937 random(0x5EED);
    for (uint32_t q = 0; q < kQuadVertices / 4; ++q) {
        const uint32_t word = uint32_t(random());
        ParticleQuadVertex* quad = &vertices[std::size_t(q) * 4];
        quad[0] = {word, 0.0f, 0.0f};
        quad[1] = {word, 1.0f, 0.0f};
        quad[2] = {word, 0.0f, 1.0f};
        quad[3] = {word, 1.0f, 1.0f};
    }
    quads_ = renderer->CreateVertexBuffer(kQuadVertices, 11, 0, vertices.data());
}

void ParticleManager::DestroyBuffers()
{
    for (RenderBuffer** buffer : {&indices_, &dynamic_, &quads_}) {
        if (*buffer)
            (*buffer)->Destroy();
        *buffer = nullptr;
    }
}

void ParticleManager::Uninit()
{
    DestroyBuffers();
    EntityResourceManager::Uninit();
}

} // namespace Tessaly
