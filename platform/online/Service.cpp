/*
 * Signs users in and relays frames between them, on a thread of the service's own. Start prepares
 * the key, sockets, limits and records before it launches that thread, and Stop joins it before it
 * clears what the two share. Serve reads a bounded amount, splits it into frames and hands them to
 * Handle, which takes a hello, then a proof, then peer packets and other requests. Answers go
 * through Send into a queue per connection. A connection that must go is marked closing and
 * removed later, so callers still holding a reference to it test that flag.
 */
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
#include <unistd.h>

namespace Online {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

// A name a user may sign in with: 1-255 bytes, no control character (a line break in a name would
// let it forge lines of the logs that print it).
bool ValidName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    // The cast matters where char is signed: a byte of 0x80 or more, as in UTF-8 names, would be
    // negative and count as a control character.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

Service::Service(std::string stateFolder) : Service(std::move(stateFolder), Limits{}) {}

// The path for friends_ is built from the member, not the parameter, which has been moved from by
// then; stateFolder_ must therefore stay declared before friends_.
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
    // One quota for each prefix width, each kPrefixShare times the one before: with a share of 4,
    // the default 32 grows to 128 and then 512. The 64-bit product is cut to what the quota's 32
    // bits hold.
    uint64_t perHour = limits.newKeysPerAddressPerHour;
    for (std::size_t width = 0; width < AddressBounds::kWidths; ++width) {
        newKeys_.emplace_back(uint32_t(std::min<uint64_t>(perHour, UINT32_MAX)));
        perHour *= AddressBounds::kPrefixShare;
    }
}

Service::~Service()
{
    // The thread uses this object's members, so it must end before they are destroyed.
    Stop();
}

bool Service::Start(const std::string& host, uint16_t port, std::string& error)
{
    // The key comes first, so a bad key file fails the start before any socket is open.
    if (!Identity::LoadOrCreate(stateFolder_ + "/" + kKeyFileName, serviceKey_, error))
        return false;
    listenFd_ = ListenOn(host, port, error);
    if (listenFd_ < 0)
        return false;
    int wake[2];
    // Non-blocking, so that Stop's write cannot hang on a full pipe.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "no pipe for the service's wake-up";
        CloseSocket(listenFd_);
        listenFd_ = -1;
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    if (!OpenLoop()) {
        error = "no epoll for the service's loop";
        for (int fd : {listenFd_, wakeRead_, wakeWrite_})
            CloseSocket(fd);
        listenFd_ = wakeRead_ = wakeWrite_ = -1;
        return false;
    }
    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Each connection takes a descriptor: past what the open-file limit leaves, newcomers are told
    // the service is full rather than dropped unheard at accept.
    const uint64_t files = platform::OpenFileLimit();
    // The comparison keeps the subtraction from wrapping and leaves room for at least one
    // connection: a limit of 1024 gives 1008, a limit of 16 gives 1.
    const uint64_t room = files > kSpareDescriptors + 1 ? files - kSpareDescriptors : 1;
    if (room < limits_.connections) {
        LogWarning("Online service: the open-file limit (%" PRIu64 ") leaves room for %" PRIu64 " connections of "
                   "the %zu asked for; newcomers past it are told the service is full (raise the limit: ulimit -Hn)",
                   files, room, limits_.connections);
        limits_.connections = std::size_t(room);
    }
    knownKeys_.Load(stateFolder_ + "/identities.txt");
    WarnWhenKeysNearlyFull();
    PrepareStore();
    port_ = LocalPort(listenFd_);
    idleSince_ = platform::MillisecondTicks();
    // Started last: the loop uses the descriptors, limits and records set above, and no lock
    // guards them.
    thread_ = std::make_unique<platform::Thread>([this] { Run(); });
    return true;
}

