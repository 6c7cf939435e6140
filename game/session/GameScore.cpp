// The score and kill counters of the player slots: only the local player's slot gains them on each
// machine.
#include "game/session/Game.h"

#include "game/players/Player.h"

namespace {

// Score factors of DIFF_EASY to DIFF_INSANE.
constexpr float kDifficultyScoreFactors[] = {0.8f, 1.0f, 1.5f, 3.0f};
constexpr double kScoreMicroseconds = 1000000.0;

} // namespace

float Game::GetScoreFactor() const
{
    return GameDifficulty < std::size(kDifficultyScoreFactors) ? kDifficultyScoreFactors[GameDifficulty] : 1.0f;
}

void Game::AddScore(int32_t slot, uint32_t points)
{
    PlayerSlot& record = GetSlot(slot);
    const Player* player = record.GetPlayer();
    if (!player || player->NetworkID != localPlayerNetworkId_)
        return;
    record.score += int32_t(double(points) * double(GetScoreFactor()));
}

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
    record.lastCombo = record.comboCount;
    if (record.kills == 1)
        record.firstKillTime = gameClock_;
}
