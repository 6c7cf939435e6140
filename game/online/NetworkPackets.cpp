// The session packets: their writers (chat, player statistic and board, game event, game start,
// player information) and readers, which apply what a peer sent to this machine's session.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/Log.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/online/BitStream.h"
#include "game/online/PacketFields.h"
#include "game/screens/GUIChat.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/HeroChoices.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Every writer fills this one buffer and sends before returning (main thread only).
uint8_t g_sendBuffer[NetworkManager::kPacketBufferSize];

// Player slot numbers and the hero ids a board may name.
constexpr uint32_t kLastPlayerSlot = 3;

// Shortens peer text to a byte limit; text at or under the limit comes back unchanged. The string
// is taken by value, so ReadChat and ReadPlayerInfo move theirs in, while ReadInitGame passes a
// copy for its log line and keeps the full scene name.
std::string Cut(std::string text, std::size_t limit)
{
    // The test is needed because resize would also pad a shorter text with null characters up to
    // the limit.
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

} // namespace

// Starts a packet in the shared send buffer. Starting a second packet overwrites the first, so a
// stream must be sent before the next call; that binds the callers of HealthChangePacket and
// DamagePacket too, which get their stream back unsent.
BitStream NetworkManager::PacketWriter(uint8_t id)
{
    return BitStream::PacketWriter(id, g_sendBuffer, int32_t(sizeof g_sendBuffer));
}

// Common way out for the session packets, and for replication through SendReplication. With
// neither a hosted nor a joined session the finished packet is simply dropped, so callers need not
// test for one.
void NetworkManager::SendPacket(BitStream& stream)
{
    if (!host_ && !connected_)
        return;
    // Fields are packed bit by bit, so the last byte may be only partly filled; the flush has to
    // come before the data and byte count are taken.
    stream.Flush();
    // The 0 names no particular peer. AnswerClientHit calls Send directly instead, because it has
    // to name the peer whose packet is being read.
    Send(stream.Data(), uint32_t(stream.ByteCount()), 0, true);
}

// The text goes out at full length; the receiving ReadChat cuts it to kMaxChatLine. Nothing is
// shown on this machine by this call.
void NetworkManager::SendChatMessage(const std::string& text)
{
    BitStream stream = PacketWriter(CHAT_MESSAGE);
    stream.WriteString(text);
    SendPacket(stream);
}

// One packet shape serves every statistic: ReadPlayerStat takes kind 0 as score, 1 as kills and 2
// as ultra charge. The value is a float for the counters too, so whole numbers are exact only up
// to 16,777,216; a score of 16,777,217 would arrive one lower. The network id has 16 bits here, so
// it must lie in 0 to 65535.
void NetworkManager::SendPlayerStat(int32_t networkId, uint8_t kind, float value)
{
    BitStream stream = PacketWriter(PLAYER_STAT);
    stream.WriteBits(uint32_t(networkId), 16);
    stream.WriteBits(kind, 8);
    stream.WriteFloat(value);
    SendPacket(stream);
}

// The order and widths of the fields must match ReadPlayerBoard, since nothing in the packet
// describes them. The network id takes a full 32 bits here, unlike the 16 of SendPlayerStat. Hero,
// team and variant take 8 bits each and are read back unsigned, as 0 to 255.
void NetworkManager::SendPlayerBoard(int32_t networkId, uint64_t steamId, int32_t heroId, int32_t team,
                                     int32_t variant, const Tessaly::Vector3& position, uint32_t lives, uint32_t slot)
{
    BitStream stream = PacketWriter(PLAYER_BOARD);
    stream.WriteUInt32(uint32_t(networkId));
    stream.WriteUInt64(steamId);
    stream.WriteBits(uint32_t(heroId), 8);
    stream.WriteBits(uint32_t(team), 8);
    stream.WriteBits(uint32_t(variant), 8);
    stream.WriteFloat(position.x);
    stream.WriteFloat(position.y);
    stream.WriteFloat(position.z);
    stream.WriteUInt32(lives);
    stream.WriteUInt32(slot);
    SendPacket(stream);
}

// One shape for all events, with an argument whose meaning depends on the kind: the leaving
// player's Steam id for PLAYER_DISCONNECTED, the direction of the step for CHANGE_HERO (non-zero
// is next), the watched player for WATCHING. A new event therefore needs a case in ReadGameEvent
// but no new packet layout.
void NetworkManager::SendGameEvent(uint32_t kind, uint64_t argument)
{
    BitStream stream = PacketWriter(GAME_EVENT);
    stream.WriteUInt32(kind);
    stream.WriteUInt64(argument);
    SendPacket(stream);
}