void Service::Stop()
{
    // Without a thread there is nothing to stop, so a second call, or one before Start, returns
    // here.
    if (!thread_)
        return;
    // Set before the byte is written, so that the loop finds it set when the byte wakes it.
    stopping_ = true;
    const char byte = 1;
    // The result may be ignored: a pipe too full to take the byte already holds some that wake the
    // loop.
    [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
    // From here on this thread alone touches the connections, which makes clearing them without a
    // lock possible.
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
        // For a connection signing in that holds 100 bytes, the budget is 2048 - 100 + 1 = 1949.
        const std::size_t budget =
            connection.signedIn ? kReadBudget : HeldBound(connection) - HeldBytes(connection) + 1;
        // When the peer has closed its end, frames that arrived before that are still handled
        // below, up to this turn's count; the connection is marked only afterwards.
        open = ReceiveSome(connection.fd, arrived, budget);
        connection.frames.Append(arrived.data(), arrived.size());
        if (!WithinHeldBound(connection))
            return;
    }
    Message type{};
    std::string payload;
    connection.backlog = false;
    for (int handled = 0;; ++handled) {
        // The flag is set without looking for a further frame. If none is left, the next turn's
        // first Take answers None and the flag stays cleared.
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
        // Handle may have refused or dropped the connection; the frames behind that one are then
        // left unhandled.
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
        // The channel doubles as the sign-in's state: it is null until a good hello, so a second
        // hello or a proof sent first is out of order.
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

// Returns false for a malformed hello, which Handle answers by dropping the connection without a
// word. A refusal that the client is told of returns true, since the frame has been dealt with;
// HandleProof does the same.
bool Service::HandleHello(Connection& connection, WireReader& reader)
{
    const std::string tag = reader.Text(64);
    // Checked before the rest is read, so a client of another protocol learns the reason even if
    // its hello goes on differently.
    if (!reader.Failed() && tag != kProtocolTag) {
        Refuse(connection, "this service speaks " + std::string(kProtocolTag) + "; update the game to sign in");
        return true;
    }
    const std::string exchangeKey = reader.Text(SecureChannel::kKeyBytes);
    if (!reader.Done() || exchangeKey.size() != SecureChannel::kKeyBytes)
        return false;
    auto channel = std::make_unique<SecureChannel>();
    // The transcript must hold all three keys before it is signed below; the account and identity
    // key stay empty until the proof.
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
    // Stored only after Send, which seals with any started channel it finds in the connection.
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
    // Both go into the transcript before it is verified, so the signature covers the name and the
    // key the client claims.
    connection.handshake.account = account;
    connection.handshake.identityKey = key;
    if (!Identity::Verify(key, connection.handshake.ClientSigned(connection.serviceSignature), signature)) {
        Refuse(connection, "the handshake's signature does not match the key");
        return true;
    }
    connection.account = account;
    connection.publicKey = key;
    uint64_t id = knownKeys_.IdOf(connection.publicKey);
    // An id of 0 means the key is not on record. When recording fails, the client has already been
    // refused, so the frame counts as handled.
    if (id == 0 && !RecordNewKey(connection, id))
        return true;
    // The key's holder signing in again replaces its older connection (a program restarted, or
    // one whose connection died unnoticed).
    if (Connection* older = FindUser(id)) {
        // Drop comes before SignOut because its log line prints the name only while the user
        // counts as signed in.
        Drop(*older, "the user signed in again");
        // The old name must be free before Welcome picks one, or the returning "Ann" would become
        // "Ann (2)".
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
    // The address's quota is already taken here, so a key that then cannot be recorded still
    // counts towards the hour.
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
        faults_.Note(0, "new keys refused: the record of keys cannot be written", knownKeys_.WriteError());
        break;
    case KnownKeys::Added::Unreadable:
        faults_.Note(0, "new keys refused: the record of keys cannot be read", knownKeys_.WriteError());
        break;
    }
    // Shared by the two file failures: the client gets a general reason, while the fault log above
    // has the detail.
    Refuse(connection, "the service cannot record new users now");
    return false;
}

bool Service::TakeNewKey(const Connection& connection)
{
    const uint64_t now = platform::MicrosecondsNow() / 1000;
    // The first pass only asks. Counting at once would charge the narrow prefix for a key that a
    // wider, full one then refuses.
    for (std::size_t width = 0; width < connection.keys.size(); ++width) {
        if (!newKeys_[width].HasRoom(connection.keys[width], now))
            return false;
    }
    bool taken = true;
    // Take stands on the left of the && so that it runs for every width, even after one has
    // failed.
    for (std::size_t width = 0; width < connection.keys.size(); ++width)
        taken = newKeys_[width].Take(connection.keys[width], now) && taken;
    return taken;
}

void Service::WarnWhenKeysNearlyFull()
{
    // Multiplied out to stay in whole numbers: with a bound of 1000, the warning comes at 900
    // keys, as 900 * 100 reaches 1000 * 90.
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
    // Offered to the socket now rather than at the round's end, because the next line marks the
    // connection closing.
    SendQueued(connection);
    Drop(connection, "sign-in refused: " + reason);
}

void Service::Welcome(Connection& connection)
{
    connection.name = UniqueName(connection.account);
    // The stored iterator removes the entry without a search. It is not valid after this, so it
    // must not be used for a signed-in connection.
    signingIn_.erase(connection.signingInAt);
    addressBounds_.SignedIn(connection.keys);
    // Set before anything is queued: it raises the held bound from kMaxSigningInBytes to
    // kMaxHeldBytes, and the list of users below could pass the smaller one.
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
    // Each pair learns of the other: the newcomer gets a frame for every user present, and each of
    // them gets one for the newcomer. If the newcomer is marked closing partway, the remaining
    // Sends to it do nothing.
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
    // The target may have left while the packet was on its way, so the sender is told and keeps
    // its connection.
    if (!receiver) {
        WireWriter failed;
        failed.U64(target);
        Send(connection, Message::PeerFailed, failed);
        return true;
    }
    // Still true: a packet dropped for want of room is not a malformed frame, and false would cost
    // the sender its connection.
    if (!RoomForPeerPacket(connection, *receiver, data.size()))
        return true;
    WireWriter forward;
    // The sender's id takes the place the target's id had in the incoming frame. It comes from the
    // connection, not the payload, so a client cannot speak for another user.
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
    // The first drop only starts the clock. A later drop disconnects the receiver if stallMs have
    // passed and SendQueued has seen no byte taken since.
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
    // Any shrinking of the queue counts as progress and ends a stall, even if much is left.
    if (open && connection.out.Size() < queued)
        connection.stalled = false;
    // Held lobby states join only an empty queue, so until then a newer state can still replace an
    // older one; the second send offers them at once.
    if (open && connection.out.Empty() && !connection.lobbyStates.empty()) {
        QueueLobbyStates(connection);
        open = connection.out.Send(connection.fd);
    }
    // Recounted even after a failed send, as the first of the two may have taken bytes.
    Account(connection);
    return open;
}

void Service::Drop(Connection& connection, const std::string& reason)
{
    // Only the first reason is logged; later ones for the same connection are ignored.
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
    // Cleared first, so that a second call does nothing and the loop below does not tell the user
    // of its own leaving.
    connection.signedIn = false;
    // The id may already stand for a newer connection of the same user, whose entry must stay.
    if (const auto found = users_.find(connection.id); found != users_.end() && found->second == &connection)
        users_.erase(found);
    names_.erase(connection.name);
    // The ids are collected first so that LeaveLobby is free to change lobbies_, which would upset
    // a loop still running over it.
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
    // The idle time starts when the count reaches 0, not at each sign-out.
    if (--userCount_ == 0)
        idleSince_ = platform::MillisecondTicks();
}

Service::Connection* Service::FindUser(uint64_t id)
{
    const auto found = users_.find(id);
    // A user whose connection is closing counts as gone, so a peer packet to it is answered with
    // PeerFailed.
    return found == users_.end() || found->second->closing ? nullptr : found->second;
}

void Service::Send(Connection& connection, Message type, const WireWriter& message)
{
    if (connection.closing)
        return;
    // States held back are older than this message and go in front of it.
    QueueLobbyStates(connection);
    // Sealing happens here, as the frame enters the queue, so the order of the queue is the order
    // of the stream; queued frames must not be reordered or removed singly.
    SecureChannel::Append(connection.channel.get(), type, message, connection.out.Tail());
    NoteQueued(connection);
    // Small frames wait for the round's end to go in one send; a queue this long is offered to the
    // socket now, so that no bound below counts bytes the socket would have taken.
    if (connection.out.Size() >= kSendNowBytes && !SendQueued(connection))
        MarkClosing(connection);
    else if (WithinHeldBound(connection))
        KeepWithinTotal();
}

// A state is held unsealed, because a sealed frame cannot be withdrawn without breaking the
// stream. If an owner changes the data 50 times while a member's queue is not empty, one state
// waits instead of 50.
void Service::SendLobbyState(Connection& connection, uint64_t lobby, const WireWriter& state)
{
    if (connection.out.Empty()) {
        Send(connection, Message::LobbyState, state);
        return;
    }
    auto held = std::find_if(connection.lobbyStates.begin(), connection.lobbyStates.end(),
                             [lobby](const auto& entry) { return entry.first == lobby; });
    // Replacing in place keeps the lobby's position among the held states.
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
    // The flag keeps a connection from entering pending_ twice, however many frames it is sent in
    // a round.
    if (!connection.pending) {
        connection.pending = true;
        pending_.push_back(&connection);
    }
    // Frames are queued on the service's thread, so a load followed by a store loses no update;
    // the atomic is there for readers on other threads.
    if (connection.out.Size() > mostQueued_.load(std::memory_order_relaxed))
        mostQueued_.store(connection.out.Size(), std::memory_order_relaxed);
}

std::size_t Service::HeldBytes(const Connection& connection)
{
    // Held lobby states are not counted until QueueLobbyStates moves them into the queue.
    return connection.out.Size() + connection.frames.Buffered();
}

std::size_t Service::HeldBound(const Connection& connection)
{
    return connection.signedIn ? kMaxHeldBytes : kMaxSigningInBytes;
}

bool Service::WithinHeldBound(Connection& connection)
{
    // A signed-in connection has two bounds: one on queue and unread frames together, and a
    // smaller one on the queue alone, so an empty frame buffer does not allow a longer queue.
    if (HeldBytes(connection) <= HeldBound(connection) &&
        (!connection.signedIn || connection.out.Size() <= kMaxSendQueue))
        return true;
    connection.out.Clear();
    Drop(connection, "it fell too far behind in reading, or sent too much unfinished (" +
                         std::to_string(HeldBound(connection)) + " bytes held at most)");
    return false;
}

// Tries the account itself, then numbers from 2 upwards: with "Ann" and "Ann (2)" taken, the
// result is "Ann (3)". It reserves nothing; Welcome must insert the name before another is asked
// for.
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
