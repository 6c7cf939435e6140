// The sprite items without a sprite file: containers (clones, ShowInstance, children by name,
// state timelines that finish), buttons (state fallbacks, pressed and one-shot states, captions in
// shared timelines), labels (anchors, two-line wrapping), sliders (eased steps and their messages),
// switches (cycling through options) and text boxes (clones).
#include "PeltaFixture.h"

#include "game/pelta/AnimFL2.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/FlashSlider.h"
#include "game/pelta/FlashSwitch.h"
#include "game/pelta/FlashTextBox.h"

#include <algorithm>
#include <memory>

using namespace PeltaFramework;

namespace {

// What items sent, in order, with the float or user value their pointer carried.
struct MessageLog : MenuDelegate {
    struct Message {
        FlashItem* sender;
        uint32_t code;
        float fraction;
        int32_t userValue;
    };
    int32_t OnMessage(FlashItem* sender, uint32_t code, int32_t value, void* pointer) override
    {
        (void)value;
        // The two -1 values mean that the message carried no such value; a slider fraction or the
        // user value 7 used below cannot be mistaken for them.
        Message m{sender, code, -1.0f, -1};
        // The code alone tells what the untyped pointer refers to, so each cast is tied to its own
        // codes. The value is copied out at once and the pointer is not kept.
        if (pointer && (code == MSG_SLIDER_MOVED || code == MSG_SLIDER_STOPPED))
            m.fraction = *static_cast<float*>(pointer);
        if (pointer && code == MSG_BUTTON_STATE)
            m.userValue = *static_cast<int32_t*>(pointer);
        messages.push_back(m);
        return 0;
    }
    int Count(uint32_t code) const
    {
        int n = 0;
        for (const Message& m : messages)
            n += m.code == code ? 1 : 0;
        return n;
    }
    std::vector<Message> messages;
};

// Timelines a test owns.
struct Timelines {
    AnimFL2* Add(uint32_t length, uint8_t loop = 0)
    {
        // Each timeline is allocated on its own, so the raw pointers handed out stay valid when
        // the vector grows. They end with this struct, which therefore has to outlive the items
        // that use them.
        owned.push_back(std::make_unique<AnimFL2>());
        owned.back()->length = length;
        owned.back()->loop = loop;
        return owned.back().get();
    }
    std::vector<std::unique_ptr<AnimFL2>> owned;
};

// One layer of one keyframe showing `reference` under `name`.
void ShowIn(AnimFL2& animation, DisplayObjectFL2* reference, const std::string& name)
{
    KeyframeFL2 key;
    key.reference = reference;
    key.name = name;
    // Every call appends a layer, so several calls on one animation stack several items in it, as
    // the shared caption test does.
    LayerFL2 layer;
    layer.keyframes.push_back(std::move(key));
    layer.hasKeyframes = true;
    animation.layers.push_back(std::move(layer));
}

template <typename T>
std::unique_ptr<T> Cloned(const FlashItem& item)
{
    // The cast is unchecked: T has to be the item's real class. The caller owns the clone through
    // the returned pointer.
    return std::unique_ptr<T>(static_cast<T*>(item.Clone()));
}

// A prototype container of `states` timelines of 100 ms that do not loop.
std::unique_ptr<FlashContainer> Container(Timelines& timelines, int states)
{
    auto container = std::make_unique<FlashContainer>();
    for (int i = 0; i < states; ++i) {
        AnimFL2* display = timelines.Add(100);
        // The width marks the state: 10 for state 0, 20 for state 1 and 30 for state 2. Tests read
        // it back from the bounds to see which state is shown.
        display->bounds[2] = float(10 * (i + 1));
        // The three lists are parallel, with one entry per state, so they have to grow together.
        container->displays.push_back(display);
        container->transforms.push_back(Transform{});
        container->hitRects.push_back(Rect{});
    }
    return container;
}

// A button with a timeline for each state in `withDisplays`.
std::unique_ptr<FlashButton> Button(Timelines& timelines, std::initializer_list<int> withDisplays, uint32_t length = 300)
{
    // States that are not listed get no timeline, which is what makes a button fall back to
    // another state.
    auto button = std::make_unique<FlashButton>();
    for (int s : withDisplays)
        button->displays[s] = timelines.Add(length);
    return button;
}

} // namespace

