/*
 * Builds the game's screens as widgets under one root and decides which of them hang there. The
 * constructor makes the root, textures, fonts and preview scene; CreateScreens makes the screens,
 * and ShowScreensForState empties the root and attaches the set for a state. Update then runs per
 * frame, fitting the root to the back buffer, moving the fade and turning presses into menu
 * navigation. root_ is the shared guard: once DestroyScreens has cleared it, the creation, state
 * and frame calls return early. Notices and pausing use the same screens but take a different path
 * in a network game.
 */
#include "game/screens/GameGUI.h"

#include "engine/font/Font.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/RenderScene.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/input/KeyState.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/online/BitStream.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/Manager.h"
#include "game/screens/GameFonts.h"
#include "game/screens/GUIChat.h"
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GUIInGame.h"
#include "game/screens/GUILoading.h"
#include "game/screens/GUIPause.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GUIMinimap.h"
#include "game/screens/GUINotice.h"
#include "game/screens/GUIObjectives.h"
#include "game/screens/GUIPlayer.h"
#include "game/screens/GUIMenuButton.h"
#include "game/screens/GUIModalPopup.h"
#include "game/session/Game.h"
#include "game/session/GamePhysics.h"
#include "platform/GamePad.h"
#include "platform/KeyCodes.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

// The files of the GUI textures, by index.
const char* const kTextureFiles[GameGUI::kTextureCount] = {
    "gui/menu/Main_menu_background.png",
    "gui/menu/credits_background.png",
    "gui/maps/ending.png",
    "gui/maps/mission_complete.tga",
    "gui/flash/FriendIcon.png",
    "gui/ingame/Gui_VoiceChat_on.png",  // 5
    "gui/ingame/Gui_VoiceChat_off.png",
    "gui/maps/Loading_Icon.png",
    "gui/Flash/Lobby_Characters.png",
    "gui/Flash/Lobby_Characters_busy.png",
    "gui/Flash/Ready.png",  // 10
    "gui/Flash/busy.png",
    "gui/ingame/Martian_dialogue_1.png",
    "gui/ingame/Gui_dialogue_1.png",
    "gui/ingame/Characters_circle.png",
    "gui/ingame/Character_gui.png",  // 15
    "gui/ingame/Character_gui_back.png",
    "gui/ingame/Character_gui_Lifes.png",
    "gui/ingame/Character_life_energy_bar.png",
    "gui/ingame/Character_power_energy_bar.png",
    "gui/ingame/Characters_small_circle.png",  // 20
    "gui/ingame/Sec_Character_gui.png",
    "gui/ingame/Sec_Character_gui_busy.png",
    "gui/ingame/Character_gui_small_back.png",
    "gui/ingame/Sec_Character_life_energy_bar.png",
    "gui/ingame/Sec_Character_power_energy_bar.png",  // 25
    "gui/ingame/Primary_Wepon_frame.png",
    "gui/ingame/Primary_Wepon_frame.png",
    "gui/ingame/Character_power_energy_bar_flashing.png",
    "gui/ingame/grenades.tga",
    "gui/ingame/gui_boss_health.png",  // 30
    "gui/ingame/gui_boss_health_bar.png",
    "gui/ingame/Boss_Farm_HealthBar_Frame.png",
    "gui/ingame/Boss_Cem_HealthBar_Frame.png",
    "gui/ingame/Boss_Mars_HealthBar_Frame.png",
    "gui/ingame/Boss_HealthBar_Back.png",  // 35
    "gui/ingame/Boss_HealthBar_Bar.png",
    "gui/ingame/Damage_FX_1.png",
    "gui/ingame/Damage_FX_2.png",
    "gui/ingame/Damage_FX_3.png",
    "gui/ingame/Arrows_Icons_1.png",  // 40
    "gui/ingame/Arrows_1.png",
    "gui/ingame/Arrow_healthbar.png",
    "gui/ingame/grad.tga",
    "gui/ingame/Timer.png",
    "gui/ingame/Pause_menu.png",  // 45
    "gui/ingame/ConnectionIcon.png",
    "gui/ingame/Help_Basic_controls.png",
    "gui/ingame/Help_character_gui.png",
    "gui/ingame/Help_minimap.png",
    "gui/ingame/Help_objectives.png",  // 50
    "gui/ingame/Help_ultra_attack.png",
    "gui/Flash/Player_Win.tga",
};

