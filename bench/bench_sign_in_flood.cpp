// An honest client signing in to the online service while other addresses attack it, and the service
// holding ten thousand signed-in connections. The service runs in a process of its own, so that its
// processor time and memory are measured apart from the attackers'. Attacks (one thread an address):
// (a) one silent connection from each of 32, 64 and 256 addresses, each opening its successor (and
//     closing the one before) every 1.5 s, before the service's hello wait ends;
// (b) 8, 24, 64 and 256 addresses each keeping 16 silent connections open and opening another the
//     moment one is closed or refused, as fast as they can;
// (c) 64 addresses sending hellos a byte every 250 ms, and 64 finishing key exchanges without ever
//     sending a proof, each keeping 16 and replacing them as in (b);
// (d) 256 /64s of one /56 and 256 /56s of one /48 flooding as in (b), when TESSALY_FLOOD_PREFIX
//     names the first group P of IPv6 addresses the loopback holds: P:0:1:NN::2 (the /64s of
//     P:0:1::/56), P:0:2:NN00::2 (the /56s of P:0:2::/48) for NN 00 to ff, and P:0:3::1, where the
//     service listens and the honest client comes from (another /48); skipped otherwise. In a
//     private network namespace, never on a real network:
//     unshare -n sh -c 'ip link set lo up; for n in $(seq 0 255); do h=$(printf %02x $n);
//     ip -6 addr add fd00:0:1:$h::2/64 dev lo nodad; ip -6 addr add fd00:0:2:${h}00::2/64 dev lo nodad;
//     done; ip -6 addr add fd00:0:3::1/64 dev lo nodad; TESSALY_FLOOD_PREFIX=fd00 bench/bench_sign_in_flood'
// IPv4 attackers come from 127.1.0.0/16 (every 127.x address is the loopback on Linux), the honest
// client from 127.0.0.1; it starts a sign-in every 200 ms (its address's new connections a second
// stay within the service's bound) and a try counts when it is welcomed within 2 s.
// Prints, per case, the share of tries signed in within 2 s (goal 95 %), the slowest, the attacking
// connections a second, and the service's processor share and memory; then the ten thousand held
// connections (from 2,500 addresses, four each), the time they took and the service's memory.
// TESSALY_FLOOD_ONLY=TEXT runs only the cases whose names hold TEXT ("held connections" the last).
// Exits 1 when a case misses its goal or could not run (no folder, no service, no attack, not one
// honest sign-in); the short form judges no share (a short run on a loaded machine says nothing) but
// still fails a case that could not run.
#include "BenchFolder.h"
#include "BenchShort.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/FileLimits.h"
#include "platform/online/Client.h"
#include "platform/online/Handshake.h"
#include "platform/online/Identity.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/SecureChannel.h"
#include "platform/online/Service.h"
#include "platform/online/Wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kTries = BenchShort::Count(150, 5);
// A try starts this often: five a second from the honest client's address.
constexpr uint32_t kTryEveryMs = 200;
// A sign-in counts when it took no longer than a client's connect waits.
constexpr uint32_t kSignInGoalMs = 2000;
constexpr double kGoalShare = 0.95;
// Connections each flooding address keeps open: the service's bound of one address.
constexpr std::size_t kConnectionsPerAttacker = Online::Service::kDefaultConnectionsPerAddress;
// A renewing attacker opens its next silent connection this often, before the hello wait ends.
constexpr uint32_t kRenewEveryMs = 1500;
static_assert(kRenewEveryMs < Online::Service::kHelloTimeoutMs);
// A trickling attacker sends its hello's next byte this often.
constexpr uint32_t kTrickleEveryMs = 250;
// Signed-in connections held in the last case, from each address as many as may sign in at once.
const std::size_t kHeld = BenchShort::Count<std::size_t>(10000, 300);
constexpr std::size_t kHeldPerAddress = Online::Service::kMaxSigningInPerAddress;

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

// A hello as a client sends it, with an exchange key of its own.
std::string HelloBytes(const Online::SecureChannel& channel)
{
    Online::WireWriter hello;
    hello.Text(Online::kProtocolTag);
    hello.Text(channel.PublicKey());
    std::string bytes;
    Online::SecureChannel::Append(nullptr, Online::Message::Hello, hello, bytes);
    return bytes;
}

