// The sprite file reader on files written line by line: every record's fields (tile rounding,
// keyframe times by the frame rate, pivots turned by the rotation, rectangles as width and
// height, button flags per state, label, text box and switch fields), keyframes that show
// nothing, CRLF names, unknown item types, and the table of broken files, each refused with one
// ERROR naming the file and the line, with nothing read past the buffer.
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/FlashSlider.h"
#include "game/pelta/FlashSwitch.h"
#include "game/pelta/FlashTextBox.h"
#include "game/pelta/SpriteFL2.h"
#include "game/pelta/SpriteFile.h"
#include "tests/support/LogCapture.h"
#include "tools/spritetool/SpriteLines.h"

#include <gtest/gtest.h>

#include <map>

using namespace PeltaFramework;

namespace {

// Writes a sprite file field by field. A field's value can be replaced by name (every occurrence)
// and the lines of its first occurrence are noted (1-based).
class FileWriter {
public:
    // Keyed by field name, and a replacement reaches each field written under that name. A field
    // that a test must change or find on its own therefore needs a name of its own, as "last
    // layers" has beside "layers".
    std::map<std::string, int64_t> numbers;
    std::map<std::string, std::string> names;
    std::map<std::string, std::pair<int, int>> lines;  // first and last line of a field
    // One entry per line of the file, without its line end; line n of the file is entry n - 1. The
    // line ends are added when the entries are joined, so the same text serves for LF and CRLF
    // files.
    std::vector<std::string> text;

