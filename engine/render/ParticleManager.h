// Stand-in for the particle manager ("ParticleManager", "ParticleManagerBase"), until the particle
// systems are built: it reads "resources/ParticleSystem.xml", keeps the masters named there (the
// stand-in "Particle" masters, which load with no work of their own, and the shader particles
// registered below it), and once every plug-in is initialised, unless the application runs with
// the low-memory profile, makes the three shared particle buffers:
// - 49152 32-bit indices: quad q is the triangles (4q + 1, 4q, 4q + 2) and (4q + 1, 4q + 2, 4q + 3);
// - a dynamic vertex buffer of 32768 vertices of format 4;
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
    // The stand-in masters and the shader particles.
    void RegisterPlugins() override;
    // The resource manager's step, then the buffers (not in the low-memory profile).
    void onAllPluginsInit() override;
    // Destroys the buffers.
    void Uninit() override;

    RenderBuffer* GetIndexBuffer() const { return indices_; }
    RenderBuffer* GetDynamicBuffer() const { return dynamic_; }
    RenderBuffer* GetQuadBuffer() const { return quads_; }

private:
    void DestroyBuffers();

    RenderBuffer* indices_ = nullptr;
    RenderBuffer* dynamic_ = nullptr;
    RenderBuffer* quads_ = nullptr;
};

} // namespace Tessaly
