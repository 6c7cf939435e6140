// The main menu screen: the pages the player sees outside a running mission, each one object of
// the sprite "gui/Flash/MainMenu" made once at construction, over the backdrop picture. A state
// machine over MainMenuState: ShowPage asks for a page, the old page plays its leave animation,
// the new state's entry action runs and the new page appears. It also holds the menu's popup (one
// at a time) and the lobby chat line. The pages' own routines live in files of their own
// (MainMenuMainPage.cpp, MainMenuSetupPage.cpp, MainMenuLobbyPage.cpp, MainMenuLobbyDrawing.cpp,
// MainMenuJoinPage.cpp, MainMenuLobbyList.cpp, MainMenuMissionEnd.cpp, MainMenuCredits.cpp), the
// options page is an OptionsPage of its own. Main thread only.
//
// A sprite that lacks an element a page uses logs one ERROR naming the object and the element at
// construction; the page then skips that element.
#pragma once
#include "engine/gui/GUIBase.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/Resource.h"
#include "game/screens/GameGUI.h"
#include "game/screens/MenuInput.h"
#include "game/screens/OptionsPage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Game;

namespace PeltaFramework {
class FlashButton;
class FlashContainer;
class FlashItem;
class SpriteFL2;
struct Transform;
} // namespace PeltaFramework

namespace Tessaly {

class DynamicTexture;
class GUIFullscreenRect;
class TextureImage;

class GUIMainMenu : public GUIBase, public MenuFocus {
public:
    using Item = PeltaFramework::FlashItem;
    using Page = PeltaFramework::FlashContainer;
    using ItemList = std::vector<Item*>;
    using Callback = void (*)();

    // Instances of a page object: appear, idle loop, leave.
    static constexpr int32_t kAppear = 0;
    static constexpr int32_t kIdle = 1;
    static constexpr int32_t kLeave = 2;
    // Popup kinds of ShowPopup: 0 "OK", 1 "CANCEL" (one button); 2 "OK"/"CANCEL", 3 "YES"/"NO".
    static constexpr uint8_t kPopupNone = 0;
    static constexpr uint8_t kPopupOneButton = 1;
    static constexpr uint8_t kPopupTwoButtons = 2;
    // The play state an animation reaches at its end.
    static constexpr int32_t kAnimationFinished = 4;
    // The chat line keeps at most this many characters.
    static constexpr std::size_t kMaxChatLine = 63;
    // The sprite's resource name.
    static constexpr const char* kSpriteName = "gui/Flash/MainMenu";
    static constexpr const char* kMusic = "audio/music/00_menus_RUN_LOW.ogg";
    // The scene the menu keeps loaded (the lobby's characters), read at each page change.
    static constexpr const char* kMenuScene = "character_selection";
    // The texture the intro video draws into, made with the screen and kept loaded.
    static constexpr const char* kVideoTexture = "AviTex";
    // Phases of the intro: start, video playing, video ended, waiting for the loads.
    static constexpr uint8_t kIntroStart = 0;
    static constexpr uint8_t kIntroPlaying = 1;
    static constexpr uint8_t kIntroEnded = 2;
    static constexpr uint8_t kIntroWaiting = 4;

    // Makes the backdrop, the pages and the popups from the sprite of that name (the menu's own
    // unless a test asks for another); the state starts at MMS_NONE.
    explicit GUIMainMenu(const char* name, const char* spriteName = kSpriteName);
    ~GUIMainMenu() override;

    // The state machine of the frame (see the .cpp), then the widget layout.
    void Update() override;
    // The backdrop, the page of the state (or the start of the game) and the popup.
    void Draw() override;
    // The chat line editor: Return sends it on the lobby and mission-end pages (answers 1); typed
    // characters are appended (at most 63), backspace removes the last.
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override;

    // Asks for a page; the change happens in the next Updates. MMS_MENU and MMS_MISSION_END bring
    // the backdrop back (once) at full alpha.
    void ShowPage(int32_t state);
    // Opens the popup of that kind titled by the menu text `titleKey`; pauses a running game.
    void ShowPopup(const char* titleKey, int32_t kind, Callback ok, Callback cancel);
    // The open popup plays its leave animation and then closes.
    void ClosePopup();

