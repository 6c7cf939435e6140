// Decoding the sample music (3 s of 44.1 kHz stereo Ogg Vorbis) through the audio layer's sound
// over the engine's file functions, read from data.pak, against vorbisfile over the same bytes in
// memory. Prints the ratio of the two CPU times (goal: at most 1.1) and exits 1 above it.
#include "engine/audio/EngineFileCallbacks.h"
#include "engine/audio/paudio/Sound.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/plugins/Plugins.h"

#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times two ways of decoding one track to its end, each iteration opening the stream afresh and
// reading 64 KiB blocks until nothing more comes. main starts the file system, copies the track
// into the shared byte vector and installs the engine's file callbacks, in that order, before any
// benchmark runs. One benchmark then goes through the sound class, the other hands vorbisfile
// three small callbacks over the vector.
constexpr const char* kMusic = "audio/music/00_menus_RUN_LOW.ogg";

// Filled once by main before the benchmarks run; they only read it, so the pointer kept in Memory
// stays valid.
std::vector<uint8_t>& MusicBytes()
{
    static std::vector<uint8_t> bytes;
    return bytes;
}

struct Memory {
    const std::vector<uint8_t>* bytes;
    // Stays between 0 and the vector's size: reads are clamped and seeks outside are refused, so
    // the subtraction in ReadMemory cannot wrap.
    std::size_t position;
};

// Follows fread: the result counts whole items, though a partial one is still copied. With size 4,
// count 10 and 6 bytes left, 6 bytes are copied and 1 is returned; at the end it gives 0.
size_t ReadMemory(void* destination, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<Memory*>(source);
    const std::size_t left = memory->bytes->size() - memory->position;
    const std::size_t n = std::min(size * count, left);
    std::memcpy(destination, memory->bytes->data() + memory->position, n);
    memory->position += n;
    return size ? n / size : 0;
}

int SeekMemory(void* source, ogg_int64_t offset, int origin)
{
    auto* memory = static_cast<Memory*>(source);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? int64_t(memory->position)
                                                                       : int64_t(memory->bytes->size());
    const int64_t target = base + offset;
    // The end itself is a valid target, since vorbisfile seeks there and asks TellMemory for the
    // length. A refused seek leaves the position unchanged.
    if (target < 0 || target > int64_t(memory->bytes->size()))
        return -1;
    memory->position = std::size_t(target);
    return 0;
}

long TellMemory(void* source)
{
    return long(static_cast<Memory*>(source)->position);
}

void EngineCallbacks(benchmark::State& state)
{
    std::vector<char> block(65536);
    for (auto _ : state) {
        PAudio::Sound sound(kMusic);
        if (!sound.Open()) {
            state.SkipWithError("the music does not open from data.pak");
            return;
        }
        uint64_t total = 0;
        while (uint32_t got = sound.Read(block.data(), uint32_t(block.size())))
            total += got;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(EngineCallbacks)->Unit(benchmark::kMillisecond);

void VorbisInMemory(benchmark::State& state)
{
    std::vector<char> block(65536);
    for (auto _ : state) {
        Memory memory{&MusicBytes(), 0};
        OggVorbis_File decoder;
        // No close function, because the bytes belong to the static vector and outlive the
        // decoder.
        const ov_callbacks functions{&ReadMemory, &SeekMemory, nullptr, &TellMemory};
        if (ov_open_callbacks(&memory, &decoder, nullptr, 0, functions) != 0) {
            state.SkipWithError("vorbisfile refuses the music");
            return;
        }
        uint64_t total = 0;
        int section = 0;
        long got = 0;
        // Little-endian, 16-bit, signed samples. Zero at the end and negative error codes both
        // stop the loop.
        while ((got = ov_read(&decoder, block.data(), int(block.size()), 0, 2, 1, &section)) > 0)
            total += uint64_t(got);
        // Frees what opening allocated, which would otherwise leak on every iteration.
        ov_clear(&decoder);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(VorbisInMemory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    auto* root = new Tessaly::Plugins();
    auto* fileSystem = Tessaly::RegisterPluginObject(new Tessaly::FileSystem(TESSALY_SAMPLE_BASE "/"), root);
    fileSystem->Start();
    Tessaly::File* file = fileSystem->OpenFile(kMusic, 1);
    if (!file) {
        std::fprintf(stderr, "bench_sound: %s is not in %s; build the sample data first\n", kMusic,
                     TESSALY_SAMPLE_BASE);
        return 1;
    }
    // Copied out before the file is deleted, so the in-memory benchmark does not depend on it.
    MusicBytes().assign(file->GetData(), file->GetData() + file->GetLength());
    file->Delete();
    PAudio::SetFileCallbacks(Tessaly::EngineFileCallbacks());

    const int status = RunAndPrintRatios(
        argc, argv,
        {{"engine file callbacks over data.pak / vorbisfile in memory (CPU time)", "EngineCallbacks", "VorbisInMemory",
          1.1}},
        true);
    // Teardown waits until the ratios are in, as the sound benchmark reads through the file
    // system.
    fileSystem->Uninit();
    root->Delete();
    return status;
}
