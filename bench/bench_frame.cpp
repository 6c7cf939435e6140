// Whole frames of the sample level in play, seen through the terrain picture's camera (at (0, 48, -48)
// looking at the origin, Fov 45, zNear 0.1, zFar 1000) with the sun slanted (the Map's LightAngle
// (0, 0.5)) so that the crates, drawn with the game's surface material, cast into the shadow maps,
// on OpenGL (EGL surfaceless, llvmpipe, VSync off) and on the recording device.
// What a player sees: the full frame (shadow maps, the depth pre-pass when something reads it, the
// main layers, bloom and colour correction) at 1280 x 720 and at 1920 x 1080 on OpenGL, at graphics
// quality 2 and 5 (the settings' own; it takes the top setting, 4), in frames per second. The two
// qualities are measured alternately in blocks of frames in one run, so that a busy spell of the
// machine falls on both; the rule: a lower quality never costs more than a higher one (the fastest
// block of each; exit 1 otherwise).
// At 800 x 600: the full frame against the same frame with shadow maps and the post-process off (the
// plain frame). Their ratio on OpenGL (goal: at most 1.5, exit 1 above) comes from one run that plays
// the two alternately in blocks of frames, the fastest block of each, as the qualities above: played
// one after the other in two processes, a busy spell of the machine fell on one of them only, and
// three runs at load 12-31 gave 2.08, 1.17 and 1.79. A developer's run also plays 300 frames of each
// back to back on each device (milliseconds per frame), counts the device draws per frame by pass
// on the recording device, and measures the passes' cost on OpenGL: the full frame with one pass off
// at a time (the shadow maps, bloom, colour correction), each pass's cost the difference to the full
// frame; each of these parts fails the program when it is not measured (a run that does not reach
// play, a shadow-map run whose frames drew no shadow map). What the full frame adds is llvmpipe's work (its shader code and rasterizer take over 90 %
// of a run's samples, perf record, s123d; ours about 2 %). The floor, for reference (no goal: ~59 %
// of the plain frame is llvmpipe's shader code on its threads, which no change of ours removes
// without drawing other pixels): the plain frame's visible terrain tiles and the boxes of its meshes
// drawn straight to the OpenGL device with one plain textured shader, one texture and no state
// changes between draws (FrameFloor.h).
// Each run is a child process of its own, as the program's tree starts once per process. The short
// form (BenchShort.h) makes the runs with goals or rules only (OpenGL plain and full alternately,
// 1280 x 720 alternating, the recording device's shadow maps drawn), a few frames each. Run from the
// build folder (it reads base/).
#include "bench/BenchFolder.h"
#include "bench/DrivenFrames.h"
#include "bench/FrameFloor.h"
#include "bench/ProgramTree.h"
#include "bench/SampleLevelView.h"

#include "bench/RatioGoal.h"
#include "engine/render/PostProcess.h"
#include "engine/render/Renderer.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/runtime/math/Vector.h"
#include "game/render/RendererTalvex.h"
#include "game/settings/Config.h"
#include "game/world/Map.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "platform/Environment.h"
#include "platform/gpu/RecordingDevice.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrames = BenchShort::Count(300, 10);
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kFullFrameGoal = 1.5;
constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 600;
// The player's sizes and the two qualities measured alternately at each.
constexpr uint32_t kPlayerSizes[2][2] = {{1280, 720}, {1920, 1080}};
constexpr int kQualities[2] = {2, 5};
// Blocks of frames per setting of an alternating run (a quality, or the plain or the full frame),
// taken in turns, and the frames after a change of setting left untimed (the shadow maps are made
// again at their new size, the post-process's targets asked for again).
const int kAlternateBlocks = BenchShort::Count(6, 1);
const int kBlockFrames = BenchShort::Count(40, 3);
constexpr int kSettleFrames = 3;

// What the frame draws besides the main layers (the shadow maps with both splits); the plain run on
// OpenGL also draws the floor.
struct FrameParts {
    bool shadows;
    bool bloom;
    bool colorCorrection;
    bool floor = false;
    // The qualities of kQualities, measured alternately (their own shadow maps).
    bool alternate = false;
    // The plain frame and the full frame, measured alternately (the ratio's run).
    bool alternatePlainAndFull = false;
};
constexpr FrameParts kPlain{false, false, false};
constexpr FrameParts kPlainAndFloor{false, false, false, true};
constexpr FrameParts kShadowsOnly{true, false, false};
constexpr FrameParts kPostProcessOnly{false, true, true};
constexpr FrameParts kFullWithoutBloom{true, false, true};
constexpr FrameParts kFullWithoutColorCorrection{true, true, false};
constexpr FrameParts kFull{true, true, true};
constexpr FrameParts kFullAlternating{true, true, true, false, true};
constexpr FrameParts kPlainAndFullAlternating{false, false, false, false, false, true};

