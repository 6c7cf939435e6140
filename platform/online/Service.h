// The online service: the meeting point of the game's processes, on one machine or several. A user
// signs in with a name and a key pair (Identity.h): the client signs the handshake, which names this
// connection's exchange keys and the service's own long-term key (kept in its state folder), and the
// user's id comes from the public key and is recorded as that key's for good (KnownKeys.h), so no
// name or id can be taken from another user (friends are named by id), and a
// sign-in made to another service cannot be relayed to this one. Every frame after the hello is
// sealed (SecureChannel.h). It forwards peer packets between users (stamping each sender itself),
// keeps the lobbies, and keeps in its state folder the friends list (FriendsList.h), the public keys
// it has seen (KnownKeys.h), each user's statistics and the leaderboards. Every peer is taken as
// hostile: each limit below bounds what one connection can cost the others. It listens where Start
// says and runs on a thread of its own between Start and Stop; the other members may be called from
// any thread.
#pragma once
#include "platform/online/AddressBounds.h"
#include "platform/online/FaultLog.h"
#include "platform/online/FriendsList.h"
#include "platform/online/Handshake.h"
#include "platform/online/HourlyQuota.h"
#include "platform/online/Identity.h"
#include "platform/online/KnownKeys.h"
#include "platform/online/LobbyRecord.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/SecureChannel.h"
#include "platform/online/Wire.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct epoll_event;

namespace platform {
class Thread;
}

