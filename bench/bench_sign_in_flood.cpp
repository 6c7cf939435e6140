// An honest client signing in to an in-process online service while other addresses flood it with
// silent connections, each address keeping as many open as the service lets it and opening another
// the moment one is closed or refused (one thread an address, as fast as it can):
// (a) eight addresses, 127.0.0.2 to 127.0.0.9 (every 127.x address is the loopback on Linux);
// (b) twenty-four addresses, 127.0.0.2 to 127.0.0.25: more than the signing-in places hold at each
//     address's bound, so the honest client signs in only by taking the place of the longest waiting;
// (c) eight addresses of one IPv6 /64, when TESSALY_FLOOD_PREFIX names a /64 whose addresses 1 to 9
//     the loopback holds ("fd64::": fd64::2 to fd64::9 attack fd64::1, the service listens on every
//     address and the honest client comes from ::1); skipped otherwise. In a private network
//     namespace: unshare -n sh -c 'ip link set lo up; for n in 1 2 3 4 5 6 7 8 9; do
//     ip -6 addr add fd64::$n/64 dev lo nodad; done; TESSALY_FLOOD_PREFIX=fd64:: bench/bench_sign_in_flood'.
// Prints, per case, the share of tries that signed in within 2 s (goal 95 %) and the slowest sign-in;
// exits 1 when a case misses the goal or could not run (no service, no flood, not one honest sign-in);
// the short form judges no share (a short run on a loaded machine says nothing) but still fails a
// case that could not run.
#include "BenchFolder.h"
#include "BenchShort.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/online/Client.h"
#include "platform/online/Identity.h"
#include "platform/online/Service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kTries = BenchShort::Count(200, 10);
// A sign-in counts when it took no longer than a client's connect waits.
constexpr uint32_t kSignInGoalMs = 2000;
constexpr double kGoalShare = 0.95;
// Connections each attacking address keeps open: the service's bound of one address, and more.
constexpr std::size_t kConnectionsPerAttacker = Online::Service::kDefaultConnectionsPerAddress;

// A socket bound to `source` (an IPv4 or IPv6 address) connected to target:port; -1 on failure. It
// is closed with a reset, so that a flood of them leaves no ports waiting out their time.
int Connect(const std::string& source, const std::string& target, uint16_t port)
{
    sockaddr_storage from{}, to{};
    socklen_t size = 0;
    const bool v6 = source.find(':') != std::string::npos;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&from);
        auto* b = reinterpret_cast<sockaddr_in6*>(&to);
        a->sin6_family = b->sin6_family = AF_INET6;
        b->sin6_port = htons(port);
        if (inet_pton(AF_INET6, source.c_str(), &a->sin6_addr) != 1 ||
            inet_pton(AF_INET6, target.c_str(), &b->sin6_addr) != 1)
            return -1;
        size = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&from);
        auto* b = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = b->sin_family = AF_INET;
        b->sin_port = htons(port);
        if (inet_pton(AF_INET, source.c_str(), &a->sin_addr) != 1 ||
            inet_pton(AF_INET, target.c_str(), &b->sin_addr) != 1)
            return -1;
        size = sizeof(sockaddr_in);
    }
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&from), size) != 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&to), size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One attacking address: keeps kConnectionsPerAttacker silent connections open, replacing each the
// moment the service closes or refuses it, until `running` is cleared. Counts the connections made.
void Attack(const std::string& source, const std::string& target, uint16_t port, const std::atomic<bool>& running,
            std::atomic<uint64_t>& made)
{
    std::vector<pollfd> slots(kConnectionsPerAttacker, pollfd{-1, POLLIN, 0});
    while (running) {
        for (pollfd& slot : slots) {
            if (slot.fd < 0 && (slot.fd = Connect(source, target, port)) >= 0)
                ++made;
        }
        if (poll(slots.data(), slots.size(), 10) <= 0)
            continue;
        for (pollfd& slot : slots) {
            // Anything from the service is a refusal or its close: at once another.
            if (slot.fd >= 0 && slot.revents) {
                close(slot.fd);
                slot.fd = -1;
            }
            slot.revents = 0;
        }
    }
    for (pollfd& slot : slots) {
        if (slot.fd >= 0)
            close(slot.fd);
    }
}

struct Case {
    const char* name;
    // The service's listening address, the attackers' addresses and the one they connect to, and
    // where the honest client connects.
    std::string listen;
    std::vector<std::string> attackers;
    std::string attackTarget;
    std::string honestTarget;
};

// How a case ended: not run (no folder, no service, no flood, or not one honest sign-in at all),
// run and missing its goal, or run and meeting it.
enum class Outcome { NotRun, Missed, Met };

