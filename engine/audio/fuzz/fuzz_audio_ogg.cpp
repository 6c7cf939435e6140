// Feeds arbitrary bytes to the Ogg Vorbis stream decoder as a loose file.
#include "FuzzDecoder.h"

#include "engine/audio/IAudioStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzDecoder<Tessaly::IAudioStreamOGG>(data, size, "fuzz.ogg");
    return 0;
}