// The log is attached to the prototype only, yet the message names the clone as its sender: the
// clone already has the listener when it shows state 0 during cloning.
TEST(PeltaContainer, ACloneStartsOnStateZeroAndThePrototypesListenerHearsOneShow)
{
    Timelines timelines;
    MessageLog log;
    auto prototype = Container(timelines, 3);
    prototype->SetListener(&log);
    auto clone = Cloned<FlashContainer>(*prototype);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].code, MSG_INSTANCE_SHOWN);
    EXPECT_EQ(log.messages[0].sender, clone.get());
    EXPECT_EQ(clone->currentState, 0);
    EXPECT_EQ(clone->player.state, 2);
    ASSERT_NE(clone->player.animation, nullptr);
    EXPECT_NE(clone->player.animation, prototype->displays[0]) << "a clone shows its own copies";
    EXPECT_FLOAT_EQ(clone->bounds[2], 10.0f);
}

TEST(PeltaContainer, ShowInstanceOutsideTheStatesChangesNothingButStillNotifies)
{
    Timelines timelines;
    MessageLog log;
    // The prototype is a temporary and is gone after this statement, so the clone has to work
    // without it.
    auto clone = Cloned<FlashContainer>(*Container(timelines, 3));
    clone->SetListener(&log);
    const struct {
        int32_t index;
        int32_t state;
        // With three states, 5, 3 and -1 lie outside. They follow a valid 1, so state 1 and its
        // width of 20 must stay.
        float width;
    } steps[] = {{1, 1, 20}, {5, 1, 20}, {3, 1, 20}, {-1, 1, 20}, {2, 2, 30}, {0, 0, 10}};
    int shows = 0;
    for (const auto& s : steps) {
        FlashInstancer::ShowInstance(s.index, clone.get());
        EXPECT_EQ(clone->currentState, s.state) << s.index;
        EXPECT_FLOAT_EQ(clone->bounds[2], s.width) << s.index;
        EXPECT_FLOAT_EQ(clone->screenRect[2], s.width) << s.index;
        // The count rises on each step, also on those that change no state.
        EXPECT_EQ(log.Count(MSG_INSTANCE_SHOWN), ++shows) << s.index;
    }
    // Showing the same state again restarts its timeline.
    FlashInstancer::ShowInstance(1, clone.get());
    // Time has to pass first, or a restart could not be told from a show that does nothing.
    clone->Update(40);
    EXPECT_EQ(clone->player.time, 40u);
    FlashInstancer::ShowInstance(1, clone.get());
    EXPECT_EQ(clone->player.time, 0u);
    EXPECT_EQ(clone->player.state, 2);
}

TEST(PeltaContainer, AFinishedStateTimelineIsReportedOnce)
{
    Timelines timelines;
    MessageLog log;
    auto clone = Cloned<FlashContainer>(*Container(timelines, 1));
    clone->SetListener(&log);
    const struct {
        uint32_t dt;
        // The timeline lasts 100 ms: 60 + 39 = 99 is not yet the end, and one more millisecond is.
        // The two updates after it must not report the end again.
        int finished;
    } steps[] = {{60, 0}, {39, 0}, {1, 1}, {60, 1}, {60, 1}};
    for (const auto& s : steps) {
        clone->Update(s.dt);
        EXPECT_EQ(log.Count(MSG_INSTANCE_FINISHED), s.finished) << "at " << clone->player.time;
    }
}

