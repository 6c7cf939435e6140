/*
 * Shows the local player's recent hits and poor condition: arrows at the player's place on the
 * screen, then a cold and a red veil over everything. The arrow list and the two smoothed veil
 * values are kept between frames, and Draw itself moves them on, so a second Draw in one frame
 * would age the arrows and shift the veils twice. Arrows need both a camera and a player, the
 * veils only a player.
 */
#include "game/screens/GUIInGame.h"

#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/math/Matrix.h"
#include "game/characters/Character.h"
#include "game/players/Player.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/session/Game.h"

#include <cmath>

namespace Tessaly {

namespace {

constexpr int kHitTexture = 37;
constexpr int kCriticalTexture = 38;
constexpr int kColdTexture = 39;
// The hit arrow's size on a 1080-line screen.
constexpr float kHitSize = 256.0f;
// The share of the remaining gap closed at each Draw: heading from 100 to 50, the value goes to
// 95, then 90.5.
constexpr float kHeatFollow = 0.1f;
constexpr float kFullBodyHeat = 100.0f;

const Camera* CurrentCamera()
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    return scene ? scene->GetCamera() : nullptr;
}

// The local player's actor, or null.
const Character* LocalPlayer()
{
    Game* game = Game::Instance();
    return game ? game->GetSlot(game->GetLocalSlotIndex()).GetPlayer() : nullptr;
}

// Where the red veil heads for the health share, and how fast.
void CriticalTarget(const Character& player, float& target, float& rate)
{
    const float r = player.GetHealthPercentual();
    // Both limits are strict, so a share of 0.3 gives 0.35 at rate 0.1. From 0.4 up the veil heads
    // for 0 at half that rate, so it clears more slowly than it comes.
    target = r < 0.2f ? 0.85f : r < 0.4f ? 0.35f : 0.0f;
    rate = r < 0.4f ? 0.1f : 0.05f;
}

float ApplicationSeconds()
{
    const Application* application = Application::Instance();
    // Scaled in double before narrowing, because a float cannot hold a large microsecond count
    // exactly.
    return application ? float(double(application->GetTotalMicroseconds()) * 1e-6) : 0.0f;
}

} // namespace

GUIInGame::GUIInGame(const char* name) : GUIBase(name)
{
    pivot = {0.0f, 0.0f};
    anchor = 0x11;
    ResetInGameOverlay();
}

void GUIInGame::ResetInGameOverlay()
{
    indicators_.clear();
    criticalVeil_ = 0.0f;
    smoothedBodyHeat_ = kFullBodyHeat;
}

void GUIInGame::AddDamageIndicator(float angle, float time)
{
    // New entries go to the back and DrawIndicators keeps the order, so the front is the oldest.
    if (indicators_.size() >= kMaxIndicators)
        indicators_.erase(indicators_.begin());
    indicators_.push_back({angle, time});
}

void GUIInGame::Draw()
{
    ResetHUDTransform();
    const Character* player = LocalPlayer();
    const Vector2 screen = HUDScreenSize();
    if (CurrentCamera()) {
        if (!player) {
            ResetHUDTransform();
            return;
        }
        DrawIndicators(player, screen);
    }
    if (player)
        DrawVeils(*player, screen);
    ResetHUDTransform();
}

void GUIInGame::DrawIndicators(const Character* player, const Vector2& screen)
{
    const Camera* camera = CurrentCamera();
    const Vector3& p = player->Pos;
    const float(&m)[4][4] = camera->ViewProjection.m;
    // Row vector times matrix, with the translation in the fourth row. Clip z is left out because
    // only the place on the screen is wanted.
    const float clipX = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const float clipY = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const float clipW = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    const float sx = clipX / clipW * 0.5f + 0.5f;
    // Clip y points up and screen y down, hence the flip: a clipY / clipW of 0.5 gives 0.25, a
    // quarter of the way from the top.
    const float sy = 1.0f - (clipY / clipW * 0.5f + 0.5f);
    const float size = screen.y / kHUDDesignLines * kHitSize;
    const Game* game = Game::Instance();
    const float step = game ? game->GetFrameStep() : 0.0f;
    std::vector<Indicator> shown;
    // The list is taken out and refilled with the arrows that still have time left, so nothing is
    // erased while it is walked. Time also runs when the texture is absent.
    shown.swap(indicators_);
    const bool textured = UseHUDTexture(kHitTexture) != nullptr;
    for (Indicator& indicator : shown) {
        if (textured) {
            // The alpha is 1 or more until half a second is left, and only then falls: 0.25 s
            // gives 0.5.
            SetHUDColor({1.0f, 1.0f, 1.0f, 2.0f * indicator.timeLeft});
            DrawRotatedQuad(screen.x * sx, screen.y * sy, size, size, indicator.angle);
        }
        // Counted down after drawing, so an arrow shorter than one frame step still gets its one
        // draw.
        indicator.timeLeft -= step;
        if (indicator.timeLeft > 0.0f)
            indicators_.push_back(indicator);
    }
}

void GUIInGame::DrawVeils(const Character& player, const Vector2& screen)
{
    const float pulse = 0.1f * std::sin(4.0f * ApplicationSeconds());
    smoothedBodyHeat_ += (player.BodyHeat - smoothedBodyHeat_) * kHeatFollow;
    if (smoothedBodyHeat_ < kFullBodyHeat && UseHUDTexture(kColdTexture)) {
        // A smoothed heat of 60 gives an alpha of 0.4, which the pulse moves by at most 0.01.
        SetHUDColor({1.0f, 1.0f, 1.0f, 1.0f - smoothedBodyHeat_ / kFullBodyHeat + 0.1f * pulse});
        DrawRotatedQuad(screen.x / 2, screen.y / 2, screen.x, screen.y, 0.0f);
    }
    float target = 0.0f;
    float rate = 0.0f;
    CriticalTarget(player, target, rate);
    // With health under 0.2 a veil at 0 goes to 0.085, then about 0.16, closing on 0.85.
    criticalVeil_ += (target - criticalVeil_) * rate;
    if (UseHUDTexture(kCriticalTexture)) {
        SetHUDColor({1.0f, 1.0f, 1.0f, pulse + criticalVeil_});
        DrawRotatedQuad(screen.x / 2, screen.y / 2, screen.x, screen.y, 0.0f);
    }
}

} // namespace Tessaly
