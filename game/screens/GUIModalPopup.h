// The game's modal popup ("GUIModalPopup"): a dark veil over the whole screen that fades in,
// with a centred panel (the pause-menu picture), its title and an "OK" button that the left
// mouse button, Enter, Space, A, Start, B and Back press. Its answer (the user value) is -1 while
// it is open, else the id of the button pressed; once answered it fades out, leaves its parent
// below an alpha of 0.01 and then runs `onConfirm` once (and, with deleteWhenClosed, destroys
// itself). Pointer moves over it stop at it. Main thread.
#pragma once
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GUITextures.h"

#include <functional>
#include <string>

namespace Tessaly {

class GUIMenuButton;

class GUIModalPopup : public GUIFullscreenRect {
public:
    // The answer of an open popup.
    static constexpr int64_t kOpen = -1;

    GUIModalPopup(const char* name, const char* title);

    // Fades in while open and out once answered (see above), then draws as a rectangle and
    // comes to the front with its parent chain.
    void Draw() override;
    // The rectangle's answer; a pointer move that nothing took answers the hover state.
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override;

    int64_t GetAnswer() const { return userValue; }
    GUIRect* GetPanel() const { return panel_; }
    GUIMenuButton* GetOkButton() const { return okButton_; }

    std::string title;
    bool deleteWhenClosed = false;
    std::function<void(GUIModalPopup&)> onConfirm;

private:
    // False when the popup has left the tree (and may be destroyed): nothing more is drawn.
    bool Fade();

    GUIRect* panel_ = nullptr;
    GUIMenuButton* okButton_ = nullptr;
    // The panel's picture, found again by name when it was deleted.
    TextureRef panelTexture_;
};

// CreateMenuButton(parent, id, x, caption, -1, 32) made a popup button: anchored at the parent's
// top middle, transparent in every state, grown by 5 each way, pressing it answers its popup
// (PopupButtonPressed).
GUIMenuButton* CreatePopupButton(GUIBase* parent, int32_t id, float x, const char* caption);
// The button's id becomes the answer of its grandparent popup: 1. A button whose grandparent is
// not a popup answers 64 and writes nothing.
uint32_t PopupButtonPressed(GUIMenuButton& button);

} // namespace Tessaly
