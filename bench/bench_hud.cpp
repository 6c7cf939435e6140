// The in-game HUD's frames on the recording device, in the program's tree, CPU time of the
// benchmark thread: a four-player network game on the sample scene "test" in play (four client
// records, every player in the game, a kill objective over two Mars bosses selected), the screen
// holder's root holding the four player panels, the objectives panel with its two boss bars, the
// notice (a plain line) and the in-game overlay with 8 hit arrows (time stopped, so that they stay),
// run through the GUI's Update and Render for 600 frames; against a plain loop making the same
// immediate-renderer batches (texture, world transform, vertices, colours and texture coordinates
// as the HUD's frame drew them, taken once beforehand) and the same font draws (font, text, colour
// and pen). Prints the device draws per frame of both, then the ratio last against its goal (at most
// 1.5), and exits 1 above it. Run from the build folder (it reads base/).
#include "bench/DrivenFrames.h"
#include "bench/GuiBench.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"

#include "engine/font/Font.h"
#include "engine/gui/GUIRect.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/runtime/app/Application.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/online/NetworkManager.h"
#include "game/screens/GUIInGame.h"
#include "game/screens/GUINotice.h"
#include "game/screens/GameGUI.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr int kIndicators = 8;
constexpr double kGoal = 1.5;
constexpr int32_t kWorldTransform = 0;

// One immediate batch as the HUD's frame drew it.
struct Batch {
    Tessaly::BaseTexture* texture;
    Tessaly::Matrix4 world;
    int32_t primitiveType;
    std::vector<Tessaly::ImmediateRenderer::BatchVertex> vertices;
};

// One text as the HUD's frame drew it.
struct Text {
    Tessaly::Font* font;
    EngineString text;
    Tessaly::Vector4 color;
    Tessaly::Vector2 pen;
    Tessaly::Matrix4 world;
};

bool g_taking = false;
bool g_inText = false;
std::vector<Batch> g_batches;
std::vector<Text> g_texts;

const Tessaly::Matrix4& World()
{
    return static_cast<Tessaly::DX9::RendererDX*>(Tessaly::Renderer::Instance())->GetWorldTransform();
}

// The recording device that, while the HUD's frame is taken, keeps each immediate batch drawn
// outside a font's text.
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

std::unique_ptr<platform::gpu::RenderDevice> MakeTakingDevice()
{
    auto device = std::make_unique<TakingDevice>();
    RecordingRenderer::g_device = device.get();
    return device;
}

// The game's fonts, keeping each text drawn while the HUD's frame is taken.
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

void RegisterTakingFont(Tessaly::Plugins* root)
{
    Tessaly::RegisterPlugin<TakingFont>(root);
}

[[noreturn]] void Fail(const char* what)
{
    std::printf("%s\n", what);
    std::exit(1);
}

// The HUD's frame drawn plainly from what was taken.
void PlainFrame()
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

void BM_HudFrame(benchmark::State& state)
{
    GuiBench::Measure(state, &GuiBench::Frame);
}
BENCHMARK(BM_HudFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

void BM_PlainHudFrame(benchmark::State& state)
{
    GuiBench::Measure(state, &PlainFrame);
}
BENCHMARK(BM_PlainHudFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// Four players in a network game, each with a client record and in the game.
void MakeNetworkGame(Tessaly::Plugins* root, Game& game)
{
    const auto place = [](int slot) { return Tessaly::Vector3{float(slot) * 2.0f, 0.0f, 0.0f}; };
    if (ProgramTree::FourPlayers(root, game, place).size() != 4)
        Fail("the four players did not spawn");
    NetworkManager* network = NetworkManager::Instance();
    if (!network)
        Fail("no network manager");
    network->SetLocalSteamID(101);
    network->GetClients().clear();
    for (int slot = 0; slot < 4; ++slot) {
        PlayerSlot& player = game.GetSlot(slot);
        player.steamId = uint64_t(101 + slot);
        player.lives = 3;
        ClientRecord record;
        record.steamId = player.steamId;
        record.playerType = uint8_t(96 + slot);
        record.personaName = "Player " + std::to_string(slot + 1);
        record.inGame = true;
        network->GetClients().push_back(record);
    }
    game.GameType = GAME_NETWORK;
}

// A new object of the key named `name` in the main scene, entered by one frame.
template <typename T>
T* Enter(Tessaly::Plugins* root, const char* name, int32_t networkId)
{
    T* object = dynamic_cast<T*>(Tessaly::Plugins::CreateByTypeKey(T::StaticTypeKey()));
    if (!object)
        Fail("an object of the scene could not be made");
    object->SetName(EngineString(name));
    object->NetworkID = networkId;
    Tessaly::SceneManager::Instance()->GetCurrentScene()->AddObject(object);
    DrivenFrames::Frame(root, 0.25);
    return object;
}

// A kill objective over two spawners of the Mars boss (type 28), selected and enabled: the
// objectives panel shows its title and two boss bars.
void SelectABossKill(Tessaly::Plugins* root, Game& game)
{
    auto* objective = Enter<Objective>(root, "Kill", 700);
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue("Kill"), objective, "ObjectiveType", 0);
    game.StorePaused(false);
    for (int k = 0; k < 2; ++k) {
        const std::string name = "Boss" + std::to_string(k);
        auto* spawner = Enter<CreatureSpawner>(root, name.c_str(), 950 + k);
        spawner->CreatureType = 28;
        spawner->MaxCreaturesToSpawn = 1;
        spawner->MaxCreaturesAtOnce = 1;
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(name.c_str()), objective, "Spawners", k);
    }
    // The selection as a client applies it from the host.
    NetworkManager& network = *NetworkManager::Instance();
    const bool host = network.IsHost();
    const bool connected = network.IsConnected();
    network.SetRole(false, true);
    ObjectiveSystem::Instance()->ApplyObjectiveSelection({objective->NetworkID});
    network.SetRole(host, connected);
    objective->SetState("Enabled", true);
}