// Runs one case, with a line saying what did not run when it could not.
Outcome Run(const Case& test)
{
    const ScopedBenchFolder folder("tessaly-bench-flood-");
    if (folder.Path().empty()) {
        std::printf("%s: not run (no folder for the service)\n", test.name);
        return Outcome::NotRun;
    }
    Outcome outcome = Outcome::NotRun;
    {
        Online::Service service(folder.Path());
        std::string error;
        if (!service.Start(test.listen, 0, error)) {
            std::printf("%s: not run (the service did not start: %s)\n", test.name, error.c_str());
            return Outcome::NotRun;
        }
        std::atomic<bool> running{true};
        std::atomic<uint64_t> made{0};
        std::vector<std::thread> attackers;
        for (const std::string& source : test.attackers)
            attackers.emplace_back(Attack, source, test.attackTarget, service.Port(), std::cref(running),
                                   std::ref(made));
        // The flood's first connections fill their places before the first try.
        const uint32_t floodStart = platform::MillisecondTicks();
        const std::size_t firstWave = test.attackers.size() * kConnectionsPerAttacker;
        while (made < firstWave && platform::MillisecondTicks() - floodStart < 5000)
            std::this_thread::yield();
        const bool flooding = made >= firstWave;
        // One key for every try: the service records it once.
        const Online::Identity key = Online::Identity::Generate();
        int inTime = 0;
        int signedIn = 0;
        uint32_t slowest = 0;
        std::string lastReason;
        for (int t = 0; t < kTries; ++t) {
            Online::Client client;
            std::string reason;
            const uint32_t start = platform::MillisecondTicks();
            const auto result = client.Init(test.honestTarget, service.Port(), "honest", key, reason);
            const uint32_t took = platform::MillisecondTicks() - start;
            if (result == Online::Client::InitResult::SignedIn) {
                ++signedIn;
                slowest = std::max(slowest, took);
                inTime += took <= kSignInGoalMs ? 1 : 0;
            } else {
                lastReason = reason;
            }
            client.Shutdown();
        }
        const double seconds = (platform::MillisecondTicks() - floodStart) / 1000.0;
        running = false;
        for (std::thread& attacker : attackers)
            attacker.join();
        const double share = double(inTime) / kTries;
        outcome = !flooding || signedIn == 0 ? Outcome::NotRun : share >= kGoalShare ? Outcome::Met : Outcome::Missed;
        if (!flooding)
            std::printf("%s: not run (the attacking addresses could not connect: is each an address of this "
                        "machine?)\n",
                        test.name);
        else if (signedIn == 0)
            std::printf("%s: not run (no honest try signed in at all)\n", test.name);
        std::printf("%s: %d of %d sign-ins within %u ms (%.1f %%, goal %.0f %%), the slowest %u ms; %.0f attacking "
                    "connections a second%s%s\n",
                    test.name, inTime, kTries, kSignInGoalMs, 100.0 * share, 100.0 * kGoalShare, slowest,
                    double(made) / seconds, lastReason.empty() ? "" : "; last failure: ", lastReason.c_str());
        service.Stop();
    }
    return outcome;
}

std::vector<std::string> LoopbackAddresses(int count)
{
    std::vector<std::string> addresses;
    for (int n = 0; n < count; ++n)
        addresses.push_back("127.0.0." + std::to_string(n + 2));
    return addresses;
}

} // namespace

int main()
{
    std::vector<Case> cases = {
        {"eight addresses", "127.0.0.1", LoopbackAddresses(8), "127.0.0.1", "127.0.0.1"},
        {"twenty-four addresses", "127.0.0.1", LoopbackAddresses(24), "127.0.0.1", "127.0.0.1"},
    };
    if (const std::string prefix = platform::ReadEnvironment("TESSALY_FLOOD_PREFIX").value_or(""); !prefix.empty()) {
        std::vector<std::string> attackers;
        for (int n = 0; n < 8; ++n)
            attackers.push_back(prefix + std::to_string(n + 2));
        cases.push_back({"eight addresses of one /64", "::", attackers, prefix + "1", "::1"});
    } else {
        std::printf("eight addresses of one /64: skipped (TESSALY_FLOOD_PREFIX names no /64 of the loopback)\n");
    }
    // The short form judges no share, but a case that could not run fails either form.
    int status = 0;
    for (const Case& test : cases) {
        const Outcome outcome = Run(test);
        if (outcome == Outcome::NotRun || (outcome == Outcome::Missed && !BenchShort::Enabled()))
            status = 1;
    }
    return status;
}
