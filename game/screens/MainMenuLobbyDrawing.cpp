// What the lobby and mission-end pages draw beside their sprite objects in a network game: the
// chat box (the history's last lines and the line being typed) and each player's hero icon with
// its busy, ready or winner mark and its voice mark.
#include "engine/font/Font.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/math/Matrix.h"
#include "game/online/NetworkManager.h"
#include "game/online/VoiceChat.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/Manager.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using PeltaFramework::FlashItem;

namespace Tessaly {

namespace {

constexpr int kDrawnLobbyObject = 4;
constexpr int kDrawnEndObject = 6;
constexpr float kBoxFontSize = 26.0f;
constexpr int kBoxLines = 7;
// A chat line this long or longer shows no cursor.
constexpr std::size_t kBoxCursorLine = 64;
constexpr int32_t kDrawnWorldTransform = 0;
// Has to stay equal to kLobbyReady of the lobby page, which writes this load state into the client
// records.
constexpr int32_t kDrawnReady = 2;
// GUI textures: the hero sheets, the ready and busy marks and the winner mark.
constexpr int kDrawnHeroSheet = 8;
constexpr int kDrawnBusyHeroSheet = 9;
constexpr int kDrawnReadyMark = 10;
constexpr int kDrawnBusyMark = 11;
constexpr int kDrawnWinnerMark = 52;
constexpr int kDrawnTalkingMark = 5;
constexpr int kDrawnTalkKeyMark = 6;

// A missing page counts as appearing, so one test lets callers skip drawing in both cases.
bool PageAppearing(const GUIMainMenu::Page* page)
{
    return !page || page->currentState == GUIMainMenu::kAppear;
}

void DrawnUseWorldOf(const FlashItem& element)
{
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetTransform(kDrawnWorldTransform,
                               PeltaFramework::Manager::GetInstance()->GetWorldTransform(element.worldTransform));
}

// The rectangle is x, y, width and height, the layout of an element's screenRect, not two corners.
void DrawGuiTextureAt(int texture, const float* rect)
{
    const Game* game = Game::Instance();
    if (!game || !game->GetGUI())
        return;
    GUIDrawing::UseTexture(game->GetGUI()->GetTexture(texture), false);
    DrawQuad(Vector2{rect[0], rect[1]}, Vector2{rect[2], rect[3]});
}

std::string PlayerElement(int i, const char* part)
{
    return "PLAYER" + std::to_string(i) + part;
}

} // namespace

// Texture coordinates of a hero's cell on a sheet of 8 columns and 2 rows, as left, top, right,
// bottom. Ids count from 94: hero 103 gives index 9, column 1 of the second row, so 0.125, 0.5,
// 0.25, 1.0. Ids 94 to 109 fall on the sheet; the random choice borrows cell 1.
Vector4 GUIMainMenu::HeroIconRect(int32_t hero)
{
    const int index = hero == kRandomPlayerType ? 1 : hero - 94;
    const float u = float(index % 8) * 0.125f;
    const float v = float(index / 8) * 0.5f;
    return Vector4{u, v, u + 0.125f, v + 0.5f};
}

// The result has one flag per client in the order of clients, so DrawClientIcons can index it by
// position. Outside the two survival modes the flags stay false.
std::vector<bool> GUIMainMenu::WinnerMarks(Game& game, const std::vector<NetworkManager::ClientInfo>& clients)
{
    std::vector<bool> marks(clients.size(), false);
    if (game.GameMode != GM_SURVIVAL && game.GameMode != GM_TIMED_SURVIVAL)
        return marks;
    float best = 0.0f;
    float previous = 0.0f;
    bool allEqual = true;
    for (const NetworkManager::ClientInfo& client : clients) {
        const PlayerSlot* slot = game.GetPlayerSlotBySteamID(client.steamId);
        if (!slot)
            continue;
        const float score = float(uint32_t(slot->score));
        best = std::max(best, score);
        if (previous > 0.0f && previous != score)
            allEqual = false;
        previous = score;
    }
    if (allEqual || best <= 0.0f)
        return marks;
    // A second pass is needed because the best score is known only after the first. Players who
    // share it are all marked: 30, 50, 50 marks the last two. A client without a slot stays
    // unmarked.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const PlayerSlot* slot = game.GetPlayerSlotBySteamID(clients[i].steamId);
        marks[i] = slot && float(uint32_t(slot->score)) >= best;
    }
    return marks;
}