TEST(PeltaContainer, ChildrenAreFoundByPositionAndByTheFirstOfAName)
{
    FlashContainer container;
    FlashLabel first, second, other;
    // The container gets plain pointers to labels on the stack. It does not own them, as
    // ownsContents stays false for a container filled through AddChild.
    container.AddChild(0, "twin", &first, 0);
    container.AddChild(0, "twin", &second, 1);
    container.AddChild(0, "other", &other, 2);
    EXPECT_EQ(container.FindChild("twin"), &first);
    EXPECT_EQ(container.FindChild("other"), &other);
    EXPECT_EQ(container.FindChild("twin\n"), nullptr) << "names compare byte for byte";
    EXPECT_EQ(container.FindChild("missing"), nullptr);
    EXPECT_EQ(container.GetChild(1), &second);
    EXPECT_EQ(container.GetChild(-1), nullptr);
    EXPECT_EQ(container.GetChild(3), nullptr);
    EXPECT_EQ(container.ChildCount(), 3);
    // The result is 0 for a child that is there and for one that is not, so it cannot be used to
    // test whether a child exists.
    EXPECT_EQ(container.CommandChild("other", 1, 2, 3), 0);
    EXPECT_EQ(container.CommandChild("missing", 1, 2, 3), 0);
}

TEST(PeltaContainer, ACloneOwnsClonedChildrenAndItsTimelinesShowThem)
{
    Timelines timelines;
    auto prototype = Container(timelines, 1);
    FlashLabel childPrototype;
    childPrototype.text = "caption";
    prototype->AddChild(7, "title", &childPrototype, 4);
    prototype->AddChild(0, "empty", nullptr, 5);
    // The prototype's timeline points at the prototype's own label. Cloning has to redirect the
    // copied keyframe to the cloned child; otherwise the clone would draw the prototype's label
    // and changes to its own child would not show.
    ShowIn(*prototype->displays[0], &childPrototype, "title");
    auto clone = Cloned<FlashContainer>(*prototype);
    EXPECT_TRUE(clone->ownsContents);
    EXPECT_FALSE(prototype->ownsContents);
    auto* child = dynamic_cast<FlashLabel*>(clone->FindChild("title"));
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, &childPrototype);
    EXPECT_EQ(child->text, "caption");
    EXPECT_EQ(child->name, "title");
    EXPECT_EQ(clone->children[0].tag, 7);
    EXPECT_EQ(clone->children[0].objectIndex, 4);
    // The empty entry keeps its place, so the positions in the clone match those in the prototype.
    EXPECT_EQ(clone->GetChild(1), nullptr) << "an empty child stays empty";
    EXPECT_EQ(clone->player.animation->layers[0].keyframes[0].reference, child);
}

TEST(PeltaButton, ARequestedStateFallsBackToTheFirstStateWithATimeline)
{
    const struct {
        std::initializer_list<int> displays;
        // With timelines for 0 and 3, a request for 2 shows 3, but a request for 1 shows 0: the
        // order tried depends on the state asked for. Requests outside the states, 7 and -1, keep
        // what was shown, and so does a button without any timeline.
        int32_t shownBefore, request, shown;
    } cases[] = {
        {{0, 1, 2, 3, 4}, 0, 2, 2}, {{0, 3}, 0, 2, 3}, {{0, 4}, 0, 2, 4}, {{0}, 0, 2, 0}, {{0, 3, 4}, 0, 2, 3},
        {{0, 3}, 3, 1, 0},          {{0, 1}, 0, 1, 1}, {{0, 2}, 0, 3, 0}, {{0, 2}, 2, 4, 0},
        {{0, 1, 2, 3, 4}, 2, 7, 2}, {{0, 1, 2, 3, 4}, 3, -1, 3},          {{}, 2, 0, 2}, {{3}, 1, 2, 3},
    };
    for (const auto& c : cases) {
        Timelines timelines;
        auto button = Button(timelines, c.displays);
        // Only the number is set here, not the player, so SetState itself has to put the right
        // timeline on the player, even when the shown state stays the same.
        button->shownState = c.shownBefore;
        button->SetState(c.request);
        EXPECT_EQ(button->shownState, c.shown) << "request " << c.request << " from " << c.shownBefore;
        EXPECT_EQ(button->player.animation, button->displays[c.shown]) << "request " << c.request;
        // GetState gives the state asked for, not the one shown; after a fallback the two differ.
        EXPECT_EQ(button->GetState(), c.request);
    }
}

