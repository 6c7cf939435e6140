// The plug-in that owns online play: it signs in to the online service (TESSALY_ONLINE; "off" or
// no service: online play is off, with one info line), sends peer packets through `Send` and
// reads them in `Update`, checking that each comes from a machine allowed to send it, relaying the
// host's share to the other clients, answering pings and handling a peer's disconnection. It also
// keeps the next network id, the counter from which the game gives actors their network ids.
// Still recorded rather than sent until their packets exist: the replication messages, player
// boards and info, chat, the game start and the menu's lobby calls; tests give it a role with
// SetRole. Registered under "NetworkManager" at priority 30. Main thread only, but for the
// creature batch, which the path task sends from its own thread.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/memory/BoundedRecord.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "platform/online/Callbacks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One peer of the session as the lobby knows it.
struct ClientRecord {
    uint64_t steamId = 0;
    // Player character 96-104, or 105 for a random one.
    uint8_t playerType = 0;
    // [0] the team of the team modes, [1] the team of a deathmatch.
    uint8_t team[2] = {0, 0};
    // The name the lobby shows.
    std::string personaName;
    // The player has entered the game (not only the lobby).
    bool inGame = true;
    // The last ping-to-pong time in milliseconds; -1 not yet measured.
    int32_t latency = -1;
    // Seconds since the outstanding ping was sent; -1 when none is outstanding.
    float pingTimer = -1.0f;
};

namespace Online {
class Client;
}

namespace Actions {
class ActionSet;
}

class NetworkManager : public Tessaly::PluginNode {
    TESSALY_CLASS(NetworkManager)

public:
    NetworkManager();
    ~NetworkManager() override;

    // The network manager of the process; null when none exists.
    static NetworkManager* Instance();

    // Packet ids: the first byte of every peer packet (12 and 13 are none).
    enum Packet : uint8_t {
        CHAT_MESSAGE = 0, ACTOR_MOVEMENT, CREATURE_STATES, ACTION_STATE, HEALTH_CHANGE, DAMAGE, MAP_ACTOR_HIT,
        PLAYER_STAT, PLAYER_BOARD, SPAWN_CREATURE, GAME_EVENT, INIT_GAME, PICK_ITEM = 14, PLAYER_INFO, NOTICE,
        OBJECTIVE_SELECTION, PICKUPS_BOX, POWER_UP, ITEM_DROP, WEAPON_OBJECT, MESH_BULLET, REQUEST_CONNECTION,
        CONNECTION_ACCEPTED, DISCONNECT, PING, PONG
    };
    // The largest packet sent or read; a larger incoming one is dropped.
    static constexpr uint32_t kPacketBufferSize = 32768;

    // A valid account id: account type 1..10 (bits 52-55) and universe 1..5 (bits 56-63); type 1
    // also needs a non-zero account number (bits 0-31) and an instance (bits 32-51) of at most 2,
    // type 7 a non-zero account number and instance 0.
    static bool IsValidSteamId(uint64_t id);

