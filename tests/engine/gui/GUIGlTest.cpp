// The widget tree drawn by the renderer's default frame on OpenGL, headless at 800 x 600 on a grey
// clear colour, with fonts and textures: exact rectangles with their border, a centred button, a
// clipping parent, a rectangle taking its texture's size once loaded (and at half alpha), and a
// centred text on its box. The picture is written to widgets.png. The line graph: its white frame,
// translucent box and gridlines, the green curve across the inner box, the cursor's marker and the
// labels (line_graph_<case>.png).
#include "FontTreeFixture.h"

#include "engine/gui/GUI.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILineGraph.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIScreen.h"
#include "engine/gui/GUITextRect.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"

#include <cstdlib>

using namespace Tessaly;

namespace {

void WithFontsAndGUI(PluginNode* root)
{
    RegisterPlugin<FontManager>(root);
    RegisterPlugin<GUI>(root);
}

class GUIGl : public FontTest::FontTree {
protected:
    void SetUp() override
    {
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        const std::filesystem::path folder(base);
        std::filesystem::create_directories(folder / "fonts");
        std::filesystem::create_directories(folder / "resources");
        std::filesystem::create_directories(folder / "textures" / "sample");
        std::filesystem::copy_file(TESSALY_FONT_SAMPLE, folder / "fonts" / "sample.ttf");
        std::filesystem::copy_file(TESSALY_CHECKER, folder / "textures" / "sample" / "checker.png");
        std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/data/resources/font.xml", folder / "resources" / "font.xml");
        registerFirst = &FontTest::WithFontTree;
        Start(&WithFontsAndGUI);
        fonts = FontManager::Instance();
        gui = GUI::Instance();
        ASSERT_NE(gui, nullptr);
        renderer->SetClearColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    }
    // Two default frames (the first builds the shader variants), then the read-back.
    void DrawFrames(const char* png)
    {
        for (int frame = 0; frame < 2; ++frame) {
            gui->Update();
            renderer->ResetStateCache(false);
            renderer->RenderFrame();
            if (!TestSupport::WaitForShaderWork())
                ADD_FAILURE() << "shader work";
        }
        ReadBack(png);
    }
    bool Is(uint32_t x, uint32_t y, TestSupport::Bgra want, int tolerance = 0) const
    {
        const auto p = Pixel(x, y);
        for (int c = 0; c < 4; ++c)
            if (std::abs(p[c] - want[c]) > tolerance)
                return false;
        return true;
    }
    // Every pixel of the box (inclusive) is `want`.
    void ExpectBox(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, TestSupport::Bgra want, const char* what)
    {
        long wrong = 0;
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x)
                wrong += !Is(x, y, want);
        EXPECT_EQ(wrong, 0) << what;
    }

    GUI* gui = nullptr;
};

const TestSupport::Bgra kRed{0, 0, 255, 255};
const TestSupport::Bgra kBlue{255, 0, 0, 255};
const TestSupport::Bgra kGreen{0, 255, 0, 255};
const TestSupport::Bgra kBlack{0, 0, 0, 255};

} // namespace