TEST(PeltaButton, PressedAndOneShotStatesEndByThemselves)
{
    Timelines timelines;
    MessageLog log;
    auto button = Button(timelines, {0, 1, 2, 3, 4});
    button->SetListener(&log);
    button->userValue = 7;
    // State 3 needs a state to return to, and asking for 2 first makes that one previousState.
    button->SetState(2);
    button->SetState(3);
    EXPECT_EQ(button->previousState, 2);
    EXPECT_EQ(log.Count(MSG_BUTTON_STATE), 2);
    EXPECT_EQ(log.messages.back().userValue, 7);
    // The timeline lasts 300 ms, so 299 leaves it running and one more ends it. The end is
    // reported in that update, but the state changes only in the next one.
    button->Update(299);
    EXPECT_EQ(button->shownState, 3);
    button->Update(1);
    EXPECT_EQ(button->shownState, 3) << "finished, shown until the next update";
    EXPECT_EQ(log.Count(MSG_BUTTON_FINISHED), 1);
    button->Update(16);
    EXPECT_EQ(button->shownState, 2) << "back to the state asked before";
    EXPECT_EQ(button->GetState(), 2);
    // State 2 was active before this too, but unlike state 3, state 4 does not go back to it.
    button->SetState(4);
    button->Update(300);
    button->Update(16);
    EXPECT_EQ(button->shownState, 0) << "a one-shot state returns to 0";
    EXPECT_EQ(log.Count(MSG_BUTTON_FINISHED), 2);
}

TEST(PeltaButton, DisablingWithoutADisabledTimelineShowsStateZeroAndStillStoresTheFlag)
{
    Timelines timelines;
    auto button = Button(timelines, {0, 2});
    button->SetState(2);
    // SetEnabled switches the state and its result tells the caller whether to store the flag; the
    // flag itself is written here.
    if (button->SetEnabled(false))
        button->enabled = 0;
    EXPECT_EQ(button->enabled, 0);
    EXPECT_EQ(button->shownState, 0);
    // Disabling asks for state 1. Only 0 and 2 have timelines, so state 0 is shown while the
    // request stays 1.
    EXPECT_EQ(button->GetState(), 1);
}

// A restart shows state 0's timeline again and takes its bounds; the screen rectangle stays where
// the last draw put it (a frame draws before it updates: pages read it between frames).
TEST(PeltaButton, ARestartShowsStateZeroAndTakesItsBoundsButKeepsTheScreenRectangle)
{
    Timelines timelines;
    auto button = Button(timelines, {0, 1, 2, 3, 4});
    const float local[4] = {0.0f, 0.0f, 128.0f, 128.0f};
    std::copy(local, local + 4, button->displays[0]->bounds);
    const float drawn[4] = {90.0f, 424.0f, 85.0f, 85.0f};
    std::copy(drawn, drawn + 4, button->screenRect);
    // Moves the button off state 0 first, so that the restart has a different timeline to replace.
    button->SetState(2);
    FlashButton::Restart(button.get());
    EXPECT_EQ(button->player.animation, button->displays[0]);
    // The restart changes what is played, not what was asked for.
    EXPECT_EQ(button->GetState(), 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(button->bounds[i], local[i]) << i;
        EXPECT_EQ(button->screenRect[i], drawn[i]) << i;
    }
}

// Both buttons draw through the same label objects, so a label holds the caption of whichever
// button drew last. Each draw has to write its own caption first, also into labels in nested
// timelines.
TEST(PeltaButton, ButtonsSharingATimelineEachDrawTheirOwnCaption)
{
    AnimFL2 shared;
    shared.length = 100;
    FlashLabel label;
    FlashTextBox box;
    box.text = "box";
    AnimFL2 nested;
    FlashLabel nestedLabel;
    ShowIn(nested, &nestedLabel, "inner");
    ShowIn(shared, &label, "caption");
    ShowIn(shared, &box, "box");
    ShowIn(shared, &nested, "nested");
    FlashButton play, quit;
    play.text = "Play";
    quit.text = "Quit";
    // A caption size of its own replaces the label's. The other button sets none and draws at the
    // labels' 20.
    quit.captionFontSize = 30;
    label.fontSize = nestedLabel.fontSize = 20;
    for (FlashButton* button : {&play, &quit}) {
        button->displays[0] = &shared;
        button->SetState(0);
    }
    Manager* manager = Manager::GetInstance();
    play.Draw(manager, Transform{});
    quit.Draw(manager, Transform{});
    std::vector<std::pair<std::string, uint32_t>> drawn;
    // The low 16 bits of the font handle hold the size, which is all that is compared here.
    for (const TextItem& item : manager->GetTexts())
        drawn.push_back({item.text, item.fontHandle & 0xFFFF});
    // Two entries a button: one from the direct label and one from the nested label. The text box
    // adds none.
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"Play", 20}, {"Play", 20}, {"Quit", 30}, {"Quit", 30}};
    EXPECT_EQ(drawn, want);
    EXPECT_EQ(box.text, "box") << "a text box is not a label";
    // Without a context the caption is written all the same.
    play.Draw(nullptr, Transform{});
    // The label held "Quit" from the draw before, so finding "Play" here proves the write.
    EXPECT_EQ(label.text, "Play");
    // The manager is one shared instance, so it is removed to keep its texts out of the next test.
    Manager::DestroyInstance();
}

