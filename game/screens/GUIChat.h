// The in-game text chat of network games: the log of the latest lines at the lower left (shown
// while a line is recent), the entry line opened with Enter, the typed "-" commands ("-netstat"
// toggles the network figures), the network figures overlay (also F11) with one ping line per peer,
// and the connection warning icon while the lag is above 500 ms. Lines typed here go to the peers
// as chat packets; received lines are only shown. Main thread.
#pragma once
#include "engine/gui/GUIBase.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Tessaly {

class GUIChat : public GUIBase {
public:
    // The log keeps this many lines; the entry line this many characters.
    static constexpr std::size_t kMaxLines = 50;
    static constexpr std::size_t kMaxEntry = 63;
    // An open entry line closes after this long without a key; the log shows this long after a line.
    static constexpr float kIdleSeconds = 20.0f;
    static constexpr float kShowSeconds = 10.0f;
    // A lag above this shows the connection icon.
    static constexpr int kWarningLag = 500;

    explicit GUIChat(const char* name);

    // While typing, keys and characters are taken (answer 64); Enter opens the line.
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override;
    // The timers, the log, the entry line, the overlay, the warning icon, then the children.
    void Draw() override;

    // Adds a non-empty line to the log. A line typed here that starts with "-" (and is longer) is
    // a command: only "netstat" (up to the first blank) does something, it toggles the overlay.
    // Another typed line goes to the peers with the local player's name in front. Received lines
    // (typedHere false) are only shown.
    void AddLine(const std::string& text, bool typedHere);

    const std::vector<std::string>& GetLines() const { return lines_; }
    const std::string& GetEntry() const { return entry_; }
    bool IsTyping() const { return typing_; }
    bool IsStatisticsShown() const { return statisticsShown_; }
    float GetLineAge() const { return lineAge_; }
    // The log as Draw shows it: the lines joined, wrapped to the chat's width and cut to its last
    // lines; the text's top.
    std::string ShownLog(float& top) const;
    // The overlay's figures line and its per-peer lines with their colours.
    struct PeerLine {
        std::string text;
        Vector4 colour;
    };
    static std::string FiguresLine();
    static std::vector<PeerLine> PeerLines();
    // The network manager's lag is above 500 ms: the connection icon shows.
    static bool ShowsConnectionIcon();

private:
    void TypeCharacter(uint32_t character);
    void StepTimers();
    void DrawLog();
    void DrawEntry();
    void DrawStatistics();
    static void DrawConnectionIcon();

    std::string entry_;
    float idleTime_ = 0.0f;
    float lineAge_ = kShowSeconds;
    float cursorPhase_ = 0.0f;
    std::vector<std::string> lines_;
    bool typing_ = false;
    bool statisticsShown_ = false;
};

} // namespace Tessaly
