// A button: five state timelines (0 normal, the fallback of every other state; 1 disabled;
// 2 highlighted; 3 pressed, which returns to the state asked before once its timeline ends; 4 a
// one-shot state that returns to 0), each with its own placement and hit rectangle, and an
// optional caption it writes into the labels its timeline shows just before it draws. Screens
// request states; the button reports them to its listener (0x1102, 0x1103).
#pragma once
#include "game/pelta/FlashItem.h"

namespace PeltaFramework {

class AnimFL2;

class FlashButton : public FlashItem {
public:
    static constexpr int kStates = 5;

    FlashButton() : FlashItem(BUTTON) {}

    // Shows the first state with a timeline in the request's fallback order (r = 1: 1, 0;
    // r = 2: 2, 3, 4, 0; r = 3: 3, 0; r = 4: 4, 0; r = 0: 0), restarting it, and sends 0x1102 with
    // the user value. A request of 3 remembers the state requested before it. Any other r, or no
    // timeline in the order, keeps the shown state.
    void SetState(int32_t requested);
    // The requested state.
    int32_t GetState() const { return requestedState; }
    // Requests 0 when `value` is true, 1 when false; true.
    bool SetEnabled(bool value) override;
    // A finished state 3 goes back to the state asked before it, a finished 4 to 0; then the
    // player advances, with 0x1103 when it finished just now.
    void Update(uint32_t elapsedMs) override;
    // Writes the caption into the labels of the player's timeline (with or without a context),
    // places the button, sets its screen rectangle from the shown state's hit rectangle and draws
    // the timeline. Nothing when not visible.
    void Draw(Manager* context, const Transform& t) override;
    // Every field but the value index (0) and the first-value flag (1); timelines shared.
    FlashItem* Clone() const override;
    // Display indices become the sprite's timelines; hit rectangles are placed (see the .cpp);
    // then SetState(0).
    void Link(SpriteFL2& sprite) override;

    // Restarts the state-0 timeline and takes its bounds; the screen rectangle stays where the
    // last draw put it. States are kept and nothing is sent. Nothing without timelines.
    static void Restart(FlashButton* button);
    // Every label shown by `animation`, directly, through nested timelines or through the
    // timelines of the items it shows, gets `caption` as its text (not localised) and, when
    // `fontSize` is not 0, that font size. Labels are told by class, never by type number.
    static void SetCaptionInLabels(AnimFL2* animation, const std::string& caption, int32_t fontSize);

    Transform transforms[kStates];
    Rect hitRects[kStates] = {};
    // Set by screens; its address travels with 0x1102.
    int32_t userValue = 0;
    // Timeline indices read from the file (-1 none), used until Link.
    int16_t displayIndices[kStates] = {-1, -1, -1, -1, -1};
    // Shared with the sprite; null = the state has no timeline.
    AnimFL2* displays[kStates] = {};
    int32_t requestedState = 0;
    int32_t previousState = 0;
    int32_t shownState = 0;
    // Empty: no caption.
    std::string text;
    // 0 keeps the labels' own size.
    int32_t captionFontSize = 0;
    uint8_t localiseCaption = 0;
    // Kept for the options page; the framework never reads it.
    uint32_t valueIndex = 0;
    uint8_t firstValue = 1;
};

} // namespace PeltaFramework
