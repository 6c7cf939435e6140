// The line graph and the profiler's overlay on the recording device with Input, the profiler and
// the GUI: the graph's curve batch and its labels through a font that records what it is asked to
// draw, the ring, the overlay's children as it builds them, the frame under the pointer and the
// profiler handing its font on.
#include "GUIPluginFixture.h"

#include "engine/font/Font.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUILineGraph.h"
#include "engine/gui/GUIProfiler.h"
#include "engine/gui/GUIScreen.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/input/Input.h"

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Records the texts it is asked to draw instead of drawing them.
class RecordingFont : public Font {
public:
    struct Text {
        std::string text;
        Vector4 color;
        Vector2 position;
    };
    // Copies the text into a std::string, so an entry stays valid after the caller's string is
    // gone. The flag at the end is left unnamed and is not recorded, so no test here can check it.
    void DrawText(const EngineString& text, const Vector4& color, const Vector2& position, bool) override
    {
        drawn.push_back({text.c_str(), color, position});
    }
    std::vector<Text> drawn;
};

// The time DrivenClock returns. It moves only when a test adds to it and is not reset between
// tests, so only differences between two readings mean anything.
uint64_t g_now = 0;
uint64_t DrivenClock()
{
    return g_now;
}

class GUIProfilerTest : public TestSupport::GUIPluginFixture {
protected:
    // A graph with `samples` zeros under the root, laid out at (100.6, 50.2) with the size
    // (302, 102.5): X' = 101, Y' = 51, W' = 300 and an unfloored height of 102.5.
    GUILineGraph* AddGraph(std::size_t samples)
    {
        auto* graph = new GUILineGraph("graph");
        // The fractions tell kinds of rounding apart: 50.2 must become 51, where rounding to
        // nearest would give 50.
        graph->position = {100.6f, 50.2f};
        graph->size = {302.0f, 102.5f};
        graph->ResizeSamples(samples);
        gui->GetRoot()->AddChild(graph);
        // Layout has to run before Draw, because the expected coordinates come from the laid-out
        // box and not from position and size directly.
        gui->Update();
        return graph;
    }
};

} // namespace

TEST_F(GUIProfilerTest, TheCurveRunsOldestToNewestOverTheInnerBoxOnThePowerOfTwoScale)
{
    GUILineGraph* graph = AddGraph(4);
    const struct {
        std::vector<float> samples;  // added in order after a ring of zeros
        float scale;
        // The ring's content in drawing order. With five samples in four slots the first 2.0 is
        // overwritten, the head stands at 1, and the curve has to start there to end on 8.5.
        std::vector<float> oldestFirst;
    } cases[] = {
        {{0.5f, 1.0f}, 1.0f, {0.0f, 0.0f, 0.5f, 1.0f}},
        {{3.5f, 1.0f, 2.0f, 0.0f}, 4.0f, {3.5f, 1.0f, 2.0f, 0.0f}},
        {{2.0f, 2.0f, 2.0f, 2.0f, 8.5f}, 16.0f, {2.0f, 2.0f, 2.0f, 8.5f}},  // wrapped: head 1
    };
    for (const auto& c : cases) {
        // Resizing also sets the samples back to zero, even at the same count, so the largest
        // value of one case cannot leak into the scale of the next.
        graph->ResizeSamples(4);
        for (float sample : c.samples)
            graph->AddSample(sample);
        // The scale is the smallest power of two that is not below the largest sample: 3.5 gives 4
        // and 8.5 gives 16, while exactly 1.0 stays at 1.
        EXPECT_FLOAT_EQ(GUILineGraph::ScaleFor(graph->MaxValue()), c.scale);
        graph->Draw();
        const auto batch = Batch();
        ASSERT_EQ(batch.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // The step is the width divided by the sample count, not by the count less one. The
            // four points lie at 101, 176, 251 and 326, so the newest stops one step short of the
            // right edge at 401.
            EXPECT_FLOAT_EQ(batch[i].x, 101.0f + 300.0f * float(i) / 4.0f) << i;
            // Y grows downwards, so a zero sits on the bottom edge at 153.5 and a sample equal to
            // the scale on the top edge at 51. For 3.5 on scale 4 the result is 153.5 - 0.875 *
            // 102.5 = 63.8125.
            EXPECT_FLOAT_EQ(batch[i].y, 51.0f + 102.5f - c.oldestFirst[i] / c.scale * 102.5f) << i;
            EXPECT_FLOAT_EQ(batch[i].z, 0.5f);
            EXPECT_EQ(batch[i].color, renderer->PackColor(0, 255, 0, 191)) << i;
        }
    }
    graph->ResizeSamples(0);
    // An empty ring has no largest sample and gives this large negative value instead of 0, so a
    // caller must not read it as a measured time.
    EXPECT_FLOAT_EQ(graph->MaxValue(), -10000000000.0f);
}

