// Whole frames of the sample level in play, seen through the terrain picture's camera (at (0, 48, -48)
// looking at the origin, Fov 45, zNear 0.1, zFar 1000): 300 frames back to back on OpenGL (EGL
// surfaceless, llvmpipe, 800 x 600, VSync off) and on the recording device. Prints the milliseconds
// per frame of both, their ratio, and the device draws per frame the recording device counts (all,
// and the terrain's tile draws). Each device runs in a child process of its own, as the program's
// tree starts once per process. For tracking; no goal. Run from the build folder (it reads base/).
#include "bench/BenchFolder.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/SampleLevelView.h"

#include "engine/render/Renderer.h"
#include "engine/render/dx9/TextureUpload.h"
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

// One device's run, as the child process hands it back.
struct FrameRun {
    int ok = 0;
    double msPerFrame = 0.0;
    double drawsPerFrame = 0.0;
    double tileDrawsPerFrame = 0.0;
};

// The user's settings for an 800 x 600 window, in a settings folder of the run's own.
bool WriteWindowSettings(const std::string& folder)
{
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ::mkdir((folder + "/Vyx").c_str(), 0755);
    std::ofstream out(folder + "/Vyx/config.xml");
    out << "<Links />\n<Attributes>\n"
           "  <Attribute Name=\"Width\" Val=\"800\" />\n"
           "  <Attribute Name=\"Height\" Val=\"600\" />\n"
           "  <Attribute Name=\"FullScreen\" Val=\"false\" />\n"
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

FrameRun PlayFrames(Tessaly::Plugins* root)
{
    FrameRun run;
    if (!SampleLevelView::Play(root) || !SampleLevelView::PlacePictureCamera())
        return run;
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(false), Tessaly::Renderer::Instance(), "VSync", 0);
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
    // draw every visible tile (the frames of the device reset that the settings' window size brings
    // draw nothing).
    int allDrawn = 0;
    const bool ready = recording ? DrivenFrames::FramesUntil(root, kFrameSeconds, [&] {
        recording->draws.clear();
        DrivenFrames::Frame(root, kFrameSeconds);
        const auto& visible = terrain->GetVisibleTiles();
        allDrawn = tileDraws() == int(std::count(visible.begin(), visible.end(), true)) ? allDrawn + 1 : 0;
        return allDrawn == 3;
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

FrameRun RunOn(const char* device)
{
    setenv("TESSALY_RENDER_DEVICE", device, 1);
    return SampleLevelView::InChild(&RunOnDevice);
}

} // namespace

int main()
{
    const FrameRun gl = RunOn("gl");
    const FrameRun recording = RunOn("recording");
    if (!gl.ok || !recording.ok) {
        std::printf("the sample level did not reach play with a still picture on %s\n", gl.ok ? "the recording device" : "OpenGL");
        return 1;
    }
    std::printf("%d frames of the sample level, 800 x 600: OpenGL (llvmpipe) %.2f ms per frame, recording device "
                "%.2f ms per frame\n",
                kFrames, gl.msPerFrame, recording.msPerFrame);
    std::printf("device draws per frame (recording device): %.1f, of them terrain tiles: %.1f\n",
                recording.drawsPerFrame, recording.tileDrawsPerFrame);
    std::printf("Frame on OpenGL / frame on the recording device: %.2f\n",
                recording.msPerFrame > 0 ? gl.msPerFrame / recording.msPerFrame : 0.0);
    return 0;
}
