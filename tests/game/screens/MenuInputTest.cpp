// The menu pages' focus, navigation and input tests in the game session, over a page built here
// as the sprite files build one (a container with an appear and an idle timeline; four buttons, a
// slider and a label whose screen rectangles are set as a draw sets them), with key, mouse and
// pad input through the input plug-in.
#include "MenuFixture.h"

#include "game/pelta/AnimFL2.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/FlashSlider.h"
#include "game/screens/MenuInput.h"

using namespace MenuTest;
using PeltaFramework::AnimFL2;
using PeltaFramework::FlashButton;
using PeltaFramework::FlashContainer;
using PeltaFramework::FlashInstancer;
using PeltaFramework::FlashItem;
using PeltaFramework::FlashLabel;
using PeltaFramework::FlashSlider;

namespace {

// Elements in a column: a button at y = 100, 200, 300 and 400 (the third disabled), each 200 x 50
// at x = 100; the slider at (400, 100) and the label at (400, 200).
class TestPage {
public:
    TestPage()
    {
        page.ownsContents = true;
        page.displays = {Timeline(250, false), Timeline(1000, true)};
        page.transforms.resize(2);
        page.hitRects.resize(2);
        for (int i = 0; i < 4; ++i) {
            buttons[i] = new FlashButton();
            Place(*buttons[i], 100, float(100 + 100 * i));
            page.AddChild(0, "BUTTON" + std::to_string(i), buttons[i], i + 1);
        }
        buttons[2]->SetState(1);
        Place(*slider, 400, 100);
        page.AddChild(0, "SLIDER", slider, 5);
        Place(*label, 400, 200);
        page.AddChild(0, "LABEL", label, 6);
        FlashInstancer::ShowInstance(0, &page);
    }
    std::vector<FlashItem*> List() const { return {buttons[0], buttons[1], buttons[2], buttons[3]}; }

    FlashContainer page;
    FlashButton* buttons[4] = {};
    FlashSlider* slider = new FlashSlider();
    FlashLabel* label = new FlashLabel();

private:
    static AnimFL2* Timeline(uint32_t length, bool loop)
    {
        auto* timeline = new AnimFL2();
        timeline->length = length;
        timeline->loop = loop ? 1 : 0;
        return timeline;
    }
    static void Place(FlashItem& item, float x, float y)
    {
        const float rect[4] = {x, y, 200.0f, 50.0f};
        std::copy(rect, rect + 4, item.screenRect);
    }
};

} // namespace

class MenuInput : public MenuSession {
protected:
    // One frame with the key down, then one with it up; `test` runs in each.
    template <typename Test>
    void KeyFrames(uint32_t key, Test test)
    {
        Key(key, true);
        Frame(kFrame);
        test(true);
        Key(key, false);
        Frame(kFrame);
        test(false);
    }
    std::vector<int32_t> States() const
    {
        std::vector<int32_t> states;
        for (const FlashButton* button : page.buttons)
            states.push_back(button->GetState());
        return states;
    }

    TestPage page;
    MenuFocus menu;
};

TEST_F(MenuInput, FocusMovesBetweenButtonsAndSlidersWithTheHoverSoundOnButtonsOnly)
{
    FlashItem* const a = page.buttons[0];
    FlashItem* const b = page.buttons[1];
    const struct {
        FlashItem* focus;
        FlashItem* focused;
        std::vector<int32_t> states;
        int hoverSounds;
    } steps[] = {
        {a, a, {2, 0, 1, 0}, 1},
        {a, a, {2, 0, 1, 0}, 2},  // the focus again: the sound again, still highlighted
        {page.slider, page.slider, {0, 0, 1, 0}, 2},
        {b, b, {0, 2, 1, 0}, 3},
        {page.label, b, {0, 2, 1, 0}, 3},  // not focusable: nothing changes
        {nullptr, nullptr, {0, 0, 1, 0}, 3},
    };
    for (const auto& step : steps) {
        FocusElement(step.focus, menu);
        EXPECT_EQ(menu.m_focus, step.focused) << step.hoverSounds;
        EXPECT_EQ(States(), step.states) << step.hoverSounds;
        EXPECT_EQ(hover->plays, step.hoverSounds);
    }
    EXPECT_EQ(click->plays, 0);
}

TEST_F(MenuInput, ButtonStatesAreSetOnlyOnButtonsAndAClickPlaysOnlyWhenItPresses)
{
    FlashButton& a = *page.buttons[0];
    FlashButton& b = *page.buttons[1];
    SetHighlighted(&a, true);
    SetHighlighted(page.slider, true);
    EXPECT_TRUE(IsHighlighted(&a));
    EXPECT_FALSE(IsHighlighted(page.slider));
    EnableButton(&a, true);  // highlighted stays highlighted
    EXPECT_EQ(a.GetState(), 2);
    EnableButton(&a, false);
    EXPECT_EQ(a.GetState(), 1);
    EnableButton(&a, true);
    EXPECT_EQ(a.GetState(), 0);
    const struct {
        FlashButton* button;
        bool silent;
        int clicks;
    } presses[] = {
        {&a, false, 1},
        {&a, false, 1},  // pressed already: no state change, no sound
        {&b, true, 1},
    };
    for (const auto& press : presses) {
        ClickButton(press.button, press.silent);
        EXPECT_EQ(press.button->GetState(), 3);
        EXPECT_EQ(click->plays, press.clicks);
    }
    ClickButton(nullptr, false);
    ClickButton(page.slider, false);
    EXPECT_EQ(click->plays, 1);
}

