// Push-to-talk voice between the players of a network game, owned by the network manager. Each
// frame it reads the peers' voice packets (channel 1), relays them when hosting and plays each
// talker on a playback stream of its own (11,025 Hz mono; on an output of the voice chat's own when
// the game runs without sound), then sends what this machine has captured. A voice packet: tag 702 (u32), the size of the compressed voice (u32), the speaker's
// id (u64), the compressed voice. A client sends only to the host; the host forwards a client's
// voice to every other talker, never back to its speaker. Packets whose size field runs past the
// packet, whose speaker is not their sender (host), or that come from another machine than the host
// or name no talker (client) are dropped, with one Warning per sender. A player counts as talking
// for 250 ms after his last voice, on the monotonic millisecond clock. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Tessaly {
class VoiceOutput;
class VoiceStream;
}

class NetworkManager;

class VoiceChat {
public:
    static constexpr uint32_t kTag = 702;
    static constexpr uint32_t kHeaderBytes = 16;
    static constexpr int kChannel = 1;
    // Packets up to this size are read into a local buffer, larger ones into one from the heap.
    static constexpr uint32_t kLocalBuffer = 1024;
    // Voice packets read in one update at most: three talkers send a few a frame; a flood cannot
    // hold the frame (the rest waits, bounded by the client's queue per sender).
    static constexpr int kPacketsPerUpdate = 64;
    static constexpr uint64_t kTalkingMs = 250;
    static constexpr uint32_t kPlaybackRate = 11025;
    static constexpr uint32_t kPcmBytes = 22050;

    explicit VoiceChat(NetworkManager& network);
    // Closes every stream.
    ~VoiceChat();
    VoiceChat(const VoiceChat&) = delete;
    VoiceChat& operator=(const VoiceChat&) = delete;

    // Receives, plays and relays the peers' voice, then sends what was captured (when started).
    void Update();
    // In use from now on, with `localId` as the sender of this machine's voice.
    void Start(uint64_t localId);
    bool IsStarted() const { return started_; }
    // When started and the id is not this machine's: an entry for it, when it has none.
    void AddTalker(uint64_t steamId);
    // When started: closes every stream, forgets the talkers and their decoders, stops the
    // recording; no longer started.
    void Stop();
    // Within 250 ms of that player's last voice (this machine's own: of its last sent voice).
    bool IsTalking(uint64_t steamId) const;

    // What tests look at: the talkers and the stream number each plays on (0 none), and the open
    // streams.
    std::map<uint64_t, int32_t> GetTalkerStreams() const;
    std::size_t GetOpenStreamCount() const;

private:
    struct Talker {
        // Milliseconds of the last voice packet from that player; 0 none.
        uint64_t lastVoice = 0;
        // Stream number (slot + 1); 0 none yet.
        int32_t stream = 0;
        // A Warning was written for voice the full stream dropped.
        bool warnedFull = false;
    };

    // Sends the packet on channel 1 to every talker this machine sends to (all of them when
    // hosting, else the host), but exceptId and itself.
    void SendVoice(const uint8_t* packet, uint32_t length, uint64_t exceptId);
    void OnVoicePacket(uint64_t sender, const uint8_t* packet, uint32_t length);
    // The speaker of a packet this machine may take from `sender`; 0 when it is dropped.
    uint64_t CheckedSpeaker(uint64_t sender, const uint8_t* packet, uint32_t length);
    void DropFrom(uint64_t sender, const char* why);
    // A new stream's number, 0 when none could open: on the sound manager's device, or on the
    // voice chat's own output when the sound manager plays no voice (a game without sound).
    int32_t OpenStream();
    // The own output, opened on first use after Start (tried once); null when there is no device.
    Tessaly::VoiceOutput* OwnOutput();
    void Play(uint64_t speaker, Talker& talker, uint32_t bytes);
    void Capture();
    static uint64_t Now();

    std::unique_ptr<Tessaly::VoiceOutput> output_;
    bool outputTried_ = false;
    std::vector<std::unique_ptr<Tessaly::VoiceStream>> streams_;
    std::map<uint64_t, Talker> talkers_;
    uint64_t localId_ = 0;
    bool started_ = false;
    uint64_t lastLocalVoice_ = 0;
    std::array<int16_t, kPcmBytes / 2> pcm_{};
    NetworkManager& network_;
    // Senders already warned about.
    std::set<uint64_t> warned_;
};
