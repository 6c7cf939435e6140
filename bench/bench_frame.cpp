// Whole frames of the sample level in play, seen through the terrain picture's camera (at (0, 48, -48)
// looking at the origin, Fov 45, zNear 0.1, zFar 1000) with the sun slanted (the Map's LightAngle
// (0, 0.5)) so that the crates, drawn with the game's surface material, cast into the shadow maps:
// 300 frames back to back on OpenGL (EGL surfaceless, llvmpipe, 800 x 600, VSync off) and on the
// recording device. The full frame (both shadow splits, the depth pre-pass when something reads it,
// the main layers, bloom and colour correction) against the same frame with shadow maps and the post-process off: the
// milliseconds per frame of both on each device and their ratio on OpenGL (goal: at most 1.5), the
// full frame on OpenGL at graphics quality 2 beside the settings' own 5 (a lower quality must not
// cost more), and the device draws per frame the recording device counts by pass (the shadow maps'
// and the post-process's as what they add to the plain frame; the terrain's tile draws of the plain
// frame).
// The floor: the plain frame's visible terrain tiles and the boxes of its meshes drawn straight to the
// OpenGL device with one plain textured shader, one texture and no state changes between draws
// (FrameFloor.h), in the plain run's process after its frames. The passes' cost on OpenGL: the full
// frame with one pass off at a time (the shadow maps, bloom, colour correction), each pass's cost the
// difference to the full frame. Prints last the full frame / the plain frame on OpenGL (goal: at most
// 1.5) and the plain frame / the floor (goal: at most 2), and exits 1 above either.
// Each run is a child process of its own, as the program's tree starts once per process. Run from
// the build folder (it reads base/).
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
#include "game/settings/Config.h"
#include "game/world/Map.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "platform/gpu/RecordingDevice.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 300;
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kFullFrameGoal = 1.5;
constexpr double kFloorGoal = 2.0;
constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 600;

// What the frame draws besides the main layers; with a graphics quality, the shadow maps are that
// quality's (the settings' own quality is 5). The plain run on OpenGL also draws the floor.
struct FrameParts {
    bool shadows;
    bool bloom;
    bool colorCorrection;
    int quality = 0;
    bool floor = false;
};
constexpr FrameParts kPlain{false, false, false};
constexpr FrameParts kPlainAndFloor{false, false, false, 0, true};
constexpr FrameParts kShadowsOnly{true, false, false};
constexpr FrameParts kPostProcessOnly{false, true, true};
constexpr FrameParts kFullWithoutBloom{true, false, true};
constexpr FrameParts kFullWithoutColorCorrection{true, true, false};
constexpr FrameParts kFull{true, true, true};
constexpr FrameParts kFullAtQuality2{true, true, true, 2};

// The parts of the run the next child makes (set before the fork).
FrameParts g_parts = kPlain;

// One device's run, as the child process hands it back.
struct FrameRun {
    int ok = 0;
    double msPerFrame = 0.0;
    double drawsPerFrame = 0.0;
    double tileDrawsPerFrame = 0.0;
    double floorMsPerFrame = 0.0;
    uint32_t floorTriangles = 0;
    uint32_t floorDraws = 0;
    // The share of the floor's last picture not in its clear colour.
    double floorCovered = 0.0;
};

// The user's settings for an 800 x 600 window, in a settings folder of the run's own.
bool WriteWindowSettings(const std::string& folder)
{
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ::mkdir((folder + "/Vyx").c_str(), 0755);
    std::ofstream out(folder + "/Vyx/config.xml");
    out << "<Links />\n<Attributes>\n"
        << "  <Attribute Name=\"Width\" Val=\"" << kWidth << "\" />\n"
        << "  <Attribute Name=\"Height\" Val=\"" << kHeight << "\" />\n"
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
    if (parts.quality > 0) {
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(int32_t(parts.quality)), config, "GfxQuality", 0);
    } else {
        config->EnableShadowmaps = parts.shadows;
        config->EnableShadowSplits = true;
    }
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
    if (recording)
        recording->draws.clear();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame)
        DrivenFrames::Frame(root, kFrameSeconds);
    run.msPerFrame = DrivenFrames::Seconds(start) * 1000.0 / kFrames;
    if (recording) {
        run.drawsPerFrame = double(recording->draws.size()) / kFrames;
        run.tileDrawsPerFrame = double(tileDraws()) / kFrames;
    }
    if (g_parts.floor && !DrawFloor(run))
        return run;
    run.ok = 1;
    return run;
}

