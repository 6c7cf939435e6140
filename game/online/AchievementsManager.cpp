/*
 * Keeps the local statistics and achievements in step with either the online service or a local
 * file. onAllPluginsInit makes the choice: with a usable client it registers the callbacks and
 * requests the values, otherwise it reads the file and sets offline_. Game code then changes the
 * resources through the value operations, which only mark them as changed. Store, called from
 * Update and Stop, writes the changed ones to the chosen place. Online, nothing is stored before
 * statsReceived_ is set, and the resource list is walked under the manager's lock when values are
 * read or stored.
 */
#include "game/online/AchievementsManager.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "game/online/AchievementResource.h"
#include "game/online/LeaderboardResource.h"
#include "game/online/NetworkManager.h"
#include "game/settings/SettingsFolder.h"
#include "platform/online/Client.h"
#include "platform/online/StatValues.h"

#include <algorithm>
#include <string>

using Tessaly::ScopedLock;
using Tessaly::SValue;

namespace {

// Filled by the constructor and again by Start; Instance returns what it holds.
Tessaly::ProcessInstance<AchievementsManager> g_achievements;

// The kill statistics whose thresholds, all reached at once, complete "Achievement/WTF".
struct KillThreshold {
    const char* name;
    int32_t kills;
};
constexpr KillThreshold kKillThresholds[] = {
    {"Stat/Kill/Zombie_Chicken", 723}, {"Stat/Kill/Zombie_Base", 821}, {"Stat/Kill/Zombie_Astronaut", 394}};
constexpr const char* kKillThresholdAchievement = "Achievement/WTF";

// The signed-in client when the service is usable: the network manager signed in with a valid id.
Online::Client* UsableClient()
{
    // Asked anew at each use instead of being kept, since the sign-in state can change. Callers
    // have to handle null.
    const NetworkManager* network = NetworkManager::Instance();
    if (!network || !network->IsSteamReady() || !network->IsLocalIdValid())
        return nullptr;
    return network->GetOnline();
}

std::string Cut(const char* text, std::size_t limit)
{
    // Null becomes an empty text. The limit counts bytes, without a terminating zero.
    return std::string(text ? text : "").substr(0, limit);
}

// Reads one resource's value from the user's values (the client's copy or the offline file's);
// written directly, without the target test. A value the store does not hold keeps the local
// value and its changed flag, so that the next store creates it.
void ReadValue(const Online::StatValues& values, AchievementResource& resource)
{
    const char* key = resource.DbKey.c_str();
    bool read = false;
    switch (resource.Type) {
    case AchievementResource::INT_STAT: read = values.GetStat(key, &resource.IntStat); break;
    case AchievementResource::FLOAT_STAT:
    case AchievementResource::AVERAGE_RATE: read = values.GetStat(key, &resource.FltStat); break;
    case AchievementResource::ACHIEVEMENT:
    case AchievementResource::ACHIEVEMENT_ALT:
        read = values.GetAchievement(key, &resource.Completed);
        // The texts are replaced only when the achievement itself was found, so a missing one
        // keeps those it has.
        if (read) {
            resource.DisplayName =
                Cut(values.GetAchievementDisplayAttribute(key, "name"), AchievementResource::kMaxDisplayName);
            resource.Description =
                Cut(values.GetAchievementDisplayAttribute(key, "desc"), AchievementResource::kMaxDescription);
        }
        break;
    default: return;
    }
    if (read)
        resource.SetChanged(false);
}

// Sends one changed resource's value. Statistics stay changed, so every later store sends them
// again; an achievement is sent once completed and is then no longer changed.
void WriteValue(Online::StatValues& values, AchievementResource& resource)
{
    const char* key = resource.DbKey.c_str();
    switch (resource.Type) {
    case AchievementResource::INT_STAT: values.SetStat(key, resource.IntStat); break;
    case AchievementResource::FLOAT_STAT: values.SetStat(key, resource.FltStat); break;
    case AchievementResource::AVERAGE_RATE:
        // The service works out the average from the value and the Denominator, given as the
        // length of time it covers. The result is then read back into Average, and FltStat stays
        // as it was.
        values.UpdateAvgRateStat(key, resource.FltStat, double(resource.Denominator));
        values.GetStat(key, &resource.Average);
        break;
    case AchievementResource::ACHIEVEMENT:
    case AchievementResource::ACHIEVEMENT_ALT:
        // One not completed is not sent and keeps its changed flag, so later stores look at it
        // again.
        if (resource.Completed) {
            values.SetAchievement(key);
            resource.SetChanged(false);
        }
        break;
    default: break;
    }
}

// The offline file's entry of a resource the file does not hold yet: its current value.
Online::StatEntry EntryOf(const AchievementResource& resource)
{
    Online::StatEntry entry;
    entry.key = resource.DbKey.c_str();
    // The default branch is meant for both achievement types; WriteOfflineFile has already dropped
    // types outside 0 to 4 through IsKept.
    switch (resource.Type) {
    case AchievementResource::INT_STAT: entry.kind = 'i'; entry.integer = resource.IntStat; break;
    case AchievementResource::FLOAT_STAT: entry.kind = 'f'; entry.number = resource.FltStat; break;
    case AchievementResource::AVERAGE_RATE: entry.kind = 'r'; break;
    default: entry.kind = 'a'; entry.integer = resource.Completed ? 1 : 0; break;
    }
    return entry;
}

} // namespace

