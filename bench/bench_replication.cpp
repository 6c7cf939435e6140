// The replication packets on the sample level "mission", in the program's own tree on the recording
// device (driven clock), over an online service in the process:
// (a) one host frame of the writers: the movement (packet 1) and action state (packet 3) of four
//     players and the AI batch (packet 2) of 200 sample creatures, packed for the session;
// (b) one client frame of the readers applying those packets, as the host sent them, to players
//     and creatures of the same network ids;
// against a plain loop packing the same fields into a byte buffer with shifts and unpacking them
// into the same fields. The host plays alone while it is measured (its packets go to nobody); a
// test peer sits in its table for one frame to receive them, and then hosts the session the
// manager joins as a client for (b). CPU time of the main thread. Prints the ratio of (a) + (b) over
// the plain loop last (goal: at most 3, a guess); exit code 1 above it, when a frame after the
// first allocates or when the host's packets do not all arrive. Run from the build folder (it
// reads base/).
//
// The plain loop finds each entry's character by its network id under a lock and checks the
// creature batch against the packet's size before applying it, as the readers must (PlainLoop).
// The readers' leaf profile (perf record, 6,000 frames): the registry look-up by id with its lock
// (Map::GetGameActor, ICriticalSection::Lock and Unlock, the mutex) and the casts of what it found
// (__dynamic_cast, since replaced by GameActor::ToCharacter) above the bit stream's reads
// (BitStream::ReadBits 1 %, ReadCreatureEntry 0.7 % of all samples).
#include "bench/AllocationCounter.h"
#include "bench/BenchFolder.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/ShiftPacker.h"
#include "bench/ThreadSeconds.h"

#include "game/actions/ActionSet.h"
#include "game/ai/AIController.h"
#include "game/ai/IBehavior.h"
#include "game/characters/Character.h"
#include "platform/online/Client.h"
#include "platform/online/Service.h"
#include "platform/Environment.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kCreatures = 200;
constexpr int32_t kFirstCreatureId = 2000;
const int kFrames = BenchShort::Count(600, 10);
constexpr double kStep = 1.0 / 60.0;
constexpr double kGoal = 3.0;
constexpr int32_t kCreatureType = 5;
constexpr uint32_t kMissionMap = 3;
constexpr const char* kMission = "mission";
constexpr float kTwoPi = 6.2831853f;

using Packet = std::vector<uint8_t>;

// The test peer: a client of the same service that stands for the other machine.
class Peer {
public:
    bool SignIn(uint16_t port)
    {
        std::string reason;
        if (client_.Init("127.0.0.1", port, "peer", reason) != Online::Client::InitResult::SignedIn)
            return false;
        handles_.push_back(client_.Register<Online::P2PSessionRequest>(
            [this](const Online::P2PSessionRequest& request) { client_.Networking()->AcceptP2PSessionWithUser(request.remote); }));
        handles_.push_back(
            client_.Register<Online::LobbyCreated>([this](const Online::LobbyCreated& made) { lobby_ = made.lobby; }));
        return true;
    }
    uint64_t Id() { return client_.User()->GetSteamID(); }
    uint64_t Lobby() const { return lobby_; }
    void CreateLobby() { client_.Matchmaking()->CreateLobby(2, 5); }
    void JoinLobby(uint64_t lobby) { client_.Matchmaking()->JoinLobby(lobby); }
    void Send(uint64_t to, const Packet& bytes)
    {
        client_.Networking()->SendP2PPacket(to, bytes.data(), uint32_t(bytes.size()), 2, 0);
    }
    // Runs the peer's callbacks and moves what has arrived into its inbox.
    void Pump()
    {
        client_.RunCallbacks();
        uint32_t size = 0;
        while (client_.Networking()->IsP2PPacketAvailable(&size, 0)) {
            Packet packet(size);
            uint64_t sender = 0;
            client_.Networking()->ReadP2PPacket(packet.data(), size, &size, &sender, 0);
            if (!packet.empty())
                inbox.push_back(std::move(packet));
        }
    }
    void Shutdown()
    {
        handles_.clear();
        client_.Shutdown();
    }

