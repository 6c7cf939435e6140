// Stand-in for the game's screens until the screens exist: it records what the game session asks
// of them (the screens shown per state, the fade colour, notices, the mission list, the loading
// texts, the main menu's pages) so that the session can run and be checked. Its pause switch is
// the real one: outside online play it sets the game's Paused value and the physics pause and
// stops or restarts time. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MapListEntry;

// The pages of the main menu.
enum MainMenuState : int32_t {
    MMS_NONE = 0,
    MMS_INTRO = 1,
    MMS_MENU = 2,
    MMS_CREATE_GAME = 3,
    MMS_LOBBY = 4,
    MMS_JOIN_GAME = 5,
    MMS_OPTIONS = 6,
    MMS_START_GAME = 7,
    MMS_MISSION_END = 8,
    MMS_CREDITS = 9,
    MMS_ENDING = 10,
};

class GameGUI {
public:
    struct Notice {
        std::string text;
        float seconds;
        int32_t colour;
        bool send;
    };

    void CreateScreens();
    void DestroyScreens();
    bool HasScreens() const { return created_; }
    // Attaches the screens of the state; the chat screen leaves the root on every change.
    void ShowScreensForState(int32_t state);
    // Per frame: the screen colour moves toward the fade colour.
    void Update();

    // Sets the game's "Paused" value and the physics pause, zeroes or restores the application's
    // time factor and shows or hides the pause screen. In a network game it only shows the screen.
    void SetPaused(bool paused);
    bool IsPauseScreenShown() const { return pauseShown_; }
    bool IsConnectionLostShown() const { return connectionLostShown_; }
    uint64_t GetPauseTimeStamp() const { return pauseTimeStamp_; }
    void ZeroPauseTimeStamp() { pauseTimeStamp_ = 0; }

    // Fade colour (r, g, b, a), set by the game session's fade.
    void SetFadeColor(const Tessaly::Vector4& colour) { fadeColour_ = colour; }
    const Tessaly::Vector4& GetFadeColor() const { return fadeColour_; }
    const Tessaly::Vector4& GetScreenColor() const { return screenColour_; }

    void ShowNotice(const char* text, float seconds, int32_t colour, bool send);
    // A damage-direction entry of the in-game screen: where the hit came from (radians) and its
    // strength.
    struct DamageEntry {
        float angle;
        float strength;
    };
    void AddDamageEntry(float angle, float strength) { damageEntries_.push_back({angle, strength}); }
    const std::vector<DamageEntry>& GetDamageEntries() const { return damageEntries_; }
    void SetMissionList(const std::vector<MapListEntry>& maps);
    void SetLoadingTexts(const std::string& picture, const std::string& title, const std::string& description);
    // The main menu switches to a page (recorded, the latest kMaxRecordedPages).
    void ShowMainMenuPage(int32_t page);
    static constexpr std::size_t kMaxRecordedPages = 64;

    // What was recorded.
    const std::vector<int32_t>& GetShownStates() const { return shownStates_; }
    const std::vector<Notice>& GetNotices() const { return notices_; }
    const std::vector<std::string>& GetMissionList() const { return missions_; }
    const std::string& GetLoadingPicture() const { return loadingPicture_; }
    const std::vector<int32_t>& GetShownPages() const { return shownPages_; }

private:
    bool created_ = false;
    bool pauseShown_ = false;
    bool connectionLostShown_ = false;
    uint64_t pauseTimeStamp_ = 0;
    // The time factor in force before the pause; restored when the pause ends.
    float factorBeforePause_ = 1.0f;
    Tessaly::Vector4 fadeColour_{0.0f, 0.0f, 0.0f, 0.0f};
    Tessaly::Vector4 screenColour_{0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<int32_t> shownStates_;
    std::vector<Notice> notices_;
    std::vector<DamageEntry> damageEntries_;
    std::vector<std::string> missions_;
    std::vector<int32_t> shownPages_;
    std::string loadingPicture_;
    std::string loadingTitle_;
    std::string loadingDescription_;
};
