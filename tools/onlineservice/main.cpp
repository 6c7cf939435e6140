// onlineservice: the online service as a program of its own.
//   onlineservice [--listen ADDRESS:PORT | --port N] [--state DIR] [--idle-exit SECONDS] [--per-address N]
//                 [--new-users-per-hour N] [--max-users N] [--boards FILE] [--max-connections N]
//                 [--held-mib N]
// --listen names the address to listen on (default 127.0.0.1:47615; "0.0.0.0:PORT" or "[::]:PORT"
// for every address of the machine); --port N is 127.0.0.1:N. Port 0 takes a free port; the first
// output line names the address and port it listens on. --state holds "friends.txt" and the
// service's key, "service.key", made at the first start (default: "Vyx/online" under the settings
// folder's root). --idle-exit ends the service that many seconds after its last user left.
// --per-address bounds the connections from one address (default
// Service::kDefaultConnectionsPerAddress; more for a hall of machines behind one address, at most
// the service's kMaxConnections; an IPv6 /56 and /48 may hold AddressBounds::kPrefixShare times more
// each, and the bounds on connections signing in and new connections a second scale alike).
// --max-connections bounds the connections in all (default Service::kMaxConnections; the process's
// open-file limit is raised to its hard limit at the start, and the service takes fewer when that
// leaves room for fewer, saying so). --held-mib bounds what the service holds for all connections
// together, in MiB (default Service::kMaxHeldBytesInTotal). --new-users-per-hour bounds the new keys one address may have
// recorded within an hour (default Service::kNewKeysPerAddressPerHour; more for a crowd behind one
// address). --max-users bounds the keys the service records, each a user (default
// KnownKeys::kMaxKeys, at most kMostUsers); it warns at 90 % of it. Each sign-in is logged with the
// user's name and id, the id that the friends file names. --boards names the list of the leaderboards
// kept for the game (BoardList.h; default: the game-boards.txt the build puts beside this program from
// the game's data): each is made on first use however many other boards the service holds.
// SIGINT and SIGTERM end it with status 0; it exits with 1, naming the reason, when it cannot listen,
// cannot read or make its key file, or cannot read the board list (one named by --boards, or the
// default one when it exists).
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/OnlineLogHook.h"
#include "game/settings/SettingsFolder.h"
#include "platform/Clock.h"
#include "platform/FileLimits.h"
#include "platform/StopSignals.h"
#include "platform/Thread.h"
#include "platform/online/BoardList.h"
#include "platform/online/OnlineLog.h"
#include "platform/online/Service.h"
#include "platform/online/ServiceAddress.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct Options {
    std::string host = "127.0.0.1";
    long port = Online::kDefaultServicePort;
    std::string state;
    // The board list; empty: the default one beside the program.
    std::string boards;
    long idleExitSeconds = -1;
    long perAddress = static_cast<long>(Online::Service::kDefaultConnectionsPerAddress);
    long newUsersPerHour = Online::Service::kNewKeysPerAddressPerHour;
    long maxUsers = static_cast<long>(Online::KnownKeys::kMaxKeys);
    long maxConnections = static_cast<long>(Online::Service::kMaxConnections);
    long heldMib = static_cast<long>(Online::Service::kMaxHeldBytesInTotal >> 20);
};

// --max-connections and --held-mib at most: a million descriptors is Linux's own most, and 64 GiB
// more than a machine that runs the service gives it.
constexpr long kMostConnections = 1000000;
constexpr long kMostHeldMib = 64 * 1024;

// --max-users at most: the record is read whole at the start, about 80 bytes a key on disk and a few
// hundred in memory.
constexpr long kMostUsers = 1000000;