    // The value is written inside a lambda so that Put can look at the text before and after it; a
    // value may take more than one line, and only the difference tells how many.
    void Byte(const std::string& field, int64_t v) { Put(field, [&] { SpriteLines::AddByte(text, Pick(field, v)); }); }
    void Word(const std::string& field, int64_t v) { Put(field, [&] { SpriteLines::AddWord(text, Pick(field, v)); }); }
    void Long(const std::string& field, int64_t v) { Put(field, [&] { SpriteLines::AddLong(text, Pick(field, v)); }); }
    // A replacement takes the place of the converted bits, not of the double: a number put in for
    // a fixed field must already be in the form FixedBits returns.
    void Fixed(const std::string& field, double v)
    {
        Put(field, [&] { SpriteLines::AddLong(text, Pick(field, SpriteLines::FixedBits(v))); });
    }
    void Name(const std::string& field, const std::string& v)
    {
        // A name is one entry whatever its length, so a replacement must not hold a line feed, or
        // the noted line numbers after it would no longer fit the file.
        Put(field, [&] {
            auto found = names.find(field);
            text.push_back(found == names.end() ? v : found->second);
        });
    }
    // Position, scale, rotation, pivot, then colour bytes.
    void Place(const std::string& field, double x, double y, double rotation = 0, double px = 0, double py = 0,
               int alpha = 255)
    {
        // The seven fixed values and four bytes share one field name. A replacement would change
        // all eleven, and the noted lines are those of the first x alone, so a file cut at this
        // field ends before the whole placement.
        for (double v : {x, y, 1.0, 1.0, rotation, px, py})
            Fixed(field, v);
        for (int v : {255, 255, 255, alpha})
            Byte(field, v);
    }
    void Box(const std::string& field, double left, double top, double right, double bottom)
    {
        // Written as edges, not as a size: 10, 20, 410, 320 stands for a rectangle at (10, 20)
        // that is 400 wide and 300 high.
        for (double v : {left, top, right, bottom})
            Fixed(field, v);
    }

private:
    int64_t Pick(const std::string& field, int64_t v) const
    {
        auto found = numbers.find(field);
        return found == numbers.end() ? v : found->second;
    }
    template <typename Write>
    void Put(const std::string& field, Write write)
    {
        // Taken before the write: with n lines present the field starts at line n + 1, and the
        // text's size after the write is the number of its last line.
        const int first = int(text.size()) + 1;
        write();
        // emplace leaves an existing entry alone, so a repeated field keeps the lines of its first
        // occurrence. That is where the reader meets a replaced value first and stops, so it is
        // the line the error must name.
        lines.emplace(field, std::make_pair(first, int(text.size())));
    }
};

// Three tiles, items 0 container, 1 button, 2 label, 3 slider, 4 text box, 5 switch and 6 of an
// unknown type, then four timelines: the container's states, the button's, the slider's track
// and the text box's background.
void WriteSample(FileWriter& w)
{
    for (int i = 0; i < 3; ++i)
        w.Byte("header", i);
    w.Word("tile count", 3);
    // Three of these sit on or near a half to pin the rounding: 10.5 becomes 11, -10.5 becomes -10
    // and 0.5 becomes 1, so a half goes up, not away from zero; 10.4 becomes 10.
    for (double v : {10.5, -10.5, 64.0, 32.0, 10.4, 0.5})
        w.Fixed("tile", v);
    for (double v : {0.0, 32.0, 16.0, 16.0, 8.0, 8.0})
        w.Fixed("tile", v);
    for (double v : {0.0, 48.0, 200.0, 8.0, 0.0, 0.0})
        w.Fixed("tile", v);
    w.Word("frame rate", 25);
    // Both counts stand before the records they count. That lets an index be checked where it is
    // read even if it points forward, such as the container's child index 5 or its timeline 1.
    w.Word("animation count", 4);
    w.Word("object count", 7);
    // 0: the container.
    w.Byte("type", 3);
    const char* childNames[] = {"button0", "title", "slider0", "textbox0", "switch0"};
    w.Word("container children", 5);
    for (int i = 0; i < 5; ++i) {
        w.Name("child name", childNames[i]);
        // One negative tag is enough to tell a signed read from an unsigned one: the eight bits of
        // -3 read as unsigned would be 253.
        w.Byte("child tag", i == 0 ? -3 : i);
        // The container holds items 1 to 5, not itself; replacing this index with 0 makes the
        // cycle that the table of broken files expects to be refused.
        w.Word("container child index", i + 1);
    }
    // Bit 0 alone: state 0 is followed by a rectangle, state 1 is not. Flags and records must
    // change together, because the reader finds each field only by its place in the file.
    w.Long("container hit flags", 0x1);
    w.Byte("container states", 2);
    w.Name("container state", "all");
    w.Place("container state", 7, 8);
    w.Word("container display", 0);
    w.Box("container rect", 10, 20, 410, 320);
    w.Name("container state", "button only");
    w.Place("container state", 0, 0);
    w.Word("container display", 1);
    // 1: the button, with a display and a rectangle for state 0 and a display for state 3.
    w.Byte("type", 4);
    // 0x43 has bits 0, 1 and 6 set. With two bits a state, the display at bit 2s and the rectangle
    // at bit 2s + 1, that gives state 0 both and state 3 (bit 6) a display only. States 1, 2 and 4
    // write nothing.
    w.Long("button flags", 0x43);
    w.Place("button state", 0, 0);
    w.Word("button display", 1);
    w.Box("button rect", 0, 0, 64, 32);
    // State 3 follows state 0 directly, as the states between have no flags and so no fields. No
    // rectangle comes after its display.
    w.Place("button state", 0, 0);
    w.Word("button display", 1);
    // 2: the label.
    w.Byte("type", 5);
    w.Name("label text", "Title");
    // Position, width and height, then the two text scales. Unlike the rectangles written by Box,
    // 300 and 40 are sizes already and must not have the position taken off.
    for (double v : {1.0, 2.0, 300.0, 40.0, 1.5, 2.0})
        w.Fixed("label fields", v);
    w.Name("label font", "menu");
    w.Word("label font size", 24);
    w.Word("label flags", 0x06);
    // Alpha is the top byte, then red, green and blue: 0x80 is 128 of 255, about half opaque, over
    // full red.
    w.Long("label colour", 0x80FF0000);
    // Kept as a whole number with the fraction cut off towards zero: 3.75 is read as 3, and the
    // text box's -2.5 as -2, where rounding down would give -3.
    w.Fixed("label stored", 3.75);
    // No test looks at this value, but it has to be written: without it the next item's type would
    // be read from the wrong line.
    w.Long("label unused", 99);
    // 3: the slider.
    w.Byte("type", 6);
    w.Word("slider children", 0);
    w.Word("slider track", 2);
    w.Box("slider rect", 0, 0, 200, 8);
    // 4: the text box.
    w.Byte("type", 7);
    w.Box("text box rect", 5, 6, 105, 46);
    w.Word("text box background", 3);
    w.Place("text box place", 3, 4);
    w.Name("text box text", "Hello");
    // The first four are the text area, kept as x, y, width and height just as written, and the
    // last two the text scales. Only the text box's outer rectangle is given by its edges.
    for (double v : {1.0, 2.0, 3.0, 4.0, 0.5, 0.25})
        w.Fixed("text box fields", v);
    w.Name("text box font", "menu");
    w.Word("text box font size", 18);
    w.Word("text box flags", 0x01);
    w.Long("text box colour", 0xFF00FF00);
    w.Fixed("text box stored", -2.5);
    w.Long("text box unused", 0);
    // 5: the switch, two options showing the button.
    w.Byte("type", 8);
    // The options carry only an item index, no name or tag. Both name item 1, so the same item may
    // stand in a switch twice.
    w.Word("switch options", 2);
    w.Word("switch option", 1);
    w.Word("switch option", 1);
    // 6: an unknown type: no record.
    w.Byte("type", 9);
    // Timeline 0: a looping page of two layers.
    w.Box("animation bounds", 0, 0, 400, 300);
    w.Byte("loop", 1);
    w.Word("layers", 2);
    w.Name("layer name", "tiles");
    w.Word("keyframes", 3);
    // This name is shared with keyframes in timelines 1 and 2, so the frame rate test changes them
    // together. The other keyframes of this timeline have names of their own and keep their times.
    w.Word("keyframe time", 10);
    w.Byte("easing", 0);
    w.Byte("kind", 1);
    w.Word("keyframe tile", 0);
    w.Name("keyframe name", "t0");
    // A rotation of 90 degrees with an uneven pivot, so that a swapped axis or sign shows: (4, 2)
    // becomes (4 cos + 2 sin, -4 sin + 2 cos) = (2, -4).
    w.Place("keyframe place", 1, 2, 90, 4, 2);
    w.Word("empty keyframe time", 20);
    w.Byte("easing", 5);
    // Kind 0 shows nothing, so no index, name or placement follows. A reader that took them anyway
    // would be out of step from the next keyframe on.
    w.Byte("kind", 0);
    w.Word("nested keyframe time", 30);
    w.Byte("easing", 2);
    // The kind decides which list the index after it points into: 1 the tiles, 2 the timelines, 3
    // and 5 the items. Timeline 1 lies within 0..3; an index of 0 here would make timeline 0 show
    // itself.
    w.Byte("kind", 2);
    w.Word("keyframe animation", 1);
    w.Name("keyframe name", "inner");
    w.Place("keyframe place", 0, 0);
    w.Name("layer name", "items");
    w.Word("keyframes", 1);
    w.Word("item keyframe time", 0);
    w.Byte("easing", 0);
    w.Byte("kind", 3);
    w.Word("keyframe item", 1);
    w.Name("keyframe name", "button0");
    w.Place("keyframe place", 0, 0);
    // Timeline 1: the button's, showing a tile and the label.
    w.Box("animation bounds", 0, 0, 64, 32);
    w.Byte("loop", 0);
    w.Word("layers", 1);
    w.Name("layer name", "face");
    w.Word("keyframes", 2);
    w.Word("keyframe time", 3);
    w.Byte("easing", 0);
    w.Byte("kind", 1);
    w.Word("keyframe tile", 0);
    w.Name("keyframe name", "t0");
    w.Place("keyframe place", 0, 0);
    w.Word("keyframe time", 9);
    w.Byte("easing", 0);
    // Kind 5 goes with the label as kind 3 goes with the button, and both look the index up among
    // the items.
    w.Byte("kind", 5);
    w.Word("keyframe item", 2);
    w.Name("keyframe name", "title");
    w.Place("keyframe place", 0, 0);
    // Timeline 2: the track. Timeline 3: no layers.
    w.Box("animation bounds", 0, 0, 200, 8);
    w.Byte("loop", 0);
    w.Word("layers", 1);
    w.Name("layer name", "knob");
    w.Word("keyframes", 1);
    // The only keyframe of this timeline, so its time is also the timeline's length; the frame
    // rate test relies on that.
    w.Word("keyframe time", 30);
    w.Byte("easing", 0);
    w.Byte("kind", 1);
    w.Word("keyframe tile", 1);
    w.Name("keyframe name", "knob");
    w.Place("keyframe place", 200, 0);
    w.Box("last animation bounds", 0, 0, 100, 40);
    w.Byte("loop", 0);
    // The last field of the file. Set to 1 it promises a layer that is not there, and the reader
    // must stop at the line after the last one.
    w.Word("last layers", 0);
}

// The file in a buffer of exactly its size, so that a read past its end is caught.
bool Read(SpriteFL2& sprite, const std::string& file)
{
    // A copy without the terminating zero that a std::string keeps after its characters, so a
    // reader that relies on such a zero cannot get by unseen.
    std::vector<char> exact(file.begin(), file.end());
    return ReadSpriteFile(sprite, exact.data(), exact.size(), "gui/test.ttr2");
}

SpriteFL2& Sample(SpriteFL2& sprite, const char* lineEnd = "\n")
{
    FileWriter w;
    WriteSample(w);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one. After a failed read the caller goes on, and its own size and null
    // checks have to stop it.
    EXPECT_TRUE(Read(sprite, SpriteLines::Joined(w.text, lineEnd)));
    return sprite;
}

} // namespace

