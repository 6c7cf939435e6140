// The game session's map list: built from the scripts' table, the current entry and the campaign
// grid of episodes and missions.
#include "game/session/Game.h"

#include "engine/runtime/app/Log.h"
#include "game/screens/GameGUI.h"

#include <string>

using namespace Tessaly;

namespace {

struct ModeLetter {
    int32_t mode;
    int32_t count;
};

// The range check comes first because shifting a 32-bit value by a negative count or by 32 or more
// is undefined.
bool AllowsMode(const MapListEntry& entry, int32_t mode)
{
    return mode >= 0 && mode < 32 && (entry.modeMask & (1u << mode)) != 0;
}

} // namespace

// Rebuilds the list from string keys in pairs: "1" is a name and "2" its mode letters, "3" the
// next name, and so on. The first missing name ends the list.
void Game::SetMapList(const StructTable& table)
{
    for (auto& [mode, positions] : mapsByMode_)
        positions.clear();
    maps_.clear();
    std::map<char, ModeLetter> letters = {
        {'C', {GM_COOPERATIVE, 0}}, {'D', {GM_DEATHMATCH, 0}}, {'T', {GM_TEAM_DEATHMATCH, 0}},
        {'F', {GM_CTF, 0}},         {'S', {GM_SURVIVAL, 0}},   {'X', {GM_TIMED_SURVIVAL, 0}},
    };
    for (int k = 1;; k += 2) {
        const SValue* name = table.Get(std::to_string(k));
        if (!name)
            break;
        MapListEntry entry;
        if (const SValue* modes = table.Get(std::to_string(k + 1))) {
            for (char c : modes->ToStdString()) {
                // An unknown letter counts as a cooperative mode with a counter of its own.
                ModeLetter& letter = letters.try_emplace(c, ModeLetter{GM_COOPERATIVE, 0}).first->second;
                entry.modeMask |= 1u << letter.mode;
                // Cooperative maps fill episodes of three missions: the fifth has count 4, giving
                // episode 1, mission 1. With several letters the mask gathers every mode, but
                // episode and mission come from the last letter.
                entry.episode = letter.mode == GM_COOPERATIVE ? letter.count / 3 : letter.mode == GM_SURVIVAL ? 3 : 4;
                entry.mission = letter.mode == GM_COOPERATIVE ? letter.count % 3 : letter.count;
                // The entry is appended only after its letters are read, so the current size is
                // already its index.
                mapsByMode_[letter.mode].push_back(int32_t(maps_.size()));
                ++letter.count;
            }
        }
        entry.name = name->ToStdString();
        maps_.push_back(entry);
    }
    if (gui_)
        gui_->SetMissionList(maps_);
}

MapListEntry Game::GetCurrentMap() const
{
    if (mapIndex_ < 0 || std::size_t(mapIndex_) >= maps_.size())
        return MapListEntry{};
    return maps_[std::size_t(mapIndex_)];
}

// One past the end wraps to the start, while anything further stops at the last map. With five
// maps, 5 gives 0, 7 gives 4 and -2 gives 0; an empty list also ends at 0.
void Game::SetCurrentMapIndex(int32_t index)
{
    const int32_t count = int32_t(maps_.size());
    if (index == count)
        index = 0;
    else if (index > count)
        index = count - 1;
    mapIndex_ = index < 0 ? 0 : index;
}

// Steps from index 0 until a map allows GameMode, relying on the wrap in SetCurrentMapIndex to
// stay in range. The try count bounds the search; without a match the index returns to 0.
void Game::SetFirstMap()
{
    SetCurrentMapIndex(0);
    for (std::size_t tries = 0; !maps_.empty() && tries <= maps_.size(); ++tries) {
        if (AllowsMode(GetCurrentMap(), GameMode))
            return;
        SetCurrentMapIndex(mapIndex_ + 1);
    }
    mapIndex_ = 0;
    TESSALY_LOG_ERROR_AT("Game::SetFirstMap(1348)", "%s", "Can't find any maps for this game mode");
}

// Survival modes answer with the same fixed numbers SetMapList assigns, because a map shared
// between modes stores just one episode.
int32_t Game::GetCurrentEpisode() const
{
    if (GameMode == GM_SURVIVAL)
        return 3;
    if (GameMode == GM_TIMED_SURVIVAL)
        return 4;
    return GetCurrentMap().episode;
}

// The results are positions in maps_, valid until the next SetMapList. An unknown mode gives an
// empty list.
std::vector<int32_t> Game::GetMapsOfMode(int32_t mode) const
{
    auto found = mapsByMode_.find(mode);
    return found == mapsByMode_.end() ? std::vector<int32_t>{} : found->second;
}
