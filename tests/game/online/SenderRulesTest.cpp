// The host takes from each client only what that client may change: its own player's movement,
// actions and statistics, hits that do not heal, power-ups within its reach; and every float a
// peer sends is finite and in its range before it is used. A refused packet is neither applied
// nor relayed, and is counted for its sender, with one log line however often it comes. A hit's
// health is the host's own figure less the damage, never the one the client sent.
#include "game/online/BitStream.h"
#include "game/players/Player.h"
#include "tests/game/online/NetworkPlayFixture.h"
#include "tests/support/LogCapture.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

namespace {

class SenderRules : public NetworkPlay {
protected:
    // The host runs a game with two clients, "peer" and "watcher" (in slots 1 and 2, by their ids).
    void StartPlaying()
    {
        Host();
        peer = Seat("peer");
        watcher = Seat("watcher");
        game->SetSceneName("test");
        network->StartGame();
        ASSERT_TRUE(LoadUntil([&] { return game->GetState() == GS_WAITING_FOR_GAME; }));
        Packet loaded = {NetworkManager::GAME_EVENT};
        Words(loaded, {NetworkManager::CLIENT_LOADED, 0, 0});
        Deliver(peer, loaded);
        Deliver(watcher, loaded);
        ASSERT_TRUE(PlayUntil([&] { return game->GetState() == GS_GAME; }, 1.0 / 60.0));
        for (int slot = 0; slot < 3; ++slot)
            ASSERT_NE(game->GetSlot(slot).GetPlayer(), nullptr) << slot;
        own = game->GetSlot(1).steamId == Id(peer) ? 1 : 2;
        other = 3 - own;
        ASSERT_EQ(game->GetSlot(own).steamId, Id(peer));
        Received(watcher);
    }
    Player& PlayerIn(int slot) { return *game->GetSlot(slot).GetPlayer(); }
    int32_t IdOf(int slot) { return PlayerIn(slot).NetworkID; }
    static Packet Stat(int32_t networkId, uint8_t kind, float value)
    {
        return Write(NetworkManager::PLAYER_STAT, [&](BitStream& s) {
            s.WriteBits(uint32_t(networkId), 16);
            s.WriteBits(kind, 8);
            s.WriteFloat(value);
        });
    }
    static Packet Health(int32_t networkId, float damage, float health)
    {
        return Write(NetworkManager::HEALTH_CHANGE, [&](BitStream& s) {
            s.WriteBits(uint32_t(networkId), 16);
            s.WriteBits(0, 16);
            s.WriteBits(0, 16);
            s.WriteBits(0xFFFF, 16);
            s.WriteFloat(damage);
            s.WriteFloat(health);
        });
    }
    static Packet Damage(int32_t networkId, float damage, float health)
    {
        return Write(NetworkManager::DAMAGE, [&](BitStream& s) {
            s.WriteBits(uint32_t(networkId), 16);
            s.WriteAngle(1.0f);
            s.WriteUInt32(0xFFFFFFFFu);
            s.WriteFloat(damage);
            s.WriteFloat(health);
        });
    }
    // Game event 12: the character's body heat, the float's bits in the argument's high half.
    static Packet BodyHeat(int32_t networkId, float heat)
    {
        Packet packet = {NetworkManager::GAME_EVENT};
        Words(packet, {NetworkManager::BODY_HEAT, uint32_t(networkId), std::bit_cast<uint32_t>(heat)});
        return packet;
    }
    static Packet PowerUp(uint32_t mask)
    {
        return Write(NetworkManager::POWER_UP, [&](BitStream& s) {
            s.WriteUInt32(0);
            s.WriteBits(mask, 8);
        });
    }
    // How many of the fault kinds were counted for the peer.
    uint64_t Faults(const char* kind) { return network->GetFaults().Count(Id(peer), kind); }
    // What a client's packet may change on the host: the players' boards, characters and power-ups,
    // and the table's records.
    std::string State()
    {
        std::ostringstream out;
        for (int slot = 0; slot < 3; ++slot) {
            const PlayerSlot& board = game->GetSlot(slot);
            Player& player = PlayerIn(slot);
            out << "slot " << slot << ": score " << board.score << ", kills " << board.kills << ", ultra "
                << board.ultraCharge << ", health " << player.Health << ", heat " << player.BodyHeat
                << ", power-ups " << player.GetPowerUpMask() << "/" << player.GetActivePowerUps().size()
                << ", moved " << player.HasNetworkPosition() << ", actions " << player.GetActionSet().m_remoteMask
                << "\n";
        }
        for (const NetworkManager::ClientInfo& client : network->GetClients())
            out << "client " << client.name << ": hero " << int(client.heroId) << ", team " << int(client.team)
                << ", variant " << int(client.variant) << ", load " << client.loadState << ", score "
                << client.totalScore << ", in game " << client.inGame << "\n";
        return out.str();
    }
    // The peer's player information naming hero.
    Packet Info(int32_t hero)
    {
        return Write(NetworkManager::PLAYER_INFO, [&](BitStream& s) {
            s.WriteUInt64(Id(peer));
            s.WriteString("peer");
            s.WriteBits(4, 8);
            s.WriteBits(uint32_t(hero), 8);
            s.WriteBits(1, 8);
            s.WriteBits(0, 8);
            s.WriteFloat(10.0f);
            s.WriteBool(true);
        });
    }
    static Packet CutShort(Packet packet, std::size_t bytes)
    {
        packet.resize(packet.size() - bytes);
        return packet;
    }

