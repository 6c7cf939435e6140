/*
 * Sets the renderer state that HUD drawing relies on, and turns the back buffer's height into the
 * factor between design units and pixels. Nothing is stored here: each function fetches the
 * singleton it needs when called and does nothing, or answers a default, when there is none. The
 * transform and the colour stay as set, so a widget sets them before its quads and resets the
 * transform when it is done.
 */
#include "game/screens/HUDPass.h"

#include "engine/font/Font.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/math/Matrix.h"
#include "game/screens/GameGUI.h"
#include "game/session/Game.h"

using namespace Tessaly;

namespace {

constexpr int32_t kWorldTransform = 0;

} // namespace

Vector2 HUDScreenSize()
{
    uint16_t width = 0;
    uint16_t height = 0;
    if (const IBackBufferSize* backBuffer = GetBackBufferSize())
        backBuffer->GetBackBufferSize(width, height);
    return {float(width), float(height)};
}

float HUDScale()
{
    // Width plays no part: 2160 lines give 2.0 and 720 lines about 0.67, whatever the aspect
    // ratio.
    const float lines = HUDScreenSize().y;
    return lines > 0.0f ? lines / kHUDDesignLines : 1.0f;
}

void SetHUDTransform(float scale, float x, float y)
{
    SetHUDTransformScaled({scale, scale, scale}, x, y);
}

void SetHUDTransformScaled(const Vector3& scale, float x, float y)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    Matrix4 world = Matrix4::Identity;
    world.m[0][0] = scale.x;
    world.m[1][1] = scale.y;
    world.m[2][2] = scale.z;
    // The move sits in the fourth row and is added after scaling, so it is in unscaled units: with
    // scale 2 and x 100, a point at 10 lands at 120.
    world.m[3][0] = x;
    world.m[3][1] = y;
    renderer->SetTransform(kWorldTransform, world);
}

void ResetHUDTransform()
{
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetTransform(kWorldTransform, Matrix4::Identity);
}

BaseTexture* UseHUDTexture(int index)
{
    const Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    if (!gui || index < 0 || index >= GameGUI::kTextureCount)
        return nullptr;
    TextureRef& ref = gui->GetTextureRef(index);
    // Must come before Get(), because it may replace the texture the reference holds.
    if (!EnsureTextureRef(ref))
        return nullptr;
    GUIDrawing::UseTexture(ref.Get(), true);
    return ref.Get();
}

void SetHUDColor(const Vector4& colour)
{
    if (ImmediateRenderer* immediate = ImmediateRenderer::Instance())
        immediate->ColorV(colour);
}

void DrawHUDText(Font* font, const std::string& text, const Vector4& colour, float x, float y)
{
    if (!font)
        return;
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    // c_str() ends the text at its first zero byte; HUDTextWidth cuts it the same way, so centring
    // by that width matches what is drawn.
    font->DrawText(EngineString(text.c_str()), colour, Vector2{x, y}, false);
}

float HUDTextWidth(Font* font, const std::string& text)
{
    return font ? float(font->MeasureText(EngineString(text.c_str()))) : 0.0f;
}