    std::vector<Packet> inbox;

private:
    Online::Client client_;
    std::vector<Online::CallbackHandle> handles_;
    uint64_t lobby_ = 0;
};

// Frames that take no time, with the peer's mail, until the condition holds.
template <typename Condition>
bool Settle(Plugins* root, Peer& peer, Condition condition)
{
    return FramesUntil(root, 0.0, [&] {
        peer.Pump();
        return condition();
    });
}

// The packets the peer received up to (and without) the manager's pong to a ping it sends now, in
// `received`; false when no pong came.
bool ReceivedUntilPong(Plugins* root, Peer& peer, uint64_t manager, std::vector<Packet>& received)
{
    peer.inbox.clear();
    peer.Send(manager, {NetworkManager::PING});
    std::size_t pong = 0;
    const bool answered = Settle(root, peer, [&] {
        for (; pong < peer.inbox.size(); ++pong)
            if (peer.inbox[pong] == Packet{NetworkManager::PONG})
                return true;
        return false;
    });
    received.assign(peer.inbox.begin(), peer.inbox.begin() + std::ptrdiff_t(answered ? pong : 0));
    return answered;
}

void AppendWord(Packet& packet, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        packet.push_back(uint8_t(word >> (8 * i)));
}

// The actors both frames work on: four players and the creatures.
struct Actors {
    std::vector<Character*> players;
    std::vector<Character*> creatures;
    std::vector<AIManager::Entry> batch;
};

Tessaly::Vector3 PlayerPlace(int slot)
{
    return {-6.0f + 4.0f * float(slot), 0.0f, -4.0f};
}

// The creatures of type 5 in a grid (network ids from kFirstCreatureId), and the AI batch of those
// with a controller.
void MakeCreatures(Plugins* root, Game& game, Actors& actors)
{
    for (int i = 0; i < kCreatures; ++i) {
        const float x = -28.0f + float(i % 20) * 3.0f;
        const float z = 2.0f + float(i / 20) * 3.0f;
        if (Character* made = game.SpawnCreatureOrTurret(x, z, 0.0f, kCreatureType, kFirstCreatureId + i, 0))
            actors.creatures.push_back(made);
    }
    for (int f = 0; f < 10; ++f)
        Frame(root, kStep);
    for (Character* creature : actors.creatures)
        if (AIController* controller = creature->GetAIController())
            actors.batch.push_back({controller, nullptr});
}

// The host's writers of one frame.
void HostWriters(NetworkManager& network, const Actors& actors)
{
    for (Character* player : actors.players) {
        network.SendActorMovement(player->NetworkID);
        const Actions::ActionSet& set = player->GetActionSet();
        network.SendActionState(player->NetworkID, set, set.m_runningMask);
    }
    network.SendCreatureStates(actors.batch);
}

// The same fields packed with shifts into one buffer and unpacked into the same fields.
// What it does because the readers must: it finds each entry's character by the network id the
// packet carries, in a map shared with other threads (under a lock, as spawns register from the
// loaders), and checks that the whole creature batch fits the packet before applying any entry (a
// peer's count is not trusted). The host's movement writer finds its player by id as well.
struct PlainLoop {
    uint8_t buffer[NetworkManager::kPacketBufferSize] = {};
    std::vector<uint32_t> words;
    std::map<int32_t, Character*> byId;
    std::mutex lock;

    void Index(const Actors& actors)
    {
        for (Character* character : actors.players)
            byId[character->NetworkID] = character;
        for (Character* character : actors.creatures)
            byId[character->NetworkID] = character;
    }
    Character* Find(uint64_t id)
    {
        std::lock_guard<std::mutex> held(lock);
        const auto found = byId.find(int32_t(id));
        return found == byId.end() ? nullptr : found->second;
    }
    // The creature batch at `in` fits the `size` bytes: every entry's words within the packet.
    static bool BatchFits(ShiftPacker in, int size)
    {
        const int64_t bits = int64_t(size) * 8;
        int64_t at = in.BitsRead();
        const uint64_t count = in.Get(32);
        at += 32;
        for (uint64_t i = 0; i < count; ++i) {
            in.Get(16);
            in.Get(12);
            in.Get(12);
            in.Get(32);
            in.Get(32);
            const uint64_t words = in.Get(32);
            at += 136;
            if (at + int64_t(words) * 32 > bits)
                return false;
            for (uint64_t w = 0; w < words; ++w)
                in.Get(32);
            at += int64_t(words) * 32;
        }
        return true;
    }