    int32_t GetState() const { return m_state; }
    int32_t GetNextState() const { return m_nextState; }
    int32_t GetPrevState() const { return m_prevState; }
    uint8_t GetPopup() const { return m_popup; }
    uint8_t GetMainLevel() const { return m_mainLevel; }
    bool InTransition() const { return m_transition; }
    const std::string& GetChatLine() const { return m_chatLine; }
    const std::string& GetChatText() const { return m_chatText; }
    // A chat line received from a peer joins the lobby chat (with a line break); empty ones do not.
    void AppendLobbyChat(const std::string& line);
    // The campaign key of that index; "" outside the list.
    std::string GetCampaignName(std::size_t index) const;
    // The name the menu prints for a page state ("MMS_LOBBY" ...).
    static const char* StateName(int32_t state);
    GUIFullscreenRect* GetBackdrop() const { return m_fade; }
    uint8_t GetIntroState() const { return m_introState; }
    // The image the intro video's frames are decoded into; null before the video opens.
    const TextureImage* GetVideoFrame() const { return m_videoFrame; }
    // Page object `index` of the sprite (0-8, 10, 11); null when the sprite lacks it.
    Page* GetPageObject(int index) const;
    // The element of that name in page object `index`; null when either is missing.
    Item* FindElement(int index, const char* name) const;
    uint32_t GetCampaign() const { return m_campaign; }
    uint32_t GetEpisode() const { return m_episode; }
    uint32_t GetDifficulty() const { return m_difficulty; }
    uint32_t GetPermission() const { return m_permission; }
    const std::vector<std::string>& GetEpisodeNames() const { return m_episodeNames; }
    OptionsPage& GetOptionsPage() { return m_options; }
    // The lobby chosen on the join page; 0 none.
    uint64_t GetSelectedLobby() const { return m_selectedLobby; }
    void SetSelectedLobby(uint64_t lobby) { m_selectedLobby = lobby; }
    bool IsForceStart() const { return m_forceStart; }

    // The menu text of a key that lobby data names, never run as script text: " " when the key
    // holds a quote or the table has no text for it.
    static std::string MenuTextOrBlank(const std::string& key);
    // Stable order of the lobby list: lobbies whose game has not started ("ingame" is not "true")
    // come before those whose game has.
    static bool LobbyNotInGameFirst(const NetworkManager::LobbyEntry& a, const NetworkManager::LobbyEntry& b);
    // One row of the lobby list as the last draw showed it.
    struct LobbyRow {
        uint64_t lobby = 0;
        std::string name;
        // The name as drawn: cut to the column's width.
        std::string shownName;
        std::string players;
        std::string availability;
        Vector4 colour{0.0f, 0.0f, 0.0f, 0.0f};
        bool friendMark = false;
    };
    const std::vector<LobbyRow>& GetLobbyRows() const { return m_lobbyRows; }
    // The join page's drawing (called by Draw in MMS_JOIN_GAME): page object 5, then the lobby
    // rows (at most 25; the pointer selects and a double-click on the selected row joins), the
    // selected lobby's mode and difficulty and its mission picture.
    void DrawLobbyList();
    // The "JoiningGame" popup's cancel: leaves the network game, back to the join page with a new
    // lobby search.
    static void JoinCancel();
    // The "PlayAlone" and "ForceStart" popups' YES: the lobby page starts the game in its next frame.
    static void ForceStartYes();
    // A hero icon's cell in the lobby sheet (8 x 2): 1 for 105 (no hero yet), else id - 94.
    static Vector4 HeroIconRect(int32_t hero);
    // The chat history cut to its last `lines` lines (a last line without its line break counts).
    static std::string KeepLastLines(const std::string& text, int lines);
    // The chat line as the chat box shows it at that application time: a cursor blinking a quarter
    // second on and off while the line is shorter than 64 characters.
    static std::string ShownChatLine(const std::string& line, double seconds);
    // Which records get the mission-end page's winner mark: in the survival modes, when the scores
    // of the records with a player slot differ (a score of 0 before them does not count) and the
    // best is above 0, those with the best score.
    static std::vector<bool> WinnerMarks(Game& game, const std::vector<NetworkManager::ClientInfo>& clients);
    // The GUI texture of a record's voice mark: 5 while the voice chat hears that player, else 6
    // for the local record while the talk key is held, else 0 (none).
    static int VoiceMark(const NetworkManager& network, const NetworkManager::ClientInfo& client);
    // A client record copied field by field.
    static void CopyClientInfo(const NetworkManager::ClientInfo& source, NetworkManager::ClientInfo& target);

