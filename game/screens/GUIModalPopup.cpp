/*
 * Runs a centred dialog over a darkened screen, with its opening and closing advanced by its own
 * drawing. userValue is the shared state: kOpen keeps the popup fading in, and a pressed button
 * replaces it with its own id, which starts the fade-out and tells onConfirm which button it was.
 */
#include "game/screens/GUIModalPopup.h"

#include "game/screens/GUIMenuButton.h"
#include "game/screens/GUIMenuText.h"

namespace Tessaly {

namespace {

constexpr float kFadeIn = 0.08f;
constexpr float kFadeOut = 0.2f;
constexpr float kClosedAlpha = 0.01f;
constexpr const char* kPanelPicture = "gui/ingame/Pause_menu.png";
// Pad buttons B and Back.
constexpr uint32_t kPadDismiss = 0x2020;
constexpr uint32_t kNotAPopupButton = 64;

} // namespace

GUIModalPopup::GUIModalPopup(const char* name, const char* title) : GUIFullscreenRect(name), title(title ? title : "")
{
    alpha = 0.0f;
    color = hoverColor = {0.0f, 0.0f, 0.0f, 0.8f};
    enabled = true;
    panel_ = new GUIRect("");
    panel_->position = {0.0f, 0.0f};
    panel_->anchor = 0x22;
    panel_->pivot = {0.5f, 0.5f};
    panel_->size = {-1.0f, -1.0f};
    panel_->color = panel_->hoverColor = {1.0f, 1.0f, 1.0f, 1.0f};
    AssignTextureRef(GetGUITexture(kPanelPicture), panelTexture_);
    panel_->texture = panelTexture_.Get();
    panel_->enabled = true;
    AddChild(panel_);
    CreateMenuText(panel_, this->title.c_str());
    okButton_ = CreatePopupButton(panel_, 0, 0.0f, "OK");
    okButton_->padButtons = kPadDismiss;
    userValue = kOpen;
}

// Moves one step per draw, so the pace follows the frame rate: alpha opens as 0.08, 0.1536 and so
// on towards 1, and closing from 1 drops below 0.01 on the 21st step.
bool GUIModalPopup::Fade()
{
    if (userValue == kOpen) {
        alpha += (1.0f - alpha) * kFadeIn;
        return true;
    }
    alpha -= alpha * kFadeOut;
    if (alpha >= kClosedAlpha)
        return true;
    if (GUIBase* parent = GetParent())
        parent->RemoveChild(this);
    if (onConfirm)
        onConfirm(*this);
    // Read after the callback, so onConfirm must not delete the popup itself; once deleted here,
    // false keeps Draw from touching any member.
    if (deleteWhenClosed)
        delete this;
    return false;
}

void GUIModalPopup::Draw()
{
    if (!Fade())
        return;
    panel_->texture = panelTexture_.Get();
    GUIRect::Draw();
    BringToFront(this);
}

uint32_t GUIModalPopup::HandleInput(uint32_t code, uint32_t a, uint32_t b)
{
    const uint32_t r = GUIRect::HandleInput(code, a, b);
    // A move nobody took still counts as taken while the pointer is over the popup.
    if (r == 0 && code == GUIInput::MouseMove)
        return hover ? 1u : 0u;
    return r;
}

GUIMenuButton* CreatePopupButton(GUIBase* parent, int32_t id, float x, const char* caption)
{
    GUIMenuButton* button = CreateMenuButton(parent, id, x, caption, -1.0f, 32.0f);
    button->anchor = 0x12;
    button->pivot = {0.5f, 0.5f};
    button->captionAlignment = 0x22;
    button->color = button->hoverColor = button->pressedColor = {0.0f, 0.0f, 0.0f, 0.0f};
    button->onPress = &PopupButtonPressed;
    button->size.x += 5.0f;
    button->size.y += 5.0f;
    return button;
}

uint32_t PopupButtonPressed(GUIMenuButton& button)
{
    GUIBase* parent = button.GetParent();
    // The popup is expected exactly two levels up: button, panel, popup.
    auto* popup = dynamic_cast<GUIModalPopup*>(parent ? parent->GetParent() : nullptr);
    if (!popup)
        return kNotAPopupButton;
    popup->userValue = button.userValue;
    return 1;
}

} // namespace Tessaly
