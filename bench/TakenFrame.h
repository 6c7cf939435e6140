// A GUI frame taken on the recording device and drawn again plainly, for the benchmarks that hold
// a screen's frame against the bare immediate-renderer calls it makes: while `g_taking` is set,
// the device keeps each immediate batch drawn outside a font's text (texture, world transform,
// primitive type, vertices) and the fonts keep each text (font, text, colour, pen, world
// transform); PlainFrame then makes the same calls from what was kept. With it, the run of such a
// benchmark: the program's tree in play on the taking device, the frame taken, and the GUI's frame
// measured against the plain one. Main thread.
#pragma once
#include "bench/BenchShort.h"
#include "bench/DrivenFrames.h"
#include "bench/GuiBench.h"
#include "bench/ProgramTree.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"

#include "engine/font/Font.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/runtime/plugins/Plugins.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace TakenFrame {

constexpr int32_t kWorldTransform = 0;

// One immediate batch as the frame drew it.
struct Batch {
    Tessaly::BaseTexture* texture;
    Tessaly::Matrix4 world;
    int32_t primitiveType;
    std::vector<Tessaly::ImmediateRenderer::BatchVertex> vertices;
};

// One text as the frame drew it.
struct Text {
    Tessaly::Font* font;
    EngineString text;
    Tessaly::Vector4 color;
    Tessaly::Vector2 pen;
    Tessaly::Matrix4 world;
};

inline bool g_taking = false;
inline bool g_inText = false;
inline std::vector<Batch> g_batches;
inline std::vector<Text> g_texts;

inline const Tessaly::Matrix4& World()
{
    return static_cast<Tessaly::DX9::RendererDX*>(Tessaly::Renderer::Instance())->GetWorldTransform();
}

// The recording device that, while a frame is taken, keeps each immediate batch drawn outside a
// font's text.
class TakingDevice : public platform::gpu::RecordingDevice {
public:
    void DrawPrimitive(platform::gpu::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        RecordingDevice::DrawPrimitive(type, startVertex, primitiveCount);
        const Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
        if (!g_taking || g_inText || !immediate || immediate->GetCount() == 0)
            return;
        Batch batch{Tessaly::Renderer::Instance()->Textures[0], World(), int32_t(type) - 1, {}};
        batch.vertices.assign(immediate->GetBatch(), immediate->GetBatch() + immediate->GetCount());
        g_batches.push_back(std::move(batch));
    }
};

inline std::unique_ptr<platform::gpu::RenderDevice> MakeTakingDevice()
{
    auto device = std::make_unique<TakingDevice>();
    RecordingRenderer::g_device = device.get();
    return device;
}

// The game's fonts, keeping each text drawn while a frame is taken.
class TakingFont : public Tessaly::Font {
    TESSALY_CLASS_AS(TakingFont, "Font")

public:
    void DrawText(const EngineString& text, const Tessaly::Vector4& color, const Tessaly::Vector2& position,
                  bool topAlign) override
    {
        if (g_taking)
            g_texts.push_back({this, text, color, position, World()});
        g_inText = true;
        Font::DrawText(text, color, position, topAlign);
        g_inText = false;
    }
};

inline void RegisterTakingFont(Tessaly::Plugins* root)
{
    Tessaly::RegisterPlugin<TakingFont>(root);
}

// The taken frame drawn plainly: each batch with its texture, transform and vertices, then each
// text through its font.
inline void PlainFrame()
{
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    Tessaly::ShaderManager* shaders = Tessaly::ShaderManager::Instance();
    renderer->SetScreenSpace(true);
    renderer->SetBlendMode(1);
    for (const Batch& batch : g_batches) {
        renderer->SetTransform(kWorldTransform, batch.world);
        renderer->SetTexture(0, batch.texture);
        shaders->SetBasicShaders(batch.texture != nullptr, false, false);
        immediate->Begin(batch.primitiveType);
        for (const Tessaly::ImmediateRenderer::BatchVertex& v : batch.vertices) {
            immediate->SetColorPacked(v.color);
            immediate->TexCoord(v.uv[0][0], v.uv[0][1]);
            immediate->Vertex(v.x, v.y, v.z);
        }
        immediate->End();
    }
    for (const Text& text : g_texts) {
        renderer->SetTransform(kWorldTransform, text.world);
        text.font->Font::DrawText(text.text, text.color, text.pen, false);
    }
    renderer->SetTransform(kWorldTransform, Tessaly::Matrix4::Identity);
    renderer->SetScreenSpace(false);
}

// The program's tree started in the build folder `buildRoot` on the taking device with the taking
// fonts, the GUI benchmarks' frame pointed at its GUI, and the script `load` run until play begins.
// Any step that fails ends the benchmark with exit code 1.
inline Tessaly::Plugins* StartInPlay(const char* buildRoot, const char* load)
{
    // The file system takes "base" under the current folder: the build's packs.
    if (chdir(buildRoot) != 0)
        ProgramTree::Fail("cannot enter the build folder");
    platform::gpu::SetRenderDeviceFactory(&MakeTakingDevice);
    Tessaly::Plugins* root = ProgramTree::Start(&RegisterTakingFont);
    Game* game = Game::Instance();
    GuiBench::g_gui = Tessaly::GUI::Instance();
    GuiBench::g_loader = Tessaly::ResourceLoader::Instance();
    if (!game || !GuiBench::g_gui || !GuiBench::g_loader || !RecordingRenderer::g_device ||
        !ProgramTree::StartScriptRan(root))
        ProgramTree::Fail("the program's tree did not start on the recording device");
    Tessaly::ScriptManager::Instance()->RunNow(load, nullptr);
    if (!DrivenFrames::FramesUntil(root, 0.05, [&] { return game->GetState() == GS_GAME; }))
        ProgramTree::Fail("the level did not reach play");
    return root;
}

// Once the loads have ended: the GUI's frame warmed up and taken, the plain frame warmed up, and the
// device draws per frame of both printed (`what` names the GUI's) with what was taken.
inline void Take(Tessaly::Plugins* root, const char* what)
{
    if (!DrivenFrames::FramesUntil(root, 0.001, [] { return GuiBench::g_loader->IsLoaderIdle(); }))
        ProgramTree::Fail("the GUI's textures and fonts did not load");
    RecordingRenderer::WarmUp(&GuiBench::Frame, GuiBench::g_loader);
    g_taking = true;
    GuiBench::Frame();
    g_taking = false;
    if (g_batches.empty())
        ProgramTree::Fail("the GUI drew nothing to take");
    RecordingRenderer::WarmUp(&PlainFrame, GuiBench::g_loader);
    std::printf("draws per frame: %s %zu, plain %zu (%zu batches and %zu texts taken)\n", what,
                RecordingRenderer::DrawsOf(&GuiBench::Frame), RecordingRenderer::DrawsOf(&PlainFrame), g_batches.size(),
                g_texts.size());
}

// Runs the benchmarks and answers the CPU time of `ours` over that of `plain`; 0 (not measured)
// without either or when any run ended with an error.
inline double RunAgainstPlain(int& argc, char** argv, const char* ours, const char* plain)
{
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ratio = reporter.Ratio(ours, plain);
    return reporter.Status() == 0 ? ratio : 0.0;
}

} // namespace TakenFrame