AchievementsManager::AchievementsManager()
{
    g_achievements.Set(this);
}

AchievementsManager::~AchievementsManager()
{
    g_achievements.Clear(this);
}

AchievementsManager* AchievementsManager::Instance()
{
    return g_achievements.Get();
}

void AchievementsManager::RegisterMembers(const char* key)
{
    EntityResourceManager::RegisterMembers(key);
    DeclareMethod(key, "RequestUserStats", "()", "VOID", 0, &AchievementsManager::RequestUserStats_f);
    DeclareMethod(key, "StoreStats", "()", "VOID", 0, &AchievementsManager::StoreStats_f);
}

void AchievementsManager::RegisterPlugins()
{
    Tessaly::RegisterPlugin<AchievementResourceInstance>(this);
    Tessaly::RegisterPlugin<AchievementResource>(this);
    Tessaly::RegisterPlugin<LeaderboardResource>(this);
}

// Forgets what an earlier run received, so that no store happens until values have been read
// again. It has to come before onAllPluginsInit, whose game id and received flag it would
// otherwise clear.
void AchievementsManager::Start()
{
    g_achievements.Set(this);
    EntityResourceManager::Start();
    gameId_ = 0;
    killsSinceStore_ = 0;
    statsReceived_ = false;
}

// Without a usable client the manager works on the file and registers no callbacks. Online, the
// game id and the callbacks are in place before the request goes out, so that its answer finds a
// handler and passes the id check.
void AchievementsManager::onAllPluginsInit()
{
    EntityResourceManager::onAllPluginsInit();
    Online::Client* client = UsableClient();
    if (!client) {
        ReadOfflineFile();
        return;
    }
    offline_ = false;
    gameId_ = client->Utils()->GetAppID();
    onStatsReceived_ = client->Register<Online::UserStatsReceived>(
        [this](const Online::UserStatsReceived& received) { OnStatsReceived(received); });
    onStatsStored_ = client->Register<Online::UserStatsStored>(
        [this](const Online::UserStatsStored& stored) { OnStatsStored(stored); });
    onAchievementStored_ = client->Register<Online::UserAchievementStored>(
        [this](const Online::UserAchievementStored& stored) { OnAchievementStored(stored); });
    Online::UserStats& stats = *client->UserStats();
    // When the user is not logged on no request is made here; the script method RequestUserStats
    // can make it later.
    if (client->User()->BLoggedOn())
        stats.RequestCurrentStats();
    ScopedLock lock(*this);
    // Leaderboards are looked up on the service once, here; until a board is ready no score is
    // uploaded to it.
    for (Tessaly::Resource* resource : m_resources)
        if (auto* board = dynamic_cast<LeaderboardResource*>(resource))
            board->Find(stats, client->Registry());
}

void AchievementsManager::Update()
{
    // Waiting for the received values matters: an earlier store could overwrite the service's
    // statistics with local starting values. Offline, ReadOfflineFile sets the flag at once.
    if (statsReceived_ && storeRequested_)
        Store();
    EntityResourceManager::Update();
}

void AchievementsManager::Stop()
{
    // Offline the file is written at every stop, even when no store was requested. Online a
    // request still open is served now, as no further Update will do it.
    if ((statsReceived_ && storeRequested_) || offline_)
        Store();
    EntityResourceManager::Stop();
}

void AchievementsManager::Uninit()
{
    // The handlers hold a pointer to this manager, so they must be gone before it is.
    onStatsReceived_.Reset();
    onStatsStored_.Reset();
    onAchievementStored_.Reset();
    EntityResourceManager::Uninit();
}

bool AchievementsManager::IsSteamAvailable() const
{
    const NetworkManager* network = NetworkManager::Instance();
    return network && network->IsSteamReady() && network->IsLocalIdValid();
}

