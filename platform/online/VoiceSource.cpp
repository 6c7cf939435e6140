/*
 * Captures voice through an SDL audio device that queues samples until Take drains them. Open
 * starts the audio subsystem and then the device, which SDL opens paused, so nothing is queued
 * until SetCapturing(true). The destructor undoes both in reverse order.
 */
#include "platform/online/VoiceSource.h"

#include <SDL.h>

namespace Online {

SdlVoiceSource::~SdlVoiceSource()
{
    if (device_ != 0)
        SDL_CloseAudioDevice(device_);
    if (audioStarted_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlVoiceSource::Open(std::string& reason)
{
    if (device_ != 0)
        return true;
    // The flag outlives a failed device open, so a retry does not start the subsystem twice and
    // one quit balances it.
    if (!audioStarted_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            reason = SDL_GetError();
            return false;
        }
        audioStarted_ = true;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = int(kRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kBufferSamples;
    wanted.callback = nullptr;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts whatever the device gives to the wanted format.
    device_ = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    if (device_ == 0) {
        reason = SDL_GetError();
        return false;
    }
    return true;
}

void SdlVoiceSource::SetCapturing(bool capturing)
{
    if (device_ != 0)
        SDL_PauseAudioDevice(device_, capturing ? 0 : 1);
}

void SdlVoiceSource::Take(std::vector<int16_t>& samples)
{
    if (device_ == 0)
        return;
    // Rounds down to whole 16-bit samples: 641 bytes become 640, or 320 samples.
    const uint32_t bytes = SDL_GetQueuedAudioSize(device_) & ~1u;
    if (bytes == 0)
        return;
    const std::size_t at = samples.size();
    samples.resize(at + bytes / 2);
    const uint32_t got = SDL_DequeueAudio(device_, samples.data() + at, bytes);
    // Trims the space SDL did not fill.
    samples.resize(at + got / 2);
}

} // namespace Online