    void RegisterPlugins() override { SetPriority(30); }
    // Reads the peer packets that arrived and runs the online callbacks.
    void Update() override;
    // Ends any session and signs out of the online service.
    void Uninit() override;
    const char* GetTypeName() const override { return "NetworkManager"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

    bool IsHost() const { return host_; }
    bool IsConnected() const { return connected_; }
    // The role the stand-in plays (tests); offline at start.
    void SetRole(bool host, bool connected)
    {
        host_ = host;
        connected_ = connected;
    }
    // This machine decides the game's logic: hosting, or not connected.
    bool HasAuthority() const { return IsHost() || !IsConnected(); }
    // The host's account id (a client's session).
    uint64_t GetHostSteamID() const { return hostSteamId_; }
    void SetHostSteamID(uint64_t id) { hostSteamId_ = id; }
    // Leaves the network game (counted): signed in, tells the peers with packet 25 (flushed for at
    // most 250 ms), closes their sessions, leaves the lobby and empties the client table; in any
    // case neither host nor connected any more.
    void Disconnect();
    // Sends a packet on channel 0, reliably. Broadcast: the host sends to every client but
    // exceptId and itself, a connected client to its host, anyone else to nobody. Directed: to
    // exceptId unless it is this machine. Counts the bytes sent.
    void Send(const void* data, uint32_t length, uint64_t exceptId, bool broadcast);
    // Reads one received packet from `sender`: drops it with a Warning when its id is unhandled, its
    // sender is not a machine of this session or it is a host-only packet from a client; the host
    // relays a game packet to the other clients.
    void Receive(uint64_t sender, const uint8_t* data, uint32_t length);
    uint32_t GetBytesSentThisSecond() const { return bytesSentThisSecond_; }
    uint32_t GetBytesReceivedThisSecond() const { return bytesReceivedThisSecond_; }
    int32_t GetDisconnectCount() const { return disconnects_; }
    // Writes the lobby's game description (the real one only as host): counted.
    void UpdateGameDesc() { ++gameDescUpdates_; }
    int32_t GetGameDescUpdateCount() const { return gameDescUpdates_; }

    uint32_t GetNextNetworkID() const { return nextNetworkId_; }
    void SetNextNetworkID(uint32_t id) { nextNetworkId_ = id; }
    // The id for a new actor; the counter moves on by one.
    uint32_t TakeNextNetworkID() { return nextNetworkId_++; }
    // Keeps the counter past `id` (unsigned comparison; it never goes down); nothing for id 0.
    void RaisePast(uint32_t id);

    uint64_t GetLocalSteamID() const { return localSteamId_; }
    void SetLocalSteamID(uint64_t id) { localSteamId_ = id; }
    std::vector<ClientRecord>& GetClients() { return clients_; }
    // The client record of that Steam id; null when none (or for id 0).
    const ClientRecord* FindClient(uint64_t steamId) const;

    // Re-sends the player boards and respawns missing players: counted here.
    void RebuildPlayerBoards() { ++boardRebuilds_; }
    int32_t GetBoardRebuildCount() const { return boardRebuilds_; }
    // Sends a client's player info to the peers: kept here.
    void SendPlayerInfo(const ClientRecord& client) { sentPlayerInfo_.push_back(client); }
    const std::vector<ClientRecord>& GetSentPlayerInfo() const { return sentPlayerInfo_; }

    // A message the game sent, as the stand-in records it.
    struct SentMessage {
        // 1 movement, 3 action state, 10 game event.
        int32_t packet;
        int32_t actorId;
        // The running mask (packet 3) or the event's argument (packet 10).
        uint64_t value;
        // The event kind (packet 10).
        uint32_t kind;
    };
    // The action state of an actor: its running mask (the parameter words stay in the set).
    void SendActionState(int32_t actorId, const Actions::ActionSet& set, uint64_t runningMask);
    void SendGameEvent(uint32_t kind, uint64_t argument);
    void SendActorMovement(int32_t actorId);
    const std::vector<SentMessage>& GetSentMessages() const { return sent_; }
    void ClearSentMessages()
    {
        sent_.clear();
        sentHits_.clear();
        sentBytes_.clear();
    }

    // A packet written as bytes (the objective selection, 17), as the stand-in records it: the id
    // and the bytes after it, little-endian (the latest 64 messages).
    struct SentBytes {
        uint8_t packet;
        std::vector<uint8_t> bytes;
    };
    void SendMessage(uint8_t packet, const std::vector<uint8_t>& bytes);
    const std::vector<SentBytes>& GetSentBytes() const { return sentBytes_; }

    // A health change (packet 4) or a damage (packet 5) as the stand-in records it.
    struct SentHit {
        int32_t packet;
        int32_t actorId;
        // Packet 4: the damage type; packet 5: the weapon's network id.
        int32_t kind;
        // Packet 4: the hit angle in whole degrees (16 bits); packet 5: unused.
        uint16_t angle;
        // Packet 4: the weapon's network id; packet 5: unused.
        int32_t weaponId;
        // Packet 5: the hit direction (x, z).
        float directionX, directionZ;
        float damage;
        float health;
    };
    void SendHealthChange(int32_t actorId, int32_t damageType, uint16_t angle, int32_t weaponId, float damage,
                          float health);
    void SendDamage(int32_t actorId, int32_t weaponId, float directionX, float directionZ, float damage,
                    float health);
    const std::vector<SentHit>& GetSentHits() const { return sentHits_; }

    // A creature the host announces to the peers (packet 9) as the stand-in records it: its
    // NetworkID, its spawner's as owner, its type, place and heading in degrees.
    struct SentSpawn {
        int32_t networkId;
        int32_t owner;
        int32_t creatureType;
        float x, z, heading;
    };
    void SendSpawnCreature(int32_t networkId, int32_t owner, int32_t creatureType, float x, float z, float heading)
    {
        sentSpawns_.push_back({networkId, owner, creatureType, x, z, heading});
    }
    const std::vector<SentSpawn>& GetSentSpawns() const { return sentSpawns_; }

    // A pickup the host drops (packet 20) as the stand-in records it: its NetworkID, item type,
    // sub-type, amount and place.
    struct SentDrop {
        int32_t networkId;
        int32_t itemType;
        int32_t subType;
        int32_t amount;
        Tessaly::Vector3 position;
    };
    void SendItemDrop(int32_t networkId, int32_t itemType, int32_t subType, int32_t amount,
                      const Tessaly::Vector3& position)
    {
        sentDrops_.push_back({networkId, itemType, subType, amount, position});
    }
    const std::vector<SentDrop>& GetSentDrops() const { return sentDrops_; }

    // Signed in to the online service with peer networking.
    bool IsSteamReady() const { return steamReady_; }
    bool IsLocalIdValid() const { return localIdValid_; }
    // The menu's calls, recorded until the lobby operations exist.
    // The lobby id of "+connect_lobby <id>" in a command line: the next blank-separated word, a
    // decimal below 2^64. 0 when there is none or the word is not such a number.
    static uint64_t CommandLineLobby(const char* commandLine);
    // The first call only: joins the lobby the raw command line names, if any.
    void CheckCommandLineJoin();
    // Becomes a client that will join `lobby` (0: none yet); signed in, the join is asked at once
    // and completes when the lobby's owner answers the connection request. Recorded too.
    void StartClient(uint64_t lobby);
    // Becomes the host of a new lobby (friends-only when private, else public, 5 members): true
    // once its creation is asked. Offline it answers what a test set (false by default). Recorded.
    bool StartServer(bool privateLobby);
    // The lobby this machine is in; 0 none.
    uint64_t GetLobbyId() const { return lobbyId_; }
    // A client that asked its host for a connection and waits for the answer.
    bool IsConnecting() const { return connecting_; }
    void SetServerStartAnswer(bool answer) { serverStarts_ = answer; }
    // The host starts the game for everybody: counted.
    void StartGame()
    {
        ++gameStarts_;
        gameStarted_ = true;
    }
    bool IsGameStarted() const { return gameStarted_; }
    // A chat line for the peers (the latest kMaxRecorded are kept).
    void SendChatMessage(const std::string& text) { Tessaly::AppendBounded(sentChat_, text, kMaxRecorded); }
    static constexpr std::size_t kMaxRecorded = 64;
    const std::vector<uint64_t>& GetStartedClients() const { return startedClients_; }
    const std::vector<bool>& GetStartedServers() const { return startedServers_; }
    int32_t GetGameStarts() const { return gameStarts_; }
    const std::vector<std::string>& GetSentChat() const { return sentChat_; }

    // The AI creature batch (packet 2) for the AI manager's controllers: the stand-in records how
    // many controllers it would describe. Any thread.
    void SendCreatureStates(std::size_t controllers);
    std::vector<std::size_t> GetSentCreatureStates() const;
    void ClearSentCreatureStates();

private:
    void SignIn();
    // The sender may send this packet to this machine.
    bool SenderAllowed(uint64_t sender, uint8_t id) const;
    void ReadConnectionPacket(uint64_t sender, uint8_t id);
    // Erases that player's record.
    void RemoveClient(uint64_t steamId);
    void OnSessionFailed(uint64_t remote);
    void OnSessionRequest(uint64_t remote);
    void OnLobbyCreated(uint64_t lobby);
    void OnLobbyEnter(uint64_t lobby, uint32_t response);
    // Leaves the current lobby (made not joinable first by its host).
    void LobbyLogout();
    void AcceptConnection(uint64_t sender);
    void ConnectionAccepted(uint64_t sender);
    // This machine's name as the online service knows it.
    std::string LocalName() const;

    std::unique_ptr<Online::Client> online_;
    std::vector<Online::CallbackHandle> callbacks_;
    bool steamReady_ = false;
    bool localIdValid_ = false;
    uint64_t hostSteamId_ = 0;
    uint64_t lobbyId_ = 0;
    uint64_t pendingLobbyId_ = 0;
    bool connecting_ = false;
    bool gameStarted_ = false;
    uint32_t bytesSentThisSecond_ = 0;
    uint32_t bytesReceivedThisSecond_ = 0;
    bool checkCommandLine_ = true;
    std::vector<uint64_t> startedClients_;
    std::vector<bool> startedServers_;
    bool serverStarts_ = false;
    int32_t gameStarts_ = 0;
    std::vector<std::string> sentChat_;
    std::vector<SentMessage> sent_;
    std::vector<SentBytes> sentBytes_;
    std::vector<SentHit> sentHits_;
    std::vector<SentSpawn> sentSpawns_;
    std::vector<SentDrop> sentDrops_;
    bool host_ = false;
    bool connected_ = false;
    uint32_t nextNetworkId_ = 1;
    uint64_t localSteamId_ = 0;
    std::vector<ClientRecord> clients_;
    int32_t boardRebuilds_ = 0;
    int32_t disconnects_ = 0;
    int32_t gameDescUpdates_ = 0;
    std::vector<ClientRecord> sentPlayerInfo_;
    mutable std::mutex creatureStatesLock_;
    std::vector<std::size_t> sentCreatureStates_;
};