// Tells the peers which map to load. The map index is what counts on the other side: ReadInitGame
// loads the map its own list has there and only compares the scene name. Without a game,
// difficulty 0 and map 0 are sent.
void NetworkManager::InitGameSend(const std::string& sceneName)
{
    const Game* game = Game::Instance();
    const uint32_t difficulty = game ? game->GameDifficulty : 0;
    const int32_t map = game ? game->GetCurrentMapIndex() : 0;
    TESSALY_LOG_INFO("|Pardock InitGameSend -> %s [map=%d | lvl=%u]", sceneName.c_str(), map, difficulty);
    BitStream stream = PacketWriter(INIT_GAME);
    stream.WriteUInt32(difficulty);
    stream.WriteUInt32(uint32_t(map));
    stream.WriteString(sceneName);
    SendPacket(stream);
}

// Sends a player's whole lobby record rather than a change to it. ReadPlayerInfo finds the record
// by Steam id and overwrites it, or adds it when the id is new, so sending the same record twice
// does no harm.
void NetworkManager::SendPlayerInfo(const ClientInfo& client)
{
    BitStream stream = PacketWriter(PLAYER_INFO);
    stream.WriteUInt64(client.steamId);
    stream.WriteString(client.name);
    stream.WriteBits(uint32_t(client.loadState), 8);
    // The casts through uint8_t keep a negative value within its 8 bits: -1 goes out as 255, not
    // as 0xFFFFFFFF, and the int8_t cast in ReadPlayerInfo turns 255 back into -1.
    stream.WriteBits(uint8_t(client.heroId), 8);
    stream.WriteBits(uint8_t(client.team), 8);
    stream.WriteBits(uint8_t(client.variant), 8);
    stream.WriteFloat(client.totalScore);
    stream.WriteBool(client.inGame);
    SendPacket(stream);
}

// Entry point for a received packet. The first 8 bits choose the reader, which then continues on
// the same stream from its first field.
void NetworkManager::ReadPacket(uint64_t sender, const uint8_t* data, uint32_t length)
{
    BitStream stream = BitStream::Reader(data, int32_t(length));
    const uint8_t id = uint8_t(stream.ReadBits(8));
    switch (id) {
    case CHAT_MESSAGE:
        ReadChat(stream);
        break;
    case PLAYER_STAT:
        ReadPlayerStat(stream);
        break;
    case PLAYER_BOARD:
        ReadPlayerBoard(stream);
        break;
    case GAME_EVENT:
        ReadGameEvent(sender, stream);
        break;
    case INIT_GAME:
        ReadInitGame(stream);
        break;
    case PLAYER_INFO:
        ReadPlayerInfo(stream);
        break;
    default:
        // Ids that are not session packets go on to the replication readers. The raw bytes go
        // along because ReadMeshBullet works on them and not on the stream.
        ReadReplication(sender, id, stream, data, length);
        break;
    }
    // Each reader refuses a packet shorter than its fields before it applies anything (CutShort);
    // one whose reader did not ask is still relayed to no one.
    if (stream.BitsLeft() < 0 && !readFaulted_)
        PeerFault(kShortPacket, "id " + std::to_string(id));
}

// Shows a peer's line where the player can see it: in the lobby chat while in the menu, in the
// game's chat while playing. In another state, such as GS_LOADING, the line is dropped without a
// fault.
void NetworkManager::ReadChat(BitStream& stream)
{
    std::string text;
    if (!stream.ReadString(text)) {
        PeerFault("chat packets whose text runs past the packet", "");
        return;
    }
    // The sender chooses the length, so the limit is applied here, before either display gets the
    // text.
    text = Cut(std::move(text), kMaxChatLine);
    Game* game = Game::Instance();
    if (!game)
        return;
    if (game->GetState() == GS_MENU) {
        if (Tessaly::GUIMainMenu* menu = MainMenu())
            menu->AppendLobbyChat(text);
    } else if (game->GetState() == GS_GAME && game->GetGUI() && game->GetGUI()->GetChat()) {
        // Only shown: a received line never runs a chat command here.
        game->GetGUI()->GetChat()->AddLine(text, false);
    }
}

