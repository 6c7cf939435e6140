// The main menu's options page (MMS_OPTIONS, page object 7 of the menu sprite): ten rows of a value
// button between a left and a right arrow (resolution, aspect, antialiasing, effects and music
// volume, visual and texture quality, post-process, full screen, language), "APPLY" and "BACK".
// Opening the page reads every row's value from the running system; the language switches the
// moment its row changes; "APPLY" hands the other rows to the settings, the renderer, the sound and
// texture managers, the post-process and the window, then saves the settings. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PeltaFramework {
class FlashButton;
class FlashContainer;
class FlashItem;
} // namespace PeltaFramework

class MenuFocus;

namespace Tessaly {

class GUIMainMenu;

// The texture manager's Quality through its setter (0..2, the file textures reload on a change).
void SetTextureQualityValue(int32_t quality);
// The sound manager's volume of the category (0..7) through its setter (clamped to 0..1).
void SetSoundVolumeValue(float volume, int32_t category);
// The sound manager's MainVolume, clamped to 0..100000; the volumes are applied again.
void SetMainVolumeValue(float volume);
// The settings' Language as an enumeration value: an index above 4 gives 0, and a change runs the
// new language's localisation scripts at once.
void SetConfigLanguage(uint32_t index);
// The settings' AntiAliasing (clamped to 0..2); a change gives the application twice the level
// as its multisample count.
void SetConfigAntiAliasing(int32_t level);
// The renderer's display modes taller than 600, ordered by height, then width; empty without a
// renderer.
std::vector<std::pair<uint16_t, uint16_t>> OptionDisplayModes();
// The resolution row's sizes: OptionDisplayModes with the window's size (the back buffer's) added
// in its order when no mode has it, so that the row shows the size the game runs at; a zero size
// adds nothing.
std::vector<std::pair<uint16_t, uint16_t>> OptionResolutions(uint16_t width, uint16_t height);

// One spinner row: a value button between two arrows, and the texts it steps through.
struct OptionRow {
    PeltaFramework::FlashButton* value = nullptr;
    PeltaFramework::FlashButton* left = nullptr;
    PeltaFramework::FlashButton* right = nullptr;
    const std::vector<std::string>* list = nullptr;
    // The texts are menu text keys (localised by the button), not raw text.
    bool localise = false;
};

// Changes the row on the frame's input: a click on an arrow, or Left and Right while the value
// button has the focus. A two-value row toggles (both in one frame toggle twice); a longer one steps
// within its list and enables each arrow only while it can step that way. A change focuses the
// value button, presses it and the arrow used (with its click), and shows the new entry.
void UpdateSpinnerRow(MenuFocus& menu, const OptionRow& row);
// Shows entry `index` of the row's list on its value button, with the index and first-value flag.
void SetOptionRowValue(const OptionRow& row, uint32_t index);

class OptionsPage {
public:
    static constexpr int kObject = 7;
    enum Row {
        kResolution,
        kAspect,
        kAntiAliasing,
        kSfxVolume,
        kMusicVolume,
        kVisualQuality,
        kTextureQuality,
        kPostProcess,
        kFullscreen,
        kLanguage,
        kRowCount
    };
    // The element names of the rows' value buttons, in row order; each arrow adds "_L" or "_R".
    static const char* const kRowNames[kRowCount];
    // How long "APPLY" waits for the loads it started before it saves anyway.
    static constexpr uint32_t kLoadWaitLimitMs = 10000;

    // Finds the rows, "APPLY" and "BACK" in the menu's page object 7 (each missing one is logged
    // once by the menu), makes the navigation list and loads the values.
    void Build(GUIMainMenu& menu);
    // Fills every list and shows the current settings on the rows; the sound manager's MainVolume
    // returns to 1. A stored value past a list's end shows its last entry, one below 0 its first.
    void Load();
    // The frame of MMS_OPTIONS: labels, animation, navigation, rows, the language, back and apply.
    void Update(GUIMainMenu& menu);
    // Page object 7 with the menu's placement, then the framework's queue.
    void Draw() const;
    // The rows' values to the running system, in order, then the settings saved.
    void Apply();

    const OptionRow& GetRow(int row) const { return rows_[row]; }
    const std::vector<PeltaFramework::FlashItem*>& GetNavigation() const { return navigation_; }
    PeltaFramework::FlashButton* GetApply() const { return apply_; }
    // For tests: the bound of Apply's wait for the loader.
    void SetLoadWaitLimit(uint32_t milliseconds) { loadWaitLimitMs_ = milliseconds; }

private:
    // Waits, in 1 ms sleeps, until the loader is idle or the limit has passed (warning).
    void WaitForLoads() const;
    uint32_t Index(int row) const;

    PeltaFramework::FlashContainer* page_ = nullptr;
    OptionRow rows_[kRowCount];
    std::vector<PeltaFramework::FlashItem*> navigation_;
    PeltaFramework::FlashButton* apply_ = nullptr;
    // The resolution row's sizes as the last Load listed them, and their texts.
    std::vector<std::pair<uint16_t, uint16_t>> modes_;
    std::vector<std::string> resolutions_;
    std::vector<std::string> aspects_;
    std::vector<std::string> antiAliasing_;
    // The effects and music rows share it.
    std::vector<std::string> volumes_;
    std::vector<std::string> visualQualities_;
    std::vector<std::string> textureQualities_;
    std::vector<std::string> postProcess_;
    std::vector<std::string> fullscreen_;
    std::vector<std::string> languages_;
    uint32_t loadWaitLimitMs_ = kLoadWaitLimitMs;
};

} // namespace Tessaly
