/*
 * Runs the chat from typed characters to the drawn log. HandleInput opens the entry line and feeds
 * it to TypeCharacter, which edits or submits it; AddLine stores a line and, if it was typed here,
 * runs it as a command or sends it to the peers. Draw also advances the state: it polls the
 * statistics key and steps the timers before choosing what to show, so idle closing and the
 * cursor's blink need it to run every frame. Input and drawing share the two timers, which input
 * resets and drawing lets grow.
 */
#include "game/screens/GUIChat.h"

#include "engine/font/Font.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/runtime/app/Application.h"
#include "game/online/NetworkManager.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/screens/MenuInput.h"
#include "game/session/Game.h"
#include "game/settings/FontText.h"
#include "platform/KeyCodes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace Tessaly {

namespace {

constexpr uint32_t kChatTaken = 64;
constexpr uint32_t kChatBackspace = 8;
constexpr uint32_t kChatEnter = 13;
constexpr uint32_t kChatEscape = 27;
constexpr float kChatLogFontSize = 20.0f;
constexpr float kChatSenderWidth = 128.0f;
constexpr int kChatConnectionIcon = 46;
constexpr uint32_t kChatStatisticsKey = platform::KEY_F1 + 10;
constexpr const char* kChatStatisticsCommand = "netstat";
constexpr int kChatAlphaBlend = 1;
constexpr int kChatSlowPing = 200;

const Vector4 kChatBlack{0.0f, 0.0f, 0.0f, 1.0f};
const Vector4 kChatGreen{0.0f, 1.0f, 0.0f, 1.0f};

Font* ChatLogFont()
{
    return GetChatFont(kChatLogFontSize);
}

void DrawChatText(Font* font, const std::string& text, const Vector4& colour, float x, float y)
{
    if (!font)
        return;
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    font->DrawText(EngineString(text.c_str()), colour, Vector2{std::floor(x), std::floor(y)}, true);
}

bool IsChatLobbyOwner(const NetworkManager& network, const NetworkManager::ClientInfo& client)
{
    // On the host the owner is the local player, whom PeerLines leaves out, so the "[Host]" mark
    // appears only on the other machines.
    const uint64_t owner = network.IsHost() ? network.GetLocalSteamID() : network.GetHostSteamID();
    return client.steamId == owner;
}

} // namespace

GUIChat::GUIChat(const char* name) : GUIBase(name)
{
    position = Vector2{24.0f, -200.0f};
    size = Vector2{400.0f, 120.0f};
    pivot = Vector2{0.0f, 1.0f};
    anchor = 0x41;
}

uint32_t GUIChat::HandleInput(uint32_t code, uint32_t a, uint32_t b)
{
    // Raw key events stop here while the line is open, so typing does not also trigger the base's
    // key handling. The text itself arrives as separate Character events.
    if (typing_ && (code == GUIInput::KeyDown || code == GUIInput::KeyUp))
        return kChatTaken;
    if (code != GUIInput::Character)
        return GUIBase::HandleInput(code, a, b);
    if (!typing_) {
        // The Enter that opens the line is not passed to TypeCharacter, which would close the line
        // again at once.
        if (a != kChatEnter)
            return GUIBase::HandleInput(code, a, b);
        idleTime_ = 0.0f;
        lineAge_ = 0.0f;
        typing_ = true;
        return kChatTaken;
    }
    TypeCharacter(a);
    return kChatTaken;
}

void GUIChat::TypeCharacter(uint32_t character)
{
    if (character == kChatEnter) {
        // Enter on an empty line only closes it; nothing is logged or sent.
        if (!entry_.empty()) {
            const std::string line = entry_;
            entry_.clear();
            AddLine(line, true);
            idleTime_ = 0.0f;
        }
        typing_ = false;
        return;
    }
    if (character == kChatEscape) {
        entry_.clear();
        typing_ = false;
        return;
    }
    // Any other character restarts both timers, even one that is then refused, so the line stays
    // open and the log visible while the player types.
    idleTime_ = 0.0f;
    lineAge_ = 0.0f;
    if (character == kChatBackspace) {
        // The entry holds one byte per character, so dropping the last byte removes a whole
        // character. The test is needed because pop_back on an empty string is undefined.
        if (!entry_.empty())
            entry_.pop_back();
        return;
    }
    const Game* game = Game::Instance();
    // A full line ignores further characters, but Enter, Escape and backspace were handled above
    // and still work.
    if (!game || entry_.size() >= kMaxEntry)
        return;
    // Codes up to 255 are their own bytes; another is taken only when the font map holds it.
    if (character <= 0xFF)
        entry_ += char(character);
    else if (character <= 0xFFFF && game->GetFontCharacterMap().Find(char16_t(character)) >= 0)
        entry_ += char(game->GetFontCharacterMap().Find(char16_t(character)));
}

