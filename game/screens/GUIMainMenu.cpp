/*
 * Runs the main menu as a set of pages made from one sprite, with at most one popup above them.
 * ShowPage only names the next state; Update then carries out the change, letting the old page
 * play its leaving animation before the new state is entered. After that Update and Draw each pass
 * the frame to the current state's own functions. A popup holds back the page's update until it
 * has gone, and while the game is in GS_GAME only the popup part runs. Pages may be null when the
 * sprite lacks them, and the helpers here accept that.
 */
#include "game/screens/GUIMainMenu.h"

#include "engine/asset/TextureImage.h"
#include "engine/audio/Sound.h"
#include "engine/gui/GUI.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/Texture.h"
#include "engine/resource/LoadingScreenSettings.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/input/InputServices.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/Manager.h"
#include "game/pelta/SpriteFL2.h"
#include "game/pelta/Transform.h"
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HeroChoices.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/VideoPlayer.h"
#include "game/screens/MenuLabels.h"
#include "game/screens/MenuWidgets.h"
#include "game/session/Game.h"
#include "game/session/TalvexApp.h"
#include "platform/KeyCodes.h"
#include "platform/online/FaultLog.h"

using PeltaFramework::FlashButton;
using PeltaFramework::FlashContainer;
using PeltaFramework::FlashInstancer;
using PeltaFramework::FlashItem;

