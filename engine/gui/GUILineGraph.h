// The engine's line graph ("GUILineGraph"): a ring of float samples drawn oldest to newest as a
// green curve over a translucent black box with a white frame and two gridlines, on a scale that
// doubles from 1 until it covers the largest sample. With a font it writes the scale's three
// values in milliseconds left of the box; a cursor below the sample count marks that sample with
// two vertical lines. The profiler's overlay shows the last frame times with it. Main thread.
#pragma once
#include "engine/gui/GUIBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessaly {

class Font;

class GUILineGraph : public GUIBase {
public:
    static constexpr uint32_t kNoCursor = 0xFFFFFFFFu;

    explicit GUILineGraph(const char* name);
    // Releases the font.
    ~GUILineGraph() override;

    void Draw() override;

    // Writes the value at the head and advances the head, wrapping to 0 at the sample count.
    void AddSample(float value);
    // The largest sample; -1e10 for an empty ring.
    float MaxValue() const;
    // Holds a reference to the font (null: none, and no labels), releasing the one held before.
    void SetFont(Font* font);
    Font* GetFont() const { return font_; }
    // `count` samples of 0, head 0.
    void ResizeSamples(std::size_t count);
    const std::vector<float>& GetSamples() const { return samples_; }
    // The position of the oldest sample, the next to be written.
    std::size_t GetHead() const { return head_; }
    // The power of two (at least 1) the curve is scaled to: 1 for a largest value of 1 or less,
    // else the first doubling not below it.
    static float ScaleFor(float largest);

    // Samples back from the newest at which the marker is drawn; none when not below the count.
    uint32_t cursor = kNoCursor;

private:
    void DrawLabels(float x, float y, float height, float scale);

    std::vector<float> samples_{0.0f};
    std::size_t head_ = 0;
    Font* font_ = nullptr;
};

} // namespace Tessaly
