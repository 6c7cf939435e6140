// The game's screen holder in the program's tree over the sample packs: the screens attached per
// game state, the fade, the root's placement, the arrow-key and D-pad navigation, notices and
// their packet, the pause, the mission list's lobby images, the GUI textures (every one of the
// sample data's files, found whatever the case of its name) and the destruction of every screen.
#include "MenuFixture.h"

#include "engine/render/BaseTexture.h"
#include "game/screens/GUIChat.h"
#include "game/screens/GUIInGame.h"
#include "game/screens/GUILoading.h"
#include "game/pelta/FlashContainer.h"
#include "game/screens/GUIPause.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GUINotice.h"
#include "game/screens/GUIMenuButton.h"
#include "tools/imagetool/GuiTextureSamples.h"

#include <cctype>

using namespace MenuTest;

namespace {

// Fixture for the tests of the game's screens: the menu session brings up the program's tree, and
// each test then calls the holder through `gui`, runs frames and reads the widgets back.
class Holder : public MenuSession {
protected:
    // The base set-up has to run first, since `game` is read right after it. A null holder is a
    // fatal failure here, so the test body, which uses `gui` unchecked, does not run.
    void SetUp() override
    {
        MenuSession::SetUp();
        gui = game->GetGUI();
        ASSERT_NE(gui, nullptr);
    }
    // The children come in the root's own order, so comparing this with an expected list checks
    // the order of the screens as well as which ones are attached.
    std::vector<GUIBase*> Children() const { return gui->GetRoot()->GetChildren(); }
    static NetworkManager& Network() { return *NetworkManager::Instance(); }

