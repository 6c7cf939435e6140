// Drawing through the renderer on OpenGL, headless at 800 x 600: the immediate renderer in screen
// space, the full-screen quad with a colour-write mask and a scissor rectangle, a buffer filled on
// a job worker, and drawing again after a lost device. Each test writes its PNG where it runs.
#include "engine/render/dx9/RenderBufferDX.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderBuffer.h"
#include "engine/runtime/threads/IThreadJob.h"
#include "engine/runtime/threads/JobManager.h"
#include "GlFrameFixture.h"
#include "platform/gpu/PngFile.h"
#include "tests/support/WaitUntil.h"

#include <array>
#include <atomic>

using namespace Tessaly;

namespace {

using TestSupport::Bgra;
// Draws through the renderer and judges the result by single pixels of the back buffer. Each test
// boots with Start, sets up a frame with NewFrame, draws, and calls ReadBack, which fills the
// pixels that Pixel and RowHasRed look at; without a new ReadBack they still see the earlier
// image. Plugins a test needs beyond the renderer are registered by the function handed to Start.
const Bgra kRed{0, 0, 255, 255};

class DrawingGl : public TestSupport::GlFrameFixture {
protected:
    // Both ends are included, and any trace of red counts, not just full red.
    bool RowHasRed(uint32_t y, uint32_t from, uint32_t to) const
    {
        for (uint32_t x = from; x <= to; ++x)
            if (Pixel(x, y)[2] > 0)
                return true;
        return false;
    }
    // Covers the upper left half of the square from (100, 100) to (200, 200). The tests expect
    // cull mode 2 to keep it and mode 1 to drop it.
    void Triangle(int32_t cullMode)
    {
        renderer->SetCullMode(cullMode);
        ImmediateRenderer* immediate = ImmediateRenderer::Instance();
        immediate->Begin(3);
        immediate->Color(1, 0, 0, 1);
        // Clockwise on screen.
        immediate->Vertex(100, 100, 0);
        immediate->Vertex(200, 100, 0);
        immediate->Vertex(100, 200, 0);
        immediate->End();
    }

};

void WithPostProcess(PluginNode* root)
{
    RegisterPlugin<PostProcess>(root);
}

} // namespace

TEST_F(DrawingGl, ImmediateLinesLandOnTheirRowFromTheTopAndClockwiseTrianglesCullAsAsked)
{
    Start(&WithPostProcess);
    const uint32_t quadHandle = PostProcess::Instance()->QuadBuffer->GetDeviceHandle();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            // A faked lost device and its reset: the ring is made again from its CPU copy.
            renderer->GetDevice()->SimulateDeviceLost();
            // The reset takes place within these frames; the count below shows it happened exactly
            // once.
            Frames(3);
            ASSERT_EQ(renderer->GetResetCount(), 1u);
            renderer->ProcessNotifications(true);
        }
        NewFrame();
        renderer->SetScreenSpace(true);
        ImmediateRenderer* immediate = ImmediateRenderer::Instance();
        immediate->Begin(1);
        immediate->Color(1, 0, 0, 1);
        // Half coordinates are pixel centres, so y = 20.5 runs through the middle of row 20.
        immediate->Vertex(10.5f, 20.5f, 0);
        immediate->Vertex(110.5f, 20.5f, 0);
        immediate->End();
        Triangle(2);
        ReadBack(pass == 0 ? "immediate.png" : nullptr);
        // Stays a few pixels inside the line's ends at 10 and 110, so the result does not hang on
        // how end points are rasterised.
        for (uint32_t x = 15; x <= 100; ++x)
            ASSERT_EQ(Pixel(x, 20), kRed) << "x " << x << " pass " << pass;
        EXPECT_FALSE(RowHasRed(19, 0, 799));
        EXPECT_FALSE(RowHasRed(21, 0, 99));
        // Row 579 is row 20 counted from the bottom (599 - 20), where the line would land if the
        // image were upside down.
        EXPECT_FALSE(RowHasRed(579, 0, 799));
        EXPECT_EQ(Pixel(120, 120), kRed);
    }
    // The quad's static buffer lived through the reset untouched.
    EXPECT_EQ(PostProcess::Instance()->QuadBuffer->GetDeviceHandle(), quadHandle);
    // The red triangle of the last pass is still in the target and would hide a culled one, so it
    // is cleared first.
    renderer->ClearTarget(0);
    Triangle(1);
    ReadBack();
    EXPECT_NE(Pixel(120, 120), kRed);
}

