// The join page's lobby list on the recording device, in the program's tree signed in to an
// in-process online service where 25 test clients own a lobby each: CPU time of DrawLobbyList (the
// page object, five lobby data reads a row, the list copied and sorted, three texts a row, the
// mission picture) against a plain loop that draws the same page object and then the same 75 texts
// through the same font with the same column transforms. Prints the ratio last against its goal
// (2, a guess) and exits 1 above it.
// The sample packs are read from the build folder's base/.
#include "bench/BenchFolder.h"
#include "bench/DrivenFrames.h"
#include "bench/GuiBench.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/RatioReporter.h"
#include "bench/RecordingRenderer.h"

#include "engine/font/Font.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/input/Input.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/Manager.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameFonts.h"
#include "game/screens/GameGUI.h"
#include "game/screens/MenuInput.h"
#include "game/session/Game.h"
#include "platform/online/Client.h"
#include "platform/online/Service.h"

#include "BenchShort.h"
#include "platform/Environment.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrames = BenchShort::Count(600, 10);
constexpr int kLobbies = 25;

Tessaly::Plugins* g_root = nullptr;
Tessaly::GUIMainMenu* g_menu = nullptr;

struct Column {
    const PeltaFramework::FlashItem* element;
    std::vector<std::string> texts;
};
std::vector<Column> g_columns;
std::vector<Tessaly::Vector4> g_colours;
Tessaly::Font* g_font = nullptr;

void ListFrame()
{
    g_menu->DrawLobbyList();
}

void PlainFrame()
{
    Tessaly::GUIMainMenu::DrawObject(g_menu->GetPageObject(5));
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    PeltaFramework::Manager* manager = PeltaFramework::Manager::GetInstance();
    for (const Column& column : g_columns)
        for (std::size_t row = 0; row < column.texts.size(); ++row) {
            renderer->SetTransform(0, manager->GetWorldTransform(column.element->worldTransform));
            g_font->DrawText(EngineString(column.texts[row].c_str()), g_colours[row],
                             Tessaly::Vector2{0.0f, 25.0f * float(row)}, true);
        }
}

