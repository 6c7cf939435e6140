// The engine widgets' input without a renderer: the hover test's strict edges and a clipping
// parent, the rectangle's answers, the button's press, release, outside and double-click cases,
// hover refresh (code 13) and the occlusion query (code 14).
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// A button that logs its callbacks as "name button".
class LoggingButton : public GUIButton {
public:
    LoggingButton() : GUIButton("button") {}
    // The two outside callbacks answer 0, so an event that missed the button is not reported as
    // handled.
    uint32_t OnPressOutside(int32_t, int32_t, uint32_t b) override { return Log("pressOutside", b, 0); }
    uint32_t OnReleaseOutside(int32_t, int32_t, uint32_t b) override { return Log("releaseOutside", b, 0); }
    uint32_t OnPress(int32_t, int32_t, uint32_t b) override { return Log("press", b, 1); }
    uint32_t OnRelease(int32_t, int32_t, uint32_t b) override { return Log("release", b, 1); }
    // Click, double click and press answer with different numbers, so a test can tell from the
    // returned value which callback's answer reached the root.
    uint32_t OnClick(int32_t, int32_t, uint32_t b) override { return Log("click", b, 9); }
    uint32_t OnDoubleClick(int32_t, int32_t, uint32_t b) override { return Log("double", b, 5); }
    void OnMouseEnter() override { log.push_back("enter"); }
    void OnMouseLeave() override { log.push_back("leave"); }
    std::vector<std::string> log;

private:
    uint32_t Log(const char* what, uint32_t button, uint32_t answer)
    {
        log.push_back(std::string(what) + " " + std::to_string(button));
        return answer;
    }
};

class CountingRect : public GUIRect {
public:
    CountingRect() : GUIRect("rect") {}
    void OnMouseEnter() override { ++enters; }
    void OnMouseLeave() override { ++leaves; }
    int enters = 0;
    int leaves = 0;
};

// Packs a pointer position the way mouse events carry it, x in the low half and y in the high
// half: At(150, 100) is 0x00640096.
uint32_t At(int x, int y)
{
    return PackGUIHalves(x, y);
}

// A widget at (100, 50) of size (200, 100) under a root, laid out.
template <typename T>
struct Placed {
    GUIScreen root{""};
    // Not deleted here: once added, the widget belongs to the root, which deletes its children
    // with itself.
    T* widget = new T();
    Placed()
    {
        widget->position = {100.0f, 50.0f};
        widget->size = {200.0f, 100.0f};
        root.AddChild(widget);
        // Hover is tested against the laid-out rectangle, so a pointer event sent before this
        // Update would not find the widget at its place.
        root.Update();
    }
};

} // namespace

TEST(GUIHover, ThePointerIsOverAWidgetOnlyStrictlyInsideIt)
{
    // The widget spans 100 to 300 and 50 to 150. Each edge is tried with the pixel on it and the
    // next one inside: 100 and 300 are out, 101 and 299 are in.
    const struct {
        int x, y;
        bool over;
    } cases[] = {{100, 100, false}, {101, 100, true}, {299, 100, true}, {300, 100, false},
                 {150, 50, false},  {150, 51, true},  {150, 149, true}, {150, 150, false}};
    for (const auto& c : cases) {
        // A new widget for each case, so hover starts false and the enter count at zero.
        Placed<CountingRect> placed;
        placed.root.HandleInput(GUIInput::MouseMove, 0, At(c.x, c.y));
        EXPECT_EQ(placed.widget->hover, c.over) << c.x << ", " << c.y;
        EXPECT_EQ(placed.widget->enters, c.over ? 1 : 0);
    }
}

