// The service's loop: waiting on epoll, taking newcomers within the bounds of the service, each
// address and prefix, the places signing in, closing connections and sending what is queued.
#include "platform/online/Service.h"

#include "platform/Clock.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/OnlineLog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace Online {

namespace {

// What the loop's wait reports for the listening socket and the wake-up pipe (connections are
// reported by their Connection).
char listenTag;
char wakeTag;

} // namespace

Service::NewcomerSource Service::takeNewcomer = &AcceptConnection;

bool Service::OpenLoop()
{
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0)
        return false;
    Control(EPOLL_CTL_ADD, listenFd_, EPOLLIN, &listenTag);
    Control(EPOLL_CTL_ADD, wakeRead_, EPOLLIN, &wakeTag);
    return true;
}

void Service::Run()
{
    std::vector<epoll_event> events(kEventsPerTurn);
    while (!stopping_) {
        if (acceptPaused_ && int32_t(platform::MillisecondTicks() - acceptPausedUntil_) >= 0) {
            acceptPaused_ = false;
            Control(EPOLL_CTL_ADD, listenFd_, EPOLLIN, &listenTag);
        }
        const int count = epoll_wait(epollFd_, events.data(), kEventsPerTurn, WaitLimitMs());
        if (count < 0)
            continue;
        ++turn_;
        // The connections ready are served before newcomers are taken, so that a newcomer takes no
        // place of one whose hello has just arrived.
        bool newcomers = false;
        ServeReady(events.data(), count, newcomers);
        // Connections accepted now are waited on from the next turn.
        if (newcomers)
            AcceptNew();
        DropLateHellos();
        addressBounds_.Forget(platform::MillisecondTicks());
        faults_.Summarise();
        CloseMarked();
        SendRound();
        connectionCount_ = connections_.size();
    }
}

void Service::ServeReady(const epoll_event* events, int count, bool& newcomers)
{
    serving_.swap(backlogged_);
    backlogged_.clear();
    for (int i = 0; i < count; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &listenTag) {
            newcomers = true;
            continue;
        }
        if (tag == &wakeTag)
            continue;
        auto* connection = static_cast<Connection*>(tag);
        connection->readable = (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0;
        // A socket that takes more sends the rest of its queue at the turn's end.
        if ((events[i].events & EPOLLOUT) && !connection->pending) {
            connection->pending = true;
            pending_.push_back(connection);
        }
        serving_.push_back(connection);
    }
    for (Connection* connection : serving_) {
        if (connection->servedTurn == turn_)
            continue;
        connection->servedTurn = turn_;
        if (connection->readable || connection->backlog)
            Serve(*connection, connection->readable);
        connection->readable = false;
        Account(*connection);
        if (connection->backlog && !connection->closing)
            backlogged_.push_back(connection);
    }
    serving_.clear();
    KeepWithinTotal();
}

void Service::CloseMarked()
{
    // Signing out queues frames to others, and may close more: those are closed in this loop too.
    for (std::size_t i = 0; i < closing_.size(); ++i) {
        Connection& connection = *closing_[i];
        SignOut(connection);
        // What was queued to it before it was dropped goes as far as the socket takes it.
        connection.out.Send(connection.fd);
    }
    if (closing_.empty())
        return;
    auto closed = [](const Connection* connection) { return connection->closing; };
    std::erase_if(backlogged_, closed);
    std::erase_if(pending_, closed);
    for (Connection* connection : closing_) {
        heldTotal_ -= std::min(heldTotal_, connection->counted);
        CloseSocket(connection->fd);
        // The last connection takes the closed one's place in connections_.
        const std::size_t index = connection->index;
        std::swap(connections_[index], connections_.back());
        connections_[index]->index = index;
        connections_.pop_back();
    }
    closing_.clear();
}

void Service::SendRound()
{
    // Sending may queue more (a connection's held lobby states once its queue empties): those come
    // in the next round of this loop.
    std::vector<Connection*> sending;
    sending.swap(pending_);
    for (Connection* connection : sending) {
        connection->pending = false;
        if (connection->closing)
            continue;
        if (!connection->out.Empty() && !SendQueued(*connection)) {
            MarkClosing(*connection);
            continue;
        }
        WatchWrites(*connection);
    }
    // Connections that broke while sending are closed at once, not a turn later; what their
    // signing out queues to others goes in this turn too.
    CloseMarked();
    if (!pending_.empty())
        SendRound();
}

