// The device back end's shader particles. ShaderParticleDX ("ShaderParticle", "ShaderParticleDX")
// owns instances of the built-in particle shaders ("internal/ShaderParticleDX/VS" and ".../PS",
// made by the first system that loads) and a constant buffer, and draws an instance in one call:
// the particle constant block at vertex registers 20-29, the particle manager's quad and index
// buffers, at most the quads the index buffer holds (a larger count logs one warning per system).
// ShaderParticleInstanceDX ("ShaderParticleInstance", "ShaderParticleInstanceDX") advances its
// own time by the frame delta.
#pragma once
#include "engine/render/ShaderParticle.h"

#include <atomic>

namespace Tessaly {
class ShaderConstantBuffer;
}

namespace Tessaly::DX9 {

class ShaderParticleDX : public ShaderParticle {
    TESSALY_CLASS_AS(ShaderParticleDX, "ShaderParticle")

public:
    static constexpr int32_t kConstantRegister = 20;
    static constexpr uint32_t kConstantBytes = 177;
    static constexpr uint32_t kBlockFloats = 40;

    ~ShaderParticleDX() override;

    const char* GetTypeName() const override { return "ShaderParticleDX"; }
    // The shader resources (taken or made), their instances, the constant buffer, then the
    // resource's load.
    bool onLoad() override;
    bool onUnload() override;
    void Render(ShaderParticleInstance* instance) override;

    // The ten registers for an instance at `time` seconds.
    void FillConstants(float time, float block[kBlockFloats]) const;
    ShaderConstantBuffer* GetConstantBuffer() const { return m_cb; }
    ResourceInstance* GetVertexShader() const { return m_vertexShader; }
    ResourceInstance* GetPixelShader() const { return m_pixelShader; }

private:
    ShaderConstantBuffer* m_cb = nullptr;
    ResourceInstance* m_vertexShader = nullptr;
    ResourceInstance* m_pixelShader = nullptr;
    std::atomic<bool> warnedCount_{false};
};

class ShaderParticleInstanceDX : public ShaderParticleInstance {
    TESSALY_CLASS_AS(ShaderParticleInstanceDX, "ShaderParticleInstance")

public:
    const char* GetTypeName() const override { return "ShaderParticleInstanceDX"; }
    // Adds the frame time, copies the master's render and light masks, then the instance's step.
    void Update() override;
    float GetTime() const override { return Time; }

    // Seconds since the instance started.
    float Time = 0.0f;
};

} // namespace Tessaly::DX9
