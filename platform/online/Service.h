// The online service: the meeting point of the game's processes, on one machine or several. A user
// signs in with a name and a key pair (Identity.h): the service challenges the client to sign, and the
// user's id comes from the public key and is recorded as that key's for good (KnownKeys.h), so no
// name or id can be taken from another user; friends are named by id. It forwards
// peer packets between users (stamping each sender itself), keeps the lobbies, and keeps in its state
// folder the friends list (FriendsList.h), the public keys it has seen (KnownKeys.h), each user's
// statistics and the leaderboards. Every peer is taken as hostile: each limit below bounds what one
// connection can cost the others. The traffic is not encrypted. It listens where Start says and runs
// on a thread of its own between Start and Stop; the other members may be called from any thread.
#pragma once
#include "platform/online/FaultLog.h"
#include "platform/online/FriendsList.h"
#include "platform/online/HourlyQuota.h"
#include "platform/online/KnownKeys.h"
#include "platform/online/LobbyRecord.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/Wire.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Thread;
}

namespace Online {

// The bounds on what users may add to the service's state that an operator or a test may set
// otherwise; each starts at its named default.
struct ServiceLimits {
    // New keys one address may have recorded within an hour: a LAN party of a dozen players behind
    // one address, each with a key or two, signs in within it, while one address cannot fill the
    // record of known keys.
    static constexpr uint32_t kNewKeysPerAddressPerHour = 32;
    // Leaderboards the service keeps at most: the game names a handful; a thousand leaves room for
    // mods while the folder stays small to list.
    static constexpr std::size_t kMaxLeaderboards = 1000;
    // Leaderboards one user may make within an hour: a game makes each of its few boards once.
    static constexpr uint32_t kLeaderboardsPerUserPerHour = 16;

    std::size_t maxKnownKeys = KnownKeys::kMaxKeys;
    uint32_t newKeysPerAddressPerHour = kNewKeysPerAddressPerHour;
    std::size_t maxLeaderboards = kMaxLeaderboards;
    uint32_t leaderboardsPerUserPerHour = kLeaderboardsPerUserPerHour;
};

class Service {
public:
    // A connection that has not signed in within this is closed: a client signs in within its
    // connect's 2 s, and a silent connection must not hold a socket for ever.
    static constexpr uint32_t kHelloTimeoutMs = 10000;
    // Connections at most: the few dozen players of a meeting point with room to spare; each one may
    // hold up to kMaxSendQueue of memory.
    static constexpr std::size_t kMaxConnections = 256;
    // Bytes queued to one connection at most: a user that falls this far behind (eight of the largest
    // frames) is disconnected rather than held in memory.
    static constexpr std::size_t kMaxSendQueue = 8 * (std::size_t(kMaxFrame) + 4);
    // Peer packets queued to one connection at most: past this, what peers send it is dropped (and
    // counted) rather than queued, so that a flood from one peer costs its receiver packets, never
    // its connection; the rest of the bound stays for the service's own frames.
    static constexpr std::size_t kMaxPeerBacklog = kMaxSendQueue / 2;
    // A receiver whose queue is past kMaxPeerBacklog and that takes nothing of it for this long is
    // disconnected: a player's program reads every frame, so only one that stopped reading stalls
    // this long.
    static constexpr uint32_t kMaxStallMs = 2000;
    // Bytes read from one connection, and frames handled, in one turn of the loop: one sender cannot
    // starve the others or hold off a stop.
    static constexpr std::size_t kReadBudget = 256 * 1024;
    static constexpr int kFramesPerTurn = 256;
    // Lobbies one user is a member of at most (its own and joined ones): a game needs one; the bound
    // keeps each lobby list and each sign-out short.
    static constexpr std::size_t kMaxLobbiesPerUser = 4;
    // After accept fails for want of a file descriptor, listening pauses this long (and the waiting
    // connection is closed), rather than the loop spinning on a readable listening socket.
    static constexpr int kAcceptPauseMs = 100;

    // stateFolder holds "friends.txt", "identities.txt" and the statistics.
    explicit Service(std::string stateFolder, const ServiceLimits& limits = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds host:port (a name or an address; "0.0.0.0" or "::" for every address; port 0: a free
    // one) and starts serving; false with the reason in error.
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

private:
    struct Connection {
        int fd = -1;
        std::string in;
        SendQueue out;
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
        // The peer's address (PeerAddress): what per-address bounds count.
        std::string address;
        uint64_t id = 0;
        std::string name;
        // Between the hello and the proof: the account asked for, the key and the challenge.
        std::string account;
        std::string publicKey;
        std::string challenge;
    };
    using Lobby = LobbyRecord;

    void Run();
    int WaitLimitMs() const;
    void AcceptNew();
    void RefuseOneWaiting();
    void DropLateHellos();
    void Serve(Connection& connection, bool readable);
    void Handle(Connection& connection, Message type, const std::string& payload);
    bool HandleHello(Connection& connection, WireReader& reader);
    bool HandleProof(Connection& connection, WireReader& reader);
    // Records the connection's new key, its id in `id`; false when it was refused (the
    // connection is then told why and dropped).
    bool RecordNewKey(Connection& connection, uint64_t& id);
    void Refuse(Connection& connection, const std::string& reason);
    void Welcome(Connection& connection);
    bool HandlePeer(Connection& connection, WireReader& reader);
    // The receiver's queue has room for a peer packet of `size` bytes; when not, the packet is
    // counted as dropped for its sender, and a receiver stalled for kMaxStallMs is disconnected.
    bool RoomForPeerPacket(Connection& sender, Connection& receiver, std::size_t size);
    // Writes what the connection's socket takes of its queue; a connection that took some is no
    // longer stalled, whichever write it took it from. False when the connection broke.
    bool SendQueued(Connection& connection);
    void Drop(Connection& connection, const std::string& reason);
    void SignOut(Connection& connection);
    Connection* FindUser(uint64_t id);
    void Send(Connection& connection, Message type, const WireWriter& message);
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
    Lobby* FindLobby(uint64_t id);
    bool MayJoin(const Connection& connection, const Lobby& lobby) const;
    void SendLobbyToMembers(const Lobby& lobby);

    // Statistics and leaderboards (ServiceStats.cpp).
    bool HandleStats(Connection& connection, Message type, WireReader& reader);
    bool StoreStats(Connection& connection, WireReader& reader);
    bool FindLeaderboard(Connection& connection, WireReader& reader);
    // Makes the board's file when the service and the user's hour have room for one more; false,
    // noting the refusal once per user in faults_, otherwise.
    bool CreateLeaderboard(Connection& connection, const std::string& name);
    // The boards in the state folder now, counted up to the bound.
    std::size_t CountLeaderboards() const;
    bool UploadScore(Connection& connection, WireReader& reader);
    std::string StatsPath(uint64_t user) const;
    std::string LeaderboardPath(const std::string& board) const;

    std::string stateFolder_;
    ServiceLimits limits_;
    mutable FriendsList friends_;
    KnownKeys knownKeys_;
    HourlyQuota newKeys_;
    HourlyQuota boardsMade_;
    std::size_t leaderboards_ = 0;
    int listenFd_ = -1;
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
    std::vector<std::unique_ptr<Connection>> connections_;
    // Peer packets dropped for receivers too far behind, counted per sender; new keys and
    // leaderboards refused by the bounds.
    FaultLog faults_{"Online service"};
    std::vector<Lobby> lobbies_;
    uint64_t lobbiesMade_ = 0;
    std::unique_ptr<platform::Thread> thread_;
};

} // namespace Online
