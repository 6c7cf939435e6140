/*
 * Keeps a ring of float samples and draws it as a scaled curve in a framed box. AddSample
 * overwrites the oldest slot, at head_, and Draw starts reading there, so the curve runs from
 * oldest to newest without moving data. Each Draw passes MaxValue to ScaleFor, and the resulting
 * scale sets both the curve's height and the label values. ResizeSamples sets the ring's length
 * and clears it.
 */
#include "engine/gui/GUILineGraph.h"

#include "engine/font/Font.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Tessaly {

namespace {

// Start value of the running maxima, so it is also the result when no sample is larger.
constexpr float kEmpty = -10000000000.0f;

void Point(ImmediateRenderer& immediate, float x, float y)
{
    immediate.Vertex(x, y, GUIDrawing::kDepth);
}

void Line(ImmediateRenderer& immediate, float x0, float y0, float x1, float y1)
{
    Point(immediate, x0, y0);
    Point(immediate, x1, y1);
}

} // namespace

GUILineGraph::GUILineGraph(const char* name) : GUIBase(name) {}

GUILineGraph::~GUILineGraph()
{
    SetFont(nullptr);
}

void GUILineGraph::AddSample(float value)
{
    // An empty ring has no slot to write, and the modulo below would divide by zero.
    if (samples_.empty())
        return;
    samples_[head_] = value;
    head_ = (head_ + 1) % samples_.size();
}

float GUILineGraph::MaxValue() const
{
    // Four running maxima: one chain of compares waited on each compare before it, a tenth of
    // the profiler overlay's frame. A sample that is not a number is passed over either way.
    float a = kEmpty, b = kEmpty, c = kEmpty, d = kEmpty;
    const float* sample = samples_.data();
    const std::size_t count = samples_.size();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // The order of the arguments matters: std::max returns the first when the comparison is
        // false, so a NaN sample leaves the maximum alone. Swapped, the NaN would be taken over.
        a = std::max(a, sample[i]);
        b = std::max(b, sample[i + 1]);
        c = std::max(c, sample[i + 2]);
        d = std::max(d, sample[i + 3]);
    }
    // Takes the samples left after the groups of four: of 10, those at 8 and 9.
    for (; i < count; ++i)
        a = std::max(a, sample[i]);
    return std::max(std::max(a, b), std::max(c, d));
}

void GUILineGraph::SetFont(Font* font)
{
    // Setting the same font again must stop here: releasing it first could drop its last reference
    // before AddRef.
    if (font == font_)
        return;
    if (font_)
        font_->Release();
    font_ = font;
    if (font_)
        font_->AddRef();
}

void GUILineGraph::ResizeSamples(std::size_t count)
{
    samples_.assign(count, 0.0f);
    head_ = 0;
}

float GUILineGraph::ScaleFor(float largest)
{
    float scale = 1.0f;
    // A largest value of 20 goes 1, 2, 4, 8, 16, 32 and stops at 32. The negative result for an
    // empty ring leaves 1.
    while (scale < largest)
        scale *= 2.0f;
    return scale;
}

void GUILineGraph::Draw()
{
    // No texture, but blending on, because the box and the curve are drawn with an alpha below 1.
    GUIDrawing::UseTexture(nullptr, true);
    const float X = std::floor(absolutePosition.x);
    const float Y = std::floor(absolutePosition.y);
    const float W = std::floor(absoluteSize.x);
    const float H = std::floor(absoluteSize.y);
    // The inner box, inside the frame.
    const float x = X + 1.0f;
    // The frame takes one pixel on each side, hence the 2 taken off the width and height.
    const float y = Y + 1.0f;
    const float w = W - 2.0f;
    const float h = H - 2.0f;
    // The curve and the labels span the absolute height as it is.
    const float height = absoluteSize.y;
    const float n = float(samples_.size());
    const float scale = ScaleFor(MaxValue());
    if (ImmediateRenderer* immediate = ImmediateRenderer::Instance()) {
        immediate->Begin(GUIDrawing::kLineStrip);
        immediate->Color(1.0f, 1.0f, 1.0f, 1.0f);
        Point(*immediate, X, Y);
        Point(*immediate, X + W, Y);
        Point(*immediate, X + W, Y + H);
        Point(*immediate, X, Y + H);
        Point(*immediate, X, Y);
        immediate->End();

        immediate->Begin(GUIDrawing::kTriangleStrip);
        immediate->Color(0.0f, 0.0f, 0.0f, 0.25f);
        Point(*immediate, x, y);
        Point(*immediate, x + w, y);
        Point(*immediate, x, y + h);
        Point(*immediate, x + w, y + h);
        immediate->End();

        immediate->Begin(GUIDrawing::kLineList);
        immediate->Color(1.0f, 1.0f, 1.0f, 1.0f);
        Line(*immediate, x, y + h * 0.33333334f, x + w, y + h * 0.33333334f);
        Line(*immediate, x, y + h * 0.6666667f, x + w, y + h * 0.6666667f);
        if (cursor < samples_.size()) {
            // Cursor 1 falls on the newest point, one step left of the right edge. With w and n
            // both 300, p is x + 299 and the lines stand half a step to each side, at x + 298.5
            // and x + 299.5.
            const float p = x + w - w * float(cursor) / n;
            const float half = w * 0.5f;
            Line(*immediate, p - half / n, y, p - half / n, y + h);
            Line(*immediate, p + half / n, y, p + half / n, y + h);
        }
        immediate->End();

        immediate->Begin(GUIDrawing::kLineStrip);
        immediate->Color(0.0f, 1.0f, 0.0f, 0.75f);
        // Multiplied rather than divided per point; the scale is a power of two, so a sample's
        // height is the same either way.
        const float step = w / n;
        // Screen y grows downward, so heights are subtracted from the bottom: at height 200 and
        // scale 32 a unit is 6.25 pixels, and a sample of 16 lies 100 above the bottom. With an
        // empty ring the step has no meaning, but the loop below does not run.
        const float perUnit = height / scale;
        std::size_t at = head_;
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            Point(*immediate, x + float(i) * step, y + height - samples_[at] * perUnit);
            if (++at == samples_.size())
                at = 0;
        }
        immediate->End();
    }
    // Done after the last End, because the labels switch the shader. DrawLabels needs font_ to be
    // set.
    if (font_)
        DrawLabels(x, y, height, scale);
    GUIBase::Draw();
}

void GUILineGraph::DrawLabels(float x, float y, float height, float scale)
{
    // Draw chose the untextured shader for its lines; text needs the textured one.
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    const struct {
        float value;
        float top;
    } labels[3] = {{scale, y}, {scale * 0.6666f, y + height * 0.3333f}, {scale * 0.3333f, y + height * 0.6666f}};
    // Values and tops go down in matching thirds. The text is rounded to whole numbers, so a scale
    // of 32 reads 32, 21 and 11 ms.
    for (const auto& label : labels) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f ms", double(label.value));
        font_->DrawText(EngineString(text), Vector4{1.0f, 1.0f, 1.0f, 1.0f}, Vector2{x - 40.0f, label.top}, false);
    }
}

} // namespace Tessaly