TEST_F(DrawingGl, TheFullScreenQuadWritesRedOnlyAndKeepsToTheScissorRectangle)
{
    Start(&WithPostProcess);
    renderer->SetClearColorRGBA(0, 1, 0, 1);
    // The green of the clear plus the red of the quad. Yellow therefore shows that the mask let
    // red through and left green alone.
    const Bgra yellow{0, 255, 255, 255};
    const Bgra green{0, 255, 0, 255};
    for (int pass = 0; pass < 2; ++pass) {
        NewFrame();
        for (int32_t kind = 0; kind < 3; ++kind)
            renderer->SetTransform(kind, Matrix4::Identity);
        // Set after NewFrame, whose clear has to write green.
        renderer->SetColorWrite(2);
        ScissorRect rect{0, 0, 100, 50};
        if (pass == 1)
            renderer->SetScissorRect(&rect);
        PostProcess::Instance()->SetupFullscreenPass();
        ReadBack(pass == 0 ? "quad.png" : nullptr);
        long changed = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                // The right and bottom edges are exclusive: (99, 49) is yellow, while (100, 49)
                // and (99, 50) stay green.
                bool inside = pass == 0 || (x < 100 && y < 50);
                Bgra pixel = Pixel(x, y);
                ASSERT_EQ(pixel, inside ? yellow : green) << x << ", " << y << " pass " << pass;
                changed += pixel == yellow;
            }
        EXPECT_EQ(changed, pass == 0 ? 800L * 600L : 100L * 50L);
    }
}

namespace {

// Makes and fills a static buffer on a worker, and destroys a second one there.
class FillJob : public IThreadJob {
public:
    void Execute() override
    {
        Renderer* renderer = Renderer::Instance();
        struct ColoredVertex {
            float x, y, z;
            uint32_t argb;
        };
        triangle = renderer->CreateVertexBuffer(3, 2, 0, nullptr);
        auto* vertices = static_cast<ColoredVertex*>(triangle->Map(0, 3, 0));
        if (vertices) {
            // The colour is alpha, red, green, blue from the high byte down, so this is opaque
            // blue and reads back as {255, 0, 0, 255}.
            vertices[0] = {300, 300, 0, 0xFF0000FF};
            vertices[1] = {400, 300, 0, 0xFF0000FF};
            vertices[2] = {300, 400, 0, 0xFF0000FF};
            triangle->Unmap();
        }
        // Four floats are 16 bytes, the size of one ColoredVertex.
        const float spare[4] = {};
        renderer->CreateVertexBuffer(1, 2, 0, spare)->Destroy();
        // Must stay last: the test reads the plain triangle pointer as soon as it sees this atomic
        // flag.
        done = true;
    }
    // Static because the test hands the job over to the manager and keeps no pointer to it.
    static inline RenderBuffer* triangle = nullptr;
    static inline std::atomic<bool> done{false};
};

} // namespace

TEST_F(DrawingGl, AStaticBufferFilledOnAJobWorkerDrawsAfterTheNextFramesNotifications)
{
    Start([](PluginNode* root) { RegisterPlugin<JobManager>(root); });
    ASSERT_NE(JobManager::Instance(), nullptr);
    const uint32_t live = DX9::RenderBufferDX::LiveCount();
    FillJob::done = false;
    ASSERT_TRUE(JobManager::Instance()->AddJob(new FillJob()));
    ASSERT_TRUE(TestSupport::WaitUntil([] { return FillJob::done.load(); }));
    RenderBuffer* triangle = FillJob::triangle;
    EXPECT_FALSE(triangle->IsReady());
    Frames(1);
    EXPECT_TRUE(triangle->IsReady());
    // Only the triangle is left over; the spare buffer destroyed on the worker no longer counts.
    EXPECT_EQ(DX9::RenderBufferDX::LiveCount(), live + 1);

    NewFrame();
    renderer->SetScreenSpace(true);
    renderer->SetVertexFormat(2, 0, 0);
    renderer->SetVertexBuffer(triangle, 0);
    renderer->SetPrimitiveType(3);
    renderer->Draw(3, 0);
    ReadBack("job.png");
    // Inside the triangle: the pixel's centre sums to 333.5 + 333.5 = 667, short of the slanted
    // edge at x + y = 700.
    EXPECT_EQ(Pixel(333, 333), Bgra({255, 0, 0, 255}));
    triangle->Destroy();
}