// Applies one statistic to the tableboard slot of the named player. The fields are read first,
// then checked for length, player and range, so a refused packet leaves the slot as it was.
void NetworkManager::ReadPlayerStat(BitStream& stream)
{
    const int32_t networkId = int32_t(stream.ReadBits(16));
    const uint32_t kind = stream.ReadBits(8);
    const float value = stream.ReadFloat();
    if (CutShort(stream))
        return;
    Game* game = Game::Instance();
    // The slot is null both when there is no game and when no player has this network id; both end
    // in the same fault.
    PlayerSlot* slot = game ? game->GetPlayerSlotByNetworkID(networkId) : nullptr;
    if (!slot) {
        PeerFault("player statistics for no player", "!warning: player not found in tableboard.");
        return;
    }
    // Score and kills become integers: only values an int32_t holds (kills not below 0); the
    // ultra charge is clamped, once finite.
    const bool counter = kind == 0 || kind == 1;
    // The check must come before the casts below, because converting a float outside the integer's
    // range is undefined in C++. A score of -1 passes while a kill count of -1 is refused. Ultra
    // charge needs the finite test since std::clamp would hand a NaN through unchanged; a finite
    // 250 is accepted and stored as 100.
    if ((counter && !PacketFields::Within(value, kind == 1 ? 0.0f : PacketFields::kLowestInt32,
                                          PacketFields::kHighestInt32)) ||
        (kind == 2 && !std::isfinite(value))) {
        PeerFault("player statistics out of range", "kind " + std::to_string(kind));
        return;
    }
    // A kind above 2 passes the range check and matches no branch, so it changes nothing and is
    // not reported.
    if (kind == 0)
        slot->score = int32_t(value);
    else if (kind == 1)
        slot->kills = int32_t(value);
    else if (kind == 2)
        slot->ultraCharge = std::clamp(value, 0.0f, 100.0f);
}

// Spawns a player from a board packet. The values are gathered in a SpawnData that reaches the
// game only after the length, the ranges and the network id have been checked.
void NetworkManager::ReadPlayerBoard(BitStream& stream)
{
    SpawnData data;
    data.networkId = int32_t(stream.ReadUInt32());
    data.steamId = stream.ReadUInt64();
    data.playerType = int32_t(stream.ReadBits(8));
    data.team = int32_t(stream.ReadBits(8));
    data.modelVariation = int32_t(stream.ReadBits(8));
    for (float& coordinate : data.position)
        coordinate = stream.ReadFloat();
    // A count above 2,147,483,647 turns negative in this cast and is then refused by the lives
    // test below.
    data.lives = int32_t(stream.ReadUInt32());
    const uint32_t slot = stream.ReadUInt32();
    if (CutShort(stream))
        return;
    // The slot is compared unsigned, so 0 to 3 pass and everything else fails. The random type is
    // the highest hero id accepted.
    if (slot > kLastPlayerSlot || data.playerType < kFirstPlayerType || data.playerType > kRandomPlayerType ||
        !PacketFields::WithinWorld(data.position[0]) || !PacketFields::WithinWorld(data.position[1]) ||
        !PacketFields::WithinWorld(data.position[2]) || data.lives < 0) {
        PeerFault("player boards out of range", "slot " + std::to_string(slot) + ", hero " +
                                                    std::to_string(data.playerType));
        return;
    }
    Game* game = Game::Instance();
    // A network id that already names an actor is refused, so a repeated board does not spawn the
    // same player twice.
    if (!game || IdInUse(data.networkId, "player boards naming a network id in use"))
        return;
    // The character kind follows from the hero type: a match with the type chosen on this machine
    // gives the local kind, anything else the remote one.
    data.inputDevice = data.playerType == game->GetLocalPlayerType() ? kLocalCharacterKind : kRemoteCharacterKind;
    const int32_t spawned = game->SpawnPlayer(int(slot), data);
    // The Steam id decides which spawned player becomes this machine's own. SetLocalPlayer needs
    // the value SpawnPlayer returned, so it can only follow the spawn.
    if (data.steamId == localSteamId_)
        game->SetLocalPlayer(spawned, int32_t(slot));
}

