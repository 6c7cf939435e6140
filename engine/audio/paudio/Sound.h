// One Ogg Vorbis sound of the audio layer: its decoder (open while the sound is used), its PCM
// format and length, and the device records it owns (a whole-sound buffer, a stream). A sound
// opens through the file callbacks only when its name ends in "ogg". Destroying a sound releases
// its device records first, so the device never touches a destroyed sound.
#pragma once
#include "engine/audio/paudio/FileCallbacks.h"

#include <atomic>
#include <cstdint>
#include <string>

struct OggVorbis_File;

namespace PAudio {

class DeviceAL;

class Sound {
public:
    // Sounds of this many bytes of PCM or more are streamed.
    static constexpr uint64_t kStreamThreshold = 524288;
    enum Flags : uint8_t { FLAG_STREAMED = 1, FLAG_STEREO = 2 };

    explicit Sound(const char* path);
    virtual ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Opens the decoder (true at once when it is open). False, with the decoder closed, for a
    // name that does not end in "ogg", a file that does not open or that vorbisfile refuses, no
    // frames, a rate of 0 or more than two channels (the last two with one ERROR line).
    bool Open();
    // Frees the decoder and clears the flags.
    void Close();
    // Decodes up to `count` bytes of little-endian signed 16-bit PCM; fewer at the end. A decode
    // error closes the decoder and answers 0.
    uint32_t Read(void* destination, uint32_t count);
    // Back to the first sample; nothing when closed.
    void Rewind();
    // Seconds of sound (opening it when closed); 0 when it cannot be opened.
    float GetDuration();

    bool IsOpen() const { return decoder_ != nullptr; }
    bool IsStreamed() const { return (flags_ & FLAG_STREAMED) != 0; }
    bool IsStereo() const { return (flags_ & FLAG_STEREO) != 0; }
    void SetStreamed() { flags_ |= FLAG_STREAMED; }
    int32_t GetRate() const { return rate_; }
    // Bytes of 16-bit PCM of the whole sound.
    uint64_t GetSize() const { return size_; }
    const std::string& GetName() const { return name_; }

    // The device's records of this sound; the device keeps them under its lock.
    std::atomic<int32_t> bufferIndex{-1};
    std::atomic<int32_t> streamVoice{-1};
    // The device holding a buffer or a stream of this sound; set and cleared by that device.
    std::atomic<DeviceAL*> device{nullptr};

private:
    OggVorbis_File* decoder_ = nullptr;
    uint8_t flags_ = 0;
    int32_t rate_ = 0;
    std::string name_;
    uint64_t size_ = 0;
    FileCallbacks callbacks_{};
};

} // namespace PAudio
