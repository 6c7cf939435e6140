#include "game/session/TalvexApp.h"

#include "engine/gui/GUIBase.h"
#include "game/screens/GUIModalPopup.h"
#include "game/screens/GUIPause.h"
#include "game/screens/GameGUI.h"
#include "game/session/CrashDump.h"
#include "game/session/Game.h"
#include "game/session/GamePhysics.h"
#include "game/settings/Config.h"
#include "engine/resource/FileSystem.h"
#include "platform/Thread.h"
#include "platform/Window.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

using namespace Tessaly;

namespace {

constexpr const char* kCollisionGroups[] = {"Player", "Enemies", "Bullets", "BodyParts", "Ground", "Blood", "Shield"};
constexpr uint32_t kOneProcessorSleepMs = 2;
constexpr int32_t kIconSize = 32;

// The game's icon: a red diamond with a pale rim on a dark round badge.
const std::array<uint32_t, kIconSize * kIconSize>& IconPixels()
{
    static const std::array<uint32_t, kIconSize * kIconSize> pixels = [] {
        std::array<uint32_t, kIconSize * kIconSize> out{};
        const int centre = kIconSize / 2;
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                const int dx = x - centre;
                const int dy = y - centre;
                const int diamond = std::abs(dx) + std::abs(dy);
                uint32_t colour = 0x00000000;
                if (dx * dx + dy * dy <= 15 * 15)
                    colour = 0xFF1B2330;
                if (diamond <= 11)
                    colour = 0xFFE8E2D0;
                if (diamond <= 9)
                    colour = 0xFFC0242B;
                out[std::size_t(y * kIconSize + x)] = colour;
            }
        }
        return out;
    }();
    return pixels;
}

// The folder above `baseFolder` ("/run/base/" gives "/run").
std::string StartFolder(std::string baseFolder)
{
    while (!baseFolder.empty() && baseFolder.back() == '/')
        baseFolder.pop_back();
    const std::size_t slash = baseFolder.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : baseFolder.substr(0, slash);
}

} // namespace

TalvexApp::TalvexApp()
{
    resizable_ = false;
}

TalvexApp::~TalvexApp() = default;

TalvexApp* TalvexApp::Instance()
{
    return dynamic_cast<TalvexApp*>(Application::Instance());
}

void TalvexApp::Start()
{
    BecomeInstance();
    Application::Start();
}

void TalvexApp::onAllPluginsInit()
{
    // Crash reports go to the folder the program was started in, the one above the base folder.
    // Taken from the base folder's path as text: a base folder that is a link must not lead elsewhere.
    CrashDump::SetCrashDumpFolder(FileSystem::Instance() ? StartFolder(FileSystem::ActiveBaseFolder()).c_str() : ".");
    CrashDump::RefreshUtcOffset();
    nextUtcOffsetRefresh_ = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    CrashHandler::Instance().SetDefaultHandler(&TalvexApp::OnCrash);
    for (const char* group : kCollisionGroups)
        GamePhysics::AddCollisionGroup(group);
    // No particle instance pool is sized here: the resource managers keep no instance pools.
    // The engine application's first pass creates the window, and the device when a renderer is
    // registered; without one it keeps the window, the frame pacing and the render-task host.
    Application::onAllPluginsInit();
}

void TalvexApp::Update()
{
    Application::Update();
    if (std::chrono::steady_clock::now() >= nextUtcOffsetRefresh_) {
        CrashDump::RefreshUtcOffset();
        nextUtcOffsetRefresh_ = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    }
    Game* game = Game::Instance();
    const GameGUI* gui = game ? game->GetGUI() : nullptr;
    const auto attached = [](const GUIBase* screen) { return screen && screen->GetParent(); };
    const bool popup = gui && (attached(gui->GetPauseScreen()) || attached(gui->GetConnectionPopup()));
    const bool show = !game || game->GetState() != GS_GAME || popup;
    if (show != IsCursorShown())
        SetCursorShown(show);
    if (GetProcessorCount() == 1)
        platform::SleepMilliseconds(kOneProcessorSleepMs);
}

void TalvexApp::Stop()
{
    // By index: a callback may add another, which then runs too.
    for (std::size_t i = 0; i < atExit_.size(); ++i) {
        std::unique_ptr<IAtExit> callback = std::move(atExit_[i]);
        if (callback)
            callback->Run();
    }
    atExit_.clear();
    Application::Stop();
}

void TalvexApp::AddAtExit(IAtExit* callback)
{
    if (callback)
        atExit_.emplace_back(callback);
}

bool TalvexApp::OnCrash(const CrashInfo& info, int reserved)
{
    (void)reserved;
    // The result is not acted on: the crash goes on to the handler's own report either way.
    CrashDump::WriteCrashDump(info);
    return false;
}

std::pair<int32_t, int32_t> TalvexApp::ChooseFullscreenSize(int32_t width, int32_t height,
                                                           const std::vector<std::pair<int32_t, int32_t>>& modes,
                                                           std::pair<int32_t, int32_t> desktop)
{
    const std::pair<int32_t, int32_t> wanted{width, height};
    if (std::find(modes.begin(), modes.end(), wanted) != modes.end())
        return wanted;
    return desktop;
}

void TalvexApp::GetClientSize(int32_t& width, int32_t& height) const
{
    if (!IsFullscreen()) {
        Application::GetClientSize(width, height);
        return;
    }
    // The settings' size (their defaults while no settings plug-in runs).
    const Config* config = Config::Instance();
    const int32_t settingsWidth = config ? config->Width : Config::kDefaultWidth;
    const int32_t settingsHeight = config ? config->Height : Config::kDefaultHeight;
    std::pair<int32_t, int32_t> desktop{settingsWidth, settingsHeight};
    platform::WindowSystem::PrimaryScreenSize(desktop.first, desktop.second);
    // Only the modes that fit on the screen count.
    std::vector<std::pair<int32_t, int32_t>> modes;
    for (const auto& mode : platform::WindowSystem::DisplayModes())
        if (mode.first <= desktop.first && mode.second <= desktop.second)
            modes.push_back(mode);
    const auto size = ChooseFullscreenSize(settingsWidth, settingsHeight, modes, desktop);
    width = size.first;
    height = size.second;
}

const platform::WindowIcon* TalvexApp::GetIcon() const
{
    static const platform::WindowIcon icon{kIconSize, kIconSize, IconPixels().data()};
    return &icon;
}
