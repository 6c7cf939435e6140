/*
 * Draws a renderable with a fixed shader pair, choosing the variants by vertex format alone.
 * PrepareOnMainThread makes the constant buffer once, Render uses it if present, and both unload
 * and destruction release it.
 */
#include "engine/render/dx9/ShaderMaterialDX.h"

#include "engine/render/IRenderable.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/VertexFormat.h"

namespace Tessaly::DX9 {

ShaderMaterialDX::~ShaderMaterialDX()
{
    Material::ReleaseConstantBuffer(m_cb);
}

void ShaderMaterialDX::PrepareOnMainThread()
{
    if (!m_cb)
        m_cb = NewConstantBuffer(kConstantBytes);
}

bool ShaderMaterialDX::onUnload()
{
    Material::ReleaseConstantBuffer(m_cb);
    return ShaderMaterial::onUnload();
}

bool ShaderMaterialDX::SetMaterial(MaterialInstance*)
{
    return false;
}

void ShaderMaterialDX::Render(MaterialInstance*, IRenderable* renderable, int32_t context)
{
    Renderer* renderer = Renderer::Instance();
    Shader* vertex = ShaderOf(VertexShader);
    Shader* pixel = ShaderOf(PixelShader);
    if (!renderer || !renderable || GetLoadingState() != LS_LOADED || !vertex || !pixel)
        return;
    if (m_cb)
        renderer->SetConstantBuffer(1, kPixelRegister, m_cb, m_cb->GetByteSize());
    ShaderVariantKey key;
    key.elements = uint16_t(VertexFormat::GetElements(uint32_t(renderer->VertexFormat)) & 0xFFFF);
    // No feature bit is set in the key, so no name table is needed. If either bind fails nothing
    // is drawn, though the constant buffer, and perhaps the vertex shader, stay set.
    if (vertex->Bind(key, nullptr) && pixel->Bind(key, nullptr))
        renderable->RenderGeometry(context);
}

} // namespace Tessaly::DX9
