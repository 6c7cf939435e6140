/*
 * Declares a render texture's script-visible settings and turns them into the values the sampler
 * and the device use. The setter callbacks keep derived fields such as m_shadow and the sampler
 * state in step with the declared ones. The surface getters read the record from GetDeviceSurfaces
 * and answer 0 when there is nothing to draw into.
 */
#include "engine/render/RenderTexture.h"

namespace Tessaly {

// SetFormatCB compares the result of looking up a name here with the FORMAT_ constants, so the
// order must match theirs. The null ends the list.
const char* const kRenderTextureFormatNames[] = {
    "Color",     "DepthStencil", "DepthStencil Cube", "ShadowMap", "Color Cubemap", "Shadow Cubemap",
    "HDR_64",    "HDR_128",      "Float_16",          "Float_32",  "Float2_16",     "Float2_32",
    nullptr,
};

void RenderTexture::RegisterMembers(const char* key)
{
    BaseTexture::RegisterMembers(key);
    Declare(key, "SizeType", SizeType);
    Declare(key, "Width", Width);
    Declare(key, "Height", Height);
    Declare(key, "Format", FormatIndex, &RenderTexture::SetFormatCB);
    Declare(key, "AntiAliasing", AntiAliasing, &RenderTexture::SetAntiAliasingCB);
    Declare(key, "Filtering", Filtering, &RenderTexture::SetFilteringCB);
    Declare(key, "Addressing", Addressing, &RenderTexture::SetAddressingCB);
    DeclareMethod(key, "Resolve", "()", "VOID", 0, &RenderTexture::Resolve_f);
}

int32_t RenderTexture::ReadPixels(int32_t, int32_t, int32_t, int32_t, uint8_t*)
{
    // There are no pixels to read at this level, so any rectangle fails and the caller's buffer is
    // left untouched.
    return kFailed;
}

platform::gpu::SurfaceHandle RenderTexture::GetColorSurface(uint8_t face)
{
    RenderSurfaces* surfaces = GetDeviceSurfaces();
    // colorCount is a plain number filled in elsewhere; the second limit keeps the index inside
    // the six-entry array whatever it says.
    if (!surfaces || face >= surfaces->colorCount || face >= RenderSurfaces::kMaxSurfaces)
        return 0;
    return surfaces->color[face];
}

platform::gpu::SurfaceHandle RenderTexture::GetDepthSurface(uint8_t face)
{
    RenderSurfaces* surfaces = GetDeviceSurfaces();
    // All faces share one depth surface, so face 5 gets the same one as face 0; only 255 means
    // none.
    if (!surfaces || face == 255 || surfaces->depthCount == 0)
        return 0;
    return surfaces->depth[0];
}

SValue RenderTexture::Resolve_f(int, SValue*)
{
    Resolve();
    return SValue();
}

void RenderTexture::SetFormatCB(const SValue& value, int)
{
    FormatIndex = value.ToEnum(kRenderTextureFormatNames);
    m_shadow = FormatIndex == FORMAT_SHADOW_MAP || FormatIndex == FORMAT_SHADOW_CUBEMAP ? 1 : 0;
}

void RenderTexture::SetAntiAliasingCB(const SValue& value, int)
{
    AntiAliasing = PowerOfTwoSamples(value.ToInt());
}

void RenderTexture::SetFilteringCB(const SValue& value, int)
{
    Filtering = value.ToEnum(kFilteringNames);
    const int32_t filter = SamplerFilterOf(Filtering);
    // A negative result keeps the previous sampler filter; cast to uint8_t, -1 would become 255.
    if (filter >= 0)
        m_samplerFilter = uint8_t(filter);
    ApplySamplerState();
}

void RenderTexture::SetAddressingCB(const SValue& value, int)
{
    // Holds the converted sampler value, unlike Filtering, which keeps the index of the name.
    Addressing = SamplerAddressingOf(value.ToEnum(kAddressingNames));
    m_samplerAddressing = uint8_t(Addressing);
    ApplySamplerState();
}

// Rounds down to a power of two from 1 to 16: 6 goes 1, 2, 4 and stops because 8 exceeds it. Zero
// and negative counts give 1, and 100 gives 16.
uint8_t PowerOfTwoSamples(int32_t count)
{
    uint8_t samples = 1;
    while (samples * 2 <= count && samples < 16)
        samples = uint8_t(samples * 2);
    return samples;
}

} // namespace Tessaly
