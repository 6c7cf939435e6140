// The network manager as scripts see it ("gNetwork"): starting and joining a session, leaving it,
// chat, and questions about the session. Ids travel as decimal texts, as a 64-bit id does not fit
// a script number.
#include "game/online/NetworkManager.h"

#include "engine/script/ScriptManager.h"
#include "game/session/Game.h"

#include <string>

using Tessaly::SValue;

// Declares the calls scripts can make on the network manager and carries them out. Each
// declaration ties a script name and signature to a handler ending in _f, which turns the script's
// arguments into C++ values, calls the session method or reads the session's state, and wraps the
// outcome in an SValue. The handlers read the client list, lobby id and host flag that the rest of
// the class keeps, so their answers change as machines join and leave. A missing or out-of-range
// argument gives a neutral result instead of an error.
void NetworkManager::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareGroup(key, "Network");
    DeclareMethod(key, "StartServer", "()", "BOOL", 0, &NetworkManager::StartServer_f);
    DeclareMethod(key, "StartClient", "(STRING)", "VOID", 1, &NetworkManager::StartClient_f);
    DeclareMethod(key, "JoinGame", "(STRING)", "VOID", 1, &NetworkManager::JoinGame_f);
    DeclareMethod(key, "Disconnect", "()", "VOID", 0, &NetworkManager::Disconnect_f);
    DeclareMethod(key, "SendChatMessage", "(STRING)", "VOID", 1, &NetworkManager::SendChatMessage_f);
    DeclareMethod(key, "IsHost", "()", "BOOL", 0, &NetworkManager::IsHost_f);
    DeclareMethod(key, "IsConnected", "()", "BOOL", 0, &NetworkManager::IsConnected_f);
    DeclareMethod(key, "GetClientCount", "()", "INT", 0, &NetworkManager::GetClientCount_f);
    DeclareMethod(key, "GetLobbyId", "()", "STRING", 0, &NetworkManager::GetLobbyId_f);
    DeclareMethod(key, "GetClientName", "(INT)", "STRING", 1, &NetworkManager::GetClientName_f);
    DeclareMethod(key, "StartGame", "()", "VOID", 0, &NetworkManager::StartGame_f);
    DeclareMethod(key, "GetSlotSteamId", "(INT)", "STRING", 1, &NetworkManager::GetSlotSteamId_f);
    // A number, not an INT: an INT result of -1 would ask the script to yield.
    DeclareMethod(key, "GetLatency", "(INT)", "FLOAT", 1, &NetworkManager::GetLatency_f);
    DeclareMethod(key, "GetClientSteamId", "(INT)", "STRING", 1, &NetworkManager::GetClientSteamId_f);
    DeclareMethod(key, "Talk", "(BOOL)", "VOID", 1, &NetworkManager::Talk_f);
    DeclareMethod(key, "IsTalking", "(STRING)", "BOOL", 1, &NetworkManager::IsTalking_f);
}

void NetworkManager::Start()
{
    PluginNode::Start();
    // Scripts name the manager "gNetwork" besides the singleton name of its type key.
    if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance())
        scripts->BindSingleton("Network", this);
}

SValue NetworkManager::StartServer_f(int, SValue*)
{
    return SValue(StartServer(false));
}

// Without an argument the lobby id is 0 and both calls still run, unlike JoinGame_f, which then
// does nothing.
SValue NetworkManager::StartClient_f(int argc, SValue* argv)
{
    const uint64_t lobby = argc > 0 ? ParseId(argv[0].ToStdString()) : 0;
    StartClient(lobby);
    TryJoinLobby(lobby);
    // Cleared whatever came of the join attempt, so no lobby id stays pending after a script has
    // named one itself.
    pendingLobbyId_ = 0;
    return SValue();
}

SValue NetworkManager::JoinGame_f(int argc, SValue* argv)
{
    if (argc > 0)
        JoinGame(ParseId(argv[0].ToStdString()));
    return SValue();
}

// Leaving empties the client list once the service is ready, so client indices a script kept from
// before no longer name anyone.
SValue NetworkManager::Disconnect_f(int, SValue*)
{
    Disconnect();
    return SValue();
}

SValue NetworkManager::SendChatMessage_f(int argc, SValue* argv)
{
    if (argc > 0)
        SendChatMessage(argv[0].ToStdString());
    return SValue();
}

SValue NetworkManager::IsHost_f(int, SValue*)
{
    return SValue(IsHost());
}

SValue NetworkManager::IsConnected_f(int, SValue*)
{
    return SValue(IsConnected());
}

// Valid indices for GetClientName, GetLatency and GetClientSteamId run from 0 to this count less
// one.
SValue NetworkManager::GetClientCount_f(int, SValue*)
{
    return SValue(int32_t(clients_.size()));
}

// Gives "0" after a disconnect, which resets the lobby id.
SValue NetworkManager::GetLobbyId_f(int, SValue*)
{
    return SValue(std::to_string(lobbyId_).c_str());
}

SValue NetworkManager::GetClientName_f(int argc, SValue* argv)
{
    // A missing argument becomes -1 and so takes the same path as an index out of range.
    const int32_t index = argc > 0 ? argv[0].ToInt() : -1;
    if (index < 0 || std::size_t(index) >= clients_.size())
        return SValue("");
    return SValue(clients_[std::size_t(index)].name.c_str());
}

SValue NetworkManager::StartGame_f(int, SValue*)
{
    // As the menu's start does: players without a chosen hero get one first.
    if (Game* game = Game::Instance(); game && host_)
        game->ResolveRandomCharacters();
    // Called on a client too; only the hero choice above is kept to the host. That choice has to
    // come first, so that the game starts with the heroes settled.
    StartGame();
    return SValue();
}

// Counts by player slot, not by place in the client list, so an index from GetClientCount does not
// belong here.
SValue NetworkManager::GetSlotSteamId_f(int argc, SValue* argv)
{
    const int32_t slot = argc > 0 ? argv[0].ToInt() : -1;
    Game* game = Game::Instance();
    if (!game || slot < 0 || slot >= Game::kPlayerSlots)
        return SValue("0");
    return SValue(std::to_string(game->GetSlot(slot).steamId).c_str());
}

SValue NetworkManager::GetLatency_f(int argc, SValue* argv)
{
    const int32_t index = argc > 0 ? argv[0].ToInt() : -1;
    if (index < 0 || std::size_t(index) >= clients_.size())
        return SValue(-1.0f);
    // Milliseconds from the last answered ping: a ping timer at 0.25 seconds when the pong arrives
    // is stored as 250.
    return SValue(float(clients_[std::size_t(index)].latency));
}

// An index without a client gives "0", not an empty text, so the result still reads as a decimal
// id.
SValue NetworkManager::GetClientSteamId_f(int argc, SValue* argv)
{
    const int32_t index = argc > 0 ? argv[0].ToInt() : -1;
    if (index < 0 || std::size_t(index) >= clients_.size())
        return SValue("0");
    return SValue(std::to_string(clients_[std::size_t(index)].steamId).c_str());
}
