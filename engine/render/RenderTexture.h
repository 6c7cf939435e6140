// A texture the renderer draws into ("RenderTexture", "RenderTextureBase"): colour and
// depth-stencil targets, shadow maps, cube maps and floating-point targets, sized in pixels or as
// factors of the back buffer. The engine class has no device objects; the device back end's class
// (dx9/RenderTextureDX) makes them. The renderer binds render textures as colour and depth targets
// through the surfaces they hand out.
#pragma once
#include "engine/render/BaseTexture.h"

namespace Tessaly {

class RenderTexture : public BaseTexture {
    TESSALY_CLASS(RenderTexture)

public:
    // "Format" values.
    enum Format : int32_t {
        FORMAT_COLOR,
        FORMAT_DEPTH_STENCIL,
        FORMAT_DEPTH_STENCIL_CUBE,
        FORMAT_SHADOW_MAP,
        FORMAT_COLOR_CUBEMAP,
        FORMAT_SHADOW_CUBEMAP,
        FORMAT_HDR_64,
        FORMAT_HDR_128,
        FORMAT_FLOAT_16,
        FORMAT_FLOAT_32,
        FORMAT_FLOAT2_16,
        FORMAT_FLOAT2_32,
        FORMAT_COUNT,
    };
    // ReadPixels answers.
    static constexpr int32_t kDone = 2;
    static constexpr int32_t kFailed = 6;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "RenderTextureBase"; }

    // The stored size, 1 while it is 0.
    uint32_t GetWidth() const override { return m_width ? m_width : 1; }
    uint32_t GetHeight() const override { return m_height ? m_height : 1; }
    // Copies the rectangle at (x, y) of a colour target into `destination` as `height` rows of
    // `width` x 4 bytes (B, G, R, A): kDone, or kFailed (always here).
    virtual int32_t ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination);
    // Does nothing: copies between targets are made with the renderer's ResolveTo.
    virtual void Resolve() {}

    // What the renderer binds: the colour surface of a face (255: none) and the depth surface
    // (one for every face); 0 while there is none.
    platform::gpu::SurfaceHandle GetColorSurface(uint8_t face);
    platform::gpu::SurfaceHandle GetDepthSurface(uint8_t face);
    // The device objects exist.
    bool IsReady() const { return IsDeviceReady(); }
    bool IsShadow() const { return m_shadow != 0; }
    uint8_t GetSampleCount() const { return m_samples; }

    SValue Resolve_f(int argc, SValue* argv);
    void SetFormatCB(const SValue& value, int index);
    void SetAntiAliasingCB(const SValue& value, int index);
    void SetFilteringCB(const SValue& value, int index);
    void SetAddressingCB(const SValue& value, int index);

    // 0: Width and Height are pixels; 1: factors of the back buffer's.
    int32_t SizeType = 1;
    float Width = 1.0f;
    float Height = 1.0f;
    int32_t FormatIndex = FORMAT_COLOR;
    // 1-16, a power of two; no effect on the textures the back end makes.
    int32_t AntiAliasing = 0;
    int32_t Filtering = 1;
    int32_t Addressing = 0;

protected:
    // Set for "ShadowMap" and "Shadow Cubemap".
    uint8_t m_shadow = 0;
    uint8_t m_samples = 1;
};

// A count clamped to 1-16 and reduced to the largest power of two not above it.
uint8_t PowerOfTwoSamples(int32_t count);

extern const char* const kRenderTextureFormatNames[];

} // namespace Tessaly
