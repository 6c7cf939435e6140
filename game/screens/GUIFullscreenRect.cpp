/*
 * Keeps a rectangle fitted to the screen by recomputing its position, size and scale before each
 * base update. A resized back buffer or a texture that finishes loading is therefore picked up at
 * the next update.
 */
#include "game/screens/GUIFullscreenRect.h"

#include "engine/render/BaseTexture.h"
#include "engine/runtime/input/InputServices.h"
#include "game/render/RendererTalvex.h"

namespace Tessaly {

namespace {

// The design screen a rectangle without a texture stands for.
constexpr float kDesignWidth = 1920.0f;
constexpr float kDesignHeight = 1080.0f;

bool HasLoadedTexture(const BaseTexture* texture)
{
    // The size tests also keep FitToScreen from dividing by zero.
    return texture && texture->IsReadyToDraw() && texture->GetWidth() > 0 && texture->GetHeight() > 0;
}

} // namespace

GUIFullscreenRect::GUIFullscreenRect(const char* name) : GUIRect(name)
{
    anchor = 0x22;
    pivot = {0.5f, 0.5f};
}

void GUIFullscreenRect::FitToScreen()
{
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
    // Without a back buffer both sizes stay 0, and the scale comes out as 0.
    if (IBackBufferSize* backBuffer = GetBackBufferSize())
        backBuffer->GetBackBufferSize(screenWidth, screenHeight);
    const float W = float(screenWidth);
    const float H = float(screenHeight);
    position = {0.0f, 0.0f};
    const bool textured = HasLoadedTexture(texture);
    const Vector2 picture = textured ? Vector2{float(texture->GetWidth()), float(texture->GetHeight())}
                                     : Vector2{kDesignWidth, kDesignHeight};
    const RendererTalvex* renderer = RendererTalvex::Instance();
    const float correction = renderer ? renderer->GetAspectRatio() : 1.0f;
    // On a 1920 x 1080 screen with correction 1, a square picture becomes 1080 wide with
    // keepAspect and 1920 without; the height fills the screen either way.
    const float width = keepAspect ? H * (picture.x / picture.y) * correction : W;
    size = picture;
    scale = {width / picture.x, H / picture.y};
}

void GUIFullscreenRect::Update()
{
    FitToScreen();
    GUIRect::Update();
}

} // namespace Tessaly
