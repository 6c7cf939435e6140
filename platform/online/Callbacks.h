// The online client's callbacks and call results. A callback is registered by its record type and
// runs for every record of that type that the client raises, only inside Client::RunCallbacks; the
// handle that registration returns unregisters it when it goes. A call result runs once, for the
// answer to one asynchronous call; binding a CallResult again replaces its former call.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Online {

// The id of an asynchronous call; 0 is no call (the operation failed at once).
using ApiCall = uint64_t;

// The callback records.
struct GameLobbyJoinRequested {
    uint64_t lobby = 0;
    uint64_t friendId = 0;
};
struct LobbyCreated {
    // 1 success.
    uint32_t result = 0;
    uint64_t lobby = 0;
};
struct LobbyEnter {
    uint64_t lobby = 0;
    // 1 success, 2 no such lobby, 3 not allowed, 4 full, 6 the user is in as many lobbies as it may be.
    uint32_t response = 0;
};
struct P2PSessionRequest {
    uint64_t remote = 0;
};
struct P2PSessionConnectFail {
    uint64_t remote = 0;
    // 3: the user is not signed in, left, or the service was lost.
    uint8_t error = 0;
};
struct UserStatsReceived {
    uint64_t gameId = 0;
    // 1 success.
    uint32_t result = 0;
    uint64_t user = 0;
};
struct UserStatsStored {
    uint64_t gameId = 0;
    uint32_t result = 0;
};
struct UserAchievementStored {
    uint64_t gameId = 0;
    std::string name;
};
// Call result records.
struct LobbyMatchList {
    uint32_t lobbiesMatching = 0;
};
struct LeaderboardFindResult {
    // The board's handle; 0 when not found.
    uint64_t board = 0;
    bool found = false;
};

// The registrations of one client.
class CallbackRegistry {
public:
    using Entry = std::function<void(const void*)>;
    // The type tag of a record type.
    template <typename T>
    static const void* Tag()
    {
        static const char tag = 0;
        return &tag;
    }
    uint64_t Add(const void* tag, Entry entry);
    void Remove(uint64_t serial);
    // Runs every registration of that type (those added while it runs wait for the next record).
    void Raise(const void* tag, const void* record);

    // Call results: one function per pending call.
    void BindResult(ApiCall call, Entry entry) { results_[call] = std::move(entry); }
    void UnbindResult(ApiCall call) { results_.erase(call); }
    // Runs and forgets the function bound to call, if any.
    void Complete(ApiCall call, const void* record);

private:
    struct Registration {
        uint64_t serial;
        const void* tag;
        Entry entry;
    };
    std::vector<Registration> registrations_;
    std::map<ApiCall, Entry> results_;
    uint64_t nextSerial_ = 1;
};

// Unregisters its callback when it goes (or on Reset), and does nothing once the client has gone;
// movable.
class CallbackHandle {
public:
    CallbackHandle() = default;
    CallbackHandle(std::weak_ptr<CallbackRegistry> registry, uint64_t serial)
        : registry_(std::move(registry)), serial_(serial)
    {
    }
    CallbackHandle(CallbackHandle&& other) noexcept { *this = std::move(other); }
    CallbackHandle& operator=(CallbackHandle&& other) noexcept
    {
        Reset();
        std::swap(registry_, other.registry_);
        std::swap(serial_, other.serial_);
        return *this;
    }
    ~CallbackHandle() { Reset(); }
    void Reset()
    {
        if (auto registry = registry_.lock())
            registry->Remove(serial_);
        registry_.reset();
    }

private:
    std::weak_ptr<CallbackRegistry> registry_;
    uint64_t serial_ = 0;
};

// The answer to one call of type T; binding again replaces the former call, and the binding goes
// with the object.
template <typename T>
class CallResult {
public:
    CallResult() = default;
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;
    ~CallResult() { Cancel(); }
    void Bind(const std::shared_ptr<CallbackRegistry>& registry, ApiCall call, std::function<void(const T&)> run)
    {
        Cancel();
        if (call == 0 || !registry)
            return;
        registry_ = registry;
        call_ = call;
        registry->BindResult(call, [this, run = std::move(run)](const void* record) {
            registry_.reset();
            run(*static_cast<const T*>(record));
        });
    }
    void Cancel()
    {
        if (auto registry = registry_.lock())
            registry->UnbindResult(call_);
        registry_.reset();
    }
    bool Pending() const { return !registry_.expired(); }

private:
    std::weak_ptr<CallbackRegistry> registry_;
    ApiCall call_ = 0;
};

} // namespace Online
