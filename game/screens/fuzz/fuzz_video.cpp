// Feeds arbitrary bytes to the intro video's player as a file in memory (through an input of our
// own) and plays what it opens to its end, silent, on a clock that steps a 64th of the play time.
#include "game/screens/VideoPlayer.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Larger frames are opened but not played: the pixel buffer would dwarf the input.
constexpr uint64_t kMaxPixels = 1024 * 1024;
constexpr int kBufferSize = 4096;
constexpr uint64_t kSteps = 64;

struct Memory {
    const uint8_t* data;
    int64_t size;
    int64_t at;
};

int Read(void* opaque, uint8_t* buffer, int count)
{
    auto* memory = static_cast<Memory*>(opaque);
    const int64_t left = memory->size - memory->at;
    const int n = int(std::min<int64_t>(left, count));
    if (n <= 0)
        return AVERROR_EOF;
    std::memcpy(buffer, memory->data + memory->at, std::size_t(n));
    memory->at += n;
    return n;
}

int64_t Seek(void* opaque, int64_t offset, int whence)
{
    auto* memory = static_cast<Memory*>(opaque);
    if (whence & AVSEEK_SIZE)
        return memory->size;
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: to = memory->at + offset; break;
    case SEEK_END: to = memory->size + offset; break;
    default: return -1;
    }
    if (to < 0 || to > memory->size)
        return -1;
    memory->at = to;
    return to;
}

uint64_t g_now = 0;

uint64_t Clock()
{
    return g_now;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        return true;
    }();
    (void)quiet;
    Memory memory{data, int64_t(size), 0};
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* input = avio_alloc_context(buffer, kBufferSize, 0, &memory, Read, nullptr, Seek);
    Tessaly::VideoPlayer::SetClock(Clock);
    g_now = 0;
    {
        Tessaly::VideoPlayer player;
        if (player.Open(input, "fuzz.avi", nullptr) &&
            uint64_t(player.GetWidth()) * player.GetHeight() <= kMaxPixels) {
            std::vector<uint8_t> pixels(std::size_t(player.GetWidth()) * player.GetHeight() * 4);
            const uint64_t step = std::max<uint64_t>(1, player.GetPlayTimeMs() / kSteps);
            while (!player.Update(pixels.data()))
                g_now += step;
        }
    }
    Tessaly::VideoPlayer::SetClock(nullptr);
    av_freep(&input->buffer);
    avio_context_free(&input);
    return 0;
}
