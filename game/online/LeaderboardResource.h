// One leaderboard of the achievements manager ("LeaderboardResource"): the board's name on the
// online service (DBName), and the search for it: pending from its start until the board is found
// under that very name (a failed search stays pending for the rest of the run), the board's handle
// once found. The instance class carries nothing of its own.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "platform/online/Callbacks.h"

#include <cstdint>
#include <memory>

namespace Online {
class UserStats;
}

class LeaderboardResource : public Tessaly::Resource {
    TESSALY_CLASS(LeaderboardResource)

public:
    void RegisterMembers(const char* key) override;
    // Registers LeaderboardResourceInstance.
    void RegisterPlugins() override;
    const char* GetTypeName() const override { return "LeaderboardResource"; }
    const char* GetInstanceTypeKey() const override { return "LeaderboardResourceInstance"; }

    // The board's sort: the best score is the highest.
    static constexpr int kSortDescending = 2;

    // Asks the service for the board (descending, numeric) unless a search is pending already; the
    // answer runs inside the client's callbacks.
    void Find(Online::UserStats& stats, const std::shared_ptr<Online::CallbackRegistry>& registry);
    // The search's answer: a board found under another name logs an error and stays pending.
    void OnFound(Online::UserStats& stats, const Online::LeaderboardFindResult& result);

    bool IsFindPending() const { return findPending_; }
    uint64_t GetBoard() const { return board_; }
    // Found and no longer pending: scores may be uploaded.
    bool IsReady() const { return board_ != 0 && !findPending_; }

    EngineString DBName;

private:
    bool findPending_ = false;
    Online::ApiCall findCall_ = 0;
    uint64_t board_ = 0;
    Online::CallResult<Online::LeaderboardFindResult> found_;
};

class LeaderboardResourceInstance : public Tessaly::ResourceInstance {
    TESSALY_CLASS(LeaderboardResourceInstance)

public:
    const char* GetTypeName() const override { return "LeaderboardResourceInstance"; }
};