namespace Tessaly {

namespace {

constexpr int32_t kPlayerFinished = GUIMainMenu::kAnimationFinished;
constexpr int kBackgroundObject = 8;
constexpr int kTwoButtonPopup = 10;
constexpr int kOneButtonPopup = 11;
// Menu fonts made ahead: size and face.
constexpr struct {
    float size;
    bool alternative;
} kMenuFonts[] = {{50, true}, {45, false}, {40, false}, {32, true}, {30, false},
                  {24, false}, {22, false}, {21, false}, {18, false}, {14, false}};
constexpr uint32_t kCharBackspace = 8;
constexpr uint32_t kCharTab = 9;
constexpr float kChatNameWidth = 256.0f;
constexpr float kChatFontSize = 26.0f;
constexpr int32_t kWorldTransform = 0;

// One placement for the whole menu: Update rewrites it every frame, DrawObject draws with it, and
// other code reads it through Placement().
PeltaFramework::Transform g_placement;

bool Finished(const FlashContainer* page)
{
    // A missing page counts as finished, so no change of page or popup can wait for it for ever.
    return !page || page->player.state == kPlayerFinished;
}

// The file of the scene the menu keeps loaded (GUIMainMenu::kMenuScene).
constexpr const char* kMenuSceneFile = "character_selection.scene";

Scene* CurrentScene()
{
    SceneManager* scenes = SceneManager::Instance();
    return scenes ? scenes->GetCurrentScene() : nullptr;
}

} // namespace

const char* GUIMainMenu::StateName(int32_t state)
{
    // Indexed by the state's value, so the order must follow the enumeration, and a state added to
    // it needs its name at the same place here.
    static const char* const names[] = {"MMS_NONE",         "MMS_INTRO",       "MMS_MENU",        "MMS_CREATE_GAME",
                                        "MMS_LOBBY",        "MMS_JOIN_GAME",   "MMS_OPTIONS",     "MMS_START_GAME",
                                        "MMS_MISSION_END",  "MMS_CREDITS",     "MMS_ENDING"};
    return state >= 0 && state <= MMS_ENDING ? names[state] : "?";
}

// ---- Construction ------------------------------------------------------------------------------

GUIMainMenu::GUIMainMenu(const char* name, const char* spriteName) : GUIBase(name)
{
    VideoTexture();
    TalvexApp::CheckGameContent();
    // Fetched before any page is built, because NewPageObject makes every page from it. If it is
    // not found the pages stay null and the menu runs without them.
    m_sprite = dynamic_cast<PeltaFramework::SpriteFL2*>(
        PeltaFramework::Resource::Get(m_resources, "SPRITEFL2", spriteName));
    m_fade = new GUIFullscreenRect("");
    if (Game* game = Game::Instance(); game && game->GetGUI())
        m_fade->texture = game->GetGUI()->GetTexture(0);
    pivot = Vector2{0.5f, 0.5f};
    anchor = 0x22;
    m_background = MakePage(kBackgroundObject);
    Show(m_background, kAppear);
    BuildMainPage();
    BuildSetupPage();
    BuildLobbyPage();
    BuildOtherPages();
    for (const auto& font : kMenuFonts)
        GetMenuFont(font.size, font.alternative);
    if (Game* game = Game::Instance())
        game->ResetPlayerSlots();
    for (int index : {kOneButtonPopup, kTwoButtonPopup})
        MakePage(index);
    // The results are not needed: the calls log a missing button when the menu is built instead of
    // when a popup first opens.
    Require(m_pages[kOneButtonPopup], kOneButtonPopup, "NO");
    Require(m_pages[kTwoButtonPopup], kTwoButtonPopup, "YES");
    Require(m_pages[kTwoButtonPopup], kTwoButtonPopup, "NO");
    LoadCredits();
}

GUIMainMenu::~GUIMainMenu()
{
    // The backdrop is deleted with the children when it is one.
    if (m_fade && !m_fade->GetParent())
        delete m_fade;
    // An intro still playing ends with its screen.
    if (m_videoFrame) {
        VideoPlayer::Global().Close();
        m_videoFrame->Delete();
    }
    for (Page*& page : m_pages)
        if (page) {
            // Pages are given back with Release, the counterpart of the sprite's CreateObject, and
            // not deleted.
            page->Release();
            page = nullptr;
        }
    // The registry frees the sprite after the pages that show its timelines.
}

GUIMainMenu::Page* GUIMainMenu::NewPageObject(int index) const
{
    if (!m_sprite)
        return nullptr;
    FlashItem* made = m_sprite->CreateObject(index);
    auto* page = dynamic_cast<FlashContainer*>(made);
    if (!page) {
        // Another kind of object is no page: it goes back at once.
        if (made)
            made->Release();
        TESSALY_LOG_ERROR("Main menu: the sprite has no page object %d", index);
        return nullptr;
    }
    page->Update(0);
    return page;
}

GUIMainMenu::Page* GUIMainMenu::MakePage(int index)
{
    // Meant to be called once for an index: the slot is simply overwritten, and a page already in
    // it would no longer be reached by the destructor's Release.
    m_pages[index] = NewPageObject(index);
    return m_pages[index];
}

FlashItem* GUIMainMenu::Require(Page* page, int index, const char* name)
{
    // Silent, because NewPageObject has already logged the page that could not be made.
    if (!page)
        return nullptr;
    FlashItem* element = page->FindChild(name);
    if (!element)
        TESSALY_LOG_ERROR("Main menu: object %d has no element \"%s\"", index, name);
    return element;
}

FlashButton* GUIMainMenu::RequireButton(Page* page, int index, const char* name, const char* labelKey)
{
    FlashItem* element = Require(page, index, name);
    auto* button = dynamic_cast<FlashButton*>(element);
    // Require has logged an element that was not found, so only one of the wrong type is logged
    // here.
    if (element && !button)
        TESSALY_LOG_ERROR("Main menu: element \"%s\" of object %d is not a button", name, index);
    if (button && labelKey) {
        // The caption is a text key, and the flag asks for its translation. With a null labelKey
        // the button keeps the caption it has from the sprite.
        button->text = labelKey;
        button->localiseCaption = 1;
    }
    return button;
}

void GUIMainMenu::BuildOtherPages()
{
    BuildJoinPage();
    m_options.Build(*this);
    BuildMissionEndPage();
}

GUIMainMenu::Page* GUIMainMenu::GetPageObject(int index) const
{
    return index >= 0 && index < int(std::size(m_pages)) ? m_pages[index] : nullptr;
}

FlashItem* GUIMainMenu::FindElement(int index, const char* name) const
{
    const Page* page = GetPageObject(index);
    return page ? page->FindChild(name) : nullptr;
}

const PeltaFramework::Transform& GUIMainMenu::Placement()
{
    return g_placement;
}

std::pair<Vector2, Vector2> GUIMainMenu::FitPlacement(const Vector2& scale, const Vector2& position, float screenWidth)
{
    // Shrinks a page that is wider than the screen about its own centre, by one factor for both
    // axes so that its proportions stay. A page 1600 wide at x = -200 on a screen 1200 wide has
    // factor 0.75 and centre 600, so it ends up 1200 wide at x = 0. A page that fits is returned
    // unchanged.
    const float width = kDesignWidth * scale.x;
    if (screenWidth <= 0.0f || width <= screenWidth)
        return {scale, position};
    const float factor = screenWidth / width;
    const float height = kDesignHeight * scale.y;
    const Vector2 centre{position.x + width / 2.0f, position.y + height / 2.0f};
    return {Vector2{scale.x * factor, scale.y * factor},
            Vector2{centre.x - width * factor / 2.0f, centre.y - height * factor / 2.0f}};
}

void GUIMainMenu::SetPlacement(const Vector2& scale, const Vector2& position)
{
    // Without a back buffer the width stays 0, and FitPlacement then leaves scale and position as
    // given.
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
    if (const IBackBufferSize* backBuffer = GetBackBufferSize())
        backBuffer->GetBackBufferSize(screenWidth, screenHeight);
    const auto [fitScale, fitPosition] = FitPlacement(scale, position, float(screenWidth));
    g_placement.scaleX = fitScale.x;
    g_placement.scaleY = fitScale.y;
    g_placement.scaleZ = 0.0f;
    g_placement.positionX = fitPosition.x;
    g_placement.positionY = fitPosition.y;
    g_placement.positionZ = 0.0f;
}

// ---- Pages and popups -----------------------------------------------------------------------

void GUIMainMenu::ShowPage(int32_t state)
{
    // Only a request: Update compares it with m_state and makes the change, and a later call
    // before the change completes replaces the target.
    m_nextState = state;
    if (state == MMS_MENU || state == MMS_MISSION_END) {
        // The backdrop may have been detached by BeginChange on the way into a mission. The parent
        // check keeps it from being added twice.
        if (m_fade->GetParent() != this)
            AddChild(m_fade);
        m_fade->alpha = 1.0f;
    }
    if (state == MMS_MISSION_END) {
        // StartGame already made MMS_MISSION_END the current state, so after a match Update may
        // see no change and not call EnterState. The page is therefore shown and focused here,
        // unless it is already appearing, which would restart its animation.
        if (m_pages[6] && m_pages[6]->currentState != kAppear)
            Show(m_pages[6], kAppear);
        FocusElement(FindElement(6, "MAIN_MENU"), *this);
        // Its title in the log too, so that a log shows how the mission ended.
        TESSALY_LOG_INFO("Mission end page: %s", GetMenuText(MissionEndTitleKey()).c_str());
    }
    m_creditsTime = 0.0f;
    m_endingTime = 0.0f;
}

void GUIMainMenu::ShowPopup(const char* titleKey, int32_t kind, Callback ok, Callback cancel)
{
    Game* game = Game::Instance();
    // Only a running game needs the pause. UpdatePopup lifts it once the popup is answered.
    if (game && game->GetState() == GS_GAME && game->GetGUI())
        game->GetGUI()->SetPaused(true);
    const bool one = kind == 0 || kind == 1;
    const int index = one ? kOneButtonPopup : kTwoButtonPopup;
    Page* popup = m_pages[index];
    if (auto* title = dynamic_cast<PeltaFramework::FlashLabel*>(FindElement(index, "TITLE_TXT"))) {
        title->text = titleKey ? titleKey : "";
        title->localise = 1;
    }
    // Indexed by kind: 0 has a single OK, 1 a single CANCEL, 2 OK and CANCEL, 3 YES and NO. The
    // single button is the element "NO", so the first two kinds have no yes key. Any other kind,
    // such as 7, is treated as 3, which matches the two-button page chosen above.
    static const char* const yesKeys[] = {nullptr, nullptr, "OK", "YES"};
    static const char* const noKeys[] = {"OK", "CANCEL", "CANCEL", "NO"};
    const int k = kind >= 0 && kind <= 3 ? kind : 3;
    auto label = [](FlashItem* item, const char* key) {
        if (auto* button = dynamic_cast<FlashButton*>(item); button && key) {
            button->text = key;
            button->localiseCaption = 1;
        }
    };
    label(FindElement(index, "YES"), yesKeys[k]);
    label(FindElement(index, "NO"), noKeys[k]);
    // Replaces whatever popup was open, and its callbacks are dropped without being called.
    m_popup = one ? kPopupOneButton : kPopupTwoButtons;
    m_popupOk = ok;
    m_popupCancel = cancel;
    Show(popup, kAppear);
    if (popup)
        popup->Update(0);
}

void GUIMainMenu::ClosePopup()
{
    // Starts the leaving animation only. m_popup stays set until UpdatePopup sees the animation
    // end, so the page below stays held back until then. Neither callback is called.
    if (m_popup != kPopupNone)
        Show(m_pages[m_popup == kPopupOneButton ? kOneButtonPopup : kTwoButtonPopup], kLeave);
}

void GUIMainMenu::UpdatePopup()
{
    const int index = m_popup == kPopupOneButton ? kOneButtonPopup : kTwoButtonPopup;
    Page* popup = m_pages[index];
    // A popup without its page could never be answered, so it is dropped; otherwise UpdateState
    // would stay blocked.
    if (!popup) {
        m_popup = kPopupNone;
        return;
    }
    popup->Update(ClampedFrameTime());
    if (popup->currentState == kLeave) {
        if (Finished(popup))
            m_popup = kPopupNone;
        return;
    }
    // Keys count only after the popup has fully appeared, and the branch above ignores them once
    // it is leaving, so each popup is answered once.
    if (!Finished(popup))
        return;
    FlashItem* yes = m_popup == kPopupTwoButtons ? FindElement(index, "YES") : nullptr;
    FlashItem* no = FindElement(index, "NO");
    ItemList list;
    for (FlashItem* button : {yes, no})
        if (button)
            list.push_back(button);
    NavigateList(*this, list);
    const bool back = BackPressed();
    if (!back && !AcceptPressed(*this))
        return;
    Callback call = nullptr;
    if (m_popup == kPopupOneButton) {
        // The single button gives the same answer for accept and back: the ok callback when there
        // is one, else the cancel callback.
        call = m_popupOk ? m_popupOk : m_popupCancel;
        // Back always means the cancelling answer, and so does accepting while the focus is
        // anywhere but on "YES".
        ClickButton(no, false);
    } else if (back || m_focus != yes) {
        ClickButton(no, false);
        call = m_popupCancel;
    } else {
        ClickButton(yes, false);
        call = m_popupOk;
    }
    Show(popup, kLeave);
    if (Game* game = Game::Instance(); game && game->GetGUI())
        game->GetGUI()->SetPaused(false);
    // Called last, because it may open another popup: leaving and unpausing after it would undo
    // what ShowPopup has just set.
    if (call)
        call();
}

void GUIMainMenu::DrawPopup()
{
    if (m_popup == kPopupNone)
        return;
    DrawObject(m_pages[m_popup == kPopupOneButton ? kOneButtonPopup : kTwoButtonPopup]);
}

void GUIMainMenu::DrawObject(Item* object)
{
    PeltaFramework::Manager* manager = PeltaFramework::Manager::GetInstance();
    if (object)
        object->Draw(manager, g_placement);
    manager->Render();
}

void GUIMainMenu::Show(Page* page, int32_t instance)
{
    if (page)
        FlashInstancer::ShowInstance(instance, page);
}

void GUIMainMenu::BeginScreenQuads()
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    renderer->SetTransform(kWorldTransform, Matrix4::Identity);
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    renderer->SetCullMode(0);
}

