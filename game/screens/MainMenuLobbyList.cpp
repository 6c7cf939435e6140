// The lobby list of the join page (MMS_JOIN_GAME, page object 5): one row per lobby the network
// manager found, with its name, player count and availability, a mark for a friend's lobby, the
// mode and difficulty of the selected lobby and its mission picture. A click selects a row, a
// double-click on the selected row joins it. Lobby data are read from the online layer each frame.
#include "engine/font/Font.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/KeyState.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/script/ScriptManager.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/Manager.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuLabels.h"
#include "game/session/Game.h"
#include "platform/online/Client.h"

#include <algorithm>
#include <string>
#include <vector>

using PeltaFramework::FlashItem;
using PeltaFramework::FlashLabel;

namespace Tessaly {

namespace {

constexpr int kListObject = 5;
// Lobbies past this count after sorting are neither drawn nor clickable.
constexpr std::size_t kListMaxRows = 25;
constexpr float kListRowHeight = 25.0f;
constexpr int kListFullLobby = 4;
constexpr int kListFriendTexture = 4;
constexpr int32_t kListWorldTransform = 0;
constexpr uint8_t kListDoubleClicked = 0x08;

// LobbyListRow assigns these in a fixed order and the last one wins: normal, then selected or
// pointer, then full, then waiting.
const Vector4 kRowNormal{0.1f, 0.7f, 0.1f, 1.0f};
const Vector4 kRowSelected{1.0f, 1.0f, 1.0f, 1.0f};
const Vector4 kRowPointer{0.8f, 0.8f, 0.6f, 1.0f};
const Vector4 kRowFull{0.6f, 0.6f, 0.6f, 1.0f};
const Vector4 kRowWaiting{0.7f, 0.7f, 0.1f, 1.0f};

Online::Client* ListOnlineClient()
{
    NetworkManager* network = NetworkManager::Instance();
    return network ? network->GetOnline() : nullptr;
}

// Null without a network manager or an online client. ListLobbyData turns that into empty strings,
// so its callers need no test of their own.
Online::Matchmaking* ListMatchmaking()
{
    Online::Client* online = ListOnlineClient();
    return online ? online->Matchmaking() : nullptr;
}

std::string ListLobbyData(Online::Matchmaking* matchmaking, uint64_t lobby, const char* key)
{
    return matchmaking ? std::string(matchmaking->GetLobbyData(lobby, key)) : std::string();
}

// The renderer draws in the element's world placement (or the screen's with null).
void ListUseWorldOf(const FlashItem* element)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    renderer->SetTransform(kListWorldTransform,
                           element ? PeltaFramework::Manager::GetInstance()->GetWorldTransform(element->worldTransform)
                                   : Matrix4::Identity);
}

// The height y is in the column's own units, because the column's world transform is set first and
// scales it.
void DrawListRowText(Font* font, const FlashItem* column, const std::string& text, const Vector4& colour, float y)
{
    if (!font || !column)
        return;
    ListUseWorldOf(column);
    font->DrawText(EngineString(text.c_str()), colour, Vector2{0.0f, y}, true);
}

} // namespace

// A key that is refused, unknown or not a string gives a single blank instead of an error or the
// raw key.
std::string GUIMainMenu::MenuTextOrBlank(const std::string& key)
{
    // Any host writes lobby data: a key is looked up as a string, never made into script text.
    if (key.find_first_of("'\"") != std::string::npos)
        return " ";
    ScriptManager* scripts = ScriptManager::Instance();
    if (!scripts)
        return " ";
    const SValue value = scripts->GetGlobalField("MenuTexts", key.c_str());
    if (value.Type() != TYPE_STRING)
        return " ";
    const EngineString text = value.ToString();
    return std::string(text.c_str(), std::size_t(text.Length()));
}

// Puts lobbies still waiting before those in a mission. Two lobbies of the same kind compare false
// both ways, as a sort needs, and any value other than "true", even a missing one, counts as not
// in a mission.
bool GUIMainMenu::LobbyNotInGameFirst(const NetworkManager::LobbyEntry& a, const NetworkManager::LobbyEntry& b)
{
    Online::Matchmaking* matchmaking = ListMatchmaking();
    return ListLobbyData(matchmaking, a.lobbyId, "ingame") != "true" &&
           ListLobbyData(matchmaking, b.lobbyId, "ingame") == "true";
}