// The menu font sizes loaded ahead, regular face.
constexpr float kMenuFontSizes[] = {28.0f, 20.0f, 18.0f, 14.0f};
// Each frame the fade covers this share of what is left to its target.
constexpr float kFadeStep = 0.99f;
constexpr uint8_t kCentreAnchors = 0x22;
constexpr Vector3 kPreviewCameraPosition{0.0f, 1.2f, -5.0f};
// Half a turn about the vertical axis.
constexpr Quaternion kHalfTurn{0.0f, 1.0f, 0.0f, 0.0f};

// Deletes the widget when it still exists (leaving its parent) and clears the pointer.
template <typename Widget>
void DestroyWidget(Widget*& widget)
{
    // A set pointer does not prove the widget still exists, since it may have been deleted
    // elsewhere; the liveness test keeps it from being deleted twice.
    if (widget && GUIBase::IsLive(widget))
        delete widget;
    // The cleared pointer turns a second destruction into a no-op and lets the null tests
    // elsewhere in the class work.
    widget = nullptr;
}

// Deletes the node when it still exists and clears the pointer.
template <typename Node>
void DeleteNode(Node*& node)
{
    if (node && PluginNode::IsLive(node)) {
        node->Uninit();
        node->Delete();
    }
    node = nullptr;
}

// Makes a node through the plugin registry and checks its real type. A node of another type is
// deleted rather than leaked, and the answer is then null, as it is when the registry makes
// nothing, so callers have to test the result.
template <typename Node>
Node* Create(const char* key)
{
    PluginNode* node = Plugins::CreateByTypeKey(key);
    auto* typed = dynamic_cast<Node*>(node);
    if (node && !typed)
        node->Delete();
    return typed;
}

bool HasParent(const GUIBase* widget)
{
    return widget && widget->GetParent();
}