void GUIMainMenu::ExitGame()
{
    if (Application* application = Application::Instance())
        application->RequestQuit();
}

// ---- The frame ----------------------------------------------------------------------------------

void GUIMainMenu::Update()
{
    // White behind the intro, black behind the pages: set when the renderer holds another.
    const uint32_t clear = m_nextState == MMS_INTRO ? 0xFFFFFFFFu : 0u;
    if (Renderer* renderer = Renderer::Instance(); renderer && renderer->GetClearColor() != clear)
        renderer->SetClearColorValue(SValue(int32_t(clear)));
    g_placement.rotationZ = 0.0f;
    g_placement.pivotX = g_placement.pivotY = 0.0f;
    // The pages take the scale and position of the full-screen backdrop, so that sprite and
    // backdrop line up.
    SetPlacement(m_fade->absoluteScale, m_fade->absolutePosition);
    const Game* game = Game::Instance();
    if (!game || game->GetState() != GS_GAME) {
        // Brings the menu's scene back when another one is current, for example a mission's.
        if (Scene* scene = CurrentScene(); scene && !scene->IsLoading() && scene->GetSceneName() != kMenuScene)
            LoadMenuScene();
        // Without a leaving animation BeginChange sets no transition, and the change completes
        // further down in this same Update. Otherwise the later steps wait over several frames
        // until the old page has finished, and CompleteChange then takes whatever m_nextState
        // holds at that time.
        if (m_state != m_nextState && !m_transition)
            BeginChange();
        if (m_transition && Finished(LeavingPage(m_state)))
            m_transition = false;
        if (m_state != m_nextState && !m_transition)
            CompleteChange();
        // Checked after the change of page, so a page can still be switched underneath an open
        // popup; only its input and logic wait.
        if (m_popup == kPopupNone)
            UpdateState();
    }
    if (m_popup != kPopupNone)
        UpdatePopup();
    GUIBase::Update();
}