TEST_F(GUIProfilerTest, TheLabelsReadTheScaleAndTwoThirdsAndAThirdOfItInWholeMilliseconds)
{
    auto* font = new RecordingFont();
    // Later counts are compared with this one, so the test does not depend on the count a new font
    // starts with.
    const int32_t references = font->GetRefCount();
    GUILineGraph* graph = AddGraph(600);
    // Drawing has to work before a font is set; the curve needs none.
    graph->Draw();
    EXPECT_TRUE(font->drawn.empty());
    graph->SetFont(font);
    // Setting the same font again must not take a second reference, or the count would stay too
    // high after the graph is deleted.
    graph->SetFont(font);
    EXPECT_EQ(font->GetRefCount(), references + 1);
    const struct {
        float largest;
        // Expected labels from top to bottom. For 3.5 the scale is 4, and 4, 2.67 and 1.33 round
        // to 4, 3 and 1.
        std::vector<std::string> texts;
    } cases[] = {
        {2.0f, {"2 ms", "1 ms", "1 ms"}},
        {3.5f, {"4 ms", "3 ms", "1 ms"}},
        {1.0f, {"1 ms", "1 ms", "0 ms"}},
        {0.0f, {"1 ms", "1 ms", "0 ms"}},
        {1000.0f, {"1024 ms", "683 ms", "341 ms"}},
        // 0.6666 and 0.3333, not two thirds and a third: 2730.4 and 2730.4, not 2730.7.
        {4000.0f, {"4096 ms", "2730 ms", "1365 ms"}},
        {8000.0f, {"8192 ms", "5461 ms", "2730 ms"}},
    };
    for (const auto& c : cases) {
        graph->ResizeSamples(600);
        // The other 599 samples are zero, so this one alone decides the scale. For 0.0 the maximum
        // is zero and the scale still comes out as 1.
        graph->AddSample(c.largest);
        font->drawn.clear();
        graph->Draw();
        ASSERT_EQ(font->drawn.size(), 3u) << c.largest;
        // The label a third of the way down reads two thirds of the scale, and the one two thirds
        // down reads a third. The tops are 51, about 85.16 and about 119.33.
        const float tops[3] = {51.0f, 51.0f + 102.5f * 0.3333f, 51.0f + 102.5f * 0.6666f};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(font->drawn[i].text, c.texts[i]) << c.largest << " " << i;
            // The labels start 40 pixels left of the curve's box, 101 - 40 = 61, whatever the
            // length of the text.
            EXPECT_FLOAT_EQ(font->drawn[i].position.x, 61.0f);
            EXPECT_FLOAT_EQ(font->drawn[i].position.y, tops[i]) << i;
            EXPECT_FLOAT_EQ(font->drawn[i].color.x + font->drawn[i].color.y + font->drawn[i].color.z + font->drawn[i].color.w, 4.0f);
        }
    }
    // The graph is deleted by hand, ahead of the root, so that the release of its font reference
    // can be checked while the font still exists.
    delete graph;
    EXPECT_EQ(font->GetRefCount(), references);
    font->Delete();
}