// The parts and window size of the run the next child makes (set before the fork).
FrameParts g_parts = kPlain;
uint32_t g_width = kWidth;
uint32_t g_height = kHeight;

// One device's run, as the child process hands it back.
struct FrameRun {
    int ok = 0;
    double msPerFrame = 0.0;
    double drawsPerFrame = 0.0;
    double tileDrawsPerFrame = 0.0;
    // The shadow maps the last frame drew (0 to 2).
    int shadowMapsDrawn = 0;
    double floorMsPerFrame = 0.0;
    uint32_t floorTriangles = 0;
    uint32_t floorDraws = 0;
    // The share of the floor's last picture not in its clear colour.
    double floorCovered = 0.0;
    // Alternating runs: the fastest block's milliseconds per frame at each of kQualities, or of the
    // plain frame and the full frame.
    double msAlternately[2] = {};
};

// The user's settings for a window of the run's size, in a settings folder of the run's own.
bool WriteWindowSettings(const std::string& folder)
{
    platform::OverrideEnvironment("XDG_DATA_HOME", folder);
    ::mkdir((folder + "/Vyx").c_str(), 0755);
    std::ofstream out(folder + "/Vyx/config.xml");
    out << "<Links />\n<Attributes>\n"
        << "  <Attribute Name=\"Width\" Val=\"" << g_width << "\" />\n"
        << "  <Attribute Name=\"Height\" Val=\"" << g_height << "\" />\n"
        << "  <Attribute Name=\"FullScreen\" Val=\"false\" />\n"
           "</Attributes>\n";
    return bool(out);
}

// Frames until the back buffer stands still between two frames (the shader variants compile in the
// background, and a tile whose variant is not built yet is not drawn).
bool PictureStandsStill(Tessaly::Plugins* root)
{
    std::vector<uint8_t> pixels, last;
    return DrivenFrames::FramesUntil(root, kFrameSeconds, [&] {
        last.swap(pixels);
        uint32_t width = 0, height = 0;
        return Tessaly::DX9::RendererDevice()->ReadBackBuffer(pixels, width, height) && !last.empty() &&
               pixels == last;
    });
}

// The slanted sun in every run; the shadow maps (with both splits, the settings' default) and the
// post-process's bloom and colour correction as `parts` says. False without the map, the settings
// or the post-process.
bool SetUpFrameParts(const FrameParts& parts)
{
    Tessaly::Map* map = Tessaly::Map::GetCurrentMap();
    Tessaly::Config* config = Tessaly::Config::Instance();
    Tessaly::PostProcess* post = Tessaly::PostProcess::Instance();
    if (!map || !config || !post)
        return false;
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(Tessaly::Vector2{0.0f, 0.5f}), map, "LightAngle", 0);
    config->EnableShadowmaps = parts.shadows;
    config->EnableShadowSplits = true;
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(parts.bloom), post, "EnableBloom", 0);
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(parts.colorCorrection), post, "EnableColorCorrection", 0);
    return true;
}

// The floor's frames at the level's camera, after the level's own; false when it drew nothing.
bool DrawFloor(FrameRun& run)
{
    std::vector<uint8_t> pixels;
    const FrameFloor::FloorGeometry floor = FrameFloor::Gather();
    run.floorTriangles = floor.triangles;
    run.floorDraws = uint32_t(floor.draws.size());
    run.floorMsPerFrame = FrameFloor::MsPerFrame(floor, kFrames, kWidth, kHeight, pixels);
    run.floorCovered = FrameFloor::CoveredShare(pixels);
    return run.floorMsPerFrame > 0.0 && run.floorCovered > 0.0;
}

void SetQuality(int quality)
{
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(int32_t(quality)), Tessaly::Config::Instance(), "GfxQuality",
                                           0);
}