GUIMainMenu::Page* GUIMainMenu::LeavingPage(int32_t state) const
{
    // The indices are the sprite's object numbers and do not follow the state values. States
    // without an entry, such as the intro and the credits, return null and are left at once.
    switch (state) {
    case MMS_MENU: return m_pages[2];
    case MMS_CREATE_GAME: return m_pages[3];
    case MMS_LOBBY: return m_pages[4];
    case MMS_JOIN_GAME: return m_pages[5];
    case MMS_OPTIONS: return m_pages[7];
    case MMS_MISSION_END: return m_pages[6];
    default: return nullptr;
    }
}

void GUIMainMenu::LoadMenuScene()
{
    Scene* scene = CurrentScene();
    // A scene refuses a second load while one runs.
    if (scene && !scene->IsLoading())
        scene->Load(kMenuSceneFile, false);
}

void GUIMainMenu::BeginChange()
{
    // The scene is read afresh at each change, except on the way into a mission, whose own scene
    // load follows at once.
    if (m_nextState != MMS_START_GAME)
        LoadMenuScene();
    // This has to detach m_fade without deleting it, as it is added again just below. On the way
    // into a mission it stays detached, and the destructor then frees it.
    RemoveAllChildren();
    if (m_nextState != MMS_START_GAME) {
        AddChild(m_fade);
        m_fade->alpha = m_nextState == MMS_INTRO ? 0.0f : 1.0f;
    }
    NetworkManager* network = NetworkManager::Instance();
    if ((m_state == MMS_CREATE_GAME || m_state == MMS_ENDING) && network)
        network->UpdateGameDesc();
    Page* leaving = LeavingPage(m_state);
    // A page with two displays or fewer gets no leaving animation, so the change does not wait for
    // it.
    if (leaving && leaving->displays.size() > 2) {
        Show(leaving, kLeave);
        m_transition = true;
    }
}