// Applies a session event. Each case checks for itself that the game, client or system it needs
// exists, and drops the event when it does not.
void NetworkManager::ReadGameEvent(uint64_t sender, BitStream& stream)
{
    const uint32_t kind = stream.ReadUInt32();
    const uint64_t argument = stream.ReadUInt64();
    if (CutShort(stream))
        return;
    // Before ReadInitGame has set gameStarted_, only the two lobby events get through. A
    // START_GAME that arrives earlier is ignored, not kept for later.
    if (!gameStarted_ && kind != CHANGE_HERO && kind != PLAYER_DISCONNECTED)
        return;
    Game* game = Game::Instance();
    ClientInfo* client = FindClient(sender);
    switch (kind) {
    case CLIENT_LOADED:
        // Only the step from 3 to 4 is made. ReadInitGame sets 3 when loading begins, so a
        // repeated event, or one from a client in another load state, changes nothing.
        if (client && client->loadState == 3)
            client->loadState = 4;
        break;
    case START_GAME:
        if (game)
            game->ChangeState(GS_GAME);
        break;
    case CHANGE_HERO:
        // Only the host settles hero changes, and always for the sender's own record. The result
        // reaches the peers through the SendPlayerInfo call in ChangeHero.
        if (host_ && client)
            ChangeHero(*client, argument != 0);
        break;
    case PLAYER_DISCONNECTED:
        // A player of the table leaves once: a repeat, or an id of no player, changes nothing.
        if (!FindClient(argument)) {
            PeerFault("player disconnections naming no player", "");
            break;
        }
        TESSALY_LOG_INFO("|Pardock %s", "got player disconnection");
        // The argument names who left, not the sender: the peer reporting a departure need not be
        // the one departing.
        RemoveClient(argument);
        break;
    case MISSION_END:
        if (game)
            game->RequestMissionEnd(argument != 0);
        break;
    case OBJECTIVE:
        if (ObjectiveSystem* objectives = ObjectiveSystem::Instance())
            objectives->OnGameEvent(argument);
        break;
    case SHOW_ENDING:
        if (Tessaly::GUIMainMenu* menu = MainMenu())
            menu->ShowPage(MMS_ENDING);
        break;
    case WATCHING:
        // Logged when it changes, at debug level: a peer switching back and forth costs no line
        // in a played game's log.
        if (client && client->watchedPlayer != int32_t(argument)) {
            // The watched player is kept in the low 32 bits of the argument, the same part the
            // test above compares.
            client->watchedPlayer = int32_t(argument);
            TESSALY_LOG_DEBUG("Client %llx is watching %i", static_cast<unsigned long long>(sender),
                              client->watchedPlayer);
        }
        break;
    // Both survival events share one handler, which gets the kind along with the argument to tell
    // them apart.
    case SURVIVAL_WAVE:
    case SURVIVAL_STATE:
        if (SurvivalSystem* survival = SurvivalSystem::Instance())
            survival->OnNetworkEvent(kind, argument);
        break;
    case PICKUP_TYPE:
    case SET_ENABLED:
    case BODY_HEAT:
    case ACTION_MASK:
        // ApplyActorEvent returns the fault's text, or null when there is nothing to report.
        if (const char* fault = ApplyActorEvent(kind, argument))
            PeerFault(fault, "event " + std::to_string(kind));
        break;
    // Unknown kinds are ignored without a fault.
    default:
        break;
    }
}

// Moves a client to the next or previous hero that no other player holds, and sends the new
// record. It steps the record in place and tests after each step; if no step finds a free choice,
// it restores the saved copy and returns false.
bool NetworkManager::ChangeHero(ClientInfo& client, bool next)
{
    const Game* game = Game::Instance();
    const bool deathmatch = game && game->GameMode == GM_DEATHMATCH;
    constexpr int kVariants = 3;
    // In deathmatch a step first goes through the variants: variant 1 becomes 2 on the same hero,
    // and the next step, reaching 3, resets the variant to 0 and changes the hero. The random
    // choice has no variants to go through. In other modes the increment is never evaluated, so
    // each step changes the hero.
    const auto step = [&] {
        if (deathmatch && ++client.variant < kVariants && client.heroId != kRandomPlayerType)
            return;
        client.variant = 0;
        client.heroId = int8_t(next ? NextHeroId(client.heroId) : PrevHeroId(client.heroId));
    };
    // Deathmatch tells equal heroes apart by their variants, the other modes by their teams.
    const auto clashes = [&] {
        // Any number of players may hold the random choice at once.
        if (client.heroId == kRandomPlayerType)
            return false;
        // The record being changed may itself be in clients_, so it is skipped by Steam id;
        // otherwise it would clash with itself on every try.
        for (const ClientInfo& other : clients_)
            if (other.steamId != client.steamId && other.heroId == client.heroId &&
                (deathmatch ? other.variant == client.variant : other.team == client.team))
                return true;
        return false;
    };
    // One full round of heroes (and variants) at most: when every choice is taken the record keeps
    // what it had and nothing is sent.
    const ClientInfo before = client;
    // The bound is the number of distinct choices: kHeroCount steps, or three times as many in
    // deathmatch. Without it the loop would not end when every choice is taken.
    for (int tries = 0; tries < kHeroCount * (deathmatch ? kVariants : 1); ++tries) {
        step();
        if (!clashes()) {
            // Sent only once a free choice is found, so peers do not see the taken ones stepped
            // over on the way.
            SendPlayerInfo(client);
            return true;
        }
    }
    // The steps changed the caller's record directly, so giving up has to write the saved copy
    // back.
    Tessaly::GUIMainMenu::CopyClientInfo(before, client);
    return false;
}

