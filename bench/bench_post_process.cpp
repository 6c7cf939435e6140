// The post-process's colour-correction rebuild with four enabled layers (the volume filled and
// handed over) against a plain loop of the same colour function over the 32 x 32 x 32 texels
// writing bytes; prints the ratio last (CPU time; goal: at most 1.2) and exits 1 above it.
#include "RatioReporter.h"

#include "game/render/ColorCorrectionVolume.h"
#include "game/render/QuorlPostProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

void FourLayers(ColorLayer* layers)
{
    for (int i = 0; i < kColorLayers; ++i) {
        layers[i].enabled = 1;
        layers[i].colorize = i == 3;
        layers[i].opacity = 0.5f;
        layers[i].contrast = 1.1f;
        layers[i].brightness = 0.02f * i;
        layers[i].gamma = 0.9f;
        layers[i].hue = 10.0f * i;
        layers[i].saturation = 0.05f;
        layers[i].luminance = -0.02f;
    }
}

void BM_RebuildColorVolume(benchmark::State& state)
{
    QuorlPostProcess post;
    // No renderer and no managers: the volume is made and filled, nothing is uploaded.
    post.onAllPluginsInit();
    FourLayers(post.Layers);
    for (auto _ : state)
        post.RebuildColorVolume();
    benchmark::DoNotOptimize(post.GetColorVolume());
    post.Stop();
}
BENCHMARK(BM_RebuildColorVolume)->Unit(benchmark::kMillisecond);

void BM_PlainColorLoop(benchmark::State& state)
{
    ColorLayer layers[kColorLayers];
    FourLayers(layers);
    std::vector<uint8_t> bytes(4u * kColorVolumeSide * kColorVolumeSide * kColorVolumeSide);
    for (auto _ : state) {
        uint8_t* out = bytes.data();
        for (int k = 0; k < kColorVolumeSide; ++k)
            for (int j = 0; j < kColorVolumeSide; ++j)
                for (int i = 0; i < kColorVolumeSide; ++i, out += 4) {
                    const Tessaly::Vector3 c = CorrectColor(layers, {i / 31.0f, j / 31.0f, k / 31.0f});
                    out[0] = uint8_t(std::clamp(c.z, 0.0f, 1.0f) * 255.0f);
                    out[1] = uint8_t(std::clamp(c.y, 0.0f, 1.0f) * 255.0f);
                    out[2] = uint8_t(std::clamp(c.x, 0.0f, 1.0f) * 255.0f);
                    out[3] = 255;
                }
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainColorLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunAndPrintRatios(
        argc, argv,
        {{"colour-correction rebuild / plain colour loop (CPU time)", "BM_RebuildColorVolume", "BM_PlainColorLoop", 1.2}},
        true);
}
