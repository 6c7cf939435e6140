// The plug-in that owns online play: it signs in to the online service (TESSALY_ONLINE; "off" or
// no service: online play is off, with one info line), keeps the client table (one record per
// player, this machine's own included), writes and reads the session packets (chat, player
// statistics and boards, game events, the game start, player information) through `Send`,
// checking that each packet comes from a machine allowed to send it and relaying the host's share
// to the other clients, and runs the lobbies: the host's lobby and its description, the lobby
// list, joins and the connection request and answer. On its own timer it pings the peers, drops
// silent ones and keeps traffic figures; it starts the network game, respawns players and writes
// and reads the replication packets. It also keeps the next network id, from which the game gives
// actors their network ids, and runs the voice chat (VoiceChat.h) with its push-to-talk.
// Registered under "NetworkManager" at priority 30; scripts reach it as "gNetwork". Main thread
// only, but for the creature batch, which the path task packs from its own thread.
#pragma once
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "game/ai/AIManager.h"
#include "platform/online/Callbacks.h"
#include "platform/online/FaultLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Online {
class Client;
}

namespace Tessaly {
class GUIMainMenu;
}

namespace Actions {
class ActionSet;
}

class AIController;
class BitStream;
class Character;
class SignInRetry;
class VoiceChat;
struct PathRequest;

class NetworkManager : public Tessaly::PluginNode {
    TESSALY_CLASS(NetworkManager)

public:
    NetworkManager();
    ~NetworkManager() override;

    // The network manager of the process; null when none exists.
    static NetworkManager* Instance();

    // One player of the session, this machine's own included; mirrored on every machine by packet 15.
    struct ClientInfo {
        std::string name{};
        // 0 new, 1 joined as a client, 2 hosting, 3 loading the level, 4 level loaded.
        int32_t loadState = 0;
        // Hero (creature type 96-104); 105 none in particular.
        int8_t heroId = 0;
        int8_t team = 0;
        // 0-2: tells equal heroes apart in deathmatch.
        int8_t variant = 0;
        float totalScore = 0.0f;
        // The record's key.
        uint64_t steamId = 0;
        // Network id of the player this one watches.
        int32_t watchedPlayer = 0;
        // The last ping-to-pong time in milliseconds; -1 not yet measured.
        int32_t latency = -1;
        // Seconds since the latest ping was sent; -1 when none is outstanding.
        float pingTimer = -1.0f;
        // Seconds since the first ping still unanswered was sent (the peer's silence); -1 when none.
        float silentFor = -1.0f;
        bool inGame = false;
    };
    // One lobby of the lobby list.
    struct LobbyEntry {
        std::string name{};
        uint64_t ownerId = 0;
        uint64_t lobbyId = 0;
        int32_t map = 0;
        int32_t mode = 0;
    };

