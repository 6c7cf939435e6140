// Image costs: a 1024 x 1024 RGBA PNG read through the image manager (file system, loader walk,
// libpng) against libpng's simplified reader on the same bytes in memory; DXT1 and DXT5 encoding of
// a 1024 x 1024 image and mip generation of a 2048 x 2048 image, each against one memcpy of that
// image. Prints the ratios, the PNG one last (goal: at most 1.2; exit 1 above it).
#include "engine/asset/AssetRegistrations.h"
#include "engine/asset/Image.h"
#include "engine/asset/ImageManager.h"
#include "engine/asset/TextureImage.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

#include "BenchFolder.h"
#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds one test picture, then times PNG decoding, block compression and mip generation against
// baselines on data of the same size. Prepare must run first: it fills the shared fixture with the
// encoded PNG, the folder that holds it on disk and the channel-swapped pixels, which the
// 1024-side cases reach directly or through the file system. The 2048-side cases make their own
// data. main starts the file system on that folder and registers the asset classes before the
// runs, and removes the folder afterwards.
constexpr uint32_t kSide = 1024;
constexpr uint32_t kMipSide = 2048;

struct Fixture {
    std::string root;
    std::vector<uint8_t> png;
    std::vector<uint8_t> bgra;
    std::vector<uint8_t> copy;
};

// The static is built on the first call, so main and the benchmark functions, which take only a
// State, share one fixture.
Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// A noisy but compressible picture: gradients plus a little hash noise.
std::vector<uint8_t> Picture(uint32_t side)
{
    std::vector<uint8_t> pixels(std::size_t(side) * side * 4);
    uint32_t state = 12345;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // A linear congruential step from a fixed seed; the unsigned product wraps modulo 2^32, so
        // each run gets the same noise and the same picture.
        state = state * 1664525u + 1013904223u;
        const uint32_t x = uint32_t(i / 4 % side), y = uint32_t(i / 4 / side);
        // The top three bits add 0 to 7, and the cast keeps the low byte: x = 1023 gives 255, and
        // with noise 7 the sum 262 is stored as 6. With side 2048 the ramp itself passes 255 and
        // starts again at x = 1024.
        pixels[i] = uint8_t(x / 4 + (state >> 29));
        pixels[i + 1] = uint8_t(y / 4);
        pixels[i + 2] = uint8_t((x + y) / 8);
        pixels[i + 3] = uint8_t(255 - (state >> 30));
    }
    return pixels;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, uint32_t side)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // A null buffer makes libpng only store the needed byte count in size; the call below then
    // writes the bytes. The row stride of 0 stands for tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

void BM_ImageManagerLoadPng(benchmark::State& state)
{
    Tessaly::ImageManager* manager = Tessaly::ImageManager::Instance();
    for (auto _ : state) {
        Tessaly::Image* image = manager->Load("picture.png");
        if (!image) {
            state.SkipWithError("the image manager did not load the picture");
            return;
        }
        benchmark::DoNotOptimize(image->pixels);
        image->Delete();
    }
}
BENCHMARK(BM_ImageManagerLoadPng)->Unit(benchmark::kMillisecond);

void BM_LibpngSimplified(benchmark::State& state)
{
    const std::vector<uint8_t>& png = TheFixture().png;
    std::vector<uint8_t> pixels(std::size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        // A finished read releases libpng's state for the image, so each pass starts from a zeroed
        // structure.
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
            state.SkipWithError("libpng did not read the picture");
            return;
        }
        // Set after the begin call, which fills in the format from the PNG header; the finish call
        // then converts to four bytes per pixel, the size pixels was allocated for.
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LibpngSimplified)->Unit(benchmark::kMillisecond);

void Encode(benchmark::State& state, int format)
{
    Fixture& fixture = TheFixture();
    // Allocated before the loop, so that only the encoding is timed. DXT1 packs 4 x 4 pixels into
    // 8 bytes, 256 * 256 * 8 = 524288 bytes for this side; DXT5 uses 16 bytes, twice as much.
    std::vector<uint8_t> blocks(Tessaly::TextureImage::ImageSize(format, kSide, kSide));
    for (auto _ : state) {
        Tessaly::TextureImage::ReformatBuffer(Tessaly::BGRA8, format, kSide, kSide, fixture.bgra.data(), blocks.data());
        benchmark::DoNotOptimize(blocks.data());
    }
}
void BM_EncodeDxt1(benchmark::State& state) { Encode(state, Tessaly::DXT1); }
void BM_EncodeDxt5(benchmark::State& state) { Encode(state, Tessaly::DXT5); }
BENCHMARK(BM_EncodeDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDxt5)->Unit(benchmark::kMillisecond);

