// A process's side of the online service: one TCP connection on which it signs in (checking the
// service's key against the one it met before at that address, KnownServices.h) and whose frames
// are sealed from then on (SecureChannel.h), and the interfaces the game calls (user, peer
// networking, lobbies, friends, utilities). Each accessor answers null until the client is signed
// in. Everything runs on the calling thread without blocking, except Init's bounded connect;
// callbacks and call results run only inside RunCallbacks.
// When the connection is lost: one ERROR line, every peer session fails (error 3), the lobby copies
// are emptied, BLoggedOn answers false and later calls fail quietly.
#pragma once
#include "platform/online/Callbacks.h"
#include "platform/online/FaultLog.h"
#include "platform/online/Handshake.h"
#include "platform/online/Identity.h"
#include "platform/online/KnownServices.h"
#include "platform/online/LobbyRecord.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/SecureChannel.h"
#include "platform/online/StatValues.h"
#include "platform/online/StatsFile.h"
#include "platform/online/VoiceResult.h"
#include "platform/online/Wire.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Online {

class Client;
class Voice;

class User {
public:
    explicit User(Client& client) : client_(client) {}
    uint64_t GetSteamID() const;
    bool BLoggedOn() const;
    // Voice (Voice.h): push-to-talk capture from the default capture device, compressed in whole
    // frames; decompression keeps one decoder per talker until ReleaseVoiceDecoders.
    void StartVoiceRecording();
    void StopVoiceRecording();
    bool IsVoiceRecording() const;
    VoiceResult GetAvailableVoice(uint32_t* compressedBytes);
    VoiceResult GetVoice(void* destination, uint32_t size, uint32_t* written);
    VoiceResult DecompressVoice(uint64_t talker, const void* compressed, uint32_t size, void* destination,
                                uint32_t destinationSize, uint32_t* written, uint32_t sampleRate);
    void ReleaseVoiceDecoders();

private:
    Client& client_;
};

// Peer packets: channels 0-7, 1 byte to 1 MiB, every send type reliable and in order.
class Networking {
public:
    explicit Networking(Client& client) : client_(client) {}
    // False for a bad size or channel, or with no connection; opens the session with that user.
    bool SendP2PPacket(uint64_t remote, const void* data, uint32_t size, int sendType, int channel);
    bool IsP2PPacketAvailable(uint32_t* size, int channel);
    // Takes the oldest packet of the channel (cut to `capacity`); false when none waits.
    bool ReadP2PPacket(void* destination, uint32_t capacity, uint32_t* size, uint64_t* remote, int channel);
    // Accepts the user's session: its held packets become readable.
    bool AcceptP2PSessionWithUser(uint64_t remote);
    // Closes the session and drops what waits from that user.
    bool CloseP2PSessionWithUser(uint64_t remote);

private:
    Client& client_;
};

// Lobbies: 0 private, 1 friends only, 2 public. Reads answer at once from the client's copies.
class Matchmaking {
public:
    explicit Matchmaking(Client& client) : client_(client) {}
    ApiCall CreateLobby(int type, int maxMembers);
    ApiCall JoinLobby(uint64_t lobby);
    void LeaveLobby(uint64_t lobby);
    bool SetLobbyJoinable(uint64_t lobby, bool joinable);
    int GetNumLobbyMembers(uint64_t lobby) const;
    uint64_t GetLobbyMemberByIndex(uint64_t lobby, int index) const;
    uint64_t GetLobbyOwner(uint64_t lobby) const;
    // "" when the lobby or the key is unknown.
    const char* GetLobbyData(uint64_t lobby, const char* key) const;
    // Only the owner sets data; false otherwise.
    bool SetLobbyData(uint64_t lobby, const char* key, const char* value);
    // The service ignores distance.
    void AddRequestLobbyListDistanceFilter(int) {}
    ApiCall RequestLobbyList();
    // The id of the index-th lobby of the latest list; 0 outside it.
    uint64_t GetLobbyByIndex(int index) const;

private:
    Client& client_;
};

class Friends {
public:
    // The friend flag of immediate friends.
    static constexpr int kImmediate = 4;
    explicit Friends(Client& client) : client_(client) {}
    const char* GetPersonaName() const;
    // "" for a user the client does not know.
    const char* GetFriendPersonaName(uint64_t user) const;
    bool HasFriend(uint64_t user, int flags) const;

private:
    Client& client_;
};