namespace Online {

class Service {
public:
    // A connection that has not signed in within this is closed: a client signs in within its
    // connect's 2 s, and a silent connection must not hold a slot for long.
    static constexpr uint32_t kHelloTimeoutMs = 4000;
    // Connections at most, by default (onlineservice --max-connections): the players of a busy
    // meeting point. Each takes a file descriptor: the service lowers the bound to what the process's
    // open-file limit leaves after kSpareDescriptors (and says so at its start), so that a newcomer
    // past it is told the service is full rather than dropped unheard.
    static constexpr std::size_t kMaxConnections = 16384;
    // Descriptors the service keeps for other than connections: its listening socket, its wake-up
    // pipe and epoll, the spare one, the state files it opens for a moment, the standard streams.
    static constexpr std::size_t kSpareDescriptors = 16;
    // Connections from one address at most, by default (onlineservice --per-address): a household
    // or a machine running several programs plays. Every per-address bound counts an IPv6 address
    // by its /64 (AddressKey), and holds for its /56 and /48 too, AddressBounds::kPrefixShare times
    // more for each (64 connections for a /56, 256 for a /48).
    static constexpr std::size_t kDefaultConnectionsPerAddress = 16;
    // Connections not yet signed in at most: silent connections cannot take the places of signed-in
    // users. When they are all taken, a newcomer takes the place of the one that has waited longest,
    // whatever its address holds: a sign-in finishes within a round trip, so the longest waiting is
    // the likeliest to be silent, and the rate bound below keeps the places from being taken round
    // in a circle. A place then lasts kMaxSigningIn / (addresses x kNewConnectionsPerAddressPerSecond)
    // seconds at least: half a second against 256 addresses at their fastest.
    static constexpr std::size_t kMaxSigningIn = 1024;
    // Connections not yet signed in from one address at most (16 for a /56, 64 for a /48): a
    // household starting a few programs at once.
    static constexpr std::size_t kMaxSigningInPerAddress = 4;
    // New connections one address may open a second (twice as many at once after two quiet seconds;
    // 32 a second for a /56, 128 for a /48): a household's programs starting together or
    // reconnecting, while a flood of reconnections takes places only at this rate.
    static constexpr uint32_t kNewConnectionsPerAddressPerSecond = 8;
    // Bytes queued to one connection at most: peer packets up to kMaxPeerBacklog and one of the
    // largest frames more for the service's own answers (a lobby list is under 1 MiB). A user that
    // falls this far behind is disconnected rather than held in memory.
    static constexpr std::size_t kMaxSendQueue = 3 * (std::size_t(kMaxSealedFrame) + 4);
    // Peer packets queued to one connection at most: past this, what peers send it is dropped (and
    // counted) rather than queued, so that a flood from one peer costs its receiver packets, never
    // its connection. Two of the largest, so that one can wait while the socket takes the other;
    // the rest of the bound stays for the service's own frames.
    static constexpr std::size_t kMaxPeerBacklog = 2 * (std::size_t(kMaxSealedFrame) + 4);
    // A receiver whose queue is past kMaxPeerBacklog and that takes nothing of it for this long is
    // disconnected: a program loading a level on a slow machine pauses for seconds (its peers'
    // packets are dropped meanwhile), only one that stopped reading stalls this long.
    static constexpr uint32_t kMaxStallMs = 15000;
    // Frames queued to a connection in a turn of the loop go in one send at its end; a queue that
    // reaches this many bytes within the turn is sent at once (a socket's buffer takes about this
    // much in one go), so no bound counts bytes the socket could have taken already.
    static constexpr std::size_t kSendNowBytes = 64 * 1024;
    // Bytes read from one connection, and frames handled, in one turn of the loop: one sender cannot
    // starve the others or hold off a stop.
    static constexpr std::size_t kReadBudget = 256 * 1024;
    static constexpr int kFramesPerTurn = 256;
    // Lobbies one user is a member of at most (its own and joined ones): a game needs one; the bound
    // keeps each lobby list and each sign-out short.
    static constexpr std::size_t kMaxLobbiesPerUser = 4;
    // Listed (public or friends-only) lobbies owned from one address at most: a few players of one
    // household each host one; fresh keys from one address cannot fill the lobby list.
    static constexpr std::size_t kMaxListedLobbiesPerAddress = 8;
    // What the service holds for a connection not signed in (its unfinished frame and its unsent
    // answers): a hello is under 100 bytes, the service's hello or a refusal under 300, a proof
    // (sealed) under 500.
    static constexpr std::size_t kMaxSigningInBytes = 2048;
    // What the service holds for a signed-in connection at most: its queue, and its unfinished frame
    // with one turn's read. Nothing more is read while whole frames wait, so the frame buffer
    // cannot pass a frame and a turn's budget: about 4.25 MiB.
    static constexpr std::size_t kMaxHeldBytes = kMaxSendQueue + std::size_t(kMaxSealedFrame) + 4 + kReadBudget;
    // What the service holds for all connections together at most, by default (onlineservice
    // --held-mib): queues and unfinished frames. Past it, peer packets are dropped (counted for their
    // senders) and the connection holding the most is closed, so that the total stays within it and
    // one frame; those who hold little keep their connections. Apart from it, each connection costs
    // its socket's kernel buffers and about 5 KiB of the service's (bench_sign_in_flood measures it).
    static constexpr std::size_t kMaxHeldBytesInTotal = std::size_t(1) << 30;
    // After accept fails for want of a file descriptor, listening pauses this long (and the waiting
    // connection is closed), rather than the loop spinning on a readable listening socket.
    static constexpr int kAcceptPauseMs = 100;
    // Newcomers taken from the listening socket in one turn of the loop, at most: the rest wait
    // for the next turn, after the connections accepted are polled.
    static constexpr std::size_t kAcceptsPerTurn = 64;
    // Connections a turn of the loop learns are ready, at most (epoll): a turn costs what is ready,
    // not what is connected; the rest are reported in the next turns.
    static constexpr int kEventsPerTurn = 512;
    // New keys one address may have recorded within an hour, by default (onlineservice
    // --new-users-per-hour): a LAN party of a dozen players behind one address, each with a key or
    // two, signs in within it, while one address cannot fill the record of known keys. An IPv6 /56
    // may have AddressBounds::kPrefixShare times as many, a /48 that many times more again.
    static constexpr uint32_t kNewKeysPerAddressPerHour = 32;
    // The share of the record of known keys (Limits::knownKeys, onlineservice --max-users) past
    // which the service warns, once a run, that new users will soon be refused.
    static constexpr std::size_t kKnownKeysWarningPercent = 90;
    // Leaderboards the service keeps at most besides the game's own (Limits::gameBoards): a thousand
    // leaves room for mods while the folder stays small to list.
    static constexpr std::size_t kMaxLeaderboards = 1000;
    // Leaderboards one user may make within an hour: a game makes each of its few boards once.
    static constexpr uint32_t kLeaderboardsPerUserPerHour = 16;
    // Leaderboards made from one address within an hour: the first of a household's players makes
    // the game's boards, so an address needs no more than one user; fresh keys from one address
    // cannot fill the service's boards.
    static constexpr uint32_t kLeaderboardsPerAddressPerHour = 16;
    // A board no score reached within this long of its making gives its place back once the service
    // holds its most boards: boards asked for and never used cannot hold the places for good.
    static constexpr uint32_t kEmptyLeaderboardSeconds = 24 * 3600;
    // The folder is searched for such boards this often at most while the service is full of them,
    // so that asking for boards cannot keep the service listing its folder.
    static constexpr uint32_t kLeaderboardSweepMs = 60 * 1000;