// Talking takes precedence over the held key, and the key mark is limited to the local player.
// Zero means no mark, which DrawClientIcons relies on.
int GUIMainMenu::VoiceMark(const NetworkManager& network, const NetworkManager::ClientInfo& client)
{
    const VoiceChat* voice = network.GetVoice();
    if (voice && voice->IsTalking(client.steamId))
        return kDrawnTalkingMark;
    const bool local = client.steamId == network.GetLocalSteamID();
    return local && network.IsTalkKeyHeld() ? kDrawnTalkKeyMark : 0;
}

// Copies field by field, so a field added to ClientInfo needs a line here or the target keeps its
// old value.
void GUIMainMenu::CopyClientInfo(const NetworkManager::ClientInfo& source, NetworkManager::ClientInfo& target)
{
    target.name = source.name;
    target.loadState = source.loadState;
    target.heroId = source.heroId;
    target.team = source.team;
    target.variant = source.variant;
    target.totalScore = source.totalScore;
    target.steamId = source.steamId;
    target.watchedPlayer = source.watchedPlayer;
    target.latency = source.latency;
    target.pingTimer = source.pingTimer;
    target.silentFor = source.silentFor;
    target.inGame = source.inGame;
}

std::string GUIMainMenu::KeepLastLines(const std::string& text, int lines)
{
    std::string kept = text;
    const auto count = [&] {
        const auto breaks = std::count(kept.begin(), kept.end(), '\n');
        // A last line without a break counts as a line, while a closing break opens no new one:
        // "a\nb" and "a\nb\n" both count 2.
        return int(breaks) + (!kept.empty() && kept.back() != '\n' ? 1 : 0);
    };
    while (count() > lines) {
        const std::size_t first = kept.find('\n');
        // Text with no break left is erased whole, which lets the loop end even for a limit of 0.
        kept.erase(0, first == std::string::npos ? kept.size() : first + 1);
    }
    return kept;
}

std::string GUIMainMenu::ShownChatLine(const std::string& line, double seconds)
{
    // The cursor shows in the odd quarters of a second: at 1.3 seconds 5.2 rounds down to 5 and it
    // is on, at 1.5 the value is 6 and it is off.
    const bool cursorOn = int64_t(std::floor(seconds * 4.0)) % 2 != 0;
    return line.size() < kBoxCursorLine && cursorOn ? line + "|" : line;
}

void GUIMainMenu::DrawPageChat(int object)
{
    // Offline there is no chat: no history and no blinking line.
    const Game* game = Game::Instance();
    if (!game || !game->IsNetworkGame())
        return;
    FlashItem* line = FindElement(object, "CHAT_TXT_DESC");
    FlashItem* history = FindElement(object, "CHATTEXT_TXT_DESC");
    if (!PageAppearing(GetPageObject(object)) && line && history)
        DrawLobbyChat(history, line);
}