    // Packet ids: the first byte of every peer packet (12 and 13 are none).
    enum Packet : uint8_t {
        CHAT_MESSAGE = 0, ACTOR_MOVEMENT, CREATURE_STATES, ACTION_STATE, HEALTH_CHANGE, DAMAGE, MAP_ACTOR_HIT,
        PLAYER_STAT, PLAYER_BOARD, SPAWN_CREATURE, GAME_EVENT, INIT_GAME, PICK_ITEM = 14, PLAYER_INFO, NOTICE,
        OBJECTIVE_SELECTION, PICKUPS_BOX, POWER_UP, ITEM_DROP, WEAPON_OBJECT, MESH_BULLET, REQUEST_CONNECTION,
        CONNECTION_ACCEPTED, DISCONNECT, PING, PONG
    };
    // Kinds of the game event packet (10); the others carry nothing.
    enum GameEvent : uint32_t {
        CLIENT_LOADED = 0, START_GAME = 1, PICKUP_TYPE = 2, SET_ENABLED = 3, CHANGE_HERO = 4, PLAYER_DISCONNECTED = 6,
        MISSION_END = 7, OBJECTIVE = 9, BODY_HEAT = 12, ACTION_MASK = 13, SHOW_ENDING = 14, WATCHING = 15,
        SURVIVAL_WAVE = 16, SURVIVAL_STATE = 17
    };
    // The largest packet sent or read; a larger incoming one is dropped.
    static constexpr uint32_t kPacketBufferSize = 32768;
    // Received names keep at most this many characters, chat lines this many.
    static constexpr std::size_t kMaxName = 63;
    static constexpr std::size_t kMaxChatLine = 255;
    // A table of this many records takes no further player.
    static constexpr std::size_t kMaxClients = 4;
    // Time a leaving machine gives its last packets to go out, in milliseconds.
    static constexpr int kFlushMilliseconds = 250;
    // Game packets read in one frame at most, and bytes: a flood of packets cannot hold a frame
    // (what is left waits for the next one). Four players send a few dozen packets a frame; the
    // byte bound is 32 of the largest packets.
    static constexpr int kPacketsPerFrame = 512;
    static constexpr uint32_t kBytesPerFrame = 32 * kPacketBufferSize;
    // Channels from this one on carry nothing of the game (0 game packets, 1 voice): what arrives
    // there is dropped each frame and counted as a fault.
    static constexpr int kFirstUnreadChannel = 2;

