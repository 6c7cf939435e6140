// The particle manager ("ParticleManager", "ParticleManagerBase", resource file "ParticleSystem"):
// keeps the CPU particles (Particle) and the shader particles, and, once every plug-in is
// initialised and unless the application runs with the low-memory profile, makes the three buffers
// all particle instances share:
// - 49152 32-bit indices: quad q is the triangles (4q + 1, 4q, 4q + 2) and (4q + 1, 4q + 2, 4q + 3);
// - a dynamic vertex ring of 32768 vertices of format 4, handed out by AllocateVertices and started
//   again every frame;
// - the static quad buffer, 524288 vertices of format 11: the four vertices of a quad share one
//   random 32-bit word (a fixed sequence) and carry the corners (0, 0), (1, 0), (0, 1), (1, 1).
#pragma once
#include "engine/resource/ResourceManager.h"

#include <cstdint>

namespace Tessaly {

class RenderBuffer;

class ParticleManager : public EntityResourceManager {
    TESSALY_CLASS(ParticleManager)

public:
    static constexpr uint32_t kIndexQuads = 8192;
    static constexpr uint32_t kIndexCount = kIndexQuads * 6;
    static constexpr uint32_t kDynamicVertices = 32768;
    static constexpr uint32_t kQuadVertices = 524288;

    ParticleManager();
    ~ParticleManager() override;
    // The manager constructed last; null when there is none.
    static ParticleManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "ParticleManagerBase"; }
    const char* GetResourceType() const override { return "ParticleSystem"; }
    bool HasResourceFile() const override { return true; }
    // Particle, ShaderParticle, ParticleInstance, ShaderParticleInstance, in that order.
    void RegisterPlugins() override;
    // The resource manager's step, then the ring starts again at vertex 0.
    void Update() override;
    // Releases the buffers, then stops as a resource manager.
    void Stop() override;
    // The resource manager's step, then the buffers (not in the low-memory profile).
    void onAllPluginsInit() override;
    // Destroys the buffers.
    void Uninit() override;

    RenderBuffer* GetIndexBuffer() const { return indices_; }
    RenderBuffer* GetDynamicBuffer() const { return dynamic_; }
    RenderBuffer* GetQuadBuffer() const { return quads_; }
    // Maps `count` vertices of the ring for writing and answers their address, with the first
    // vertex's index in `first`. Vertices handed out earlier in the frame are kept unless the ring
    // cannot hold the new ones: it then starts again at 0, discarding them. Null without buffers
    // or for more vertices than the ring holds. The caller unmaps the dynamic buffer.
    void* AllocateVertices(uint32_t count, uint32_t* first);
    uint32_t GetVertexCursor() const { return cursor_; }

private:
    void DestroyBuffers();

    RenderBuffer* indices_ = nullptr;
    RenderBuffer* dynamic_ = nullptr;
    RenderBuffer* quads_ = nullptr;
    // The next free vertex of the ring in this frame.
    uint32_t cursor_ = 0;
};

} // namespace Tessaly