void GUIChat::AddLine(const std::string& text, bool typedHere)
{
    if (text.empty())
        return;
    lineAge_ = 0.0f;
    lines_.push_back(text);
    // A lone "-" is ordinary chat. In "-netstat now" the blank is at 8, so 7 characters from
    // position 1 give "netstat"; without a blank the count is huge and substr stops at the end.
    // Commands, known or not, stay in the local log and are not sent.
    if (typedHere && text.size() > 1 && text[0] == '-') {
        // The command runs up to the first blank; what follows is not used.
        const std::string command = text.substr(1, text.find(' ', 1) - 1);
        if (command == kChatStatisticsCommand)
            statisticsShown_ = !statisticsShown_;
    } else if (typedHere) {
        const Game* game = Game::Instance();
        const std::string player = game ? game->GetPlayerName() : std::string();
        // The line was logged above without a name; only the message to the peers carries it,
        // fitted to the sender width.
        const std::string name = FitTextToWidth(ChatLogFont(), player, kChatSenderWidth);
        if (NetworkManager* network = NetworkManager::Instance())
            network->SendChatMessage(name + ": " + text);
    }
    // Drops the oldest lines: with 51 stored, the range from the start to 50 before the end is one
    // line.
    if (lines_.size() > kMaxLines)
        lines_.erase(lines_.begin(), lines_.end() - std::ptrdiff_t(kMaxLines));
}

void GUIChat::Draw()
{
    if (KeyWentDown(kChatStatisticsKey))
        statisticsShown_ = !statisticsShown_;
    // Stepping first means that a line or an entry that runs out in this frame is already hidden
    // in it.
    StepTimers();
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetBlendMode(kChatAlphaBlend);
    const Game* game = Game::Instance();
    // In the running game the log hides once its newest line is old; in any other state it stays
    // visible.
    if (lineAge_ < kShowSeconds || !game || game->GetState() != GS_GAME)
        DrawLog();
    if (typing_)
        DrawEntry();
    DrawStatistics();
    DrawConnectionIcon();
    GUIBase::Draw();
}

void GUIChat::StepTimers()
{
    const Application* application = Application::Instance();
    const float dt = application ? float(application->GetDeltaSeconds()) : 0.0f;
    // Closing by idleness keeps entry_, so the next Enter reopens the line with its text; Escape
    // is what discards it. Opening must reset idleTime_, or this would close the line again in the
    // next frame.
    if (idleTime_ < kIdleSeconds)
        idleTime_ += dt;
    else
        typing_ = false;
    // The age stops at the limit, which is also its starting value, so a fresh chat shows no log
    // during play until a line or a key arrives.
    if (lineAge_ < kShowSeconds)
        lineAge_ += dt;
    cursorPhase_ += dt;
    if (cursorPhase_ > 1.0f)
        cursorPhase_ -= 1.0f;
}

std::string GUIChat::ShownLog(float& top) const
{
    Font* font = ChatLogFont();
    const float lineHeight = font ? font->GetLineHeight() : 0.0f;
    std::string joined;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        joined += (i ? "\n" : "") + lines_[i];
    std::string text = font ? font->WrapText(EngineString(joined.c_str()), absoluteSize.x - 24.0f) : joined;
    // Counts line breaks, not lines: a height of 120 and a line height of 20 give 6 - 5 = 1 break,
    // so two lines remain. Small chats can make this negative.
    const int maxLines = lineHeight > 0.0f ? int(absoluteSize.y / lineHeight) - 5 : 0;
    int breaks = int(std::count(text.begin(), text.end(), '\n'));
    if (breaks > maxLines) {
        std::size_t cut = 0;
        // With 4 breaks and a limit of 1, three leading lines go. A negative limit counts as 0:
        // asking for more breaks than exist would make find fail, and npos + 1 wraps to 0, undoing
        // the cut.
        for (int dropped = 0; dropped < breaks - std::max(maxLines, 0); ++dropped)
            cut = text.find('\n', cut) + 1;
        text.erase(0, cut);
        breaks = int(std::count(text.begin(), text.end(), '\n'));
    }
    // The text is placed from the bottom, so each further line raises its top by one line height.
    // At a line height of 20 it ends 24 above the chat's lower edge, leaving room for the entry
    // line.
    top = absolutePosition.y + absoluteSize.y + 16.0f - float(breaks + 3) * lineHeight;
    return text;
}