    Online::Client* peer = nullptr;
    Online::Client* watcher = nullptr;
    // The peer's slot and the watcher's.
    int own = 1;
    int other = 2;
};

constexpr const char* kNotItsPlayer = "packets about a player the sender does not own";
constexpr const char* kRaisesHealth = "hits that would raise a character's health";
constexpr const char* kOutOfReach = "power-ups for players out of the sender's reach";
constexpr const char* kStatRange = "player statistics out of range";
constexpr const char* kHeatNoNumber = "body heats that are no number";
constexpr const char* kShort = "packets shorter than their fields";

TEST_F(SenderRules, AClientChangesOnlyWhatItOwns)
{
    StartPlaying();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float hostHealth = PlayerIn(0).Health;
    struct Case {
        const char* what;
        std::function<Packet()> packet;
        // The fault counted for the peer; null: the packet is taken and relayed.
        const char* fault;
        // Holds once the host has read the packet, whether it was applied or not.
        std::function<bool()> outcome;
    };
    const Case cases[] = {
        {"the host player's ultra charge", [&] { return Stat(IdOf(0), 2, 100.0f); }, kNotItsPlayer,
         [&] { return game->GetSlot(0).ultraCharge == 0.0f; }},
        {"another client's score", [&] { return Stat(IdOf(other), 0, 5000.0f); }, kNotItsPlayer,
         [&] { return game->GetSlot(other).score == 0; }},
        {"its own ultra charge", [&] { return Stat(IdOf(own), 2, 150.0f); }, nullptr,
         [&] { return game->GetSlot(own).ultraCharge == 100.0f; }},
        {"its own score of 1e30", [&] { return Stat(IdOf(own), 0, 1e30f); }, kStatRange,
         [&] { return game->GetSlot(own).score == 0; }},
        {"its own kills of NaN", [&] { return Stat(IdOf(own), 1, nan); }, kStatRange,
         [&] { return game->GetSlot(own).kills == 0; }},
        {"its own ultra charge of NaN", [&] { return Stat(IdOf(own), 2, nan); }, kStatRange,
         [&] { return game->GetSlot(own).ultraCharge == 100.0f; }},
        {"its own body heat of NaN", [&] { return BodyHeat(IdOf(own), nan); }, kHeatNoNumber,
         [&] { return PlayerIn(own).BodyHeat == 100.0f; }},
        {"its own body heat", [&] { return BodyHeat(IdOf(own), 120.0f); }, nullptr,
         [&] { return PlayerIn(own).BodyHeat == 120.0f; }},
        {"its own score at the int32 edge", [&] { return Stat(IdOf(own), 0, 2147483520.0f); }, nullptr,
         [&] { return game->GetSlot(own).score == 2147483520; }},
        {"the host player's health raised", [&] { return Health(IdOf(0), 0.0f, PlayerIn(0).Health + 50.0f); },
         kRaisesHealth, [&] { return PlayerIn(0).Health == hostHealth; }},
        {"a negative damage", [&] { return Health(IdOf(0), -10.0f, PlayerIn(0).Health); }, kRaisesHealth,
         [&] { return PlayerIn(0).Health == hostHealth; }},
        {"an infinite health", [&] { return Health(IdOf(0), 1.0f, inf); }, kRaisesHealth,
         [&] { return PlayerIn(0).Health == hostHealth; }},
        {"a hit on the host player", [&] { return Health(IdOf(0), 10.0f, PlayerIn(0).Health - 10.0f); }, nullptr,
         [&] { return PlayerIn(0).Health == hostHealth - 10.0f; }},
        {"the host player's movement",
         [&] { return Write(NetworkManager::ACTOR_MOVEMENT, [&](BitStream& s) { s.WriteBits(uint32_t(IdOf(0)), 16); }); },
         kNotItsPlayer, [&] { return !PlayerIn(0).HasNetworkPosition(); }},
        {"a power-up for players out of its reach", [&] { return PowerUp(0b111); }, kOutOfReach,
         [&] { return true; }},
        {"a power-up that leaves its own player out", [&] { return PowerUp(0b001); }, kOutOfReach,
         [&] { return true; }},
        {"a power-up for its own player", [&] { return PowerUp(1u << own); }, nullptr, [&] { return true; }},
        {"its own ultra charge cut short",
         [&] {
             Packet packet = Stat(IdOf(own), 2, 50.0f);
             packet.resize(packet.size() - 2);
             return packet;
         },
         kShort, [&] { return true; }},
    };
    // The players stand apart, past a power-up's reach of each other.
    PlayerIn(0).Pos = {0.0f, 0.0f, 0.0f};
    PlayerIn(own).Pos = {100.0f, 0.0f, 0.0f};
    PlayerIn(other).Pos = {0.0f, 0.0f, 100.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Packet packet = c.packet();
        const uint64_t before = c.fault ? Faults(c.fault) : 0;
        Deliver(peer, packet);
        EXPECT_TRUE(c.outcome());
        if (c.fault) {
            EXPECT_EQ(Faults(c.fault), before + 1);
        }
        const std::vector<Packet> relayed = Received(watcher);
        const bool seen = std::find(relayed.begin(), relayed.end(), packet) != relayed.end();
        EXPECT_EQ(seen, c.fault == nullptr) << "relayed";
    }
}

// A packet the host refuses changes nothing there: out of its range (a power-up type without a table
// entry, a hero outside the heroes) or shorter than its fields (read past its end, the missing
// fields would come as zeros). It is counted for its sender and relayed to no one.
TEST_F(SenderRules, ARefusedPacketChangesNothing)
{
    StartPlaying();
    constexpr const char* kNoPowerUp = "power-ups of a type without a table entry";
    constexpr const char* kInfoRange = "player information out of range";
    struct Case {
        const char* what;
        Packet packet;
        const char* fault;
    };
    const Case cases[] = {
        {"a power-up of type 999 for its own player", Write(NetworkManager::POWER_UP, [&](BitStream& s) {
             s.WriteUInt32(999);
             s.WriteBits(1u << own, 8);
         }), kNoPowerUp},
        {"its player information naming hero 120", Info(120), kInfoRange},
        {"its player information naming hero 95", Info(kFirstPlayerType - 1), kInfoRange},
        {"its player information cut short", CutShort(Info(kFirstPlayerType + 5), 2), kShort},
        {"its ultra charge cut short", CutShort(Stat(IdOf(own), 2, 33.3f), 2), kShort},
        {"its body heat cut short", CutShort(BodyHeat(IdOf(own), 120.0f), 2), kShort},
        {"a hit on the host player cut short", CutShort(Health(IdOf(0), 10.0f, PlayerIn(0).Health - 10.0f), 2),
         kShort},
        {"its movement cut short", CutShort(Write(NetworkManager::ACTOR_MOVEMENT, [&](BitStream& s) {
             s.WriteBits(uint32_t(IdOf(own)), 16);
             s.WriteAngle(1.0f);
             s.WriteBool(false);
             s.WriteBits(0x800, 12);
             s.WriteBits(0x800, 12);
         }), 1), kShort},
        {"its actions cut short", CutShort(Write(NetworkManager::ACTION_STATE, [&](BitStream& s) {
             s.WriteBits(uint32_t(IdOf(own)), 16);
             s.WriteUInt64(1);
             s.WriteBool(true);
             s.WriteUInt32(7);
             s.WriteUInt32(8);
         }), 2), kShort},
    };
    // Every player holds a power-up, so that one taken away shows.
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_TRUE(PlayerIn(slot).AddPowerUp(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = State();
        const uint64_t counted = Faults(c.fault);
        Deliver(peer, c.packet);
        EXPECT_EQ(State(), before);
        EXPECT_EQ(Faults(c.fault), counted + 1);
        const std::vector<Packet> relayed = Received(watcher);
        EXPECT_EQ(std::find(relayed.begin(), relayed.end(), c.packet), relayed.end()) << "relayed";
    }
}

// A refusal a client repeats is counted each time and logged once: a flood of them writes no more.
TEST_F(SenderRules, ARepeatedRefusalIsCountedAndLoggedOnce)
{
    StartPlaying();
    constexpr int kRepeats = 50;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* fault;
        Packet packet;
    };
    const Case cases[] = {
        {kHeatNoNumber, BodyHeat(IdOf(own), nan)},
        {"picked items outside the item table", Write(NetworkManager::PICK_ITEM, [&](BitStream& s) {
             s.WriteBits(0, 16);
             s.WriteBits(uint32_t(IdOf(own)), 16);
             s.WriteUInt32(99);
             s.WriteUInt32(0);
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TestSupport::LogCapture log;
        const uint64_t before = Faults(c.fault);
        // The last one delivered: its ping's answer follows every one of them (a ping of the test's
        // own would leave a second answer behind, which the next case would take for its own).
        for (int i = 1; i < kRepeats; ++i)
            Send(peer, c.packet);
        Deliver(peer, c.packet);
        EXPECT_EQ(Faults(c.fault), before + kRepeats);
        EXPECT_EQ(log.CountContaining(c.fault), 1);
        EXPECT_EQ(log.CountContaining("Warning"), 1);
        EXPECT_TRUE(Received(watcher).empty()) << "relayed";
    }
}

// A client's hit (packet 4 or 5) on the host's player takes the damage it names, not its health
// figure: the host's health less the damage. The watcher gets the hit with the host's health; the
// sender gets the host's health in a hit of no damage when its own figure differed.
TEST_F(SenderRules, AHitTakesTheHostsHealthLessItsDamage)
{
    StartPlaying();
    Received(peer);
    const float full = PlayerIn(0).Health;
    ASSERT_GT(full, 20.0f);
    struct Case {
        const char* what;
        uint8_t id;
        float damage;
        // The health the client names.
        float claimed;
        float after;
    };
    const Case cases[] = {
        {"no damage, health 1", NetworkManager::HEALTH_CHANGE, 0.0f, 1.0f, full},
        {"packet 5, no damage, health 1", NetworkManager::DAMAGE, 0.0f, 1.0f, full},
        {"10 damage, a health 5 below the host's figure", NetworkManager::HEALTH_CHANGE, 10.0f, full - 15.0f,
         full - 10.0f},
        {"10 damage, as the host figures", NetworkManager::HEALTH_CHANGE, 10.0f, full - 10.0f, full - 10.0f},
        {"packet 5, 10 damage, as the host figures", NetworkManager::DAMAGE, 10.0f, full - 10.0f, full - 10.0f},
    };
    const auto last = [](const Packet& packet, std::size_t back) {
        return std::bit_cast<float>(WordAt(packet, packet.size() - back));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerIn(0).Health = full;
        const Packet packet = c.id == NetworkManager::DAMAGE ? Damage(IdOf(0), c.damage, c.claimed)
                                                             : Health(IdOf(0), c.damage, c.claimed);
        Send(peer, packet);
        Send(peer, {NetworkManager::PING});
        const std::vector<Packet> toSender = Until(peer, NetworkManager::PONG);
        EXPECT_EQ(PlayerIn(0).Health, c.after);
        const std::vector<Packet> relayed = Received(watcher);
        ASSERT_EQ(relayed.size(), 1u);
        EXPECT_EQ(relayed[0][0], c.id);
        EXPECT_EQ(relayed[0].size(), packet.size());
        EXPECT_EQ(last(relayed[0], 8), c.damage);
        EXPECT_EQ(last(relayed[0], 4), c.after);
        if (c.claimed == c.after) {
            EXPECT_EQ(relayed[0], packet) << "sent on as it came";
            EXPECT_TRUE(toSender.empty());
        } else {
            EXPECT_EQ(toSender, std::vector<Packet>{Health(IdOf(0), 0.0f, c.after)});
        }
    }
}

} // namespace
