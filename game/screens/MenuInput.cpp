/*
 * Turns this frame's key, mouse and pad state into menu actions and moves the focus of a menu
 * screen. Small helpers read the raw state and answer 0 or false without input or pad, so the
 * tests built on them need no checks of their own. A page calls NavigateList once a frame; it
 * applies the keys first and the pointer second, and its focus changes go through FocusElement.
 * The focus lives in the caller's MenuFocus, so nothing is kept here between frames.
 */
#include "game/screens/MenuInput.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/KeyState.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashSlider.h"
#include "game/screens/MenuWidgets.h"
#include "platform/GamePad.h"
#include "platform/KeyCodes.h"

#include <algorithm>

using PeltaFramework::FlashButton;
using PeltaFramework::FlashContainer;
using PeltaFramework::FlashInstancer;
using PeltaFramework::FlashItem;
using PeltaFramework::FlashSlider;
using namespace Tessaly;

namespace {

// A menu page keeps real time down to 10 frames a second, so that its appearance (the time it
// ignores keys) lasts as long at any frame rate; a longer stall still advances it by 0.1 s only.
constexpr int64_t kLongestFrameMs = 100;
// A button reports one state at a time, so highlighting a disabled one would end its being
// disabled; StepFocus, HoverFocus and the pointer part of NavigateList test for that first.
enum ButtonState : int32_t { kButtonNormal = 0, kButtonDisabled = 1, kButtonHighlighted = 2, kButtonPressed = 3 };
// Instances of a page object.
constexpr int32_t kPageAppear = 0;
constexpr int32_t kPageIdle = 1;
constexpr int32_t kPlayerPlaying = 2;
constexpr int32_t kPlayerFinished = 4;
constexpr int kMenuPad = 0;
// The state byte's bit of a double click this frame.
constexpr uint8_t kDoubleClicked = 0x08;

FlashButton* AsButton(FlashItem* element)
{
    return dynamic_cast<FlashButton*>(element);
}

const FlashButton* AsButton(const FlashItem* element)
{
    return dynamic_cast<const FlashButton*>(element);
}

// Null and elements that are not buttons count as not disabled, so a caller that dereferences the
// element afterwards needs its own null test.
bool IsDisabledButton(const FlashItem* element)
{
    const FlashButton* button = AsButton(element);
    return button && button->GetState() == kButtonDisabled;
}

// start < value < start + span, or start + span < value < start for a negative span.
bool StrictlyWithin(float value, float start, float span)
{
    // Both ends are excluded and a span of 0 holds nothing. With start 100 and span -30 the value
    // must lie between 70 and 100, so 85 is inside and 100 is not.
    return span >= 0.0f ? start < value && value < start + span : start + span < value && value < start;
}

bool PointerInside(const FlashItem& element)
{
    const Tessaly::Vector2 pointer = PointerPosition();
    const float* r = element.screenRect;
    return StrictlyWithin(pointer.x, r[0], r[2]) && StrictlyWithin(pointer.y, r[1], r[3]);
}

uint8_t KeyByte(uint32_t key)
{
    const Input* input = Input::Instance();
    return input ? input->GetKeyState(key) : 0;
}

uint8_t LeftButtonState()
{
    Input* input = Input::Instance();
    return input ? *input->GetDeviceByte(Input::MOUSE_LEFT) : 0;
}

// The pointer moved this frame or the left button went down: only then does the pointer take the
// focus, so that a pointer resting over an element leaves the focus to the keys.
bool PointerActed()
{
    const Input* input = Input::Instance();
    return input && (input->PointerMovedThisFrame() || (LeftButtonState() & KeyState::kPressed) != 0);
}

// The first pad's buttons this frame and the frame before; false when it is not connected.
bool MenuPad(uint16_t& now, uint16_t& before)
{
    const Input* input = Input::Instance();
    // On false the outputs stay untouched, hence callers evaluate this first and read the masks
    // after it.
    if (!input || !input->IsPadConnected(kMenuPad))
        return false;
    now = input->GetPad(kMenuPad).current.buttons;
    before = input->GetPad(kMenuPad).previous.buttons;
    return true;
}

} // namespace