    // Reads the credits "loc/Credits.<language code>.txt" (UTF-8) into lines of font text, each
    // with its line break; leading blanks and "$" go, and a "$" among them makes the line a
    // heading. A missing file leaves no lines.
    void LoadCredits();
    // The credits of a UTF-8 text as LoadCredits reads them from the file; a line of any length
    // is kept whole.
    void ReadCredits(std::string_view text);
    const std::vector<std::string>& GetCreditsLines() const { return m_creditsLines; }
    const std::vector<bool>& GetCreditsHeadings() const { return m_creditsHeadings; }
    float GetCreditsTime() const { return m_creditsTime; }
    float GetEndingTime() const { return m_endingTime; }
    // Set while the credits follow the ending: they cannot be skipped and lead to the mission end page.
    bool IsCreditsBusy() const { return m_creditsBusy; }

    // The popup callback of "Exit_Ask": the application quits through its normal shutdown.
    static void ExitGame();
    // The page placement every page and popup is drawn with: the backdrop's scale and position
    // (the pause screen sets its own while it draws), shrunk by FitPlacement to the back buffer.
    static const PeltaFramework::Transform& Placement();
    static void SetPlacement(const Vector2& scale, const Vector2& position);
    // The pages' design screen, in sprite units.
    static constexpr float kDesignWidth = 1920.0f;
    static constexpr float kDesignHeight = 1080.0f;
    // A placement of the design screen (scale and top-left corner) that is wider than the screen
    // (4:3, 16:10) shrunk about its centre until it fits the width: the pages show whole, with
    // the backdrop above and below them. Any other placement is kept. Answers scale, position.
    static std::pair<Vector2, Vector2> FitPlacement(const Vector2& scale, const Vector2& position, float screenWidth);
    // A new object `index` of the menu's sprite laid out (advanced by 0 ms), owned by the caller;
    // null when the sprite lacks it or it is no page.
    Page* NewPageObject(int index) const;
    // Draws the object with the page placement and renders the framework's queue.
    static void DrawObject(Item* object);

private:
    // The options page builds and draws its page object through the menu.
    friend class OptionsPage;

    // Construction of the pages.
    void BuildMainPage();
    void BuildSetupPage();
    void BuildLobbyPage();
    void BuildOtherPages();
    // Page object `index` made from the sprite and laid out (advanced by 0 ms); null when missing.
    Page* MakePage(int index);
    // The element of that name in `page`; one ERROR naming the object and the element when the
    // page exists and lacks it.
    Item* Require(Page* page, int index, const char* name);
    PeltaFramework::FlashButton* RequireButton(Page* page, int index, const char* name, const char* labelKey);

    // The frame's steps.
    // Starts loading the menu scene into the current scene unless a load runs.
    void LoadMenuScene();
    void BeginChange();
    void CompleteChange();
    void EnterState(int32_t state);
    void UpdateState();
    void UpdatePopup();
    void DrawState();
    void DrawPopup();
    void StartGame();
    void PlayMusic();
    void SendChatLine();
    // The page object of a state with a leave animation; null for states without one.
    Page* LeavingPage(int32_t state) const;
    // A change of page is pending: the page shown plays its leave animation and takes no input,
    // which would act on a page the player has already left.
    bool LeavingForAnotherPage() const { return m_state != m_nextState; }