// The holder's root with the panels, the objectives panel, the notice and the overlay only; time stopped, so that the
// overlay's arrows and the notice stay.
void ShowTheHud(Tessaly::Plugins* root, Game& game)
{
    GameGUI* gui = game.GetGUI();
    if (!gui)
        Fail("no screen holder");
    Tessaly::GUIRect* hudRoot = gui->GetRoot();
    hudRoot->RemoveAllChildren();
    for (int i = 0; i < GameGUI::kPlayerHuds; ++i)
        hudRoot->AddChild(gui->GetPlayerHud(i));
    hudRoot->AddChild(gui->GetObjectives());
    hudRoot->AddChild(gui->GetNoticeScreen());
    hudRoot->AddChild(gui->GetInGameOverlay());
    gui->ShowNotice("Reach the gate", 1e6f, false, 0);
    for (int i = 0; i < kIndicators; ++i)
        gui->GetInGameOverlay()->AddDamageIndicator(float(i) * 0.7f, 0.5f);
    Tessaly::Application::Instance()->SetTimeFactor(0.0f);
    for (int i = 0; i < 60; ++i)
        DrivenFrames::Frame(root, 1.0 / 60.0);
}

} // namespace

int main(int argc, char** argv)
{
    // The file system takes "base" under the current folder: the build's packs.
    if (chdir(TESSALY_BUILD_ROOT) != 0)
        Fail("cannot enter the build folder " TESSALY_BUILD_ROOT);
    platform::gpu::SetRenderDeviceFactory(&MakeTakingDevice);
    Tessaly::Plugins* root = ProgramTree::Start(&RegisterTakingFont);
    Game* game = Game::Instance();
    GuiBench::g_gui = Tessaly::GUI::Instance();
    GuiBench::g_loader = Tessaly::ResourceLoader::Instance();
    if (!game || !GuiBench::g_gui || !GuiBench::g_loader || !RecordingRenderer::g_device ||
        !ProgramTree::StartScriptRan(root))
        Fail("the program's tree did not start on the recording device");
    Tessaly::ScriptManager::Instance()->RunNow("gGame.Load('test')", nullptr);
    if (!DrivenFrames::FramesUntil(root, 0.05, [&] { return game->GetState() == GS_GAME; }))
        Fail("the sample scene did not reach play");
    MakeNetworkGame(root, *game);
    SelectABossKill(root, *game);
    ShowTheHud(root, *game);
    if (!DrivenFrames::FramesUntil(root, 0.001, [] { return GuiBench::g_loader->IsLoaderIdle(); }))
        Fail("the HUD's textures and fonts did not load");
    RecordingRenderer::WarmUp(&GuiBench::Frame, GuiBench::g_loader);
    g_taking = true;
    GuiBench::Frame();
    g_taking = false;
    if (g_batches.empty() || g_texts.empty())
        Fail("the HUD drew nothing to take");
    if (game->GetGUI()->GetInGameOverlay()->GetIndicators().size() != std::size_t(kIndicators))
        Fail("the hit arrows did not stay");
    RecordingRenderer::WarmUp(&PlainFrame, GuiBench::g_loader);
    std::printf("draws per frame: HUD %zu, plain %zu (%zu batches and %zu texts taken)\n",
                RecordingRenderer::DrawsOf(&GuiBench::Frame), RecordingRenderer::DrawsOf(&PlainFrame),
                g_batches.size(), g_texts.size());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.times["BM_HudFrame"];
    const double base = reporter.times["BM_PlainHudFrame"];
    // The process ends here with the program's tree still up, as a benchmark run may.
    return ReportRatioGoal("four player panels, two boss bars, a notice and 8 hit arrows / plain batches and texts "
                           "(CPU time)",
                           base > 0 ? ours / base : 0.0, kGoal);
}