// Milliseconds per frame of `frames` frames back to back.
double MsPerFrame(Tessaly::Plugins* root, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame)
        DrivenFrames::Frame(root, kFrameSeconds);
    return DrivenFrames::Seconds(start) * 1000.0 / frames;
}

// Two settings in turns (setting 0 or 1 applied by `apply`), each first played until its picture
// stands still (its shader variants built, its shadow maps made), then in blocks of frames, so that a
// busy spell of the machine falls on both; the fastest block of each. False when a picture never
// stands still.
template <typename Apply>
bool Alternate(Tessaly::Plugins* root, const Apply& apply, double (&ms)[2])
{
    for (int setting = 0; setting < 2; ++setting) {
        apply(setting);
        if (!PictureStandsStill(root))
            return false;
    }
    ms[0] = ms[1] = 1e30;
    for (int block = 0; block < kAlternateBlocks; ++block)
        for (int setting = 0; setting < 2; ++setting) {
            apply(setting);
            MsPerFrame(root, kSettleFrames);
            ms[setting] = std::min(ms[setting], MsPerFrame(root, kBlockFrames));
        }
    return true;
}

// The qualities of kQualities in turns.
bool AlternateQualities(Tessaly::Plugins* root, FrameRun& run)
{
    return Alternate(root, [](int q) { SetQuality(kQualities[q]); }, run.msAlternately);
}

// The plain frame and the full frame in turns.
bool AlternatePlainAndFull(Tessaly::Plugins* root, FrameRun& run)
{
    return Alternate(root, [](int full) { SetUpFrameParts(full ? kFull : kPlain); }, run.msAlternately);
}

FrameRun PlayFrames(Tessaly::Plugins* root)
{
    FrameRun run;
    if (!SampleLevelView::Play(root) || !SampleLevelView::PlacePictureCamera())
        return run;
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(false), Tessaly::Renderer::Instance(), "VSync", 0);
    if (!SetUpFrameParts(g_parts))
        return run;
    auto* recording = dynamic_cast<platform::gpu::RecordingDevice*>(Tessaly::DX9::RendererDevice());
    const Tessaly::QuorlHeightmap* terrain = Tessaly::Map::GetCurrentMap()->GetTerrain();
    const uint32_t tileSize = terrain->GetTileGrid().tileSize;
    const auto tileDraws = [&] {
        int draws = 0;
        for (const auto& draw : recording->draws)
            draws += draw.indexed && draw.primitives == tileSize * tileSize * 2 ? 1 : 0;
        return draws;
    };
    // The recording device's back buffer never changes: there, frames until three frames in a row
    // make the same number of draws, terrain tiles among them (the frames of the device reset that
    // the settings' window size brings draw nothing, and objects whose shader variant is not built
    // yet are skipped).
    int steady = 0;
    std::size_t lastDraws = 0;
    const bool ready = recording ? DrivenFrames::FramesUntil(root, kFrameSeconds, [&] {
        recording->draws.clear();
        DrivenFrames::Frame(root, kFrameSeconds);
        const std::size_t draws = recording->draws.size();
        steady = draws > 0 && draws == lastDraws && tileDraws() > 0 ? steady + 1 : 0;
        lastDraws = draws;
        return steady == 3;
    }) : PictureStandsStill(root);
    if (!ready)
        return run;
    if (g_parts.alternate || g_parts.alternatePlainAndFull) {
        run.ok = (g_parts.alternate ? AlternateQualities(root, run) : AlternatePlainAndFull(root, run)) ? 1 : 0;
        return run;
    }
    run.msPerFrame = MsPerFrame(root, kFrames);
    if (recording) {
        // The device's draw list holds the last frame's draws only: the tiles are counted after
        // each frame, all draws by the device's running counts of the two draw calls.
        const auto drawCalls = [&] {
            return recording->Count("DrawPrimitive") + recording->Count("DrawIndexedPrimitive");
        };
        const int callsBefore = drawCalls();
        int tiles = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            DrivenFrames::Frame(root, kFrameSeconds);
            tiles += tileDraws();
        }
        run.drawsPerFrame = double(drawCalls() - callsBefore) / kFrames;
        run.tileDrawsPerFrame = double(tiles) / kFrames;
    }
    if (const auto* renderer = dynamic_cast<const RendererTalvex*>(Tessaly::Renderer::Instance()))
        run.shadowMapsDrawn = renderer->GetShadowMapsDrawn();
    if (g_parts.floor && !DrawFloor(run))
        return run;
    run.ok = 1;
    return run;
}

