/*
 * Turns the Color attribute into a one-pixel texture: setting the attribute reloads the resource,
 * and GetPixel converts the current value to bytes on demand.
 */
#include "engine/render/ColorTexture.h"

#include <algorithm>

namespace Tessaly {

void ColorTexture::RegisterMembers(const char* key)
{
    BaseTexture::RegisterMembers(key);
    Declare(key, "Color", Color, &ColorTexture::SetColorCB);
}

bool ColorTexture::onLoad()
{
    m_format = GetNativeFormat();
    return Resource::onLoad();
}

void ColorTexture::SetColorCB(const SValue& value, int)
{
    Color = value.ToVector4();
    Reload();
}

void ColorTexture::GetPixel(uint8_t bgra[4]) const
{
    // Vector4 keeps red in x, so x and z swap places; 0.5 becomes 127 because the cast truncates.
    const float channels[4] = {Color.z, Color.y, Color.x, Color.w};
    for (int i = 0; i < 4; ++i)
        bgra[i] = uint8_t(int(std::clamp(channels[i], 0.0f, 1.0f) * 255.0f));
}

} // namespace Tessaly