    void Run(const Actors& actors)
    {
        ShiftPacker out(buffer, int(sizeof buffer));
        for (Character* listed : actors.players) {
            Character* player = Find(uint64_t(listed->NetworkID));
            const Actions::ActionSet& set = player->GetActionSet();
            const float heading = std::atan2(set.m_moveDirection.y, set.m_moveDirection.x);
            out.Put(uint32_t(player->NetworkID), 16);
            out.Put(uint32_t((heading < 0.0f ? heading + kTwoPi : heading) / kTwoPi * 255.0f + 0.5f), 8);
            out.Put(0, 1);
            out.Put(Quantise12(player->Pos.x), 12);
            out.Put(Quantise12(player->Pos.z), 12);
            out.Put(uint32_t(player->NetworkID), 16);
            out.Put(set.m_runningMask, 32);
            out.Put(set.m_runningMask >> 32, 32);
            for (int32_t id = 0; id < Actions::kActionCount; ++id) {
                if ((set.m_runningMask >> id & 1u) == 0)
                    continue;
                const Actions::Action* action = set.FindRunning(id);
                const uint32_t a = action ? action->m_params[0] : 0u, b = action ? action->m_params[1] : 0u;
                out.Put(a != 0 || b != 0, 1);
                if (a != 0 || b != 0) {
                    out.Put(a, 32);
                    out.Put(b, 32);
                }
            }
        }
        out.Put(actors.batch.size(), 32);
        for (const AIManager::Entry& entry : actors.batch) {
            const Character& owner = *entry.controller->GetOwner();
            out.Put(uint32_t(owner.NetworkID), 16);
            out.Put(Quantise12(owner.Pos.x), 12);
            out.Put(Quantise12(owner.Pos.z), 12);
            out.Put(uint32_t(entry.controller->GetTargets().mode) & 0x3FFFFFFFu, 32);
            const IBehavior* top = entry.controller->GetTopBehavior();
            out.Put(top ? uint32_t(top->GetRegistryIndex()) : 0xFFFFFFFFu, 32);
            words.clear();
            if (top)
                top->WriteState(words);
            out.Put(words.size(), 32);
            for (uint32_t word : words)
                out.Put(word, 32);
        }
        out.Finish();

        const int size = out.Size();
        ShiftPacker in(buffer, size);
        for (std::size_t p = 0; p < actors.players.size(); ++p) {
            Character* player = Find(in.Get(16));
            Actions::ActionSet& set = player->GetActionSet();
            const float heading = float(in.Get(8)) / 255.0f * kTwoPi;
            set.m_remoteMoveDirection = {std::cos(heading), std::sin(heading)};
            set.m_remoteFacingDirection = in.Get(1) ? set.m_remoteFacingDirection : set.m_remoteMoveDirection;
            const float x = Unquantise12(in.Get(12));
            player->SetNetworkPosition({x, Unquantise12(in.Get(12))});
            in.Get(16);
            const uint64_t low = in.Get(32);
            set.m_remoteMask = low | in.Get(32) << 32;
            for (int32_t id = 0; id < Actions::kActionCount; ++id) {
                if ((set.m_remoteMask >> id & 1u) != 0 && in.Get(1) != 0) {
                    words.resize(2);
                    words[0] = uint32_t(in.Get(32));
                    words[1] = uint32_t(in.Get(32));
                }
            }
        }
        if (!BatchFits(in, size))
            return;
        const uint64_t count = in.Get(32);
        for (uint64_t i = 0; i < count; ++i) {
            Character& owner = *Find(in.Get(16));
            const float x = Unquantise12(in.Get(12));
            owner.SetNetworkPosition({x, Unquantise12(in.Get(12))});
            in.Get(32);
            in.Get(32);
            words.resize(in.Get(32));
            for (uint32_t& word : words)
                word = uint32_t(in.Get(32));
        }
    }
};

