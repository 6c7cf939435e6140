// The game's text button ("GUIMenuButton"): a GUIButton whose caption colour and texture follow
// its highlight (pointer over it) or selection (set by pages), whose caption font is the menu
// font made for its on-screen scale, whose width can follow the caption, which plays a hover and
// a click sound, and which the keyboard and game pads can press:
// - a pad button of its pad mask clicks it wherever the pointer is (the pointer is moved to its
//   centre in the widget tree first);
// - Enter, Space, the pad's A and Start press and release the left mouse button at the pointer.
// Every menu button sees every key, so one time stamp shared by all of them lets one key make one
// synthetic click: after a synthetic click no menu button makes another for 0.016 s.
//
// NavigateMenuButtons moves the pointer to the menu button nearest to a direction. Main thread.
#pragma once
#include "engine/audio/Sound.h"
#include "engine/gui/GUIButton.h"
#include "engine/resource/ResourceRef.h"

#include <functional>
#include <vector>

namespace Tessaly {

class GUIMenuButton : public GUIButton {
public:
    // Answers the event that ran it (0 = not taken).
    using Callback = std::function<uint32_t(GUIMenuButton&)>;

    explicit GUIMenuButton(const char* name);

    // Colours, font and auto width, then the layout.
    void Update() override;
    // The navigation query, pad buttons and confirm keys, then the GUIButton's handling.
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override;
    // Left button only: the click sound, then the callback's answer. A callback that is not set,
    // another mouse button or an input-transparent button answers 64: taken, nothing done.
    uint32_t OnPress(int32_t x, int32_t y, uint32_t button) override;
    uint32_t OnClick(int32_t x, int32_t y, uint32_t button) override;
    uint32_t OnDoubleClick(int32_t x, int32_t y, uint32_t button) override;
    // Highlighted while enabled, not input transparent and under the pointer; the hover sound.
    void OnMouseEnter() override;
    void OnMouseLeave() override;

    // The absolute centre in pixels.
    Vector2 Centre() const;

    // Not owned.
    BaseTexture* normalTexture = nullptr;
    BaseTexture* highlightTexture = nullptr;
    Vector4 normalTextColor{0.68f, 0.68f, 0.68f, 1.0f};
    Vector4 highlightTextColor{1.0f, 1.0f, 0.6f, 1.0f};
    // The absolute vertical scale the font was last made for.
    float fontScale = 0.0f;
    // The caption's size at scale 1.
    float fontSize = 16.0f;
    // The width follows the caption (when there is no texture).
    bool autoWidth = true;
    // The pointer is over the button.
    bool highlighted = false;
    // Shown highlighted whatever the pointer does.
    bool selected = false;
    // Pad buttons that click the button.
    uint32_t padButtons = 0;
    ResourceRef<Sound> hoverSound;
    ResourceRef<Sound> clickSound;
    // Left button released over the button after pressing it there.
    Callback onClick;
    Callback onDoubleClick;
    // Left button pressed over the button.
    Callback onPress;

private:
    uint32_t RunCallback(const Callback& callback, uint32_t button);
    // Step 1 of the input: joins the navigation query in progress when it qualifies.
    void OfferForNavigation();
    // Pad buttons of the mask and the confirm keys; true when the event was a pad click of
    // this button (then nothing else handles it here).
    bool SynthesiseClick(uint32_t code, uint32_t a, uint32_t b);
};

// The input code of the navigation query: every menu button offered it that is enabled, visible,
// not under the pointer, within the query's cone and reachable at the pointer joins the query's
// candidates. Only NavigateMenuButtons sends it (the query itself cannot travel in 32 bits).
inline constexpr uint32_t kNavigationQuery = 256;

// Moves the pointer (the window's and the input plug-in's, at once) to the centre of the menu
// button that lies best in `direction` (a unit vector) from the pointer: of those within a cone of
// cosine 0.25 the one of the smallest (2 - (c + 1) / 2) x distance x 32, c the cosine, the first of
// equal scores. Nothing moves when no button qualifies.
void NavigateMenuButtons(const Vector2& direction);

// A menu button named "" at (x, 180), user value `id`, the caption centred, anchored left and
// middle, size (width, height), pivot in its middle, white in every state, font size 32; added to
// `parent`.
GUIMenuButton* CreateMenuButton(GUIBase* parent, int32_t id, float x, const char* caption, float width, float height);

} // namespace Tessaly
