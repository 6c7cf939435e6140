// Arbitrary packets from the host to a client playing its game: every reader a client runs, the
// host-only packets (boards, spawns, game starts, creature states, drops...) among them, session
// and replication packets alike. An input is a list of packets (PacketGame.h).
#include "game/online/fuzz/PacketGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    PacketGame::Of(PacketGame::Role::Client).Play(data, size);
    return 0;
}