TEST_F(GUIProfilerTest, TheOverlayHoldsTheGraphAtTheBottomAndTheDisabledDetailsAtTheTop)
{
    auto* overlay = dynamic_cast<GUIProfiler*>(Profiler::Instance()->GetOverlay());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetName(), "");
    ASSERT_EQ(overlay->GetChildren().size(), 2u);
    GUILineGraph* graph = overlay->GetGraph();
    GUITextRect* details = overlay->GetDetails();
    EXPECT_EQ(overlay->GetChildren()[0], graph);
    EXPECT_EQ(overlay->GetChildren()[1], details);
    EXPECT_EQ(graph->GetName(), "Performance graph");
    EXPECT_EQ(details->GetName(), "Performance details");
    EXPECT_EQ(graph->GetSamples().size(), 600u);
    // The high digit places the widget vertically and the low one horizontally: 0x42 is bottom
    // centre and 0x12 is top centre.
    EXPECT_EQ(graph->anchor, 0x42);
    EXPECT_EQ(details->anchor, 0x12);
    EXPECT_FALSE(details->enabled);
    EXPECT_EQ(details->style, GUIStyle::Border | GUIStyle::Clip);
    EXPECT_FLOAT_EQ(details->color.w, 0.75f);
    EXPECT_FLOAT_EQ(details->textColor.w, 1.0f);
    overlay->SetShown(true);
    // Added after the overlay was shown, this screen lands behind it in the child list, which
    // means on top. The next Update has to move the overlay back to the end.
    auto* other = new GUIScreen("screen");
    gui->GetRoot()->AddChild(other);
    gui->Update();
    EXPECT_EQ(gui->GetRoot()->GetChildren().back(), overlay);  // brought to the front
    int32_t width = 0;
    int32_t height = 0;
    app->GetClientSize(width, height);
    ASSERT_GT(width, 0);
    EXPECT_FLOAT_EQ(overlay->absoluteSize.x, float(width));
    EXPECT_FLOAT_EQ(overlay->absoluteSize.y, float(height));
    EXPECT_FLOAT_EQ(graph->absoluteSize.x, float(width) * 0.9f);
    EXPECT_FLOAT_EQ(graph->absoluteSize.y, 200.0f);
    // Centring a graph of 0.9 of the width leaves 0.05 on each side: on a client 800 wide it
    // starts at 40 and is 720 wide.
    EXPECT_FLOAT_EQ(graph->absolutePosition.x, float(width) * 0.5f - float(width) * 0.45f);
    EXPECT_FLOAT_EQ(graph->absolutePosition.y, float(height) - 40.0f - 200.0f);
    EXPECT_FLOAT_EQ(details->absolutePosition.y, 40.0f);
    EXPECT_FLOAT_EQ(details->absoluteSize.y, float(height) * 0.5f);
    overlay->SetShown(false);
}

