#include "platform/online/Service.h"

#include "platform/online/OnlineLog.h"
#include "platform/Clock.h"
#include "platform/FileLimits.h"
#include "platform/Thread.h"
#include "platform/online/Handshake.h"
#include "platform/online/Identity.h"
#include "platform/online/LoopbackSocket.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <fcntl.h>
#include <map>
#include <sys/epoll.h>
#include <unistd.h>

namespace Online {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

// What the loop's wait reports for the listening socket and the wake-up pipe (connections are
// reported by their Connection).
char listenTag;
char wakeTag;

// A name a user may sign in with: 1-255 bytes, no control character (a line break in a name would
// let it forge lines of the logs that print it).
bool ValidName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

Service::Service(std::string stateFolder) : Service(std::move(stateFolder), Limits{}) {}

Service::Service(std::string stateFolder, Limits limits)
    : stateFolder_(std::move(stateFolder)),
      limits_(limits),
      friends_(stateFolder_ + "/friends.txt"),
      knownKeys_(limits.knownKeys),
      boardsMade_(limits.leaderboardsPerUserPerHour),
      boardsFromAddress_(limits.leaderboardsPerAddressPerHour),
      addressBounds_({limits.connectionsPerAddress, limits.signingInPerAddress,
                      limits.newConnectionsPerAddressPerSecond})
{
    uint64_t perHour = limits.newKeysPerAddressPerHour;
    for (std::size_t width = 0; width < AddressBounds::kWidths; ++width) {
        newKeys_.emplace_back(uint32_t(std::min<uint64_t>(perHour, UINT32_MAX)));
        perHour *= AddressBounds::kPrefixShare;
    }
}

Service::~Service()
{
    Stop();
}

bool Service::Start(const std::string& host, uint16_t port, std::string& error)
{
    if (!Identity::LoadOrCreate(stateFolder_ + "/" + kKeyFileName, serviceKey_, error))
        return false;
    listenFd_ = ListenOn(host, port, error);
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
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0) {
        error = "no epoll for the service's loop";
        for (int fd : {listenFd_, wakeRead_, wakeWrite_})
            CloseSocket(fd);
        listenFd_ = wakeRead_ = wakeWrite_ = -1;
        return false;
    }
    Control(EPOLL_CTL_ADD, listenFd_, EPOLLIN, &listenTag);
    Control(EPOLL_CTL_ADD, wakeRead_, EPOLLIN, &wakeTag);
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Each connection takes a descriptor: past what the open-file limit leaves, newcomers are told
    // the service is full rather than dropped unheard at accept.
    const uint64_t files = platform::OpenFileLimit();
    const uint64_t room = files > kSpareDescriptors + 1 ? files - kSpareDescriptors : 1;
    if (room < limits_.connections) {
        LogWarning("Online service: the open-file limit (%" PRIu64 ") leaves room for %" PRIu64 " connections of "
                   "the %zu asked for; newcomers past it are told the service is full (raise the limit: ulimit -Hn)",
                   files, room, limits_.connections);
        limits_.connections = std::size_t(room);
    }
    knownKeys_.Load(stateFolder_ + "/identities.txt");
    WarnWhenKeysNearlyFull();
    leaderboards_ = CountLeaderboards();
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
    signingIn_.clear();
    backlogged_.clear();
    pending_.clear();
    closing_.clear();
    users_.clear();
    names_.clear();
    lobbies_.clear();
    for (int fd : {listenFd_, wakeRead_, wakeWrite_, spareFd_, epollFd_})
        CloseSocket(fd);
    listenFd_ = wakeRead_ = wakeWrite_ = spareFd_ = epollFd_ = -1;
    userCount_ = 0;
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
        const int fd = AcceptConnection(listenFd_);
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

void Service::Serve(Connection& connection, bool readable)
{
    if (connection.closing)
        return;
    bool open = true;
    // Nothing more is read while whole frames wait from the last turn, so the buffer stays within a
    // frame and a turn's budget. A connection not signed in is read one byte past its bound at most,
    // which closes it.
    if (readable && !connection.backlog) {
        std::string arrived;
        const std::size_t budget =
            connection.signedIn ? kReadBudget : HeldBound(connection) - HeldBytes(connection) + 1;
        open = ReceiveSome(connection.fd, arrived, budget);
        connection.frames.Append(arrived.data(), arrived.size());
        if (!WithinHeldBound(connection))
            return;
    }
    Message type{};
    std::string payload;
    connection.backlog = false;
    for (int handled = 0;; ++handled) {
        if (handled == kFramesPerTurn) {
            connection.backlog = true;
            break;
        }
        const SecureChannel::Next next =
            SecureChannel::Take(connection.channel.get(), connection.frames, type, payload);
        if (next == SecureChannel::Next::None)
            break;
        if (next != SecureChannel::Next::Frame) {
            Drop(connection, next == SecureChannel::Next::BadLength
                                 ? "a frame of a bad length"
                                 : "a sealed frame that does not open (forged, changed, replayed or out of order)");
            return;
        }
        Handle(connection, type, payload);
        if (connection.closing)
            return;
    }
    // What it is owed is sent at the round's end (SendRound), with every other frame queued to it
    // in the round.
    if (!open)
        MarkClosing(connection);
}

void Service::Handle(Connection& connection, Message type, const std::string& payload)
{
    WireReader reader(payload.data(), payload.size());
    if (!connection.signedIn) {
        const bool expected = connection.channel ? type == Message::Proof : type == Message::Hello;
        if (!expected)
            Drop(connection, "a frame out of the sign-in's order");
        else if (type == Message::Hello ? !HandleHello(connection, reader) : !HandleProof(connection, reader))
            Drop(connection, "a bad sign-in frame");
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
    if (!reader.Failed() && tag != kProtocolTag) {
        Refuse(connection, "this service speaks " + std::string(kProtocolTag) + "; update the game to sign in");
        return true;
    }
    const std::string exchangeKey = reader.Text(SecureChannel::kKeyBytes);
    if (!reader.Done() || exchangeKey.size() != SecureChannel::kKeyBytes)
        return false;
    auto channel = std::make_unique<SecureChannel>();
    connection.handshake = {exchangeKey, serviceKey_.PublicKey(), channel->PublicKey(), {}, {}};
    if (!channel->Start(SecureChannel::Side::Service, exchangeKey))
        return false;
    connection.serviceSignature = serviceKey_.Sign(connection.handshake.ServiceSigned());
    WireWriter answer;
    answer.Text(serviceKey_.PublicKey());
    answer.Text(channel->PublicKey());
    answer.Text(connection.serviceSignature);
    // The answer goes plain: the client needs it to make its keys. Every frame after it is sealed.
    Send(connection, Message::ServiceHello, answer);
    connection.channel = std::move(channel);
    return true;
}

bool Service::HandleProof(Connection& connection, WireReader& reader)
{
    const std::string account = reader.Text();
    const std::string key = reader.Text(Identity::kKeyBytes);
    const std::string signature = reader.Text(Identity::kSignatureBytes);
    if (!reader.Done() || key.size() != Identity::kKeyBytes)
        return false;
    if (!ValidName(account)) {
        Refuse(connection, "a user name is 1-255 bytes without control characters");
        return true;
    }
    if (!Identity::ValidKey(key)) {
        Refuse(connection, "the public key is not a valid Ed25519 key (a point of full order)");
        return true;
    }
    connection.handshake.account = account;
    connection.handshake.identityKey = key;
    if (!Identity::Verify(key, connection.handshake.ClientSigned(connection.serviceSignature), signature)) {
        Refuse(connection, "the handshake's signature does not match the key");
        return true;
    }
    connection.account = account;
    connection.publicKey = key;
    uint64_t id = knownKeys_.IdOf(connection.publicKey);
    if (id == 0 && !RecordNewKey(connection, id))
        return true;
    // The key's holder signing in again replaces its older connection (a program restarted, or
    // one whose connection died unnoticed).
    if (Connection* older = FindUser(id)) {
        Drop(*older, "the user signed in again");
        SignOut(*older);
    }
    connection.id = id;
    Welcome(connection);
    return true;
}

bool Service::RecordNewKey(Connection& connection, uint64_t& id)
{
    // A full record refuses every new key alike, so it takes nothing of the address's hour.
    if (!knownKeys_.Full() && !TakeNewKey(connection)) {
        faults_.Note(0, "new keys refused: too many from one address within an hour",
                     EscapedForLog(connection.addressKey));
        Refuse(connection, "too many new users from this address within an hour; try again later");
        return false;
    }
    switch (knownKeys_.AddNew(connection.publicKey, id)) {
    case KnownKeys::Added::Yes:
        WarnWhenKeysNearlyFull();
        return true;
    case KnownKeys::Added::Full:
        Refuse(connection, "the service takes no new users now");
        return false;
    case KnownKeys::Added::NoFreeId:
        Refuse(connection, "every id of this key belongs to another key; make a new key");
        return false;
    case KnownKeys::Added::Unwritable:
        break;
    }
    faults_.Note(0, "new keys refused: the record of keys cannot be written", knownKeys_.WriteError());
    Refuse(connection, "the service cannot record new users now");
    return false;
}

bool Service::TakeNewKey(const Connection& connection)
{
    const uint64_t now = platform::MicrosecondsNow() / 1000;
    for (std::size_t width = 0; width < connection.keys.size(); ++width) {
        if (!newKeys_[width].HasRoom(connection.keys[width], now))
            return false;
    }
    bool taken = true;
    for (std::size_t width = 0; width < connection.keys.size(); ++width)
        taken = newKeys_[width].Take(connection.keys[width], now) && taken;
    return taken;
}

void Service::WarnWhenKeysNearlyFull()
{
    if (keysWarned_ || knownKeys_.Count() * 100 < limits_.knownKeys * kKnownKeysWarningPercent)
        return;
    keysWarned_ = true;
    LogWarning("Online service: the record of keys (identities.txt) holds %zu of the %zu it may; new users are "
               "refused once it is full (onlineservice --max-users N raises the bound)",
               knownKeys_.Count(), limits_.knownKeys);
}

void Service::Refuse(Connection& connection, const std::string& reason)
{
    WireWriter refused;
    refused.Text(reason);
    Send(connection, Message::Refused, refused);
    SendQueued(connection);
    Drop(connection, "sign-in refused: " + reason);
}

void Service::Welcome(Connection& connection)
{
    connection.name = UniqueName(connection.account);
    signingIn_.erase(connection.signingInAt);
    addressBounds_.SignedIn(connection.keys);
    connection.signedIn = true;
    users_[connection.id] = &connection;
    names_.insert(connection.name);
    ++userCount_;
    LogInfo("Online service: %s signed in with id %016" PRIx64 " from %s", EscapedForLog(connection.name).c_str(),
            connection.id, EscapedForLog(connection.address).c_str());
    WireWriter welcome;
    welcome.U64(connection.id);
    welcome.Text(connection.name);
    Send(connection, Message::Welcome, welcome);
    for (auto& other : connections_) {
        if (!other->signedIn || other.get() == &connection)
            continue;
        const bool friends = AreFriends(connection.id, other->id);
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
}

bool Service::HandlePeer(Connection& connection, WireReader& reader)
{
    const uint64_t target = reader.U64();
    const uint8_t channel = reader.U8();
    // A view, not a copy: a peer packet may be a megabyte, and each copy of it costs that much more.
    const std::string_view data = reader.RestView();
    if (reader.Failed() || channel >= kPeerChannels || data.empty() || data.size() > kMaxPeerPacket)
        return false;
    Connection* receiver = FindUser(target);
    if (!receiver) {
        WireWriter failed;
        failed.U64(target);
        Send(connection, Message::PeerFailed, failed);
        return true;
    }
    if (!RoomForPeerPacket(connection, *receiver, data.size()))
        return true;
    WireWriter forward;
    forward.U64(connection.id);
    forward.U8(channel);
    forward.Raw(data.data(), data.size());
    Send(*receiver, Message::PeerData, forward);
    return true;
}

bool Service::RoomForPeerPacket(Connection& sender, Connection& receiver, std::size_t size)
{
    if (heldTotal_ + size > limits_.heldInTotal) {
        faults_.Note(sender.id, "peer packets dropped: the service holds its most for all connections",
                     EscapedForLog(receiver.name));
        return false;
    }
    if (receiver.out.Size() + size <= kMaxPeerBacklog)
        return true;
    // A packet is dropped only when the socket takes too little of the queue to make room for it.
    if (!SendQueued(receiver)) {
        MarkClosing(receiver);
        return false;
    }
    if (receiver.out.Size() + size <= kMaxPeerBacklog)
        return true;
    faults_.Note(sender.id, "peer packets dropped: the receiver is too far behind in reading",
                 EscapedForLog(receiver.name));
    const uint32_t now = platform::MillisecondTicks();
    if (!receiver.stalled) {
        receiver.stalled = true;
        receiver.stalledSince = now;
    } else if (now - receiver.stalledSince >= limits_.stallMs) {
        receiver.out.Clear();
        Drop(receiver, "it read nothing of its queue for " + std::to_string(limits_.stallMs) + " ms");
    }
    return false;
}

bool Service::SendQueued(Connection& connection)
{
    const std::size_t queued = connection.out.Size();
    bool open = connection.out.Send(connection.fd);
    if (open && connection.out.Size() < queued)
        connection.stalled = false;
    if (open && connection.out.Empty() && !connection.lobbyStates.empty()) {
        QueueLobbyStates(connection);
        open = connection.out.Send(connection.fd);
    }
    Account(connection);
    return open;
}

void Service::Drop(Connection& connection, const std::string& reason)
{
    if (connection.closing)
        return;
    LogWarning("Online service: closed the connection of %s: %s",
               connection.signedIn ? EscapedForLog(connection.name).c_str() : "a user not signed in", reason.c_str());
    MarkClosing(connection);
}

void Service::SignOut(Connection& connection)
{
    if (!connection.signedIn)
        return;
    connection.signedIn = false;
    if (const auto found = users_.find(connection.id); found != users_.end() && found->second == &connection)
        users_.erase(found);
    names_.erase(connection.name);
    std::vector<uint64_t> joined;
    for (const Lobby& lobby : lobbies_) {
        if (lobby.HasMember(connection.id))
            joined.push_back(lobby.id);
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
    const auto found = users_.find(id);
    return found == users_.end() || found->second->closing ? nullptr : found->second;
}

void Service::Send(Connection& connection, Message type, const WireWriter& message)
{
    if (connection.closing)
        return;
    QueueLobbyStates(connection);
    SecureChannel::Append(connection.channel.get(), type, message, connection.out.Tail());
    NoteQueued(connection);
    // Small frames wait for the round's end to go in one send; a queue this long is offered to the
    // socket now, so that no bound below counts bytes the socket would have taken.
    if (connection.out.Size() >= kSendNowBytes && !SendQueued(connection))
        MarkClosing(connection);
    else if (WithinHeldBound(connection))
        KeepWithinTotal();
}

void Service::SendLobbyState(Connection& connection, uint64_t lobby, const WireWriter& state)
{
    if (connection.out.Empty()) {
        Send(connection, Message::LobbyState, state);
        return;
    }
    auto held = std::find_if(connection.lobbyStates.begin(), connection.lobbyStates.end(),
                             [lobby](const auto& entry) { return entry.first == lobby; });
    if (held != connection.lobbyStates.end())
        held->second = state;
    else
        connection.lobbyStates.emplace_back(lobby, state);
}

void Service::QueueLobbyStates(Connection& connection)
{
    for (const auto& [lobby, state] : connection.lobbyStates)
        SecureChannel::Append(connection.channel.get(), Message::LobbyState, state, connection.out.Tail());
    connection.lobbyStates.clear();
    NoteQueued(connection);
}

void Service::NoteQueued(Connection& connection)
{
    Account(connection);
    if (!connection.pending) {
        connection.pending = true;
        pending_.push_back(&connection);
    }
    if (connection.out.Size() > mostQueued_.load(std::memory_order_relaxed))
        mostQueued_.store(connection.out.Size(), std::memory_order_relaxed);
}

std::size_t Service::HeldBytes(const Connection& connection)
{
    return connection.out.Size() + connection.frames.Buffered();
}

std::size_t Service::HeldBound(const Connection& connection)
{
    return connection.signedIn ? kMaxHeldBytes : kMaxSigningInBytes;
}

bool Service::WithinHeldBound(Connection& connection)
{
    if (HeldBytes(connection) <= HeldBound(connection) &&
        (!connection.signedIn || connection.out.Size() <= kMaxSendQueue))
        return true;
    connection.out.Clear();
    Drop(connection, "it fell too far behind in reading, or sent too much unfinished (" +
                         std::to_string(HeldBound(connection)) + " bytes held at most)");
    return false;
}

std::string Service::UniqueName(const std::string& account) const
{
    std::string name = account;
    for (int n = 2;; ++n) {
        if (!names_.count(name))
            return name;
        name = account + " (" + std::to_string(n) + ")";
    }
}

} // namespace Online
