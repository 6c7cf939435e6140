// The sprite items on the recording device, in the program's tree: a page of 100 clones of the
// sample sprite's button (one tile and one ten-character caption label each), updated, drawn and
// rendered per frame, against a plain loop that writes the same 100 quads into one immediate
// batch and draws the same 100 captions straight through the label's font (their lines wrapped
// once beforehand, as the label wraps them once and keeps them). Prints the device draws
// per frame of both, loading the sample sprite file against reading its lines with std::getline
// and strtol (no goal), and the CPU-time ratio of the frames with its goal last (exit 1 above
// it). Run from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"

#include "engine/font/Font.h"
#include "engine/font/IFont.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/dx9/ShaderDX.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/Manager.h"
#include "game/pelta/SpriteFL2.h"
#include "game/screens/GameFonts.h"

#include "BenchShort.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kButtons = 100;
constexpr int32_t kButtonObject = 1;
constexpr int32_t kCaptionObject = 6;
constexpr uint32_t kFrameMs = 16;
constexpr const char* kSpriteName = "gui/flash/sample";

using PeltaFramework::FlashButton;
using PeltaFramework::FlashLabel;
using PeltaFramework::Manager;
using PeltaFramework::SpriteFL2;
using PeltaFramework::Transform;

// The page: the buttons with their captions ("Button 000" ...) and places on a 10 x 10 grid, and
// the caption lines as the label wraps them to its bounds, with their places, for the plain loop.
struct ItemPage {
    std::vector<std::unique_ptr<FlashButton>> buttons;
    std::vector<Transform> places;
    std::vector<std::string> lines;
    std::vector<Tessaly::Vector2> linePlaces;
};

SpriteFL2* g_sprite = nullptr;
ItemPage* g_page = nullptr;
Tessaly::Font* g_captionFont = nullptr;
// Device draws of the last frame of each: all of them, and the indexed ones (the items' quad batches).
int g_itemDraws[2] = {};
int g_plainDraws[2] = {};

void CountDraws(int draws[2])
{
    draws[0] = int(RecordingRenderer::g_device->draws.size());
    draws[1] = 0;
    for (const auto& draw : RecordingRenderer::g_device->draws)
        draws[1] += draw.indexed ? 1 : 0;
}

void ItemFrame()
{
    Manager* manager = Manager::GetInstance();
    for (std::size_t i = 0; i < g_page->buttons.size(); ++i) {
        g_page->buttons[i]->Update(kFrameMs);
        g_page->buttons[i]->Draw(manager, g_page->places[i]);
    }
    manager->Render();
}

// The same tiles by hand in one immediate triangle-list batch, then the captions through the font.
void PlainFrame()
{
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    const PeltaFramework::QuadVertex* quad = g_sprite->GetTile(0)->quad;
    static const int kQuadCorners[6] = {0, 1, 2, 1, 2, 3};
    Tessaly::ShaderManager::Instance()->SetBasicShaders(true, false, false);
    Tessaly::Renderer::Instance()->SetBlendMode(1);
    immediate->Begin(3);
    immediate->Color(1, 1, 1, 1);
    for (const Transform& place : g_page->places)
        for (int corner : kQuadCorners) {
            immediate->TexCoord(quad[corner].u, quad[corner].v);
            immediate->Vertex(quad[corner].x + place.positionX, quad[corner].y + place.positionY, 0.0f);
        }
    immediate->End();
    for (std::size_t i = 0; i < g_page->lines.size(); ++i)
        g_captionFont->DrawText(EngineString(g_page->lines[i].c_str()), Tessaly::Vector4{0, 0, 0, 1},
                                g_page->linePlaces[i], true);
}

void BM_ItemPage(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        ItemFrame();
    }
    CountDraws(g_itemDraws);
}
BENCHMARK(BM_ItemPage)->Unit(benchmark::kMicrosecond);

void BM_PlainQuadsAndTexts(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        PlainFrame();
    }
    CountDraws(g_plainDraws);
}
BENCHMARK(BM_PlainQuadsAndTexts)->Unit(benchmark::kMicrosecond);

// The load prints one line naming the file each time; standard output goes to /dev/null meanwhile.
void BM_LoadSampleSprite(benchmark::State& state)
{
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    const int nullOut = open("/dev/null", O_WRONLY);
    if (nullOut >= 0) {
        dup2(nullOut, STDOUT_FILENO);
        close(nullOut);
    }
    for (auto _ : state) {
        SpriteFL2 sprite;
        sprite.name = kSpriteName;
        if (!sprite.Load())
            state.SkipWithError("the sample sprite did not load");
        sprite.Unload();
    }
    std::fflush(stdout);
    if (savedOut >= 0) {
        dup2(savedOut, STDOUT_FILENO);
        close(savedOut);
    }
}
BENCHMARK(BM_LoadSampleSprite)->Unit(benchmark::kMicrosecond);