    // The intro (GUIMainMenuIntro.cpp): the draw of MMS_INTRO and its phases.
    void IntroDraw();
    void StartIntroVideo();
    void DrawWhiteScreen();
    void DrawVideoFrame(DynamicTexture* texture);
    void IntroWaitForLoads();
    // The dynamic texture "AviTex", made when missing, asked to load and kept loaded.
    static DynamicTexture* VideoTexture();

    // The credits and the ending.
    void CreditsUpdate();
    void DrawCredits();
    void DrawEnding();

    // The main page.
    void MainPageReset();
    void MainPageUpdate();
    void MainPageDraw();
    void MainPageAccept(Item* focus);
    void MainPageBack();
    void FocusMode(bool highlightOnly);
    bool OnlineReady() const;
    // The network manager's notice of online play (NetworkManager::GetOnlineNotice), wrapped at the
    // foot of the main page and of the online pages: that online play waits for the service, or that
    // it plays with a key for this run only.
    void DrawOnlineNotice();

    // The set-up page.
    void SetupPageUpdate();
    void SetupPagePrepare();
    void SetupPageFocusMoves();
    void SetupPageRows();
    void SetupPageLabels(int32_t mapIndex);
    void DrawSetupPage();
    // The episode names of the mode's maps: all of them, or those of m_campaign.
    void FillEpisodeList(const std::vector<int32_t>& maps, bool all);

    // The mission end page.
    void BuildMissionEndPage();
    void MissionEndPageUpdate();
    void MissionEndPageButtons(bool nextMission);
    void MissionEndPagePlayers();
    void MissionEndPageActivate();
    void NextMission();
    // Leaves the mission end page for the main page's first level (not the mode choice it was left
    // from), ending any online session.
    void LeaveEndPageForMainPage();
    void DrawMissionEndPage();
    // The mission counts as completed: any mode but the cooperative one, or a won mission.
    static bool MissionCompleted();
    // The key of the page's title text: "MissionComplete" or "MissionFailed".
    static const char* MissionEndTitleKey();

    // The lobby page.
    void LobbyPageUpdate();
    void LobbyPageTexts();
    void DrawLobbyPage();
    void LobbyPageNames();
    void LobbyPageStart();
    // A key went down that presses the focused button of a page with a chat box (the lobby and
    // mission-end pages): Space while no chat line is being typed, or Return when `offline` (no
    // chat to send it to).
    bool KeyPressesFocus(bool offline) const;
    // The local player's hero: the previous or next offline; a client asks its host; the host
    // takes the next hero (and variant, in deathmatch) that no other player has.
    void CycleHero(bool forward);
    // The chat box of the lobby and mission-end pages: the history's last 7 lines in "history" and
    // the line being typed in "line", scrolled so that its end shows.
    void DrawLobbyChat(Item* history, Item* line);
    // The chat box of page object `object` once it has appeared.
    void DrawPageChat(int object);
    // In a network game, once the page has appeared: each client record's hero icon in
    // "PLAYER%i_ICON" of page object `object`, with the busy and ready marks on the lobby page and
    // the winner marks on the mission-end page. A position without its elements draws nothing.
    void DrawClientIcons(int object);
    // The local player's hero icon in "PLAYER1_ICON" of page object `object`, offline, once the
    // page has appeared.
    void DrawLocalHeroIcon(int object);
    // The hero preview in "CHARACTER_PLACE" while the page is at rest (not appearing or leaving).
    void DrawLobbyHero(const Page* page);
    // The lobby and set-up pages' mission picture of the map at the element.
    void DrawMissionPicture(Item* element, int32_t map, int extraTexture);

    // The join page and the lobby list.
    void BuildJoinPage();
    void JoinPageUpdate();
    void JoinPageSelection(const std::vector<NetworkManager::LobbyEntry>& lobbies);
    // Prepares the loading screen for the map, leaves any lobby, asks to join the selected one and
    // shows "JoiningGame"; nothing when the join cannot be asked.
    void JoinSelectedLobby(int32_t map);
    struct ListElements;
    // The row's lobby data, colour and texts; handles the pointer on the row. Answers false when a
    // join started (the list is not read further this frame).
    bool LobbyListRow(const ListElements& elements, const NetworkManager::LobbyEntry& entry, float y, LobbyRow& row);
    void DrawLobbyRow(const ListElements& elements, LobbyRow& row, float y);

