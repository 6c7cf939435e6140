#include "platform/online/Service.h"

#include "platform/online/OnlineLog.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/online/LoopbackSocket.h"

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace Online {

namespace {

constexpr uint64_t kUserIdBase = 0x0110000100000000ull;
constexpr std::size_t kMaxNameBytes = 255;

uint32_t Fnv1a(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

Service::Service(std::string stateFolder) : stateFolder_(std::move(stateFolder)) {}

Service::~Service()
{
    Stop();
}

uint64_t Service::UserIdOf(const std::string& personaName)
{
    const uint32_t hash = Fnv1a(personaName);
    return kUserIdBase | (hash == 0 ? 1u : hash);
}

bool Service::Start(uint16_t port, std::string& error)
{
    listenFd_ = ListenLoopback(port, error);
    if (listenFd_ < 0)
        return false;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "no pipe for the service's wake-up";
        CloseSocket(listenFd_);
        listenFd_ = -1;
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    port_ = LocalPort(listenFd_);
    idleSince_ = platform::MillisecondTicks();
    thread_ = std::make_unique<platform::Thread>([this] { Run(); });
    return true;
}

void Service::Stop()
{
    if (!thread_)
        return;
    stopping_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
    thread_->Join();
    thread_.reset();
    for (auto& connection : connections_)
        CloseSocket(connection->fd);
    connections_.clear();
    lobbies_.clear();
    CloseSocket(listenFd_);
    CloseSocket(wakeRead_);
    CloseSocket(wakeWrite_);
    listenFd_ = wakeRead_ = wakeWrite_ = -1;
    userCount_ = 0;
}

void Service::Run()
{
    std::vector<pollfd> waits;
    while (!stopping_) {
        waits.clear();
        waits.push_back({listenFd_, POLLIN, 0});
        waits.push_back({wakeRead_, POLLIN, 0});
        for (const auto& connection : connections_)
            waits.push_back({connection->fd, static_cast<short>(POLLIN | (connection->out.Empty() ? 0 : POLLOUT)), 0});
        if (poll(waits.data(), waits.size(), -1) < 0)
            continue;
        if (waits[0].revents)
            AcceptNew();
        // Connections accepted just now are served on the next round.
        const std::size_t served = waits.size() - 2;
        for (std::size_t i = 0; i < served && i < connections_.size(); ++i) {
            if (waits[i + 2].revents)
                Serve(*connections_[i]);
        }
        for (std::size_t i = 0; i < connections_.size();) {
            if (connections_[i]->closing) {
                SignOut(*connections_[i]);
                CloseSocket(connections_[i]->fd);
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
}

void Service::AcceptNew()
{
    for (int fd = AcceptConnection(listenFd_); fd >= 0; fd = AcceptConnection(listenFd_)) {
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connections_.push_back(std::move(connection));
    }
}

void Service::Serve(Connection& connection)
{
    if (connection.closing)
        return;
    std::string arrived;
    const bool open = ReceiveSome(connection.fd, arrived);
    connection.frames.Append(arrived.data(), arrived.size());
    Message type{};
    std::string payload;
    for (;;) {
        const FrameSplitter::Next next = connection.frames.Take(type, payload);
        if (next == FrameSplitter::Next::None)
            break;
        if (next == FrameSplitter::Next::Bad) {
            Drop(connection, "a frame of a bad length");
            return;
        }
        Handle(connection, type, payload);
        if (connection.closing)
            return;
    }
    if (!open || !connection.out.Send(connection.fd))
        connection.closing = true;
}

void Service::Handle(Connection& connection, Message type, const std::string& payload)
{
    WireReader reader(payload.data(), payload.size());
    if (!connection.signedIn) {
        if (type != Message::Hello)
            Drop(connection, "a frame before the hello");
        else if (!HandleHello(connection, reader))
            Drop(connection, "a bad hello");
        return;
    }
    bool handled = false;
    if (type == Message::SendPeer)
        handled = HandlePeer(connection, reader);
    else
        handled = HandleLobby(connection, type, reader);
    if (!handled)
        Drop(connection, "an unknown frame type or a bad payload (type " + std::to_string(int(type)) + ")");
}

bool Service::HandleHello(Connection& connection, WireReader& reader)
{
    const std::string tag = reader.Text(64);
    const std::string account = reader.Text(kMaxNameBytes);
    if (!reader.Done() || tag != kProtocolTag || account.empty())
        return false;
    connection.name = UniqueName(account);
    connection.id = UserIdOf(connection.name);
    connection.signedIn = true;
    ++userCount_;
    WireWriter welcome;
    welcome.U64(connection.id);
    welcome.Text(connection.name);
    Send(connection, Message::Welcome, welcome);
    for (auto& other : connections_) {
        if (!other->signedIn || other.get() == &connection)
            continue;
        const bool friends = AreFriends(connection.name, other->name);
        WireWriter toNew, toOther;
        toNew.U64(other->id);
        toNew.Text(other->name);
        toNew.U8(friends);
        Send(connection, Message::UserOnline, toNew);
        toOther.U64(connection.id);
        toOther.Text(connection.name);
        toOther.U8(friends);
        Send(*other, Message::UserOnline, toOther);
    }
    return true;
}

bool Service::HandlePeer(Connection& connection, WireReader& reader)
{
    const uint64_t target = reader.U64();
    const uint8_t channel = reader.U8();
    const std::string data = reader.Rest();
    if (reader.Failed() || channel >= kPeerChannels || data.empty() || data.size() > kMaxPeerPacket)
        return false;
    Connection* receiver = FindUser(target);
    if (!receiver) {
        WireWriter failed;
        failed.U64(target);
        Send(connection, Message::PeerFailed, failed);
        return true;
    }
    WireWriter forward;
    forward.U64(connection.id);
    forward.U8(channel);
    forward.Raw(data.data(), data.size());
    Send(*receiver, Message::PeerData, forward);
    return true;
}

void Service::Drop(Connection& connection, const std::string& reason)
{
    LogWarning("Online service: closed the connection of %s: %s",
               connection.signedIn ? connection.name.c_str() : "a user not signed in",
               reason.c_str());
    connection.closing = true;
}

void Service::SignOut(Connection& connection)
{
    if (!connection.signedIn)
        return;
    connection.signedIn = false;
    std::vector<uint64_t> joined;
    for (const Lobby& lobby : lobbies_) {
        for (uint64_t member : lobby.members) {
            if (member == connection.id)
                joined.push_back(lobby.id);
        }
    }
    for (uint64_t lobby : joined)
        LeaveLobby(connection.id, lobby);
    WireWriter offline;
    offline.U64(connection.id);
    for (auto& other : connections_) {
        if (other->signedIn)
            Send(*other, Message::UserOffline, offline);
    }
    if (--userCount_ == 0)
        idleSince_ = platform::MillisecondTicks();
}

Service::Connection* Service::FindUser(uint64_t id)
{
    for (auto& connection : connections_) {
        if (connection->signedIn && !connection->closing && connection->id == id)
            return connection.get();
    }
    return nullptr;
}

void Service::Send(Connection& connection, Message type, const WireWriter& message)
{
    if (connection.closing)
        return;
    message.AppendFrame(type, connection.out.Tail());
    if (!connection.out.Send(connection.fd))
        connection.closing = true;
}

std::string Service::UniqueName(const std::string& account) const
{
    std::string name = account;
    for (int n = 2;; ++n) {
        bool taken = false;
        for (const auto& connection : connections_)
            taken = taken || (connection->signedIn && connection->name == name);
        if (!taken)
            return name;
        name = account + " (" + std::to_string(n) + ")";
    }
}

bool Service::AreFriends(const std::string& a, const std::string& b) const
{
    std::ifstream file(stateFolder_ + "/friends.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string first = line.substr(0, tab), second = line.substr(tab + 1);
        if ((first == a && second == b) || (first == b && second == a))
            return true;
    }
    return false;
}

} // namespace Online
