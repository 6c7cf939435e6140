// The intro video's player over FFmpeg: it opens a video file (its first video and first audio
// stream), draws the frame due at the time elapsed since Open into a caller's buffer of width x
// height pixels of 4 bytes (blue, green, red, 255; top row first) and feeds the sound to a PCM voice
// of the audio layer, at most one buffer an Update. The game keeps one process-wide player
// (Global). Main thread only.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace PAudio {
class DeviceAL;
}

namespace Tessaly {

class VideoPlayer {
public:
    // The intro video, a loose file under the base folder.
    static constexpr const char* kIntroFile = "gui/videos/intro.avi";
    // Sound buffers in rotation and the size of each.
    static constexpr uint32_t kSoundBuffers = 4;
    static constexpr uint32_t kMaxBufferSamples = 16383;
    // Milliseconds of a monotonic clock.
    using Clock = uint64_t (*)();

    VideoPlayer();
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // The game's one player.
    static VideoPlayer& Global();
    // Replaces the clock (null restores the platform's monotonic milliseconds); for tests.
    static void SetClock(Clock clock);

    // Opens the intro under the base folder, with the running sound manager's device when there is one.
    bool Open();
    // Opens the file; its sound goes to `sound` (none: the video plays silent). False, with the
    // error line on standard output and a warning, when the file cannot be played.
    bool Open(const std::string& path, PAudio::DeviceAL* sound);
    // The same over an input the caller made (memory, for instance); the player does not free it.
    bool Open(AVIOContext* input, const std::string& name, PAudio::DeviceAL* sound);
    // Draws the frame due now into `pixels` and feeds the sound; true when the video has ended (the
    // player is then closed).
    bool Update(uint8_t* pixels);
    // Releases everything the player opened.
    void Close();

    bool IsOpen() const { return input_ != nullptr; }
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    uint32_t GetFrameCount() const { return frameCount_; }
    uint64_t GetPlayTimeMs() const { return playTimeMs_; }
    uint32_t GetSoundRate() const { return soundRate_; }
    // The index of the frame last drawn; -1 before the first.
    int64_t GetDrawnFrame() const { return drawnFrame_; }
    // Whether a sound voice is open, and the buffers queued on it so far.
    bool HasSoundVoice() const { return voice_ >= 0; }
    uint32_t GetQueuedBuffers() const { return queuedBuffers_; }

private:
    bool OpenInput(const std::string& name, PAudio::DeviceAL* sound);
    bool OpenVideo(const std::string& name);
    void OpenSound(const std::string& name, PAudio::DeviceAL* sound);
    bool Refuse(const std::string& name, int error, const char* what);
    // Reads the next packet: a video packet is kept for the decoder, an audio packet is decoded
    // into the waiting samples. False at the end of the input (or on a read error).
    bool ReadPacket();
    // Decodes the next video frame into frame_; false when the stream has none left.
    bool DecodeFrame();
    void DecodeSound(AVPacket* packet);
    void Convert(uint8_t* pixels);
    // Makes the sound converter fit the decoded frame in sound_; false when it cannot.
    bool MatchResampler();
    void FeedSound();
    // The voice's device is still there: the one given, or the running sound manager's when the
    // player follows it (an Open of the intro).
    bool SoundDeviceAlive() const;

    AVFormatContext* input_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* sound_ = nullptr;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    std::deque<AVPacket*> videoPackets_;
    int videoStream_ = -1;
    int audioStream_ = -1;
    bool inputEnded_ = false;
    bool videoEnded_ = false;
    bool videoFlushed_ = false;

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t frameCount_ = 0;
    uint64_t playTimeMs_ = 0;
    uint64_t startMs_ = 0;
    int64_t decodedFrame_ = -1;
    int64_t drawnFrame_ = -1;

    PAudio::DeviceAL* device_ = nullptr;
    bool followsManager_ = false;
    int32_t voice_ = -1;
    uint32_t soundRate_ = 0;
    uint32_t soundChannels_ = 0;
    uint32_t queuedBuffers_ = 0;
    int resamplerFormat_ = -1;
    int resamplerRate_ = -1;
    int resamplerChannels_ = -1;
    // Converted samples waiting for a free buffer (interleaved 16-bit).
    std::vector<int16_t> waitingSound_;
};

} // namespace Tessaly