TEST(GUIHover, AChildOfAClippingParentIsNotHoveredOutsideTheParentsClipRect)
{
    Placed<CountingRect> placed;
    placed.widget->style = GUIStyle::Clip;
    auto* child = new CountingRect();
    // Relative to the parent, so the child spans 250 to 350 by 100 to 200. The parent's clip ends
    // at x = 300, which cuts the child in half between the two pointers used below.
    child->position = {150.0f, 50.0f};
    child->size = {100.0f, 100.0f};
    placed.widget->AddChild(child);
    // The child was added after the layout in Placed and needs its own pass before it can be hit.
    placed.root.Update();
    placed.root.HandleInput(GUIInput::MouseMove, 0, At(260, 110));  // inside the child and the clip
    EXPECT_TRUE(child->hover);
    placed.root.HandleInput(GUIInput::MouseMove, 0, At(320, 110));  // inside the child, outside the clip
    EXPECT_FALSE(child->hover);
    EXPECT_EQ(child->enters, 1);
    EXPECT_EQ(child->leaves, 1);
    // Code 13 does not clip, and clearing it with a = 0 calls nothing.
    placed.root.HandleInput(GUIInput::HoverRefresh, 1, At(320, 110));
    // The same point left the child unhovered on a mouse move, because there the parent's clip
    // counts.
    EXPECT_TRUE(child->hover);
    placed.root.HandleInput(GUIInput::HoverRefresh, 0, At(320, 110));
    EXPECT_FALSE(child->hover);
    EXPECT_EQ(child->leaves, 1);
}

TEST(GUIRectInput, AHoveredEnabledRectangleSwallowsClicksAndWheelsButNotKeys)
{
    const struct {
        uint32_t code;
        bool hovered, enabled, transparent;
        uint32_t answer;
    } cases[] = {
        {GUIInput::ButtonDown, true, true, false, 1},  {GUIInput::ButtonUp, true, true, false, 1},
        {GUIInput::DoubleClick, true, true, false, 1}, {GUIInput::Wheel, true, true, false, 1},
        {GUIInput::KeyDown, true, true, false, 0},     {GUIInput::ButtonDown, false, true, false, 0},
        {GUIInput::ButtonDown, true, false, false, 0}, {GUIInput::ButtonDown, true, true, true, 0},
    };
    for (const auto& c : cases) {
        Placed<CountingRect> placed;
        placed.widget->enabled = c.enabled;
        placed.widget->inputTransparent = c.transparent;
        // The move alone decides hover. The event below always carries a point over the widget,
        // yet the case with the pointer moved to x = 10 must still answer 0.
        placed.root.HandleInput(GUIInput::MouseMove, 0, At(c.hovered ? 150 : 10, 100));
        EXPECT_EQ(placed.root.HandleInput(c.code, 0, At(150, 100)), c.answer) << c.code;
    }
}

TEST(GUIButtonInput, PressReleaseOutsideAndDoubleClickCases)
{
    const uint32_t over = At(150, 100);
    const uint32_t off = At(10, 10);
    const struct {
        const char* name;
        // Code 0 is a press, 1 a release, 2 a double click and 3 a move; for the first three, a is
        // the button number.
        std::vector<std::pair<uint32_t, uint32_t>> events;  // code, a; b = the pointer of the last move
        std::vector<uint32_t> pointers;
        bool enabled;
        uint32_t style;
        std::vector<std::string> log;
        // A bit mask in which bit 0 stands for button 0. It stays set in the case where button 0
        // goes down and button 1 comes up: that release is reported, but it is no click and does
        // not clear the other button's bit.
        uint8_t pressed;
        // The answer to the last event only. A full click returns 9, the answer of OnClick, and
        // not the 1 of the OnRelease called just before it.
        uint32_t lastAnswer;
    } cases[] = {
        {"click", {{0, 0}, {1, 0}}, {over, over}, true, 0, {"press 0", "release 0", "click 0"}, 0, 9},
        {"released off it", {{0, 0}, {3, 0}, {1, 0}}, {over, off, off}, true, 0,
         {"press 0", "leave", "releaseOutside 0"}, 0, 0},
        {"left down, right up", {{0, 0}, {1, 1}}, {over, over}, true, 0, {"press 0", "release 1"}, 0x1, 0},
        {"disabled", {{0, 0}, {1, 0}}, {over, over}, false, 0, {}, 0, 0},
        {"pressed off it", {{0, 0}}, {off}, true, 0, {"pressOutside 0"}, 0, 0},
        {"double click as a press", {{0, 0}, {1, 0}, {2, 0}}, {over, over, over}, true, 0,
         {"press 0", "release 0", "click 0", "press 0"}, 0x1, 1},
        {"double-click style", {{2, 0}}, {over}, true, GUIStyle::DoubleClick, {"double 0"}, 0, 5},
    };
    for (const auto& c : cases) {
        Placed<LoggingButton> placed;
        LoggingButton* button = placed.widget;
        button->enabled = c.enabled;
        button->style = c.style;
        placed.root.HandleInput(GUIInput::MouseMove, 0, c.pointers[0]);
        // The opening move may already have logged "enter", which the expected logs leave out.
        button->log.clear();
        uint32_t answer = 0;
        for (std::size_t i = 0; i < c.events.size(); ++i)
            answer = placed.root.HandleInput(c.events[i].first, c.events[i].second, c.pointers[i]);
        EXPECT_EQ(button->log, c.log) << c.name;
        EXPECT_EQ(button->pressedButtons, c.pressed) << c.name;
        EXPECT_EQ(answer, c.lastAnswer) << c.name;
    }
}

