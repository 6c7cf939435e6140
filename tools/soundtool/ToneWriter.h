// Writing sine tones of amplitude 0.5: as Ogg Vorbis (libvorbisenc, fixed stream serial so that
// the same tone always gives the same bytes) or as 16-bit PCM WAVE, optionally with a LIST chunk
// before "data". The frame count is floor(seconds x rate).
#pragma once
#include <cstdint>
#include <string>

namespace SoundTool {

struct Tone {
    double seconds = 0.25;
    uint32_t rate = 22050;
    int channels = 1;
    double frequency = 440.0;
};

uint64_t ToneFrames(const Tone& tone);
// False (with a reason) when the file cannot be written or the encoder refuses the format.
bool WriteToneOgg(const std::string& path, const Tone& tone, std::string& error);
bool WriteToneWav(const std::string& path, const Tone& tone, bool listChunk, std::string& error);

} // namespace SoundTool
