/*
 * Decodes Ogg Vorbis to 16-bit PCM through vorbisfile, which reaches the file by way of the
 * adapters below. Open must succeed before Read or Rewind has any effect, while GetDuration opens
 * on demand and leaves the decoder open. Once a sound is open, its decoder owns the OpenFile
 * wrapper, and ov_clear releases it.
 */
#include "engine/audio/paudio/Sound.h"

#include "engine/audio/paudio/DeviceAL.h"
#include "engine/audio/paudio/VorbisRead.h"
#include "engine/runtime/app/Log.h"

#include <vorbis/vorbisfile.h>

namespace PAudio {
namespace {

size_t ReadCallback(void* destination, size_t itemSize, size_t itemCount, void* file);
int SeekCallback(void* file, ogg_int64_t offset, int origin);
int CloseCallback(void* file);
long TellCallback(void* file);

// vorbisfile's callbacks get the file handle; the table the sound opened with comes with it.
struct OpenFile {
    FileCallbacks callbacks;
    void* handle;
};

size_t ReadCallback(void* destination, size_t itemSize, size_t itemCount, void* file)
{
    auto* open = static_cast<OpenFile*>(file);
    if (itemSize == 0)
        return 0;
    // The table answers bytes but vorbisfile expects items: 10 bytes at an item size of 2 give 5.
    // The check above avoids dividing by zero.
    return open->callbacks.read(destination, itemSize, itemCount, open->handle) / itemSize;
}

int SeekCallback(void* file, ogg_int64_t offset, int origin)
{
    auto* open = static_cast<OpenFile*>(file);
    return open->callbacks.seek(open->handle, int64_t(offset), origin) == 0 ? 0 : -1;
}

int CloseCallback(void* file)
{
    auto* open = static_cast<OpenFile*>(file);
    open->callbacks.close(open->handle);
    // Ends the wrapper allocated in Open, so nothing may use it after ov_clear.
    delete open;
    return 0;
}

long TellCallback(void* file)
{
    auto* open = static_cast<OpenFile*>(file);
    return open->callbacks.tell(open->handle);
}

bool EndsWithOgg(const std::string& name)
{
    // Case matters and the dot is not checked: "xogg" passes, while "a.OGG" and a bare "ogg" fail.
    return name.size() >= 4 && name.compare(name.size() - 3, 3, "ogg") == 0;
}

} // namespace

Sound::Sound(const char* path) : name_(path ? path : "") {}

Sound::~Sound()
{
    // Must come before Close, which frees the decoder that a running stream reads from.
    if (DeviceAL* holder = device.load())
        holder->ForgetSound(this);
    Close();
}

bool Sound::Open()
{
    if (decoder_)
        return true;
    // Drops a streamed mark set while closed, so SetStreamed lasts only when called after Open.
    flags_ = 0;
    if (!EndsWithOgg(name_))
        return false;
    callbacks_ = GetFileCallbacks();
    void* handle = callbacks_.open(name_.c_str());
    if (!handle)
        return false;
    auto* file = new OpenFile{callbacks_, handle};
    auto* decoder = new OggVorbis_File();
    const ov_callbacks functions{&ReadCallback, &SeekCallback, &CloseCallback, &TellCallback};
    if (ov_open_callbacks(file, decoder, nullptr, 0, functions) != 0) {
        // A failed open leaves the file to the caller.
        callbacks_.close(handle);
        delete file;
        delete decoder;
        return false;
    }
    const vorbis_info* info = ov_info(decoder, -1);
    const ogg_int64_t frames = ov_pcm_total(decoder, -1);
    if (!info || frames <= 0 || info->rate <= 0 || info->channels < 1 || info->channels > 2) {
        if (info && frames > 0)
            TESSALY_LOG_ERROR("%s: rate %ld, %d channels: not a mono or stereo sound", name_.c_str(), info->rate,
                              info->channels);
        ov_clear(decoder);
        delete decoder;
        return false;
    }
    decoder_ = decoder;
    // Two bytes per sample: 131072 stereo frames give 524288 bytes, just enough to be streamed.
    size_ = uint64_t(frames) * uint64_t(info->channels) * 2u;
    if (info->channels == 2)
        flags_ |= FLAG_STEREO;
    rate_ = int32_t(info->rate);
    if (size_ >= kStreamThreshold)
        flags_ |= FLAG_STREAMED;
    return true;
}

void Sound::Close()
{
    if (decoder_) {
        ov_clear(decoder_);
        delete decoder_;
        decoder_ = nullptr;
    }
    flags_ = 0;
}

uint32_t Sound::Read(void* destination, uint32_t count)
{
    if (!decoder_)
        return 0;
    long status = 0;
    const uint32_t done = ReadPcm16(decoder_, destination, count, status);
    if (status == OV_HOLE || status == OV_EINVAL || status == OV_EBADLINK) {
        // Bytes decoded before the error are discarded too; size_ and rate_ keep their values.
        Close();
        return 0;
    }
    return done;
}

void Sound::Rewind()
{
    if (decoder_)
        ov_raw_seek(decoder_, 0);
}

float Sound::GetDuration()
{
    if (!decoder_ && !Open())
        return 0.0f;
    // Counts as mono first: 176400 bytes at 44100 give 2 seconds, halved to 1 for stereo.
    const double seconds = double(size_) / (double(rate_) * 2.0);
    return float(IsStereo() ? seconds / 2.0 : seconds);
}

} // namespace PAudio
