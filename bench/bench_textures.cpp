// The main-thread upload of a texture against the GL calls it ends in: a 1024 x 1024 BGRA8 image
// with its full mip chain, and a 1024 x 1024 DXT5 one (the levels the device gets), each made
// into a new device texture through the texture upload, against glTextureStorage2D plus
// glTextureSubImage2D / glCompressedTextureSubImage2D of the same bytes into a new texture.
// Headless (EGL surfaceless). Prints both ratios (goal: at most 1.2 each) and exits 1 above either.
// Times are the benchmark thread's CPU time, each side the fastest of seven runs taken in turns with
// the other cases' runs: a profile of both sides (Mesa 22.3 llvmpipe) has every sample of the upload
// on the calling thread (the copies into the texture and the zeroed storage) and about 40 context
// switches in two seconds of uploads, so no work of either side is left out of that time, while the
// wall-clock of a shared machine spread the same code's ratio from 0.71 to 1.39.
#include "engine/asset/TextureImage.h"
#include "engine/render/dx9/TextureUpload.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/TextureFormats.h"
#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Both uploads at most 1.2 times the raw calls: the engine's part is the level walk and the
// handle's bookkeeping around the same GL calls.
constexpr double kGoal = 1.2;
// Runs of each case, in turns with the other cases' (one in the short form).
const int kRepetitions = BenchShort::Count(7, 1);

platform::gpu::GlDevice* g_device = nullptr;
Tessaly::TextureImage* g_bgra = nullptr;
Tessaly::TextureImage* g_dxt5 = nullptr;

Tessaly::TextureImage* MakeImage(uint8_t format)
{
    Tessaly::TextureImage* image = Tessaly::TextureImage::New();
    image->Create(1024, 1024, 1, Tessaly::BGRA8, Tessaly::Kind2D, 1);
    for (std::size_t i = 0; i < image->LevelImageSize(0); ++i)
        image->pixels[i] = uint8_t(i * 13 + (i >> 12));
    image->GenerateMipmaps(0);
    image->Reformat(format);
    return image;
}

void Ours(benchmark::State& state, const Tessaly::TextureImage* image)
{
    for (auto _ : state) {
        const platform::gpu::TextureHandle texture = Tessaly::DX9::UploadTextureImage(*g_device, *image);
        glFinish();
        g_device->ReleaseTexture(texture);
    }
}

// The same levels straight into a new GL texture.
void Raw(benchmark::State& state, const Tessaly::TextureImage* image)
{
    const bool compressed = Tessaly::TextureImage::IsCompressed(image->format);
    const uint32_t levels = Tessaly::DX9::DeviceLevelsOf(*image);
    for (auto _ : state) {
        GLuint name = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &name);
        glTextureStorage2D(name, GLsizei(levels), compressed ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_RGBA8, 1024, 1024);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (uint32_t level = 0; level < levels; ++level) {
            const GLsizei side = GLsizei(image->LevelWidth(int(level)));
            const uint8_t* data = image->GetImage(int(level));
            if (compressed)
                glCompressedTextureSubImage2D(name, GLint(level), 0, 0, side, side, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                                              GLsizei(image->LevelImageSize(int(level))), data);
            else
                glTextureSubImage2D(name, GLint(level), 0, 0, side, side, GL_BGRA, GL_UNSIGNED_BYTE, data);
        }
        glFinish();
        glDeleteTextures(1, &name);
    }
}

void BM_UploadBgra(benchmark::State& state) { Ours(state, g_bgra); }
void BM_RawBgra(benchmark::State& state) { Raw(state, g_bgra); }
void BM_UploadDxt5(benchmark::State& state) { Ours(state, g_dxt5); }
void BM_RawDxt5(benchmark::State& state) { Raw(state, g_dxt5); }

BENCHMARK(BM_UploadBgra)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_RawBgra)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_UploadDxt5)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_RawDxt5)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::gpu::GlDevice device;
    platform::gpu::PresentParameters parameters;
    parameters.width = parameters.height = 64;
    if (!device.CreateDevice(nullptr, parameters)) {
        std::fprintf(stderr, "no GL device\n");
        return 1;
    }
    g_device = &device;
    g_bgra = MakeImage(Tessaly::BGRA8);
    g_dxt5 = MakeImage(Tessaly::DXT5);
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int status = ReportRatioGoal("BGRA8 1024 x 1024 with mipmaps, upload / raw GL (CPU time)",
                                 reporter.Ratio("BM_UploadBgra", "BM_RawBgra"), kGoal);
    status |= ReportRatioGoal("DXT5 1024 x 1024 as uploaded, upload / raw GL (CPU time)",
                              reporter.Ratio("BM_UploadDxt5", "BM_RawDxt5"), kGoal);
    status |= reporter.Status();
    // Taken down as the renderer takes its device down.
    g_bgra->Delete();
    g_dxt5->Delete();
    device.ReleaseDevice();
    std::fflush(stdout);
    return status;
}