TEST_F(MenuInput, ListNavigationNeitherWrapsNorCrossesADisabledButtonButThePointerDoes)
{
    const std::vector<FlashItem*> list = page.List();
    Point(10, 10);
    const struct {
        uint32_t key;  // 0: no key
        float pointerX, pointerY;
        int focused;
    } steps[] = {
        {0, 10, 10, 0},                    // the focus joins the list at its first element
        {platform::KEY_UP, 10, 10, 0},     // no wrap
        {platform::KEY_DOWN, 10, 10, 1},
        {platform::KEY_DOWN, 10, 10, 1},   // the disabled third button stops it
        {0, 150, 325, 1},                  // the pointer on the disabled button: nothing
        {0, 150, 425, 3},                  // the pointer beyond it
        {platform::KEY_DOWN, 10, 10, 3},   // no wrap at the end
        {platform::KEY_UP, 10, 10, 3},     // the disabled button again
        {0, 100, 225, 3},                  // on the second button's left edge: outside
        {0, 101, 225, 1},
    };
    for (const auto& step : steps) {
        Point(step.pointerX, step.pointerY);
        if (step.key) {
            Key(step.key, true);
            Frame(kFrame);
            NavigateList(menu, list);
            Key(step.key, false);
        } else {
            Frame(kFrame);
            NavigateList(menu, list);
        }
        Frame(kFrame);
        EXPECT_EQ(menu.m_focus, list[std::size_t(step.focused)]) << step.key << " " << step.pointerX << "," << step.pointerY;
    }
    // The pad's direction counts on the frame it goes down.
    FocusElement(page.buttons[0], menu);
    Point(10, 10);
    PadFrame(platform::PAD_DPAD_DOWN);
    NavigateList(menu, list);
    EXPECT_EQ(menu.m_focus, page.buttons[1]);
    FocusElement(page.buttons[0], menu);
    Frame(kFrame);
    NavigateList(menu, list);
    EXPECT_EQ(menu.m_focus, page.buttons[0]);
}

TEST_F(MenuInput, ClicksAndHoverNeedThePointerStrictlyInsideRectanglesOfEitherSign)
{
    FlashButton& target = *page.buttons[0];
    const struct {
        float x, y, w, h;
        float px, py;
        bool inside;
    } cases[] = {
        {100, 100, 200, 50, 101, 101, true},
        {100, 100, 200, 50, 100, 120, false},  // each edge is outside
        {100, 100, 200, 50, 300, 120, false},
        {100, 100, 200, 50, 150, 100, false},
        {100, 100, 200, 50, 150, 150, false},
        {100, 100, 200, 50, 299, 149, true},
        {300, 150, -200, -50, 150, 120, true},  // extending left and up from (300, 150)
        {300, 150, -200, -50, 300, 120, false},
        {300, 150, -200, -50, 100, 120, false},
        {300, 150, -200, -50, 150, 100, false},
        {300, 150, -200, -50, 350, 170, false},  // where a positive size would have it
        {100, 100, 200, 0, 150, 100, false},
    };
    LeftButton(true, 20, 20);
    Frame(kFrame);
    for (const auto& c : cases) {
        const float rect[4] = {c.x, c.y, c.w, c.h};
        std::copy(rect, rect + 4, target.screenRect);
        Point(c.px, c.py);
        EXPECT_EQ(IsClicked(&target), c.inside) << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << c.px << "," << c.py;
        menu.m_focus = nullptr;
        target.SetState(0);
        HoverFocus(&target, menu);
        EXPECT_EQ(menu.m_focus == &target, c.inside) << c.px << "," << c.py;
    }
    // A disabled button is neither clicked nor hovered; the focus is not hovered again.
    Point(150, 120);
    target.SetState(1);
    menu.m_focus = nullptr;
    EXPECT_FALSE(IsClicked(&target));
    HoverFocus(&target, menu);
    EXPECT_EQ(menu.m_focus, nullptr);
    target.SetState(0);
    FocusElement(&target, menu);
    const int sounds = hover->plays;
    HoverFocus(&target, menu);
    EXPECT_EQ(hover->plays, sounds);
    // The button went down a frame ago: no click now.
    Frame(kFrame);
    EXPECT_FALSE(IsClicked(&target));
    LeftButton(false, 20, 20);
    Frame(kFrame);
}