void GUIMainMenu::CompleteChange()
{
    // Both states are moved on before EnterState, so code called from there already sees the new
    // page as current.
    m_prevState = m_state;
    m_state = m_nextState;
    if (m_state == MMS_MENU || m_state == MMS_MISSION_END)
        PlayMusic();
    // Each change of page drops the typed line and the chat history, so a lobby starts with both
    // empty.
    m_chatLine.clear();
    m_chatText.clear();
    EnterState(m_state);
    TESSALY_LOG_INFO("Main menu page %s", StateName(m_state));
}

void GUIMainMenu::PlayMusic()
{
    Sound* music = FindMenuSound(kMusic);
    if (!music)
        return;
    // Load is asked for only when none has been started; a sound that is loading or loaded is left
    // as it is.
    if (music->GetLoadingState() == LS_NONE)
        music->Load();
    music->SetIdleTime(0.0f);
    music->SetKeepLoaded(true);
    // Started again only once it has stopped: every Play adds a voice.
    if (music->IsPlaying())
        return;
    music->Play(true);
}

void GUIMainMenu::EnterState(int32_t state)
{
    Game* game = Game::Instance();
    switch (state) {
    case MMS_INTRO: m_introState = 0; break;
    case MMS_MENU:
        MainPageReset();
        if (game)
            game->ResetPlayerSlots();
        break;
    case MMS_CREATE_GAME:
        Show(m_pages[3], kAppear);
        // In the survival modes the campaign row is disabled: the focus starts on the episodes.
        FocusElement(m_rows[game && game->IsSurvivalMode() ? 1 : 0].value, *this);
        if (NetworkManager* network = NetworkManager::Instance())
            network->UpdateGameDesc();
        break;
    case MMS_LOBBY:
        Show(m_pages[4], kAppear);
        m_forceStart = false;
        // Offline the first hero is written both as the local player type and into the local slot,
        // so that the two agree. In a network game CycleHero makes the choice instead.
        if (game && !game->IsNetworkGame()) {
            game->SetLocalPlayerType(kFirstHeroId);
            game->GetSlot(game->GetLocalSlotIndex()).creatureType = kFirstHeroId;
        } else if (game) {
            CycleHero(true);
        }
        break;
    case MMS_JOIN_GAME: Show(m_pages[5], kAppear); break;
    case MMS_OPTIONS:
        Show(m_pages[7], kAppear);
        m_options.Load();
        break;
    case MMS_MISSION_END:
        Show(m_pages[6], kAppear);
        FocusElement(FindElement(6, "MAIN_MENU"), *this);
        break;
    case MMS_CREDITS: m_creditsTime = 0.0f; break;
    case MMS_ENDING:
        if (NetworkManager* network = NetworkManager::Instance())
            network->UpdateGameDesc();
        m_endingTime = 0.0f;
        break;
    default: break;
    }
}

