/*
 * Looks up one board on the online service and keeps its handle: Find starts the call, and
 * OnFound, run later through the bound call result, stores the handle once the names agree.
 */
#include "game/online/LeaderboardResource.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/online/Client.h"

#include <cstring>

void LeaderboardResource::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "DBName", DBName);
}

void LeaderboardResource::RegisterPlugins()
{
    Tessaly::RegisterPlugin<LeaderboardResourceInstance>(this);
}

void LeaderboardResource::Find(Online::UserStats& stats, const std::shared_ptr<Online::CallbackRegistry>& registry)
{
    if (findPending_)
        return;
    findPending_ = true;
    // Descending: the boards hold scores, and the upload keeps each player's best, the highest.
    findCall_ = stats.FindOrCreateLeaderboard(DBName.c_str(), kSortDescending, 1);
    // Call 0 gets no answer bound, so the search stays pending and later Finds return early. The
    // lambda holds stats by reference, so stats must outlive the call.
    if (findCall_ != 0)
        found_.Bind(registry, findCall_,
                    [this, &stats](const Online::LeaderboardFindResult& result) { OnFound(stats, result); });
}

void LeaderboardResource::OnFound(Online::UserStats& stats, const Online::LeaderboardFindResult& result)
{
    if (!result.found)
        return;
    const char* name = stats.GetLeaderboardName(result.board);
    if (std::strcmp(name, DBName.c_str()) != 0) {
        TESSALY_LOG_PLAIN_ERROR("ERROR LOADING LEADERBOARD: %s", name);
        return;
    }
    board_ = result.board;
    findPending_ = false;
}
