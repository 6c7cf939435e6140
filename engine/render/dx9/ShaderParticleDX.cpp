/*
 * Draws a whole particle system from one constant block and shared quad buffers, with no
 * per-particle data written here. Loading first makes sure the two built-in shaders exist, then
 * takes instances of them and a constant buffer. Each instance advances its own time in Update,
 * and Render packs that time with the system's settings, binds the matching variants, sets the
 * render state and issues a single indexed draw.
 */
#include "engine/render/dx9/ShaderParticleDX.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/Material.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/VertexFormat.h"
#include "engine/render/dx9/ShaderTexts.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace Tessaly::DX9 {
namespace {

constexpr const char* kParticleVertexShader = "internal/ShaderParticleDX/VS";
constexpr const char* kParticlePixelShader = "internal/ShaderParticleDX/PS";
// Used both for the vertex shader's element bits and for the format set on the renderer; the two
// must stay the same, or the variant would expect other vertex input than the draw supplies.
constexpr uint32_t kParticleFormat = 11;

// Takes the shader of that name from the manager, or makes it with the particle text.
void TakeOrMakeParticleShader(ShaderManager* shaders, const char* name, uint32_t type, const std::string& text)
{
    // An existing shader keeps its own text and type, so later systems share the first one made.
    if (shaders->FindResource(name))
        return;
    auto* shader = dynamic_cast<Shader*>(shaders->GetOrCreate("Shader", name));
    if (!shader)
        return;
    shader->Type = type;
    shader->SetSource(text.c_str());
}

void MakeParticleShaders()
{
    static std::mutex lock;
    static std::string text;
    // Covers the unpacked text and the find-then-create steps, so two systems loading at once do
    // not both make the shaders. The text is static and stays for later calls.
    std::lock_guard<std::mutex> hold(lock);
    ShaderManager* shaders = ShaderManager::Instance();
    if (!shaders)
        return;
    if (text.empty())
        text = UnpackShaderText(kParticleShaderBlock, kParticleShaderBlockSize);
    TakeOrMakeParticleShader(shaders, kParticleVertexShader, 0, text);
    TakeOrMakeParticleShader(shaders, kParticlePixelShader, 1, text);
}

} // namespace

ShaderParticleDX::~ShaderParticleDX()
{
    Material::ReleaseConstantBuffer(m_cb);
}

bool ShaderParticleDX::onLoad()
{
    // Before LoadShaders, which asks for the two shaders by name.
    MakeParticleShaders();
    Material::LoadShaders(m_vertexShader, this, kParticleVertexShader, kParticlePixelShader, m_pixelShader);
    if (!m_cb)
        m_cb = Material::NewConstantBuffer(kConstantBytes);
    return ShaderParticle::onLoad();
}

bool ShaderParticleDX::onUnload()
{
    Material::ReleaseConstantBuffer(m_cb);
    return ShaderParticle::onUnload();
}

// Each row of four floats is one register, so row n lands in register 20 + n, and single values
// fill the spare fourth component: `time` is float 15, the w of register 23. The particle shader
// text reads this layout, so a change of order has to be made on both sides.
void ShaderParticleDX::FillConstants(float time, float block[kBlockFloats]) const
{
    const float values[kBlockFloats] = {
        UVOffset.x,           UVOffset.y,           UVScale.x,            UVScale.y,
        Speed.x,              Speed.y,              Speed.z,              LifeTime.x,
        Acceleration.x,       Acceleration.y,       Acceleration.z,       RotSpeed,
        CreationRange.x,      CreationRange.y,      CreationRange.z,      time,
        StartColor.x,         StartColor.y,         StartColor.z,         StartColor.w,
        EndColor.x,           EndColor.y,           EndColor.z,           EndColor.w,
        ColorRandom.x,        ColorRandom.y,        ColorRandom.z,        ColorRandom.w,
        SpeedRandom.x,        SpeedRandom.y,        SpeedRandom.z,        Size.x,
        AccelerationRandom.x, AccelerationRandom.y, AccelerationRandom.z, Size.y,
        RotSpeedRand,         0.0f,                 0.0f,                 0.0f,
    };
    std::copy(values, values + kBlockFloats, block);
}

