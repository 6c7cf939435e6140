/*
 * Implements the WAV decoder, which always holds its PCM whole. Load checks the RIFF header, has
 * WalkChunks locate the format and sample chunks inside the file's memory, validates the format
 * fields, then copies the samples out. Nothing is published in the members until all checks pass,
 * so a rejected file leaves size, format and rate at 0. The File must outlive the layout, whose
 * pointers refer to its bytes, and each way out deletes it.
 */
#include "engine/audio/IAudioStream.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"

#include <cstdlib>
#include <cstring>

namespace Tessaly {
namespace {

// Little-endian whatever the host's byte order: the bytes 0x44 0xAC give 0xAC44, or 44100.
uint16_t Read16(const uint8_t* at)
{
    return uint16_t(at[0] | (at[1] << 8));
}

// Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t Read32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// Points into the file's bytes and owns nothing; a null pointer means the chunk was not found.
struct WaveLayout {
    const uint8_t* fmt = nullptr;
    // Bytes present in the file, which may be fewer than the chunk claims.
    uint32_t fmtSize = 0;
    const uint8_t* data = nullptr;
    // The size the chunk header claims, kept apart from dataPresent so that Load can detect a cut
    // file.
    uint64_t dataSize = 0;
    // Bytes of the data chunk actually in the file.
    uint64_t dataPresent = 0;
};

// Finds "fmt " and "data" among the chunks after the 12-byte RIFF header; every chunk's length is
// checked against the bytes left.
WaveLayout WalkChunks(const uint8_t* bytes, uint64_t length)
{
    WaveLayout layout;
    uint64_t at = 12;
    // Needs room for a full chunk header: a 4-byte id and a 4-byte size. This also makes body at
    // most length, so the subtraction below cannot wrap.
    while (at + 8 <= length) {
        const uint8_t* id = bytes + at;
        const uint64_t size = Read32(id + 4);
        const uint64_t body = at + 8;
        const uint64_t present = std::min<uint64_t>(size, length - body);
        // The first chunk of each kind wins; later duplicates and unknown ids are skipped.
        if (std::memcmp(id, "fmt ", 4) == 0 && !layout.fmt) {
            layout.fmt = bytes + body;
            layout.fmtSize = uint32_t(present);
        } else if (std::memcmp(id, "data", 4) == 0 && !layout.data) {
            layout.data = bytes + body;
            layout.dataSize = size;
            layout.dataPresent = present;
        }
        // Chunks are padded to an even length: one at 12 with size 5 has its body at 20, and the
        // next starts at 20 + 5 + 1 = 26. In 64 bits the sum cannot wrap, and it grows by at least
        // 8 each round, so the loop ends.
        at = body + size + (size & 1);
    }
    return layout;
}

} // namespace

bool IAudioStreamWAV::Handles(const char* name) const
{
    return name && (std::strstr(name, ".wav") || std::strstr(name, ".WAV"));
}

void IAudioStreamWAV::Load(const char* name)
{
    FreePCM();
    size_ = 0;
    format_ = 0;
    rate_ = 0;
    FileSystem* fileSystem = FileSystem::Instance();
    File* file = fileSystem ? fileSystem->OpenFile(name, 1) : nullptr;
    if (!file || file->GetLength() == 0 || !file->GetData()) {
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamWAV::Load(45)", "File not found: %s", name);
        if (file)
            file->Delete();
        return;
    }
    const uint8_t* bytes = file->GetData();
    const uint64_t length = file->GetLength();
    // The length test comes first, as the comparisons read up to byte 11. The RIFF size in bytes 4
    // to 7 is not consulted.
    if (length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamWAV::Load(52)", "Invalid wav file: %s", name);
        file->Delete();
        return;
    }
    const WaveLayout layout = WalkChunks(bytes, length);
    // Sixteen bytes cover the fields read below, the last of which ends at offset 15.
    if (!layout.fmt || layout.fmtSize < 16 || !layout.data) {
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamWAV::Load(52)", "Invalid wav file: %s", name);
        file->Delete();
        return;
    }
    const uint16_t audioFormat = Read16(layout.fmt);
    const uint16_t channels = Read16(layout.fmt + 2);
    const uint32_t rate = Read32(layout.fmt + 4);
    const uint16_t bits = Read16(layout.fmt + 14);
    // 1 is the WAVE tag for plain PCM; compressed and float formats are refused.
    if (audioFormat != 1) {
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamWAV::Load(58)", "Invalid wav format: %s", name);
        file->Delete();
        return;
    }
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate == 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamWAV::Load(58)",
                             "Invalid wav format: %s (%u channels, %u bits, rate %u)", name, unsigned(channels),
                             unsigned(bits), unsigned(rate));
        file->Delete();
        return;
    }
    uint64_t size = layout.dataSize;
    if (layout.dataPresent < size) {
        // Rounded down to whole frames: for 16-bit stereo a frame is 4 bytes, so 403 present bytes
        // give 400.
        const uint64_t frame = uint64_t(channels) * (bits / 8u);
        size = layout.dataPresent - layout.dataPresent % frame;
        TESSALY_LOG_WARNING("%s: the data chunk claims %llu bytes, the file holds %llu; %llu are used", name,
                            static_cast<unsigned long long>(layout.dataSize),
                            static_cast<unsigned long long>(layout.dataPresent),
                            static_cast<unsigned long long>(size));
    }
    // Reached by an empty data chunk, or by one cut to less than a single frame.
    if (size == 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamWAV::Load(52)", "Invalid wav file: %s (no samples)", name);
        file->Delete();
        return;
    }
    format_ = uint16_t((channels == 2 ? FORMAT_STEREO : 0) | (bits == 16 ? FORMAT_16BIT : 0));
    rate_ = rate;
    pcm_ = static_cast<uint8_t*>(std::malloc(std::size_t(size)));
    // Copied before the file is deleted, because layout.data points into its memory.
    if (pcm_)
        std::memcpy(pcm_, layout.data, std::size_t(size));
    // If the allocation fails the size is 0, so callers do not see a length without samples.
    size_ = pcm_ ? size : 0;
    file->Delete();
}

} // namespace Tessaly
