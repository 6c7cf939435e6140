// The online service: the meeting point of the game's processes on one machine. It signs users in
// by account name, forwards peer packets between them (stamping each sender itself), keeps the
// lobbies, and keeps in its state folder the friends list ("friends.txt", two signed-in names a
// line, separated by a tab), each user's statistics and the leaderboards. It listens on 127.0.0.1 only and runs
// on a thread of its own between Start and Stop; the other members may be called from any thread.
#pragma once
#include "platform/online/LobbyRecord.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/Wire.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Thread;
}

namespace Online {

class Service {
public:
    // stateFolder holds "friends.txt".
    explicit Service(std::string stateFolder);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds 127.0.0.1:port (0: a free port) and starts serving; false with the reason in error.
    bool Start(uint16_t port, std::string& error);
    // The bound port; 0 before Start.
    uint16_t Port() const { return port_; }
    // Closes every connection and ends the thread; nothing after it.
    void Stop();
    // Users signed in now.
    int32_t UserCount() const { return userCount_.load(); }
    // Milliseconds (platform clock) when the last user left, or the service started with none.
    uint32_t IdleSinceMs() const { return idleSince_.load(); }

    // A user's id from the name it signed in with.
    static uint64_t UserIdOf(const std::string& personaName);

private:
    struct Connection {
        int fd = -1;
        std::string in;
        SendQueue out;
        FrameSplitter frames;
        bool signedIn = false;
        bool closing = false;
        uint64_t id = 0;
        std::string name;
    };
    using Lobby = LobbyRecord;

    void Run();
    void AcceptNew();
    void Serve(Connection& connection);
    void Handle(Connection& connection, Message type, const std::string& payload);
    bool HandleHello(Connection& connection, WireReader& reader);
    bool HandlePeer(Connection& connection, WireReader& reader);
    void Drop(Connection& connection, const std::string& reason);
    void SignOut(Connection& connection);
    Connection* FindUser(uint64_t id);
    void Send(Connection& connection, Message type, const WireWriter& message);
    std::string UniqueName(const std::string& account) const;
    bool AreFriends(const std::string& a, const std::string& b) const;

    // Lobbies (ServiceLobbies.cpp).
    bool HandleLobby(Connection& connection, Message type, WireReader& reader);
    void CreateLobby(Connection& connection, WireReader& reader);
    void JoinLobby(Connection& connection, WireReader& reader);
    void LeaveLobby(uint64_t user, uint64_t lobbyId);
    void SetLobbyData(Connection& connection, WireReader& reader);
    void SetLobbyJoinable(Connection& connection, WireReader& reader);
    void ListLobbies(Connection& connection, WireReader& reader);
    Lobby* FindLobby(uint64_t id);
    bool MayJoin(const Connection& connection, const Lobby& lobby) const;
    void SendLobbyToMembers(const Lobby& lobby);

    // Statistics and leaderboards (ServiceStats.cpp).
    bool HandleStats(Connection& connection, Message type, WireReader& reader);
    bool StoreStats(Connection& connection, WireReader& reader);
    bool FindLeaderboard(Connection& connection, WireReader& reader);
    bool UploadScore(Connection& connection, WireReader& reader);
    std::string StatsPath(uint64_t user) const;
    std::string LeaderboardPath(const std::string& board) const;

    std::string stateFolder_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int32_t> userCount_{0};
    std::atomic<uint32_t> idleSince_{0};
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Lobby> lobbies_;
    uint64_t lobbiesMade_ = 0;
    std::unique_ptr<platform::Thread> thread_;
};

} // namespace Online