bool KeyWentDown(uint32_t key)
{
    return (KeyByte(key) & KeyState::kPressed) != 0;
}

bool LeftButtonWentDown()
{
    return (LeftButtonState() & KeyState::kPressed) != 0;
}

bool LeftButtonHeld()
{
    return (LeftButtonState() & KeyState::kHeld) != 0;
}

bool PadPressed(uint16_t mask)
{
    uint16_t now = 0;
    uint16_t before = 0;
    // The mask counts as one button: for mask 3, going from 1 to 3 is no new press, because a
    // masked button was already down. PadReleased mirrors this, so 3 to 1 is no release but 1 to 0
    // is.
    return MenuPad(now, before) && (now & mask) && !(before & mask);
}

namespace {

bool PadReleased(uint16_t mask)
{
    uint16_t now = 0;
    uint16_t before = 0;
    return MenuPad(now, before) && !(now & mask) && (before & mask);
}

bool PadDown(uint16_t mask)
{
    uint16_t now = 0;
    uint16_t before = 0;
    return MenuPad(now, before) && (now & mask);
}

bool DirectionPressed(uint32_t key, uint16_t padMask, bool held)
{
    if (held)
        return (KeyByte(key) & KeyState::kHeld) != 0 || PadDown(padMask);
    return KeyWentDown(key) || PadPressed(padMask);
}

// Moves the focus one step along the list unless the step leaves it or lands on a disabled button.
void StepFocus(MenuFocus& menu, const std::vector<FlashItem*>& list, std::ptrdiff_t at, std::ptrdiff_t step)
{
    // The index is signed so that a step up from 0 gives -1 and fails the range test instead of
    // wrapping to a huge value.
    const std::ptrdiff_t to = at + step;
    if (to < 0 || to >= std::ptrdiff_t(list.size()) || IsDisabledButton(list[std::size_t(to)]))
        return;
    FocusElement(list[std::size_t(to)], menu);
}

} // namespace

uint32_t ClampedFrameTime()
{
    const Application* app = Application::Instance();
    const int64_t ms = app ? app->GetTickDelta() : 0;
    // A negative delta must become 0 before the cast, which would turn it into a huge step. A
    // stall of 250 ms gives 100.
    return uint32_t(std::clamp<int64_t>(ms, 0, kLongestFrameMs));
}

void FocusElement(FlashItem* element, MenuFocus& menu)
{
    FlashButton* button = AsButton(element);
    if (element && !button && !dynamic_cast<FlashSlider*>(element))
        return;
    // The old button is reset before the new one is highlighted. When both are the same button,
    // the reverse order would leave the focused button normal.
    if (FlashButton* focused = AsButton(menu.m_focus))
        focused->SetState(kButtonNormal);
    menu.m_focus = element;
    if (button) {
        button->SetState(kButtonHighlighted);
        PlayMenuSound(kMenuHoverSound);
    }
}

void SetHighlighted(FlashItem* element, bool on)
{
    if (FlashButton* button = AsButton(element))
        button->SetState(on ? kButtonHighlighted : kButtonNormal);
}

void EnableButton(FlashItem* element, bool enabled)
{
    FlashButton* button = AsButton(element);
    if (!button)
        return;
    // The state is written just on a real change, so enabling a button every frame, as
    // UpdateSpinnerRow does, leaves a highlight or a press alone.
    if (enabled && button->GetState() == kButtonDisabled)
        button->SetState(kButtonNormal);
    else if (!enabled && button->GetState() != kButtonDisabled)
        button->SetState(kButtonDisabled);
}

void ShowElement(FlashItem* element, bool shown)
{
    if (element && element->SetShown(shown))
        element->visible = shown ? 1 : 0;
}

