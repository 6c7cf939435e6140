// Stream decoders: child plug-ins of the sound manager that turn one sound file into 16-bit or
// 8-bit PCM. A decoder either holds the whole PCM (size bytes) or, for a long Ogg Vorbis file,
// keeps the file open and hands out PCM piece by piece (streamed). A load that fails leaves the
// decoder empty (size 0) after one ERROR line naming the file. Files are read whole through the
// file system. Sizes are kept in 64 bits.
#pragma once
#include "engine/runtime/plugins/LoaderFlag.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>

struct OggVorbis_File;

namespace Tessaly {

class File;

class IAudioStream : public PluginNode {
    TESSALY_ABSTRACT_CLASS(IAudioStream)

public:
    enum Format : uint16_t { FORMAT_16BIT = 1, FORMAT_STEREO = 2 };

    // A plain node: its prototype's Create makes a new decoder for each stream.
    IAudioStream() { flags_ |= NODE_LOADER; }
    ~IAudioStream() override;

    // A file-dialog filter, "OGG files(*.ogg)|*.ogg".
    virtual const char* GetFilter() const = 0;
    // Whether the name contains the decoder's extension in lower or upper case.
    virtual bool Handles(const char* name) const = 0;
    virtual void Load(const char* name) = 0;
    // Streamed decoders only: up to `count` bytes of PCM into `destination`.
    virtual uint32_t Read(uint32_t count, void* destination) { (void)count; (void)destination; return 0; }
    virtual void Seek(int64_t position) { (void)position; }
    virtual bool AtEnd() { return false; }

    const uint8_t* GetPCM() const { return pcm_; }
    // Hands the PCM block over to the caller, who frees it with std::free.
    uint8_t* TakePCM();
    uint16_t GetFormat() const { return format_; }
    uint32_t GetRate() const { return rate_; }
    uint64_t GetPCMSize() const { return size_; }
    bool IsStreamed() const { return streamed_ != 0; }

protected:
    void FreePCM();

    uint8_t* pcm_ = nullptr;
    uint16_t format_ = 0;
    uint32_t rate_ = 0;
    uint64_t size_ = 0;
    uint8_t streamed_ = 0;
};

class IAudioStreamOGG : public IAudioStream {
    TESSALY_CLASS(IAudioStreamOGG)

public:
    // PCM above this many bytes is streamed.
    static constexpr uint64_t kWholeLimit = 1048576;

    ~IAudioStreamOGG() override;
    const char* GetTypeName() const override { return "IAudioStreamOGG"; }
    const char* GetFilter() const override { return "OGG files(*.ogg)|*.ogg"; }
    bool Handles(const char* name) const override;
    void Load(const char* name) override;
    uint32_t Read(uint32_t count, void* destination) override;
    void Seek(int64_t position) override;
    // A read has reached the end of the stream (a Seek starts over).
    bool AtEnd() override;

private:
    void CloseDecoder();

    bool ended_ = false;
    OggVorbis_File* decoder_ = nullptr;
    File* file_ = nullptr;
};

class IAudioStreamWAV : public IAudioStream {
    TESSALY_CLASS(IAudioStreamWAV)

public:
    const char* GetTypeName() const override { return "IAudioStreamWAV"; }
    const char* GetFilter() const override { return "WAV files(*.wav)|*.wav"; }
    bool Handles(const char* name) const override;
    // Walks the RIFF chunks: "fmt " (PCM, 1-2 channels, 8 or 16 bits, a rate) and "data", whose
    // bytes are copied (cut, with a warning, to the whole frames present when the chunk claims
    // more than the file holds).
    void Load(const char* name) override;
};

} // namespace Tessaly
