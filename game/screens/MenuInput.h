// The focus, navigation and input tests every menu page shares (the main menu's pages and the
// pause screen). Elements are sprite items: buttons (with states 0 normal, 1 disabled,
// 2 highlighted, 3 pressed) and sliders take the focus; an element's screen rectangle is the one
// written by its last draw, a negative width or height extending it left or up. Input is the input
// plug-in's state of this frame: keys by virtual-key code, the left mouse button, the pointer, and
// the first game pad only (its buttons this frame and the frame before). Main thread.
#pragma once
#include <cstdint>
#include <vector>

namespace PeltaFramework {
class FlashContainer;
class FlashItem;
} // namespace PeltaFramework

// The focused element of one menu screen; the main menu and the pause screen each hold one.
class MenuFocus {
public:
    // Not owned; null when nothing has the focus.
    PeltaFramework::FlashItem* m_focus = nullptr;
};

// The application's frame time in whole milliseconds, at most 16: what menu animations advance by.
uint32_t ClampedFrameTime();

// Focuses a button or slider, or null (any other element changes nothing). The button that had the
// focus returns to normal; a newly focused button is highlighted and plays the hover sound (also
// when it had the focus already); a slider or null takes the focus silently.
void FocusElement(PeltaFramework::FlashItem* element, MenuFocus& menu);
// Buttons only: highlighted when on, else normal.
void SetHighlighted(PeltaFramework::FlashItem* button, bool on);
// Buttons only: a disabled button becomes normal when enabled; any other state becomes disabled
// when not. Enabling leaves the other states as they are.
void EnableButton(PeltaFramework::FlashItem* button, bool enabled);
// Shows or hides an element (a button keeps its state); nothing for null.
void ShowElement(PeltaFramework::FlashItem* element, bool shown);
// Buttons only, when not pressed already: pressed, with the click sound unless silent.
void ClickButton(PeltaFramework::FlashItem* button, bool silent);
// A button in the highlighted state.
bool IsHighlighted(const PeltaFramework::FlashItem* element);
// The left mouse button went down (or double-clicked) this frame with the pointer strictly inside
// the element, which is not a disabled button.
bool IsClicked(const PeltaFramework::FlashItem* element);
// Focuses the element when it is not the focus, not a disabled button, and the pointer is strictly
// inside it and moved this frame (or the left button went down): a resting pointer takes no focus.
void HoverFocus(PeltaFramework::FlashItem* element, MenuFocus& menu);
// True while a page shows its appear animation (instance 0); once that has finished the page
// shows its idle loop (instance 1). False for null and any other instance.
bool IsPlayingIntro(PeltaFramework::FlashContainer* page);
// Once a frame on a page's list: the focus joins the list (its first element), moves up and down
// it without wrapping and without crossing a disabled button, and follows the pointer onto any
// element of the list that is not a disabled button when the pointer moved this frame (or the left
// button went down there): the keys move the focus away from a resting pointer. A list that stands
// in a row (`row`) moves with Left and Right as well, Left as Up.
void NavigateList(MenuFocus& menu, const std::vector<PeltaFramework::FlashItem*>& list, bool row = false);

// The left mouse button went down this frame; is held down.
bool LeftButtonWentDown();
bool LeftButtonHeld();
// The key went down this frame.
bool KeyWentDown(uint32_t key);

// A button of the mask on the first pad went down this frame (clear in the frame before).
bool PadPressed(uint16_t mask);
// Return or Space went down; or the left mouse button went up inside the focus (the rectangle
// taken as extending right and down); or the pad's A or Start was released.
bool AcceptPressed(const MenuFocus& menu);
// Escape went down, or the pad's B or Back was pressed.
bool BackPressed();
// The arrow went down, or the pad's direction was pressed.
bool UpPressed();
bool DownPressed();
// With held, the arrow is held or the pad's direction is down this frame.
bool LeftPressed(bool held);
bool RightPressed(bool held);