TEST_F(GUIProfilerTest, ThePointerPicksTheFrameThatManyBackAndRightOfTheGraphItIsTheNewest)
{
    Profiler* profiler = Profiler::Instance();
    auto* overlay = dynamic_cast<GUIProfiler*>(profiler->GetOverlay());
    ASSERT_NE(overlay, nullptr);
    // Three frames of different lengths, so that each frame back has its own report.
    Profiler::SetClock(&DrivenClock);
    profiler->SetShown(true);
    Profiler::Analyzer* context = Profiler::GetThreadContext();
    const int32_t work = Profiler::RegisterSampleName("work");
    const int32_t empty = Profiler::RegisterSampleName("");
    for (uint64_t ticks : {3000000u, 2000000u, 1000000u}) {
        Profiler::BeginSample(context, work, empty);
        // The clock moves only between begin and end, so each sample lasts exactly this many
        // ticks.
        g_now += ticks;
        Profiler::EndSample(context, work, empty);
        profiler->Update();
    }
    profiler->SetShown(false);
    Profiler::SetClock(nullptr);
    // Were the two newest reports equal, the text comparison below could not notice a frame index
    // that is off by one.
    ASSERT_NE(Profiler::GetThreadReport(0), Profiler::GetThreadReport(1));
    overlay->SetShown(true);
    gui->Update();
    const GUIBox graph = overlay->GetGraph()->contentRect;
    ASSERT_GT(graph.width, 0.0f);
    const struct {
        float dx, dy;
        // Frames back, counted from 1 for the newest: 600 less the whole part of dx / width * 600.
        // At 597.5 of 600 that is 600 - 597 = 3. Right of the graph it is held at 1. The left and
        // top edges themselves do not count as inside.
        int64_t k;  // 0: no details
    } cases[] = {
        {graph.width + 20.0f, 10.0f, 1},  // right of the graph
        {graph.width - 0.5f, 10.0f, 1},
        {graph.width / 2.0f, 10.0f, 300},
        {graph.width * 597.5f / 600.0f, 10.0f, 3},
        {0.5f, 10.0f, 600},
        {10.0f, 250.0f, 600 - int64_t(10.0f / graph.width * 600.0f)},  // below the graph
        {0.0f, 10.0f, 0},
        {-1.0f, 10.0f, 0},
        {10.0f, -1.0f, 0},
        {10.0f, 0.0f, 0},
    };
    Input* input = Input::Instance();
    for (const auto& c : cases) {
        // The position is written straight into Input; the overlay picks it up in the GUI's next
        // Update.
        input->MouseX = graph.x + c.dx;
        input->MouseY = graph.y + c.dy;
        gui->Update();
        GUITextRect* details = overlay->GetDetails();
        if (c.k == 0) {
            EXPECT_FALSE(details->visible) << c.dx << ", " << c.dy;
            EXPECT_EQ(overlay->GetGraph()->cursor, GUILineGraph::kNoCursor);
            continue;
        }
        EXPECT_TRUE(details->visible) << c.dx;
        EXPECT_EQ(details->userValue, c.k) << c.dx;
        EXPECT_EQ(overlay->GetGraph()->cursor, uint32_t(c.k)) << c.dx;
        // The report index starts at 0 while k starts at 1, so k = 3 reads report 2, the frame of
        // 3000000 ticks.
        EXPECT_EQ(details->text, "\n" + Profiler::GetThreadReport(uint32_t(c.k - 1))) << c.dx;
    }
    overlay->SetShown(false);
}

TEST_F(GUIProfilerTest, WhileProfilingTheProfilerGivesItsFontToTheGraphAndTheDetails)
{
    Profiler* profiler = Profiler::Instance();
    auto* overlay = dynamic_cast<GUIProfiler*>(profiler->GetOverlay());
    ASSERT_NE(overlay, nullptr);
    auto* font = new RecordingFont();
    const int32_t references = font->GetRefCount();
    profiler->SetFont(font);
    EXPECT_EQ(font->GetRefCount(), references + 1);
    profiler->Update();  // not profiling: the overlay has no font yet
    EXPECT_EQ(overlay->GetGraph()->GetFont(), nullptr);
    profiler->SetShown(true);
    profiler->Update();
    profiler->Update();
    EXPECT_EQ(overlay->GetGraph()->GetFont(), font);
    EXPECT_EQ(overlay->GetDetails()->font, font);
    // One step for each Update while profiling; the earlier Update without profiling did not
    // count.
    EXPECT_EQ(overlay->GetHead(), 2u);
    // One reference is the profiler's and one the graph's. The details hold the font without
    // counting it, so they rely on the others to keep it alive.
    EXPECT_EQ(font->GetRefCount(), references + 2);
    // Stop has to give back both references before the font is deleted below.
    profiler->Stop();
    EXPECT_EQ(font->GetRefCount(), references);
    font->Delete();
}