TEST(PeltaSpriteFile, TilesAreRoundedToWholeNumbers)
{
    SpriteFL2 sprite;
    Sample(sprite);
    ASSERT_EQ(sprite.tiles.size(), 3u);
    const TileFL2& t = *sprite.tiles[0];
    const int32_t got[] = {t.x, t.y, t.width, t.height, t.pivotX, t.pivotY};
    const int32_t want[] = {11, -10, 64, 32, 10, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], want[i]) << "field " << i;
    EXPECT_EQ(sprite.tiles[1]->index, 1);
    EXPECT_EQ(sprite.tiles[1]->owner, &sprite);
}

TEST(PeltaSpriteFile, KeyframeTimesFollowTheFrameRateInWholeMilliseconds)
{
    // At 25 frames per second 10 frames last exactly 400 ms, yet 399 is wanted, while 3 frames at
    // 30 give a full 100. Both follow when a frame's length is held in single precision and the
    // product cut off: 1/25 is stored just under its true value, 1/30 just over.
    const struct {
        int64_t rate, frames;
        uint32_t ms;
    } cases[] = {{25, 10, 399}, {25, 3, 119}, {30, 3, 100}, {30, 30, 1000}, {1, 2, 2000}, {60, 0, 0}};
    for (const auto& c : cases) {
        FileWriter w;
        w.numbers["frame rate"] = c.rate;
        // Replaces the first keyframe of timeline 0 and the single keyframe of timeline 2, the two
        // places looked at below.
        w.numbers["keyframe time"] = c.frames;
        WriteSample(w);
        SpriteFL2 sprite;
        ASSERT_TRUE(Read(sprite, SpriteLines::Joined(w.text)));
        EXPECT_EQ(sprite.animations[0]->layers[0].keyframes[0].time, c.ms) << c.frames << " at " << c.rate;
        EXPECT_EQ(sprite.animations[2]->length, c.ms) << "the largest keyframe time";
    }
}

