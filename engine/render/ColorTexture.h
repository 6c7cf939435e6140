// A 1 x 1 texture of one colour ("ColorTexture", "ColorTextureBase"): Color holds red, green,
// blue and alpha in 0..1. The engine class loads at once and has no device texture; the device
// back end's class (dx9/ColorTextureDX) makes the one-pixel device texture.
#pragma once
#include "engine/render/BaseTexture.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

class ColorTexture : public BaseTexture {
    TESSALY_CLASS(ColorTexture)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ColorTextureBase"; }
    bool onLoad() override;

    void SetColorCB(const SValue& value, int index);
    // The pixel's bytes blue, green, red, alpha: each channel clamped to 0..1, times 255, truncated.
    void GetPixel(uint8_t bgra[4]) const;

    Vector4 Color{1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Tessaly