void GUIChat::DrawLog()
{
    float top = 0.0f;
    const std::string text = ShownLog(top);
    const float x = absolutePosition.x;
    // The black copy is drawn first, one pixel down and right, as a shadow under the white text.
    DrawChatText(ChatLogFont(), text, kChatBlack, x + 1.0f, top + 1.0f);
    DrawChatText(ChatLogFont(), text, Vector4{1.0f, 1.0f, 1.0f, 1.0f}, x, top);
}

void GUIChat::DrawEntry()
{
    BringToFront(this);
    // The cursor shows in the second half of each one-second cycle.
    const std::string shown = ">" + entry_ + (cursorPhase_ > 0.5f ? "|" : "");
    const float x = absolutePosition.x;
    const float bottom = absolutePosition.y + absoluteSize.y;
    DrawChatText(ChatLogFont(), shown, kChatBlack, x, bottom - 6.0f);
    DrawChatText(ChatLogFont(), shown, Vector4{0.0f, 1.0f, 1.0f, 1.0f}, x, bottom - 7.0f);
}

std::string GUIChat::FiguresLine()
{
    const NetworkManager* network = NetworkManager::Instance();
    if (!network)
        return std::string();
    char line[160];
    std::snprintf(line, sizeof line, "Network: sent %.2f k[%.2f k] recv %.2f k [%.2f k] Lag = %d",
                  network->GetBytesSentPerSecond() / 1024.0, network->GetPeakBytesSent() / 1024.0,
                  network->GetBytesReceivedPerSecond() / 1024.0, network->GetPeakBytesReceived() / 1024.0,
                  int(network->GetAverageLatency()));
    return line;
}

std::vector<GUIChat::PeerLine> GUIChat::PeerLines()
{
    std::vector<PeerLine> shown;
    const NetworkManager* network = NetworkManager::Instance();
    if (!network)
        return shown;
    for (const NetworkManager::ClientInfo& client : network->GetClients()) {
        if (client.steamId == network->GetLocalSteamID() || client.latency < 0)
            continue;
        char line[160];
        // snprintf cuts the line at 159 characters and still ends it, so a long name only shortens
        // what is shown.
        std::snprintf(line, sizeof line, "%s %sping: %d", client.name.c_str(),
                      IsChatLobbyOwner(*network, client) ? "[Host] " : "", int(client.latency));
        Vector4 colour = kChatGreen;
        // The higher limit is tested first: 600 is red, 300 yellow, and exactly 200 still green.
        if (client.latency > kWarningLag)
            colour = Vector4{1.0f, 0.0f, 0.0f, 1.0f};
        else if (client.latency > kChatSlowPing)
            colour = Vector4{1.0f, 1.0f, 0.0f, 1.0f};
        shown.push_back({line, colour});
    }
    return shown;
}

void GUIChat::DrawStatistics()
{
    const NetworkManager* network = NetworkManager::Instance();
    if (!statisticsShown_ || !network || (!network->IsHost() && !network->IsConnected()))
        return;
    const std::size_t records = network->GetClients().size();
    // A host sizes the panel for all records but one, since its own gets no line: 3 records give 2
    // rows and a height of 2 x 16 + 28 = 60.
    const float rows = network->IsHost() && records >= 2 ? float(records - 1) : 1.0f;
    GUIDrawing::UseTexture(nullptr, true);
    SetHUDColor(Vector4{0.0f, 0.0f, 0.0f, 0.8f});
    DrawQuad(Vector2{24.0f, 16.0f}, Vector2{460.0f - 24.0f, rows * 16.0f + 44.0f - 16.0f});
    Font* font = GetSystemFont();
    DrawChatText(font, FiguresLine(), kChatGreen, 32.0f, 32.0f);
    float y = 48.0f;
    for (const PeerLine& line : PeerLines()) {
        DrawChatText(font, line.text, line.colour, 32.0f, y);
        y += 16.0f;
    }
}

bool GUIChat::ShowsConnectionIcon()
{
    const NetworkManager* network = NetworkManager::Instance();
    return network && network->GetAverageLatency() > kWarningLag;
}

void GUIChat::DrawConnectionIcon()
{
    if (!ShowsConnectionIcon() || !UseHUDTexture(kChatConnectionIcon))
        return;
    SetHUDColor(Vector4{1.0f, 1.0f, 1.0f, 1.0f});
    const float width = HUDScreenSize().x;
    // Draws the left half of the texture, 48 wide and starting 64 from the right edge, which
    // leaves a margin of 16.
    DrawQuadUV(Vector4{0.0f, 0.0f, 0.5f, 1.0f}, Vector2{width - 64.0f, 16.0f}, Vector2{48.0f, 48.0f});
}

} // namespace Tessaly