// The page's elements, found once a frame, and the rows' font.
struct GUIMainMenu::ListElements {
    FlashItem* server = nullptr;
    FlashItem* players = nullptr;
    FlashItem* map = nullptr;
    FlashItem* mode = nullptr;
    FlashItem* difficulty = nullptr;
    FlashItem* friendMark = nullptr;
    Font* font = nullptr;
};

// Input and drawing share one pass: LobbyListRow fills a row and handles the mouse on it, then
// DrawLobbyRow draws it, so a click already colours the row in the same frame.
void GUIMainMenu::DrawLobbyList()
{
    // The page is drawn first so that the rows land on top of it. Label texts set further down
    // show from the next draw of the page on.
    DrawObject(m_pages[kListObject]);
    const NetworkManager* network = NetworkManager::Instance();
    // This is a copy, so sorting it leaves the network manager's own list in its order.
    std::vector<NetworkManager::LobbyEntry> lobbies =
        network ? network->GetLobbies() : std::vector<NetworkManager::LobbyEntry>();
    ListElements elements;
    elements.server = FindElement(kListObject, "SERVER_COL_TXT");
    elements.players = FindElement(kListObject, "PLAYERS_COL_TXT");
    elements.map = FindElement(kListObject, "MAP_COL_TXT");
    elements.mode = FindElement(kListObject, "MODE_TXT");
    elements.difficulty = FindElement(kListObject, "DIFFICULTY_TXT");
    elements.friendMark = FindElement(kListObject, "F_ICON");
    // Cleared up front because only the selected lobby's row fills them; with no such row they
    // stay blank.
    SetLabelText(elements.mode, " ", false);
    SetLabelText(elements.difficulty, " ", false);
    const auto* serverLabel = dynamic_cast<const FlashLabel*>(elements.server);
    elements.font = GetMenuFont(serverLabel ? float(uint32_t(serverLabel->fontSize)) : 24.0f, false);
    FlashItem* ping = FindElement(kListObject, "PING_COL_TXT");
    // These labels serve as column positions. Their own text is emptied so that it does not show
    // through the rows.
    for (FlashItem* column : {elements.server, elements.players, ping, elements.map})
        SetLabelText(column, "", false);
    // The stable sort keeps the found order within both groups, so rows do not swap places from
    // frame to frame without cause.
    if (ListMatchmaking())
        std::stable_sort(lobbies.begin(), lobbies.end(), &GUIMainMenu::LobbyNotInGameFirst);
    m_lobbyRows.clear();
    // Stays -1 when the selected lobby is not among the rows shown, and is passed on like that to
    // DrawMissionPicture.
    int32_t selectedMap = -1;
    for (std::size_t i = 0; i < lobbies.size() && i < kListMaxRows; ++i) {
        const float y = kListRowHeight * float(i);
        LobbyRow row;
        // False means that a join has begun, so the remaining rows and the picture are dropped for
        // this frame.
        if (!LobbyListRow(elements, lobbies[i], y, row))
            return;
        // Compared after LobbyListRow, which may just have moved the selection, so the picture
        // follows a click at once.
        if (lobbies[i].lobbyId == m_selectedLobby)
            selectedMap = lobbies[i].map;
        DrawLobbyRow(elements, row, y);
        m_lobbyRows.push_back(row);
    }
    ListUseWorldOf(nullptr);
    if (m_selectedLobby != 0)
        DrawMissionPicture(FindElement(kListObject, "CAMPAIGN_IMG"), selectedMap, -1);
}

