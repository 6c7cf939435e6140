/*
 * Implements the PCM ownership shared by the decoders, and the Ogg Vorbis decoder. Load opens the
 * file, lets vorbisfile parse it and works out the PCM size. Up to kWholeLimit it decodes
 * everything at once and closes the file; above that it keeps decoder and file open, and Read and
 * Seek do the work later. The file belongs to the decoder object, not to vorbisfile, so the two
 * are released separately and in order.
 */
#include "engine/audio/IAudioStream.h"

#include "engine/audio/EngineFileCallbacks.h"
#include "engine/audio/paudio/VorbisRead.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"

#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>

namespace Tessaly {
namespace {

// vorbisfile's view of an engine file held whole in memory, through the engine file functions;
// the decoder object deletes its file itself.
size_t ReadFile(void* destination, size_t itemSize, size_t itemCount, void* file)
{
    // vorbisfile expects fread's answer in whole items, while the engine function counts bytes: 10
    // bytes read as 4-byte items give 2. The zero test avoids a division by zero.
    return itemSize ? EngineFileCallbacks().read(destination, itemSize, itemCount, file) / itemSize : 0;
}

int SeekFile(void* file, ogg_int64_t offset, int origin)
{
    return EngineFileCallbacks().seek(file, int64_t(offset), origin);
}

// ov_clear calls this. Deleting the file here as well would delete it twice, since CloseDecoder
// does it.
int CloseNothing(void*)
{
    return 0;
}

long TellFile(void* file)
{
    return EngineFileCallbacks().tell(file);
}

File* OpenWhole(const char* name)
{
    FileSystem* fileSystem = FileSystem::Instance();
    return fileSystem ? fileSystem->OpenFile(name, 1) : nullptr;
}

// Takes the pointer by reference and nulls it, so a second call does nothing.
void DeleteFile(File*& file)
{
    if (file)
        file->Delete();
    file = nullptr;
}

} // namespace

IAudioStream::~IAudioStream()
{
    FreePCM();
}

void IAudioStream::FreePCM()
{
    std::free(pcm_);
    pcm_ = nullptr;
}

// Nulling the member keeps the destructor or the next Load from freeing a block the caller now
// owns. Size, format and rate stay readable.
uint8_t* IAudioStream::TakePCM()
{
    uint8_t* block = pcm_;
    pcm_ = nullptr;
    return block;
}

IAudioStreamOGG::~IAudioStreamOGG()
{
    CloseDecoder();
}

// The decoder goes first because it reads from file_. Both parts tolerate null, so this can be
// called at any stage of a load and again from the destructor.
void IAudioStreamOGG::CloseDecoder()
{
    if (decoder_) {
        ov_clear(decoder_);
        delete decoder_;
        decoder_ = nullptr;
    }
    DeleteFile(file_);
}

bool IAudioStreamOGG::Handles(const char* name) const
{
    return name && (std::strstr(name, ".ogg") || std::strstr(name, ".OGG"));
}

void IAudioStreamOGG::Load(const char* name)
{
    // A decoder can be loaded again, so everything from the previous sound is dropped before the
    // new file opens.
    FreePCM();
    CloseDecoder();
    size_ = 0;
    format_ = 0;
    rate_ = 0;
    streamed_ = 0;
    file_ = OpenWhole(name);
    if (!file_ || file_->GetLength() == 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamOGG::Load(90)", "File not found: %s", name);
        DeleteFile(file_);
        return;
    }
    decoder_ = new OggVorbis_File();
    const ov_callbacks functions{&ReadFile, &SeekFile, &CloseNothing, &TellFile};
    // After a failed open vorbisfile has already cleaned up its struct, so only the object itself
    // is deleted, without ov_clear.
    if (ov_open_callbacks(file_, decoder_, nullptr, 0, functions) != 0) {
        delete decoder_;
        decoder_ = nullptr;
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamOGG::Load(121)", "Invalid ogg file: %s", name);
        DeleteFile(file_);
        return;
    }
    const vorbis_info* info = ov_info(decoder_, -1);
    const ogg_int64_t frames = ov_pcm_total(decoder_, -1);
    if (!info || info->rate <= 0 || info->channels < 1 || info->channels > 2) {
        TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamOGG::Load(121)", "Invalid ogg file: %s", name);
        CloseDecoder();
        return;
    }
    // Two bytes per sample: one second of 44100 Hz stereo is 44100 x 2 x 2 = 176400 bytes, so
    // kWholeLimit is passed after about 5.9 seconds. ov_pcm_total answers a negative number when
    // it has no length, which becomes 0 here.
    uint64_t bytes = frames > 0 ? uint64_t(frames) * uint64_t(info->channels) * 2u : 0;
    if (bytes == 0) {
        // No length known: count what decodes.
        char piece[128];
        int section = 0;
        long got = 0;
        // The arguments ask for little-endian, 2-byte, signed samples, so the count matches the
        // 16-bit PCM handed out later.
        while ((got = ov_read(decoder_, piece, int(sizeof piece), 0, 2, 1, &section)) > 0)
            bytes += uint64_t(got);
        if (bytes == 0) {
            TESSALY_LOG_ERROR_AT("Tessaly::IAudioStreamOGG::Load(121)", "Invalid ogg file: %s", name);
            CloseDecoder();
            return;
        }
    }
    // Back to the start, since the counting loop may have consumed the whole stream.
    ov_raw_seek(decoder_, 0);
    ended_ = false;
    format_ = info->channels == 1 ? FORMAT_16BIT : FORMAT_16BIT | FORMAT_STEREO;
    rate_ = uint32_t(info->rate);
    size_ = bytes;
    // Returns with decoder_ and file_ still open and pcm_ null; Read supplies the samples.
    if (size_ > kWholeLimit) {
        streamed_ = 1;
        return;
    }
    // Zeroed memory, so that if less decodes than the length promised, the rest is silence.
    pcm_ = static_cast<uint8_t*>(std::calloc(std::size_t(size_), 1));
    if (pcm_)
        Read(uint32_t(size_), pcm_);
    // The samples are in memory now. From here on Read answers 0 and AtEnd true, as there is no
    // decoder.
    CloseDecoder();
}

uint32_t IAudioStreamOGG::Read(uint32_t count, void* destination)
{
    if (!decoder_ || AtEnd())
        return 0;
    long status = 0;
    const uint32_t done = PAudio::ReadPcm16(decoder_, destination, count, status);
    if (status < 0) {
        TESSALY_LOG_PLAIN_ERROR("%s", "ogg error");
        return 0;
    }
    // Only a short read marks the end. If the last bytes exactly fill the request, the next Read
    // answers 0 and sets the flag.
    if (done < count)
        ended_ = true;
    return done;
}

// The position is a byte offset in the compressed file, as ov_raw_seek takes it, not an offset in
// the PCM.
void IAudioStreamOGG::Seek(int64_t position)
{
    if (decoder_)
        ov_raw_seek(decoder_, ogg_int64_t(position));
    ended_ = false;
}

bool IAudioStreamOGG::AtEnd()
{
    // The compressed position reaches the end of the file while decoded samples are still
    // buffered, so the end is the decoder's own answer of "no more samples".
    return !decoder_ || ended_;
}

} // namespace Tessaly