// Picks the achievement resources out of the list, leaving out leaderboards. The pointers belong
// to the manager's list, so callers that walk them hold the lock.
std::vector<AchievementResource*> AchievementsManager::Achievements()
{
    std::vector<AchievementResource*> found;
    for (Tessaly::Resource* resource : m_resources)
        if (auto* achievement = dynamic_cast<AchievementResource*>(resource))
            found.push_back(achievement);
    return found;
}

// ---- The service's callbacks -------------------------------------------------------------------

void AchievementsManager::OnStatsReceived(const Online::UserStatsReceived& received)
{
    ScopedLock lock(*this);
    // An answer for another game must not touch these values.
    if (received.gameId != gameId_)
        return;
    // Result 1 is success. After any other result statsReceived_ is left as it was, so a failed
    // first request keeps online stores blocked.
    if (received.result != 1) {
        TESSALY_LOG_INFO("RequestStats - failed, %d", int(received.result));
        return;
    }
    TESSALY_LOG_INFO("%s", "Received stats and achievements from the online service");
    statsReceived_ = true;
    Online::Client* client = UsableClient();
    if (!client)
        return;
    const Online::UserStats& values = *client->UserStats();
    // Values the service holds replace the local ones, including changes made before the answer
    // came.
    for (AchievementResource* resource : Achievements())
        ReadValue(values, *resource);
}

void AchievementsManager::OnStatsStored(const Online::UserStatsStored& stored)
{
    if (stored.gameId != gameId_)
        return;
    if (stored.result == 1)
        TESSALY_LOG_INFO("%s", "Stored stats to the online service");
    else
        TESSALY_LOG_INFO("StatsStored - failed, %d", int(stored.result));
}

void AchievementsManager::OnAchievementStored(const Online::UserAchievementStored& stored)
{
    if (stored.gameId == gameId_)
        TESSALY_LOG_INFO("%s", "Stored achievement to the online service");
    else
        TESSALY_LOG_PLAIN_ERROR("%s", "Achievement FAILED TO STORE");
}

// ---- The store ---------------------------------------------------------------------------------

void AchievementsManager::Store()
{
    // Offline needs no client. Online without a usable one, the method leaves before
    // storeRequested_ is cleared, so a later Update tries again.
    Online::Client* client = offline_ ? nullptr : UsableClient();
    if (!offline_ && !client)
        return;
    ScopedLock lock(*this);
    killsSinceStore_ = 0;
    storeRequested_ = false;
    Online::StatValues fileValues(offlineEntries_);
    Online::StatValues& values = offline_ ? fileValues : *client->UserStats();
    bool changed = false;
    // Only changed resources are written. A statistic keeps its flag after the write, so once one
    // has changed, each later online store calls StoreStats again.
    for (AchievementResource* resource : Achievements()) {
        if (!resource->IsChanged())
            continue;
        changed = true;
        WriteValue(values, *resource);
    }
    // The loop is already past this achievement when the test completes it, so it is written here
    // by itself. The test returned true, so the resource exists.
    if (TestKillThresholds()) {
        WriteValue(values, *FindAchievement(kKillThresholdAchievement));
        changed = true;
    }
    if (offline_)
        WriteOfflineFile();
    else if (changed)
        client->UserStats()->StoreStats();
}

// True only in the call that completes the achievement; once it is completed the answer is false.
// Kills of 723, 821 and 393 are not enough, since the last needs 394, and a missing statistic
// counts as 0.
bool AchievementsManager::TestKillThresholds()
{
    for (const KillThreshold& threshold : kKillThresholds)
        if (IntStatOf(threshold.name) < threshold.kills)
            return false;
    AchievementResource* wtf = FindAchievement(kKillThresholdAchievement);
    if (!wtf || wtf->Completed)
        return false;
    wtf->SetCompleted(true);
    return true;
}

int32_t AchievementsManager::IntStatOf(const char* name)
{
    const AchievementResource* resource = FindAchievement(name);
    return resource ? resource->IntStat : 0;
}

// ---- The offline file --------------------------------------------------------------------------

std::string AchievementsManager::OfflineFilePath()
{
    const std::string folder = Tessaly::SettingsFolderPath();
    // An empty path tells the callers that there is no settings folder.
    return folder.empty() ? std::string() : folder + "stats.txt";
}

