// The GUI plug-in booted with the renderer on the recording device, Input and the profiler: the
// rectangle's strip (border, half-pixel shift, corner colours, size -1 waiting for a texture), the
// clip test's signed edges, Render's states, the default frame's GUI pass, input from window
// messages through Input to the tree, and the profiler's overlay under the root.
#include "GUIPluginFixture.h"

#include "engine/gui/GUI.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUIInputHandler.h"
#include "engine/gui/GUIProfiler.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/InputServices.h"
#include "tests/support/LoadedTexture.h"

#include <cstring>
#include <functional>
#include <set>

using namespace Tessaly;

namespace {

// Records the texts bindings hand over.
class BindingRunner : public IScriptRunner {
public:
    // Does nothing, so only texts handed to RunTextFor can show up in a test's expectations.
    void RunScriptFor(const char*, PluginNode*) override {}
    // Keeps the order of the calls, and a repeated text is stored again, so a binding that ran
    // twice would show as two entries.
    void RunTextFor(const char* text, PluginNode*) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// A widget that records what it is offered and counts its draws.
class Recorder : public GUIBase {
public:
    explicit Recorder(const char* name) : GUIBase(name) {}
    // The event is stored before the answer is chosen, so one the widget swallows still appears in
    // the list. Answering 1 marks the event as taken, which keeps Input from acting on it; 0 lets
    // it pass on.
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override
    {
        events.push_back({code, a, b});
        return code == swallow ? 1u : 0u;
    }
    // The count goes up before the hook runs, and the hook runs before the base class draws, so a
    // hook can change the tree while the walk over the siblings is still under way.
    void Draw() override
    {
        ++draws;
        if (onDraw)
            onDraw();
        GUIBase::Draw();
    }
    // Optional: an empty function is skipped, since calling one would throw.
    std::function<void()> onDraw;
    struct Event {
        uint32_t code, a, b;
    };
    std::vector<Event> events;
    // The one code HandleInput answers with 1. A test sets it before sending the event it wants
    // taken.
    uint32_t swallow = 99;
    int draws = 0;
};

// Replaces the button's reactions with counters and does not call the base versions. The release
// and click handlers return the new count, which is nonzero from the first call on, so the event
// counts as taken.
class CountingButton : public GUIButton {
public:
    CountingButton() : GUIButton("button") {}
    void OnMouseEnter() override { ++enters; }
    uint32_t OnRelease(int32_t, int32_t, uint32_t) override { return ++releases; }
    uint32_t OnClick(int32_t, int32_t, uint32_t) override
    {
        // Holds only when exactly one release came before this click. Each later click overwrites
        // it, so it is meaningful for a single press and release.
        clickAfterRelease = releases == 1;
        return ++clicks;
    }
    int enters = 0;
    uint32_t releases = 0;
    uint32_t clicks = 0;
    bool clickAfterRelease = false;
};

BindingRunner* g_runner = nullptr;

class GUIPlugin : public TestSupport::GUIPluginFixture {
protected:
    // The base class boots the plug-ins first, then the recording runner is installed, so that it
    // is the one in place when a test's bindings fire.
    void SetUp() override
    {
        GUIPluginFixture::SetUp();
        g_runner = &runner;
        SetScriptRunner(&runner);
    }
    void TearDown() override
    {
        // The runner is a member of the fixture and dies with it, so the global pointer is cleared
        // before the rest is torn down.
        SetScriptRunner(nullptr);
        RendererFixture::TearDown();
    }
    // Expected colours go through the renderer's own packing, so the tests do not depend on its
    // channel order.
    uint32_t Packed(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const { return renderer->PackColor(r, g, b, a); }
    // Sends the message in at the application, so it takes the whole way through Input to the
    // widget tree rather than calling a widget directly.
    void Mouse(platform::WindowMessageType type, int32_t x, int32_t y, int32_t button = 0, int32_t wheel = 0)
    {
        platform::WindowMessage m;
        m.type = type;
        m.x = x;
        m.y = y;
        m.button = button;
        m.wheel = wheel;
        app->HandleMessage(m);
    }

    BindingRunner runner;
};

} // namespace

TEST_F(GUIPlugin, ARectangleIsOneStripOfItsBorderAndItsQuad)
{
    auto* rect = new GUIRect("rect");
    // The fractions are dropped, not rounded: 100.4 becomes 100 and 50.7 becomes 50 in the
    // vertices below.
    rect->position = {100.4f, 50.7f};
    rect->size = {200.0f, 100.0f};
    rect->color = {0.0f, 0.0f, 1.0f, 1.0f};
    // Scales the alpha of the quad and of the border alike: 0.5 x 255 = 127.5, packed as 127.
    rect->alpha = 0.5f;
    rect->style = GUIStyle::Border;
    gui->GetRoot()->AddChild(rect);
    gui->Update();
    rect->Draw();
    const auto batch = Batch();
    // Four border corners, the last of them repeated, the quad's first corner once more, then the
    // quad's four: 4 + 1 + 1 + 4 = 10. The repeats make triangles without area, which join the two
    // shapes in one strip. The border reaches one pixel out on each side, 99 to 301 around 100 to
    // 300.
    ASSERT_EQ(batch.size(), 10u);
    const struct {
        float x, y, u, v;
        bool black;
    } expected[] = {
        {99, 49, 0, 0, true},   {301, 49, 1, 0, true},   {99, 151, 0, 1, true}, {301, 151, 1, 1, true},
        {301, 151, 1, 1, true}, {100, 50, 0, 0, false},  {100, 50, 0, 0, false}, {300, 50, 1, 0, false},
        {100, 150, 0, 1, false}, {300, 150, 1, 1, false},
    };
    for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_FLOAT_EQ(batch[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(batch[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(batch[i].z, 0.5f) << i;
        EXPECT_FLOAT_EQ(batch[i].uv[0][0], expected[i].u) << i;
        EXPECT_FLOAT_EQ(batch[i].uv[0][1], expected[i].v) << i;
        EXPECT_EQ(batch[i].color, expected[i].black ? Packed(0, 0, 0, 127) : Packed(0, 0, 255, 127)) << i;
    }
    // Direct3D 9's half-pixel offset shifts the quad, not the border; corner colours replace the colour.
    renderer->GetCaps()->HalfTexelOffset = 1;
    // Without the border only the quad is left: its first corner twice and the other three, five
    // vertices.
    rect->style = 0;
    rect->cornerColorsOn = true;
    rect->cornerColors[0] = {1, 0, 0, 1};
    rect->cornerColors[1] = {0, 1, 0, 1};
    rect->cornerColors[2] = {0, 0, 1, 1};
    rect->cornerColors[3] = {1, 1, 1, 1};
    rect->Draw();
    const auto shifted = Batch();
    ASSERT_EQ(shifted.size(), 5u);
    // Half a pixel is taken off each coordinate: the left edge goes from 100 to 99.5 and the
    // bottom from 150 to 149.5.
    EXPECT_FLOAT_EQ(shifted[0].x, 99.5f);
    EXPECT_FLOAT_EQ(shifted[4].y, 149.5f);
    // The corners run top-left, top-right, bottom-left, bottom-right, with the first doubled as in
    // the strip. The rectangle's alpha of 0.5 still applies to corner colours of alpha 1, hence
    // 127.
    const uint32_t colors[5] = {Packed(255, 0, 0, 127), Packed(255, 0, 0, 127), Packed(0, 255, 0, 127),
                                Packed(0, 0, 255, 127), Packed(255, 255, 255, 127)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(shifted[i].color, colors[i]) << i;
    renderer->GetCaps()->HalfTexelOffset = 0;
}

TEST_F(GUIPlugin, ASizeOfMinusOneWaitsForTheTexturesSizeAndThenKeepsIt)
{
    auto* rect = new GUIRect("rect");
    rect->size = {-1.0f, -1.0f};
    auto* child = new Recorder("child");
    rect->AddChild(child);
    gui->GetRoot()->AddChild(rect);
    gui->Update();
    rect->Draw();  // no texture: neither it nor its children
    EXPECT_EQ(child->draws, 0);
    // A loaded texture without its device object yet: its size is not read (a loader thread
    // wrote it, and the frame's hand-over is the device object's making).
    auto* texture = TestSupport::LoadedTexture(64, 32, false);
    rect->texture = texture;
    rect->Draw();
    EXPECT_EQ(child->draws, 0);
    EXPECT_FLOAT_EQ(rect->size.x, -1.0f);
    // From here the texture counts as ready, and the next Draw writes its 64 x 32 into the
    // rectangle's size and goes on to the child.
    texture->m_deviceReady.store(1);
    rect->Draw();
    EXPECT_EQ(child->draws, 1);
    EXPECT_FLOAT_EQ(rect->size.x, 64.0f);
    EXPECT_FLOAT_EQ(rect->size.y, 32.0f);
    // The child draws after the rectangle but stores no batch of its own, so the last batch is
    // still the rectangle's.
    const auto batch = Batch();
    ASSERT_EQ(batch.size(), 5u);
    EXPECT_FLOAT_EQ(batch[4].x, 64.0f);
    EXPECT_FLOAT_EQ(batch[4].y, 32.0f);
    EXPECT_EQ(renderer->GetTexture(0), texture);
    // The size is no longer -1, so a later change of the texture's width is not picked up.
    texture->m_width = 8;
    gui->Update();
    rect->Draw();
    EXPECT_FLOAT_EQ(rect->size.x, 64.0f);
    // The rectangle and the renderer's slot 0 both still point at the texture, so both are cleared
    // before it is deleted.
    rect->texture = nullptr;
    renderer->SetTexture(0, nullptr);
    texture->Delete();
}

TEST_F(GUIPlugin, AClipRectLeftOfAndAboveTheScreenStillShowsTheChildrenOnIt)
{
    auto* clipper = new GUIBase("clipper");
    // The clip box spans -50 to 150 on both axes. The first child lands at 10 to 30, inside it;
    // the second starts at x = 210, past the right edge. Compared as unsigned, -50 would turn into
    // a huge left edge and hide the first child too.
    clipper->position = {-50.0f, -50.0f};
    clipper->size = {200.0f, 200.0f};
    clipper->style = GUIStyle::Clip;
    auto* onScreen = new Recorder("on screen");
    onScreen->position = {60.0f, 60.0f};
    onScreen->size = {20.0f, 20.0f};
    auto* outside = new Recorder("outside");
    outside->position = {260.0f, 60.0f};
    outside->size = {20.0f, 20.0f};
    clipper->AddChild(onScreen);
    clipper->AddChild(outside);
    gui->GetRoot()->AddChild(clipper);
    gui->Update();
    // The scissor starts switched off, so the last check shows that Render puts back what it
    // found.
    renderer->SetScissorRect(nullptr);
    gui->Render();
    EXPECT_EQ(onScreen->draws, 1);
    EXPECT_EQ(outside->draws, 0);
    EXPECT_FALSE(renderer->ScissorOn);  // restored
}

TEST_F(GUIPlugin, SwitchingEnabledRefreshesHoverAtTheMousePosition)
{
    auto* rect = new GUIRect("rect");
    rect->position = {100.0f, 50.0f};
    rect->size = {80.0f, 40.0f};
    gui->GetRoot()->AddChild(rect);
    gui->Update();
    Input* input = Input::Instance();
    // SetEnabled reads the mouse position from Input, while the event below carries its own, so
    // both are given the same point (120, 60), inside 100 to 180 by 50 to 90.
    input->MouseX = 120.0f;
    input->MouseY = 60.0f;
    rect->HandleInput(GUIInput::MouseMove, 0, PackGUIHalves(120, 60));
    ASSERT_TRUE(rect->hover);
    // Disabling drops the hover even though the mouse is still over the rectangle.
    rect->SetEnabled(false);
    EXPECT_FALSE(rect->enabled);
    EXPECT_FALSE(rect->hover);
    rect->SetEnabled(true);  // tested again at the mouse position
    EXPECT_TRUE(rect->enabled);
    EXPECT_TRUE(rect->hover);
    rect->SetEnabled(true);
    input->MouseX = 10.0f;
    rect->SetEnabled(false);
    // Set by hand against the real mouse position, x = 10, so that a refresh would be noticed by
    // clearing it.
    rect->hover = true;
    rect->SetEnabled(false);  // no change: no refresh
    EXPECT_TRUE(rect->hover);
    // A real change again: the test at x = 10, left of the rectangle's 100, clears the hover set
    // by hand.
    rect->SetEnabled(true);
    EXPECT_FALSE(rect->hover);
}

TEST_F(GUIPlugin, ASiblingDeletedWhileTheTreeIsDrawnIsSkipped)
{
    auto* first = new Recorder("first");
    auto* second = new Recorder("second");
    auto* third = new Recorder("third");
    for (Recorder* widget : {first, second, third})
        gui->GetRoot()->AddChild(widget);
    gui->Update();
    // The walk goes over a copy of the child list, which still holds the deleted pointer, so each
    // entry has to be checked for being alive before it is drawn.
    second->onDraw = [&] { delete third; };  // third is still in the walk's copy
    gui->Render();
    EXPECT_EQ(first->draws, 1);
    EXPECT_EQ(second->draws, 1);
    // Deleting a widget also takes it out of its parent's list, leaving two.
    EXPECT_EQ(gui->GetRoot()->GetChildren().size(), 2u);
}

TEST_F(GUIPlugin, RenderDrawsInScreenSpaceAndRestoresTheState)
{
    auto* probe = new Recorder("probe");
    gui->GetRoot()->AddChild(probe);
    struct Seen {
        bool screenSpace, multisample;
        int32_t depth, cull, blend;
        bool depthWrite;
    };
    // Static because a member function of a local class cannot use the automatic variables of the
    // function around it.
    static Seen seen;
    struct Peek : Recorder {
        Peek() : Recorder("peek") {}
        void Draw() override
        {
            Renderer* r = Renderer::Instance();
            seen = {r->ScreenSpace, r->Multisample, r->DepthFunc, r->CullMode, r->BlendMode, r->DepthWrite};
        }
    };
    gui->GetRoot()->AddChild(new Peek());
    // Cull mode 2 and blend mode 0 differ from the 0 and 1 expected while the widgets draw, so
    // these starting values cannot pass for the GUI's own.
    renderer->SetCullMode(2);
    renderer->SetBlendMode(0);
    renderer->RenderFrame();  // the default frame ends with the GUI's pass
    EXPECT_EQ(probe->draws, 1);
    EXPECT_TRUE(seen.screenSpace);
    EXPECT_FALSE(seen.multisample);
    EXPECT_EQ(seen.depth, 8);
    EXPECT_EQ(seen.cull, 0);
    EXPECT_EQ(seen.blend, 1);
    EXPECT_TRUE(seen.depthWrite);
    EXPECT_FALSE(renderer->ScreenSpace);
    EXPECT_TRUE(renderer->Multisample);
    // The depth function reads 8 during the pass and 4 after it, so the GUI's setting does not
    // leak into later drawing.
    EXPECT_EQ(renderer->DepthFunc, 4);
}

TEST_F(GUIPlugin, InputReachesTheTreeWithTheWidgetCodesAndPacking)
{
    auto* recorder = new Recorder("recorder");
    gui->GetRoot()->AddChild(recorder);
    Input* input = Input::Instance();
    // The key is taken by the tree, so Input must not report it as pressed; the event itself is
    // still recorded.
    recorder->swallow = GUIInput::KeyDown;
    platform::WindowMessage key;
    key.type = platform::WindowMessageType::KeyDown;
    key.key = 65;
    app->HandleMessage(key);
    // This is what sends the second recorded event, a mouse move. Its arguments are left out of
    // the comparison and only its place in the order is checked.
    input->Update();
    SValue argv[1] = {SValue(int32_t(65))};
    EXPECT_FALSE(input->KeyPress_f(1, argv).ToBool());  // the tree took the key
    Mouse(platform::WindowMessageType::MouseWheel, 10, 20, 0, platform::kWheelNotch);
    platform::WindowMessage text;
    text.type = platform::WindowMessageType::Char;
    text.character = 233;  // é
    app->HandleMessage(text);
    GUIInputHandler* handler = gui->GetInputHandler();
    // From here the handler is called directly, without Input in between, to check how it packs
    // the arguments.
    handler->OnPadButtonDown(0, 0x1000);
    // The movement (-2, 3) is packed into the first argument and the position (40, 50) into the
    // second, the negative half included.
    handler->OnMouseMove(-2, 3, 40, 50);
    // The pad's index goes into the low 16 bits of the first argument and the kind of control into
    // the high 16; the value passes through unchanged.
    handler->OnPadAnalog(1, Input::PAD_TRIGGER, 0x12345678);
    const struct {
        uint32_t code, a, b;
    } expected[] = {
        {GUIInput::KeyDown, 65, 0},
        {GUIInput::MouseMove, 0, 0},  // Input's Update (a and b checked below)
        {GUIInput::Wheel, 0x3F800000, PackGUIHalves(10, 20)},
        {GUIInput::Character, 233, 0},
        {GUIInput::PadButtonDown, 0, 0x1000},
        {GUIInput::MouseMove, PackGUIHalves(-2, 3), PackGUIHalves(40, 50)},
        {GUIInput::PadAnalog, 1u | uint32_t(Input::PAD_TRIGGER) << 16, 0x12345678},
    };
    ASSERT_EQ(recorder->events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(recorder->events[i].code, expected[i].code) << i;
        if (i == 1)
            continue;
        EXPECT_EQ(recorder->events[i].a, expected[i].a) << i;
        EXPECT_EQ(recorder->events[i].b, expected[i].b) << i;
    }
    EXPECT_EQ(GetGuiRootInput(), static_cast<IGuiRootInput*>(gui));
}

TEST_F(GUIPlugin, AClickTheButtonTookRunsNoBindingAndAClickElsewhereDoes)
{
    Input* input = Input::Instance();
    // Binds the text to button 0. The runner then records it whenever a press gets past the
    // widgets.
    SValue bind[2] = {SValue(int32_t(0)), SValue("clicked()")};
    input->BindMouseButton_f(2, bind);
    auto* button = new CountingButton();
    button->position = {100.0f, 50.0f};
    button->size = {80.0f, 40.0f};
    gui->GetRoot()->AddChild(button);
    gui->Update();
    // The move comes first so that the button has been entered before it is pressed.
    Mouse(platform::WindowMessageType::MouseMove, 120, 60);
    EXPECT_EQ(button->enters, 1);
    Mouse(platform::WindowMessageType::MouseDown, 120, 60, platform::MOUSE_LEFT);
    EXPECT_EQ(button->pressedButtons, 1);
    Mouse(platform::WindowMessageType::MouseUp, 120, 60, platform::MOUSE_LEFT);
    EXPECT_EQ(button->releases, 1u);
    EXPECT_EQ(button->clicks, 1u);
    EXPECT_TRUE(button->clickAfterRelease);
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_EQ(*input->GetDeviceByte(0) & 0x01, 0);
    Mouse(platform::WindowMessageType::MouseMove, 400, 300);
    // The point is outside the button's 100 to 180 by 50 to 90, so nothing takes the press and the
    // binding runs on the press alone, with no release needed.
    Mouse(platform::WindowMessageType::MouseDown, 400, 300, platform::MOUSE_LEFT);
    EXPECT_EQ(runner.texts, std::vector<std::string>{"clicked()"});
    EXPECT_EQ(button->clicks, 1u);
}

TEST_F(GUIPlugin, CtrlF11PutsTheProfilersOverlayUnderTheRootAndTakesItOut)
{
    // The lambdas below capture nothing, so they can reach these sets only because they are
    // static.
    static std::set<int> down;
    static std::set<int> pressed;
    static const Profiler::KeyState keys{[](int k) { return down.count(k) != 0; },
                                         [](int k) { return pressed.count(k) != 0; }};
    Profiler::SetKeyState(&keys);
    Profiler* profiler = Profiler::Instance();
    ASSERT_NE(profiler, nullptr);
    auto* overlay = dynamic_cast<GUIProfiler*>(profiler->GetOverlay());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetName(), "");
    EXPECT_EQ(overlay->userValue, 0);
    down = {Profiler::kKeyControl};
    pressed = {Profiler::kKeyF11};
    profiler->Update();
    EXPECT_EQ(overlay->GetParent(), gui->GetRoot());
    EXPECT_EQ(overlay->userValue, 1);
    auto* watched = new PluginNode();
    // The count before the profiler and the overlay see the node, compared at the end to show that
    // every reference they took was given back.
    const int32_t references = watched->GetRefCount();
    profiler->SetWatchedNode(watched);
    profiler->SetShown(true);
    // Control stays held, but without F11 the next Update does not toggle the overlay and only
    // feeds it.
    pressed.clear();
    profiler->Update();
    EXPECT_EQ(overlay->GetWatchedNode(), watched);
    // Two Updates have run, yet the head stands at 1: the one that brought the overlay in added no
    // sample.
    EXPECT_EQ(overlay->GetHead(), 1u);
    pressed = {Profiler::kKeyF11};
    profiler->Update();
    EXPECT_EQ(overlay->GetParent(), nullptr);
    EXPECT_EQ(overlay->userValue, 0);
    EXPECT_TRUE(gui->GetRoot()->GetChildren().empty());
    pressed = {Profiler::kKeyF11};
    profiler->Update();  // shown again: the GUI's end takes it out, the profiler deletes it
    EXPECT_EQ(overlay->userValue, 1);
    // Lets go of the watched node before the shutdown, so that its count can return to the
    // starting value.
    profiler->SetWatchedNode(nullptr);
    // Ending the GUI only takes the overlay out of the tree. The profiler owns it, so it stays
    // alive until the profiler stops.
    gui->Uninit();
    EXPECT_EQ(overlay->userValue, 0);
    EXPECT_TRUE(GUIBase::IsLive(overlay));
    profiler->Stop();
    // The pointer is stale by now, so it is only looked up as live or not and never followed.
    EXPECT_FALSE(GUIBase::IsLive(overlay));
    EXPECT_EQ(watched->GetRefCount(), references);
    watched->Delete();
    Profiler::SetKeyState(nullptr);
}

TEST_F(GUIPlugin, CornerPiecesAreTheTexturesFourThirdsInTheButtonsStateColour)
{
    auto* button = new GUIButton("button");
    button->position = {10.0f, 20.0f};
    button->size = {100.0f, 60.0f};
    button->hoverColor = {0.0f, 1.0f, 0.0f, 1.0f};
    button->cornerPieces = true;
    auto* texture = TestSupport::LoadedTexture(48, 30);
    button->texture = texture;
    gui->GetRoot()->AddChild(button);
    gui->Update();
    // Sent through the root, as real input would be. (50, 50) lies within the button's 10 to 110
    // by 20 to 80, so it turns to its hover colour.
    gui->GetRoot()->HandleInput(GUIInput::MouseMove, 0, PackGUIHalves(50, 50));
    ASSERT_TRUE(button->hover);
    button->Draw();
    const auto batch = Batch();
    // Four corner pieces of six vertices each. The first and last vertex of a piece are doubled,
    // so the pieces share one strip with no visible triangle between them.
    ASSERT_EQ(batch.size(), 24u);
    // A third of the 48 x 30 texture gives pieces of 16 x 10. The right-hand ones therefore start
    // at x = 110 - 16 = 94 and the lower ones at y = 80 - 10 = 70.
    const float w3 = 48 * 0.33333334f;
    const float h3 = 30 * 0.33333334f;
    const struct {
        float x, y, u, v;
    } origins[4] = {{10, 20, 0, 0}, {110 - w3, 20, 0.66f, 0}, {10, 80 - h3, 0, 0.66f}, {110 - w3, 80 - h3, 0.66f, 0.66f}};
    for (int piece = 0; piece < 4; ++piece) {
        const auto* v = &batch[std::size_t(piece) * 6];
        const auto& o = origins[piece];
        // Top-left twice, top-right, bottom-left, bottom-right twice.
        EXPECT_FLOAT_EQ(v[0].x, o.x) << piece;
        EXPECT_FLOAT_EQ(v[1].x, o.x) << piece;
        EXPECT_FLOAT_EQ(v[2].x, o.x + w3) << piece;
        EXPECT_FLOAT_EQ(v[3].y, o.y + h3) << piece;
        EXPECT_FLOAT_EQ(v[5].x, o.x + w3) << piece;
        EXPECT_FLOAT_EQ(v[5].y, o.y + h3) << piece;
        EXPECT_FLOAT_EQ(v[0].uv[0][0], o.u) << piece;
        EXPECT_FLOAT_EQ(v[0].uv[0][1], o.v) << piece;
        // The texture coordinates use 0.33 and 0.66 rather than exact thirds, so the far pieces
        // end at 0.99 and not at 1.
        EXPECT_FLOAT_EQ(v[5].uv[0][0], o.u + 0.33f) << piece;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(v[i].color, Packed(0, 255, 0, 255)) << piece << " " << i;
    }
    // As with any texture a widget has drawn, the button and slot 0 let go of it before it is
    // deleted.
    button->texture = nullptr;
    renderer->SetTexture(0, nullptr);
    texture->Delete();
}