// What an attacking address does with each of its connections.
enum class Attack {
    // One silent connection, replaced every kRenewEveryMs.
    Renew,
    // kConnectionsPerAttacker silent ones, each replaced the moment it is closed or refused.
    Flood,
    // As Flood, each sending its hello a byte every kTrickleEveryMs.
    Trickle,
    // As Flood, each sending a whole hello and never the proof after the service's answer.
    NoProof,
};

// Reads what has arrived; false when the service closed the connection.
bool StillOpen(int fd)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// One attacking address until `running` is cleared; counts the connections made.
void RunAttacker(Attack attack, const std::string& source, const std::string& target, uint16_t port,
                 const std::atomic<bool>& running, std::atomic<uint64_t>& made)
{
    struct Slot {
        int fd = -1;
        uint32_t openedAt = 0;
        std::size_t sent = 0;
        uint32_t nextByteAt = 0;
    };
    const std::size_t count = attack == Attack::Renew ? 1 : kConnectionsPerAttacker;
    std::vector<Slot> slots(count);
    std::vector<pollfd> waits(count);
    const Online::SecureChannel channel;
    const std::string hello = HelloBytes(channel);
    while (running) {
        const uint32_t now = platform::MillisecondTicks();
        for (Slot& slot : slots) {
            if (slot.fd >= 0 && attack == Attack::Renew && now - slot.openedAt >= kRenewEveryMs) {
                const int successor = Connect(source, target, port);
                if (successor < 0)
                    continue;
                ++made;
                close(slot.fd);
                slot = {successor, now, 0, 0};
            }
            if (slot.fd < 0 && (slot.fd = Connect(source, target, port)) >= 0) {
                ++made;
                slot.openedAt = slot.nextByteAt = now;
                slot.sent = 0;
                if (attack == Attack::NoProof)
                    send(slot.fd, hello.data(), hello.size(), MSG_NOSIGNAL);
            }
            if (slot.fd >= 0 && attack == Attack::Trickle && slot.sent < hello.size() &&
                int32_t(now - slot.nextByteAt) >= 0) {
                send(slot.fd, hello.data() + slot.sent, 1, MSG_NOSIGNAL);
                ++slot.sent;
                slot.nextByteAt = now + kTrickleEveryMs;
            }
        }
        for (std::size_t i = 0; i < count; ++i)
            waits[i] = {slots[i].fd, POLLIN, 0};
        if (poll(waits.data(), waits.size(), 10) <= 0)
            continue;
        for (std::size_t i = 0; i < count; ++i) {
            // A refusal or a close: at once another.
            if (slots[i].fd >= 0 && waits[i].revents && !StillOpen(slots[i].fd)) {
                close(slots[i].fd);
                slots[i].fd = -1;
            }
        }
    }
    for (Slot& slot : slots) {
        if (slot.fd >= 0)
            close(slot.fd);
    }
}

// The service in a child process: its port, processor seconds and memory as the kernel counts them.
class ServiceProcess {
public:
    // False, with a line saying why, when the service did not start.
    bool Start(const std::string& name, const std::string& listen, const Online::Service::Limits& limits)
    {
        folder_ = std::make_unique<ScopedBenchFolder>("tessaly-bench-flood-");
        if (folder_->Path().empty()) {
            std::printf("%s: not run (no folder for the service)\n", name.c_str());
            return false;
        }
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            platform::RaiseOpenFileLimit();
            Online::Service service(folder_->Path(), limits);
            std::string error;
            uint16_t port = 0;
            if (service.Start(listen, 0, error))
                port = service.Port();
            else
                std::fprintf(stderr, "the service did not start: %s\n", error.c_str());
            [[maybe_unused]] const ssize_t written = write(up[1], &port, sizeof port);
            char byte = 0;
            // Until the parent closes its end.
            while (read(down[0], &byte, 1) > 0) {
            }
            service.Stop();
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        stop_ = down[1];
        const bool read = ::read(up[0], &port_, sizeof port_) == sizeof port_;
        close(up[0]);
        if (!read || port_ == 0)
            std::printf("%s: not run (the service did not start)\n", name.c_str());
        return read && port_ != 0;
    }
    ~ServiceProcess()
    {
        if (pid_ > 0) {
            close(stop_);
            waitpid(pid_, nullptr, 0);
        }
    }
    uint16_t Port() const { return port_; }
    // User and system time so far.
    double ProcessorSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos)
            return 0;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                user = std::strtoull(field.c_str(), nullptr, 10);
            if (i == 15)
                system = std::strtoull(field.c_str(), nullptr, 10);
        }
        return double(user + system) / double(sysconf(_SC_CLK_TCK));
    }
    // A memory figure of /proc/PID/status ("VmRSS", "VmHWM") in MiB.
    double MemoryMiB(const char* name) const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(std::string(name) + ":", 0) == 0)
                return std::strtod(line.c_str() + std::strlen(name) + 1, nullptr) / 1024.0;
        }
        return 0;
    }