TEST(PeltaLabel, TheTextIsAnchoredInTheMappedBoundsByItsFlags)
{
    // Bounds of 5, 10, 50, 20 scaled by 2 and moved by 100, 200 span x 110 to 210 and y 220 to
    // 260. Bit 1 anchors left, 2 right, 4 top and 8 bottom. Without a bit for an axis the text is
    // centred, at 160 or 240. With both bits, right wins over left (0x03 gives 210) and top over
    // bottom (0x0C gives 220).
    const struct {
        uint32_t flags;
        float x, y;
    } cases[] = {{0x05, 110, 220}, {0x00, 160, 240}, {0x0A, 210, 260}, {0x06, 210, 220},
                 {0x09, 110, 260}, {0x03, 210, 240}, {0x0C, 160, 220}};
    Manager* manager = Manager::GetInstance();
    for (const auto& c : cases) {
        FlashLabel label;
        label.text = "x";
        label.fontSize = 20;
        label.alignFlags = c.flags;
        label.bounds[0] = 5;
        label.bounds[1] = 10;
        label.bounds[2] = 50;
        label.bounds[3] = 20;
        Transform t;
        t.positionX = 100;
        t.positionY = 200;
        t.scaleX = 2;
        t.scaleY = 2;
        label.Draw(manager, t);
        ASSERT_FALSE(manager->GetTexts().empty());
        const Transform& placed = manager->GetTexts().back().transform;
        EXPECT_NEAR(placed.positionX, c.x, 1e-3f) << std::hex << c.flags;
        EXPECT_NEAR(placed.positionY, c.y, 1e-3f) << std::hex << c.flags;
        // The draw has to take back all it pushed: no matrix is left, and one state remains.
        EXPECT_EQ(manager->GetMatrixDepth(), 0u);
        EXPECT_EQ(manager->GetStateDepth(), 1u);
    }
    Manager::DestroyInstance();
}

TEST(PeltaLabel, TheTextTakesTheLabelsColourTimesItsOwnUnlessAScreenForcesOne)
{
    // Alpha comes first. The colours multiply by channel: black {1, 0, 0, 0} times {0.5, 1, 1, 1}
    // gives {0.5, 0, 0, 0}. A forced colour replaces the whole product, so red keeps its alpha of
    // 1 under the half-faded transform.
    const Color white, black{1, 0, 0, 0}, halfAlpha{0.5f, 1, 1, 1}, green{1, 0, 1, 0}, red{1, 1, 0, 0};
    const struct {
        const char* what;
        Color file, drawn;
        bool forced;
        Color want;
    } cases[] = {
        {"the file's black", black, white, false, black},
        {"a half-faded black label", black, halfAlpha, false, {0.5f, 0, 0, 0}},
        {"a green label in white text", white, green, false, green},
        {"a screen's red over the file's black", black, halfAlpha, true, red},
    };
    Manager* manager = Manager::GetInstance();
    for (const auto& c : cases) {
        FlashLabel label;
        label.text = "x";
        label.fontSize = 20;
        label.textTransform.color = c.file;
        label.hasColor = c.forced;
        // Red is set in every case, so the cases that are not forced also show that it is ignored
        // while hasColor is false.
        label.color = red;
        Transform t;
        t.color = c.drawn;
        label.Draw(manager, t);
        ASSERT_EQ(manager->GetTexts().size(), 1u) << c.what;
        const Color got = manager->GetTexts().back().color;
        EXPECT_FLOAT_EQ(got.a, c.want.a) << c.what;
        EXPECT_FLOAT_EQ(got.r, c.want.r) << c.what;
        EXPECT_FLOAT_EQ(got.g, c.want.g) << c.what;
        EXPECT_FLOAT_EQ(got.b, c.want.b) << c.what;
        // Rendering empties the text list, which lets every case expect exactly one text.
        manager->Render();
    }
    Manager::DestroyInstance();
}