// The frames on the device TESSALY_RENDER_DEVICE names, in a settings folder of their own.
FrameRun RunOnDevice()
{
    FrameRun played;
    const std::string folder = MakeBenchFolder("tessaly-bench-frame-");
    if (!folder.empty() && WriteWindowSettings(folder)) {
        Tessaly::Plugins* root = ProgramTree::Start();
        played = PlayFrames(root);
        ProgramTree::Stop(root);
    }
    if (!folder.empty())
        RemoveBenchFolder(folder);
    return played;
}

FrameRun RunOn(const char* device, const FrameParts& parts)
{
    setenv("TESSALY_RENDER_DEVICE", device, 1);
    g_parts = parts;
    return SampleLevelView::InChild(&RunOnDevice);
}

} // namespace

int main()
{
    const FrameRun glPlain = RunOn("gl", kPlainAndFloor);
    const FrameRun glFull = RunOn("gl", kFull);
    const FrameRun glQuality2 = RunOn("gl", kFullAtQuality2);
    const FrameRun glNoShadows = RunOn("gl", kPostProcessOnly);
    const FrameRun glNoBloom = RunOn("gl", kFullWithoutBloom);
    const FrameRun glNoColorCorrection = RunOn("gl", kFullWithoutColorCorrection);
    const FrameRun plain = RunOn("recording", kPlain);
    const FrameRun shadows = RunOn("recording", kShadowsOnly);
    const FrameRun post = RunOn("recording", kPostProcessOnly);
    const FrameRun full = RunOn("recording", kFull);
    if (!glPlain.ok || !glFull.ok || !glQuality2.ok || !glNoShadows.ok || !glNoBloom.ok || !glNoColorCorrection.ok ||
        !plain.ok || !shadows.ok || !post.ok || !full.ok) {
        std::printf("the sample level did not reach play with a still picture in every run, or the floor drew "
                    "nothing (OpenGL plain and floor %d, full %d, full at quality 2 %d, full without shadow maps "
                    "%d, without bloom %d, without colour correction %d; recording plain %d, shadows %d, "
                    "post-process %d, full %d)\n",
                    glPlain.ok, glFull.ok, glQuality2.ok, glNoShadows.ok, glNoBloom.ok, glNoColorCorrection.ok,
                    plain.ok, shadows.ok, post.ok, full.ok);
        return 1;
    }
    std::printf("%d frames of the sample level, 800 x 600, ms per frame: OpenGL (llvmpipe) plain %.2f, full %.2f; "
                "recording device plain %.2f, full %.2f\n",
                kFrames, glPlain.msPerFrame, glFull.msPerFrame, plain.msPerFrame, full.msPerFrame);
    std::printf("full frame on OpenGL (llvmpipe) at graphics quality 2: %.2f ms, at 5 (the settings' own): %.2f ms\n",
                glQuality2.msPerFrame, glFull.msPerFrame);
    std::printf("device draws per frame (recording device): plain frame %.1f (terrain tiles %.1f), shadow maps "
                "+%.1f, post-process +%.1f, full frame %.1f\n",
                plain.drawsPerFrame, plain.tileDrawsPerFrame, shadows.drawsPerFrame - plain.drawsPerFrame,
                post.drawsPerFrame - plain.drawsPerFrame, full.drawsPerFrame);
    std::printf("passes on OpenGL (llvmpipe), ms per frame each adds to the full frame (the full frame with it "
                "off): shadow maps %.2f (%.2f), bloom %.2f (%.2f), colour correction %.2f (%.2f)\n",
                glFull.msPerFrame - glNoShadows.msPerFrame, glNoShadows.msPerFrame,
                glFull.msPerFrame - glNoBloom.msPerFrame, glNoBloom.msPerFrame,
                glFull.msPerFrame - glNoColorCorrection.msPerFrame, glNoColorCorrection.msPerFrame);
    std::printf("floor on OpenGL (llvmpipe): %u triangles in %u draws, %.2f ms per frame, %.0f%% of the picture "
                "covered\n",
                glPlain.floorTriangles, glPlain.floorDraws, glPlain.floorMsPerFrame,
                glPlain.floorCovered * 100.0);
    std::printf("Full frame / plain frame on the recording device: %.2f\n",
                plain.msPerFrame > 0 ? full.msPerFrame / plain.msPerFrame : 0.0);
    const int fullStatus = ReportRatioGoal("Full frame / plain frame on OpenGL",
                       glPlain.msPerFrame > 0 ? glFull.msPerFrame / glPlain.msPerFrame : 0.0, kFullFrameGoal);
    const int floorStatus = ReportRatioGoal("Plain frame / floor on OpenGL",
                       glPlain.floorMsPerFrame > 0 ? glPlain.msPerFrame / glPlain.floorMsPerFrame : 0.0, kFloorGoal);
    return fullStatus | floorStatus;
}
