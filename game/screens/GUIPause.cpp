/*
 * Runs the pause screen and the controls page over it. The constructor takes both pages from the
 * main menu, Open shows the pause page and focuses the first button, and Draw does the rest each
 * frame: it updates the pages, handles input, writes the volumes into the sliders and draws.
 * Closing has two steps: Close starts the leave animation, and the Draw that finds it finished
 * calls CloseNow and takes the screen out of its parent. Whether the controls page is shown and
 * which slider is dragged are static state, and both hold back the pause page's ordinary input.
 */
#include "game/screens/GUIPause.h"

#include "engine/audio/SoundManager.h"
#include "engine/render/ShaderManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/Scriptable.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashInstancer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/FlashSlider.h"
#include "game/screens/ControlsList.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuInput.h"
#include "game/screens/MenuLabels.h"
#include "game/screens/MenuWidgets.h"
#include "game/screens/OptionsPage.h"
#include "game/session/Game.h"
#include "game/session/GamePhysics.h"
#include "game/settings/Config.h"
#include "platform/KeyCodes.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

using PeltaFramework::FlashButton;
using PeltaFramework::FlashInstancer;
using PeltaFramework::FlashSlider;

namespace Tessaly {

namespace {

constexpr int kPauseObject = 9;
constexpr int kControlsObject = 13;
constexpr int32_t kPauseFinished = GUIMainMenu::kAnimationFinished;
constexpr int32_t kSfxCategory = 0;
constexpr int32_t kMusicCategory = 1;

GUIMainMenu* PauseMainMenu()
{
    const Game* game = Game::Instance();
    return game && game->GetGUI() ? game->GetGUI()->GetMainMenu() : nullptr;
}

// True at the end of whichever animation ran last, so a caller that waits for the leaving one has
// to check currentState as well.
bool PauseAnimationEnded(const GUIPause::Page* page)
{
    return page && page->player.state == kPauseFinished;
}

void ShowPauseInstance(GUIPause::Page* page, int32_t instance)
{
    if (page)
        FlashInstancer::ShowInstance(instance, page);
}

float CategoryVolume(int32_t category)
{
    const SoundManager* sounds = SoundManager::Instance();
    return sounds ? sounds->CategoryVolume(category) : 0.0f;
}

// The volume the pointer points at along the slider, a hundredth ahead.
float PointedVolume(const GUIPause::Item& slider)
{
    // The rectangle is x, y, width, height. With x 200, width 200 and the pointer at 250 the
    // result is 0.25 plus the step; a width of 0 would divide by zero and answers 0 instead.
    const float* r = slider.screenRect;
    if (r[2] == 0.0f)
        return 0.0f;
    return std::clamp((PointerPosition().x - r[0]) / r[2] + GUIPause::kVolumeStep, 0.0f, 1.0f);
}

// The pointer within the slider's width, and from kSliderReach above its top to as far below its
// bottom (strictly); a negative width or height extends it left or up.
bool WithinReach(const GUIPause::Item& slider)
{
    const Vector2 pointer = PointerPosition();
    const float* r = slider.screenRect;
    const float left = std::min(r[0], r[0] + r[2]);
    const float right = std::max(r[0], r[0] + r[2]);
    const float top = std::min(r[1], r[1] + r[3]);
    const float bottom = std::max(r[1], r[1] + r[3]);
    return left <= pointer.x && pointer.x <= right && top - GUIPause::kSliderReach < pointer.y &&
           pointer.y < bottom + GUIPause::kSliderReach;
}

FlashButton* LabelPauseButton(GUIPause::Page* page, const char* name, const char* key)
{
    auto* button = page ? dynamic_cast<FlashButton*>(page->FindChild(name)) : nullptr;
    if (button && key) {
        button->text = key;
        button->localiseCaption = 1;
    }
    return button;
}

} // namespace

const char* const GUIPause::ControlsLabelKeys[22] = {
    "MUSIC_SLIDER_BTN", "SFX_SLIDER_BTN", "SHOOT_TXT",    "MELEE_TXT",      "AIM_TXT",       "CHWEAPON_TXT",
    "UPOWER_TXT",       "ROLL_TXT",       "RELOAD_TXT",   "GRENADE_TXT",    "MOVE_TXT",      "ZOOM_TXT_2",
    "SHOOT_TXT_2",      "UPOWER_TXT_2",   "GRENADE_TXT_2", "RELOAD_TXT_3",  "MOVE_TXT_2",    "CHWEAPON_TXT_3",
    "MELEE_TXT_3",      "ROLL_TXT_3",     "AIM_TXT_2",    "VCHAT_TXT_2"};
bool GUIPause::s_controlsShown = false;
// Not owned: it points into the pause page, so the destructor clears it before releasing that
// page.
GUIPause::Item* GUIPause::s_dragSlider = nullptr;

GUIPause::GUIPause(const char* name, const GUIMainMenu* menu) : GUIFullscreenRect(name)
{
    color = hoverColor = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    SetEnabled(true);
    if (menu) {
        m_pausePage = menu->NewPageObject(kPauseObject);
        m_controlsPage = menu->NewPageObject(kControlsObject);
    }
    SetLabelText(m_pausePage ? m_pausePage->FindChild("TITLE_TXT") : nullptr, "PAUSE", true);
    SetLabelText(m_controlsPage ? m_controlsPage->FindChild("TITLE_TXT") : nullptr, "Controls", true);
    const struct {
        const char* name;
        const char* key;
    } items[] = {{"CONTINUE", "Continue"},
                 {"CONTROLS", "Controls"},
                 {"SFX_SLIDER_BTN", nullptr},
                 {"MUSIC_SLIDER_BTN", nullptr},
                 {"EXIT", "Exit game"}};
    // The order of the table is the order of the list handed to NavigateList, and Open focuses its
    // first entry, CONTINUE when that button was found. Names without a matching button are left
    // out.
    for (const auto& item : items)
        if (FlashButton* button = LabelPauseButton(m_pausePage, item.name, item.key))
            m_items.push_back(button);
}

GUIPause::~GUIPause()
{
    s_dragSlider = nullptr;
    s_controlsShown = false;
    for (Page* page : {m_pausePage, m_controlsPage})
        if (page)
            page->Release();
}

void GUIPause::LabelControlsElements(Page* page)
{
    LabelElements(page, ControlsLabelKeys, std::size(ControlsLabelKeys));
}

// Accept calls this after LabelControlsElements: both name the two volume labels, and the text
// with the volume has to be written last. The texts are built when the page opens, so they do not
// follow changes made while it is up.
void GUIPause::ShowControlKeys(Page* page)
{
    const Config* config = Config::Instance();
    if (!page || !config)
        return;
    for (const ControlsRow& row : ControlsRows())
        if (auto* label = dynamic_cast<PeltaFramework::FlashLabel*>(page->FindChild(row.label)))
            SetLabelText(label, ControlsLabelText(row.label, GetMenuText(row.label), config->GetKeyBindings()), false);
    const std::pair<const char*, int32_t> volumes[] = {{"SFX_SLIDER_BTN", kSfxCategory}, {"MUSIC_SLIDER_BTN", kMusicCategory}};
    for (const auto& [key, category] : volumes)
        if (auto* label = dynamic_cast<PeltaFramework::FlashLabel*>(page->FindChild(key)))
            SetLabelText(label, ControlsVolumeText(GetMenuText(key), CategoryVolume(category)), false);
}

void GUIPause::Open()
{
    auto* sfx = dynamic_cast<FlashSlider*>(m_pausePage ? m_pausePage->FindChild("SFX_VOLUME_SLIDER") : nullptr);
    auto* music = dynamic_cast<FlashSlider*>(m_pausePage ? m_pausePage->FindChild("MUSIC_VOLUME_SLIDER") : nullptr);
    if (sfx)
        sfx->targetPosition = CategoryVolume(kSfxCategory);
    if (music)
        music->targetPosition = CategoryVolume(kMusicCategory);
    if (GUIMainMenu* menu = PauseMainMenu(); menu && !m_items.empty())
        FocusElement(m_items[0], *menu);
    ShowPauseInstance(m_pausePage, GUIMainMenu::kAppear);
    m_open[0] = 1;
    m_open[1] = 0;
}

// m_open stays set here: the screen still has to be drawn until the leave animation ends and Draw
// calls CloseNow.
void GUIPause::Close()
{
    ShowPauseInstance(m_pausePage, GUIMainMenu::kLeave);
    s_controlsShown = false;
}

// Skips the animation and clears the state at once, but does not detach the screen; Draw does that
// itself afterwards.
void GUIPause::CloseNow()
{
    m_open[0] = 0;
    m_open[1] = 0;
    s_controlsShown = false;
    s_dragSlider = nullptr;
}

void GUIPause::Resume()
{
    if (Game* game = Game::Instance())
        game->SetPausedValue(SValue(false), 0);
}

void GUIPause::Draw()
{
    GUIMainMenu* menu = PauseMainMenu();
    const uint32_t step = ClampedFrameTime();
    for (Page* page : {m_pausePage, m_controlsPage})
        if (page)
            page->Update(step);
    LabelControlsElements(m_pausePage);
    if (menu)
        menu->Update();
    auto* sfx = dynamic_cast<FlashSlider*>(m_pausePage ? m_pausePage->FindChild("SFX_VOLUME_SLIDER") : nullptr);
    auto* music = dynamic_cast<FlashSlider*>(m_pausePage ? m_pausePage->FindChild("MUSIC_VOLUME_SLIDER") : nullptr);
    // Runs before the input below, so releasing the button ends the drag and gives the page its
    // input back in the same frame.
    if (!LeftButtonHeld())
        s_dragSlider = nullptr;
    const bool showing = m_pausePage && m_pausePage->currentState == GUIMainMenu::kAppear;
    // The pause page takes input while it is in its appear state with no popup or controls page
    // above it. A drag replaces the page input, so keys cannot move the focus meanwhile. The
    // sliders are then set from the stored volumes, which lets them follow key steps as well.
    if (menu && showing && menu->GetPopup() == GUIMainMenu::kPopupNone && !s_controlsShown) {
        if (!s_dragSlider)
            HandlePageInput(*menu, sfx, music);
        else
            DragSlider();
        if (sfx)
            sfx->targetPosition = CategoryVolume(kSfxCategory);
        if (music)
            music->targetPosition = CategoryVolume(kMusicCategory);
    }
    GUIMainMenu::SetPlacement(absoluteScale, absolutePosition);
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    GUIMainMenu::DrawObject(m_pausePage);
    if (s_controlsShown)
        DrawControlsPage();
    // The leave state also holds while the page is still moving out, so the end of the animation
    // is tested too.
    const bool closed = m_pausePage && m_pausePage->currentState == GUIMainMenu::kLeave && PauseAnimationEnded(m_pausePage);
    if (!closed) {
        if (menu)
            menu->Draw();
        return;
    }
    CloseNow();
    if (GUIBase* parent = GetParent())
        parent->RemoveChild(this);
}

void GUIPause::HandlePageInput(GUIMainMenu& menu, FlashSlider* sfx, FlashSlider* music)
{
    NavigateList(menu, m_items);
    // Escape and accept wait for the appear animation to finish; slider clicks and volume keys do
    // not.
    if (KeyWentDown(platform::KEY_ESCAPE) && PauseAnimationEnded(m_pausePage))
        Resume();
    // The reach extends above and below a slider, so two sliders may claim the same click; the
    // first in the table wins and the loop stops.
    if (LeftButtonWentDown()) {
        const struct {
            FlashSlider* slider;
            int32_t category;
        } sliders[] = {{sfx, kSfxCategory}, {music, kMusicCategory}};
        for (const auto& s : sliders)
            if (s.slider && WithinReach(*s.slider)) {
                s_dragSlider = s.slider;
                SetSoundVolumeValue(PointedVolume(*s.slider), s.category);
                break;
            }
    }
    if (AcceptPressed(menu) && PauseAnimationEnded(m_pausePage))
        Accept(menu);
    const char* focus = menu.m_focus ? menu.m_focus->name.c_str() : "";
    // The std::string operand makes this a comparison of text; two plain char pointers would
    // compare addresses.
    const int32_t category = focus == std::string("SFX_SLIDER_BTN") ? kSfxCategory : focus == std::string("MUSIC_SLIDER_BTN") ? kMusicCategory : -1;
    if (category < 0)
        return;
    if (LeftPressed(true))
        SetSoundVolumeValue(CategoryVolume(category) - kVolumeStep, category);
    if (RightPressed(true))
        SetSoundVolumeValue(CategoryVolume(category) + kVolumeStep, category);
}

// Acts on the focused item by name; the two volume buttons match no branch and do nothing. Leaving
// the game goes through a popup, which is handed PauseExitConfirmed as its callback.
void GUIPause::Accept(GUIMainMenu& menu)
{
    const std::string focus = menu.m_focus ? menu.m_focus->name : "";
    if (focus == "CONTINUE") {
        Resume();
    } else if (focus == "CONTROLS") {
        s_controlsShown = true;
        ShowPauseInstance(m_controlsPage, GUIMainMenu::kAppear);
        LabelControlsElements(m_controlsPage);
        ShowControlKeys(m_controlsPage);
    } else if (focus == "EXIT") {
        menu.ShowPopup("Exit_Ask", 3, &GUIPause::PauseExitConfirmed, nullptr);
    }
}

// There is no reach test here, so a drag goes on when the pointer leaves the band, and
// PointedVolume holds the value within 0 to 1. The caller must have s_dragSlider set, as Draw
// does.
void GUIPause::DragSlider()
{
    if (!LeftButtonHeld())
        return;
    const int32_t category = s_dragSlider->name == "SFX_VOLUME_SLIDER" ? kSfxCategory : kMusicCategory;
    SetSoundVolumeValue(PointedVolume(*s_dragSlider), category);
}

void GUIPause::DrawControlsPage()
{
    if (!m_controlsPage)
        return;
    // The state test keeps a second press from starting the leave animation again. s_controlsShown
    // stays true until that animation has finished, so the pause page takes no input before then.
    if (BackPressed() && m_controlsPage->currentState != GUIMainMenu::kLeave)
        ShowPauseInstance(m_controlsPage, GUIMainMenu::kLeave);
    GUIMainMenu::DrawObject(m_controlsPage);
    if (m_controlsPage->currentState == GUIMainMenu::kLeave && PauseAnimationEnded(m_controlsPage))
        s_controlsShown = false;
}

// Finds the screen through Game, as it is given no instance; a pause screen found this way means
// game and gui are set too. Outside network games the stored pause flag, the physics pause and the
// time factor are undone first. Then the page starts to leave and the game quits to the main menu,
// which happens even when no pause screen is open.
void GUIPause::PauseExitConfirmed()
{
    Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    GUIPause* pause = gui ? gui->GetPauseScreen() : nullptr;
    if (pause && pause->IsOpen()) {
        if (!game->IsNetworkGame()) {
            game->StorePaused(false);
            GamePhysics::SetPaused(false);
            if (Application* application = Application::Instance())
                application->SetTimeFactor(gui->GetSavedTimeFactor());
        }
        pause->Close();
    }
    if (!game)
        return;
    game->SetPausedValue(SValue(false), 0);
    game->QuitToMainMenu();
}

} // namespace Tessaly