TEST(PeltaSpriteFile, TimelinesKeepTheirLayersKeyframesAndReferences)
{
    SpriteFL2 sprite;
    Sample(sprite);
    ASSERT_EQ(sprite.animations.size(), 4u);
    const AnimFL2& page = *sprite.animations[0];
    EXPECT_EQ(page.loop, 1);
    // The length comes from the latest keyframe of the timeline, here the nested one at frame 30:
    // 1200 ms less the one lost by cutting off.
    EXPECT_EQ(page.length, 1199u) << "frame 30 at 25 frames per second";
    EXPECT_FLOAT_EQ(page.bounds[2], 400.0f);
    ASSERT_EQ(page.layers.size(), 2u);
    EXPECT_EQ(page.layers[0].name, "tiles");
    ASSERT_EQ(page.layers[0].keyframes.size(), 3u);
    const KeyframeFL2& tile = page.layers[0].keyframes[0];
    // References are compared as pointers: a keyframe points at the sprite's own tile, timeline or
    // item, not at a copy of it.
    EXPECT_EQ(tile.reference, sprite.tiles[0].get());
    EXPECT_EQ(tile.name, "t0");
    // The pivot (4, 2) turned by 90 degrees.
    EXPECT_NEAR(tile.transform.pivotX, 2.0f, 1e-4f);
    EXPECT_NEAR(tile.transform.pivotY, -4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(tile.transform.rotationZ, 90.0f);
    EXPECT_FLOAT_EQ(tile.transform.positionY, 2.0f);
    // The file holds scales for x and y only, so z stays at 0 and not at 1.
    EXPECT_EQ(tile.transform.scaleZ, 0.0f);
    // A keyframe of kind 0 is four lines long: the next keyframe starts right after it.
    const KeyframeFL2& empty = page.layers[0].keyframes[1];
    EXPECT_EQ(empty.reference, nullptr);
    EXPECT_EQ(empty.easing, 5);
    EXPECT_EQ(empty.time, 799u);
    const KeyframeFL2& nested = page.layers[0].keyframes[2];
    EXPECT_EQ(nested.reference, sprite.animations[1].get());
    EXPECT_EQ(nested.easing, 2);
    EXPECT_EQ(page.layers[1].name, "items");
    EXPECT_EQ(page.layers[1].keyframes[0].reference, sprite.objects[1]);
    EXPECT_EQ(sprite.animations[1]->layers[0].keyframes[1].reference, sprite.objects[2]);
    EXPECT_TRUE(sprite.animations[3]->layers.empty());
}

TEST(PeltaSpriteFile, ContainersKeepTheirChildrenStatesAndHitRectangles)
{
    SpriteFL2 sprite;
    Sample(sprite);
    ASSERT_EQ(sprite.objects.size(), 7u);
    auto* page = dynamic_cast<FlashContainer*>(sprite.objects[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectIndex, 0);
    ASSERT_EQ(page->ChildCount(), 5);
    EXPECT_EQ(page->children[0].name, "button0");
    EXPECT_EQ(page->children[0].tag, -3) << "the tag is a signed byte";
    EXPECT_EQ(page->children[4].objectIndex, 5);
    EXPECT_EQ(page->FindChild("title"), sprite.objects[2]);
    EXPECT_EQ(sprite.objects[2]->name, "title") << "a linked prototype takes its child's name";
    ASSERT_EQ(page->displays.size(), 2u);
    EXPECT_EQ(page->displays[1], sprite.animations[1].get());
    EXPECT_FLOAT_EQ(page->transforms[0].positionX, 7.0f);
    const Rect want = {10, 20, 400, 300};
    EXPECT_EQ(page->hitRects[0], want) << "right and bottom become width and height";
    EXPECT_EQ(page->hitRects[1], want) << "a state without its flag keeps the rectangle before it";
    EXPECT_EQ(sprite.objects[6], nullptr) << "an unknown type leaves its slot empty";
}

TEST(PeltaSpriteFile, ButtonsHaveADisplayAndARectangleOnlyWhereTheirFlagsSaySo)
{
    SpriteFL2 sprite;
    Sample(sprite);
    auto* button = dynamic_cast<FlashButton*>(sprite.objects[1]);
    ASSERT_NE(button, nullptr);
    // States without flags keep index -1, no display and an empty rectangle. A button state does
    // not take over the rectangle of the state before it, as a container state does.
    const struct {
        int16_t index;
        Rect rect;
    } states[] = {{1, {0, 0, 64, 32}}, {-1, {}}, {-1, {}}, {1, {0, 0, 64, 32}}, {-1, {}}};
    for (int s = 0; s < FlashButton::kStates; ++s) {
        EXPECT_EQ(button->displayIndices[s], states[s].index) << s;
        EXPECT_EQ(button->displays[s], states[s].index < 0 ? nullptr : sprite.animations[1].get()) << s;
        // For state 3 the rectangle comes from timeline 1, whose bounds 0, 0, 64, 32 give a width
        // of 64 and a height of 32.
        EXPECT_EQ(button->hitRects[s], states[s].rect) << s << ": state 3 takes its timeline's bounds";
    }
    EXPECT_EQ(button->shownState, 0);
    EXPECT_EQ(button->player.animation, sprite.animations[1].get());
}

TEST(PeltaSpriteFile, LabelsAndTextBoxesKeepEveryField)
{
    SpriteFL2 sprite;
    Sample(sprite);
    auto* label = dynamic_cast<FlashLabel*>(sprite.objects[2]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Title");
    const float bounds[] = {1, 2, 300, 40};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(label->bounds[i], bounds[i]) << "label bounds are x, y, width, height as they are";
    EXPECT_FLOAT_EQ(label->textTransform.scaleX, 1.5f);
    EXPECT_FLOAT_EQ(label->textTransform.scaleY, 2.0f);
    EXPECT_EQ(label->fontName, "menu");
    EXPECT_EQ(label->fontSize, 24);
    EXPECT_EQ(label->alignFlags, 0x06u);
    EXPECT_NEAR(label->textTransform.color.a, 128.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(label->textTransform.color.r, 1.0f);
    EXPECT_FLOAT_EQ(label->textTransform.color.g, 0.0f);
    EXPECT_EQ(label->storedValue, 3);
    auto* box = dynamic_cast<FlashTextBox*>(sprite.objects[4]);
    ASSERT_NE(box, nullptr);
    // A text box carries the same type value as a label, so the type alone cannot tell them apart;
    // the cast above can.
    EXPECT_EQ(box->type, DisplayObjectFL2::LABEL);
    const Rect boxBounds = {5, 6, 100, 40};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(box->bounds[i], boxBounds[std::size_t(i)]) << i;
    EXPECT_EQ(box->background, sprite.animations[3].get());
    EXPECT_FLOAT_EQ(box->backgroundTransform.positionX, 3.0f);
    EXPECT_EQ(box->text, "Hello");
    const Rect area = {1, 2, 3, 4};
    EXPECT_EQ(box->textArea, area);
    EXPECT_FLOAT_EQ(box->textTransform.scaleX, 0.5f);
    EXPECT_FLOAT_EQ(box->textTransform.scaleY, 0.25f);
    EXPECT_EQ(box->fontName, "menu");
    EXPECT_EQ(box->fontSize, 18);
    EXPECT_EQ(box->alignFlags, 0x01u);
    EXPECT_FLOAT_EQ(box->textTransform.color.g, 1.0f);
    EXPECT_FLOAT_EQ(box->textTransform.color.r, 0.0f);
    EXPECT_EQ(box->storedValue, -2);
    EXPECT_EQ(box->secondText, "");
}

TEST(PeltaSpriteFile, SlidersAndSwitchesLinkTheirTrackAndOptions)
{
    SpriteFL2 sprite;
    Sample(sprite);
    auto* slider = dynamic_cast<FlashSlider*>(sprite.objects[3]);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->trackPlayer.animation, sprite.animations[2].get());
    EXPECT_FLOAT_EQ(slider->bounds[2], 200.0f);
    auto* options = dynamic_cast<FlashSwitch*>(sprite.objects[5]);
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->ChildCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // The names are made from the option's position, "button0" and "button1", even though both
        // options are the same item.
        EXPECT_EQ(options->children[std::size_t(i)].name, "button" + std::to_string(i));
        EXPECT_EQ(options->children[std::size_t(i)].tag, 4);
        EXPECT_EQ(options->GetChild(i), sprite.objects[1]);
    }
    EXPECT_EQ(options->currentOption, sprite.objects[1]);
}

TEST(PeltaSpriteFile, NamesInACrlfFileKeepALineFeed)
{
    SpriteFL2 sprite;
    Sample(sprite, "\r\n");
    auto* page = dynamic_cast<FlashContainer*>(sprite.objects[0]);
    ASSERT_NE(page, nullptr);
    // Of the two characters that end the line the carriage return is dropped and the line feed
    // stays in the name. Code that looks up names from such a file must search for them with the
    // line feed, as the failed search below shows.
    EXPECT_EQ(page->children[0].name, "button0\n");
    EXPECT_EQ(page->FindChild("button0"), nullptr);
    EXPECT_EQ(sprite.animations[0]->layers[1].name, "items\n");
    EXPECT_EQ(dynamic_cast<FlashLabel*>(sprite.objects[2])->text, "Title\n");
    EXPECT_EQ(sprite.tiles[0]->x, 11) << "numbers read as before";
}

// Each refusal names its line and its reason: an index outside its list is refused where it is
// read, before anything is looked up by it (a reader that took it would answer something else, or
// nothing).
TEST(PeltaSpriteFile, ABrokenFileIsRefusedWithOneErrorNamingItsLineAndLeavesTheSpriteEmpty)
{
    // The field whose value is replaced, the value, the field on whose last line the file is
    // refused (its first line for a file cut before it), and the reason given.
    const struct {
        const char* field;
        int64_t value;
        // Null only for the two counts that run past the end of the file. No field can be named
        // there, since the error belongs to the line after the last one.
        const char* at;
        // Set where the file ends too early. Together with a field in at, the text is cut before
        // that field and the value is not used; with null, the value itself is the count that
        // leads past the end.
        bool cut;
        const char* why;
    } cases[] = {
        {"frame rate", 0, "frame rate", false, "the frame rate 0 is not above 0"},
        {"frame rate", -5, "frame rate", false, "the frame rate -5 is not above 0"},
        {"keyframe time", -1, "keyframe time", false, "the keyframe time -1 is negative"},
        {"label font size", 0, "label font size", false, "the label font size 0 is below 1"},
        {"text box font size", -2, "text box font size", false, "the text box font size -2 is below 1"},
        {"keyframe tile", 3, "keyframe tile", false, "the keyframe tile index 3 is outside 0..2"},
        {"keyframe tile", -1, "keyframe tile", false, "the keyframe tile index -1 is outside 0..2"},
        {"keyframe animation", 4, "keyframe animation", false, "the keyframe timeline index 4 is outside 0..3"},
        {"keyframe item", 7, "keyframe item", false, "the keyframe item index 7 is outside 0..6"},
        {"container child index", 7, "container child index", false, "the child item index 7 is outside 0..6"},
        {"container display", 4, "container display", false, "the container timeline index 4 is outside 0..3"},
        {"button display", 4, "button display", false, "the button timeline index 4 is outside 0..3"},
        {"slider track", 4, "slider track", false, "the slider track index 4 is outside 0..3"},
        {"text box background", -2, "text box background", false,
         "the text box background index -2 is outside 0..3"},
        {"switch option", 7, "switch option", false, "the switch option index 7 is outside 0..6"},
        // Cycles: a timeline that shows itself, a container that holds itself.
        {"keyframe animation", 0, "keyframe animation", false, "shows itself through timeline 0"},
        {"container child index", 0, "container child index", false, "shows itself through item 0"},
        // Counts past the end of the file, and files cut inside each kind of record.
        {"tile count", 300, nullptr, true, "the file ends inside"},
        {"last layers", 1, nullptr, true, "the file ends inside"},
        {"header", 0, "header", true, "the file ends inside"},
        {"tile", 0, "tile", true, "the file ends inside"},
        {"container hit flags", 0, "container hit flags", true, "the file ends inside"},
        {"button flags", 0, "button flags", true, "the file ends inside"},
        {"label font", 0, "label font", true, "the file ends inside"},
        {"slider track", 0, "slider track", true, "the file ends inside"},
        {"text box text", 0, "text box text", true, "the file ends inside"},
        {"switch option", 0, "switch option", true, "the file ends inside"},
        {"animation bounds", 0, "animation bounds", true, "the file ends inside"},
        {"layer name", 0, "layer name", true, "the file ends inside"},
        {"empty keyframe time", 0, "empty keyframe time", true, "the file ends inside"},
        {"keyframe place", 0, "keyframe place", true, "the file ends inside"},
    };
    for (const auto& c : cases) {
        FileWriter w;
        // A replacement must be in place before WriteSample runs, because values are picked while
        // the lines are written; a cut works on the finished text.
        if (!c.cut)
            w.numbers[c.field] = c.value;
        else if (!c.at)
            w.numbers[c.field] = c.value;
        WriteSample(w);
        int line = 0;
        if (c.cut && c.at) {
            line = w.lines.at(c.at).first;
            w.text.resize(std::size_t(line - 1));
        } else if (c.cut) {
            line = int(w.text.size()) + 1;
        } else {
            // A value that takes several lines is known only once its last line is read, so the
            // refusal names that line and not the first.
            line = w.lines.at(c.at).second;
        }
        // Made anew for each case, so the count of one ERROR covers this read alone.
        TestSupport::LogCapture log;
        SpriteFL2 sprite;
        EXPECT_FALSE(Read(sprite, SpriteLines::Joined(w.text))) << c.field;
        EXPECT_EQ(log.CountContaining("ERROR"), 1) << c.field;
        EXPECT_EQ(log.CountContaining("gui/test.ttr2, line " + std::to_string(line) + ": "), 1)
            << c.field << " = " << c.value << (c.cut ? " cut" : "");
        EXPECT_EQ(log.CountContaining(c.why), 1) << c.field << " = " << c.value << (c.cut ? " cut" : "");
        // Most cases fail after tiles or items have already been read, so this checks that a
        // refused read takes back what it had built.
        EXPECT_TRUE(sprite.tiles.empty() && sprite.animations.empty() && sprite.objects.empty()) << c.field;
    }
}

TEST(PeltaSpriteFile, LinesOfUpTo254CharactersAreRead)
{
    // The length counts the characters before the line feed. 254 and 255 stand on either side of
    // the limit, and 4000 shows that a line far beyond it is refused too and not read in pieces.
    const struct {
        std::size_t length;
        bool read;
    } cases[] = {{254, true}, {255, false}, {4000, false}};
    for (const auto& c : cases) {
        FileWriter w;
        w.names["label text"] = std::string(c.length, 'x');
        WriteSample(w);
        TestSupport::LogCapture log;
        SpriteFL2 sprite;
        EXPECT_EQ(Read(sprite, SpriteLines::Joined(w.text)), c.read) << c.length;
        if (c.read) {
            EXPECT_EQ(dynamic_cast<FlashLabel*>(sprite.objects[2])->text.size(), c.length);
        } else {
            EXPECT_EQ(log.CountContaining("line " + std::to_string(w.lines.at("label text").first) + ":"), 1)
                << c.length;
        }
    }
    // A last line without a line feed is read.
    FileWriter w;
    WriteSample(w);
    std::string file = SpriteLines::Joined(w.text);
    // Takes off the single line feed after the last line and leaves that line's digits whole. With
    // "\r\n" as the line end this would leave a carriage return behind.
    file.pop_back();
    SpriteFL2 sprite;
    EXPECT_TRUE(Read(sprite, file));
}

TEST(PeltaSpriteFile, CreateObjectClonesAPrototypeAndAnswersNullOutsideOrForAnEmptySlot)
{
    SpriteFL2 sprite;
    Sample(sprite);
    // -1, 7 and 100 lie outside 0..6, while 6 is a valid index whose slot is empty because of its
    // unknown type. All four must give null, so callers have to check the result.
    for (int32_t index : {-1, 6, 7, 100})
        EXPECT_EQ(sprite.CreateObject(index), nullptr) << index;
    // The caller owns the clone, while the prototype stays in the sprite. Declared after the
    // sprite, the clone is destroyed before it.
    std::unique_ptr<FlashItem> page(sprite.CreateObject(0));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page.get(), sprite.objects[0]);
    auto* container = dynamic_cast<FlashContainer*>(page.get());
    ASSERT_NE(container, nullptr);
    FlashItem* button = container->FindChild("button0");
    ASSERT_NE(button, nullptr);
    // The clone has children of its own; a shared child would let a change in one page show up in
    // the prototype and in other clones.
    EXPECT_NE(button, sprite.objects[1]);
    // The page's timeline copy shows the clone's own button.
    EXPECT_EQ(container->player.animation->layers[1].keyframes[0].reference, button);
    // Laid out once: the page's world transform holds its state's placement.
    EXPECT_FLOAT_EQ(container->worldTransform.positionX, 7.0f);
    // Runs while the clone and the sprite still exist, as both are destroyed only at the closing
    // brace.
    Manager::DestroyInstance();
}