    // A valid account id: account type 1..10 (bits 52-55) and universe 1..5 (bits 56-63); type 1
    // also needs a non-zero account number (bits 0-31) and an instance (bits 32-51) of at most 2,
    // type 7 a non-zero account number and instance 0.
    static bool IsValidSteamId(uint64_t id);

    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override { SetPriority(30); }
    // The session's player name becomes the online persona name (or, when that is empty, USER);
    // scripts get the manager as "gNetwork".
    void onAllPluginsInit() override;
    // Sets the manager's script name.
    void Start() override;
    // Runs the online callbacks, times out a join left unanswered and reads the peer packets.
    void Update() override;
    // Ends any session and signs out of the online service.
    void Uninit() override;
    const char* GetTypeName() const override { return "NetworkManager"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

    bool IsHost() const { return host_; }
    bool IsConnected() const { return connected_; }
    // This machine decides the game's logic: hosting, or not connected.
    bool HasAuthority() const { return IsHost() || !IsConnected(); }
    // The host's account id (a client's session).
    uint64_t GetHostSteamID() const { return hostSteamId_; }
    void SetHostSteamID(uint64_t id) { hostSteamId_ = id; }
    // Leaves the network game (counted): signed in, tells the peers with packet 25 (flushed for at
    // most 250 ms), closes their sessions, leaves the lobby and empties the client table and the
    // lobby list; in any case neither host nor connected any more.
    void Disconnect();
    // Sends a packet on channel 0, reliably. Broadcast: the host sends to every client but
    // exceptId and itself, a connected client to its host, anyone else to nobody. Directed: to
    // exceptId unless it is this machine. Counts the bytes sent.
    void Send(const void* data, uint32_t length, uint64_t exceptId, bool broadcast);
    // Sends, in broadcast form, a packet of the id byte and the bytes of `stream` (flushed here),
    // while hosting or connected and once the game has started.
    void SendMessage(uint8_t id, BitStream& stream);
    // Reads one received packet from `sender`: drops it as the sender's fault when its id is
    // unhandled, its sender is not a machine of this session or it is a host-only packet (or
    // event) from a client; then the packet's reader runs. The host relays a client's game packet
    // to the other clients only once its reader has taken it whole without a fault; a client's
    // hit goes on as the host judged it (its own health figure), never as the client sent it.
    void Receive(uint64_t sender, const uint8_t* data, uint32_t length);
    // The frame timer the join time-out counts with (tests put it on a fixed step).
    Tessaly::Timer& GetTimer() { return timer_; }
    // A join left unanswered this long fails.
    static constexpr float kJoinSeconds = 30.0f;
    uint32_t GetBytesSentThisSecond() const { return bytesSentThisSecond_; }
    uint32_t GetBytesReceivedThisSecond() const { return bytesReceivedThisSecond_; }
    // Every byte read from the peers since the manager was made; never reset.
    uint64_t GetBytesReceived() const { return bytesReceived_; }
    int32_t GetDisconnectCount() const { return disconnects_; }
    // What the peers did wrong, counted per sender and kind.
    const Online::FaultLog& GetFaults() const { return faults_; }

    uint32_t GetNextNetworkID() const { return nextNetworkId_; }
    void SetNextNetworkID(uint32_t id) { nextNetworkId_ = id; }
    // The id for a new actor; the counter moves on by one.
    uint32_t TakeNextNetworkID() { return nextNetworkId_++; }
    // Keeps the counter past `id` (unsigned comparison; it never goes down); nothing for id 0.
    void RaisePast(uint32_t id);

    uint64_t GetLocalSteamID() const { return localSteamId_; }
    void SetLocalSteamID(uint64_t id) { localSteamId_ = id; }

    // The client table, in its order: this machine's record first, then those in the game, then
    // by ascending id.
    std::vector<ClientInfo>& GetClients() { return clients_; }
    const std::vector<ClientInfo>& GetClients() const { return clients_; }
    // The record of that id; null when none (or for id 0).
    ClientInfo* FindClient(uint64_t steamId);
    const ClientInfo* FindClient(uint64_t steamId) const;
    ClientInfo* GetLocalClient() { return FindClient(localSteamId_); }
    // Appends the record and sorts the table.
    void AddClient(const ClientInfo& client);
    void SortClients();
    // The player leaves: its player slots are reset (a live player runs its leaving action at
    // once), its record goes, and the host tells the clients with game event 6.
    void RemoveClient(uint64_t steamId);

    // The session packets' writers: each sends in broadcast form while hosting or connected.
    // Packet 0: a chat line.
    void SendChatMessage(const std::string& text);
    // Packet 7: a player's score (kind 0), combo kills (1) or ultra charge (2).
    void SendPlayerStat(int32_t networkId, uint8_t kind, float value);
    // Packet 8: where a player is spawned, with its owner, hero, lives and slot.
    void SendPlayerBoard(int32_t networkId, uint64_t steamId, int32_t heroId, int32_t team, int32_t variant,
                         const Tessaly::Vector3& position, uint32_t lives, uint32_t slot);
    // Packet 10: a game event.
    void SendGameEvent(uint32_t kind, uint64_t argument);
    // Packet 11: the game starts on the scene (the session's difficulty and map index go along).
    void InitGameSend(const std::string& sceneName);
    // Packet 15: a player's record.
    void SendPlayerInfo(const ClientInfo& client);
    // The host moves a record to the next (or previous) hero, in deathmatch first through the
    // hero's three variants, past the heroes other records hold (deathmatch: in the same variant;
    // other modes: on the same team), and sends the record. False, with the record as it was and
    // nothing sent, when a whole round finds every choice taken.
    bool ChangeHero(ClientInfo& client, bool next);

    // The action state of an actor: its running mask (the parameter words stay in the set).
    void SendActionState(int32_t actorId, const Actions::ActionSet& set, uint64_t runningMask);
    void SendActorMovement(int32_t actorId);

    // A health change (packet 4: the damage type, the hit angle in whole degrees, the weapon's
    // network id, -1 none) or a damage (packet 5: the weapon's network id and the hit direction).
    void SendHealthChange(int32_t actorId, int32_t damageType, uint16_t angle, int32_t weaponId, float damage,
                          float health);
    void SendDamage(int32_t actorId, int32_t weaponId, float directionX, float directionZ, float damage,
                    float health);

    // A creature the host announces to the peers (packet 9): its NetworkID, its spawner's as
    // owner, its type, place and heading in degrees.
    void SendSpawnCreature(int32_t networkId, int32_t owner, int32_t creatureType, float x, float z, float heading);

    // A pickup the host drops (packet 20): its NetworkID, item type, sub-type, amount and place.
    void SendItemDrop(int32_t networkId, int32_t itemType, int32_t subType, int32_t amount,
                      const Tessaly::Vector3& position);

    // Signs in to the online service TESSALY_ONLINE names, as the construction does; nothing when
    // already signed in. A refusal that asks to try again leaves online play waiting: Update signs
    // in again on its own (SignInRetry) until a sign-in is welcomed.
    void SignIn();
    // Online play waits for a sign-in the service asked to try again.
    bool IsSignInWaiting() const { return signInRetry_ != nullptr; }
    // The wait before the next sign-in while online play waits (it grows with each refusal); 0 when
    // online play does not wait.
    uint32_t GetSignInWaitMs() const;
    // What the online pages tell the player of online play, "" when all is well: that it waits for
    // the service, or that it plays with a key for this run only.
    const std::string& GetOnlineNotice() const { return onlineNotice_; }
    // Signed in to the online service with peer networking.
    bool IsSteamReady() const { return steamReady_; }
    bool IsLocalIdValid() const { return localIdValid_; }
    // The online client; null when online play is off.
    Online::Client* GetOnline() const { return online_.get(); }

    // The session's main menu; null when there is none.
    static Tessaly::GUIMainMenu* MainMenu();

    // Lobbies (NetworkLobby.cpp).
    // The lobby id of "+connect_lobby <id>" in a command line: the next blank-separated word, an id
    // as ParseId reads it. 0 when there is none or the word is not such a number.
    static uint64_t CommandLineLobby(const char* commandLine);
    // An id below 2^64 written as a decimal (digits only) or as "0x" and hexadecimal digits (the
    // form of the lobby lines in the log); 0 for any other text.
    static uint64_t ParseId(std::string_view text);
    // The first call only: joins (JoinGame) the lobby the raw command line names, if any.
    void CheckCommandLineJoin();
    // Becomes a client that will join `lobby` (0: none yet) and asks for the lobby list.
    void StartClient(uint64_t lobby);
    // Becomes the host of a new lobby (friends-only when private, else public, 5 members): true
    // once its creation is asked; false when not signed in.
    bool StartServer(bool privateLobby);
    // Leaves the current lobby and asks to join another; false when it has more than 3 members.
    bool JoinLobby(uint64_t lobby);
    // JoinLobby for a lobby id that is not 0 (the lobby list's join).
    bool TryJoinLobby(uint64_t lobby);
    // The full join of an invitation or command line: the main page, a client of `lobby`, the
    // "JoiningGame" popup, the join; only when the lobby has fewer than 4 members.
    void JoinGame(uint64_t lobby);
    // The "JoiningGame" popup's cancel: a client waiting for its host tells it and leaves.
    static void JoinCancelled();
    // A client's session with its host ended: back to the join page (from the lobby page) or the
    // main page, with the "HostDisconnected" popup.
    void HostDisconnected();
    // Asks for the lobby list (a new request replaces an outstanding one).
    void RequestLobbyList();
    // How many times the lobby list was asked for.
    int32_t GetLobbyListRequests() const { return lobbyListRequests_; }
    // The host rewrites its lobby's description: "dmode", "dcamp", "depi", "ddiff", "davail".
    void UpdateGameDesc();
    const std::vector<LobbyEntry>& GetLobbies() const { return lobbies_; }
    // The lobby this machine is in; 0 none.
    uint64_t GetLobbyId() const { return lobbyId_; }
    // A client that asked its host for a connection and waits for the answer.
    bool IsConnecting() const { return connecting_; }
    bool IsGameStarted() const { return gameStarted_; }

    // The game start (NetworkGameStart.cpp).
    // The host starts the network game: its lobby shows "ingame", its own record is loading and
    // sent, the table's size is kept as the players at start, packet 11 names the session's scene,
    // and the session loads the level. Nothing unless hosting.
    void StartGame();
    // Host, each GS_WAITING_FOR_GAME frame: once every record still in the table has loaded (or
    // 60 s after the start, without those still loading, which are removed), every player in the
    // game is spawned into the next slot in table order and announced with packet 8, then game
    // event 1 and GS_GAME.
    void StartCheck();
    // Host: the local player and each player in the game whose slot has no live player and may
    // respawn are spawned again and announced with packet 8.
    void RebuildPlayerBoards();
    // The local player's score, combo kills and ultra charge, each sent with packet 7 when it
    // changed since the last time.
    void SendPlayerStatistics();
    int32_t GetPlayersAtStart() const { return playersAtStart_; }
    // A start still waiting for players this long goes on without them.
    static constexpr float kLoadingSeconds = 60.0f;

    // The timed duties of Update (NetworkTimers.cpp), on the manager's own timer.
    // Lobby list, start check and statistics by game state; pings, silent peers and traffic.
    void UpdateTimers(int64_t delta);
    // A peer silent this long is dropped; pings go out this often.
    static constexpr float kSilenceSeconds = 30.0f;
    static constexpr float kPingSeconds = 2.0f;
    static constexpr float kLobbyListSeconds = 2.0f;
    int32_t GetAverageLatency() const { return averageLatency_; }
    uint32_t GetBytesSentPerSecond() const { return bytesSentPerSecond_; }
    uint32_t GetBytesReceivedPerSecond() const { return bytesReceivedPerSecond_; }
    uint32_t GetPeakBytesSent() const { return peakBytesSent_; }
    uint32_t GetPeakBytesReceived() const { return peakBytesReceived_; }

    // The AI creature batch (packet 2) of the path task's controllers and their paths: packed here
    // (any thread) and sent by the next update on the main thread while hosting a started game.
    void SendCreatureStates(const std::vector<AIManager::Entry>& batch);
    // The replication writers whose callers come with their own classes: a hit on a map actor
    // (packet 6: the amount and the damage's four further values), a pickup picked by a player
    // (packet 14) and a weapon's area effect (packet 21: the weapon's and the summoner's NetworkIDs,
    // -1 none, and the game-clock second it starts at).
    void SendMapActorHit(int32_t mapActorId, float amount, const float values[4]);
    void SendPickItem(int32_t pickupId, int32_t playerId, uint32_t word1, uint32_t word2);
    void SendWeaponObjectSpawn(int32_t weaponId, int32_t summonerId, float startTime, float x, float z);

    // Voice (NetworkVoice.cpp). The voice chat object: made by onAllPluginsInit, gone after Uninit.
    VoiceChat* GetVoice() const { return voice_.get(); }
    // Starts or stops recording this machine's voice (the talk key, the pad's left-stick button and
    // scripts' Talk).
    void Talk(bool talking);
    // The push-to-talk key is down: Control, or the first pad's left-stick button.
    bool IsTalkKeyHeld() const;

    // Script methods (NetworkScript.cpp); ids are decimal texts.
    Tessaly::SValue StartServer_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue StartClient_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue JoinGame_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Disconnect_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SendChatMessage_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue IsHost_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue IsConnected_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetClientCount_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetLobbyId_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetClientName_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue StartGame_f(int argc, Tessaly::SValue* argv);
    // The Steam id of the player slot's owner, as a decimal text ("0" for none).
    Tessaly::SValue GetSlotSteamId_f(int argc, Tessaly::SValue* argv);
    // The client record's latency in milliseconds; -1 unmeasured or for no such record.
    Tessaly::SValue GetLatency_f(int argc, Tessaly::SValue* argv);
    // The client record's Steam id; "0" for no such record.
    Tessaly::SValue GetClientSteamId_f(int argc, Tessaly::SValue* argv);
    // Talk(bool) starts or stops recording; IsTalking(id) answers VoiceChat::IsTalking.
    Tessaly::SValue Talk_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue IsTalking_f(int argc, Tessaly::SValue* argv);

private:
    // Online play starts with the client signed in: callbacks, the local id and the player's name.
    void SignedIn(std::unique_ptr<Online::Client> client);
    // While online play waits: the retry's turn, and online play starting once it signs in.
    void UpdateSignIn();
    // The player's name from the service (or USER) as the game's player name.
    void TakePlayerName();

    // In a network game: the voice chat's update, then push-to-talk: the Control key pressed this
    // frame or the first pad's left-stick button going down starts recording; the key released or
    // the button going up stops it.
    void UpdateVoice();
    // Starts the voice chat as this machine's sender, unless it is already started.
    void StartVoice();

    // A health change's weapon id when there is no weapon.
    static constexpr uint32_t kNoWeaponId = 0xFFFF;
    // The input kinds of a spawned player: this machine's, or a peer's.
    static constexpr int32_t kLocalCharacterKind = 4;
    static constexpr int32_t kRemoteCharacterKind = 5;

    // A peer this machine pings and watches for silence.
    bool Watched(const ClientInfo& client) const;
    // The host removes each watched peer silent for more than kSilenceSeconds; a client whose host
    // is silent leaves the session.
    void DropSilentPeers();
    // The second's traffic becomes the per-second figures and peaks; the latency ring takes the
    // mean of the measured peers.
    void TakeTrafficSecond();
    // Spawns a player of the game into a slot for the start or a respawn and announces it with
    // packet 8 (which names announcedLives); answers its network id.
    int32_t SpawnAnnounced(const ClientInfo& client, int32_t slot, const Tessaly::Vector3& position, int32_t lives,
                           int32_t announcedLives);
    // Where a record's player comes back: by the player it watches, the slot's last known place,
    // or the origin; a checkpoint outside the team modes.
    Tessaly::Vector3 RespawnPosition(const ClientInfo& client, int32_t slot) const;
    // The sender may send this packet to this machine.
    bool SenderAllowed(uint64_t sender, const uint8_t* data, uint32_t length) const;
    // Host: why a client's game packet names what that client may not change (another player's
    // character or statistics, a hit that heals, a power-up for players out of its reach), or
    // null when it may (NetworkSenderRules.cpp).
    const char* ClientMayNotChange(uint64_t sender, const uint8_t* data, uint32_t length) const;
    // The player character of the slot the sender owns, when it has that network id.
    bool OwnsCharacter(uint64_t sender, int32_t networkId) const;
    // A power-up's slot mask from that client names its own live player and players within reach.
    bool PowerUpInReach(uint64_t sender, uint32_t mask) const;
    // The user is a member of this machine's lobby.
    bool InLobby(uint64_t user) const;
    // Reads the game packets of this frame, up to kPacketsPerFrame and kBytesPerFrame.
    void ReadPackets();
    // Drops what waits on the channels the game does not read.
    void DrainUnreadChannels();
    // The fault of a packet shorter than its fields.
    static constexpr const char* kShortPacket = "packets shorter than their fields";
    // Notes a fault of the packet being read (its sender is reading_) in faults_.
    void PeerFault(const char* kind, const std::string& detail);
    // True, noting the fault, when a field of the packet being read was read past its end (it came
    // as zeros): a reader asks before it applies anything, so a packet shorter than its fields
    // changes nothing.
    bool CutShort(const BitStream& stream);
    // The reader of a session packet (NetworkPackets.cpp).
    void ReadPacket(uint64_t sender, const uint8_t* data, uint32_t length);
    void ReadChat(BitStream& stream);
    void ReadPlayerStat(BitStream& stream);
    void ReadPlayerBoard(BitStream& stream);
    void ReadGameEvent(uint64_t sender, BitStream& stream);
    // Game events 2, 3, 12 and 13: the named actor takes the event (NetworkActorEvents.cpp).
    // Answers the fault when the event's value is outside its table or no number (nothing is
    // applied then), else null.
    static const char* ApplyActorEvent(uint32_t kind, uint64_t argument);
    void ReadInitGame(BitStream& stream);
    void ReadPlayerInfo(BitStream& stream);
    // The replication readers (NetworkReplicationReaders.cpp, NetworkCreatureStates.cpp).
    void ReadReplication(uint64_t sender, uint8_t id, BitStream& stream, const uint8_t* data, uint32_t length);
    // A spawn, drop or board names a network id a registered actor holds (it would take the id
    // from that actor): counted as the sender's fault. Id 0 names no actor.
    bool IdInUse(int32_t networkId, const char* fault);
    void ReadActorMovement(BitStream& stream);
    void ReadActionState(BitStream& stream);
    void ReadHealthChange(BitStream& stream);
    void ReadDamage(BitStream& stream);
    // Packets 4 and 5 as their writers pack them; weaponField is the packet's own field (packet 4:
    // 16 bits, kNoWeaponId none).
    static BitStream HealthChangePacket(int32_t actorId, uint32_t damageType, uint32_t angle, uint32_t weaponField,
                                        float damage, float health);
    static BitStream DamagePacket(int32_t actorId, float heading, uint32_t weaponId, float damage, float health);
    // Host: a client's hit (packet 4 or 5 written with the host's health after it) goes to the
    // other clients; the sender, whose own figure (`claimed`) differed, gets the host's health in a
    // health change of no damage.
    void AnswerClientHit(BitStream& judged, int32_t actorId, float claimed, float health);
    // The health a hit leaves the character with: the host's own figure less the damage (a
    // client's health figure is never taken), on a client the host's figure as sent.
    float HealthAfter(const Character& character, float damage, float sent) const;
    void ReadMapActorHit(BitStream& stream);
    void ReadSpawnCreature(BitStream& stream);
    void ReadPickItem(BitStream& stream);
    void ReadNotice(BitStream& stream);
    void ReadObjectiveSelection(BitStream& stream);
    void ReadPickupsBox(BitStream& stream);
    void ReadPowerUp(BitStream& stream);
    void ReadItemDrop(BitStream& stream);
    void ReadWeaponObject(BitStream& stream);
    void ReadMeshBullet(uint64_t sender, const uint8_t* data, uint32_t length);
    // One creature of packet 2 as read.
    struct CreatureEntry {
        int32_t id = 0;
        float x = 0.0f, z = 0.0f;
        uint32_t state = 0;
        uint32_t startCell = 0, goalCell = 0;
        int32_t targetId = 0;
        Tessaly::Vector2 point{0.0f, 0.0f};
        uint32_t behavior = 0;
    };
    void WriteCreatureEntry(BitStream& stream, AIController& controller, const PathRequest* path);
    // Reads an entry (its words into behaviorWords_); false when its word count runs past the packet.
    bool ReadCreatureEntry(BitStream& stream, CreatureEntry& entry);
    void ReadCreatureStates(BitStream& stream);
    void ApplyCreatureEntry(const CreatureEntry& entry);
    // A path between the cells unless the controller's settled path already joins them.
    void FollowPath(AIController& controller, uint32_t startCell, uint32_t goalCell);
    void SendPendingCreatureStates();
    // Sends a replication packet once the game has started.
    void SendReplication(BitStream& stream);
    void ReadConnectionPacket(uint64_t sender, uint8_t id);
    // The sender's persona name, "unknown" when it has none.
    std::string PeerName(uint64_t sender) const;
    // A writer of the packet `id` over the one send buffer every writer fills (main thread only).
    static BitStream PacketWriter(uint8_t id);
    // Sends a packet of the writer's bytes in broadcast form (hosting or connected only).
    void SendPacket(BitStream& stream);
    void OnSessionFailed(uint64_t remote);
    void OnSessionRequest(uint64_t remote);
    void OnLobbyCreated(uint64_t lobby);
    void OnLobbyEnter(uint64_t lobby, uint32_t response);
    void OnLobbyList(uint32_t count);
    // The lobby of the join could not be entered: left, with the "ConnectionFailed" popup.
    void JoinFailed();
    // Leaves the current lobby (made not joinable first by its host).
    void LobbyLogout();
    void AcceptConnection(uint64_t sender);
    void ConnectionAccepted(uint64_t sender);
    // This machine's name as the online service knows it.
    std::string LocalName() const;
    // The record this machine starts with: the session's name and saved total score.
    ClientInfo LocalRecord(int32_t loadState, int8_t team) const;

    std::unique_ptr<Online::Client> online_;
    // The sign-in tried again while online play waits; null otherwise.
    std::unique_ptr<SignInRetry> signInRetry_;
    std::string onlineNotice_;
    // The key file's trouble (a key for this run only), kept in the notice whatever else it says.
    std::string identityNotice_;
    std::vector<Online::CallbackHandle> callbacks_;
    Online::CallResult<Online::LobbyMatchList> lobbyList_;
    std::vector<ClientInfo> clients_;
    bool host_ = false;
    bool connected_ = false;
    bool connecting_ = false;
    bool steamReady_ = false;
    bool localIdValid_ = false;
    uint64_t localSteamId_ = 0;
    uint64_t lobbyId_ = 0;
    uint64_t pendingLobbyId_ = 0;
    bool checkCommandLine_ = true;
    uint64_t hostSteamId_ = 0;
    uint32_t bytesSentThisSecond_ = 0;
    uint32_t bytesReceivedThisSecond_ = 0;
    uint64_t bytesReceived_ = 0;
    // Microseconds a client has waited for its host's answer.
    uint64_t joinTimer_ = 0;
    // The manager's own frame delta.
    Tessaly::Timer timer_;
    bool gameStarted_ = false;
    std::vector<LobbyEntry> lobbies_;
    uint32_t nextNetworkId_ = 1;
    // Microseconds on the manager's timer since each duty last ran.
    uint64_t lobbyListTimer_ = 0;
    uint64_t pingTimer_ = 0;
    uint64_t playerStatsTimer_ = 0;
    uint64_t statsTimer_ = 0;
    // Microseconds since the host started the game.
    uint64_t startTimer_ = 0;
    int32_t averageLatency_ = 0;
    int32_t latencySamples_[4] = {};
    int32_t latencySampleIndex_ = 0;
    uint32_t bytesSentPerSecond_ = 0;
    uint32_t bytesReceivedPerSecond_ = 0;
    uint32_t peakBytesSent_ = 0;
    uint32_t peakBytesReceived_ = 0;
    int32_t playersAtStart_ = 0;
    float lastSentScore_ = 0.0f;
    float lastSentComboKills_ = 0.0f;
    float lastSentUltraCharge_ = 0.0f;
    int32_t disconnects_ = 0;
    Online::FaultLog faults_{"Network"};
    // The sender of the packet being read.
    uint64_t reading_ = 0;
    // A fault was noted while reading the packet: the host does not relay it.
    bool readFaulted_ = false;
    int32_t lobbyListRequests_ = 0;
    std::mutex creatureStatesLock_;
    // The packed creature batch waiting for the main thread, and its length (0: none waits).
    std::vector<uint8_t> creatureBatch_ = std::vector<uint8_t>(kPacketBufferSize);
    uint32_t creatureBatchLength_ = 0;
    // One behaviour's words, written or read (kept to spare allocations).
    std::vector<uint32_t> behaviorWords_;
    std::unique_ptr<VoiceChat> voice_;
    // The first pad's left-stick button at the last voice step.
    bool talkPadDown_ = false;
};