void BM_Memcpy1024(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    std::vector<uint8_t> target(fixture.bgra.size());
    for (auto _ : state) {
        std::memcpy(target.data(), fixture.bgra.data(), target.size());
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_Memcpy1024)->Unit(benchmark::kMillisecond);

// The chain is rebuilt in place from level 0 on every pass.
void BM_GenerateMipmaps2048(benchmark::State& state)
{
    Tessaly::TextureImage* image = Tessaly::TextureImage::New();
    image->Create(kMipSide, kMipSide, 1, Tessaly::RGBA8, Tessaly::Kind2D, 0);
    const std::vector<uint8_t> picture = Picture(kMipSide);
    // Level 0 takes 2048 * 2048 * 4 = 16777216 bytes, so Create must come before this copy, which
    // stays outside the timing.
    std::memcpy(image->pixels, picture.data(), picture.size());
    for (auto _ : state) {
        image->GenerateMipmaps(0);
        benchmark::DoNotOptimize(image->pixels);
    }
    image->Delete();
}
BENCHMARK(BM_GenerateMipmaps2048)->Unit(benchmark::kMillisecond);

void BM_Memcpy2048(benchmark::State& state)
{
    std::vector<uint8_t> source(std::size_t(kMipSide) * kMipSide * 4, 7), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), target.size());
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_Memcpy2048)->Unit(benchmark::kMillisecond);

bool Prepare(Fixture& fixture)
{
    const std::string folder = MakeBenchFolder("tessaly-bench-images-");
    if (folder.empty())
        return false;
    fixture.root = folder + "/";
    const std::vector<uint8_t> rgba = Picture(kSide);
    fixture.png = EncodePng(rgba, kSide);
    fixture.bgra = rgba;
    // Swaps red and blue, because Encode passes these pixels as BGRA8; green and alpha keep their
    // places.
    for (std::size_t i = 0; i < fixture.bgra.size(); i += 4)
        std::swap(fixture.bgra[i], fixture.bgra[i + 2]);
    std::ofstream out(fixture.root + "picture.png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(fixture.png.data()), std::streamsize(fixture.png.size()));
    return !fixture.png.empty() && bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    Fixture& fixture = TheFixture();
    if (!Prepare(fixture)) {
        std::printf("cannot prepare the benchmark picture: nothing measured\n");
        // Prepare can fail after it has made the folder, for example when the encoder returns no
        // bytes, so the cleanup runs here too.
        RemoveBenchFoldersLeft();
        return 1;
    }
    auto* root = new Tessaly::Plugins();
    auto* fileSystem = Tessaly::RegisterPluginObject(new Tessaly::FileSystem(fixture.root.c_str()), root);
    fileSystem->Start();
    Tessaly::StartupRegistration registration;
    Tessaly::AddAssetRegistrations(registration);
    registration.RegisterEnginePlugins(root);
    Tessaly::CloseRegistration();

    const int status = RunAndPrintRatios(
        argc, argv,
        {{"DXT1 encoding / memcpy, 1024 x 1024", "BM_EncodeDxt1", "BM_Memcpy1024"},
         {"DXT5 encoding / memcpy, 1024 x 1024", "BM_EncodeDxt5", "BM_Memcpy1024"},
         {"mip generation / memcpy, 2048 x 2048", "BM_GenerateMipmaps2048", "BM_Memcpy2048"},
         {"image manager / libpng simplified, 1024 x 1024 RGBA PNG", "BM_ImageManagerLoadPng", "BM_LibpngSimplified",
          1.2}});

    // The file system is shut down before the folder it was opened on is removed.
    fileSystem->Uninit();
    root->Delete();
    RemoveBenchFolder(fixture.root);
    benchmark::Shutdown();
    return status;
}