void BM_LobbyList(benchmark::State& state)
{
    GuiBench::Measure(state, &ListFrame);
}
void BM_PlainTexts(benchmark::State& state)
{
    GuiBench::Measure(state, &PlainFrame);
}
BENCHMARK(BM_LobbyList)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTexts)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// The owners sign in and make their lobbies with the data a host writes.
std::vector<std::unique_ptr<Online::Client>> MakeOwners(uint16_t port)
{
    std::vector<std::unique_ptr<Online::Client>> owners;
    for (int i = 0; i < kLobbies; ++i) {
        auto owner = std::make_unique<Online::Client>();
        std::string reason;
        if (owner->Init("127.0.0.1", port, "owner" + std::to_string(i), reason) != Online::Client::InitResult::SignedIn)
            ProgramTree::Fail("a lobby owner could not sign in");
        uint64_t lobby = 0;
        auto handle = owner->Register<Online::LobbyCreated>(
            [&lobby](const Online::LobbyCreated& made) { lobby = made.lobby; });
        owner->Matchmaking()->CreateLobby(2, 5);
        for (int wait = 0; wait < 5000 && lobby == 0; ++wait) {
            owner->RunCallbacks();
            usleep(1000);
        }
        if (lobby == 0)
            ProgramTree::Fail("a lobby was not made");
        Online::Matchmaking& matchmaking = *owner->Matchmaking();
        matchmaking.SetLobbyData(lobby, "name", ("Lobby of owner " + std::to_string(i)).c_str());
        matchmaking.SetLobbyData(lobby, "davail", i % 3 ? "PlayNow" : "Wait");
        matchmaking.SetLobbyData(lobby, "dmode", "Campaign");
        matchmaking.SetLobbyData(lobby, "dcamp", "TheFarm");
        matchmaking.SetLobbyData(lobby, "ddiff", "Normal");
        owners.push_back(std::move(owner));
    }
    return owners;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = MakeBenchFolder("tessaly-bench-lobbies-");
    if (folder.empty())
        ProgramTree::Fail("no state folder for the online service: nothing measured");
    // Every owner signs in from 127.0.0.1: the bounds per address leave room for all of them and
    // the program.
    Online::Service::Limits limits;
    limits.connectionsPerAddress = kLobbies + 4;
    limits.listedLobbiesPerAddress = kLobbies;
    limits.newConnectionsPerAddressPerSecond = 2 * kLobbies;
    Online::Service service(folder, limits);
    std::string error;
    if (!service.Start(0, error))
        ProgramTree::Fail("the online service did not start");
    platform::OverrideEnvironment("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service.Port()));
    platform::OverrideEnvironment("TESSALY_ONLINE_USER", "bench");
    const auto owners = MakeOwners(service.Port());
    g_root = ProgramTree::StartInBuildFolder(TESSALY_BUILD_ROOT);
    Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    g_menu = gui ? gui->GetMainMenu() : nullptr;
    NetworkManager* network = NetworkManager::Instance();
    if (!RecordingRenderer::g_device || !g_menu || !network || !ProgramTree::StartScriptRan(g_root))
        ProgramTree::Fail("the program's tree did not start on the recording device with the game's main menu");
    if (!network->IsSteamReady())
        ProgramTree::Fail("the network manager did not sign in to the service");
    Tessaly::Input::Instance()->SetMousePosition(-100.0f, -100.0f);
    gui->ShowScreensForState(GS_MENU);
    if (!DrivenFrames::FramesUntil(g_root, 1.0 / 60.0, [] { return g_menu->GetState() == MMS_MENU; }))
        ProgramTree::Fail("the main page did not open");
    network->StartClient(0);
    g_menu->ShowPage(MMS_JOIN_GAME);
    if (!DrivenFrames::FramesUntil(g_root, 1.0 / 60.0, [] {
            return g_menu->GetState() == MMS_JOIN_GAME && !IsPlayingIntro(g_menu->GetPageObject(5)) &&
                   g_menu->GetLobbyRows().size() == std::size_t(kLobbies);
        }))
        ProgramTree::Fail("the join page did not list the lobbies");
    // The plain loop's texts: the rows as the list drew them.
    const char* const names[] = {"SERVER_COL_TXT", "PLAYERS_COL_TXT", "MAP_COL_TXT"};
    for (const char* name : names)
        g_columns.push_back({g_menu->FindElement(5, name), {}});
    for (const Tessaly::GUIMainMenu::LobbyRow& row : g_menu->GetLobbyRows()) {
        g_columns[0].texts.push_back(row.name);
        g_columns[1].texts.push_back(row.players);
        g_columns[2].texts.push_back(Tessaly::GUIMainMenu::MenuTextOrBlank(row.availability));
        g_colours.push_back(row.colour);
    }
    const auto* server = dynamic_cast<const PeltaFramework::FlashLabel*>(g_columns[0].element);
    g_font = GetMenuFont(server ? float(uint32_t(server->fontSize)) : 24.0f, false);
    if (!g_columns[1].element || !g_columns[2].element || !g_font)
        ProgramTree::Fail("the join page lacks its columns");
    RecordingRenderer::WarmUp(&ListFrame, Tessaly::ResourceLoader::Instance());
    RecordingRenderer::WarmUp(&PlainFrame, Tessaly::ResourceLoader::Instance());
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_LobbyList");
    const double base = reporter.Time("BM_PlainTexts");
    const int status =
        ReportRatioGoal("lobby list of 25 / plain 75 texts (CPU time)", base > 0 ? ours / base : 0.0, 2.0);
    RemoveBenchFolder(folder);
    ProgramTree::Stop(g_root);
    return status | reporter.Status();
}