    // Shows the instance of the page object (null does nothing).
    static void Show(Page* page, int32_t instance);
    // Identity world transform, the textured 2D shader and no culling, for the pages' quads.
    static void BeginScreenQuads();

    int32_t m_prevState = MMS_NONE;
    int32_t m_state = MMS_NONE;
    int32_t m_nextState = MMS_NONE;
    // Owned while not a child; a child is owned by the screen.
    GUIFullscreenRect* m_fade = nullptr;
    // The screen's own registry of sprite resources; it owns the sprite.
    PeltaFramework::ResourceRegistry m_resources;
    PeltaFramework::SpriteFL2* m_sprite = nullptr;
    Page* m_background = nullptr;
    uint8_t m_mainLevel = 0;
    // Whether the main page has been entered before: the first entry, as the menu first appears,
    // leaves alone a session a script started meanwhile (no page of the menu has made one yet)
    // until its game has started.
    bool m_mainPageEntered = false;

    // Page objects by sprite index (0-11); null when missing. Owned.
    Page* m_pages[12] = {};
    // The main page's buttons and navigation lists, by level.
    ItemList m_mainButtons[3];
    ItemList m_mainLists[3];

    // The set-up page: value buttons and arrows by row (campaign, episode, difficulty, permission).
    struct Row {
        PeltaFramework::FlashButton* value = nullptr;
        PeltaFramework::FlashButton* left = nullptr;
        PeltaFramework::FlashButton* right = nullptr;
    };
    Row m_rows[4];
    PeltaFramework::FlashButton* m_setupBack = nullptr;
    PeltaFramework::FlashButton* m_setupNext = nullptr;
    uint32_t m_campaign = 0;
    uint32_t m_episode = 0;
    uint32_t m_difficulty = 1;
    uint32_t m_permission = 0;
    std::vector<std::string> m_campaignKeys;
    std::vector<std::string> m_episodeNames;
    std::vector<std::string> m_permissionKeys;
    std::vector<int32_t> m_modeMaps;

    // The lobby page.
    PeltaFramework::FlashButton* m_heroLeft = nullptr;
    PeltaFramework::FlashButton* m_heroRight = nullptr;
    PeltaFramework::FlashButton* m_ready = nullptr;
    PeltaFramework::FlashButton* m_lobbyBack = nullptr;
    ItemList m_lobbyList;
    bool m_forceStart = false;

    // The join page.
    PeltaFramework::FlashButton* m_joinBack = nullptr;
    PeltaFramework::FlashButton* m_joinButton = nullptr;
    uint64_t m_selectedLobby = 0;
    std::vector<LobbyRow> m_lobbyRows;

    // The mission end page: next mission, restart, main menu; the full and the client's lists.
    PeltaFramework::FlashButton* m_nextMission = nullptr;
    PeltaFramework::FlashButton* m_restartMission = nullptr;
    PeltaFramework::FlashButton* m_endMainMenu = nullptr;
    ItemList m_endList;
    ItemList m_endClientList;

    OptionsPage m_options;

    uint8_t m_popup = kPopupNone;
    Callback m_popupOk = nullptr;
    Callback m_popupCancel = nullptr;
    std::vector<std::string> m_creditsLines;
    std::vector<bool> m_creditsHeadings;
    std::string m_chatText;
    std::string m_chatLine;
    float m_creditsTime = 0.0f;
    float m_endingTime = 0.0f;
    bool m_creditsBusy = false;
    bool m_transition = false;
    uint8_t m_introState = kIntroStart;
    // Owned; a BGRA8 image of the video's size.
    TextureImage* m_videoFrame = nullptr;
};

} // namespace Tessaly
