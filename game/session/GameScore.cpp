// The score, kill and combo counters and the ultra charge of the player slots: only the local
// player's slot gains score and kills on each machine.
#include "game/session/Game.h"

#include "engine/audio/SoundManager.h"
#include "engine/script/ScriptManager.h"
#include "game/online/AchievementsManager.h"
#include "game/players/Player.h"
#include "game/render/RendererTalvex.h"
#include "game/screens/LocalisedTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Tessaly;

namespace {

// Score factors of DIFF_EASY to DIFF_INSANE.
constexpr float kDifficultyScoreFactors[] = {0.8f, 1.0f, 1.5f, 3.0f};
constexpr double kScoreMicroseconds = 1000000.0;
constexpr float kFullUltraCharge = 100.0f;
constexpr const char* kUltraChargeSound = "audio/characters/players/all/ultra_charge.ogg";
// The "ready" billboards: lifetime in seconds and size.
constexpr float kUltraBillboardLifetime = 3.0f;
constexpr float kUltraBillboardSize = 0.3f;

// Combo achievements: the combo count that unlocks each, and whether only the survival modes count.
struct ComboAchievement {
    int32_t combo;
    bool survivalOnly;
    const char* name;
};
// Each entry is tested on its own when a combo closes, so a combo of 60 unlocks the first three
// together.
constexpr ComboAchievement kComboAchievements[] = {
    {20, false, "Achievement/Combo_Enthusiast"},
    {40, false, "Achievement/Combo_Expert"},
    {60, false, "Achievement/Combo_Master"},
    {80, true, "Achievement/Survival/KillerInstinct"},
};

// score + points truncated toward zero, held within int32 instead of wrapping around.
void AddPointsTo(int32_t& score, double points)
{
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    // A double holds the sum of an int32 score and ordinary points without wrapping, so the limits
    // can be tested before the cast back. The points are truncated before the sum: 7.5 adds 7.
    const double sum = double(score) + std::trunc(points);
    score = sum <= low ? std::numeric_limits<int32_t>::min() : sum >= high ? std::numeric_limits<int32_t>::max()
                                                                           : int32_t(sum);
}

// The value of a script expression as a number. Without a script manager it is 0, which makes the
// combo bonus 0 as well.
float ScriptGlobal(const char* name)
{
    ScriptManager* scripts = ScriptManager::Instance();
    return scripts ? scripts->Evaluate(name, nullptr).ToFloat() : 0.0f;
}

} // namespace

float Game::GetScoreFactor() const
{
    // A difficulty past the end of the table scores at the plain factor of 1.
    return GameDifficulty < std::size(kDifficultyScoreFactors) ? kDifficultyScoreFactors[GameDifficulty] : 1.0f;
}

void Game::AddScore(int32_t slot, uint32_t points)
{
    PlayerSlot& record = GetSlot(slot);
    const Player* player = record.GetPlayer();
    // Each machine counts for its own player only. A dead player's slot gains nothing, as
    // GetPlayer answers null.
    if (!player || player->NetworkID != localPlayerNetworkId_)
        return;
    // The factor applies before truncation: 5 points at 1.5 are 7.5, so 7 are added.
    AddPointsTo(record.score, double(points) * double(GetScoreFactor()));
}

// Counts a kill and extends the running combo if the previous kill is recent enough. Three quick
// kills in a fresh series give a comboCount of 2. The bonus is not paid here but in ComboTick,
// once the series has run out.
void Game::RegisterKill(int32_t slot)
{
    PlayerSlot& record = GetSlot(slot);
    const Player* player = record.GetPlayer();
    if (!player || player->NetworkID != localPlayerNetworkId_)
        return;
    // The first kill of a series is no combo kill, however early in the game it falls.
    if (record.kills > 0 && double(gameClock_ - record.lastKillTime) <= double(KillComboTime()) * kScoreMicroseconds)
        ++record.comboCount;
    ++record.kills;
    record.lastKillTime = gameClock_;
    // Keeps the combo's size readable after ComboTick has reset comboCount.
    record.lastCombo = record.comboCount;
    if (record.kills == 1)
        record.firstKillTime = gameClock_;
}

void Game::ComboTick(PlayerSlot& slot)
{
    // The same inclusive limit as in RegisterKill: a gap of exactly the combo time still continues
    // the series, so the combo closes only after it.
    if (slot.comboCount == 0 || double(gameClock_ - slot.lastKillTime) <= double(KillComboTime()) * kScoreMicroseconds)
        return;
    const double combo = slot.comboCount;
    // The bonus grows with the square of the combo: 5 gives 25 times the script's factor, 10 gives
    // 100 times. The difficulty factor is not applied.
    AddPointsTo(slot.score, combo * combo * double(ScriptGlobal("ComboPointsFactor")));
    if (AchievementsManager* achievements = AchievementsManager::Instance()) {
        for (const ComboAchievement& achievement : kComboAchievements)
            if (slot.comboCount >= achievement.combo && (!achievement.survivalOnly || IsSurvivalMode()))
                achievements->UnlockAchievement(achievement.name);
    }
    // Cleared last, after the bonus and the achievements have used it. The zero also keeps the
    // next tick from paying again.
    slot.comboCount = 0;
}

// Adds to the charge and announces the moment it becomes full. From 95, adding 10 crosses 100: the
// ready texts and voice play and 100 is stored. Adding more then is silent. Without a live player
// the charge still changes, with no sound or text.
void Game::AddUltraCharge(int32_t slot, float amount)
{
    PlayerSlot& record = GetSlot(slot);
    const float before = record.ultraCharge;
    const float charge = before + amount;
    if (Player* player = record.GetPlayer()) {
        const Vector3 at = player->Pos;
        if (before < kFullUltraCharge && charge >= kFullUltraCharge) {
            const std::string text = GetBillboardText("UltraAttackReady");
            if (RendererTalvex* renderer = RendererTalvex::Instance()) {
                // The black copy sits slightly aside and below the blue one that follows, as its
                // shadow.
                renderer->AddBillboard({at.x + 0.1f, at.y + 1.9f, at.z}, text, {0.0f, 0.0f, 0.0f, 1.0f},
                                       kUltraBillboardLifetime, kUltraBillboardSize);
                renderer->AddBillboard({at.x, at.y + 2.0f, at.z}, text, {0.34f, 0.63f, 0.99f, 1.0f},
                                       kUltraBillboardLifetime, kUltraBillboardSize);
            }
            if (ScriptManager* scripts = ScriptManager::Instance())
                scripts->RunNow("this._L.Play3D('ultra_attack_ready')", player);
        } else if (charge < kFullUltraCharge) {
            SoundManager::PlayAt(kUltraChargeSound, at);
        }
    }
    record.ultraCharge = std::clamp(charge, 0.0f, kFullUltraCharge);
}