// The recording device as an adapter with depth textures, as OpenGL's is: without them the game
// leaves the shadow maps out, and the recording runs would count a frame without them.
std::unique_ptr<platform::gpu::RenderDevice> MakeRecordingDeviceWithDepthTextures()
{
    auto device = std::make_unique<platform::gpu::RecordingDevice>();
    device->caps.depthTextures = true;
    return device;
}

// The frames on the device TESSALY_RENDER_DEVICE names, in a settings folder of their own.
FrameRun RunOnDevice()
{
    FrameRun played;
    const std::string folder = MakeBenchFolder("tessaly-bench-frame-");
    // Through the program's own variable table, where RunOn sets it: the real environment never has it.
    if (platform::ReadEnvironment("TESSALY_RENDER_DEVICE") == "recording")
        platform::gpu::SetRenderDeviceFactory(&MakeRecordingDeviceWithDepthTextures);
    if (!folder.empty() && WriteWindowSettings(folder)) {
        Tessaly::Plugins* root = ProgramTree::Start();
        played = PlayFrames(root);
        ProgramTree::Stop(root);
    }
    if (!folder.empty())
        RemoveBenchFolder(folder);
    return played;
}

FrameRun RunOn(const char* device, const FrameParts& parts, uint32_t width = kWidth, uint32_t height = kHeight)
{
    platform::OverrideEnvironment("TESSALY_RENDER_DEVICE", std::string(device));
    g_parts = parts;
    g_width = width;
    g_height = height;
    return SampleLevelView::InChild(&RunOnDevice);
}

// The passes' cost on OpenGL, each the full frame with that pass off; a developer's run only. 1
// when a run did not reach play.
int PrintPasses(const FrameRun& glFull)
{
    const FrameRun noShadows = RunOn("gl", kPostProcessOnly);
    const FrameRun noBloom = RunOn("gl", kFullWithoutBloom);
    const FrameRun noColorCorrection = RunOn("gl", kFullWithoutColorCorrection);
    if (!noShadows.ok || !noBloom.ok || !noColorCorrection.ok) {
        std::printf("passes on OpenGL: a run with one pass off did not reach play with a still picture\n");
        return 1;
    }
    std::printf("passes on OpenGL (llvmpipe), ms per frame each adds to the full frame (the full frame with it "
                "off): shadow maps %.2f (%.2f), bloom %.2f (%.2f), colour correction %.2f (%.2f)\n",
                glFull.msPerFrame - noShadows.msPerFrame, noShadows.msPerFrame, glFull.msPerFrame - noBloom.msPerFrame,
                noBloom.msPerFrame, glFull.msPerFrame - noColorCorrection.msPerFrame, noColorCorrection.msPerFrame);
    return 0;
}

// The recording device's run with the shadow maps only; not ok, with a line saying why, when it did
// not reach play or drew no shadow map (its device lacked the depth textures RunOn asks for).
FrameRun RecordingShadowRun()
{
    FrameRun shadows = RunOn("recording", kShadowsOnly);
    if (!shadows.ok) {
        std::printf("the recording device's run with shadow maps did not reach play\n");
    } else if (shadows.shadowMapsDrawn == 0) {
        std::printf("the recording device's run with shadow maps drew none\n");
        shadows.ok = 0;
    }
    return shadows;
}

// What the recording device counts by pass; a developer's run only. 1 when a run did not reach play
// or the shadow maps' run drew no shadow map: its draws would measure nothing.
int PrintDraws(const FrameRun& plain, const FrameRun& full)
{
    const FrameRun shadows = RecordingShadowRun();
    if (!shadows.ok)
        return 1;
    const FrameRun post = RunOn("recording", kPostProcessOnly);
    if (!post.ok) {
        std::printf("draws by pass: a recording run did not reach play\n");
        return 1;
    }
    std::printf("device draws per frame (recording device): plain frame %.1f (terrain tiles %.1f), shadow maps "
                "+%.1f, post-process +%.1f, full frame %.1f\n",
                plain.drawsPerFrame, plain.tileDrawsPerFrame, shadows.drawsPerFrame - plain.drawsPerFrame,
                post.drawsPerFrame - plain.drawsPerFrame, full.drawsPerFrame);
    return 0;
}

