// The survival director's game events (16: a wave starts, 17: its state changes), a client's
// frame, and the survival achievements tested at each wave start and while a run goes on.
#include "game/mapobjects/SurvivalSystem.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"
#include "game/online/AchievementResource.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"

#include <cstring>

using namespace Tessaly;

namespace {

// Every used player slot still has all three lives.
bool EveryPlayerHasAllLives(Game& game)
{
    // Unused slots do not count, so a game without a used slot also returns true.
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        const PlayerSlot& record = game.GetSlot(slot);
        if (record.IsOccupied() && record.lives != 3)
            return false;
    }
    return true;
}

// The achievement of that name when the manager has it and it is not completed yet.
AchievementResource* OpenAchievement(const char* name)
{
    AchievementsManager* achievements = AchievementsManager::Instance();
    AchievementResource* achievement = achievements ? achievements->FindAchievement(name) : nullptr;
    return achievement && !achievement->Completed ? achievement : nullptr;
}

// An open achievement whose condition holds is unlocked, with its log line.
template <typename Condition>
void CheckAchievement(const char* name, Condition condition)
{
    // The condition runs only for an achievement that was found and is still open, so conditions
    // may rely on the manager existing, and a completed achievement is neither logged nor set
    // again.
    AchievementResource* achievement = OpenAchievement(name);
    if (!achievement || !condition(*achievement))
        return;
    TESSALY_LOG_INFO("|Achievements Completed achievement: '%s'", name);
    AchievementsManager::Instance()->SetCompleted(achievement);
}

} // namespace

uint64_t SurvivalSystem::PackWaveStart(uint32_t counter, int32_t waveNumber, int32_t waveIndex, int32_t groupIndex)
{
    // Each field gets 16 bits: counter 5, wave number 2, wave index 3 and group 1 give low
    // 0x00020005 and high 0x00010003, together 0x0001000300020005. Higher bits are dropped, so
    // counter 65536 travels as 0. The casts to unsigned come before the shifts so that a negative
    // value cannot spill into its neighbour.
    const uint32_t low = (uint32_t(waveNumber) << 16) | (counter & 0xFFFFu);
    const uint32_t high = (uint32_t(groupIndex) << 16) | (uint32_t(waveIndex) & 0xFFFFu);
    return (uint64_t(high) << 32) | low;
}

void SurvivalSystem::SendWaveStart()
{
    if (!HasAuthority())
        return;
    if (NetworkManager* network = NetworkManager::Instance())
        network->SendGameEvent(NetworkManager::SURVIVAL_WAVE,
                               PackWaveStart(m_waveCounter, WaveNumber, WaveIndex, GroupIndex));
}

void SurvivalSystem::OnNetworkEvent(uint32_t kind, uint64_t argument)
{
    if (kind == NetworkManager::SURVIVAL_WAVE) {
        // The unpacking mirrors PackWaveStart, lowest field first; a change of layout has to be
        // made in both. The fields come before the script and the achievement check because both
        // read them.
        m_waveCounter = uint32_t(argument & 0xFFFFu);
        WaveNumber = int32_t((argument >> 16) & 0xFFFFu);
        WaveIndex = int32_t((argument >> 32) & 0xFFFFu);
        GroupIndex = int32_t((argument >> 48) & 0xFFFFu);
        // Cleared first, so that a script that fails before its assignments leaves neutral
        // modifiers and not those of the previous wave.
        HealthModifier = SpeedModifier = ScaleModifier = DamageModifier = 0.0f;
        // The event carries only indices; title and modifiers are read from the client's own
        // Survival.Script table. With group 1, wave index 3 and counter 7, the title is the text
        // named by the second entry of ss[1].WaveOptions[3], followed by " 7".
        RunScript(Format("local ss=Survival.Script\n"
                         "local gp=ss[%u].GroupProperties\n"
                         "Title=(Texts[ss[%u].WaveOptions[%u][2]].txt)..' %u'\n"
                         "HealthModifier=gp.HealthModifier\n"
                         "SpeedModifier=gp.SpeedModifier\n"
                         "ScaleModifier=gp.ScaleModifier\n"
                         "DamageModifier=gp.DamageModifier\n",
                         unsigned(GroupIndex), unsigned(GroupIndex), unsigned(WaveIndex), m_waveCounter));
        m_state = STATE_COUNTDOWN;
        CheckWaveAchievements();
    } else if (kind == NetworkManager::SURVIVAL_STATE) {
        // Only the low 32 bits carry the state. The ending needs more than the number, so
        // EndSurvival runs here on the client as well.
        m_state = int32_t(uint32_t(argument));
        if (m_state == STATE_ENDING)
            EndSurvival();
    }
}