void ClickButton(FlashItem* element, bool silent)
{
    FlashButton* button = AsButton(element);
    // A button still pressed is skipped, so a repeated call does not replay the sound. A disabled
    // one is not held back, so that test is the caller's.
    if (!button || button->GetState() == kButtonPressed)
        return;
    button->SetState(kButtonPressed);
    if (!silent)
        PlayMenuSound(kMenuClickSound);
}

bool IsHighlighted(const FlashItem* element)
{
    const FlashButton* button = AsButton(element);
    return button && button->GetState() == kButtonHighlighted;
}

bool IsClicked(const FlashItem* element)
{
    if (!element || (LeftButtonState() & (KeyState::kPressed | kDoubleClicked)) == 0)
        return false;
    return !IsDisabledButton(element) && PointerInside(*element);
}

void HoverFocus(FlashItem* element, MenuFocus& menu)
{
    // The current focus is skipped because FocusElement would replay the hover sound and turn a
    // pressed button back to highlighted whenever the pointer moved inside it.
    if (element && element != menu.m_focus && !IsDisabledButton(element) && PointerInside(*element) && PointerActed())
        FocusElement(element, menu);
}

bool IsPlayingIntro(FlashContainer* page)
{
    if (!page || page->currentState != kPageAppear)
        return false;
    if (page->player.state == kPlayerPlaying)
        return true;
    // The call that starts the idle loop also answers false, so the page takes input in that same
    // frame. Other player states answer false and switch nothing.
    if (page->player.state == kPlayerFinished)
        FlashInstancer::ShowInstance(kPageIdle, page);
    return false;
}

void NavigateList(MenuFocus& menu, const std::vector<FlashItem*>& list, bool row)
{
    auto found = std::find(list.begin(), list.end(), menu.m_focus);
    // A focus outside the list restarts at the first element, and the keys below still count in
    // this frame: Down with no focus ends on the second element if that one is not disabled.
    if (!list.empty() && found == list.end()) {
        FocusElement(list.front(), menu);
        found = list.begin();
    }
    const std::ptrdiff_t at = found - list.begin();
    if (found != list.end()) {
        if (UpPressed() || (row && LeftPressed(false)))
            StepFocus(menu, list, at, -1);
        else if (DownPressed() || (row && RightPressed(false)))
            StepFocus(menu, list, at, 1);
    }
    // The pointer comes after the keys, so when both act in one frame the pointer decides. Where
    // elements overlap, the earlier one in the list wins. The list must hold no null, since its
    // elements are dereferenced here.
    if (!PointerActed())
        return;
    for (FlashItem* element : list)
        if (element != menu.m_focus && !IsDisabledButton(element) && PointerInside(*element)) {
            FocusElement(element, menu);
            return;
        }
}

bool AcceptPressed(const MenuFocus& menu)
{
    if (KeyWentDown(platform::KEY_RETURN) || KeyWentDown(platform::KEY_SPACE))
        return true;
    if ((LeftButtonState() & KeyState::kReleased) && menu.m_focus) {
        const Tessaly::Vector2 pointer = PointerPosition();
        const float* r = menu.m_focus->screenRect;
        if (r[0] < pointer.x && pointer.x < r[0] + r[2] && r[1] < pointer.y && pointer.y < r[1] + r[3])
            return true;
    }
    return PadReleased(platform::PAD_A) || PadReleased(platform::PAD_START);
}

bool BackPressed()
{
    return KeyWentDown(platform::KEY_ESCAPE) || PadPressed(platform::PAD_B) || PadPressed(platform::PAD_BACK);
}

bool UpPressed()
{
    return DirectionPressed(platform::KEY_UP, platform::PAD_DPAD_UP, false);
}

bool DownPressed()
{
    return DirectionPressed(platform::KEY_DOWN, platform::PAD_DPAD_DOWN, false);
}

bool LeftPressed(bool held)
{
    return DirectionPressed(platform::KEY_LEFT, platform::PAD_DPAD_LEFT, held);
}

bool RightPressed(bool held)
{
    return DirectionPressed(platform::KEY_RIGHT, platform::PAD_DPAD_RIGHT, held);
}