TEST_F(MenuInput, AcceptIsThePadsAReleaseAndBackItsBPress)
{
    const struct {
        uint16_t pad;
        bool accept, back;
        int slot = 0;
    } frames[] = {
        {platform::PAD_A, false, false},
        {platform::PAD_A, false, false},
        {0, true, false},  // A released
        {0, false, false},
        {platform::PAD_START, false, false},
        {0, true, false},
        {platform::PAD_B, false, true},  // B pressed
        {platform::PAD_B, false, false},
        {0, false, false},
        {platform::PAD_BACK, false, true},
        {0, false, false},
        // Only the first pad counts.
        {platform::PAD_A | platform::PAD_B, false, false, 1},
        {0, false, false, 1},
    };
    for (const auto& f : frames) {
        PadFrame(f.pad, f.slot);
        EXPECT_EQ(AcceptPressed(menu), f.accept) << std::hex << f.pad;
        EXPECT_EQ(BackPressed(), f.back) << std::hex << f.pad;
    }
    for (uint32_t key : {platform::KEY_RETURN, platform::KEY_SPACE})
        KeyFrames(key, [&](bool down) { EXPECT_EQ(AcceptPressed(menu), down) << key; });
    KeyFrames(platform::KEY_ESCAPE, [&](bool down) { EXPECT_EQ(BackPressed(), down); });
    // The mouse accepts on its release inside the focus.
    FocusElement(page.buttons[0], menu);
    for (const auto& [x, y, accept] : {std::tuple{150, 120, true}, std::tuple{350, 120, false}}) {
        Point(float(x), float(y));
        LeftButton(true, x, y);
        Frame(kFrame);
        EXPECT_FALSE(AcceptPressed(menu));
        LeftButton(false, x, y);
        Frame(kFrame);
        EXPECT_EQ(AcceptPressed(menu), accept) << x;
    }
}

TEST_F(MenuInput, DirectionsArePressesOrWithHeldAlsoHolds)
{
    Key(platform::KEY_LEFT, true);
    Frame(kFrame);
    EXPECT_TRUE(LeftPressed(false));
    EXPECT_TRUE(LeftPressed(true));
    EXPECT_FALSE(RightPressed(true));
    Frame(kFrame);
    EXPECT_FALSE(LeftPressed(false));
    EXPECT_TRUE(LeftPressed(true));
    Key(platform::KEY_LEFT, false);
    Frame(kFrame);
    EXPECT_FALSE(LeftPressed(true));
    PadFrame(platform::PAD_DPAD_RIGHT | platform::PAD_DPAD_UP);
    EXPECT_TRUE(RightPressed(false));
    EXPECT_TRUE(UpPressed());
    Frame(kFrame);
    EXPECT_FALSE(RightPressed(false));
    EXPECT_FALSE(UpPressed());
    EXPECT_TRUE(RightPressed(true));
    KeyFrames(platform::KEY_DOWN, [](bool down) { EXPECT_EQ(DownPressed(), down); });
    KeyFrames(platform::KEY_UP, [](bool down) { EXPECT_EQ(UpPressed(), down); });
    KeyFrames(platform::KEY_RIGHT, [](bool down) { EXPECT_EQ(RightPressed(false), down); });
    PadFrame(platform::PAD_DPAD_DOWN);
    EXPECT_TRUE(DownPressed());
    PadFrame(platform::PAD_DPAD_LEFT);
    EXPECT_TRUE(LeftPressed(false));
    EXPECT_FALSE(DownPressed());
}

TEST_F(MenuInput, MenuTimeIsTheFrameTimeClampedToATenthOfASecond)
{
    const struct {
        double seconds;
        uint32_t ms;
    } cases[] = {{0.033, 33}, {0.010, 10}, {0.1, 100}, {0.101, 100}, {0.5, 100}, {0.0, 0}};
    for (const auto& c : cases) {
        Frame(c.seconds);
        EXPECT_EQ(ClampedFrameTime(), c.ms) << c.seconds;
    }
}

// A page's appearance (while it takes no keys) lasts its 250 ms at 60 frames a second and at 10.
TEST_F(MenuInput, APageAppearsInTheSameTimeAtSixtyAndAtTenFramesASecond)
{
    for (const double frame : {1.0 / 60.0, 0.1}) {
        SCOPED_TRACE(frame);
        FlashContainer& object = page.page;
        FlashInstancer::ShowInstance(0, &object);
        double shown = 0.0;
        while (IsPlayingIntro(&object) && shown < 5.0) {
            Frame(frame);
            object.Update(ClampedFrameTime());
            shown += frame;
        }
        EXPECT_GE(shown, 0.25 - 1e-6);
        EXPECT_LT(shown, 0.25 + frame);
    }
}

TEST_F(MenuInput, ThePageLeavesItsAppearAnimationForItsIdleLoopOnceItHasPlayed)
{
    EXPECT_FALSE(IsPlayingIntro(nullptr));
    FlashContainer& object = page.page;
    int frames = 0;
    while (IsPlayingIntro(&object) && frames < 100) {
        EXPECT_EQ(object.currentState, 0);
        object.Update(16);
        ++frames;
    }
    EXPECT_EQ(frames, 16);  // 250 ms in steps of 16
    EXPECT_EQ(object.currentState, 1);
    EXPECT_EQ(object.player.state, 2);
    object.Update(2000);
    EXPECT_FALSE(IsPlayingIntro(&object));  // the idle loop is not the intro
    EXPECT_EQ(object.currentState, 1);
}
