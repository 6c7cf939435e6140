// The RGB and HSL conversions: hues of the primaries and between them (a negative hue keeps its
// sign), greys (lightness unclamped), the clamps, the single wrap of a channel's hue position, and
// the round trip in double precision.
#include "engine/runtime/math/ColorHsl.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Tessaly;

namespace {

void ExpectNear(const Color3d& got, const Color3d& want, const char* what, double tolerance = 1e-12)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

} // namespace

TEST(ColorHsl, RgbToHslGivesSignedDegreesAndClampedSaturationAndLightness)
{
    struct Case {
        Color3d rgb;
        Color3d hsl;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0.5}},
        {{0, 1, 0}, {120, 1, 0.5}},
        {{0, 0, 1}, {240, 1, 0.5}},
        {{1, 0.5, 0}, {30, 1, 0.5}},
        // Red highest with blue above green: the hue stays below zero.
        {{1, 0, 0.5}, {-30, 1, 0.5}},
        // Lightness at or below one half: the saturation is range / 2L.
        {{0.25, 0.5, 0.25}, {120, 0.25 / 0.75, 0.375}},
        // Above one half: range / (2 - 2L).
        {{1, 0.75, 0.75}, {0, 1, 0.875}},
        {{0.4, 0.4, 0.4}, {0, 0, 0.4}},
        {{0, 0, 0}, {0, 0, 0}},
        // A grey beyond white keeps its lightness; a colour beyond white is clamped.
        {{2, 2, 2}, {0, 0, 2}},
        {{2, 1, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases)
        ExpectNear(RgbToHsl(c.rgb.x, c.rgb.y, c.rgb.z), c.hsl, "rgb to hsl");
}

TEST(ColorHsl, HslToRgbWrapsEachChannelOnceAndClamps)
{
    struct Case {
        Color3d hsl;
        Color3d rgb;
    };
    const Case cases[] = {
        {{0, 1, 0.5}, {1, 0, 0}},
        {{120, 1, 0.5}, {0, 1, 0}},
        {{240, 1, 0.5}, {0, 0, 1}},
        {{330, 1, 0.5}, {1, 0, 0.5}},
        {{-30, 1, 0.5}, {1, 0, 0.5}},
        {{0, 1, 0.75}, {1, 0.5, 0.5}},
        // Hues beyond one turn are not wrapped into it.
        {{720 + 120, 1, 0.5}, {0, 0, 0}},
        {{-480, 1, 0.5}, {0, 0, 0}},
        {{30, 2, 0.5}, {1, 0.5, 0}},
        {{30, -1, 0.25}, {0.25, 0.25, 0.25}},
        {{0, 0, 1.5}, {1, 1, 1}},
        {{0, 1, -0.5}, {0, 0, 0}},
        {{120, 0.25 / 0.75, 0.375}, {0.25, 0.5, 0.25}},
    };
    for (const Case& c : cases)
        ExpectNear(HslToRgb(c.hsl.x, c.hsl.y, c.hsl.z), c.rgb, "hsl to rgb");
}

TEST(ColorHsl, AThousandColoursSurviveTheRoundTrip)
{
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int i = 0; i < 1000; ++i) {
        const Color3d rgb{next(), next(), next()};
        const Color3d hsl = RgbToHsl(rgb.x, rgb.y, rgb.z);
        ExpectNear(HslToRgb(hsl.x, hsl.y, hsl.z), rgb, "round trip", 1e-9);
    }
}
