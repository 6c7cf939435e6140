// The RGB and HSL conversions: hues of the primaries and between them, greys, the clamps, the
// wrap of hues above 180 and beyond one turn, and the round trip.
#include "engine/runtime/math/ColorHsl.h"

#include <gtest/gtest.h>

using namespace Tessaly;

namespace {

void ExpectHslNear(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

} // namespace

TEST(ColorHsl, RgbToHslGivesDegreesAndClampedSaturationAndLightness)
{
    struct Case {
        Vector3 rgb;
        Vector3 hsl;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0.5f}},
        {{0, 1, 0}, {120, 1, 0.5f}},
        {{0, 0, 1}, {240, 1, 0.5f}},
        {{1, 0.5f, 0}, {30, 1, 0.5f}},
        // Red highest with blue above green: the hue lies below a full turn, not below zero.
        {{1, 0, 0.5f}, {330, 1, 0.5f}},
        // Lightness at or below one half: the saturation is range / (max + min).
        {{0.25f, 0.5f, 0.25f}, {120, 0.25f / 0.75f, 0.375f}},
        // Above one half: range / (2 - max - min).
        {{1, 0.75f, 0.75f}, {0, 0.25f / 0.25f, 0.875f}},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 1}, {0, 0, 1}},
        // A colour beyond white keeps its lightness at 1.
        {{2, 2, 2}, {0, 0, 1}},
    };
    for (const Case& c : cases)
        ExpectHslNear(RgbToHsl(c.rgb), c.hsl, "rgb to hsl");
}

TEST(ColorHsl, HslToRgbWrapsHuesAndClampsSaturationAndChannels)
{
    struct Case {
        Vector3 hsl;
        Vector3 rgb;
    };
    const Case cases[] = {
        {{0, 1, 0.5f}, {1, 0, 0}},
        {{120, 1, 0.5f}, {0, 1, 0}},
        {{240, 1, 0.5f}, {0, 0, 1}},
        {{330, 1, 0.5f}, {1, 0, 0.5f}},
        {{-30, 1, 0.5f}, {1, 0, 0.5f}},
        {{720 + 120, 1, 0.5f}, {0, 1, 0}},
        {{-480, 1, 0.5f}, {0, 0, 1}},
        {{30, 2, 0.5f}, {1, 0.5f, 0}},
        {{30, -1, 0.25f}, {0.25f, 0.25f, 0.25f}},
        {{0, 0, 1.5f}, {1, 1, 1}},
        {{0, 1, 1.5f}, {1, 1, 1}},
        {{0, 1, -0.5f}, {0, 0, 0}},
        {{120, 0.25f / 0.75f, 0.375f}, {0.25f, 0.5f, 0.25f}},
    };
    for (const Case& c : cases)
        ExpectHslNear(HslToRgb(c.hsl), c.rgb, "hsl to rgb");
}

TEST(ColorHsl, EveryColourOfAGridSurvivesTheRoundTrip)
{
    for (int r = 0; r <= 8; ++r)
        for (int g = 0; g <= 8; ++g)
            for (int b = 0; b <= 8; ++b) {
                const Vector3 rgb{r / 8.0f, g / 8.0f, b / 8.0f};
                const Vector3 back = HslToRgb(RgbToHsl(rgb));
                EXPECT_NEAR(back.x, rgb.x, 1e-4f) << r << " " << g << " " << b;
                EXPECT_NEAR(back.y, rgb.y, 1e-4f) << r << " " << g << " " << b;
                EXPECT_NEAR(back.z, rgb.z, 1e-4f) << r << " " << g << " " << b;
            }
}