void GUIMainMenu::UpdateState()
{
    // The intro, the start of a game and the ending have no case here because their work is done
    // from DrawState.
    switch (m_state) {
    case MMS_MENU: MainPageUpdate(); break;
    case MMS_CREATE_GAME: SetupPageUpdate(); break;
    case MMS_LOBBY: LobbyPageUpdate(); break;
    case MMS_JOIN_GAME: JoinPageUpdate(); break;
    case MMS_OPTIONS: m_options.Update(*this); break;
    case MMS_MISSION_END: MissionEndPageUpdate(); break;
    case MMS_CREDITS: CreditsUpdate(); break;
    default: break;
    }
}

void GUIMainMenu::Draw()
{
    uint16_t width = 0;
    uint16_t height = 0;
    if (const IBackBufferSize* backBuffer = GetBackBufferSize())
        backBuffer->GetBackBufferSize(width, height);
    size = Vector2{float(width), float(height)};
    const Game* game = Game::Instance();
    if (!game || game->GetState() != GS_GAME) {
        // The children, among them the backdrop, are drawn first so that the page lies over them.
        GUIBase::Draw();
        // A page that wants the hero preview asks for it again in this draw.
        if (game && game->GetGUI())
            game->GetGUI()->SetHeroPreview(nullptr, 0.0f);
        // Set again because the children's drawing may have left other shaders active.
        if (ShaderManager* shaders = ShaderManager::Instance())
            shaders->SetBasicShaders(true, false, false);
        DrawState();
    }
    // Outside the check, so a popup also shows over a running game, and last, so it covers the
    // page.
    DrawPopup();
}

void GUIMainMenu::DrawState()
{
    switch (m_state) {
    case MMS_INTRO: IntroDraw(); break;
    case MMS_MENU: MainPageDraw(); break;
    case MMS_CREATE_GAME: DrawSetupPage(); break;
    case MMS_LOBBY: DrawLobbyPage(); break;
    case MMS_JOIN_GAME: DrawLobbyList(); break;
    case MMS_OPTIONS: m_options.Draw(); break;
    case MMS_START_GAME: StartGame(); break;
    case MMS_MISSION_END: DrawMissionEndPage(); break;
    case MMS_CREDITS: DrawCredits(); break;
    case MMS_ENDING: DrawEnding(); break;
    default: break;
    }
    if (m_state == MMS_MENU || m_state == MMS_JOIN_GAME || m_state == MMS_LOBBY)
        DrawOnlineNotice();
}

void GUIMainMenu::StartGame()
{
    // Reached from DrawState once the change to MMS_START_GAME is complete. Without a game the
    // state is left alone, and the next Draw tries again.
    Game* game = Game::Instance();
    if (!game)
        return;
    TESSALY_LOG_INFO("MMS_START_GAME");
    const MapListEntry map = game->GetCurrentMap();
    TESSALY_LOG_INFO("SetScene('%s')", map.name.c_str());
    game->SetSceneName(map.name.c_str());
    // Random picks have to be settled before loading starts below, which needs to know the actual
    // characters.
    game->ResolveRandomCharacters();
    // Asked for ahead of the load so that the loading screen can have its picture: a map named
    // "harbour" gives "gui/maps/harbour_loading.png". The result is not needed here.
    GetGUITexture(("gui/maps/" + map.name + "_loading.png").c_str());
    if (ResourceLoader* loader = ResourceLoader::Instance()) {
        const Application* application = Application::Instance();
        LoadingScreenSettings::ApplyMatchLoaderSettings(*loader, application ? application->GetProcessorCount() : 1u);
    }
    LoadingScreenSettings::MarkMatchResources();
    // In a network game the network manager starts the match; the state is changed directly only
    // in a local one.
    if (game->IsNetworkGame()) {
        if (NetworkManager* network = NetworkManager::Instance())
            network->StartGame();
    } else {
        game->ChangeState(GS_LOADING);
    }
    // Makes the mission end page current in advance, so that ShowPage finds the menu already in
    // that state after the match.
    m_state = MMS_MISSION_END;
}