// Hosting alone on "mission", with the four players and the creatures: false when any is missing.
bool HostTheMission(Plugins* root, Game& game, NetworkManager& network, Peer& peer, Actors& actors)
{
    if (!network.StartServer(false) || !Settle(root, peer, [&] { return network.GetLobbyId() != 0; }))
        return false;
    game.GameMode = 0;
    game.SetCurrentMapIndex(int32_t(kMissionMap));
    game.SetSceneName(kMission);
    network.StartGame();
    if (!FramesUntil(root, 0.02, [&] { return game.GetState() == GS_GAME; }))
        return false;
    for (Player* player : ProgramTree::FourPlayers(root, game, &PlayerPlace))
        actors.players.push_back(player);
    MakeCreatures(root, game, actors);
    return actors.players.size() == 4 && actors.creatures.size() == std::size_t(kCreatures) && !actors.batch.empty();
}

// The peer joins the host's lobby and sits in its table for one frame of the writers and receives
// their packets; none when the host does not answer its ping.
std::vector<Packet> CaptureHostPackets(Plugins* root, NetworkManager& network, Peer& peer, const Actors& actors)
{
    // As a client does: the host accepts the session of a member of its lobby only, and drops the
    // packets of anyone else with their session (a ping sent before would never be answered).
    peer.JoinLobby(network.GetLobbyId());
    Online::Matchmaking* lobbies = network.GetOnline()->Matchmaking();
    if (!Settle(root, peer, [&] { return lobbies->GetNumLobbyMembers(network.GetLobbyId()) == 2; }))
        return {};
    network.AddClient({.name = "peer", .loadState = 4, .steamId = peer.Id()});
    std::vector<Packet> received;
    if (!ReceivedUntilPong(root, peer, network.GetLocalSteamID(), received))
        return {};
    HostWriters(network, actors);
    // The creature batch goes out with the manager's next update.
    Frame(root, 0.0);
    if (!ReceivedUntilPong(root, peer, network.GetLocalSteamID(), received))
        return {};
    // The game's own frames send the players' movement and action states too, in the same form:
    // each player's last of each kind is kept, with the creature batch.
    std::map<std::pair<uint8_t, uint32_t>, Packet> latest;
    for (Packet& packet : received) {
        const uint8_t id = packet[0];
        if (id == NetworkManager::CREATURE_STATES)
            latest[{id, 0u}] = std::move(packet);
        else if ((id == NetworkManager::ACTOR_MOVEMENT || id == NetworkManager::ACTION_STATE) && packet.size() > 2)
            latest[{id, uint32_t(packet[1] | packet[2] << 8)}] = std::move(packet);
    }
    network.RemoveClient(peer.Id());
    std::vector<Packet> replication;
    for (auto& [key, packet] : latest)
        replication.push_back(std::move(packet));
    return replication;
}

// The manager leaves its lobby and joins the peer's as a client; the peer starts the game on
// "mission"; players and creatures of the host's network ids are made again in the new level.
bool JoinThePeersMission(Plugins* root, Game& game, NetworkManager& network, Peer& peer, Actors& actors)
{
    std::vector<int32_t> playerIds;
    for (Character* player : actors.players)
        playerIds.push_back(player->NetworkID);
    network.Disconnect();
    peer.CreateLobby();
    if (!Settle(root, peer, [&] { return peer.Lobby() != 0; }))
        return false;
    network.StartClient(0);
    if (!network.JoinLobby(peer.Lobby()))
        return false;
    peer.inbox.clear();
    const bool connected = Settle(root, peer, [&] {
        for (const Packet& packet : peer.inbox)
            if (packet == Packet{NetworkManager::REQUEST_CONNECTION})
                peer.Send(network.GetLocalSteamID(), {NetworkManager::CONNECTION_ACCEPTED});
        peer.inbox.clear();
        return network.IsConnected();
    });
    if (!connected)
        return false;
    Packet start = {NetworkManager::INIT_GAME};
    for (uint32_t word : {1u, kMissionMap, uint32_t(std::string(kMission).size())})
        AppendWord(start, word);
    start.insert(start.end(), kMission, kMission + std::string(kMission).size());
    peer.Send(network.GetLocalSteamID(), start);
    if (!FramesUntil(root, 0.02, [&] {
            peer.Pump();
            return game.GetState() == GS_WAITING_FOR_GAME;
        }))
        return false;
    Packet started = {NetworkManager::GAME_EVENT};
    AppendWord(started, NetworkManager::START_GAME);
    AppendWord(started, 0);
    AppendWord(started, 0);
    peer.Send(network.GetLocalSteamID(), started);
    if (!Settle(root, peer, [&] { return game.GetState() == GS_GAME; }))
        return false;
    actors = Actors();
    for (int slot = 0; slot < 4; ++slot) {
        SpawnData data;
        data.networkId = playerIds[std::size_t(slot)];
        data.inputDevice = 5;
        const Tessaly::Vector3 at = PlayerPlace(slot);
        data.position[0] = at.x;
        data.position[2] = at.z;
        game.SpawnPlayer(slot, data);
        if (Player* player = game.GetSlot(slot).GetPlayer())
            actors.players.push_back(player);
    }
    MakeCreatures(root, game, actors);
    return actors.players.size() == 4 && actors.creatures.size() == std::size_t(kCreatures);
}

