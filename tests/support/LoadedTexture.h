// A bare texture standing for one whose load ended: its size written, its state loaded, and its
// device object made or not yet. Widgets and the HUD read a texture's size and draw it only once
// both hold (IsReadyToDraw).
#pragma once
#include "engine/render/BaseTexture.h"

#include <cstdint>

namespace TestSupport {

inline Tessaly::BaseTexture* LoadedTexture(uint16_t width, uint16_t height, bool deviceReady = true)
{
    auto* texture = new Tessaly::BaseTexture();
    texture->m_width = width;
    texture->m_height = height;
    texture->ExchangeLoadingState(Tessaly::LS_LOADED);
    texture->m_deviceReady.store(deviceReady ? 1 : 0);
    return texture;
}

} // namespace TestSupport
