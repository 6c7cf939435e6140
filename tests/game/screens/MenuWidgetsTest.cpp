// The game's menu widgets under the "Game GUI" root in the game session: the full-screen
// rectangle's fit, menu buttons' callbacks, sounds, key and pad clicks and auto width, pointer
// navigation between buttons, and the modal popup's fade and answer.
#include "MenuFixture.h"

#include "engine/font/Font.h"
#include "engine/render/BaseTexture.h"
#include "engine/runtime/input/InputServices.h"
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GUIMenuButton.h"
#include "game/screens/GUIMenuText.h"
#include "game/screens/GUIModalPopup.h"
#include "game/screens/GameFonts.h"
#include "tests/support/LoadedTexture.h"

using namespace MenuTest;

namespace {

// Records the mouse-button events it is offered and takes none; it keeps itself offered first.
class ClickRecorder : public GUIBase {
public:
    ClickRecorder() : GUIBase("recorder") {}
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override
    {
        if (code == GUIInput::ButtonDown || code == GUIInput::ButtonUp)
            events.push_back({code, a, b});
        // Runs on each event, whatever its code, so a sibling that came in front since the last
        // one is behind the recorder again before the next.
        if (GUIBase* parent = GetParent())
            BringChildToFront(parent, this);
        return 0;
    }
    // `at` holds the pointer position packed as `At` packs it. The defaulted comparison covers all
    // three fields, so a whole recorded list can be checked against an expected one.
    struct Event {
        uint32_t code, button, at;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
};

} // namespace

// The buttons made by `ButtonAt` share the two counters, so a test with several of them reads
// totals. `presses` and `clicks` count callbacks, while the fixture's `hover` and `click` count
// sounds played.
class MenuWidgets : public MenuSession {
protected:
    // A menu button of 80 x 40 centred at (x, y) of the screen, counting its callbacks.
    GUIMenuButton* ButtonAt(float x, float y)
    {
        auto* button = new GUIMenuButton("button");
        button->position = {x, y};
        button->size = {80.0f, 40.0f};
        // With the pivot in the middle, `position` is the centre: a button at (300, 200) covers x
        // 260 to 340 and y 180 to 220. The tests choose pointer positions on or off a button by
        // this.
        button->pivot = {0.5f, 0.5f};
        // Left on, auto width would replace the 80 with a width measured from the caption.
        button->autoWidth = false;
        // The comma expression counts the call and gives 1, the value `HandleInput` is then
        // expected to return for the left button.
        button->onPress = [this](GUIMenuButton&) { return ++presses, 1u; };
        button->onClick = [this](GUIMenuButton&) { return ++clicks, 1u; };
        gameRoot->AddChild(button);
        return button;
    }
    static uint32_t At(float x, float y) { return PackGUIHalves(int32_t(x), int32_t(y)); }