void Service::WatchWrites(Connection& connection)
{
    const bool watch = !connection.out.Empty();
    if (watch == connection.watchingWrite)
        return;
    connection.watchingWrite = watch;
    Control(EPOLL_CTL_MOD, connection.fd, EPOLLIN | EPOLLRDHUP | (watch ? EPOLLOUT : 0u), &connection);
}

void Service::Control(int op, int fd, uint32_t events, void* tag)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = tag;
    epoll_ctl(epollFd_, op, fd, &event);
}

void Service::MarkClosing(Connection& connection)
{
    if (connection.closing)
        return;
    connection.closing = true;
    closing_.push_back(&connection);
    // From now on it holds no place: a newcomer may have it in this very turn.
    if (!connection.signedIn)
        signingIn_.erase(connection.signingInAt);
    addressBounds_.Closed(connection.keys, connection.signedIn);
}

void Service::Account(Connection& connection)
{
    const std::size_t held = HeldBytes(connection);
    heldTotal_ = heldTotal_ - std::min(heldTotal_, connection.counted) + held;
    connection.counted = held;
}

void Service::KeepWithinTotal()
{
    while (heldTotal_ > limits_.heldInTotal) {
        Connection* most = nullptr;
        for (const auto& connection : connections_) {
            if (!connection->closing && (!most || HeldBytes(*connection) > HeldBytes(*most)))
                most = connection.get();
        }
        if (!most)
            return;
        most->out.Clear();
        most->frames = FrameSplitter();
        Drop(*most, "the service holds its most for all connections (" + std::to_string(limits_.heldInTotal) +
                        " bytes), and this connection held the most");
        Account(*most);
    }
}

int Service::WaitLimitMs() const
{
    if (!backlogged_.empty())
        return 0;
    const uint32_t now = platform::MillisecondTicks();
    int limit = -1;
    auto bound = [&limit](int ms) { limit = limit < 0 ? std::max(ms, 0) : std::min(limit, std::max(ms, 0)); };
    // The first signing in was accepted first: its time-out comes first.
    if (!signingIn_.empty())
        bound(int(limits_.helloTimeoutMs) - int(now - signingIn_.front()->acceptedAt) + 1);
    if (acceptPaused_)
        bound(int(acceptPausedUntil_ - now) + 1);
    // The address counts are pruned once a second while any are held.
    if (addressBounds_.KeyCount() > 0)
        bound(1000);
    return limit;
}

void Service::AcceptNew()
{
    // A bounded number a turn: refused flooders reconnect at once, and a loop that took every
    // newcomer waiting would never end to wait on the connections it accepted.
    for (std::size_t taken = 0; taken < kAcceptsPerTurn; ++taken) {
        const int fd = takeNewcomer(listenFd_);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                RefuseOneWaiting();
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->address = PeerAddress(fd);
        connection->addressKey = AddressKey(connection->address);
        connection->keys = AddressBounds::KeysOf(connection->address);
        const uint32_t now = platform::MillisecondTicks();
        const std::string refusal = NoSlotFor(connection->keys, now);
        if (!refusal.empty()) {
            RefuseNewcomer(fd, refusal);
            continue;
        }
        if (!MakeRoomToSignIn()) {
            RefuseNewcomer(fd, "too many connections are signing in; try again in a few seconds");
            continue;
        }
        addressBounds_.Opened(connection->keys, now);
        connection->fd = fd;
        connection->acceptedAt = now;
        connection->acceptedTurn = turn_;
        connection->index = connections_.size();
        connection->signingInAt = signingIn_.insert(signingIn_.end(), connection.get());
        Control(EPOLL_CTL_ADD, fd, EPOLLIN | EPOLLRDHUP, connection.get());
        connections_.push_back(std::move(connection));
    }
}