void SurvivalSystem::ClientUpdate()
{
    // The limit's clock advances here only during the countdown state. Passing false keeps the
    // client from ending the run itself; the ending arrives as a state event.
    if (m_state == STATE_COUNTDOWN)
        TickTimeLimit(false);
}

// ---- Achievements --------------------------------------------------------------------------------

void SurvivalSystem::CheckScoreAchievement()
{
    Game* game = Game::Instance();
    AchievementResource* achievement = OpenAchievement("Achievement/Survival/GetScoreN");
    if (!game || !achievement)
        return;
    // Compared as doubles because a double holds every 32-bit score exactly, while a float would
    // already round 16777217 to 16777216.
    const uint32_t score = uint32_t(game->GetSlot(game->GetLocalSlotIndex()).score);
    if (double(score) >= double(achievement->TargetFlt))
        AchievementsManager::Instance()->SetCompleted(achievement);
}

void SurvivalSystem::CheckWaveAchievements()
{
    // This happens before any achievement is looked up, so the delay is raised even when nothing
    // can be unlocked: 0.25 becomes 1. A caller that drops this check also drops the minimum
    // countdown.
    if (StartDelay < kMinStartDelay)
        StartDelay = kMinStartDelay;
    const double seconds = double(m_survivalTime) * 1e-6;
    // Widened to 64 bits so that the unsigned counter and a negative target compare by value.
    const auto waves = [this](const AchievementResource& a) { return int64_t(m_waveCounter) >= int64_t(a.TargetInt); };
    // TargetFlt is in minutes here: a target of 10 allows up to and including 600 seconds, and the
    // wave target must be met as well.
    const auto inTime = [&](const AchievementResource& a) { return waves(a) && double(a.TargetFlt) * 60.0 >= seconds; };
    Game* game = Game::Instance();
    NetworkManager* network = NetworkManager::Instance();
    const std::size_t records = network ? network->GetClients().size() : 0;
    // A network game with fewer than two client records takes the single-player branch below.
    if (game && game->IsNetworkGame() && records >= 2) {
        CheckAchievement("Achievement/Survival/NinjaSquad", inTime);
        const char* const byRecords[] = {"Achievement/Survival/DynamicDuo", "Achievement/Survival/TriForce",
                                         "Achievement/Survival/FantasticFour"};
        // The limit of 4 keeps the index inside the three names: 2 records pick DynamicDuo, 3
        // TriForce and 4 FantasticFour. More than four records can still earn NinjaSquad above.
        if (EveryPlayerHasAllLives(*game) && records <= 4)
            CheckAchievement(byRecords[records - 2], waves);
    } else {
        const AchievementsManager* achievements = AchievementsManager::Instance();
        // The manager pointer may be null here, but it is followed only inside the condition,
        // which needs an achievement the manager itself returned.
        CheckAchievement("Achievement/Survival/SP/Untouchable",
                         [&](const AchievementResource& a) { return waves(a) && achievements->m_damageTaken <= 0.0f; });
        CheckAchievement("Achievement/Survival/SP/PrematureDeaths", inTime);
        CheckAchievement("Achievement/Survival/SP/AllByMyself", waves);
    }
    const bool holiday = game && std::strcmp(game->Scene.c_str(), "survival_santa") == 0;
    CheckAchievement("Achievement/Survival/HolidaySurvivors",
                     [&](const AchievementResource& a) { return holiday && waves(a); });
    // Marked at every wave start, whether or not an achievement was unlocked.
    if (AchievementsManager* achievements = AchievementsManager::Instance())
        achievements->SetStatsDirty();
}