private:
    std::unique_ptr<ScopedBenchFolder> folder_;
    pid_t pid_ = -1;
    int stop_ = -1;
    uint16_t port_ = 0;
};

struct Case {
    std::string name;
    Attack attack;
    // The service's listening address, the attackers' addresses and the one they connect to, and
    // where the honest client connects.
    std::string listen;
    std::vector<std::string> attackers;
    std::string attackTarget;
    std::string honestTarget;
};

// How a case ended: not run (no folder, no service, no attack, or not one honest sign-in at all),
// run and missing its goal, or run and meeting it.
enum class Outcome { NotRun, Missed, Met };

// Runs one case, with a line saying what did not run when it could not.
Outcome Run(const Case& test)
{
    ServiceProcess service;
    if (!service.Start(test.name, test.listen, {}))
        return Outcome::NotRun;
    std::atomic<bool> running{true};
    std::atomic<uint64_t> made{0};
    std::vector<std::thread> attackers;
    for (const std::string& source : test.attackers)
        attackers.emplace_back(RunAttacker, test.attack, source, test.attackTarget, service.Port(),
                               std::cref(running), std::ref(made));
    // The attack's first connections take their places before the first try.
    const uint32_t floodStart = platform::MillisecondTicks();
    const std::size_t firstWave = test.attackers.size() * (test.attack == Attack::Renew ? 1 : kConnectionsPerAttacker);
    while (made < firstWave && platform::MillisecondTicks() - floodStart < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool attacking = made >= firstWave;
    const uint64_t madeBefore = made;
    const double processorBefore = service.ProcessorSeconds();
    const uint32_t triesStart = platform::MillisecondTicks();
    // One key for every try: the service records it once.
    const Online::Identity key = Online::Identity::Generate();
    int inTime = 0;
    int signedIn = 0;
    uint32_t slowest = 0;
    std::string lastReason;
    for (int t = 0; t < kTries; ++t) {
        while (int32_t(platform::MillisecondTicks() - (triesStart + uint32_t(t) * kTryEveryMs)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    const double seconds = (platform::MillisecondTicks() - triesStart) / 1000.0;
    const double processor = service.ProcessorSeconds() - processorBefore;
    const double peak = service.MemoryMiB("VmHWM");
    running = false;
    const double rate = double(made - madeBefore) / seconds;
    for (std::thread& attacker : attackers)
        attacker.join();
    const double share = double(inTime) / kTries;
    if (!attacking)
        std::printf("%s: not run (the attacking addresses could not connect: is each an address of this "
                    "machine?)\n",
                    test.name.c_str());
    else if (signedIn == 0)
        std::printf("%s: not run (no honest try signed in at all)\n", test.name.c_str());
    std::printf("%-40s %4d of %d within %u ms (%5.1f %%, goal %.0f %%), slowest %4u ms; %6.0f attacking "
                "connections/s; service %5.1f %% CPU, %5.1f MiB at most%s%s\n",
                test.name.c_str(), inTime, kTries, kSignInGoalMs, 100.0 * share, 100.0 * kGoalShare, slowest, rate,
                100.0 * processor / seconds, peak, lastReason.empty() ? "" : "; last failure: ", lastReason.c_str());
    std::fflush(stdout);
    return !attacking || signedIn == 0 ? Outcome::NotRun : share >= kGoalShare ? Outcome::Met : Outcome::Missed;
}

// A client of the held case: signs in by hand, then reads and drops whatever comes (the others'
// comings and goings) without opening it.
struct HeldClient {
    int fd = -1;
    std::unique_ptr<Online::SecureChannel> channel;
    Online::HandshakeTranscript transcript;
    Online::FrameSplitter splitter;
    Online::Identity key;
    bool proved = false;
    bool welcomed = false;
    bool closed = false;
};

// Reads a held client's socket and moves its sign-in on; false once it broke or was refused.
bool Advance(HeldClient& client, const std::string& account)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        if (got < 0)
            break;
        if (!client.welcomed)
            client.splitter.Append(chunk, std::size_t(got));
    }
    while (!client.welcomed) {
        Online::Message type{};
        std::string payload;
        const auto next = Online::SecureChannel::Take(client.proved ? client.channel.get() : nullptr, client.splitter,
                                                      type, payload);
        if (next == Online::SecureChannel::Next::None)
            return true;
        if (next != Online::SecureChannel::Next::Frame)
            return false;
        if (!client.proved && type == Online::Message::ServiceHello) {
            Online::WireReader reader(payload.data(), payload.size());
            client.transcript.serviceKey = reader.Text();
            client.transcript.serviceExchangeKey = reader.Text();
            const std::string signature = reader.Text();
            if (!client.channel->Start(Online::SecureChannel::Side::Client, client.transcript.serviceExchangeKey))
                return false;
            Online::WireWriter proof;
            proof.Text(account);
            proof.Text(client.key.PublicKey());
            proof.Text(client.key.Sign(client.transcript.ClientSigned(signature)));
            std::string bytes;
            Online::SecureChannel::Append(client.channel.get(), Online::Message::Proof, proof, bytes);
            if (send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
                return false;
            client.proved = true;
        } else if (client.proved && type == Online::Message::Welcome) {
            client.welcomed = true;
        } else {
            return false;
        }
    }
    return true;
}

// Signs kHeld connections in from kHeld / kHeldPerAddress addresses, a batch at a time, every signed-in
// one read throughout; then holds them for a while and counts those still open.
Outcome RunHeld()
{
    ServiceProcess service;
    if (!service.Start("held connections", "127.0.0.1", {}))
        return Outcome::NotRun;
    const double idleMiB = service.MemoryMiB("VmRSS");
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    std::vector<HeldClient> clients(kHeld);
    const uint32_t start = platform::MillisecondTicks();
    // Within each address's bound of new connections at once, and few enough that the last of a batch
    // signs in within the hello wait: each sign-in tells every user signed in (and the newcomer of
    // each), so that at ten thousand a sign-in costs the service tens of milliseconds.
    constexpr std::size_t kBatch = 50;
    // Failed before their welcome, and dropped after it.
    std::size_t welcomed = 0, failed = 0, dropped = 0;
    epoll_event events[512];
    auto serve = [&](int waitMs) {
        const int count = epoll_wait(poller, events, 512, waitMs);
        for (int i = 0; i < count; ++i) {
            HeldClient& client = clients[events[i].data.u64];
            if (client.closed)
                continue;
            const bool wasWelcomed = client.welcomed;
            if (!Advance(client, "held" + std::to_string(events[i].data.u64))) {
                client.closed = true;
                ++(client.welcomed ? dropped : failed);
                epoll_ctl(poller, EPOLL_CTL_DEL, client.fd, nullptr);
                close(client.fd);
            } else if (client.welcomed && !wasWelcomed) {
                ++welcomed;
            }
        }
    };
    for (std::size_t first = 0; first < kHeld; first += kBatch) {
        const std::size_t end = std::min(kHeld, first + kBatch);
        for (std::size_t n = first; n < end; ++n) {
            const std::size_t address = n / kHeldPerAddress;
            const std::string source =
                "127.3." + std::to_string(address / 250) + "." + std::to_string(address % 250 + 1);
            HeldClient& client = clients[n];
            client.key = Online::Identity::Generate();
            client.channel = std::make_unique<Online::SecureChannel>();
            client.transcript = {client.channel->PublicKey(), {}, {}, "held" + std::to_string(n),
                                 client.key.PublicKey()};
            client.fd = Connect(source, "127.0.0.1", service.Port());
            if (client.fd < 0) {
                client.closed = true;
                ++failed;
                continue;
            }
            fcntl(client.fd, F_SETFL, fcntl(client.fd, F_GETFL) | O_NONBLOCK);
            const std::string hello = HelloBytes(*client.channel);
            send(client.fd, hello.data(), hello.size(), MSG_NOSIGNAL);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = n;
            epoll_ctl(poller, EPOLL_CTL_ADD, client.fd, &event);
        }
        const uint32_t batchStart = platform::MillisecondTicks();
        while (welcomed + failed < end && platform::MillisecondTicks() - batchStart < 10000)
            serve(10);
    }
    const double took = (platform::MillisecondTicks() - start) / 1000.0;
    const double processor = service.ProcessorSeconds();
    const double heldMiB = service.MemoryMiB("VmRSS");
    // Held a while longer, every one read: none is dropped.
    const uint32_t holdStart = platform::MillisecondTicks();
    while (platform::MillisecondTicks() - holdStart < BenchShort::Count(10000u, 500u))
        serve(100);
    const std::size_t open = welcomed - dropped;
    std::printf("held connections: %zu of %zu signed in (%zu failed) in %.1f s, service %.1f s of CPU; %zu still "
                "open after %u s more; service memory %.1f MiB idle, %.1f MiB with them (%.1f KiB each), %.1f MiB "
                "at most\n",
                welcomed, kHeld, failed, took, processor, open, BenchShort::Count(10u, 0u), idleMiB, heldMiB,
                (heldMiB - idleMiB) * 1024.0 / double(std::max<std::size_t>(welcomed, 1)),
                service.MemoryMiB("VmHWM"));
    std::fflush(stdout);
    for (HeldClient& client : clients) {
        if (!client.closed)
            close(client.fd);
    }
    close(poller);
    if (welcomed == 0) {
        std::printf("held connections: not run (not one signed in)\n");
        return Outcome::NotRun;
    }
    return welcomed == kHeld && dropped == 0 ? Outcome::Met : Outcome::Missed;
}

std::vector<std::string> LoopbackAddresses(std::size_t count)
{
    std::vector<std::string> addresses;
    for (std::size_t n = 0; n < count; ++n)
        addresses.push_back("127.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1));
    return addresses;
}

// Addresses of IPv6 prefixes: P:0:GROUP:NN..::2 with NN 00 to ff, shifted by `shift` bits in the
// fourth group (0: the /64s of one /56; 8: the /56s of one /48).
std::vector<std::string> PrefixAddresses(const std::string& prefix, int group, int shift)
{
    std::vector<std::string> addresses;
    for (int n = 0; n < 256; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "%s:0:%d:%x::2", prefix.c_str(), group, n << shift);
        addresses.push_back(text);
    }
    return addresses;
}

} // namespace

int main()
{
    // Both ends of ten thousand connections in this process and the service's.
    platform::RaiseOpenFileLimit();
    std::vector<Case> cases;
    for (std::size_t addresses : {32, 64, 256})
        cases.push_back({std::to_string(addresses) + " addresses renewing one silent", Attack::Renew, "127.0.0.1",
                         LoopbackAddresses(addresses), "127.0.0.1", "127.0.0.1"});
    for (std::size_t addresses : {8, 24, 64, 256})
        cases.push_back({std::to_string(addresses) + " addresses flooding", Attack::Flood, "127.0.0.1",
                         LoopbackAddresses(addresses), "127.0.0.1", "127.0.0.1"});
    cases.push_back({"64 addresses, byte-by-byte hellos", Attack::Trickle, "127.0.0.1", LoopbackAddresses(64),
                     "127.0.0.1", "127.0.0.1"});
    cases.push_back({"64 addresses, key exchanges without a proof", Attack::NoProof, "127.0.0.1",
                     LoopbackAddresses(64), "127.0.0.1", "127.0.0.1"});
    if (const std::string prefix = platform::ReadEnvironment("TESSALY_FLOOD_PREFIX").value_or(""); !prefix.empty()) {
        const std::string target = prefix + ":0:3::1";
        cases.push_back({"256 /64s of one /56 flooding", Attack::Flood, "::", PrefixAddresses(prefix, 1, 0), target,
                         target});
        cases.push_back({"256 /56s of one /48 flooding", Attack::Flood, "::", PrefixAddresses(prefix, 2, 8), target,
                         target});
    } else {
        std::printf("IPv6 prefixes: skipped (TESSALY_FLOOD_PREFIX names no addresses of the loopback)\n");
    }
    const std::string wanted = platform::ReadEnvironment("TESSALY_FLOOD_ONLY").value_or("");
    std::erase_if(cases, [&](const Case& c) { return c.name.find(wanted) == std::string::npos; });
    // The short form judges no share, but a case that could not run fails either form.
    int status = 0;
    auto judge = [&status](Outcome outcome) {
        if (outcome == Outcome::NotRun || (outcome == Outcome::Missed && !BenchShort::Enabled()))
            status = 1;
    };
    for (const Case& test : cases)
        judge(Run(test));
    if (std::string("held connections").find(wanted) != std::string::npos)
        judge(RunHeld());
    return status;
}