namespace {

// Labels of the font "menu" at size 20, with the game font they draw with loaded.
class PeltaLabelFonts : public PeltaTest::PeltaTree {
protected:
    void SetUp() override
    {
        StartRecording();
        // The font has to be loaded before a test measures with it. A failure here also keeps the
        // test body from running.
        ASSERT_TRUE(Ready(Font::GameFont(handle)));
    }

    // Has to name the same font and size that the tests give their labels, or the measured widths
    // would not fit what is drawn.
    const uint32_t handle = PeltaTest::MenuHandle(20);
};

} // namespace

TEST_F(PeltaLabelFonts, TwoWordsWiderThanTheBoundsAreDrawnOnTwoLines)
{
    // Measured without the space: "aa bb" still fits on one line at the width of its letters
    // alone, and one pixel less splits it.
    const float both = manager->MeasureText("aabb", handle).width;
    const struct {
        float width;
        std::size_t lines;
    } cases[] = {{both, 1}, {both - 1, 2}};
    for (const auto& c : cases) {
        FlashLabel label;
        label.SetFont("menu");
        label.fontSize = 20;
        label.text = "aa bb";
        label.alignFlags = 0x05;
        label.bounds[2] = c.width;
        label.bounds[3] = 100;
        NewFrame();
        label.Draw(manager, Transform{});
        EXPECT_EQ(manager->GetTexts().size(), c.lines) << c.width;
        manager->Render();
    }
}

TEST_F(PeltaLabelFonts, ALabelDrawnAgainWithAnotherTextOrWidthDrawsTheNewWrap)
{
    const float both = manager->MeasureText("aabb", handle).width;
    FlashLabel label;
    label.SetFont("menu");
    label.fontSize = 20;
    label.bounds[3] = 100;
    // Each step changes one input after the previous draw; the last goes back to the first.
    const struct {
        // Going back to the first text and width shows that no wrap from an earlier draw is reused
        // for the wrong input.
        const char* text;
        float width;
    } steps[] = {{"aa bb", both}, {"cc dd", both}, {"cc dd", both - 1}, {"aa bb", both - 1}, {"aa bb", both}};
    for (const auto& step : steps) {
        label.text = step.text;
        label.bounds[2] = step.width;
        NewFrame();
        label.Draw(manager, Transform{});
        std::string drawn;
        for (const auto& item : manager->GetTexts())
            drawn += item.text;
        // The expected text is wrapped anew from the step's own input, so a stale wrap in the
        // label would differ from it.
        EXPECT_EQ(drawn, manager->WrapText(handle, step.text, int32_t(step.width))) << step.text << " " << step.width;
        manager->Render();
    }
}