// Starts the game a host announced: checks the map index, sets up the game, begins loading and
// tells the peers that this player is loading. A refused packet leaves the game and gameStarted_
// untouched.
void NetworkManager::ReadInitGame(BitStream& stream)
{
    const uint32_t difficulty = stream.ReadUInt32();
    // An index above 2,147,483,647 becomes negative here and fails the range check below.
    const int32_t map = int32_t(stream.ReadUInt32());
    std::string scene;
    if (!stream.ReadString(scene)) {
        PeerFault("game starts whose scene name runs past the packet", "");
        return;
    }
    Game* game = Game::Instance();
    if (!game)
        return;
    // An index equal to the list's size is already outside: a list of 5 maps accepts 0 to 4.
    if (map < 0 || std::size_t(map) >= game->GetMapList().size()) {
        PeerFault("game starts naming a map outside the map list", "map " + std::to_string(map));
        return;
    }
    // From here on the name comes from this machine's own map list; the received one is used only
    // for the comparison and its log line.
    const std::string& listed = game->GetMapList()[std::size_t(map)].name;
    // The listed map is loaded all the same; a host that keeps naming another scene costs one line.
    if (scene != listed)
        faults_.Note(reading_, "game starts naming another scene than their map's",
                     "the game start names the scene \"" + Online::EscapedForLog(Cut(scene, kMaxName)) + "\", map " +
                         std::to_string(map) + " is \"" + listed + "\"");
    TESSALY_LOG_INFO("|Pardock InitGameReceive -> %s [map=%d | lvl=%u]", listed.c_str(), map, difficulty);
    game->GameDifficulty = difficulty;
    game->GameType = GAME_NETWORK;
    game->SetCurrentMapIndex(map);
    game->SetSceneName(listed.c_str());
    // The state changes only after difficulty, game type, map and scene are set, so that loading
    // starts with this packet's values and not those of an earlier game.
    game->ChangeState(GS_LOADING);
    if (ClientInfo* local = GetLocalClient()) {
        local->inGame = true;
        // Load state 3 is the one from which CLIENT_LOADED later moves a client on to 4.
        local->loadState = 3;
        SendPlayerInfo(*local);
        SortClients();
    }
    // Opens two gates: ReadGameEvent now accepts the in-game events, and SendReplication lets its
    // packets out.
    gameStarted_ = true;
}

// Adds or updates a player's lobby record. Everything is read into a temporary record first, so a
// short or refused packet leaves the table as it was.
void NetworkManager::ReadPlayerInfo(BitStream& stream)
{
    ClientInfo read;
    read.steamId = stream.ReadUInt64();
    if (!stream.ReadString(read.name)) {
        PeerFault("player information whose name runs past the packet", "");
        return;
    }
    read.name = Cut(std::move(read.name), kMaxName);
    read.loadState = int32_t(stream.ReadBits(8));
    // The int8_t casts undo the 8-bit packing of SendPlayerInfo, so that 255 is -1 again before
    // the hero range is tested.
    read.heroId = int8_t(stream.ReadBits(8));
    read.team = int8_t(stream.ReadBits(8));
    read.variant = int8_t(stream.ReadBits(8));
    read.totalScore = stream.ReadFloat();
    read.inGame = stream.ReadBool();
    if (CutShort(stream))
        return;
    if (!std::isfinite(read.totalScore) || read.heroId < kFirstPlayerType || read.heroId > kRandomPlayerType) {
        PeerFault("player information out of range", "hero " + std::to_string(read.heroId));
        return;
    }
    // The Steam id identifies the player; an id not yet in the table means a new player.
    ClientInfo* known = FindClient(read.steamId);
    if (!known) {
        AddClient(read);
        return;
    }
    // Copied field by field rather than as a whole, because the record also holds values the
    // packet does not carry, such as watchedPlayer, and these must survive an update.
    known->name = read.name;
    known->loadState = read.loadState;
    known->heroId = read.heroId;
    known->team = read.team;
    known->variant = read.variant;
    known->totalScore = read.totalScore;
    known->inGame = read.inGame;
    // The record may be about this machine's own player, for example after the host has settled a
    // hero change. The game's local player type and slot then have to follow the lobby record.
    if (read.steamId == localSteamId_) {
        if (Game* game = Game::Instance()) {
            game->SetLocalPlayerType(read.heroId);
            game->GetSlot(game->GetLocalSlotIndex()).creatureType = read.heroId;
        }
    }
    // Sorting comes last, after the final use of the pointer into the table.
    SortClients();
}
