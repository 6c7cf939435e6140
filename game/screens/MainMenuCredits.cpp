// The credits of the main menu (MMS_CREDITS): the lines read from the language's credits file,
// rising over the credits background; and the ending (MMS_ENDING): the ending picture and texts
// through the loading screen for ten seconds, then the credits, then the mission end page.
#include "engine/font/Font.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Application.h"
#include "game/online/AchievementsManager.h"
#include "game/pelta/Transform.h"
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GUILoading.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuInput.h"
#include "game/session/Game.h"
#include "game/settings/Config.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Tessaly {

namespace {

// The file's text; empty when it cannot be opened.
std::string ReadText(const std::string& name)
{
    FileSystem* files = FileSystem::Instance();
    File* file = files ? files->OpenFile(name.c_str(), 0) : nullptr;
    if (!file)
        return {};
    std::string text;
    if (file->GetData())
        text.assign(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
    file->Delete();
    return text;
}

constexpr int kCreditsBackground = 1;
constexpr int kEndingPicture = 2;
// The credits start this far down and rise this fast (design units, a second).
constexpr float kCreditsStart = 1300.0f;
constexpr float kCreditsSpeed = 40.0f;
// Lines are drawn while strictly between these; the credits end once the last has passed the top.
constexpr float kCreditsTop = -100.0f;
constexpr float kCreditsBottom = 1180.0f;
// A credits frame is never shorter than this (microseconds).
constexpr int64_t kMinCreditsStep = 33333;
constexpr float kEndingSeconds = 10.0f;
constexpr const char* kRecruiter = "Achievement/Recruiter";

struct CreditsStyle {
    float fontSize;
    float shadow;
    Vector4 colour;
    float advance;
};
constexpr CreditsStyle kHeading{45.0f, 3.0f, {1.0f, 0.996f, 0.765f, 1.0f}, 45.0f};
constexpr CreditsStyle kNormal{40.0f, 2.0f, {0.91f, 0.918f, 0.898f, 1.0f}, 40.0f};

int64_t FrameMicroseconds()
{
    const Application* application = Application::Instance();
    return application ? application->GetDeltaMicroseconds() : 0;
}

// The line without its line break, as it is measured and drawn.
std::string Shown(const std::string& line)
{
    std::string shown = line;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    return shown;
}

} // namespace

void GUIMainMenu::CreditsUpdate()
{
    // The credits that follow the ending cannot be skipped.
    if (!m_creditsBusy && BackPressed())
        ShowPage(MMS_MENU);
}

void GUIMainMenu::DrawCredits()
{
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    ResetHUDTransform();
    if (!UseHUDTexture(kCreditsBackground))
        GUIDrawing::UseTexture(nullptr, true);
    SetHUDColor({1.0f, 1.0f, 1.0f, std::min(1.0f, m_creditsTime * 0.5f)});
    DrawQuad({std::floor(m_fade->absolutePosition.x), std::floor(m_fade->absolutePosition.y)},
             {std::floor(m_fade->absoluteSize.x), std::floor(m_fade->absoluteSize.y)});
    m_creditsTime += float(std::max(FrameMicroseconds(), kMinCreditsStep)) * 1e-6f;
    float y = kCreditsStart - kCreditsSpeed * m_creditsTime;
    SetHUDTransformScaled({Placement().scaleX, Placement().scaleY, 1.0f}, HUDScreenSize().x / 2, 0.0f);
    for (std::size_t i = 0; i < m_creditsLines.size(); ++i) {
        const CreditsStyle& style = m_creditsHeadings[i] ? kHeading : kNormal;
        if (kCreditsTop < y && y < kCreditsBottom) {
            Font* font = GetMenuFont(style.fontSize, false);
            const std::string line = Shown(m_creditsLines[i]);
            const float w = HUDTextWidth(font, line);
            DrawHUDText(font, line, {0.0f, 0.0f, 0.0f, 1.0f}, style.shadow - w / 2, y + style.shadow);
            DrawHUDText(font, line, style.colour, -w / 2, y);
        }
        y += style.advance;
    }
    ResetHUDTransform();
    if (y >= kCreditsTop)
        return;
    if (AchievementsManager* achievements = AchievementsManager::Instance())
        achievements->UnlockAchievement(kRecruiter);
    if (m_creditsBusy) {
        m_creditsBusy = false;
        ShowPage(MMS_MISSION_END);
    } else {
        ShowPage(MMS_MENU);
    }
}

void GUIMainMenu::DrawEnding()
{
    const Game* game = Game::Instance();
    GUILoading* loading = game && game->GetGUI() ? game->GetGUI()->GetLoadingScreen() : nullptr;
    const float alpha = std::min(1.0f, (m_endingTime < 5.0f ? m_endingTime : kEndingSeconds - m_endingTime) * 0.5f);
    if (loading) {
        loading->alpha = alpha;
        loading->SetTexts(game->GetGUI()->GetTexture(kEndingPicture), GetEndingTitle(), GetEndingText());
        loading->Update();
        loading->Draw();
        loading->alpha = 1.0f;
    }
    m_endingTime += float(FrameMicroseconds()) * 1e-6f;
    if (m_endingTime <= kEndingSeconds)
        return;
    m_creditsBusy = true;
    LoadCredits();
    ShowPage(MMS_CREDITS);
}

void GUIMainMenu::LoadCredits()
{
    const Config* config = Config::Instance();
    ReadCredits(ReadText(std::string("loc/Credits.") + (config ? config->GetLanguageCode() : "en") + ".txt"));
}

void GUIMainMenu::ReadCredits(std::string_view text)
{
    m_creditsLines.clear();
    m_creditsHeadings.clear();
    const Game* game = Game::Instance();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        const std::string piece(text.substr(start, end - start));
        start = end;
        const std::string line = game ? game->Utf8ToFontText(piece) : piece;
        std::size_t lead = 0;
        bool heading = false;
        for (; lead < line.size() && (line[lead] == ' ' || line[lead] == '$'); ++lead)
            heading = heading || line[lead] == '$';
        m_creditsLines.push_back(line.substr(lead));
        m_creditsHeadings.push_back(heading);
    }
}

} // namespace Tessaly