TEST(PeltaSlider, TheValueEasesTowardsItsTargetAndReportsEachStepThenTheStop)
{
    AnimFL2 track;
    track.length = 1000;
    FlashSlider prototype;
    prototype.trackPlayer.animation = &track;
    auto slider = Cloned<FlashSlider>(prototype);
    MessageLog log;
    // A fresh clone reports a stop on its first update. Spending that update before the log is
    // attached keeps the stop out of the steps counted below.
    slider->Update(16);
    EXPECT_EQ(log.messages.size(), 0u) << "a fresh clone's stop goes to the slider itself";
    slider->SetListener(&log);
    slider->targetPosition = 0.5f;
    // Each 16 ms step covers a sixth of the distance left, cut to whole milliseconds: 500 / 6
    // gives 83, then 417 / 6 gives 69 and so 152. With 118 left, at 382, it still eases; with 99
    // left, at 401, it jumps to the target.
    const uint32_t values[] = {83, 152, 210, 258, 298, 331, 359, 382, 401, 500};
    for (uint32_t want : values) {
        log.messages.clear();
        slider->Update(16);
        EXPECT_EQ(slider->trackPlayer.time, want);
        if (want == 500) {
            EXPECT_TRUE(log.messages.empty()) << "the last jump is not a step";
        } else {
            ASSERT_EQ(log.messages.size(), 1u) << want;
            EXPECT_EQ(log.messages[0].code, MSG_SLIDER_MOVED);
            EXPECT_FLOAT_EQ(log.messages[0].fraction, float(want) / 1000.0f);
        }
    }
    log.messages.clear();
    // The stop is reported one update after the jump, when the value already stands on its target.
    slider->Update(16);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].code, MSG_SLIDER_STOPPED);
    EXPECT_FLOAT_EQ(log.messages[0].fraction, 0.5f);
    slider->Update(16);
    EXPECT_EQ(log.messages.size(), 1u) << "nothing more once stopped";
    // Back down: steps are truncated towards zero.
    slider->targetPosition = 0.0f;
    slider->Update(16);
    // The step is -500 / 6 = -83.3, cut to -83. Rounding down would give -84 and 416.
    EXPECT_EQ(slider->trackPlayer.time, 417u);
}

// The same 100 ms in updates of any length bring the value to the same place: 1000 x (1 - (5/6)^(100/16))
// = 680, less up to a millisecond an update that the whole-millisecond steps drop; and all of them
// arrive by 400 ms, so a pause page at 3 frames a second (updates clamped to 100 ms) shows its
// knobs where they belong within a few frames.
TEST(PeltaSlider, TheValueMovesByTheElapsedTimeWhateverTheUpdateLength)
{
    AnimFL2 track;
    track.length = 1000;
    FlashSlider prototype;
    prototype.trackPlayer.animation = &track;
    const struct {
        uint32_t stepMs;
        // Step length times updates is 100 ms in each case.
        int updates;
    } cases[] = {{4, 25}, {10, 10}, {20, 5}, {50, 2}, {100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stepMs);
        auto slider = Cloned<FlashSlider>(prototype);
        // Uses up the clone's first stop while value and target are both 0, so the easing starts
        // from rest.
        slider->Update(16);
        slider->targetPosition = 1.0f;
        for (int i = 0; i < c.updates; ++i)
            slider->Update(c.stepMs);
        EXPECT_LE(slider->trackPlayer.time, 680u);
        // Each update can lose up to a millisecond, so 25 updates of 4 ms may end as low as 655,
        // but a single one of 100 ms at 679 or more.
        EXPECT_GE(slider->trackPlayer.time, 680u - uint32_t(c.updates));
        // Three times as many updates again bring the total to 400 ms.
        for (int i = 0; i < 3 * c.updates; ++i)
            slider->Update(c.stepMs);
        EXPECT_EQ(slider->trackPlayer.time, 1000u) << "there after 400 ms";
    }
    // An update of no time moves nothing and reports nothing.
    auto slider = Cloned<FlashSlider>(prototype);
    slider->Update(16);
    MessageLog log;
    slider->SetListener(&log);
    slider->targetPosition = 1.0f;
    slider->Update(0);
    EXPECT_EQ(slider->trackPlayer.time, 0u);
    EXPECT_TRUE(log.messages.empty());
}

TEST(PeltaSlider, AFreshCloneReportsItsStopOnItsFirstUpdateAndATracklessOneNeverMoves)
{
    AnimFL2 track, flat;
    track.length = 1000;
    const struct {
        AnimFL2* track;
        float target;
        // The value stays 0 in all three cases: the first has no distance to go, the second no
        // timeline and the third a timeline that was given no length.
        uint32_t value;
    } cases[] = {{&track, 0.0f, 0}, {nullptr, 0.5f, 0}, {&flat, 0.5f, 0}};
    for (const auto& c : cases) {
        FlashSlider prototype;
        prototype.trackPlayer.animation = c.track;
        auto slider = Cloned<FlashSlider>(prototype);
        MessageLog log;
        slider->SetListener(&log);
        slider->targetPosition = c.target;
        for (int i = 0; i < 3; ++i)
            slider->Update(16);
        EXPECT_EQ(slider->trackPlayer.time, c.value);
        // Three updates, one message: the stop is not repeated while the slider rests.
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].code, MSG_SLIDER_STOPPED);
        // The stop carries the slider's real place, 0, even where the target is 0.5.
        EXPECT_EQ(log.messages[0].fraction, 0.0f);
    }
}

