// The game the packet fuzz targets feed: the program's plug-in tree over the build's sample packs on
// the recording device and a driven clock, an online service on a thread of this process, and one
// peer signed in to it. The network manager plays the test level as the host with the peer as its
// client, or as the client of the peer's lobby; each input is a list of packets from the peer,
// handed to the manager's receiving entry as its frames would hand them.
#pragma once
#include "platform/online/Callbacks.h"
#include "platform/online/Identity.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace Online {
class Client;
class Service;
}

namespace Tessaly {
class Plugins;
}

class Game;
class NetworkManager;

class PacketGame {
public:
    enum class Role { Host, Client };
    // A packet of an input is a 16-bit little-endian length and that many bytes; an input holds at
    // most this many (the rest is not read), so that one input costs a bounded number of frames.
    static constexpr std::size_t kPacketsPerInput = 32;

    // The game of the process for that role, started on first use (a process plays one role); its
    // temporary folders are removed when the process exits, which then ends at once (exit code 0).
    static PacketGame& Of(Role role);
    // Delivers each packet of the input from the peer, a frame after each, then makes the session
    // and the game again when the input ended either.
    void Play(const uint8_t* data, std::size_t size);

private:
    explicit PacketGame(Role role);
    void StartTree();
    // The main menu off the screen, as in the session tests: its intro, keys and pages (whose main
    // page leaves any session) stay out of the game.
    void DetachMainMenu();
    void SignInPeer();
    // The manager hosts the test level's game with the peer seated, or plays it as the peer's client.
    void HostWithPeer();
    void JoinPeer();
    // The role holds and the game runs.
    bool Ready() const;
    // Back to the menu without a session, then the role's game again.
    void Restart();
    // One frame of `seconds`, with the peer's mail read (its pings answered).
    void Frame(double seconds);
    void PumpPeer();
    void SendFromPeer(const uint8_t* bytes, std::size_t size);
    // Frames until the condition holds; ends the process with a message when a minute passes first.
    template <typename Condition>
    void FramesUntil(const char* what, Condition condition, double seconds = 0.02);
    static void AtExit();

    Role role_;
    std::filesystem::path settings_;
    std::filesystem::path serviceState_;
    std::unique_ptr<Online::Service> service_;
    std::unique_ptr<Online::Client> peer_;
    // The peer's key, the same at every sign-in.
    Online::Identity peerKey_ = Online::Identity::Generate();
    std::vector<Online::CallbackHandle> handles_;
    Tessaly::Plugins* root_ = nullptr;
    Game* game_ = nullptr;
    NetworkManager* network_ = nullptr;
    // The lobby the peer made as a host, or joined as a client.
    uint64_t peerLobby_ = 0;
    bool peerEntered_ = false;
    // The peer, as a host, has had the manager's connection request.
    bool requestSeen_ = false;
};