// Every line read with std::getline and every whole number on it with strtol.
void BM_GetlineAndStrtol(benchmark::State& state)
{
    const std::string path = PeltaFramework::Resource::MakePath(kSpriteName, "ttr2");
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        long sum = 0;
        while (std::getline(in, line)) {
            const char* at = line.c_str();
            char* end = nullptr;
            while (*at) {
                sum += std::strtol(at, &end, 10);
                at = end == at ? at + 1 : end;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GetlineAndStrtol)->Unit(benchmark::kMicrosecond);

// Frames until the font is loaded with its pages on the device.
bool FontReady(Tessaly::Plugins* root, Tessaly::Font* font)
{
    return font && DrivenFrames::FramesUntil(root, 0.02, [&] {
               if (font->GetLoadingState() == Tessaly::LS_NONE)
                   font->Load();
               Tessaly::IFont* backEnd = font->GetBackEnd();
               return font->GetLoadingState() == Tessaly::LS_LOADED && !font->IsReloadPending() && backEnd &&
                      backEnd->IsReady();
           });
}

// The sample sprite's buttons, each with its caption, on a 10 x 10 grid; false when the sprite
// has no button.
bool BuildPage(ItemPage& page, const FlashLabel& label)
{
    Manager* manager = Manager::GetInstance();
    const uint32_t handle = label.FontHandle();
    const float lineHeight = manager->MeasureText("0", handle).lineHeight;
    for (int i = 0; i < kButtons; ++i) {
        std::unique_ptr<PeltaFramework::FlashItem> item(g_sprite->CreateObject(kButtonObject));
        auto* button = dynamic_cast<FlashButton*>(item.get());
        if (!button)
            return false;
        char caption[16];
        std::snprintf(caption, sizeof caption, "Button %03d", i);
        button->text = caption;
        Transform place;
        place.positionX = float(i % 10) * 70.0f;
        place.positionY = float(i / 10) * 40.0f;
        page.buttons.emplace_back(static_cast<FlashButton*>(item.release()));
        page.places.push_back(place);
        const std::string wrapped = manager->WrapText(handle, caption, int32_t(label.bounds[2]));
        float y = place.positionY + 10.0f;
        for (std::size_t from = 0; from <= wrapped.size(); y += lineHeight) {
            const std::size_t to = std::min(wrapped.find('\n', from), wrapped.size());
            page.lines.push_back(wrapped.substr(from, to - from));
            page.linePlaces.push_back(Tessaly::Vector2{place.positionX + 8.0f, y});
            from = to + 1;
        }
    }
    return true;
}

// The benchmarks on the started tree; the page and the sprites' registry end with it, before the
// tree is taken down. Answers the exit status.
int RunOnTree(Tessaly::Plugins* root, int argc, char** argv)
{
    PeltaFramework::ResourceRegistry sprites;
    g_sprite = dynamic_cast<SpriteFL2*>(PeltaFramework::Resource::Get(sprites, "SPRITEFL2", kSpriteName));
    const auto* label = g_sprite ? dynamic_cast<const FlashLabel*>(g_sprite->GetObject(kCaptionObject)) : nullptr;
    if (label) {
        const uint32_t handle = label->FontHandle();
        g_captionFont = GetMenuFont(float(handle & 0xFFFF), (handle >> 16) != 0);
    }
    ItemPage page;
    g_page = &page;
    if (!RecordingRenderer::g_device || !label || !FontReady(root, g_captionFont) || !BuildPage(page, *label)) {
        ProgramTree::Fail("the sample sprite, its button and caption font did not load (run from the build folder)");
    }
    // The first frames build the textured and plain basic shaders' variants and cache the glyphs.
    for (int i = 0; i < 3; ++i) {
        ItemFrame();
        PlainFrame();
        Tessaly::DX9::ShaderDX::WaitForOutstanding(10000);
        Tessaly::Renderer::Instance()->ProcessNotifications(true);
    }
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("device draws per frame: item page %d (%d indexed), plain quads and texts %d (%d indexed)\n",
                g_itemDraws[0], g_itemDraws[1], g_plainDraws[0], g_plainDraws[1]);
    reporter.PrintRatio("sample sprite load / std::getline and strtol over its lines (CPU time, no goal)",
                        "BM_LoadSampleSprite", "BM_GetlineAndStrtol");
    const double items = reporter.Time("BM_ItemPage");
    const double plain = reporter.Time("BM_PlainQuadsAndTexts");
    const int status = ReportRatioGoal("item page update, draw and Render / plain quads and texts (100 buttons, CPU time)",
                                       plain > 0 ? items / plain : 0.0, 2.0);
    return status | reporter.Status();
}

} // namespace

int main(int argc, char** argv)
{
    platform::gpu::SetRenderDeviceFactory(&RecordingRenderer::MakeDevice);
    Tessaly::Plugins* root = ProgramTree::Start();
    const int status = RunOnTree(root, argc, argv);
    ProgramTree::Stop(root);
    return status;
}