// Fills the row and applies the mouse to it, which can change m_selectedLobby. Returns false after
// starting a join and true otherwise.
bool GUIMainMenu::LobbyListRow(const ListElements& elements, const NetworkManager::LobbyEntry& entry, float y,
                               LobbyRow& row)
{
    Online::Matchmaking* matchmaking = ListMatchmaking();
    const uint64_t lobby = entry.lobbyId;
    row.lobby = lobby;
    row.name = entry.name;
    row.colour = kRowNormal;
    const std::string available = ListLobbyData(matchmaking, lobby, "davail");
    const bool waiting = available == "Wait";
    row.availability = available;
    if (lobby == m_selectedLobby) {
        row.colour = kRowSelected;
        const std::string mode = MenuTextOrBlank(ListLobbyData(matchmaking, lobby, "dmode")) + "\n" +
                                 MenuTextOrBlank(ListLobbyData(matchmaking, lobby, "dcamp"));
        // The "depi" value is shown as the lobby gives it, while the other three are keys looked
        // up in the menu texts.
        const std::string difficulty = ListLobbyData(matchmaking, lobby, "depi") + "\n" +
                                       MenuTextOrBlank(ListLobbyData(matchmaking, lobby, "ddiff"));
        SetLabelText(elements.mode, mode, false);
        SetLabelText(elements.difficulty, difficulty, false);
    }
    const int members = matchmaking ? matchmaking->GetNumLobbyMembers(lobby) : 1;
    const FlashItem* server = elements.server;
    const FlashItem* map = elements.map;
    Input* input = Input::Instance();
    if (server && map && input) {
        const PeltaFramework::Transform& s = server->worldTransform;
        // The clickable strip runs from the left edge of the name column to the right edge of the
        // availability column.
        const float x1 = map->worldTransform.positionX + map->bounds[2] * map->worldTransform.scaleX;
        // Row units become screen units here. A row at y 50 with scaleY 1.5 and positionY 100
        // starts at 172 and ends at 202. The strip is 20 units high and rows are 25 apart, so the
        // gaps between rows react to nothing.
        const float top = (y - 2.0f) * s.scaleY + s.positionY;
        const float px = input->MouseX;
        const float py = input->MouseY;
        if (s.positionX < px && px < x1 && top < py && py < top + 20.0f * s.scaleY) {
            const uint8_t left = *input->GetDeviceByte(Input::MOUSE_LEFT);
            // A press or a double-click on another row just selects it. Joining takes a
            // double-click on a row that was already selected when this frame reached it.
            if (lobby != m_selectedLobby) {
                row.colour = kRowPointer;
                if (left & (KeyState::kPressed | kListDoubleClicked))
                    m_selectedLobby = lobby;
            } else if (left & kListDoubleClicked) {
                // A full lobby is not joined.
                if (matchmaking && members < kListFullLobby) {
                    JoinSelectedLobby(entry.map);
                    return false;
                }
            }
        }
    }
    // Capped, so a count above four still reads "4/4".
    row.players = std::to_string(std::min(members, kListFullLobby)) + "/4";
    if (members >= kListFullLobby) {
        row.colour = kRowFull;
        row.availability = "Full";
    }
    // Tested last, so waiting overrides the full colour too, while the text set above stays
    // "Full".
    if (waiting)
        row.colour = kRowWaiting;
    Online::Client* online = ListOnlineClient();
    row.friendMark = matchmaking && online && online->Friends() &&
                     online->Friends()->HasFriend(matchmaking->GetLobbyOwner(lobby), Online::Friends::kImmediate);
    return true;
}

// Writes the fitted name into the row, so it has to run before DrawLobbyList stores its copy in
// m_lobbyRows.
void GUIMainMenu::DrawLobbyRow(const ListElements& elements, LobbyRow& row, float y)
{
    const FlashItem* server = elements.server;
    Font* font = elements.font;
    if (server) {
        const float scaleY = Placement().scaleY != 0.0f ? Placement().scaleY : 1.0f;
        // Converts the column's width on screen into text units: bounds of 300 at scaleX 1.6 with
        // a page scaleY of 1.2 leave 400. The fallback of 1 avoids dividing by zero.
        const float width = server->bounds[2] * server->worldTransform.scaleX / scaleY;
        row.shownName = FitTextToWidth(font, row.name, width);
        DrawListRowText(font, server, row.shownName, row.colour, y);
    }
    DrawListRowText(font, elements.players, row.players, row.colour, y);
    // The availability is a text key, so a value the menu texts do not know is drawn as a blank.
    DrawListRowText(font, elements.map, MenuTextOrBlank(row.availability), row.colour, y);
    const FlashItem* mark = elements.friendMark;
    const Game* game = Game::Instance();
    if (!row.friendMark || !mark || !game || !game->GetGUI())
        return;
    // The mark's rectangle is already in screen coordinates, so the transform of the last text
    // column has to go first.
    ListUseWorldOf(nullptr);
    BeginScreenQuads();
    if (ImmediateRenderer* immediate = ImmediateRenderer::Instance())
        immediate->SetColorPacked(0xFFFFFFFFu);
    GUIDrawing::UseTexture(game->GetGUI()->GetTexture(kListFriendTexture), false);
    const float* r = mark->screenRect;
    DrawQuad(Vector2{r[0], r[1] + y}, Vector2{r[2], r[3]});
}

} // namespace Tessaly
