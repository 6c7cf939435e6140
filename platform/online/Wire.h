// The online service's wire: frames of a 32-bit little-endian length (of the type byte and the
// payload, at most kMaxFrame), a type byte and a payload, with the writer and reader of payload
// values and the frame splitter both ends use. Values are little-endian; texts are a 32-bit count
// and the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Online {

// A frame's type byte and payload: 1 MiB of peer data and room for its heading.
constexpr uint32_t kMaxFrame = 1024 * 1024 + 64;
// The largest peer packet a client may send.
constexpr uint32_t kMaxPeerPacket = 1024 * 1024;
// Lobby data: keys and values of at most these many bytes.
constexpr std::size_t kMaxLobbyKey = 255;
constexpr std::size_t kMaxLobbyValue = 8192;
// All of one lobby's data (each key and value with 8 bytes of counts): what one lobby adds to a lobby
// list, kept small enough that a list of every lobby it names fits one frame.
constexpr std::size_t kMaxLobbyData = 16 * 1024;
// Members of a lobby at most.
constexpr uint32_t kMaxLobbyMembers = 250;
// Peer channels 0 to kPeerChannels - 1.
constexpr int kPeerChannels = 8;
// The hello's first value: which protocol the client speaks.
constexpr const char* kProtocolTag = "tessaly-online/2";

enum class Message : uint8_t {
    // Client to service.
    Hello = 1,          // tag, account name, public key
    SendPeer = 2,       // target, channel, data
    CreateLobby = 3,    // call, type, max members
    JoinLobby = 4,      // call, lobby
    LeaveLobby = 5,     // lobby
    SetLobbyData = 6,   // lobby, key, value
    SetLobbyJoinable = 7, // lobby, joinable
    ListLobbies = 8,    // call
    LoadStats = 9,      // call
    StoreStats = 10,    // call, entries
    FindLeaderboard = 11, // call, name, create
    UploadScore = 12,   // board name, sort, method, score
    Proof = 13,         // the signature of the service's challenge: the sign-in's second frame
    // Service to client.
    Welcome = 100,      // id, persona name
    UserOnline = 101,   // id, name, friend
    UserOffline = 102,  // id
    PeerData = 103,     // sender, channel, data
    PeerFailed = 104,   // target
    LobbyCreated = 105, // call, result, lobby
    LobbyEntered = 106, // call, lobby, response
    LobbyState = 107,   // a lobby's whole state
    LobbyList = 108,    // call, count, states
    LobbyDataRefused = 109, // lobby, key: a set the service turned down
    Stats = 110,        // call, entries
    StatsStored = 111,  // call, written, newly set achievements
    LeaderboardFound = 112, // call, found
    Challenge = 113,    // random bytes the client signs with its identity
    Refused = 114,      // why the sign-in was turned down (the service then closes)
};

// Builds one frame's payload and wraps it.
class WireWriter {
public:
    void U8(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void U32(uint32_t value);
    void U64(uint64_t value);
    void Text(const std::string& text);
    // The rest of the payload: bytes without a count.
    void Raw(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    // The payload's bytes so far.
    std::size_t Size() const { return bytes_.size(); }
    // Appends the whole frame (length, type, payload) to out.
    void AppendFrame(Message type, std::string& out) const;

private:
    std::string bytes_;
};

// Reads a payload's values; a read past the end, or a text longer than `limit`, sets Failed and
// answers zero or empty from then on.
class WireReader {
public:
    WireReader(const char* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t U8();
    uint32_t U32();
    uint64_t U64();
    std::string Text(std::size_t limit = kMaxFrame);
    // Every byte not yet read.
    std::string Rest();
    // Rest without a copy: a view into the payload, valid while the payload lives.
    std::string_view RestView();
    bool Failed() const { return failed_; }
    // Marks a value the caller found out of range: the payload is bad.
    void Fail() { failed_ = true; }
    // True when every byte was read and nothing failed.
    bool Done() const { return !failed_ && position_ == size_; }

private:
    bool Take(std::size_t count);

    const char* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

// Splits a byte stream into frames.
class FrameSplitter {
public:
    enum class Next { None, Frame, Bad };
    void Append(const char* data, std::size_t size) { buffer_.append(data, size); }
    // Bytes appended and not yet taken.
    std::size_t Buffered() const { return buffer_.size() - start_; }
    // The next whole frame (its type and payload), None when it has not all arrived, Bad for a
    // length of 0 or above kMaxFrame (the stream cannot go on).
    Next Take(Message& type, std::string& payload);

private:
    std::string buffer_;
    std::size_t start_ = 0;
};

} // namespace Online