TEST_F(GUIGl, WidgetsCoverExactlyTheirPixels)
{
    GUIScreen* root = gui->GetRoot();
    auto* rect = new GUIRect("rect");
    rect->position = {100.0f, 50.0f};
    rect->size = {200.0f, 100.0f};
    rect->color = {0.0f, 0.0f, 1.0f, 1.0f};
    rect->style = GUIStyle::Border;
    root->AddChild(rect);
    auto* button = new GUIButton("button");
    button->anchor = 0x22;
    button->pivot = {0.5f, 0.5f};
    button->size = {80.0f, 40.0f};
    button->color = {0.0f, 1.0f, 0.0f, 1.0f};
    rect->AddChild(button);
    auto* clipper = new GUIRect("clipper");
    clipper->position = {400.0f, 300.0f};
    clipper->size = {100.0f, 100.0f};
    clipper->color = {0.0f, 0.0f, 0.0f, 0.0f};
    clipper->style = GUIStyle::Clip;
    root->AddChild(clipper);
    auto* clipped = new GUIRect("clipped");
    clipped->position = {50.0f, 50.0f};
    clipped->size = {100.0f, 100.0f};
    clipped->color = {1.0f, 0.0f, 0.0f, 1.0f};
    clipper->AddChild(clipped);
    auto* texture = dynamic_cast<Texture*>(TextureManager::Instance()->GetOrCreate("Texture", "gui/checker"));
    ASSERT_NE(texture, nullptr);
    Scriptable::SetAttributeValue(SValue("textures/sample/checker.png"), texture, "FileName", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(0)), texture, "Filtering", 0);
    auto* pictured = new GUIRect("pictured");
    pictured->position = {600.0f, 50.0f};
    pictured->size = {-1.0f, -1.0f};
    pictured->texture = texture;
    root->AddChild(pictured);
    auto* faded = new GUIRect("faded");
    faded->position = {650.0f, 50.0f};
    faded->size = {-1.0f, -1.0f};
    faded->alpha = 0.5f;
    faded->texture = texture;
    root->AddChild(faded);
    auto* caption = new GUITextRect("caption");
    caption->position = {0.0f, 500.0f};
    caption->size = {800.0f, 100.0f};
    caption->color = {0.0f, 0.0f, 0.0f, 1.0f};
    caption->textColor = {1.0f, 1.0f, 1.0f, 1.0f};
    caption->textAlignment = 0x22;
    caption->text = "MENU";
    caption->font = FindFont("internal/font14");
    ASSERT_NE(caption->font, nullptr);
    root->AddChild(caption);
    ASSERT_TRUE(Ready(caption->font));
    gui->Update();
    gui->Render();  // asks for the texture's load
    ASSERT_TRUE(FramesUntil([&] { return texture->IsDeviceReady() && texture->GetWidth() == 8; }));
    DrawFrames("widgets.png");

    ExpectBox(100, 50, 299, 79, kBlue, "rectangle above the button");
    ExpectBox(100, 120, 299, 149, kBlue, "rectangle below the button");
    ExpectBox(100, 80, 159, 119, kBlue, "rectangle left of the button");
    ExpectBox(240, 80, 299, 119, kBlue, "rectangle right of the button");
    ExpectBox(99, 49, 300, 49, kBlack, "top border");
    ExpectBox(99, 150, 300, 150, kBlack, "bottom border");
    ExpectBox(99, 49, 99, 150, kBlack, "left border");
    ExpectBox(300, 49, 300, 150, kBlack, "right border");
    EXPECT_FALSE(Is(98, 100, kBlack));
    EXPECT_FALSE(Is(98, 100, kBlue));
    ExpectBox(160, 80, 239, 119, kGreen, "button");
    EXPECT_TRUE(Is(159, 100, kBlue) && Is(240, 100, kBlue) && Is(200, 79, kBlue) && Is(200, 120, kBlue));
    ExpectBox(450, 350, 499, 399, kRed, "clipped child");
    EXPECT_FALSE(Is(500, 400, kRed));
    EXPECT_FALSE(Is(500, 380, kRed));
    EXPECT_FLOAT_EQ(pictured->size.x, 8.0f);
    ExpectBox(600, 50, 603, 53, kRed, "checker quadrant");
    EXPECT_FALSE(Is(604, 50, kRed));
    EXPECT_FALSE(Is(608, 58, kRed) && Is(607, 58, kRed));
    const auto grey = Pixel(2, 2);
    const auto half = Pixel(650, 50);  // colour channels: the mean of red and the grey
    const int mean[3] = {grey[0] / 2, grey[1] / 2, (grey[2] + 255) / 2};
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(half[c] - mean[c]), 1) << c;
    long outside = 0;
    uint32_t first = 800;
    uint32_t last = 0;
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            const auto p = Pixel(x, y);
            if (p[0] < 200 || p[1] < 200 || p[2] < 200)
                continue;
            if (y < 500) {
                outside += !(x >= 600 && x < 660 && y >= 50 && y < 60);  // the checker's white quadrant
                continue;
            }
            first = std::min(first, x);
            last = std::max(last, x);
        }
    EXPECT_EQ(outside, 0);
    ASSERT_LT(first, last);
    EXPECT_LE(std::abs(int(first + last + 1) - 800), 4) << first << " .. " << last;
}

namespace {

// The graph's box: frame at (100, 100) 602 x 202, so the inner box is (101, 101) 600 x 200 and a
// sample is one pixel wide.
constexpr uint32_t kGraphX = 100;
constexpr uint32_t kGraphY = 100;
constexpr uint32_t kInnerX = kGraphX + 1;
constexpr uint32_t kInnerWidth = 600;

// A graph of 600 zeros in that box under the root.
GUILineGraph* AddGraph(GUI& gui)
{
    auto* graph = new GUILineGraph("graph");
    graph->position = {float(kGraphX), float(kGraphY)};
    graph->size = {602.0f, 202.0f};
    graph->ResizeSamples(600);
    gui.GetRoot()->AddChild(graph);
    return graph;
}

bool IsWhite(const TestSupport::Bgra& p)
{
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
}

// The curve's green at 0.75 over the box (24, 215, 24) or over the frame's white (64, 255, 64).
bool IsGreen(const TestSupport::Bgra& p)
{
    return p[1] > 180 && p[0] < 100 && p[2] < 100;
}

} // namespace