// Exact comparison is enough here: it only asks whether the stored colour differs from the one
// about to be written.
bool SameColor(const Vector4& a, const Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

// ---- Construction and destruction -------------------------------------------------------------

GameGUI::GameGUI()
{
    // The game's font function: inside the class the name is the member that answers this one.
    systemFont_ = ::GetSystemFont();
    // This reference is given back by the Release in DestroyScreens.
    if (systemFont_)
        systemFont_->AddRef();
    if (Profiler* profiler = Profiler::Instance())
        profiler->SetFont(systemFont_);
    if (ResourceLoader* loader = ResourceLoader::Instance())
        loader->SetNumThreadsCB(SValue(int32_t(1)), 0);
    // The slot number is the position in kTextureFiles, and screens ask for textures by that
    // number, so reordering the table changes what they draw.
    for (int i = 0; i < kTextureCount; ++i)
        AssignTextureRef(GetGUITexture(kTextureFiles[i]), textures_[std::size_t(i)]);
    // Only a font that has not begun loading is started; one in any other loading state is left
    // alone.
    for (float size : kMenuFontSizes)
        if (Font* font = GetMenuFont(size, false); font && font->GetLoadingState() == LS_NONE)
            font->Load();
    root_ = new GUIRect("Game GUI");
    root_->color = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    root_->hoverColor = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    root_->alpha = 1.0f;
    root_->SetEnabled(false);
    root_->pivot = Vector2{0.5f, 0.5f};
    root_->anchor = kCentreAnchors;
    // Current and target colour start equal, so there is no fade until SetFadeColor gives another
    // target.
    fadeCurrent_ = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    fadeTarget_ = fadeCurrent_;
    CreatePreview();
}

// Repeats the full teardown; after an earlier DestroyScreens the pointers are null and the lists
// empty, so nothing is released twice.
GameGUI::~GameGUI()
{
    DestroyScreens();
}

void GameGUI::CreatePreview()
{
    previewScene_ = Create<Scene>(Scene::StaticTypeKey());
    previewRenderScene_ = Create<RenderScene>(RenderScene::StaticTypeKey());
    previewCamera_ = Create<Camera>(Camera::StaticTypeKey());
    heroActor_ = Create<Actor>(Actor::StaticTypeKey());
    weaponActor_ = Create<Actor>(Actor::StaticTypeKey());
    if (heroActor_)
        heroActor_->SetRotation(kHalfTurn);
    // Without a scene there is nothing to place the camera and actors in, so the set-up ends here.
    if (!previewScene_)
        return;
    if (previewCamera_) {
        previewScene_->SetCamera(previewCamera_);
        previewCamera_->SetPosition(kPreviewCameraPosition);
    }
    // From here the scene's Stop deletes both actors, which is why DestroyPreview does not delete
    // them itself.
    previewScene_->AddObject(heroActor_);
    previewScene_->AddObject(weaponActor_);
    previewScene_->Update();
}

void GameGUI::DestroyPreview()
{
    if (previewScene_ && PluginNode::IsLive(previewScene_)) {
        // Stop takes every object out and deletes it (the scene's Clear would also empty the
        // game's physics world).
        previewScene_->Stop();
        previewScene_->Uninit();
        previewScene_->Delete();
    }
    // The actors went with the scene's Stop, so their pointers are only cleared. The render scene
    // and the camera are not in the scene's object list and are deleted one by one below.
    previewScene_ = nullptr;
    heroActor_ = nullptr;
    weaponActor_ = nullptr;
    DeleteNode(previewRenderScene_);
    DeleteNode(previewCamera_);
}

void GameGUI::DestroyScreens()
{
    // The widgets go before the textures and the font they may be drawing with are let go.
    DestroyPreview();
    DestroyWidgets();
    // The sprite framework's manager holds quad buffers of this tree's renderer, which a later
    // tree of the process would never draw: it goes with the screens that draw through it, and
    // the next tree's first draw makes it afresh.
    PeltaFramework::Manager::DestroyInstance();
    // Images and missions are cleared together because one index serves both lists.
    lobbyImages_.clear();
    missions_.clear();
    for (TextureRef& ref : textures_)
        AssignTextureRef(nullptr, ref);
    if (systemFont_)
        systemFont_->Release();
    systemFont_ = nullptr;
}

void GameGUI::DestroyWidgets()
{
    // Each screen leaves its parent as it goes; the root last, with nothing left to take along.
    for (GUIBase*& hud : playerHuds_)
        DestroyWidget(hud);
    // The pause screen's pages are objects of the main menu's sprite: they go first.
    DestroyWidget(pause_);
    // Goes after the pause screen, which was constructed with a pointer to this menu.
    DestroyWidget(mainMenu_);
    DestroyWidget(loading_);
    DestroyWidget(minimap_);
    DestroyWidget(objectives_);
    DestroyWidget(chat_);
    DestroyWidget(inGameOverlay_);
    DestroyWidget(notice_);
    DestroyWidget(fade_);
    DestroyWidget(connectionPopup_);
    DestroyWidget(root_);
}

// ---- Screens ----------------------------------------------------------------------------------

void GameGUI::CreateScreens()
{
    // The root is made only in the constructor, so after DestroyScreens this holder cannot make
    // its screens again.
    if (!root_)
        return;
    // Without a GUI root the screens are still made, but the tree stays unattached.
    if (GUI* gui = GUI::Instance(); gui && gui->GetRoot())
        gui->GetRoot()->AddChild(root_);
    // From here on the screens are only constructed; none is a child of the root until
    // ShowScreensForState or SetPaused adds it.
    fade_ = new GUIFullscreenRect("");
    fade_->queryTransparent = true;
    // The fade layer never takes the pointer.
    fade_->SetEnabled(false);
    fadeCurrent_ = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    // Each HUD gets its player index both in its name and as an argument: "PlayerHud_0" with 0 up
    // to "PlayerHud_3" with 3.
    for (int i = 0; i < kPlayerHuds; ++i)
        playerHuds_[std::size_t(i)] = new GUIPlayer(("PlayerHud_" + std::to_string(i)).c_str(), i);
    notice_ = new GUINotice("GUINotice");
    // Has to exist before the pause screen, whose constructor takes the pointer on the next line.
    mainMenu_ = new GUIMainMenu("Main menu");
    pause_ = new GUIPause("GUIPause", mainMenu_);
    minimap_ = new GUIMinimap("Minimap");
    loading_ = new GUILoading("Loading");
    chat_ = new GUIChat("GUIChat");
    objectives_ = new GUIObjectives("Objectives");
    // ShowScreensForState never attaches this popup; it is reached through GetConnectionPopup.
    connectionPopup_ = new GUIModalPopup("Connection Lost", "Connection Lost");
    inGameOverlay_ = new GUIInGame("");
}

// Rebuilds the root's children from nothing for the given state. The screens are detached, not
// deleted, so the same objects return when their state does. A state without a case shows the fade
// alone.
void GameGUI::ShowScreensForState(int32_t state)
{
    if (!root_)
        return;
    root_->RemoveAllChildren();
    // A pause screen taken out before its leave animation ended is closed.
    if (pause_)
        pause_->CloseNow();
    // Added first, and so behind the screens that follow; Update brings it to the front in each
    // frame.
    root_->AddChild(fade_);
    switch (state) {
    case GS_MENU:
        root_->AddChild(mainMenu_);
        ShowMainMenuPage(MMS_INTRO);
        break;
    // Waiting, connecting and loading share one screen.
    case GS_WAITING_FOR_GAME:
    case GS_CONNECTING:
    case GS_LOADING: root_->AddChild(loading_); break;
    case GS_GAME: {
        // With no game object the state counts as offline, and the chat stays out of the tree.
        const Game* game = Game::Instance();
        const bool network = game && game->IsNetworkGame();
        GUIBase* chat = network ? chat_ : nullptr;
        for (GUIBase* screen : {static_cast<GUIBase*>(notice_), minimap_, objectives_, chat,
                                  static_cast<GUIBase*>(inGameOverlay_)})
            if (screen)
                root_->AddChild(screen);
        for (GUIBase* hud : playerHuds_)
            root_->AddChild(hud);
        // The main menu is not attached in this state; only its page changes. The pause screen
        // works with the same menu object, so the page matters even during play.
        ShowMainMenuPage(MMS_MENU);
        break;
    }
    default: break;
    }
}

// ---- The frame --------------------------------------------------------------------------------

void GameGUI::Update()
{
    if (!root_)
        return;
    // Both stay 0 when there is no back buffer to ask, and the root then has no area.
    uint16_t width = 0;
    uint16_t height = 0;
    if (const IBackBufferSize* backBuffer = GetBackBufferSize())
        backBuffer->GetBackBufferSize(width, height);
    // The pivot is the middle of the widget, so the position is the screen's centre: a back buffer
    // of 1280 by 720 gives position (640, 360) and size (1280, 720).
    root_->position = Vector2{width * 0.5f, height * 0.5f};
    root_->size = Vector2{float(width), float(height)};
    // Raised among the holder's screens only: raising the whole chain would lift the holder's root
    // over the GUI's other children, the profiler's overlay among them.
    for (GUIBase* front : {static_cast<GUIBase*>(inGameOverlay_), static_cast<GUIBase*>(fade_)})
        if (HasParent(front))
            GUIBase::BringChildToFront(front->GetParent(), front);
    // Stands before the input test below, which returns early in most frames; placed after it, the
    // fade would move only when something was pressed.
    MoveFade();
    // The keys and pads are looked at only in a frame in which something went down.
    const Input* input = Input::Instance();
    if (!input || !input->HadPressThisFrame())
        return;
    const Vector2 direction = NavigationDirection();
    // Opposite presses cancel to zero. Skipping that case also prevents a division by a zero
    // length below.
    if (direction.x != 0.0f || direction.y != 0.0f) {
        // Only the direction is passed on, not its strength: right and down together give (1, 1),
        // length about 1.414, and so about (0.707, 0.707).
        const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        NavigateMenuButtons(Vector2{direction.x / length, direction.y / length});
    }
}

// Closes 99% of the remaining distance per call, whatever the frame time. From 0 toward 1 a
// component becomes 0.99, then 0.9999, so a change of target is nearly complete after one frame.
void GameGUI::MoveFade()
{
    fadeCurrent_.x += (fadeTarget_.x - fadeCurrent_.x) * kFadeStep;
    fadeCurrent_.y += (fadeTarget_.y - fadeCurrent_.y) * kFadeStep;
    fadeCurrent_.z += (fadeTarget_.z - fadeCurrent_.z) * kFadeStep;
    fadeCurrent_.w += (fadeTarget_.w - fadeCurrent_.w) * kFadeStep;
    // The widget is written to only when its colour would change.
    if (!fade_ || SameColor(fade_->color, fadeCurrent_))
        return;
    fade_->color = fadeCurrent_;
    // The hover colour follows, so the fade looks the same whether or not it counts as hovered.
    fade_->hoverColor = fadeCurrent_;
}

// Sums the presses of the keyboard and four pads into one vector. Each source adds or subtracts 1,
// so a component can pass 1: the right key and one pad's D-pad right in the same frame give x = 2.
// Callers that need a unit vector normalise it, as Update does.
Vector2 GameGUI::NavigationDirection()
{
    const Input* input = Input::Instance();
    if (!input)
        return Vector2{0.0f, 0.0f};
    auto pressed = [input](uint32_t key) { return (input->GetKeyState(key) & KeyState::kPressed) ? 1.0f : 0.0f; };
    Vector2 direction{pressed(platform::KEY_RIGHT) - pressed(platform::KEY_LEFT),
                      pressed(platform::KEY_DOWN) - pressed(platform::KEY_UP)};
    for (int pad = 0; pad < 4; ++pad) {
        const Input::PadRecord& record = input->GetPad(pad);
        // Keeps the buttons that are down now and were up before: previous 01 and current 11 leave
        // 10. A held button therefore counts once and does not repeat.
        const uint32_t down = record.current.buttons & ~record.previous.buttons;
        direction.y -= (down & platform::PAD_DPAD_UP) ? 1.0f : 0.0f;
        direction.y += (down & platform::PAD_DPAD_DOWN) ? 1.0f : 0.0f;
        direction.x -= (down & platform::PAD_DPAD_LEFT) ? 1.0f : 0.0f;
        direction.x += (down & platform::PAD_DPAD_RIGHT) ? 1.0f : 0.0f;
    }
    return direction;
}

// ---- Notices, pause, missions, textures -------------------------------------------------------

void GameGUI::ShowNotice(const char* text, float duration, bool send, uint8_t kind)
{
    // Null text becomes an empty string and a kind of 20 becomes 16. The record is kept even when
    // there is no notice screen to show it.
    shownNotice_ = Notice{text ? text : "", duration, std::min(kind, kMaxNoticeKind)};
    if (notice_)
        notice_->Show(shownNotice_.text, shownNotice_.seconds, shownNotice_.kind);
    const Game* game = Game::Instance();
    // Peers get the text and the kind but not the duration.
    if (send && game && game->IsNetworkGame())
        SendNotice(shownNotice_.text, shownNotice_.kind);
}

// Packs a notice as a 4-byte count, the text bytes and one byte of kind, with no terminator: "Hi"
// takes 4 + 2 + 1 = 7 bytes.
void GameGUI::SendNotice(const std::string& text, uint8_t kind)
{
    NetworkManager* network = NetworkManager::Instance();
    if (!network)
        return;
    // The limit is in bytes and works out at 4096 - 4 - 1 = 4091. Only the packet is cut; the
    // local screen gets the full text.
    const std::size_t length = std::min(text.size(), kMaxNoticeText);
    // The count, the text and the kind, with a byte to spare: a write reaching the end is dropped.
    uint8_t buffer[4 + kMaxNoticeText + 1 + 1];
    BitStream stream = BitStream::Writer(buffer, int32_t(sizeof buffer));
    // Has to be the cut length, so that the count matches the bytes written after it.
    stream.WriteUInt32(uint32_t(length));
    for (std::size_t i = 0; i < length; ++i)
        stream.WriteBits(uint8_t(text[i]), 8);
    stream.WriteBits(kind, 8);
    network->SendMessage(NetworkManager::NOTICE, stream);
}

void GameGUI::SetPaused(bool paused)
{
    // Protects the saved time factor: a second pause while the screen is open would store the 0
    // set by the first, and resuming would leave time stopped.
    if (IsPauseOpen() == paused)
        return;
    Game* game = Game::Instance();
    // A network game keeps running behind the pause screen. With no game object at all, physics
    // and time are still paused.
    if (!game || !game->IsNetworkGame()) {
        if (game)
            game->StorePaused(paused);
        GamePhysics::SetPaused(paused);
        if (Application* application = Application::Instance()) {
            // Read before the factor is set to 0. A game running at 0.5 stores 0.5, stops at 0 and
            // resumes at 0.5.
            if (paused)
                savedTimeFactor_ = application->GetTimeFactor();
            application->SetTimeFactor(paused ? 0.0f : savedTimeFactor_);
        }
    }
    if (!pause_ || !root_)
        return;
    if (paused) {
        // Attached only while in use. On resume it is not removed here, because its leave
        // animation still has to be drawn.
        root_->AddChild(pause_);
        pause_->Open();
    } else {
        pause_->Close();
    }
}

bool GameGUI::IsPauseOpen() const
{
    return pause_ && pause_->IsOpen();
}

std::size_t GameGUI::SetMissionList(const std::vector<MapListEntry>& missions)
{
    // Replaces the earlier list as a whole, images included.
    missions_ = missions;
    lobbyImages_.clear();
    std::string names;
    for (const MapListEntry& mission : missions_) {
        const std::string file = "gui/maps/" + mission.name + "_lobby.png";
        // The slot is added before the texture is looked up, so a mission without an image still
        // takes one, and image i belongs to mission i.
        lobbyImages_.emplace_back();
        AssignTextureRef(GetGUITexture(file.c_str()), lobbyImages_.back());
        names += (names.empty() ? "" : ", ") + mission.name;
    }
    TESSALY_LOG_INFO("Mission list: %s", names.c_str());
    return missions_.size();
}

BaseTexture* GameGUI::GetTexture(int index)
{
    // Valid indexes are 0 to 52; anything else gives null instead of reading past the array.
    if (index < 0 || index >= kTextureCount)
        return nullptr;
    return textures_[std::size_t(index)].Get();
}

BaseTexture* GameGUI::GetLobbyImage(int32_t index)
{
    // The sign is tested before the cast to an unsigned type. With no missions loaded, every index
    // gives null.
    if (index < 0 || std::size_t(index) >= lobbyImages_.size())
        return nullptr;
    return lobbyImages_[std::size_t(index)].Get();
}

const char* GameGUI::GetTextureFile(int index)
{
    // An index out of range gives an empty string, so the result is never null.
    return index >= 0 && index < kTextureCount ? kTextureFiles[index] : "";
}

void GameGUI::ShowMainMenuPage(int32_t page)
{
    // Before CreateScreens and after DestroyScreens there is no menu, and the request is dropped.
    if (mainMenu_)
        mainMenu_->ShowPage(page);
}