// Statistics, achievements and leaderboards: the values (StatValues.h) are the client's copy, loaded
// by RequestCurrentStats and sent by StoreStats.
class UserStats : public StatValues {
public:
    explicit UserStats(Client& client);
    // Raises UserStatsReceived once the service has answered.
    bool RequestCurrentStats();
    // Raises UserStatsStored, and UserAchievementStored for each achievement newly set.
    bool StoreStats();
    // Sort method 1 ascending, 2 descending; display type 1 numeric.
    ApiCall FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType);
    const char* GetLeaderboardName(uint64_t board) const;
    // Method 1 keeps the better of the stored and the new score by the board's sort, 2 replaces it.
    bool UploadLeaderboardScore(uint64_t board, int method, int32_t score);

private:
    Client& client_;
};

class Utils {
public:
    uint32_t GetAppID() const { return 1; }
};

class Client {
public:
    // TryLater: the service turned the sign-in down asking to try again (its refusal says "try
    // again": it is full or busy for now); a later sign-in may well be welcomed.
    enum class InitResult { SignedIn, NoService, Refused, TryLater };

    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Bytes read from the service in one RunCallbacks at most, so that a flood of frames cannot
    // hold the caller's frame (what is left is read on the next call).
    static constexpr std::size_t kReadBudget = 2 * (std::size_t(kMaxSealedFrame) + 4);
    // Bytes of one sender's packets waiting to be read (every channel) at most: a peer that sends
    // faster than the program reads, or on a channel it never reads, costs no more memory; what
    // arrives beyond is dropped and counted (FaultLog). Eight of the largest packets.
    static constexpr std::size_t kMaxQueuedPerSender = 8 * std::size_t(kMaxPeerPacket);
    // Packets of one sender waiting at most, whatever their size: a flood of tiny packets costs
    // no more memory than its bytes say, and the packets of the other senders, read in arrival
    // order, wait behind a few frames' worth of it at most. A player's program sends a few dozen a
    // frame.
    static constexpr std::size_t kMaxQueuedPacketsPerSender = 4096;
    // Frames handled in one read of the service at most (the rest wait, read, for the next one): a
    // reader that takes every packet it is given before it reads again never meets the bound above,
    // however many tiny packets its sender had in flight.
    static constexpr std::size_t kMaxFramesPerPump = kMaxQueuedPacketsPerSender;

    // Connects to host:port (at most 2 s) and signs in as account with the identity's key (its id
    // comes from the key), once the service has proved the key `services` knows for "host:port"
    // (or, when it knows none, whichever key it proves, which it then records). NoService when
    // nothing answers, TryLater when the service's refusal asks to try again, Refused when the
    // service turns the sign-in down otherwise or this client turns the service down (a key other
    // than the known one, a bad signature); the reason is in `reason`.
    InitResult Init(const std::string& host, uint16_t port, const std::string& account, const Identity& identity,
                    KnownServices& services, std::string& reason);
    // Init remembering the service's key in this call alone.
    InitResult Init(const std::string& host, uint16_t port, const std::string& account, const Identity& identity,
                    std::string& reason)
    {
        KnownServices services;
        return Init(host, port, account, identity, services, reason);
    }
    // Init with a key made for this sign-in alone (a new id each time).
    InitResult Init(const std::string& host, uint16_t port, const std::string& account, std::string& reason)
    {
        return Init(host, port, account, Identity::Generate(), reason);
    }
    void Shutdown();
    // Reads what has arrived and runs the callbacks and call results raised since the last call.
    void RunCallbacks();
    // Sends what is queued, waiting at most timeoutMs.
    void Flush(int timeoutMs);

    Online::User* User() { return signedIn_ ? &user_ : nullptr; }
    Online::Networking* Networking() { return signedIn_ ? &networking_ : nullptr; }
    Online::Matchmaking* Matchmaking() { return signedIn_ ? &matchmaking_ : nullptr; }
    Online::Friends* Friends() { return signedIn_ ? &friends_ : nullptr; }
    Online::Utils* Utils() { return signedIn_ ? &utils_ : nullptr; }
    Online::UserStats* UserStats() { return signedIn_ ? &userStats_ : nullptr; }