TEST_F(GUIGl, TheLineGraphDrawsItsFrameBoxGridlinesAndCurveOldestToNewest)
{
    GUILineGraph* graph = AddGraph(*gui);
    for (int i = 0; i < 600; ++i)
        graph->AddSample(float(i));
    DrawFrames("line_graph.png");

    // The frame: white along each side (a line on a pixel edge lights the row or column beside
    // it); the curve's first samples lie on its bottom side.
    for (uint32_t x = kGraphX + 2; x < kGraphX + 600; ++x) {
        EXPECT_TRUE(IsWhite(Pixel(x, kGraphY)) || IsWhite(Pixel(x, kGraphY - 1))) << "top " << x;
        const auto bottom = Pixel(x, kGraphY + 202);
        const auto above = Pixel(x, kGraphY + 201);
        EXPECT_TRUE(IsWhite(bottom) || IsWhite(above) || (x < kGraphX + 20 && IsGreen(bottom))) << "bottom " << x;
    }
    for (uint32_t y = kGraphY + 2; y < kGraphY + 200; ++y) {
        EXPECT_TRUE(IsWhite(Pixel(kGraphX, y)) || IsWhite(Pixel(kGraphX - 1, y))) << "left " << y;
        EXPECT_TRUE(IsWhite(Pixel(kGraphX + 602, y)) || IsWhite(Pixel(kGraphX + 601, y))) << "right " << y;
    }
    // The box: black at a quarter over the grey; the gridlines a third and two thirds down.
    const auto grey = Pixel(2, 2);
    const auto box = Pixel(150, 120);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(box[c] - grey[c] * 3 / 4), 1) << c;
    for (const uint32_t row : {167u, 234u})
        EXPECT_TRUE(IsWhite(Pixel(150, row)) || IsWhite(Pixel(150, row + 1))) << row;
    // The curve: one green pixel per sample, oldest (0) at the inner box's left edge, rising to
    // the newest, whose point is at 599 / 600 of the inner width (a strip's last point lights no
    // pixel of its own, so the last column lit is the one before it).
    uint32_t first = 800;
    uint32_t last = 0;
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 800; ++x)
            if (IsGreen(Pixel(x, y))) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    EXPECT_EQ(first, kInnerX);
    EXPECT_EQ(last, kInnerX + kInnerWidth * 599 / 600 - 1);
    EXPECT_TRUE(IsGreen(Pixel(kInnerX, 303)) || IsGreen(Pixel(kInnerX, 302)));
    EXPECT_FALSE(IsGreen(Pixel(kInnerX + 590, 303)));
}

TEST_F(GUIGl, TheCursorMarksTheSampleThatManyBackFromTheNewest)
{
    GUILineGraph* graph = AddGraph(*gui);
    // Marker lines at x = X' + W' - W' x cursor / n -+ W' / 2n: the two columns either side of it.
    const struct {
        uint32_t cursor;
        int marked;  // the first marked column, -1 for none
    } cases[] = {{100, int(kInnerX + 499)}, {1, int(kInnerX + 598)}, {599, int(kInnerX)},
                 {600, -1}, {GUILineGraph::kNoCursor, -1}};
    for (const auto& c : cases) {
        graph->cursor = c.cursor;
        DrawFrames(("line_graph_cursor_" + std::to_string(c.cursor) + ".png").c_str());
        std::vector<int> whiteColumns;
        for (uint32_t x = kInnerX; x < kInnerX + kInnerWidth; ++x)
            if (IsWhite(Pixel(x, 130)))
                whiteColumns.push_back(int(x));
        const std::vector<int> expected = c.marked < 0 ? std::vector<int>{} : std::vector<int>{c.marked, c.marked + 1};
        EXPECT_EQ(whiteColumns, expected) << c.cursor;
    }
}

TEST_F(GUIGl, TheLabelsStandLeftOfTheBoxWithAFont)
{
    GUILineGraph* graph = AddGraph(*gui);
    graph->AddSample(2.0f);
    Font* font = FindFont("internal/font14");
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(Ready(font));
    // Counts the white pixels left of the box in the rows of each label (top at Y', Y' + h / 3
    // and Y' + 2h / 3, its glyphs above its baseline).
    auto labelPixels = [&] {
        std::vector<int> counts;
        for (const uint32_t top : {101u, 168u, 235u}) {
            int count = 0;
            for (uint32_t y = top - 16; y < top + 4; ++y)
                for (uint32_t x = kInnerX - 40; x < kGraphX - 1; ++x)
                    count += IsWhite(Pixel(x, y));
            counts.push_back(count);
        }
        return counts;
    };
    DrawFrames("line_graph_no_font.png");
    EXPECT_EQ(labelPixels(), (std::vector<int>{0, 0, 0}));
    graph->SetFont(font);
    DrawFrames("line_graph_labels.png");
    for (const int count : labelPixels())
        EXPECT_GT(count, 10);
}