std::string Service::NoSlotFor(const AddressBounds::Keys& keys, uint32_t now)
{
    // Connections closed in this turn (a newcomer's eviction) hold no place.
    if (connections_.size() - closing_.size() >= limits_.connections)
        return "the service is full (" + std::to_string(limits_.connections) + " connections); try again later";
    std::string key;
    const AddressBounds::Refusal refusal = addressBounds_.Admit(keys, now, key);
    if (refusal == AddressBounds::Refusal::None)
        return "";
    // The address's own key is the first; a wider prefix is named as the network's.
    const std::size_t width = std::size_t(std::find(keys.begin(), keys.end(), key) - keys.begin());
    const std::string from = width == 0 ? "your address" : "your network (" + key.substr(key.rfind('/')) + ")";
    const AddressBounds::Bounds bounds = addressBounds_.BoundsAt(width);
    switch (refusal) {
    case AddressBounds::Refusal::Connections:
        faults_.Note(0, "newcomers refused: an address or prefix holds its most connections", EscapedForLog(key));
        return "too many connections from " + from + " (" + std::to_string(bounds.connections) +
               " at most); close another program's connection";
    case AddressBounds::Refusal::SigningIn:
        faults_.Note(0, "newcomers refused: an address or prefix holds its most connections signing in",
                     EscapedForLog(key));
        return "too many connections from " + from + " are signing in (" + std::to_string(bounds.signingIn) +
               " at most); try again in a few seconds";
    case AddressBounds::Refusal::Rate:
    case AddressBounds::Refusal::None:
        break;
    }
    faults_.Note(0, "newcomers refused: an address or prefix opened its most new connections this second",
                 EscapedForLog(key));
    return "too many new connections from " + from + " (" + std::to_string(bounds.newPerSecond) +
           " a second at most); try again in a few seconds";
}

bool Service::MakeRoomToSignIn()
{
    if (signingIn_.size() < limits_.signingIn)
        return true;
    // Connections are listed in the order they were accepted: the first has waited longest. One
    // accepted in this turn keeps its place (its hello may be on the way); a sign-in finishes within
    // a round trip, so the longest waiting is the likeliest to be silent. Its address does not
    // matter: the rate bound of addresses and prefixes keeps flooders from taking the places round
    // in a circle, and a place lasts as long as the others take to be taken.
    Connection* longest = signingIn_.front();
    if (longest->acceptedTurn == turn_)
        return false;
    // Noted rather than logged one by one (as Drop would): a flood of newcomers evicts at its rate.
    faults_.Note(0, "sign-ins cut short: every signing-in place was taken, a newcomer took the longest waiting's",
                 EscapedForLog(longest->address));
    MarkClosing(*longest);
    return true;
}

void Service::RefuseNewcomer(int fd, const std::string& reason)
{
    WireWriter refused;
    refused.Text(reason);
    SendQueue out;
    refused.AppendFrame(Message::Refused, out.Tail());
    // A new socket's buffer takes the small frame whole.
    out.Send(fd);
    // What the newcomer sent already (its hello) is read and dropped, so that the close is an
    // orderly end after the refusal rather than a reset that could cost the client the refusal.
    std::string ignored;
    ReceiveSome(fd, ignored, kMaxSigningInBytes);
    CloseSocket(fd);
}

void Service::RefuseOneWaiting()
{
    if (!acceptPaused_)
        LogWarning("Online service: out of file descriptors; refusing new connections for now");
    // The spare descriptor makes room to take the waiting connection and close it, so that its
    // client hears at once instead of waiting in the queue.
    CloseSocket(spareFd_);
    CloseSocket(AcceptConnection(listenFd_));
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Control(EPOLL_CTL_DEL, listenFd_, 0, nullptr);
    acceptPaused_ = true;
    acceptPausedUntil_ = platform::MillisecondTicks() + kAcceptPauseMs;
}

void Service::DropLateHellos()
{
    // In the order they were accepted: the first still in time ends the search.
    const uint32_t now = platform::MillisecondTicks();
    while (!signingIn_.empty() && now - signingIn_.front()->acceptedAt >= limits_.helloTimeoutMs) {
        Connection& connection = *signingIn_.front();
        // Noted rather than logged one by one: a flood of silent connections ends at this rate.
        faults_.Note(0, "connections closed: no sign-in within the time-out", EscapedForLog(connection.address));
        MarkClosing(connection);
    }
}

} // namespace Online
