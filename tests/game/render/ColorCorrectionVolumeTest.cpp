// The colour-correction volume: the identity volume gives back every 8-bit colour within 2 levels
// where the final pass looks it up, and the colour function's layers (colorize, hue shift, contrast,
// gamma, brightness, opacity, order, disabled layers) give their formulas' values.
#include "engine/asset/TextureImage.h"
#include "game/render/ColorCorrectionVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

// The volume's texel (i, j, k) as (r, g, b) bytes.
struct VolumeBytes {
    uint8_t r, g, b;
};
VolumeBytes Texel(const TextureImage& volume, int i, int j, int k)
{
    // Texels are 4 bytes each and lie without padding, i running fastest, then j, then k. With a
    // side of 32, texel (0, 20, 0) is number 640 and starts at byte 2560. The indices are not
    // checked, so callers keep them below the side.
    const uint8_t* p = volume.pixels + 4 * ((k * kColorVolumeSide + j) * kColorVolumeSide + i);
    // The bytes are stored blue, green, red, so they are swapped here.
    return {p[2], p[1], p[0]};
}

// What a linear filter returns for the shader's lookup of an 8-bit colour at (31 c + 0.5) / 32:
// the blend of the texels around 31 c on each axis.
float LookUp(const TextureImage& volume, int channel, const int rgb[3])
{
    float position[3], weight[3];
    int low[3];
    for (int a = 0; a < 3; ++a) {
        position[a] = 31.0f * float(rgb[a]) / 255.0f;
        // The cap at 30 keeps the upper neighbour within texel 31. Value 255 has position 31, so
        // low is 30 and weight 1, which gives texel 31 alone; value 128 has position 15.56, so low
        // is 15 and weight 0.56.
        low[a] = std::min(int(position[a]), 30);
        weight[a] = position[a] - float(low[a]);
    }
    float sum = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        float w = 1.0f;
        int at[3];
        for (int a = 0; a < 3; ++a) {
            // Bit a of the corner number picks the upper or lower neighbour on axis a: corner 5
            // (binary 101) is high in red and blue and low in green. The eight weights add up to
            // 1.
            const int high = corner >> a & 1;
            at[a] = low[a] + high;
            w *= high ? weight[a] : 1.0f - weight[a];
        }
        const VolumeBytes t = Texel(volume, at[0], at[1], at[2]);
        sum += w * float(channel == 0 ? t.r : channel == 1 ? t.g : t.b);
    }
    return sum;
}

// Owns the volume for one test, so it is deleted even when a failed ASSERT returns early. The
// image can be null after a failed creation, which each test checks before using it.
struct VolumeHolder {
    VolumeHolder() : image(NewColorVolume()) {}
    ~VolumeHolder()
    {
        if (image)
            image->Delete();
    }
    TextureImage* image;
};

} // namespace

TEST(ColorCorrectionVolume, TheIdentityVolumeGivesBackEveryEightBitColourWithinTwo)
{
    VolumeHolder volume;
    ASSERT_NE(volume.image, nullptr);
    const ColorLayer none[kColorLayers] = {};
    ASSERT_TRUE(FillColorVolume(*volume.image, none));
    // The corners hold black and white: the last texel stands for 1.0.
    EXPECT_EQ(Texel(*volume.image, 31, 31, 31).r, 255);
    // Full red and blue with no green: this shows that k is the blue axis.
    EXPECT_EQ(Texel(*volume.image, 31, 0, 31).b, 255);
    EXPECT_EQ(Texel(*volume.image, 0, 0, 0).g, 0);
    const int others[] = {0, 77, 128, 255};
    for (int axis = 0; axis < 3; ++axis)
        for (int value = 0; value < 256; ++value)
            for (int first : others)
                for (int second : others) {
                    // One channel runs through all 256 values while the other two take first and
                    // second independently. Axis 0 gives {value, second, first} and axis 2 {first,
                    // second, value}. On axis 1 the value overwrites second, so blue takes it
                    // instead: {first, value, second}.
                    int rgb[3] = {first, second, first};
                    rgb[axis] = value;
                    if (axis == 1)
                        rgb[2] = second;
                    for (int channel = 0; channel < 3; ++channel)
                        ASSERT_NEAR(LookUp(*volume.image, channel, rgb), float(rgb[channel]), 2.0f)
                            << "colour " << rgb[0] << " " << rgb[1] << " " << rgb[2] << " channel " << channel;
                }
}

TEST(ColorCorrectionVolume, AColorizeLayerTurnsEveryTexelGreyByTheWeights)
{
    VolumeHolder volume;
    ASSERT_NE(volume.image, nullptr);
    ColorLayer layers[kColorLayers] = {};
    layers[2].enabled = layers[2].colorize = 1;
    layers[2].opacity = 1.0f;
    ASSERT_TRUE(FillColorVolume(*volume.image, layers));
    for (int k = 0; k < kColorVolumeSide; k += 3)
        for (int j = 0; j < kColorVolumeSide; j += 5)
            for (int i = 0; i < kColorVolumeSide; ++i) {
                // The weights add up to 1.03, so bright texels need the clamp: at (31, 30, 30) the
                // sum is 1.0003. The strides of 3 and 5 still reach 30 on both axes.
                const float grey = std::min(0.11f * i / 31.0f + 0.61f * j / 31.0f + 0.31f * k / 31.0f, 1.0f) * 255.0f;
                const VolumeBytes t = Texel(*volume.image, i, j, k);
                EXPECT_NEAR(t.r, grey, 1.0f) << i << " " << j << " " << k;
                EXPECT_EQ(t.g, t.r);
                EXPECT_EQ(t.b, t.r);
            }
}

