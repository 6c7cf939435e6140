// soundtool: writes the sample sounds and measures mixes.
//   soundtool tone OUT.ogg|OUT.wav SECONDS RATE CHANNELS [FREQUENCY] [--list]
//       a sine of amplitude 0.5; "--list" puts a LIST chunk before a WAV file's data
//   soundtool levels MIX.wav
//       format, frames, RMS per channel and the non-silent runs of a 16-bit WAVE file
#include "ToneWriter.h"
#include "WaveLevels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: soundtool tone OUT.ogg|OUT.wav SECONDS RATE CHANNELS [FREQUENCY] [--list]\n"
                         "       soundtool levels MIX.wav\n");
    return 2;
}

bool EndsWith(const std::string& text, const char* end)
{
    const std::size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

int Tone(int argc, char** argv)
{
    if (argc < 6)
        return Usage();
    SoundTool::Tone tone;
    const std::string path = argv[2];
    tone.seconds = std::atof(argv[3]);
    tone.rate = uint32_t(std::atol(argv[4]));
    tone.channels = std::atoi(argv[5]);
    bool list = false;
    for (int i = 6; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else
            tone.frequency = std::atof(argv[i]);
    }
    if (tone.seconds <= 0 || tone.rate == 0 || tone.channels < 1 || tone.channels > 2)
        return Usage();
    std::string error;
    bool ok = false;
    if (EndsWith(path, ".ogg"))
        ok = SoundTool::WriteToneOgg(path, tone, error);
    else if (EndsWith(path, ".wav"))
        ok = SoundTool::WriteToneWav(path, tone, list, error);
    else
        return Usage();
    if (!ok) {
        std::fprintf(stderr, "soundtool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Levels(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    SoundTool::Wave wave;
    std::string error;
    if (!SoundTool::ReadWave(argv[2], wave, error)) {
        std::fprintf(stderr, "soundtool: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    std::fputs(SoundTool::LevelsReport(wave).c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    if (std::strcmp(argv[1], "tone") == 0)
        return Tone(argc, argv);
    if (std::strcmp(argv[1], "levels") == 0)
        return Levels(argc, argv);
    return Usage();
}