// ---- The chat line ------------------------------------------------------------------------------

uint32_t GUIMainMenu::HandleInput(uint32_t code, uint32_t a, uint32_t b)
{
    // A disabled menu still passes these two queries to its widgets, but no other input. An answer
    // other than 0 means a widget has taken the input, and the chat line does not see it.
    if (enabled || code == GUIInput::HoverRefresh || code == GUIInput::OcclusionQuery)
        if (const uint32_t answer = GUIBase::HandleInput(code, a, b))
            return answer;
    if (code == GUIInput::KeyDown) {
        if (a != kMenuKeyReturn)
            return 0;
        // Return counts as handled on every page, but sends the line only on these two.
        // SendChatLine ignores an empty line, so clearing afterwards is right in both cases.
        if (m_state == MMS_LOBBY || m_state == MMS_MISSION_END) {
            SendChatLine();
            m_chatLine.clear();
        }
        return 1;
    }
    // Offline there is nobody to chat with: the keys typed are no chat line.
    const Game* game = Game::Instance();
    if (code != GUIInput::Character || !game || !game->IsNetworkGame())
        return 0;
    if (a == kCharBackspace) {
        if (!m_chatLine.empty())
            m_chatLine.pop_back();
    } else if (a == kCharTab) {
        // A tab becomes four spaces, cut at the limit: with two places left, two are added.
        m_chatLine += "    ";
        if (m_chatLine.size() > kMaxChatLine)
            m_chatLine.resize(kMaxChatLine);
    } else if (a == ' ' && m_chatLine.empty()) {
        // A line starts with its first word: Space on an empty line presses the lobby's focused button.
    } else if (a != '\n' && a != '\r' && m_chatLine.size() < kMaxChatLine) {
        // The character is converted to the font's encoding, where it may become nothing or
        // several bytes. It is added whole or not at all, so the limit never cuts one in half.
        const std::string typed = game->WideToFontText(std::u16string(1, char16_t(a)));
        if (!typed.empty() && typed.size() + m_chatLine.size() <= kMaxChatLine)
            m_chatLine += typed;
    }
    // Typed characters are reported as not handled even when they were added to the line.
    return 0;
}

void GUIMainMenu::AppendLobbyChat(const std::string& line)
{
    if (line.empty())
        return;
    // A peer's line: escaped, so that its line breaks and control bytes cannot forge log lines.
    TESSALY_LOG_DEBUG("Lobby chat: %s", Online::EscapedForLog(line).c_str());
    m_chatText += line;
    // Every entry ends with a line break, and a line that brings its own does not get a second
    // one.
    if (line.back() != '\n')
        m_chatText += '\n';
}

std::string GUIMainMenu::GetCampaignName(std::size_t index) const
{
    return index < m_campaignKeys.size() ? m_campaignKeys[index] : std::string();
}

void GUIMainMenu::SendChatLine()
{
    if (m_chatLine.empty() || m_chatLine[0] == '\n' || m_chatLine[0] == '\r')
        return;
    const Game* game = Game::Instance();
    const std::string name = game ? game->GetPlayerName() : std::string();
    // The name is cut to a fixed width in the chat font, so a long one leaves room for the words.
    // Name and text form one string, which is added to the local history and sent to the others as
    // it is, so their side needs no lookup of the sender.
    const std::string message = FitTextToWidth(GetChatFont(kChatFontSize), name, kChatNameWidth) + ": " + m_chatLine;
    m_chatText += message + "\n";
    if (NetworkManager* network = NetworkManager::Instance())
        network->SendChatMessage(message);
}

} // namespace Tessaly
