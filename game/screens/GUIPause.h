// The pause screen ("GUIPause"), shown over a running level while the game is paused: page object
// 9 of the main menu's sprite with "CONTINUE", "CONTROLS" (object 13, a page of control help), the
// effects and music volume sliders and "EXIT" (back to the main menu after "Exit_Ask"). Its focus,
// navigation and popup are the main menu's, whose Update it runs while it shows. The screen holder
// opens it and starts its leave animation; once that has ended the screen leaves the tree itself.
// Main thread; one pause screen exists.
#pragma once
#include "game/screens/GUIFullscreenRect.h"

#include <cstdint>
#include <vector>

namespace PeltaFramework {
class FlashContainer;
class FlashItem;
class FlashSlider;
} // namespace PeltaFramework

namespace Tessaly {

class GUIMainMenu;

class GUIPause : public GUIFullscreenRect {
public:
    using Item = PeltaFramework::FlashItem;
    using Page = PeltaFramework::FlashContainer;

    // The element names the controls page and the pause page label with their own names.
    static const char* const ControlsLabelKeys[22];
    // True while the controls page shows.
    static bool s_controlsShown;
    // The slider the pointer drags, or null.
    static Item* s_dragSlider;
    // A click grabs a slider this far above or below it.
    static constexpr float kSliderReach = 10.0f;
    // A held arrow moves a volume this much a frame.
    static constexpr float kVolumeStep = 0.01f;

    // Makes objects 9 and 13 of the main menu's sprite and labels their buttons.
    GUIPause(const char* name, const GUIMainMenu* menu);
    ~GUIPause() override;

    // The sliders at the two volumes, the focus on "CONTINUE", the appear animation; open.
    void Open();
    // Starts the leave animation and hides the controls page (the holder and the exit callback).
    void Close();
    // Closed at once: a state change took the screen out of the tree before its leave animation
    // ended, and it would otherwise stay open for good.
    void CloseNow();
    // The pages' step, input and drawing, and the main menu's update and popup (see the .cpp).
    void Draw() override;

    // (1, 0) while open, (0, 0) once closed.
    const int32_t* GetOpen() const { return m_open; }
    bool IsOpen() const { return m_open[0] != 0; }
    Page* GetPausePage() const { return m_pausePage; }
    Page* GetControlsPage() const { return m_controlsPage; }
    const std::vector<Item*>& GetItems() const { return m_items; }

    // The OK callback of "Exit_Ask": the game resumes and leaves the level for the main menu.
    static void PauseExitConfirmed();
    // Labels the page's elements named in ControlsLabelKeys.
    static void LabelControlsElements(Page* page);
    // Writes beside each action's name on the controls page its keys from the player's key
    // bindings or its pad button (ControlsList.h), and beside the two volumes' names their levels.
    static void ShowControlKeys(Page* page);

private:
    void HandlePageInput(GUIMainMenu& menu, PeltaFramework::FlashSlider* sfx, PeltaFramework::FlashSlider* music);
    void Accept(GUIMainMenu& menu);
    void DragSlider();
    void DrawControlsPage();
    // Resumes the game through its Paused attribute.
    static void Resume();

    int32_t m_open[2] = {0, 0};
    // Owned.
    Page* m_pausePage = nullptr;
    Page* m_controlsPage = nullptr;
    std::vector<Item*> m_items;
};

} // namespace Tessaly