// Both elements must exist; DrawPageChat checks that before calling.
void GUIMainMenu::DrawLobbyChat(Item* history, Item* line)
{
    Renderer* renderer = Renderer::Instance();
    Font* font = GetChatFont(kBoxFontSize);
    if (!renderer || !font)
        return;
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    renderer->SetCullMode(0);
    const float historyScale = history->worldTransform.scaleY != 0.0f ? history->worldTransform.scaleY : 1.0f;
    // The typed line's width on screen, converted into the history's text units. Bounds of 400 at
    // scaleX 1.5 with a history scaleY of 1.2 give 500. A zero scale is replaced by 1 to keep the
    // division valid.
    const float width = line->bounds[2] * line->worldTransform.scaleX / historyScale;
    // Wrapping comes before trimming, so the limit counts drawn rows and not messages. The result
    // is stored back, so rows that scroll out are gone for good.
    m_chatText = KeepLastLines(font->WrapText(EngineString(m_chatText.c_str()), width), kBoxLines);
    const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
    DrawnUseWorldOf(*history);
    font->DrawText(EngineString(m_chatText.c_str()), white, Vector2{0.0f, 20.0f}, true);
    const float* r = line->screenRect;
    // The clip takes edges, so the size is added to the origin; it reaches 16 pixels below the
    // field. It is set before the typed line, which may be shifted out past the left edge.
    const ScissorRect clip{int32_t(r[0]), int32_t(r[1]), int32_t(r[0] + r[2]), int32_t(r[1] + r[3] + 16.0f)};
    renderer->SetScissorRect(&clip);
    const Application* application = Application::Instance();
    const double seconds = application ? double(application->GetTotalMicroseconds()) / 1e6 : 0.0;
    const std::string shown = ShownChatLine(m_chatLine, seconds);
    // A line wider than the field moves left by the excess, so its end stays in view: 560 in a
    // width of 500 is drawn at -60.
    const float offset = std::max(float(font->MeasureText(EngineString(shown.c_str()))) - width, 0.0f);
    DrawnUseWorldOf(*line);
    font->DrawText(EngineString(shown.c_str()), white, Vector2{-offset, 24.0f}, true);
    // Clip and transform are put back, or later drawing would be cut to the chat field and placed
    // by its element.
    renderer->SetScissorRect(nullptr);
    renderer->SetTransform(kDrawnWorldTransform, Matrix4::Identity);
}

void GUIMainMenu::DrawClientIcons(int object)
{
    Game* game = Game::Instance();
    const NetworkManager* network = NetworkManager::Instance();
    if (!game || !game->IsNetworkGame() || !network || PageAppearing(GetPageObject(object)))
        return;
    BeginScreenQuads();
    if (ImmediateRenderer* immediate = ImmediateRenderer::Instance())
        immediate->SetColorPacked(0xFFFFFFFFu);
    const bool lobby = object == kDrawnLobbyObject;
    // On the lobby page this stays empty, so it may be indexed only in the end page's branch
    // below.
    const std::vector<bool> winners = lobby ? std::vector<bool>() : WinnerMarks(*game, network->GetClients());
    int i = 0;
    for (const NetworkManager::ClientInfo& client : network->GetClients()) {
        // Counted before the missing-icon test, so the number keeps matching the client's position
        // in the list and in winners.
        ++i;
        const FlashItem* icon = FindElement(object, PlayerElement(i, "_ICON").c_str());
        if (!icon)
            continue;
        // The busy sheet marks a player in a mission on the lobby page, one out of it on the end page.
        const bool busySheet = lobby ? client.inGame : !client.inGame;
        const int sheet = busySheet ? kDrawnBusyHeroSheet : kDrawnHeroSheet;
        GUIDrawing::UseTexture(game->GetGUI() ? game->GetGUI()->GetTexture(sheet) : nullptr, false);
        DrawQuadUV(HeroIconRect(client.heroId), Vector2{icon->screenRect[0], icon->screenRect[1]},
                   Vector2{icon->screenRect[2], icon->screenRect[3]});
        if (lobby) {
            const FlashItem* mark = FindElement(object, PlayerElement(i, "_CHECK").c_str());
            // A player in a mission gets the busy mark even when the load state says ready.
            if (mark && client.inGame)
                DrawGuiTextureAt(kDrawnBusyMark, mark->screenRect);
            else if (mark && client.loadState == kDrawnReady)
                DrawGuiTextureAt(kDrawnReadyMark, mark->screenRect);
        } else if (winners[std::size_t(i - 1)]) {
            DrawGuiTextureAt(kDrawnWinnerMark, icon->screenRect);
        }
        // The voice mark covers the icon's bottom-left fifth.
        if (const int voiceMark = VoiceMark(*network, client)) {
            const float* r = icon->screenRect;
            // An icon at 100, 200 that is 50 by 50 gives a mark at 100, 240 of 10 by 10.
            const float corner[4] = {r[0], r[1] + 0.8f * r[3], 0.2f * r[2], 0.2f * r[3]};
            DrawGuiTextureAt(voiceMark, corner);
        }
    }
}

} // namespace Tessaly
