// Feeds arbitrary bytes to the audio layer's sound through file functions that read them from
// memory: open, then decode everything.
#include "engine/audio/paudio/FileCallbacks.h"
#include "engine/audio/paudio/Sound.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct Input {
    const uint8_t* data;
    std::size_t size;
    std::size_t position;
};
// The one open file: Open hands out its address as the handle, so opening again rewinds it for
// every holder.
Input g_input;

void* Open(const char*)
{
    g_input.position = 0;
    return &g_input;
}

std::size_t Read(void* destination, std::size_t itemSize, std::size_t itemCount, void* file)
{
    auto* input = static_cast<Input*>(file);
    // Clamped to the bytes left, so a read at the end copies nothing and answers 0. With 10 bytes,
    // position 8 and a request for 4, n is 2.
    const std::size_t n = std::min(itemSize * itemCount, input->size - input->position);
    std::memcpy(destination, input->data + input->position, n);
    input->position += n;
    return n;
}

int Seek(void* file, int64_t offset, int origin)
{
    auto* input = static_cast<Input*>(file);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? int64_t(input->position) : int64_t(input->size);
    // The end itself is a valid position. Anything outside is refused with the position unchanged,
    // which keeps the subtraction in Read from wrapping.
    if (base + offset < 0 || base + offset > int64_t(input->size))
        return -1;
    input->position = std::size_t(base + offset);
    return 0;
}

int Close(void*)
{
    return 0;
}

long Tell(void* file)
{
    return long(static_cast<Input*>(file)->position);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static bool installed = false;
    if (!installed) {
        Tessaly::SetLogThreshold(1000);
        PAudio::SetFileCallbacks({&Open, &Read, &Seek, &Close, &Tell});
        installed = true;
    }
    // Set before the sound opens, since the callbacks serve this input whatever name they are
    // given.
    g_input = {data, size, 0};
    PAudio::Sound sound("fuzz.ogg");
    if (sound.Open()) {
        char block[65536];
        // Bounds the work for one input to 64 blocks of 65,536 bytes, 4 MiB of PCM.
        for (int i = 0; i < 64 && sound.Read(block, sizeof block) > 0; ++i) {
        }
        sound.GetDuration();
    }
    return 0;
}