TEST(PeltaSwitch, PressingTheCurrentOptionCyclesThroughTheOptions)
{
    FlashButton options[3];
    FlashSwitch prototype;
    for (int i = 0; i < 3; ++i)
        prototype.AddChild(4, "button" + std::to_string(i), &options[i], i);
    // The selection is made before cloning, and the clone starts with option 0 as the only visible
    // one.
    prototype.Select(0);
    auto item = Cloned<FlashSwitch>(prototype);
    MessageLog log;
    item->SetListener(&log);
    auto visibleOptions = [&] {
        std::vector<int> shown;
        for (int i = 0; i < item->ChildCount(); ++i)
            if (item->GetChild(i)->visible)
                shown.push_back(i);
        return shown;
    };
    EXPECT_EQ(visibleOptions(), std::vector<int>{0});
    // From another option, or another code: nothing.
    item->OnMessage(item->GetChild(1), MSG_OPTION_PRESSED, 0, nullptr);
    item->OnMessage(item->GetChild(0), MSG_BUTTON_STATE, 0, nullptr);
    EXPECT_EQ(item->selectedIndex, 0);
    EXPECT_EQ(log.messages.size(), 0u);
    for (int want : {1, 2, 0}) {
        // currentOption is read anew on each pass, since a press from the option just left would
        // be ignored. After the last option the cycle wraps from 2 to 0.
        item->OnMessage(item->currentOption, MSG_OPTION_PRESSED, 0, nullptr);
        EXPECT_EQ(item->selectedIndex, want);
        EXPECT_EQ(item->currentOption, item->GetChild(want));
        EXPECT_EQ(visibleOptions(), std::vector<int>{want});
        ASSERT_FALSE(log.messages.empty());
        EXPECT_EQ(log.messages.back().code, MSG_SWITCH_CHANGED);
        EXPECT_EQ(log.messages.back().sender, item.get());
    }
    EXPECT_EQ(log.Count(MSG_SWITCH_CHANGED), 3);
    // An index outside the options selects 0; without options nothing is current.
    item->Select(9);
    EXPECT_EQ(item->selectedIndex, 0);
    FlashSwitch empty;
    // With no options there is nothing to point at, so currentOption stays null and has to be
    // checked before use.
    empty.Select(2);
    EXPECT_EQ(empty.currentOption, nullptr);
    EXPECT_EQ(empty.selectedIndex, 0);
}

TEST(PeltaTextBox, ACloneHasAnEmptySecondTextAndItsBoundsAsScreenRectangle)
{
    FlashTextBox prototype;
    prototype.secondText = "typed";
    prototype.text = "text";
    prototype.fontName = "menu";
    prototype.fontSize = 18;
    prototype.textArea = {1, 2, 3, 4};
    prototype.bounds[2] = 100;
    // Differs from the bounds on purpose: the clone's 100 can then come only from the bounds, not
    // from a copy of this rectangle.
    prototype.screenRect[2] = 5;
    auto clone = Cloned<FlashTextBox>(prototype);
    EXPECT_EQ(clone->secondText, "");
    EXPECT_EQ(clone->text, "text");
    EXPECT_EQ(clone->fontName, "menu");
    EXPECT_EQ(clone->fontSize, 18);
    EXPECT_EQ(clone->textArea, prototype.textArea);
    EXPECT_FLOAT_EQ(clone->screenRect[2], 100.0f);
    // A text box carries the type LABEL, so the type alone does not tell it from a real label.
    EXPECT_EQ(clone->type, DisplayObjectFL2::LABEL);
}