TEST(ColorCorrectionVolume, EachLayerSettingGivesItsFormulasValue)
{
    struct Case {
        const char* what;
        ColorLayer layer;
        Vector3 in;
        Vector3 out;
    };
    // Sets just what makes a layer count, switched on and with an opacity; the other settings keep
    // their defaults, so each case changes what it names.
    auto layer = [](float opacity) {
        ColorLayer l;
        l.enabled = 1;
        l.opacity = opacity;
        return l;
    };
    ColorLayer hue = layer(1.0f), contrast = layer(1.0f), gamma = layer(1.0f), bright = layer(1.0f);
    ColorLayer steepSquare = layer(1.0f);
    ColorLayer half = layer(0.5f), saturate = layer(1.0f), lighten = layer(1.0f), off = layer(1.0f);
    hue.hue = 120.0f;
    contrast.contrast = 2.0f;
    gamma.gamma = 2.0f;
    steepSquare.contrast = 2.0f;
    steepSquare.gamma = 2.0f;
    bright.brightness = 0.25f;
    // Hue 240 turns red into blue, and half opacity then keeps half of the original red.
    half.hue = 240.0f;
    // Pure red has lightness 0.5, so without saturation all three channels become 0.5.
    saturate.saturation = -1.0f;
    // Lightness goes from 0.5 to 0.75 at full saturation, which is (1, 0.5, 0.5).
    lighten.luminance = 0.25f;
    off.enabled = 0;
    off.hue = 120.0f;
    const Case cases[] = {
        {"hue shift: red becomes green", hue, {1, 0, 0}, {0, 1, 0}},
        {"hue shift: green becomes blue", hue, {0, 1, 0}, {0, 0, 1}},
        {"contrast 2 around 0.5", contrast, {0.75f, 0.25f, 0.5f}, {1, 0, 0.5f}},
        {"contrast 2 clamps", contrast, {0.9f, 0.1f, 0.6f}, {1, 0, 0.7f}},
        // (0.1 - 0.5) * 2 + 0.5 = -0.3 stays at 0 before the square (unclamped it would give 0.09).
        {"contrast 2 clamps at 0 before gamma 2", steepSquare, {0.1f, 0.1f, 0.1f}, {0, 0, 0}},
        {"gamma 2 squares", gamma, {0.5f, 0.25f, 1}, {0.25f, 0.0625f, 1}},
        {"brightness adds before the contrast", bright, {0.5f, 0.25f, 0.8f}, {0.75f, 0.5f, 1}},
        {"opacity 0.5 mixes red with blue", half, {1, 0, 0}, {0.5f, 0, 0.5f}},
        {"saturation -1 leaves the lightness", saturate, {1, 0, 0}, {0.5f, 0.5f, 0.5f}},
        {"luminance 0.25 lightens", lighten, {1, 0, 0}, {1, 0.5f, 0.5f}},
        {"a disabled layer does nothing", off, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        ColorLayer layers[kColorLayers] = {};
        // The layer sits between default ones, so the case also fails if an untouched layer
        // changes the colour.
        layers[1] = c.layer;
        const Vector3 got = CorrectColor(layers, c.in);
        EXPECT_NEAR(got.x, c.out.x, 1e-4f) << c.what;
        EXPECT_NEAR(got.y, c.out.y, 1e-4f) << c.what;
        EXPECT_NEAR(got.z, c.out.z, 1e-4f) << c.what;
    }
}

TEST(ColorCorrectionVolume, LayersApplyInOrderAndTheVolumeHoldsTheirResult)
{
    // Gamma 2 after contrast 2 differs from contrast 2 after gamma 2.
    ColorLayer layers[kColorLayers] = {};
    layers[0].enabled = layers[3].enabled = 1;
    layers[0].opacity = layers[3].opacity = 1.0f;
    layers[0].contrast = 2.0f;
    layers[3].gamma = 2.0f;
    // Red goes 0.625, 0.75, 0.5625. In the other order it would go 0.625, 0.390625, 0.28125, so a
    // swapped order is caught.
    const Vector3 got = CorrectColor(layers, {0.625f, 0.5f, 0.375f});
    EXPECT_NEAR(got.x, 0.5625f, 1e-4f);
    EXPECT_NEAR(got.y, 0.25f, 1e-4f);
    EXPECT_NEAR(got.z, 0.0625f, 1e-4f);
    VolumeHolder volume;
    ASSERT_NE(volume.image, nullptr);
    ASSERT_TRUE(FillColorVolume(*volume.image, layers));
    // Texel 31 stands for 1.0: contrast 2 gives 1.5, clamped to 1, and gamma leaves 1.
    EXPECT_EQ(Texel(*volume.image, 31, 0, 0).r, 255);
    EXPECT_EQ(Texel(*volume.image, 31, 0, 0).g, 0);
    // Texel 20 stands for 20 / 31: ((20/31 - 0.5) * 2 + 0.5)^2 * 255, truncated.
    const float mid = (20.0f / 31.0f - 0.5f) * 2.0f + 0.5f;
    // Here mid is 0.7903 and its square 0.6246, so the expected value is 159.28 and the stored
    // byte 159; the tolerance of 1 covers the truncation.
    EXPECT_NEAR(Texel(*volume.image, 0, 20, 0).g, mid * mid * 255.0f, 1.0f);
}

TEST(ColorCorrectionVolume, AnImageThatIsNotTheVolumeIsRefused)
{
    TextureImage* flat = TextureImage::New();
    // The width and height match the volume's side of 32, but the kind is 2D, so matching sides
    // alone must not be enough for the fill to accept an image.
    ASSERT_TRUE(flat->Create(32, 32, 1, BGRA8, Kind2D, 1));
    const ColorLayer none[kColorLayers] = {};
    EXPECT_FALSE(FillColorVolume(*flat, none));
    flat->Delete();
}
