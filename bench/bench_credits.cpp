// The main menu's credits on the recording device, in the program's tree, CPU time of the
// benchmark thread: 2,000 credits lines (a heading every tenth), one credits frame of the menu
// screen's Draw at a time over the whole scroll (1/30 s a frame, from the start until the last
// line has passed the top), against a plain loop that draws the same background and measures and
// draws the same visible lines, shadow first, with the same fonts. Prints the ratio last against
// its goal (1.5), and exits 1 above it. The short form measures the scroll's first 300 frames. The
// sample packs are read from the build folder's base/.
#include "bench/DrivenFrames.h"
#include "bench/GuiBench.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"

#include "engine/render/ShaderManager.h"
#include "engine/runtime/input/Input.h"
#include "game/pelta/Transform.h"
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameFonts.h"
#include "game/screens/GameGUI.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/screens/MenuInput.h"
#include "game/session/Game.h"

#include "BenchShort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 2000;
// The scroll as the menu runs it: the start, the speed, the band lines are drawn in, the frame
// step and the two line styles (font size, shadow, colour, advance).
constexpr float kStart = 1300.0f;
constexpr float kSpeed = 40.0f;
constexpr float kTop = -100.0f;
constexpr float kBottom = 1180.0f;
constexpr float kStep = 1.0f / 30.0f;
constexpr int kBackground = 1;
// The short form's frames from the start of the scroll: the first lines come in after 90 (120
// pixels at 4/3 a frame), so the last 210 draw and measure lines as the whole scroll does.
constexpr int kShortFrames = 300;
struct Style {
    float fontSize;
    float shadow;
    Tessaly::Vector4 colour;
    float advance;
};
constexpr Style kHeading{45.0f, 3.0f, {1.0f, 0.996f, 0.765f, 1.0f}, 45.0f};
constexpr Style kNormal{40.0f, 2.0f, {0.91f, 0.918f, 0.898f, 1.0f}, 40.0f};

Tessaly::GUIMainMenu* g_menu = nullptr;
// The plain loop's lines (without their line feeds), styles, tops and time.
std::vector<std::string> g_lines;
std::vector<const Style*> g_styles;
std::vector<float> g_offsets;
float g_plainTime = 0.0f;

std::string CreditsText()
{
    std::string text;
    for (int i = 0; i < kLines; ++i)
        text += i % 10 == 0 ? "$Section " + std::to_string(i / 10) + "\n" : "Role number " + std::to_string(i) + "\n";
    return text;
}

// The scroll's frames: until the last line's bottom has risen past the top.
int ScrollFrames()
{
    const float length = g_offsets.back() + g_styles.back()->advance;
    return int(std::ceil((kStart + length - kTop) / kSpeed / kStep));
}

void MenuFrame()
{
    g_menu->Draw();
}

void PlainFrame()
{
    if (Tessaly::ShaderManager* shaders = Tessaly::ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    ResetHUDTransform();
    UseHUDTexture(kBackground);
    SetHUDColor({1.0f, 1.0f, 1.0f, std::min(1.0f, g_plainTime * 0.5f)});
    const Tessaly::GUIFullscreenRect* backdrop = g_menu->GetBackdrop();
    DrawQuad({std::floor(backdrop->absolutePosition.x), std::floor(backdrop->absolutePosition.y)},
             {std::floor(backdrop->absoluteSize.x), std::floor(backdrop->absoluteSize.y)});
    g_plainTime += kStep;
    const float top = kStart - kSpeed * g_plainTime;
    const auto& placement = Tessaly::GUIMainMenu::Placement();
    SetHUDTransformScaled({placement.scaleX, placement.scaleY, 1.0f}, HUDScreenSize().x / 2, 0.0f);
    // The first line below the top band, found by its offset; the lines after it until the bottom.
    std::size_t i = std::size_t(std::upper_bound(g_offsets.begin(), g_offsets.end(), kTop - top) - g_offsets.begin());
    for (; i < g_lines.size() && top + g_offsets[i] < kBottom; ++i) {
        const Style& style = *g_styles[i];
        Tessaly::Font* font = GetMenuFont(style.fontSize, false);
        const float y = top + g_offsets[i];
        const float w = HUDTextWidth(font, g_lines[i]);
        DrawHUDText(font, g_lines[i], {0.0f, 0.0f, 0.0f, 1.0f}, style.shadow - w / 2, y + style.shadow);
        DrawHUDText(font, g_lines[i], style.colour, -w / 2, y);
    }
    ResetHUDTransform();
}

void BM_Credits(benchmark::State& state)
{
    GuiBench::Measure(state, &MenuFrame);
}
void BM_PlainCredits(benchmark::State& state)
{
    GuiBench::Measure(state, &PlainFrame);
}

} // namespace

int main(int argc, char** argv)
{
    Tessaly::Plugins* root = ProgramTree::StartInBuildFolder(TESSALY_BUILD_ROOT);
    Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    g_menu = gui ? gui->GetMainMenu() : nullptr;
    if (!RecordingRenderer::g_device || !g_menu || !ProgramTree::StartScriptRan(root))
        ProgramTree::Fail("the program's tree did not start on the recording device with the game's main menu");
    Tessaly::Input::Instance()->SetMousePosition(-100.0f, -100.0f);
    gui->ShowScreensForState(GS_MENU);
    if (!DrivenFrames::FramesUntil(root, 1.0 / 60.0, [] {
            return g_menu->GetState() == MMS_MENU && !IsPlayingIntro(g_menu->GetPageObject(0));
        }))
        ProgramTree::Fail("the main page did not open");
    g_menu->ReadCredits(CreditsText());
    float offset = 0.0f;
    for (std::size_t i = 0; i < g_menu->GetCreditsLines().size(); ++i) {
        std::string line = g_menu->GetCreditsLines()[i];
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        g_lines.push_back(line);
        g_styles.push_back(g_menu->GetCreditsHeadings()[i] ? &kHeading : &kNormal);
        g_offsets.push_back(offset);
        offset += g_styles.back()->advance;
    }
    if (g_lines.size() != std::size_t(kLines))
        ProgramTree::Fail("the menu did not read the 2,000 credits lines");
    g_menu->ShowPage(MMS_CREDITS);
    if (!DrivenFrames::FramesUntil(root, 1.0 / 60.0, [] { return g_menu->GetState() == MMS_CREDITS; }))
        ProgramTree::Fail("the credits did not open");
    // The plain loop starts where the menu's scroll is now.
    g_plainTime = g_menu->GetCreditsTime();
    const int frames = BenchShort::Count(ScrollFrames(), kShortFrames);
    std::printf("credits lines %d, frames of the scroll measured %d (the whole scroll %d)\n", kLines, frames,
                ScrollFrames());
    benchmark::RegisterBenchmark("BM_Credits", &BM_Credits)->Iterations(frames)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_PlainCredits", &BM_PlainCredits)->Iterations(frames)->Unit(benchmark::kMicrosecond);
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_Credits");
    const double base = reporter.Time("BM_PlainCredits");
    const int status = ReportRatioGoal("credits frames of the main menu / plain visible lines (CPU time)",
                                       base > 0 ? ours / base : 0.0, 1.5);
    ProgramTree::Stop(root);
    return status | reporter.Status();
}
