// spritetool's descriptions through the sprite file and the reader: the sample sprite's tiles,
// timelines and items field by field, a description's rounding, times, pivots and rectangles, and
// a file decoded back into a description that writes the same file; the resource's read of its
// loose file.
#include "PeltaFixture.h"

#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/FlashSlider.h"
#include "game/pelta/FlashSwitch.h"
#include "game/pelta/FlashTextBox.h"
#include "game/pelta/Image.h"
#include "game/pelta/SpriteFL2.h"
#include "game/pelta/SpriteFile.h"
#include "tools/spritetool/SpriteDescription.h"
#include "tools/spritetool/SpriteLines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace PeltaFramework;

namespace {

// A missing file gives an empty string here rather than a failure; it then shows up in the tests'
// comparisons. Binary mode keeps the line ends as they are in the file.
std::string SampleDescription()
{
    std::ifstream in(TESSALY_SOURCE_DIR "/data/loose/gui/flash/sample.sprite.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The check doesn't stop the test, since a function that returns a value can't use the ASSERT
// macros. After a refusal the caller still gets whatever lines were written, and the log has
// Encode's error.
std::string Encoded(const std::string& description)
{
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(SpriteDescription::Encode(description, lines, error)) << error;
    return SpriteLines::Joined(lines);
}

// The copy holds the file's characters with no terminating null after them, so the reader has to
// stop by the size it is given. The copy is gone when this returns, so whatever the tests look at
// in the sprite afterwards must not point into it.
bool ReadText(SpriteFL2& sprite, const std::string& file)
{
    std::vector<char> exact(file.begin(), file.end());
    return ReadSpriteFile(sprite, exact.data(), exact.size(), "sample.ttr2");
}

} // namespace

TEST(PeltaSpriteRoundTrip, TheSampleSpriteHasTheTilesTimelinesAndItemsItsDescriptionNames)
{
    SpriteFL2 sprite;
    ASSERT_TRUE(ReadText(sprite, Encoded(SampleDescription())));
    // The columns follow the order of `got` below: x, y, width, height, pivot x, pivot y. The
    // sixth tile, 16 x 16, has its pivot at its middle, 8, 8; the others have theirs at 0, 0.
    const int32_t tiles[][6] = {{0, 0, 64, 32, 0, 0},  {64, 0, 64, 32, 0, 0}, {128, 0, 64, 32, 0, 0},
                                {192, 0, 64, 32, 0, 0}, {0, 32, 64, 32, 0, 0}, {64, 32, 16, 16, 8, 8},
                                {0, 64, 200, 8, 0, 0},  {0, 80, 100, 40, 0, 0}};
    // The counts are asserted before each loop because the loops index the sprite by the table's
    // length.
    ASSERT_EQ(sprite.tiles.size(), std::size(tiles));
    for (std::size_t i = 0; i < std::size(tiles); ++i) {
        const TileFL2& t = *sprite.tiles[i];
        const int32_t got[] = {t.x, t.y, t.width, t.height, t.pivotX, t.pivotY};
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(got[f], tiles[i][f]) << "tile " << i << " field " << f;
    }
    // The order matters, because the items below are checked against these positions: the button's
    // states start at entry 2 and the slider's track is entry 7. A length of 0 does not imply
    // looping: entry 8 has length 0 and loop 0.
    const struct {
        uint8_t loop;
        uint32_t length;
        std::size_t layers;
        float width;
    } timelines[] = {{1, 0, 5, 800}, {1, 0, 1, 800}, {1, 0, 2, 64},  {1, 0, 2, 64}, {1, 0, 2, 64}, {0, 300, 2, 64},
                     {0, 300, 2, 64}, {0, 1000, 2, 200}, {0, 0, 1, 100}, {1, 0, 1, 64}, {1, 0, 1, 64}};
    ASSERT_EQ(sprite.animations.size(), std::size(timelines));
    for (std::size_t i = 0; i < std::size(timelines); ++i) {
        const AnimFL2& a = *sprite.animations[i];
        EXPECT_EQ(a.loop, timelines[i].loop) << "timeline " << i;
        EXPECT_EQ(a.length, timelines[i].length) << "timeline " << i;
        EXPECT_EQ(a.layers.size(), timelines[i].layers) << "timeline " << i;
        EXPECT_FLOAT_EQ(a.bounds[2], timelines[i].width) << "timeline " << i;
    }
    // Every item type 3 to 8 appears.
    const int32_t types[] = {3, 4, 5, 6, 5, 8, 5, 4, 4};
    ASSERT_EQ(sprite.objects.size(), std::size(types));
    for (std::size_t i = 0; i < std::size(types); ++i) {
        ASSERT_NE(sprite.objects[i], nullptr) << i;
        EXPECT_EQ(sprite.objects[i]->type, types[i]) << i;
    }
    // Objects 2 and 4 both carry type 5, yet one is checked as a label and the other as a text
    // box, so the type number alone does not tell the class.
    EXPECT_NE(dynamic_cast<FlashTextBox*>(sprite.objects[4]), nullptr);
    auto* button = dynamic_cast<FlashButton*>(sprite.objects[1]);
    ASSERT_NE(button, nullptr);
    for (int s = 0; s < FlashButton::kStates; ++s) {
        // The addresses are compared, not the contents: a state's display is the very timeline the
        // sprite holds, so it must not outlive the sprite's list.
        EXPECT_EQ(button->displays[s], sprite.animations[std::size_t(2 + s)].get()) << s;
        const Rect hit = {0, 0, 64, 32};
        EXPECT_EQ(button->hitRects[s], hit) << s;
    }
    auto* title = dynamic_cast<FlashLabel*>(sprite.objects[2]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->alignFlags, 0x12u);
    EXPECT_EQ(title->fontSize, 24);
    auto* options = dynamic_cast<FlashSwitch*>(sprite.objects[5]);
    ASSERT_NE(options, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(options->children[std::size_t(i)].name, "button" + std::to_string(i));
        EXPECT_EQ(options->children[std::size_t(i)].tag, 4);
        // The switch's children resolve to the sprite's own objects 7 and 8, the last two of type
        // 4 in the table above, and not to copies.
        EXPECT_EQ(options->GetChild(i), sprite.objects[std::size_t(7 + i)]);
    }
    auto* slider = dynamic_cast<FlashSlider*>(sprite.objects[3]);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->trackPlayer.animation, sprite.animations[7].get());
    EXPECT_FLOAT_EQ(slider->bounds[1], -4.0f);
    EXPECT_FLOAT_EQ(slider->bounds[3], 8.0f);
}

TEST(PeltaSpriteRoundTrip, ADescriptionsValuesArriveRoundedTimedAndTurned)
{
    // The values are picked for their edges: halves on both sides of zero, fractions just under a
    // half, a reference without a scale, an alpha of 0 and a negative easing and kind.
    const std::string description = "header a=1 b=2 c=3\n"
                                    "tiles count=2\n"
                                    "tile x=10.5 y=-10.5 w=64.49 h=0.5 px=-0.49 py=2\n"
                                    "tile x=0 y=0 w=1 h=1\n"
                                    "framerate fps=25\n"
                                    "animations count=1\n"
                                    "objects count=1\n"
                                    "object type=2\n"
                                    "animation rect=-5,-6,15,26 loop=0 layers=1\n"
                                    "layer name=\"only\" keyframes=3\n"
                                    "keyframe time=3 easing=0 kind=1\n"
                                    "reference index=1 name=\"turned\" rot=90 px=4 py=2 a=0\n"
                                    "keyframe time=10 easing=1 kind=0\n"
                                    "keyframe time=20 easing=-1 kind=-2\n";
    SpriteFL2 sprite;
    const std::string file = Encoded(description);
    ASSERT_TRUE(ReadText(sprite, file));
    // Halves round upwards, not away from zero: 10.5 becomes 11 but -10.5 becomes -10, and 0.5
    // becomes 1. 64.49 and -0.49 go to the nearest whole number, 64 and 0.
    const TileFL2& t = *sprite.tiles[0];
    EXPECT_EQ(t.x, 11);
    EXPECT_EQ(t.y, -10);
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, 1);
    EXPECT_EQ(t.pivotX, 0);
    EXPECT_EQ(t.pivotY, 2);
    // An object of type 2 makes no item but keeps its place as a null entry, so later indices
    // don't shift and users of the list must expect null.
    EXPECT_EQ(sprite.objects[0], nullptr);
    const AnimFL2& a = *sprite.animations[0];
    // The description gives a rectangle by its edges, the sprite holds corner and size: 15 - (-5)
    // = 20 wide and 26 - (-6) = 32 high.
    const float bounds[] = {-5, -6, 20, 32};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(a.bounds[i], bounds[i]) << i;
    // At 25 frames a second a frame lasts 40 ms, and a key's time is the last millisecond before
    // its frame number's start: 3 * 40 - 1 = 119, 10 * 40 - 1 = 399, 20 * 40 - 1 = 799.
    const uint32_t times[] = {119, 399, 799};
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(a.layers[0].keyframes[k].time, times[k]) << k;
    EXPECT_EQ(a.layers[0].keyframes[2].easing, -1);
    // The pivot is turned back by the reference's own rotation: 4, 2 at 90 degrees becomes 2, -4.
    // The tolerance allows for the sine and cosine. The given alpha of 0 stays 0, while the scale,
    // which the description leaves out, comes out as 1.
    const Transform& turned = a.layers[0].keyframes[0].transform;
    EXPECT_NEAR(turned.pivotX, 2.0f, 1e-4f);
    EXPECT_NEAR(turned.pivotY, -4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(turned.color.a, 0.0f);
    EXPECT_FLOAT_EQ(turned.scaleX, 1.0f);
    // Decoded, the file is the same description again, and writes the same file.
    std::string decoded, error;
    ASSERT_TRUE(SpriteDescription::Decode(file, decoded, error)) << error;
    // The file keeps the fractions, and the rounding to whole tiles happens when the sprite is
    // read. Fractions come back in steps of 1/65536, cut towards zero: 0.49 * 65536 = 32112.64,
    // and 32112 / 65536 = 0.489990234375, printed here to ten digits.
    EXPECT_NE(decoded.find("tile x=10.5 y=-10.5 w=64.48999023 h=0.5 px=-0.4899902344 py=2\n"), std::string::npos)
        << decoded;
    // The cut values must land on the same steps when encoded again, or each round trip would
    // drift a little further.
    EXPECT_EQ(Encoded(decoded), file);
    // Decode returns its text through a parameter, so the lambda makes a value of it. Its result
    // is not checked there; a text cut short would show as a difference between the two files.
    EXPECT_EQ(Encoded(SampleDescription()), Encoded([&] {
                  std::string again;
                  SpriteDescription::Decode(Encoded(SampleDescription()), again, error);
                  return again;
              }()));
}

TEST(PeltaSpriteRoundTrip, ADescriptionWithAnUnknownRecordOrFieldIsRefusedAtItsLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {{"header a=1\ntyle x=1\n", "line 2: not a record"},
                 {"# note\n\ntile x=1 z=2\n", "line 3: tile has no field z"},
                 {"label text=\"open\n", "line 1: not a record"}};
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        std::string error;
        EXPECT_FALSE(SpriteDescription::Encode(c.text, lines, error)) << c.text;
        // Just the start of the message is compared, so text may follow it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // A file that ends early is decoded as far as it goes.
    std::string decoded, error;
    EXPECT_FALSE(SpriteDescription::Decode("1\n2\n3\n0\n", decoded, error));
    EXPECT_EQ(decoded.rfind("header a=1 b=2 c=3\ntiles", 0), 0u) << decoded;
    EXPECT_EQ(error, "the file ends at line 5");
}

namespace {

class PeltaSpriteResource : public PeltaTest::PeltaTree {
protected:
    void SetUp() override
    {
        StartRecording();
        namespace fs = std::filesystem;
        fs::create_directories(fs::path(base) / "gui" / "flash");
        // The stream is a temporary, so it is closed and the file is complete at the end of this
        // statement, before a test asks for the sprite.
        std::ofstream(fs::path(base) / "gui" / "flash" / "sample.ttr2", std::ios::binary)
            << Encoded(SampleDescription());
    }
};

} // namespace

TEST_F(PeltaSpriteResource, ASpriteIsReadFromItsLooseFileWithTheImageItsNameGives)
{
    // What follows the @ names the image; without an @ the sprite's own name serves for it. Both
    // names lead to the one file that SetUp wrote.
    const struct {
        const char* name;
        const char* image;
    } cases[] = {{"GUI/Flash/Sample@gui/sample/sheet", "gui/sample/sheet"}, {"gui/flash/sample", "gui/flash/sample"}};
    ResourceRegistry sprites;
    for (const auto& c : cases) {
        auto* sprite = dynamic_cast<SpriteFL2*>(Resource::Get(sprites, "SPRITEFL2", c.name));
        ASSERT_NE(sprite, nullptr) << c.name;
        EXPECT_EQ(sprite->tiles.size(), 8u) << c.name << ": the file found whatever the name's case";
        EXPECT_EQ(sprite->objects.size(), 9u) << c.name;
        ASSERT_NE(sprite->GetImage(), nullptr) << c.name;
        EXPECT_EQ(sprite->GetImage()->name, c.image) << c.name;
    }
    // The registry keeps one entry per full name, so the same file asked for with two different
    // images is two sprites.
    EXPECT_EQ(sprites.Size(), 2u);
}