    // The bounds a deployment or a test may change; each defaults to the constant of its name.
    struct Limits {
        std::size_t connections = kMaxConnections;
        std::size_t connectionsPerAddress = kDefaultConnectionsPerAddress;
        std::size_t signingIn = kMaxSigningIn;
        std::size_t signingInPerAddress = kMaxSigningInPerAddress;
        uint32_t newConnectionsPerAddressPerSecond = kNewConnectionsPerAddressPerSecond;
        std::size_t heldInTotal = kMaxHeldBytesInTotal;
        std::size_t listedLobbiesPerAddress = kMaxListedLobbiesPerAddress;
        uint32_t helloTimeoutMs = kHelloTimeoutMs;
        uint32_t stallMs = kMaxStallMs;
        std::size_t knownKeys = KnownKeys::kMaxKeys;
        uint32_t newKeysPerAddressPerHour = kNewKeysPerAddressPerHour;
        std::size_t leaderboards = kMaxLeaderboards;
        uint32_t leaderboardsPerUserPerHour = kLeaderboardsPerUserPerHour;
        uint32_t leaderboardsPerAddressPerHour = kLeaderboardsPerAddressPerHour;
        // The boards kept for the game (BoardList, onlineservice --boards): each is made on first use
        // whatever the pool of leaderboards above holds, and is counted in none of its bounds.
        std::set<std::string> gameBoards;
    };

    // The file in the state folder that keeps the service's long-term key, made at its first start.
    static constexpr const char* kKeyFileName = "service.key";