    GameGUI* gui = nullptr;
};

// The cast to unsigned char matters: std::tolower is undefined for a negative value, which a plain
// char above 127 can be.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST_F(Holder, EachStateAttachesItsScreensAfterTheFadeUnderTheRoot)
{
    ASSERT_NE(GUI::Instance(), nullptr);
    EXPECT_EQ(gui->GetRoot()->GetParent(), GUI::Instance()->GetRoot());
    EXPECT_EQ(gui->GetRoot()->GetName(), "Game GUI");
    GUIBase* fade = gui->GetFade();
    std::vector<GUIBase*> huds;
    for (int i = 0; i < GameGUI::kPlayerHuds; ++i) {
        huds.push_back(gui->GetPlayerHud(i));
        EXPECT_EQ(huds.back()->GetName(), "PlayerHud_" + std::to_string(i));
    }
    // The screens common to both kinds of game, in attachment order. The player HUDs follow them,
    // and the vectors are compared element by element, so a swapped pair fails.
    const std::vector<GUIBase*> play = {fade, gui->GetNoticeScreen(), gui->GetMinimap(), gui->GetObjectives(),
                                        gui->GetInGameOverlay()};
    std::vector<GUIBase*> offline = play;
    offline.insert(offline.end(), huds.begin(), huds.end());
    std::vector<GUIBase*> online = offline;
    // Index 4 is the overlay's place, so the chat goes in between the objectives and the overlay,
    // not at the end: fade, notice, minimap, objectives, chat, overlay, HUDs.
    online.insert(online.begin() + 4, gui->GetChat());
    const struct {
        int32_t state;
        int32_t gameType;
        std::vector<GUIBase*> children;
    } cases[] = {
        {GS_MENU, GAME_OFFLINE, {fade, gui->GetMainMenu()}},
        {GS_LOADING, GAME_OFFLINE, {fade, gui->GetLoadingScreen()}},
        {GS_CONNECTING, GAME_OFFLINE, {fade, gui->GetLoadingScreen()}},
        {GS_WAITING_FOR_GAME, GAME_OFFLINE, {fade, gui->GetLoadingScreen()}},
        {GS_GAME, GAME_OFFLINE, offline},
        {GS_GAME, GAME_NETWORK, online},
        {GS_NONE, GAME_OFFLINE, {fade}},
        {GS_HIGH_SCORES, GAME_OFFLINE, {fade}},
    };
    // The cases share one holder and run in sequence, so each call must also detach what the
    // previous state attached. GS_NONE after the network game, for instance, must leave the fade
    // alone.
    for (const auto& c : cases) {
        // Set before the call because the game type decides the result too: the two GS_GAME rows
        // differ only in it, and only the network one has the chat.
        game->GameType = c.gameType;
        gui->ShowScreensForState(c.state);
        EXPECT_EQ(Children(), c.children) << c.state << " " << c.gameType;
    }
    const std::vector<std::string> names = {"GUINotice", "Minimap", "Objectives", "GUIChat", "Main menu", "Loading"};
    const std::vector<GUIBase*> named = {gui->GetNoticeScreen(), gui->GetMinimap(), gui->GetObjectives(),
                                         gui->GetChat(),         gui->GetMainMenu(), gui->GetLoadingScreen()};
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(named[i]->GetName(), names[i]);
    EXPECT_EQ(gui->GetPauseScreen()->GetName(), "GUIPause");
    EXPECT_EQ(gui->GetConnectionPopup()->title, "Connection Lost");
    // After a frame the fade draws above everything and the in-game overlay right under it.
    game->GameType = GAME_OFFLINE;
    // The last case left only the fade attached, so the offline game's screens are put back before
    // the frame update. Up to that update the fade is still the first child; the update reorders
    // the list.
    gui->ShowScreensForState(GS_GAME);
    gui->Update();
    ASSERT_EQ(Children().size(), offline.size());
    EXPECT_EQ(Children().back(), fade);
    EXPECT_EQ(Children()[Children().size() - 2], gui->GetInGameOverlay());
}

TEST_F(Holder, TheFadeCoversNinetyNinePercentOfTheWayEachFrameAndIsNeverEnabled)
{
    gui->SetFadeColor(Vector4{0.0f, 0.0f, 0.0f, 1.0f});
    // Each update covers 0.99 of what is left to the target alpha of 1. From 0 that gives 0.99,
    // then 0.99 + 0.99 * 0.01 = 0.9999.
    for (float expected : {0.99f, 0.9999f}) {
        gui->Update();
        EXPECT_NEAR(gui->GetCurrentFadeColor().w, expected, 1e-6f);
        // Compared exactly, not within a tolerance: the widget's normal and hover colours must
        // both carry the very alpha the holder has computed.
        EXPECT_EQ(gui->GetFade()->color.w, gui->GetCurrentFadeColor().w);
        EXPECT_EQ(gui->GetFade()->hoverColor.w, gui->GetCurrentFadeColor().w);
        EXPECT_FALSE(gui->GetFade()->enabled);
    }
    EXPECT_FALSE(gui->GetRoot()->enabled);
}

TEST_F(Holder, TheRootCoversTheBackBuffer)
{
    FixedBackBuffer backBuffer(1280, 720);
    // The size source is a local object passed by address, so the renderer is put back before it
    // goes out of scope. No frame runs after that, and the root keeps the placement made for 1280
    // x 720.
    SetBackBufferSize(&backBuffer);
    Frame(kFrame);
    SetBackBufferSize(Renderer::Instance());
    // The root's position is its centre, hence half the back buffer on each axis: 1280 / 2 = 640
    // and 720 / 2 = 360.
    EXPECT_EQ(gui->GetRoot()->position.x, 640.0f);
    EXPECT_EQ(gui->GetRoot()->position.y, 360.0f);
    EXPECT_EQ(gui->GetRoot()->size.x, 1280.0f);
    EXPECT_EQ(gui->GetRoot()->size.y, 720.0f);
}

TEST_F(Holder, ArrowsNavigateOnTheFrameTheyGoDownAndOppositeArrowsCancel)
{
    using namespace platform;
    // Screen axes: right and down are positive. Each axis sums its own arrows, so right with left
    // gives 0, and down with left gives (-1, 1) without being scaled to length 1.
    const struct {
        std::vector<uint32_t> keys;
        Vector2 direction;
    } cases[] = {
        {{KEY_RIGHT}, {1.0f, 0.0f}},
        {{KEY_RIGHT, KEY_LEFT}, {0.0f, 0.0f}},
        {{KEY_UP}, {0.0f, -1.0f}},
        {{KEY_DOWN, KEY_LEFT}, {-1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        for (uint32_t key : c.keys)
            Key(key, true);
        Frame(kFrame);
        const Vector2 direction = GameGUI::NavigationDirection();
        EXPECT_EQ(direction.x, c.direction.x) << c.keys[0];
        EXPECT_EQ(direction.y, c.direction.y) << c.keys[0];
        Frame(kFrame);  // still held: no longer counted
        EXPECT_EQ(GameGUI::NavigationDirection().x, 0.0f) << c.keys[0];
        // The keys are released and a frame is run so that the next case starts with all of them
        // up. An arrow left down would count as held there and give no direction.
        for (uint32_t key : c.keys)
            Key(key, false);
        Frame(kFrame);
    }
}

TEST_F(Holder, TheDPadCountsAButtonOnlyOnTheFrameItGoesDown)
{
    // Both buttons are new on this frame and each acts on its own axis, giving (1, -1).
    PadFrame(platform::PAD_DPAD_RIGHT | platform::PAD_DPAD_UP);
    EXPECT_EQ(GameGUI::NavigationDirection().x, 1.0f);
    EXPECT_EQ(GameGUI::NavigationDirection().y, -1.0f);
    PadFrame(platform::PAD_DPAD_RIGHT | platform::PAD_DPAD_UP);  // held
    EXPECT_EQ(GameGUI::NavigationDirection().x, 0.0f);
    EXPECT_EQ(GameGUI::NavigationDirection().y, 0.0f);
    // Right is down for the third frame and adds nothing, while up has been let go and down takes
    // its place, so only y changes, to 1.
    PadFrame(platform::PAD_DPAD_RIGHT | platform::PAD_DPAD_DOWN);  // only down is new
    EXPECT_EQ(GameGUI::NavigationDirection().x, 0.0f);
    EXPECT_EQ(GameGUI::NavigationDirection().y, 1.0f);
}

TEST_F(Holder, TheRightArrowMovesThePointerToTheMenuButtonOnTheRight)
{
    // Buttons centred at (200, 100) and (100, 300), the pointer at (100, 100).
    const Vector2 centres[] = {{200.0f, 100.0f}, {100.0f, 300.0f}};
    for (const Vector2& centre : centres) {
        auto* button = new GUIMenuButton("target");
        // Automatic width is turned off so that the button keeps the 40 pixels its centre is
        // worked out from.
        button->autoWidth = false;
        button->size = Vector2{40.0f, 20.0f};
        // A button's position is its top left corner, unlike the root's. For the centre (200, 100)
        // and the size 40 x 20 it is (180, 90).
        button->position = Vector2{centre.x - 20.0f, centre.y - 10.0f};
        gui->GetRoot()->AddChild(button);
    }
    Frame(kFrame);
    // Opposite arrows cancel and leave the pointer at x 100. Right alone takes it to the button
    // centred at x 200, not to the one straight below the pointer.
    const struct {
        std::vector<uint32_t> keys;
        float x;
    } cases[] = {
        {{platform::KEY_RIGHT, platform::KEY_LEFT}, 100.0f},
        {{platform::KEY_RIGHT}, 200.0f},
    };
    for (const auto& c : cases) {
        // The pointer is put back for each case, so that where one case leaves it cannot decide
        // the next.
        Point(100.0f, 100.0f);
        for (uint32_t key : c.keys)
            Key(key, true);
        Frame(kFrame);
        EXPECT_EQ(Input::Instance()->MouseX, c.x) << c.keys.size();
        EXPECT_EQ(Input::Instance()->MouseY, 100.0f) << c.keys.size();
        for (uint32_t key : c.keys)
            Key(key, false);
        Frame(kFrame);
    }
}

TEST_F(Holder, ANoticeIsShownWithItsKindClampedAndSentAsPacket16OnlyInANetworkGame)
{
    const std::string longText(5000, 'x');
    // A packet needs both `send` and a network game; the first three rows each lack at least one.
    // Kinds above 16 become 16, while 15 stays. The long text is cut only in the packet: the
    // notice shown keeps all 5000 characters.
    const struct {
        const char* what;
        std::string text;
        bool send;
        int32_t gameType;
        uint8_t kind;
        uint8_t shownKind;
        std::size_t sentText;  // bytes of text in the packet; none sent when the text is empty
    } cases[] = {
        {"kind 200", "Go!", false, GAME_NETWORK, 200, 16, 0},
        {"kind 15", "Go!", false, GAME_OFFLINE, 15, 15, 0},
        {"offline", "Go!", true, GAME_OFFLINE, 3, 3, 0},
        {"online", "Go!", true, GAME_NETWORK, 200, 16, 3},
        {"too long", longText, true, GAME_NETWORK, 2, 2, 4091},
    };
    // The host's client receives what is sent once the game has started; the start's own packets
    // are not looked at.
    Peer().Host();
    Network().StartGame();
    // Reading the received packets here empties the queue, so that each case below sees only what
    // its own notice has sent.
    Peer().Received();
    for (const auto& c : cases) {
        game->GameType = c.gameType;
        gui->ShowNotice(c.text.c_str(), 2.5f, c.send, c.kind);
        EXPECT_EQ(gui->GetShownNotice().text, c.text) << c.what;
        EXPECT_EQ(gui->GetShownNotice().seconds, 2.5f) << c.what;
        EXPECT_EQ(gui->GetShownNotice().kind, c.shownKind) << c.what;
        const std::vector<std::vector<uint8_t>> sent = Peer().Received();
        // A zero length in the table stands for "no packet at all", not for a packet with an empty
        // text.
        if (c.sentText == 0) {
            EXPECT_TRUE(sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.what;
        // The header is the packet number and the text length in four bytes, lowest first: 4091 is
        // 0x0FFB, so 0xFB, 0x0F, 0, 0. The braces build the string from single characters, which
        // keeps the zero bytes.
        std::string bytes = {char(16), char(c.sentText), char(c.sentText >> 8), 0, 0};
        bytes += c.text.substr(0, c.sentText);
        // The kind follows the text and is the clamped one, so the receiver gets 16 where the
        // caller passed 200.
        bytes += char(c.shownKind);
        const std::vector<uint8_t> expected(bytes.begin(), bytes.end());
        EXPECT_EQ(sent[0], expected) << c.what;
        // The longest packet is 1 + 4 + 4091 + 1 = 4097 bytes, which is where the cut at 4091
        // comes from.
        EXPECT_LE(sent[0].size(), 4097u) << c.what;
    }
}

TEST_F(Holder, PausingOfflineStopsTimeAndResumingRestoresTheFactorOfThePause)
{
    Application& app = *Application::Instance();
    // A factor other than 1 tells restoring the saved value apart from simply setting normal
    // speed.
    app.SetTimeFactor(0.5f);
    gui->SetPaused(true);
    EXPECT_EQ(app.GetTimeFactor(), 0.0f);
    EXPECT_TRUE(game->IsPaused());
    EXPECT_TRUE(GamePhysics::IsPaused());
    EXPECT_EQ(gui->GetPauseScreen()->GetParent(), gui->GetRoot());
    gui->SetPaused(true);  // already paused: the factor of the pause stays saved
    // A change made during the pause is dropped on resuming: 0.5 comes back, not 0.7. Had the
    // second pause call saved again, the result would be 0.
    app.SetTimeFactor(0.7f);
    gui->SetPaused(false);
    EXPECT_EQ(app.GetTimeFactor(), 0.5f);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_FALSE(GamePhysics::IsPaused());
    // The screen plays its leave animation, then leaves the tree closed.
    EXPECT_EQ(gui->GetPauseScreen()->GetParent(), gui->GetRoot());
    // Resuming only starts the leave animation. The game already runs while the screen is still
    // under the root, so its removal has to be waited for over several frames.
    EXPECT_EQ(gui->GetPauseScreen()->GetPausePage()->currentState, GUIMainMenu::kLeave);
    ASSERT_TRUE(FramesUntil([this] { return gui->GetPauseScreen()->GetParent() == nullptr; }));
    EXPECT_EQ(gui->GetPauseScreen()->GetOpen()[0], 0);
    EXPECT_EQ(gui->GetPauseScreen()->GetOpen()[1], 0);
}

TEST_F(Holder, PausingOnlineOnlyShowsThePauseScreen)
{
    game->GameType = GAME_NETWORK;
    Application& app = *Application::Instance();
    app.SetTimeFactor(0.5f);
    // Both flags are cleared beforehand, so that finding them false after the pause call shows
    // that the call left them alone.
    game->StorePaused(false);
    GamePhysics::SetPaused(false);
    gui->SetPaused(true);
    EXPECT_EQ(app.GetTimeFactor(), 0.5f);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_FALSE(GamePhysics::IsPaused());
    EXPECT_EQ(gui->GetPauseScreen()->GetParent(), gui->GetRoot());
    gui->SetPaused(false);
    EXPECT_EQ(app.GetTimeFactor(), 0.5f);
    ASSERT_TRUE(FramesUntil([this] { return gui->GetPauseScreen()->GetParent() == nullptr; }));
}

TEST_F(Holder, TheMissionListHoldsOneLobbyImagePerMission)
{
    // Waiting for the script comes first, because its own call would otherwise replace the list
    // set below.
    ASSERT_TRUE(StartScriptRan());  // the start script has given its own list
    std::vector<MapListEntry> missions;
    for (const char* name : {"test", "testlevel", "drop", "mission"})
        missions.push_back(MapListEntry{name, 1u, 0, 0});
    EXPECT_EQ(gui->SetMissionList(missions), 4u);
    ASSERT_EQ(gui->GetMissionList().size(), 4u);
    const std::vector<Tessaly::TextureRef> images = gui->GetLobbyImages();
    ASSERT_EQ(images.size(), 4u);
    for (std::size_t i = 0; i < missions.size(); ++i) {
        EXPECT_EQ(gui->GetMissionList()[i].name, missions[i].name);
        Tessaly::TextureRef ref = images[i];
        // The path is built from the mission's name alone: "drop" gives
        // "_gui/gui/maps/drop_lobby.png".
        EXPECT_EQ(std::string(ref.GetName().c_str()), "_gui/gui/maps/" + missions[i].name + "_lobby.png");
        BaseTexture* image = ref.Get();
        ASSERT_NE(image, nullptr) << missions[i].name;
        // Images load over several frames, and their size is checked only once loading has
        // finished.
        ASSERT_TRUE(FramesUntil([&] { return image->GetLoadingState() == LS_LOADED; })) << missions[i].name;
        EXPECT_EQ(image->GetWidth(), 320u);
        EXPECT_EQ(image->GetHeight(), 180u);
    }
    // An empty list is valid and clears the missions and their images together.
    EXPECT_EQ(gui->SetMissionList({}), 0u);
    EXPECT_TRUE(gui->GetLobbyImages().empty());
    EXPECT_TRUE(gui->GetMissionList().empty());
}

TEST_F(Holder, EveryGUITextureLoadsTheSampleFileOfItsName)
{
    const std::vector<ImageTool::GuiTextureSample>& table = ImageTool::GuiTextureTable();
    // The sizes the screens draw with, as the sample data promises them.
    const struct {
        int index;
        uint16_t width, height;
    } sizes[] = {{0, 1920, 1080}, {7, 1024, 64}, {14, 576, 128}, {28, 64, 256}, {29, 256, 32},
                 {40, 1024, 256}, {42, 64, 16},  {45, 640, 360},  {52, 64, 64}};
    // The table itself is checked first against fixed sizes, because the loop below takes its
    // expected sizes from it.
    for (const auto& size : sizes) {
        // Texture indices run one ahead of the table's rows after the shared file: index 26 is row
        // 26, index 28 is row 27 and index 52 is row 51.
        const std::size_t row = std::size_t(size.index <= 26 ? size.index : size.index - 1);
        EXPECT_EQ(table[row].width, size.width) << size.index;
        EXPECT_EQ(table[row].height, size.height) << size.index;
    }
    for (int i = 0; i < GameGUI::kTextureCount; ++i) {
        // Entries 26 and 27 share a file: the table lists it once.
        const std::size_t row = std::size_t(i <= 26 ? i : i - 1);
        const std::string file = GameGUI::GetTextureFile(i);
        // The table's names are in lower case, so only the holder's name is lowered. A mismatch
        // ends the test, since the sizes compared below would belong to another file.
        ASSERT_EQ(Lower(file), table[row].name) << i;
        BaseTexture* texture = gui->GetTexture(i);
        ASSERT_NE(texture, nullptr) << i;
        EXPECT_EQ(std::string(texture->GetName().c_str()), "_gui/" + file) << i;
        ASSERT_TRUE(FramesUntil([&] { return texture->GetLoadingState() == LS_LOADED; })) << file;
        EXPECT_EQ(texture->GetWidth(), table[row].width) << file;
        EXPECT_EQ(texture->GetHeight(), table[row].height) << file;
    }
}

TEST_F(Holder, AGUITextureIsFoundAgainByNameOnceItWasDeleted)
{
    BaseTexture* first = gui->GetTexture(45);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName().c_str(), "_gui/gui/ingame/Pause_menu.png");
    // Removal takes effect over later frames, so the test waits for the deleted mark before it
    // asks the holder again.
    TextureManager::Instance()->RemoveResource(first->GetSerial());
    ASSERT_TRUE(FramesUntil([&] { return first->IsDeleted(); }));
    EXPECT_EQ(gui->GetTexture(45), nullptr);
    // The name is given without the "_gui/" prefix. This makes a new texture under the old name,
    // and the holder then returns it for index 45 without being told.
    BaseTexture* second = GetGUITexture("gui/ingame/Pause_menu.png");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(gui->GetTexture(45), second);
}

TEST_F(Holder, DestroyScreensDestroysEveryScreenAndTheRoot)
{
    gui->SetPaused(true);  // the pause screen under the root, the others out of it
    // The pointers are collected while the screens exist, since the getters cannot be relied on
    // afterwards: GetRoot, for one, returns null.
    std::vector<GUIBase*> made = {gui->GetRoot(),        gui->GetFade(),      gui->GetChat(),
                                  gui->GetNoticeScreen(), gui->GetMainMenu(),  gui->GetLoadingScreen(),
                                  gui->GetMinimap(),     gui->GetObjectives(), gui->GetPauseScreen(),
                                  gui->GetConnectionPopup(), gui->GetInGameOverlay()};
    for (int i = 0; i < GameGUI::kPlayerHuds; ++i)
        made.push_back(gui->GetPlayerHud(i));
    Scene* preview = gui->GetPreviewScene();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->GetObjects().size(), 2u);
    for (GUIBase* widget : made)
        ASSERT_TRUE(GUIBase::IsLive(widget));
    gui->DestroyScreens();
    // These pointers may dangle by now, so they are only passed to IsLive and never dereferenced;
    // the message prints the index instead of a name.
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_FALSE(GUIBase::IsLive(made[i])) << i;
    EXPECT_EQ(gui->GetRoot(), nullptr);
    EXPECT_EQ(gui->GetPreviewScene(), nullptr);
    // The GUI's own root outlives the holder's and must be left without children.
    EXPECT_TRUE(GUI::Instance()->GetRoot()->GetChildren().empty());
    gui->DestroyScreens();  // once more: nothing left to destroy
    // A frame must still run with the holder's root and screens gone.
    Frame(kFrame);
}