bool ParseNumber(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// "ADDRESS:PORT", the address in brackets when it holds colons.
bool ParseListen(const std::string& text, Options& options)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    options.host = host;
    return ParseNumber(text.c_str() + colon + 1, 0, 65535, options.port);
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return false;
        ++i;
        if (name == "--port" && ParseNumber(value, 0, 65535, options.port))
            continue;
        if (name == "--listen" && ParseListen(value, options))
            continue;
        if (name == "--idle-exit" && ParseNumber(value, 0, 86400 * 365, options.idleExitSeconds))
            continue;
        if (name == "--per-address" && ParseNumber(value, 1, kMostConnections, options.perAddress))
            continue;
        const long maxPerHour = long(Online::KnownKeys::kMaxKeys);
        if (name == "--new-users-per-hour" && ParseNumber(value, 0, maxPerHour, options.newUsersPerHour))
            continue;
        if (name == "--max-users" && ParseNumber(value, 1, kMostUsers, options.maxUsers))
            continue;
        if (name == "--max-connections" && ParseNumber(value, 1, kMostConnections, options.maxConnections))
            continue;
        if (name == "--held-mib" && ParseNumber(value, 1, kMostHeldMib, options.heldMib))
            continue;
        if (name == "--state") {
            options.state = value;
            continue;
        }
        if (name == "--boards") {
            options.boards = value;
            continue;
        }
        return false;
    }
    if (options.state.empty()) {
        const std::string root = Tessaly::LocalAppDataFolder();
        if (root.empty())
            return false;
        options.state = root + "/Vyx/online";
    }
    return true;
}

// Reads the board list into the limits; false, naming the reason, when a list named by --boards, or
// the default one that exists, cannot be read or holds a bad line. Without a default list the service
// keeps no boards for the game, and says so.
bool ReadBoardList(const Options& options, Online::Service::Limits& limits)
{
    std::string path = options.boards;
    if (path.empty()) {
        std::error_code error;
        path = (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / Online::BoardList::kFileName)
                   .string();
        if (!std::filesystem::exists(path, error)) {
            Online::LogWarning("Online service: no board list at %s, so no leaderboard is kept for the game; "
                               "name one with --boards FILE",
                               path.c_str());
            return true;
        }
    }
    std::string error;
    if (Online::BoardList::Read(path, limits.gameBoards, error))
        return true;
    std::fprintf(stderr, "onlineservice: %s\n", error.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: onlineservice [--listen ADDRESS:PORT | --port N] [--state DIR] [--idle-exit SECONDS] "
                             "[--per-address N] [--new-users-per-hour N] [--max-users N] [--boards FILE] "
                             "[--max-connections N] [--held-mib N]\n");
        return 2;
    }
    platform::InstallStopSignals();
    // Each connection takes a descriptor; the service says at its start when the limit holds fewer.
    platform::RaiseOpenFileLimit();
    Tessaly::InstallOnlineLogHook();
    Tessaly::ApplyLogLevelFromEnvironment();
    // Info: the sign-in lines are how an operator learns each user's id.
    if (Tessaly::GetLogThreshold() > Tessaly::LogLevel::Info)
        Tessaly::SetLogThreshold(Tessaly::LogLevel::Info);
    std::error_code ignored;
    std::filesystem::create_directories(options.state, ignored);
    Online::Service::Limits limits;
    limits.connectionsPerAddress = static_cast<std::size_t>(options.perAddress);
    limits.newKeysPerAddressPerHour = static_cast<uint32_t>(options.newUsersPerHour);
    limits.knownKeys = static_cast<std::size_t>(options.maxUsers);
    limits.connections = static_cast<std::size_t>(options.maxConnections);
    limits.heldInTotal = static_cast<std::size_t>(options.heldMib) << 20;
    if (!ReadBoardList(options, limits))
        return 1;
    Online::Service service(options.state, limits);
    std::string error;
    if (!service.Start(options.host, static_cast<uint16_t>(options.port), error)) {
        std::fprintf(stderr, "onlineservice: cannot start: %s\n", error.c_str());
        return 1;
    }
    const bool bracket = options.host.find(':') != std::string::npos;
    std::printf("onlineservice listening on %s%s%s:%u\n", bracket ? "[" : "", options.host.c_str(), bracket ? "]" : "",
                service.Port());
    std::fflush(stdout);
    const uint32_t idleLimitMs = static_cast<uint32_t>(options.idleExitSeconds) * 1000u;
    while (!platform::TakeStopRequest()) {
        if (options.idleExitSeconds >= 0 && service.UserCount() == 0 &&
            platform::MillisecondTicks() - service.IdleSinceMs() >= idleLimitMs)
            break;
        platform::SleepMilliseconds(50);
    }
    service.Stop();
    return 0;
}