    // stateFolder holds "friends.txt", "identities.txt", the service's key and the statistics.
    explicit Service(std::string stateFolder);
    Service(std::string stateFolder, Limits limits);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds host:port (a name or an address; "0.0.0.0" or "::" for every address; port 0: a free
    // one) and starts serving; false with the reason in error (also when the service's key file is
    // bad or cannot be made).
    bool Start(const std::string& host, uint16_t port, std::string& error);
    // Start on 127.0.0.1.
    bool Start(uint16_t port, std::string& error) { return Start("127.0.0.1", port, error); }
    // The bound port; 0 before Start.
    uint16_t Port() const { return port_; }
    // Closes every connection and ends the thread; nothing after it.
    void Stop();
    // Users signed in now.
    int32_t UserCount() const { return userCount_.load(); }
    // Milliseconds (platform clock) when the last user left, or the service started with none.
    uint32_t IdleSinceMs() const { return idleSince_.load(); }
    // The most bytes queued to one connection at once since the start: what the bounds on a
    // connection's queue hold down, measured apart from whatever else shares the process.
    std::size_t MostQueuedBytes() const { return mostQueued_.load(); }
    // Connections open at the end of the service's last round, signed in or not.
    std::size_t ConnectionCount() const { return connectionCount_.load(); }
    // Where the loop takes each newcomer from (answering as AcceptConnection does): AcceptConnection
    // on the listening socket, or a source a test puts in its place that never runs dry, to stand
    // for a flood of newcomers reconnecting as fast as they are refused. Set only while no service runs.
    using NewcomerSource = int (*)(int listenFd);
    static NewcomerSource takeNewcomer;

private:
    struct Connection {
        int fd = -1;
        std::string in;
        SendQueue out;
        // The newest state of each lobby it is in that waits for its queue to empty (a newer one
        // replaces it): lobby states, up to 16 KiB each however often the owner changes the data,
        // never pile up in the queue of a member that pauses reading. One a lobby at most, and a
        // member leaving a lobby drops its own, so kMaxLobbiesPerUser at most.
        std::vector<std::pair<uint64_t, WireWriter>> lobbyStates;
        FrameSplitter frames;
        bool signedIn = false;
        bool closing = false;
        // Frames or bytes left for the next turn by the read budget.
        bool backlog = false;
        // Peer packets to this connection are being dropped with its queue taking nothing, since
        // stalledSince (cleared by any write it takes).
        bool stalled = false;
        uint32_t stalledSince = 0;
        uint32_t acceptedAt = 0;
        // The loop's turn it was accepted in: from the next turn on, it was in a wait, so what it
        // had sent by then has been read.
        uint64_t acceptedTurn = 0;
        // The turn it was last served in, so that one reported twice is served once.
        uint64_t servedTurn = 0;
        // The last wait found it readable.
        bool readable = false;
        // It is in pending_ (frames queued this turn), and the loop waits for its socket to take more.
        bool pending = false;
        bool watchingWrite = false;
        // Where it is in connections_, and, while signing in, in signingIn_.
        std::size_t index = 0;
        std::list<Connection*>::iterator signingInAt;
        // Its held bytes as last counted in heldTotal_.
        std::size_t counted = 0;
        // The peer's address (PeerAddress), and what per-address bounds count it as (AddressKey,
        // then its wider prefixes: AddressBounds::KeysOf).
        std::string address;
        std::string addressKey;
        AddressBounds::Keys keys;
        uint64_t id = 0;
        std::string name;
        // From the proof: the account asked for and the identity key.
        std::string account;
        std::string publicKey;
        // Made at the hello, with the handshake so far and the service's signature of it; frames
        // are sealed both ways from the proof on.
        std::unique_ptr<SecureChannel> channel;
        HandshakeTranscript handshake;
        std::string serviceSignature;
    };
    using Lobby = LobbyRecord;

    // The loop (ServiceLoop.cpp). Makes its epoll and waits there on the listening socket and the
    // wake-up pipe; false when it cannot.
    bool OpenLoop();
    void Run();
    // Serves the connections the wait found ready, and those with frames left from the last turn.
    void ServeReady(const ::epoll_event* events, int count, bool& newcomers);
    // Closes the connections marked closing in this turn.
    void CloseMarked();
    int WaitLimitMs() const;
    void AcceptNew();
    // Why a newcomer with those keys gets no slot (the service's connections, or its address's or a
    // prefix's connections, connections signing in or new connections this second, are at their
    // bound); "" when it gets one. Notes the refusal in faults_.
    std::string NoSlotFor(const AddressBounds::Keys& keys, uint32_t now);
    // When every signing-in place is taken, closes the connection that has waited longest without
    // signing in, whatever its address, so that a newcomer takes its place; false when none may be
    // closed (each connection signing in arrived in this turn: its hello may be on the way).
    bool MakeRoomToSignIn();
    // Marks a connection to be closed at the turn's end; it holds no place from now on.
    void MarkClosing(Connection& connection);
    // Recounts what the connection holds in heldTotal_.
    void Account(Connection& connection);
    // While heldTotal_ is past its bound, closes the connection that holds the most.
    void KeepWithinTotal();
    // The loop waits for the connection's socket to take more when its queue holds some.
    void WatchWrites(Connection& connection);
    void Control(int op, int fd, uint32_t events, void* tag);
    // Tells a newcomer why it gets no slot (a Refused frame) and closes its connection.
    void RefuseNewcomer(int fd, const std::string& reason);
    void RefuseOneWaiting();
    void DropLateHellos();
    void Serve(Connection& connection, bool readable);
    void Handle(Connection& connection, Message type, const std::string& payload);
    bool HandleHello(Connection& connection, WireReader& reader);
    bool HandleProof(Connection& connection, WireReader& reader);
    // Records the connection's new key, its id in `id`; false when it was refused (the
    // connection is then told why and dropped).
    bool RecordNewKey(Connection& connection, uint64_t& id);
    // Counts a new key for the connection's address and each of its prefixes when each has room
    // within its hour; false, counting nothing, otherwise.
    bool TakeNewKey(const Connection& connection);
    // Warns once when the record of known keys holds kKnownKeysWarningPercent of its bound.
    void WarnWhenKeysNearlyFull();
    void Refuse(Connection& connection, const std::string& reason);
    void Welcome(Connection& connection);
    bool HandlePeer(Connection& connection, WireReader& reader);
    // The receiver's queue has room for a peer packet of `size` bytes; when not, the packet is
    // counted as dropped for its sender, and a receiver stalled for kMaxStallMs is disconnected.
    bool RoomForPeerPacket(Connection& sender, Connection& receiver, std::size_t size);
    // Writes what the connection's socket takes of its queue; a connection that took some is no
    // longer stalled, whichever write it took it from. False when the connection broke.
    bool SendQueued(Connection& connection);
    // Sends each connection's queue (the frames of this turn together), closing those whose
    // connection broke.
    void SendRound();
    void Drop(Connection& connection, const std::string& reason);
    // What the service holds for a connection (its queue and unfinished frame), and its bound by
    // whether it has signed in; a connection past its bound is dropped.
    static std::size_t HeldBytes(const Connection& connection);
    static std::size_t HeldBound(const Connection& connection);
    bool WithinHeldBound(Connection& connection);
    void SignOut(Connection& connection);
    Connection* FindUser(uint64_t id);
    void Send(Connection& connection, Message type, const WireWriter& message);
    // Sends a lobby's state at once when the connection's queue is empty; otherwise holds it (in
    // place of the one held for that lobby) until the queue empties or another frame is sent, so
    // that the frames keep their order.
    void SendLobbyState(Connection& connection, uint64_t lobby, const WireWriter& state);
    // Appends the held lobby states to the connection's queue.
    void QueueLobbyStates(Connection& connection);
    void NoteQueued(Connection& connection);
    std::string UniqueName(const std::string& account) const;
    bool AreFriends(uint64_t a, uint64_t b) const { return friends_.AreFriends(a, b); }

    // Lobbies (ServiceLobbies.cpp).
    bool HandleLobby(Connection& connection, Message type, WireReader& reader);
    void CreateLobby(Connection& connection, WireReader& reader);
    void JoinLobby(Connection& connection, WireReader& reader);
    void LeaveLobby(uint64_t user, uint64_t lobbyId);
    void SetLobbyData(Connection& connection, WireReader& reader);
    std::size_t LobbiesOf(uint64_t user) const;
    void SetLobbyJoinable(Connection& connection, WireReader& reader);
    void ListLobbies(Connection& connection, WireReader& reader);
    // The lobbies connection may join, in the order they are listed.
    std::vector<const Lobby*> ListedFor(const Connection& connection) const;
    // Listed (not private) lobbies whose owner signed in from an address of that key.
    std::size_t ListedLobbiesFrom(const std::string& addressKey) const;
    Lobby* FindLobby(uint64_t id);
    bool MayJoin(const Connection& connection, const Lobby& lobby) const;
    void SendLobbyToMembers(const Lobby& lobby);

    // Statistics and leaderboards (ServiceStats.cpp).
    bool HandleStats(Connection& connection, Message type, WireReader& reader);
    bool StoreStats(Connection& connection, WireReader& reader);
    bool FindLeaderboard(Connection& connection, WireReader& reader);
    // Makes the board's file: a game board (Limits::gameBoards) always, another when the service, the
    // user's hour and its address's hour have room for one more; false, noting the refusal once per
    // user in faults_, otherwise, or when the board's file cannot be written (a board made takes
    // nothing of the user's and the address's hours).
    bool CreateLeaderboard(Connection& connection, const std::string& name);
    // At the start: removes the temporary files writes cut short left in the store's folders, and
    // counts the boards.
    void PrepareStore();
    // The boards of the pool (not the game's) in the state folder now, counted up to the bound.
    std::size_t CountLeaderboards() const;
    // Removes the boards that stayed empty for kEmptyLeaderboardSeconds since their making (at most
    // once a kLeaderboardSweepMs) and counts the boards again.
    void SweepEmptyLeaderboards();
    bool UploadScore(Connection& connection, WireReader& reader);
    std::string StatsPath(uint64_t user) const;
    std::string LeaderboardPath(const std::string& board) const;

    std::string stateFolder_;
    Limits limits_;
    mutable FriendsList friends_;
    KnownKeys knownKeys_;
    // The service's long-term key: what a client signs in to, and pins.
    Identity serviceKey_;
    // New keys an hour per address and prefix, by width (AddressBounds::Keys).
    std::vector<HourlyQuota> newKeys_;
    bool keysWarned_ = false;
    HourlyQuota boardsMade_;
    HourlyQuota boardsFromAddress_;
    std::size_t leaderboards_ = 0;
    uint32_t lastSweepMs_ = 0;
    bool swept_ = false;
    int listenFd_ = -1;
    int epollFd_ = -1;
    // Held open so that a descriptor is free to accept and close a connection at the file limit.
    int spareFd_ = -1;
    uint32_t acceptPausedUntil_ = 0;
    bool acceptPaused_ = false;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int32_t> userCount_{0};
    std::atomic<uint32_t> idleSince_{0};
    std::atomic<std::size_t> mostQueued_{0};
    std::atomic<std::size_t> connectionCount_{0};
    std::vector<std::unique_ptr<Connection>> connections_;
    // The loop's turns so far.
    uint64_t turn_ = 0;
    // Connections signing in, in the order they were accepted; connections with frames left for the
    // next turn; with frames queued in this turn; marked closing in this turn.
    std::list<Connection*> signingIn_;
    std::vector<Connection*> backlogged_;
    std::vector<Connection*> serving_;
    std::vector<Connection*> pending_;
    std::vector<Connection*> closing_;
    // Signed-in users by id and by name.
    std::unordered_map<uint64_t, Connection*> users_;
    std::unordered_set<std::string> names_;
    // Connections, signing in or not, and new connections a second per address and prefix.
    AddressBounds addressBounds_;
    // What all connections hold (their queues and unfinished frames).
    std::size_t heldTotal_ = 0;
    // Peer packets dropped for receivers too far behind, counted per sender; new keys and
    // leaderboards refused by the bounds.
    FaultLog faults_{"Online service"};
    std::vector<Lobby> lobbies_;
    uint64_t lobbiesMade_ = 0;
    std::unique_ptr<platform::Thread> thread_;
};

} // namespace Online