void AchievementsManager::ReadOfflineFile()
{
    offline_ = true;
    const std::string path = OfflineFilePath();
    // Without a folder there are no entries, and the resources keep their own values and changed
    // flags.
    offlineEntries_ = path.empty() ? std::vector<Online::StatEntry>() : Online::StatsFile::Read(path);
    ScopedLock lock(*this);
    const Online::StatValues values(offlineEntries_);
    for (AchievementResource* resource : Achievements())
        ReadValue(values, *resource);
    // There is no answer to wait for, so stores are allowed from here on.
    statsReceived_ = true;
}

void AchievementsManager::WriteOfflineFile()
{
    // Store calls this while it holds the same lock, so the lock has to allow a second entry by
    // its own thread.
    ScopedLock lock(*this);
    for (const AchievementResource* resource : Achievements()) {
        if (!resource->IsKept() || resource->DbKey.Length() == 0)
            continue;
        // Only keys the entries do not hold yet are added, with the resource's current value, so
        // each key is added once. Entries already held are left alone here.
        const auto held = std::find_if(offlineEntries_.begin(), offlineEntries_.end(),
                                       [&](const Online::StatEntry& entry) { return entry.key == resource->DbKey.c_str(); });
        if (held == offlineEntries_.end() && Online::StatsFile::ValidKey(resource->DbKey.c_str()))
            offlineEntries_.push_back(EntryOf(*resource));
    }
    // Without a folder nothing is written, but the entries stay in memory for the next attempt.
    if (Tessaly::PrepareSettingsFolder().empty())
        return;
    if (!Online::StatsFile::Write(OfflineFilePath(), offlineEntries_))
        TESSALY_LOG_WARNING("The statistics could not be written to %s", OfflineFilePath().c_str());
}

// ---- Value operations --------------------------------------------------------------------------

AchievementResource* AchievementsManager::FindAchievement(const char* name)
{
    // Null for an unknown name and also for a resource of another class, such as a leaderboard.
    return dynamic_cast<AchievementResource*>(FindResource(name));
}

bool AchievementsManager::ReadIntStat(const char* name, int32_t& value)
{
    const AchievementResource* resource = FindAchievement(name);
    // On failure the caller's value is left untouched. Other types are refused because their
    // IntStat carries no statistic.
    if (!resource || resource->Type != AchievementResource::INT_STAT)
        return false;
    value = resource->IntStat;
    return true;
}

bool AchievementsManager::AddIntStat(const char* name, int32_t delta)
{
    AchievementResource* resource = FindAchievement(name);
    if (!resource)
        return false;
    // Goes through the setter, so the addition can complete a resource: with TargetInt 10 and 9
    // counted, adding 1 does.
    resource->SetIntStat(resource->IntStat + delta);
    return true;
}

void AchievementsManager::AddHpHealed(float amount)
{
    if (AchievementResource* resource = FindAchievement("Stat/HpHealed"))
        resource->SetFltStat(resource->FltStat + amount);
}

void AchievementsManager::SetCampaignProgress(int32_t value)
{
    // Replaces the whole bit set; the caller merges in the bits already there, as CountMissionWon
    // does.
    SetIntValue(FindAchievement("Stat/Progress/Campaign"), value);
}

void AchievementsManager::SetCampaignScore(float value)
{
    SetFloatValue(FindAchievement("Stat/Score/Campaign"), value);
}

bool AchievementsManager::UnlockAchievement(const char* name)
{
    AchievementResource* resource = FindAchievement(name);
    if (!resource)
        return false;
    // One already completed is left alone, so unlocking it again does not mark it as changed. The
    // result is false only when there is no such resource.
    if (!resource->Completed)
        resource->SetCompleted(true);
    return resource->Completed;
}

void AchievementsManager::SetCompleted(AchievementResource* resource)
{
    if (resource)
        resource->SetCompleted(true);
}

void AchievementsManager::SetIntValue(AchievementResource* resource, int32_t value)
{
    // Null is ignored, which lets callers pass the result of FindAchievement straight in.
    if (resource)
        resource->SetIntStat(value);
}

void AchievementsManager::SetFloatValue(AchievementResource* resource, float value)
{
    if (resource)
        resource->SetFltStat(value);
}

// ---- Script methods ----------------------------------------------------------------------------

SValue AchievementsManager::RequestUserStats_f(int, SValue*)
{
    Online::Client* client = UsableClient();
    // Only sends the request; the values arrive later in OnStatsReceived. Without a usable client
    // or a logged-on user it does nothing.
    if (client && client->User()->BLoggedOn())
        client->UserStats()->RequestCurrentStats();
    return SValue();
}

SValue AchievementsManager::StoreStats_f(int, SValue*)
{
    // Nothing is sent from within the script call; Store runs from Update or Stop.
    SetStatsDirty();
    return SValue();
}