void ShaderParticleDX::Render(ShaderParticleInstance* instance)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !instance)
        return;
    // Missing shader instances or a missing buffer are logged; an instance that yields no shader,
    // tested further down, ends the draw silently.
    if (!m_vertexShader || !m_pixelShader) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::ShaderParticleDX::Render(130)", "%s",
                             m_vertexShader ? "Pixel Shader is NULL" : "Vertex Shader is NULL");
        return;
    }
    if (!m_cb) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::ShaderParticleDX::Render(136)", "%s", "Constant buffer is NULL");
        return;
    }
    float block[kBlockFloats];
    FillConstants(instance->GetTime(), block);
    m_cb->SetData(block, sizeof(block));
    renderer->SetConstantBuffer(0, kConstantRegister, m_cb, m_cb->GetByteSize());
    Shader* vertex = Material::ShaderOf(m_vertexShader);
    Shader* pixel = Material::ShaderOf(m_pixelShader);
    if (!vertex || !pixel)
        return;
    ShaderVariantKey vertexKey;
    vertexKey.elements = uint16_t(VertexFormat::GetElements(kParticleFormat));
    Material::SetFeatureBit(BillboardY, vertexKey, 0);
    ShaderVariantKey pixelKey;
    // The feature bit and the texture go together: without a ready texture the key stays zero, and
    // the variant without that symbol is bound.
    if (BaseTexture* texture = Material::ReadyTexture(Texture)) {
        Material::SetFeatureBit(true, pixelKey, 0);
        renderer->SetTexture(0, texture);
    }
    // Ahead of the state calls, so a variant that cannot be bound leaves blend, depth and alpha
    // state as they were.
    if (!vertex->Bind(vertexKey, kParticleVertexNames) || !pixel->Bind(pixelKey, kParticlePixelNames))
        return;
    renderer->SetBlendMode(int32_t(BlendMode));
    renderer->SetDepthWrite(ZWrite);
    renderer->SetAlphaFunc(AlphaTest ? 5 : 8);
    renderer->SetPrimitiveType(3);
    renderer->SetVertexFormat(kParticleFormat, 0, 0);
    ParticleManager* particles = ParticleManager::Instance();
    RenderBuffer* quads = particles ? particles->GetQuadBuffer() : nullptr;
    RenderBuffer* indices = particles ? particles->GetIndexBuffer() : nullptr;
    if (!quads || !indices)
        return;
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    uint32_t count = uint32_t(std::max(NumParticles, 0));
    if (count > ParticleManager::kIndexQuads) {
        // exchange returns the previous value, so only the first caller to get here logs, even
        // with several threads drawing.
        if (!warnedCount_.exchange(true))
            TESSALY_LOG_WARNING("'%s': %u particles, the index buffer holds %u; the draw covers those", GetName().c_str(),
                                count, ParticleManager::kIndexQuads);
        count = ParticleManager::kIndexQuads;
    }
    renderer->SetVertexBuffer(quads, 0);
    renderer->SetIndexBuffer(indices);
    // Six indices per quad, for two triangles: 100 particles draw 600 indices.
    renderer->DrawIndexed(count * 6, 0, 0);
}

void ShaderParticleInstanceDX::Update()
{
    Time += float(Resource::FrameSeconds());
    // Copied on every update, so a mask changed on the system reaches running instances. Without a
    // system the last masks stay.
    if (ShaderParticle* particle = GetParticle()) {
        RenderMask = uint32_t(particle->RenderMask);
        LightMask = uint32_t(particle->LightMask);
    }
    ShaderParticleInstance::Update();
}

} // namespace Tessaly::DX9