// The player's sizes: frames per second at each quality, and 1 when a lower quality cost more than
// a higher one (judged in a developer's run only) or a run did not reach play.
int ReportPlayerSizes()
{
    int status = 0;
    // The short form takes the first size only: the second runs the same code on more pixels.
    for (int n = 0; n < BenchShort::Count(2, 1); ++n) {
        const auto& size = kPlayerSizes[n];
        const FrameRun run = RunOn("gl", kFullAlternating, size[0], size[1]);
        if (!run.ok) {
            std::printf("%u x %u: the sample level did not reach play with a still picture\n", size[0], size[1]);
            status = 1;
            continue;
        }
        const bool lowerCostsMore = run.msAlternately[0] > run.msAlternately[1];
        std::printf("full frame at %u x %u on OpenGL (llvmpipe), alternately: graphics quality %d %.1f frames per "
                    "second (%.2f ms), quality %d %.1f frames per second (%.2f ms)%s\n",
                    size[0], size[1], kQualities[0], 1000.0 / run.msAlternately[0], run.msAlternately[0], kQualities[1],
                    1000.0 / run.msAlternately[1], run.msAlternately[1],
                    !lowerCostsMore ? "" : BenchShort::Enabled() ? " (the lower costs more; short form, not judged)"
                                                                 : ": the lower quality costs more");
        if (lowerCostsMore && !BenchShort::Enabled())
            status = 1;
    }
    return status;
}

} // namespace

// The recording device's frames and draws by pass, the passes' cost and the floor on OpenGL; a
// developer's run only. 1 when a part could not be measured.
int PrintDetails(const FrameRun& glPlain, const FrameRun& glFull)
{
    const FrameRun plain = RunOn("recording", kPlain);
    const FrameRun full = RunOn("recording", kFull);
    if (!plain.ok || !full.ok) {
        std::printf("the recording device's runs did not reach play\n");
        return 1;
    }
    std::printf("recording device, ms per frame: plain %.2f, full %.2f (%.2f times)\n", plain.msPerFrame,
                full.msPerFrame, full.msPerFrame / plain.msPerFrame);
    const int status = PrintDraws(plain, full) | PrintPasses(glFull);
    std::printf("floor on OpenGL (llvmpipe): %u triangles in %u draws, %.2f ms per frame (the plain frame %.2f times "
                "it), %.0f%% of the picture covered\n",
                glPlain.floorTriangles, glPlain.floorDraws, glPlain.floorMsPerFrame,
                glPlain.msPerFrame / glPlain.floorMsPerFrame, glPlain.floorCovered * 100.0);
    return status;
}

int main()
{
    int detailsStatus = 0;
    if (!BenchShort::Enabled()) {
        const FrameRun glPlain = RunOn("gl", kPlainAndFloor);
        const FrameRun glFull = RunOn("gl", kFull);
        if (!glPlain.ok || !glFull.ok) {
            std::printf("the sample level did not reach play with a still picture on OpenGL, or the floor drew "
                        "nothing (plain %d, full %d)\n",
                        glPlain.ok, glFull.ok);
            return 1;
        }
        std::printf("%d frames of the sample level, 800 x 600, ms per frame on OpenGL (llvmpipe), one after the "
                    "other: plain %.2f, full %.2f\n",
                    kFrames, glPlain.msPerFrame, glFull.msPerFrame);
        detailsStatus = PrintDetails(glPlain, glFull);
    } else if (!RecordingShadowRun().ok) {
        // The short form keeps the one rule of the recording runs: their device draws the shadow maps.
        detailsStatus = 1;
    }
    const FrameRun alternating = RunOn("gl", kPlainAndFullAlternating);
    if (!alternating.ok) {
        std::printf("800 x 600, plain and full alternately: the sample level did not reach play with a still "
                    "picture\n");
        return 1;
    }
    std::printf("800 x 600 on OpenGL (llvmpipe), alternately: plain %.2f, full %.2f ms per frame (the fastest block "
                "of each)\n",
                alternating.msAlternately[0], alternating.msAlternately[1]);
    const int sizesStatus = ReportPlayerSizes();
    const int fullStatus = ReportRatioGoal("Full frame / plain frame on OpenGL, alternately",
                                           alternating.msAlternately[1] / alternating.msAlternately[0], kFullFrameGoal);
    return detailsStatus | sizesStatus | fullStatus;
}
