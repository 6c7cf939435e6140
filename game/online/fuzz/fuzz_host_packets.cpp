// Arbitrary packets from a client to the host of a running game: the host's sender checks, its
// rules on what a client may change, its relay and every reader run on them, session and
// replication packets alike. An input is a list of packets (PacketGame.h).
#include "game/online/fuzz/PacketGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    PacketGame::Of(PacketGame::Role::Host).Play(data, size);
    return 0;
}