// Runs `work` once a frame for kFrames frames; answers its CPU seconds and adds the allocations of
// every frame after the first.
template <typename Work>
double Measure(Work&& work, long& allocations)
{
    double seconds = 0.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        const double start = ThreadSeconds();
        const long made = CountAllocations(work);
        seconds += ThreadSeconds() - start;
        if (frame > 0)
            allocations += made;
    }
    return seconds;
}

} // namespace

int main()
{
    const std::string folder = MakeBenchFolder("tessaly-bench-online-");
    if (folder.empty())
        ProgramTree::Fail("no temporary folder for the online service: nothing measured");
    Online::Service service(folder);
    std::string error;
    if (!service.Start(0, error))
        ProgramTree::Fail(("the online service did not start (" + error + "): nothing measured").c_str());
    platform::OverrideEnvironment("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service.Port()));
    platform::OverrideEnvironment("TESSALY_ONLINE_USER", "host");
    platform::gpu::SetRenderDeviceFactory(&RecordingRenderer::MakeDevice);
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    NetworkManager* network = NetworkManager::Instance();
    Peer peer;
    int status = 1;
    Actors actors;
    if (game && network && network->IsSteamReady() && peer.SignIn(service.Port()) &&
        ProgramTree::StartScriptRan(root) && HostTheMission(root, *game, *network, peer, actors)) {
        const std::vector<Packet> packets = CaptureHostPackets(root, *network, peer, actors);
        long allocations = 0;
        const double writers = Measure([&] { HostWriters(*network, actors); }, allocations);
        // The plain loop packs and unpacks the host's actors' fields in one go.
        PlainLoop loop;
        loop.Index(actors);
        const double plain = Measure([&] { loop.Run(actors); }, allocations);
        if (packets.size() == 9 && JoinThePeersMission(root, *game, *network, peer, actors)) {
            const uint64_t host = peer.Id();
            const double readers = Measure(
                [&] {
                    for (const Packet& packet : packets)
                        network->Receive(host, packet.data(), uint32_t(packet.size()));
                },
                allocations);
            std::size_t bytes = 0;
            for (const Packet& packet : packets)
                bytes += packet.size();
            std::printf("%zu players, %zu creatures in the batch, %zu packets of %zu bytes; host writers %.3f ms a "
                        "frame, client readers %.3f ms a frame; plain loop %.3f ms a frame; allocations after the "
                        "first frame %ld\n",
                        actors.players.size(), actors.batch.size(), packets.size(), bytes, writers * 1e3 / kFrames,
                        readers * 1e3 / kFrames, plain * 1e3 / kFrames, allocations);
            status = ReportRatioGoal("writers and readers / plain loop", (writers + readers) / plain, kGoal);
            if (allocations != 0)
                status = 1;
        } else {
            std::printf("the host's %zu packets (of 9) or the client's session did not come\n", packets.size());
        }
    } else {
        std::printf("the host's mission with four players and %d creatures could not be made\n", kCreatures);
    }
    peer.Shutdown();
    ProgramTree::Stop(root);
    service.Stop();
    RemoveBenchFolder(folder);
    return status;
}
