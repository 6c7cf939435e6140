// Decodes arbitrary bytes as a talker's compressed voice, as a peer's voice packet reaches the
// decoder: the first byte picks the output rate (one of them outside the decoder's range), the
// second the room for samples, and the rest is split in two packets at the third byte's share, so
// that the decoder's state runs on from one to the next. An answer of OK must fit its room; any
// other answer must leave the output empty.
#include "platform/online/VoiceDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The decoder's edges, the rates the game asks for and one rate on each side of the range.
constexpr uint32_t kRates[] = {7999, 8000, 11025, 16000, 22050, 44100, 48000, 48001};

void DecodeOne(Online::VoiceDecoder& decoder, const uint8_t* data, std::size_t size, std::size_t room, uint32_t rate)
{
    std::vector<int16_t> out(7, 1);
    const Online::VoiceResult result = decoder.Decompress(data, uint32_t(size), room, rate, out);
    if (result == Online::VoiceResult::OK ? out.size() > room : !out.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t rate = kRates[data[0] % (sizeof kRates / sizeof kRates[0])];
    // From nothing to more than the longest frame at the highest rate, in steps.
    const std::size_t room = std::size_t(data[1]) * 64;
    const std::size_t first = (size - 3) * data[2] / 255;
    Online::VoiceDecoder decoder;
    if (!decoder.IsReady())
        std::abort();
    DecodeOne(decoder, data + 3, first, room, rate);
    DecodeOne(decoder, data + 3 + first, size - 3 - first, room, rate);
    return 0;
}