TEST(GUIButtonInput, ADisabledHoveredButtonKeepsItsPressedBitAndHoverRefreshClearsIt)
{
    Placed<LoggingButton> placed;
    placed.widget->enabled = false;
    placed.root.HandleInput(GUIInput::MouseMove, 0, At(150, 100));
    EXPECT_EQ(placed.root.HandleInput(GUIInput::ButtonDown, 0, At(150, 100)), 0u);
    // The press is answered with 0 and calls nothing, but the bit is still recorded. Code that
    // reads pressedButtons must therefore check enabled as well.
    EXPECT_EQ(placed.widget->pressedButtons, 0x1);
    // With a = 0 the refresh drops hover and the pressed bits together, so no press survives
    // without a matching release.
    placed.root.HandleInput(GUIInput::HoverRefresh, 0, 0);
    EXPECT_FALSE(placed.widget->hover);
    EXPECT_EQ(placed.widget->pressedButtons, 0);
}

TEST(GUIOcclusion, AQueryFindsTheWidgetOrAnOpaqueHoveredRectangleBeforeIt)
{
    GUIScreen root("");
    auto* button = new LoggingButton();
    button->position = {100.0f, 50.0f};
    button->size = {200.0f, 100.0f};
    // Added last, so the query meets it before the button. It covers 100 to 150 by 50 to 100, and
    // the pointer at (120, 70) is inside both widgets.
    auto* cover = new CountingRect();
    cover->position = {100.0f, 50.0f};
    cover->size = {50.0f, 50.0f};
    root.AddChild(button);
    root.AddChild(cover);
    root.Update();
    root.HandleInput(GUIInput::MouseMove, 0, At(120, 70));
    ASSERT_TRUE(cover->hover);
    // A query-transparent rectangle does not decide; an opaque one covers the button.
    EXPECT_EQ(root.HandleInput(GUIInput::OcclusionQuery, button->GetSerial(), 0), GUIInput::kReachable);
    // Only this flag changes; position, order and hover stay as they were, so the new answer is
    // due to it alone.
    cover->queryTransparent = false;
    EXPECT_EQ(root.HandleInput(GUIInput::OcclusionQuery, button->GetSerial(), 0), GUIInput::kCovered);
    // A widget asked about itself is reachable even when opaque: the match on the serial comes
    // before the test for covering.
    EXPECT_EQ(root.HandleInput(GUIInput::OcclusionQuery, cover->GetSerial(), 0), GUIInput::kReachable);
    // This point is on the button but off the cover. Once the cover loses hover it no longer hides
    // the button, although it is still opaque and still in front.
    root.HandleInput(GUIInput::MouseMove, 0, At(250, 120));
    EXPECT_EQ(root.HandleInput(GUIInput::OcclusionQuery, button->GetSerial(), 0), GUIInput::kReachable);
}