    template <typename T>
    CallbackHandle Register(std::function<void(const T&)> run)
    {
        const uint64_t serial = registry_->Add(CallbackRegistry::Tag<T>(), [run = std::move(run)](const void* record) {
            run(*static_cast<const T*>(record));
        });
        return CallbackHandle(registry_, serial);
    }
    // What call results bind to.
    const std::shared_ptr<CallbackRegistry>& Registry() const { return registry_; }
    // The peers' faults this client has counted (dropped packets and the like), by sender and kind.
    const FaultLog& Faults() const { return faults_; }

private:
    friend class Online::User;
    friend class Online::Networking;
    friend class Online::Matchmaking;
    friend class Online::Friends;
    friend class Online::UserStats;

    struct Packet {
        uint64_t remote;
        uint8_t channel;
        std::string data;
    };
    struct HeldPackets {
        std::deque<Packet> packets;
        std::size_t bytes = 0;
    };
    struct KnownUser {
        std::string name;
        bool isFriend = false;
    };

    bool Connected() const { return fd_ >= 0; }
    void Pump();
    // What one sign-in works with and finds out.
    struct SignInState {
        const Identity& identity;
        KnownServices& services;
        // "host:port": what the service's key is known by.
        std::string address;
        HandshakeTranscript transcript;
        // The service's reason for turning the sign-in down, or this client's for turning the service down.
        std::string refusal;
        std::string turnedDown;
        // A Refused frame came (its text in refusal).
        bool refused = false;
    };
    // One frame of the sign-in: false when it ends it.
    bool SignInStep(Message type, const std::string& payload, SignInState& state);
    // Reads the service's hello: checks its key and signature, makes the keys and sends the proof.
    bool AnswerServiceHello(WireReader& reader, SignInState& state);
    void Handle(Message type, const std::string& payload);
    void HandlePeerData(WireReader& reader);
    void HandlePeerGone(uint64_t remote);
    // Makes the packet readable, unless its sender already has kMaxQueuedPerSender bytes or
    // kMaxQueuedPacketsPerSender packets waiting.
    void Queue(Packet&& packet);
    // Forgets every readable packet of that sender.
    void DropQueued(uint64_t remote);
    void HandleLobbyState(WireReader& reader, uint64_t* id);
    void HandleStats(Message type, WireReader& reader);
    void Post(Message type, const WireWriter& message);
    void Lose(const char* why);
    ApiCall NextCall() { return nextCall_++; }
    // Queues a record for the next RunCallbacks.
    template <typename T>
    void Raise(const T& record)
    {
        pending_.push_back([this, record] { registry_->Raise(CallbackRegistry::Tag<T>(), &record); });
    }
    template <typename T>
    void Answer(ApiCall call, const T& record)
    {
        pending_.push_back([this, call, record] { registry_->Complete(call, &record); });
    }

    int fd_ = -1;
    SendQueue out_;
    FrameSplitter frames_;
    // This connection's exchange and sealing; made by Init.
    std::unique_ptr<SecureChannel> channel_;
    bool signedIn_ = false;
    bool loggedOn_ = false;
    uint64_t id_ = 0;
    std::string personaName_;
    std::map<uint64_t, KnownUser> users_;
    std::set<uint64_t> sessions_;
    std::set<uint64_t> requested_;
    std::map<uint64_t, HeldPackets> held_;
    std::array<std::deque<Packet>, 8> readable_;
    // What waits in readable_ of one sender.
    struct Waiting {
        std::size_t bytes = 0;
        std::size_t packets = 0;
    };
    std::map<uint64_t, Waiting> queued_;
    FaultLog faults_{"Online"};
    std::map<uint64_t, LobbyRecord> lobbies_;
    std::vector<uint64_t> listed_;
    std::deque<std::function<void()>> pending_;
    // Shared with the handles and call results, which outlive it safely.
    std::shared_ptr<CallbackRegistry> registry_ = std::make_shared<CallbackRegistry>();
    ApiCall nextCall_ = 1;
    // Before the statistics interface, which keeps a reference to it.
    std::vector<StatEntry> stats_;
    Online::User user_{*this};
    Online::Networking networking_{*this};
    Online::Matchmaking matchmaking_{*this};
    Online::Friends friends_{*this};
    Online::Utils utils_;
    Online::UserStats userStats_{*this};
    std::unique_ptr<Voice> voice_;
    struct Board {
        std::string name;
        uint8_t sort = 1;
    };
    std::vector<Board> boards_;
    // Leaderboard searches waiting for their answer, by call.
    std::map<ApiCall, Board> boardSearches_;
};

} // namespace Online