    int presses = 0;
    int clicks = 0;
};

TEST_F(MenuWidgets, AFullScreenRectangleIsAsHighAsTheScreenAndKeepsItsPicturesAspect)
{
    BaseTexture* picture = TestSupport::LoadedTexture(1920, 1080);
    // The kept aspect is 16:9 both with the 1920 x 1080 picture and without a texture. At 800 x
    // 600 the width is 600 * 16 / 9 = 1066.67 and the left side (800 - 1066.67) / 2 = -133.33, so
    // the overhang is split evenly between the two sides.
    const struct {
        uint16_t width, height;
        bool keepAspect, textured;
        float left, top, w, h;
    } cases[] = {
        {1280, 1024, true, false, -270.2222f, 0.0f, 1820.4445f, 1024.0f},  // 16:9 of the height, centred
        {1280, 1024, false, false, 0.0f, 0.0f, 1280.0f, 1024.0f},
        {1280, 720, true, true, 0.0f, 0.0f, 1280.0f, 720.0f},
        {800, 600, true, true, -133.3333f, 0.0f, 1066.6666f, 600.0f},
    };
    for (const auto& c : cases) {
        FixedBackBuffer backBuffer(c.width, c.height);
        SetBackBufferSize(&backBuffer);
        PlaceRoot(c.width, c.height);
        auto* rect = new GUIFullscreenRect("");
        rect->keepAspect = c.keepAspect;
        rect->texture = c.textured ? picture : nullptr;
        gameRoot->AddChild(rect);
        gameRoot->Update();
        EXPECT_NEAR(rect->absolutePosition.x, c.left, 1e-3f) << c.width << "x" << c.height;
        EXPECT_NEAR(rect->absolutePosition.y, c.top, 1e-3f) << c.width << "x" << c.height;
        EXPECT_NEAR(rect->absoluteSize.x, c.w, 1e-3f) << c.width << "x" << c.height;
        EXPECT_NEAR(rect->absoluteSize.y, c.h, 1e-3f) << c.width << "x" << c.height;
        delete rect;
        // `backBuffer` ends with this pass of the loop, so the renderer has to be the size's
        // source again before then.
        SetBackBufferSize(Renderer::Instance());
    }
    // Deleted last, as the textured rectangles of the loop point to it.
    picture->Delete();
}

TEST_F(MenuWidgets, OnlyTheLeftButtonRunsTheCallbacksWithTheClickSound)
{
    GUIMenuButton* button = ButtonAt(300, 200);
    Point(300, 200);
    Frame(kFrame);
    EXPECT_TRUE(button->highlighted);
    EXPECT_EQ(hover->plays, 1);
    const uint32_t right = 1;
    // The right button's events return 64 and leave the callback counters and the click sound at
    // zero. Calling the button directly leaves the routing through the root out of this check.
    EXPECT_EQ(button->HandleInput(GUIInput::ButtonDown, right, At(300, 200)), 64u);
    EXPECT_EQ(button->HandleInput(GUIInput::ButtonUp, right, At(300, 200)), 64u);
    EXPECT_EQ(button->HandleInput(GUIInput::DoubleClick, right, At(300, 200)), 64u);
    EXPECT_EQ(presses + clicks, 0);
    EXPECT_EQ(click->plays, 0);
    const uint32_t left = 0;
    EXPECT_EQ(button->HandleInput(GUIInput::ButtonDown, left, At(300, 200)), 1u);
    EXPECT_EQ(button->HandleInput(GUIInput::ButtonUp, left, At(300, 200)), 1u);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(clicks, 1);
    // One sound for the press and one for the release.
    EXPECT_EQ(click->plays, 2);
    // The button's right edge is at 340, so this leaves it.
    Point(500, 200);
    Frame(kFrame);
    EXPECT_FALSE(button->highlighted);
}

// Enter acts as the left mouse button at the pointer. Three buttons are in the tree when the key
// arrives, and the recorder shows that together they still cause one event for each key change,
// not three.
TEST_F(MenuWidgets, EnterGivesOneLeftDownAndOneLeftUpAtThePointerWhateverTheButtonCount)
{
    for (float x : {100.0f, 200.0f, 300.0f})
        ButtonAt(x, 100);
    auto* recorder = new ClickRecorder();
    gameRoot->AddChild(recorder);
    // Clear of the three buttons, which reach only from y 80 to 120, so neither counter may
    // change.
    Point(400, 300);
    Frame(kFrame);
    Key(platform::KEY_RETURN, true);
    const ClickRecorder::Event down{GUIInput::ButtonDown, 0, At(400, 300)};
    EXPECT_EQ(recorder->events, std::vector<ClickRecorder::Event>{down});
    Frame(kFrame);
    Key(platform::KEY_RETURN, false);
    const ClickRecorder::Event up{GUIInput::ButtonUp, 0, At(400, 300)};
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(recorder->events, (std::vector<ClickRecorder::Event>{down, up}));
    EXPECT_EQ(presses + clicks, 0);  // nothing under the pointer
}

TEST_F(MenuWidgets, AKeyTapShorterThanTheGuardGivesItsPressAndItsClickAndLeavesTheButtonUp)
{
    GUIMenuButton* button = ButtonAt(400, 300);
    ButtonAt(100, 100);  // a second button sees the same keys
    Point(400, 300);
    // A frame passes with the pointer in place before the keys, so the button under it is settled
    // when they arrive.
    Frame(kFrame);
    // Down and up at once, well within 16 ms.
    Key(platform::KEY_RETURN, true);
    Key(platform::KEY_RETURN, false);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(clicks, 1);
    // The release must not be dropped for coming too soon after the press, or the button would
    // stay held down.
    EXPECT_EQ(button->pressedButtons, 0);
}

TEST_F(MenuWidgets, AButtonOfThePadMaskIsClickedByItsPadButtonWhereverThePointerIs)
{
    GUIMenuButton* back = ButtonAt(300, 200);
    // A mask of pad buttons that this widget answers to, `PAD_B` among them. The popup's OK button
    // carries the same mask.
    back->padButtons = 0x2020;
    int otherClicks = 0;
    GUIMenuButton* other = ButtonAt(500, 200);
    other->onClick = [&](GUIMenuButton&) { return ++otherClicks, 1u; };
    Point(700, 500);
    Frame(kFrame);
    PadFrame(platform::PAD_B);
    // Holding the pad button gives the press alone; the click comes with the frame in which it is
    // released. `other` still has the counting `onPress`, so a total of 1 also shows that it was
    // not pressed.
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(clicks, 0);
    PadFrame(0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(otherClicks, 0);
    EXPECT_EQ(PointerPosition().x, 700.0f);  // the pointer itself stays
}

// The measured caption width is divided by the parent's scale because `size` is in the widget's
// own units. A caption measuring 100 under the scale of 2 gives 100 / 2 + 10 = 60.
TEST_F(MenuWidgets, AutoWidthIsTheCaptionsWidthOverTheScalePlusTen)
{
    auto* scaled = new GUIBase("scaled");
    scaled->scale = {2.0f, 2.0f};
    gameRoot->AddChild(scaled);
    auto* button = new GUIMenuButton("wide");
    button->caption = "PLAY ONLINE";
    scaled->AddChild(button);
    GUIMenuText* text = CreateMenuText(scaled, "Connection Lost");
    Font* buttonFont = GetMenuFont(32.0f, false);
    Font* textFont = GetMenuFont(64.0f, false);
    // Waits until both fonts measure more than zero and both widgets have taken them; a width
    // compared earlier could come from another font or an empty measure.
    ASSERT_TRUE(FramesUntil([&] {
        return buttonFont->MeasureText("PLAY ONLINE") > 0 && textFont->MeasureText("Connection Lost") > 0 &&
               button->font == buttonFont && text->font == textFont;
    }));
    // One more frame lets the widgets work out their width with those fonts.
    Frame(kFrame);
    EXPECT_FLOAT_EQ(button->size.x, float(buttonFont->MeasureText("PLAY ONLINE")) / 2.0f + 10.0f);
    EXPECT_FLOAT_EQ(text->size.x, float(textFont->MeasureText("Connection Lost")) / 2.0f + 10.0f);
    button->autoWidth = false;
    button->size.x = 7.0f;
    Frame(kFrame);
    EXPECT_EQ(button->size.x, 7.0f);
}

// The lower score wins: to the right, 2594 at (150, 150) beats 3200 at (200, 100), though the
// latter lies straight ahead. Downwards (200, 100) is 90 degrees off and only (150, 150) is left.
// Upwards both are at least 90 degrees off, so the pointer stays.
TEST_F(MenuWidgets, NavigationMovesThePointerToTheBestScoredButtonInTheCone)
{
    const struct {
        Vector2 direction;
        Vector2 pointer;
    } cases[] = {
        // (200, 100): distance 100, cosine 1, score 3200; (150, 150): 70.7, 0.707, about 2594.
        {{1.0f, 0.0f}, {150.0f, 150.0f}},
        // Both lie more than 75.5 degrees away from the left.
        {{-1.0f, 0.0f}, {100.0f, 100.0f}},
        {{0.0f, 1.0f}, {150.0f, 150.0f}},
        {{0.0f, -1.0f}, {100.0f, 100.0f}},
    };
    ButtonAt(200, 100);
    ButtonAt(150, 150);
    for (const auto& c : cases) {
        // Each case starts again from the same point, which lies outside both buttons.
        Point(100, 100);
        Frame(kFrame);
        NavigateMenuButtons(c.direction);
        EXPECT_EQ(PointerPosition().x, c.pointer.x) << c.direction.x << "," << c.direction.y;
        EXPECT_EQ(PointerPosition().y, c.pointer.y) << c.direction.x << "," << c.direction.y;
        Frame(kFrame);
        EXPECT_EQ(PointerPosition().x, c.pointer.x) << "after a frame";
    }
}

// Each frame of the fade in adds 0.08 of what is missing to full alpha: 0.08, then 0.08 + 0.92 *
// 0.08 = 0.1536.
TEST_F(MenuWidgets, APopupFadesInAndAfterItsAnswerFadesOutLeavesAndConfirmsOnce)
{
    auto* popup = new GUIModalPopup("Connection Lost", "Connection Lost");
    EXPECT_EQ(popup->GetAnswer(), GUIModalPopup::kOpen);
    struct Confirmed {
        float alpha;
        GUIBase* parent;
    };
    std::vector<Confirmed> confirmed;
    // Copies the alpha and the parent at the moment of the call, since later values would not show
    // whether the popup had already left the tree when it confirmed.
    popup->onConfirm = [&](GUIModalPopup& p) { confirmed.push_back({p.alpha, p.GetParent()}); };
    gameRoot->AddChild(popup);
    Frame(kFrame);
    EXPECT_NEAR(popup->alpha, 0.08f, 1e-6f);
    Frame(kFrame);
    EXPECT_NEAR(popup->alpha, 0.08f + 0.92f * 0.08f, 1e-6f);
    const Vector2 ok = popup->GetOkButton()->Centre();
    Point(ok.x, ok.y);
    Frame(kFrame);
    // The press alone gives the answer, with no release needed. The OK button's answer is 0, which
    // differs from `kOpen`.
    gameRoot->HandleInput(GUIInput::ButtonDown, 0, At(ok.x, ok.y));
    EXPECT_EQ(popup->GetAnswer(), 0);
    EXPECT_EQ(click->plays, 1);
    ASSERT_TRUE(FramesUntil([&] { return popup->GetParent() == nullptr; }, kFrame));
    // Further frames after the popup has left would bring out a second confirmation.
    for (int frame = 0; frame < 5; ++frame)
        Frame(kFrame);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_LT(confirmed[0].alpha, 0.01f);
    // If a frame keeps at least four fifths of the alpha, the first value below 0.01 is no lower
    // than 0.008; the 1e-6 allows for rounding.
    EXPECT_GT(confirmed[0].alpha, 0.01f * 0.8f - 1e-6f);  // the first frame below 0.01
    EXPECT_EQ(confirmed[0].parent, nullptr);
    EXPECT_TRUE(std::find(gameRoot->GetChildren().begin(), gameRoot->GetChildren().end(), popup) ==
                gameRoot->GetChildren().end());
    // Closing took this popup out of the tree but did not destroy it, so the test deletes it.
    delete popup;
}

TEST_F(MenuWidgets, APopupButtonAnswersOnlyAPopupGrandparent)
{
    auto* popup = new GUIModalPopup("popup", "Title");
    gameRoot->AddChild(popup);
    // The panel between popup and button makes the popup the button's grandparent, the place where
    // the answer is looked for.
    auto* panel = new GUIRect("panel");
    popup->AddChild(panel);
    GUIMenuButton* inPanel = CreatePopupButton(panel, 7, 0, "Yes");
    GUIMenuButton* onPopup = CreatePopupButton(popup, 8, 0, "No");
    GUIMenuButton* onRoot = CreatePopupButton(gameRoot, 9, 0, "Maybe");
    GUIMenuButton loose("loose");
    loose.userValue = 10;
    // The order matters, as all cases share one popup: the three refused buttons come while it is
    // still open, then 7 is stored, and the OK button's 0 replaces it.
    const struct {
        GUIMenuButton* button;
        uint32_t answer;
        int64_t popupAnswer;
    } cases[] = {
        {onPopup, 64, GUIModalPopup::kOpen},  // the parent is the popup, the grandparent is not
        {onRoot, 64, GUIModalPopup::kOpen},
        {&loose, 64, GUIModalPopup::kOpen},
        {inPanel, 1, 7},
        {popup->GetOkButton(), 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PopupButtonPressed(*c.button), c.answer) << c.button->caption;
        EXPECT_EQ(popup->GetAnswer(), c.popupAnswer) << c.button->caption;
    }
    EXPECT_EQ(inPanel->size.y, 37.0f);
    EXPECT_EQ(popup->GetOkButton()->padButtons, 0x2020u);
}

TEST_F(MenuWidgets, HighlightOrSelectionPicksTheCaptionColourAndTextureAndOnlyEnabledButtonsLightUp)
{
    GUIMenuButton* button = ButtonAt(300, 200);
    BaseTexture normal;
    BaseTexture lit;
    button->normalTexture = &normal;
    button->highlightTexture = &lit;
    const struct {
        bool enabled, highlighted, selected;
        bool shownLit;
    } cases[] = {
        {true, false, false, false},
        {true, true, false, true},
        {true, false, true, true},
        {false, true, false, false},  // a disabled button loses its highlight
        {false, false, true, true},   // but a selection stays
    };
    for (const auto& c : cases) {
        button->enabled = c.enabled;
        button->highlighted = c.highlighted;
        button->selected = c.selected;
        gameRoot->Update();
        EXPECT_EQ(button->highlighted, c.highlighted && c.enabled) << c.enabled << c.highlighted << c.selected;
        EXPECT_EQ(button->texture, c.shownLit ? &lit : &normal) << c.enabled << c.highlighted << c.selected;
        const Vector4 colour = c.shownLit ? button->highlightTextColor : button->normalTextColor;
        EXPECT_EQ(button->captionColor.x, colour.x) << c.enabled << c.highlighted << c.selected;
        EXPECT_EQ(button->captionColor.z, colour.z) << c.enabled << c.highlighted << c.selected;
    }
    // The textures are locals of this test, so the button, still under the root, must not keep
    // pointers to them.
    button->normalTexture = button->highlightTexture = button->texture = nullptr;
    // Entering: highlighted only when enabled and not input transparent; the sound unless transparent.
    const struct {
        bool enabled, transparent;
        bool highlighted;
        // The running total of hover sounds, not the count for one entry: the disabled button
        // raises it from 1 to 2 and the transparent one leaves it at 2.
        int sounds;
    } entries[] = {{true, false, true, 1}, {false, false, false, 2}, {true, true, false, 2}};
    for (const auto& e : entries) {
        button->enabled = e.enabled;
        button->inputTransparent = e.transparent;
        button->OnMouseEnter();
        EXPECT_EQ(button->highlighted, e.highlighted) << e.enabled << e.transparent;
        EXPECT_EQ(hover->plays, e.sounds) << e.enabled << e.transparent;
        button->OnMouseLeave();
        EXPECT_FALSE(button->highlighted);
    }
}

TEST_F(MenuWidgets, APopupStopsPointerMovesOverItFromReachingWhatLiesBelow)
{
    GUIMenuButton* below = ButtonAt(300, 200);
    auto* popup = new GUIModalPopup("popup", "Title");
    gameRoot->AddChild(popup);
    Point(300, 200);
    Frame(kFrame);
    EXPECT_TRUE(popup->hover);
    EXPECT_FALSE(below->hover);
    EXPECT_EQ(hover->plays, 0);
    // Deleted while still a child of the root; the next pointer move must then reach the button.
    delete popup;
    // A pixel further on, so the pointer really changes position after the popup is gone.
    Point(301, 200);
    Frame(kFrame);
    EXPECT_TRUE(below->hover);
    EXPECT_EQ(hover->plays, 1);
}

TEST_F(MenuWidgets, APopupThatDeletesWhenClosedIsGoneAfterItsConfirmation)
{
    auto* popup = new GUIModalPopup("popup", "Title");
    popup->deleteWhenClosed = true;
    int confirmed = 0;
    popup->onConfirm = [&](GUIModalPopup&) { ++confirmed; };
    gameRoot->AddChild(popup);
    // Brings the alpha to 0.08, above the 0.01 at which a closing popup leaves.
    Frame(kFrame);
    EXPECT_EQ(PopupButtonPressed(*popup->GetOkButton()), 1u);
    // The popup deletes itself during this wait, so its pointer is only handed to `IsLive` and no
    // member is read through it.
    ASSERT_TRUE(FramesUntil([&] { return !GUIBase::IsLive(popup); }, kFrame));
    EXPECT_EQ(confirmed, 1);
}
