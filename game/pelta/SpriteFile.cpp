/*
 * Turns the text of a sprite file into the tiles, prototypes and timelines of a SpriteFL2. The
 * format holds one value per line, and wider numbers are spread over several lines, one byte each,
 * high byte first. SpriteFileParser walks the lines once with a single cursor, so the order of the
 * read calls is the file format itself. Records may point forward, so indices are checked against
 * counts read earlier, and cycle checks and linking wait until everything is read. A refusal is
 * thrown as SpriteFileError from any depth and caught in ReadSpriteFile, which empties the sprite.
 */
#include "game/pelta/SpriteFile.h"

#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/FlashSlider.h"
#include "game/pelta/FlashSwitch.h"
#include "game/pelta/FlashTextBox.h"
#include "game/pelta/SpriteFL2.h"

#include "engine/runtime/app/Log.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace PeltaFramework {

namespace {

// Counts the bytes before the '\n', including a '\r' if there is one.
constexpr std::size_t kLongestLine = 254;

// Why a file is refused, and at which line.
struct SpriteFileError {
    int line;
    std::string why;
};

// A reference between records, checked for cycles once everything is read.
struct RecordLink {
    // Index of the record pointed to; the one pointing is the position of its list in the link
    // table. The line is kept so that a cycle found after reading can still be reported where it
    // was written.
    int32_t to;
    int line;
};

// Holds the cursor and the link tables for one parse. It writes straight into the sprite as it
// reads, so a refusal leaves the sprite half filled until ReadSpriteFile clears it.
class SpriteFileParser {
public:
    SpriteFileParser(SpriteFL2& sprite, const char* data, std::size_t size)
        : sprite_(sprite), data_(data), size_(size)
    {
    }

    void Parse();

private:
    // Without a line given, the error names the line read last. Throwing lets the readers skip
    // result checks, and items still being built are freed by their unique_ptr.
    [[noreturn]] void Refuse(const std::string& why, int line = -1) const
    {
        throw SpriteFileError{line < 0 ? line_ : line, why};
    }
    std::string Line(const char* what);
    int32_t Number(const char* what);
    // Keeps the low 8 bits: "-1" gives 255 and "300" gives 44. I8 then reads 255 as -1 again.
    uint8_t Byte(const char* what) { return uint8_t(Number(what) & 0xFF); }
    int8_t I8(const char* what) { return int8_t(Byte(what)); }
    uint16_t U16(const char* what);
    int16_t S16(const char* what) { return int16_t(U16(what)); }
    uint32_t U32(const char* what);
    // Fixed point with 12 fraction bits, taking four lines: 0, 0, 16, 0 is 4096 and gives 1.0,
    // while 255, 255, 240, 0 gives -1.0.
    float Fixed(const char* what) { return float(int32_t(U32(what))) / 4096.0f; }
    Transform ReadTransform(const char* what);
    Rect ReadRect(const char* what);
    // An index read as s16 and checked against `count`; -1 passes when `noneAllowed`.
    int32_t Index(const char* what, std::size_t count, bool noneAllowed);
    int32_t FontSize(const char* what);

    void ReadTiles();
    void ReadObject(int32_t slot);
    void ReadChildren(FlashInstancer& item, int32_t slot);
    FlashItem* ReadContainer(int32_t slot);
    FlashItem* ReadButton();
    FlashItem* ReadLabel();
    FlashItem* ReadSlider(int32_t slot);
    FlashItem* ReadTextBox();
    FlashItem* ReadSwitch(int32_t slot);
    void ReadAnimation(int32_t index);
    // Refuses the first reference that closes a cycle in `links`.
    void RefuseCycles(const std::vector<std::vector<RecordLink>>& links, const char* what) const;

    SpriteFL2& sprite_;
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    int line_ = 0;
    // Set by Parse before any timeline is read and above 0 from then on, as ReadAnimation divides
    // by it.
    int32_t frameRate_ = 0;
    // One list per timeline, holding its keyframes' references to other timelines.
    std::vector<std::vector<RecordLink>> animationLinks_;
    // One list per item slot, holding the children of containers and sliders and the options of
    // switches.
    std::vector<std::vector<RecordLink>> objectLinks_;
};

// Every read goes through here, which keeps the line number and the cursor in step. A '\r' becomes
// '\n' instead of being dropped, so text from a file with CRLF ends keeps a '\n' at its end.
std::string SpriteFileParser::Line(const char* what)
{
    // Counted before the checks, so an error names the line that failed; the first line is 1.
    ++line_;
    if (pos_ >= size_)
        Refuse(std::string("the file ends inside ") + what);
    std::size_t end = pos_;
    while (end < size_ && data_[end] != '\n')
        ++end;
    if (end - pos_ > kLongestLine)
        Refuse("the line is longer than 254 characters");
    std::string text(data_ + pos_, end - pos_);
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    // Steps over the '\n'; a last line without one ends exactly at the file size, where the next
    // read is refused.
    pos_ = end < size_ ? end + 1 : end;
    return text;
}

// Reads leading space, one optional sign and the digits, then stops: "12abc" gives 12, and a line
// without digits gives 0 rather than a refusal.
int32_t SpriteFileParser::Number(const char* what)
{
    const std::string text = Line(what);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Only the low bits of the number are kept, so wrapping is harmless.
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = value * 10u + uint32_t(text[i++] - '0');
    return int32_t(negative ? 0u - value : value);
}

uint16_t SpriteFileParser::U16(const char* what)
{
    const uint32_t high = Byte(what);
    return uint16_t((high << 8) | Byte(what));
}

uint32_t SpriteFileParser::U32(const char* what)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | Byte(what);
    return value;
}

// Consumes 32 lines: seven fixed-point values of four lines each and four colour bytes. The pivot
// is stored turned by the rotation, so the angle must be read before the pivot is worked out.
Transform SpriteFileParser::ReadTransform(const char* what)
{
    Transform t;
    t.positionX = Fixed(what);
    t.positionY = Fixed(what);
    t.scaleX = Fixed(what);
    t.scaleY = Fixed(what);
    t.rotationZ = Fixed(what);
    const float px = Fixed(what);
    const float py = Fixed(what);
    t.scaleZ = 0.0f;
    constexpr float kByte = 1.0f / 255.0f;
    t.color.r = float(Byte(what)) * kByte;
    t.color.g = float(Byte(what)) * kByte;
    t.color.b = float(Byte(what)) * kByte;
    t.color.a = float(Byte(what)) * kByte;
    const float a = t.rotationZ * 0.017453292f;
    // With 90 degrees, a pivot of (10, 0) in the file becomes about (0, -10).
    t.pivotX = px * std::cos(a) + py * std::sin(a);
    t.pivotY = py * std::cos(a) - px * std::sin(a);
    return t;
}

Rect SpriteFileParser::ReadRect(const char* what)
{
    const float left = Fixed(what);
    const float top = Fixed(what);
    const float right = Fixed(what);
    const float bottom = Fixed(what);
    // The file stores edges while Rect takes a size: 10, 20, 110, 70 becomes x 10, y 20, width
    // 100, height 50.
    return {left, top, right - left, bottom - top};
}

int32_t SpriteFileParser::Index(const char* what, std::size_t count, bool noneAllowed)
{
    const int32_t index = S16(what);
    if (noneAllowed && index == -1)
        return index;
    // The sign is tested before the cast, and the message widens the count before subtracting, so
    // an empty list reads "0..-1" instead of a huge number.
    if (index < 0 || std::size_t(index) >= count)
        Refuse(std::string("the ") + what + " index " + std::to_string(index) + " is outside 0.." +
               std::to_string(int64_t(count) - 1));
    return index;
}

int32_t SpriteFileParser::FontSize(const char* what)
{
    const int32_t size = S16(what);
    if (size < 1)
        Refuse(std::string("the ") + what + " font size " + std::to_string(size) + " is below 1");
    return size;
}

// Reads the sections in file order: header, tiles, frame rate, the two counts, items, timelines.
// The checks and links that need the whole sprite come last.
void SpriteFileParser::Parse()
{
    // The three header bytes are consumed but not compared with anything.
    for (int i = 0; i < 3; ++i)
        (void)Byte("the header");
    ReadTiles();
    frameRate_ = S16("the frame rate");
    if (frameRate_ <= 0)
        Refuse("the frame rate " + std::to_string(frameRate_) + " is not above 0");
    const uint16_t animationCount = U16("the timeline count");
    // All timelines are created empty before the items are read, because containers and sliders
    // take pointers to them. The pointers stay valid as ReadAnimation later fills the same objects
    // in place.
    for (uint16_t i = 0; i < animationCount; ++i)
        sprite_.animations.push_back(std::make_unique<AnimFL2>());
    animationLinks_.resize(animationCount);
    const uint16_t objectCount = U16("the item count");
    // Sized up front with null slots, so a child index can be checked against the full count
    // before its item has been read.
    sprite_.objects.assign(objectCount, nullptr);
    objectLinks_.resize(objectCount);
    for (int32_t slot = 0; slot < int32_t(objectCount); ++slot)
        ReadObject(slot);
    for (int32_t i = 0; i < int32_t(animationCount); ++i)
        ReadAnimation(i);
    // Runs before Link, so no item is linked while its children form a loop.
    RefuseCycles(animationLinks_, "timeline");
    RefuseCycles(objectLinks_, "item");
    for (int32_t slot = 0; slot < int32_t(objectCount); ++slot)
        if (FlashItem* object = sprite_.objects[std::size_t(slot)]) {
            // Waits until all slots are filled, since an item may name a child in a later slot.
            object->Link(sprite_);
            object->objectIndex = slot;
        }
}

void SpriteFileParser::ReadTiles()
{
    const uint16_t count = U16("the tile count");
    for (uint16_t i = 0; i < count; ++i) {
        int32_t v[6];
        for (int32_t& value : v)
            value = int32_t(Fixed("a tile") + 0.5f);
        sprite_.AddTile(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
}

// An unlisted type consumes only its type line and leaves the slot null, which the lookups and
// Parse's link loop accept.
void SpriteFileParser::ReadObject(int32_t slot)
{
    const uint8_t type = Byte("an item type");
    FlashItem* made = nullptr;
    switch (type) {
    case 3: made = ReadContainer(slot); break;
    case 4: made = ReadButton(); break;
    case 5: made = ReadLabel(); break;
    case 6: made = ReadSlider(slot); break;
    case 7: made = ReadTextBox(); break;
    case 8: made = ReadSwitch(slot); break;
    default: break;
    }
    // Stored only once complete. If a reader throws, the slot is still null and the reader's own
    // unique_ptr frees the item.
    sprite_.objects[std::size_t(slot)] = made;
}

void SpriteFileParser::ReadChildren(FlashInstancer& item, int32_t slot)
{
    // A negative count, like 0, adds no children.
    const int16_t count = S16("a child count");
    for (int16_t i = 0; i < count; ++i) {
        const std::string childName = Line("a child");
        const int32_t tag = I8("a child");
        const int32_t index = Index("child item", sprite_.objects.size(), false);
        // The child pointer stays null and only the index is kept, as the child's slot may not
        // have been read yet.
        item.AddChild(tag, childName, nullptr, index);
        objectLinks_[std::size_t(slot)].push_back({index, line_});
    }
}

FlashItem* SpriteFileParser::ReadContainer(int32_t slot)
{
    auto container = std::make_unique<FlashContainer>();
    ReadChildren(*container, slot);
    const uint32_t hitFlags = U32("a container");
    const int8_t stateCount = I8("a container");
    // Declared outside the loop so that a state without its own rectangle repeats the previous
    // one. With hit flags 5, states 0 and 2 read a rectangle and state 1 reuses that of state 0;
    // before the first one it is all zeros.
    Rect hit = {};
    for (int8_t i = 0; i < stateCount; ++i) {
        (void)Line("a container state");
        container->transforms.push_back(ReadTransform("a container state"));
        const int32_t index = Index("container timeline", sprite_.animations.size(), true);
        // Index -1 puts a null display here, which keeps the three lists the same length, one
        // entry per state.
        container->displays.push_back(sprite_.GetAnimation(index));
        // The count can reach 127, but the flags cover 32 states and shifting by 32 or more is
        // undefined, so later states repeat the last rectangle.
        if (i < 32 && (hitFlags >> i) & 1u)
            hit = ReadRect("a container state");
        container->hitRects.push_back(hit);
    }
    return container.release();
}

FlashItem* SpriteFileParser::ReadButton()
{
    auto button = std::make_unique<FlashButton>();
    const uint32_t flags = U32("a button");
    for (int s = 0; s < FlashButton::kStates; ++s) {
        // Two bits per state: the even one announces a transform and a timeline, the odd one a hit
        // rectangle. Flags 6 mean a rectangle for state 0 and a transform with timeline for state
        // 1. A part whose bit is clear has no lines in the file and keeps its default.
        if ((flags >> (2 * s)) & 1u) {
            button->transforms[s] = ReadTransform("a button state");
            button->displayIndices[s] = int16_t(Index("button timeline", sprite_.animations.size(), true));
        }
        if ((flags >> (2 * s + 1)) & 1u)
            button->hitRects[s] = ReadRect("a button state");
    }
    return button.release();
}

FlashItem* SpriteFileParser::ReadLabel()
{
    auto label = std::make_unique<FlashLabel>();
    label->text = Line("a label");
    for (float& value : label->bounds)
        value = Fixed("a label");
    label->textTransform.scaleX = Fixed("a label");
    label->textTransform.scaleY = Fixed("a label");
    label->fontName = Line("a label");
    label->fontSize = FontSize("label");
    // The value is sign-extended on its way to 32 bits, so -1 sets every bit.
    label->alignFlags = uint32_t(int32_t(S16("a label")));
    label->textTransform.color = Color::FromARGB(U32("a label"));
    // The fraction is cut off, so 2.75 is stored as 2. The four lines after it are read only to
    // move the cursor on.
    label->storedValue = int32_t(Fixed("a label"));
    (void)U32("a label");
    return label.release();
}

FlashItem* SpriteFileParser::ReadSlider(int32_t slot)
{
    auto slider = std::make_unique<FlashSlider>();
    ReadChildren(*slider, slot);
    // The track is resolved to a pointer at once, which works because the timelines already exist;
    // -1 leaves it null.
    slider->trackPlayer.animation = sprite_.GetAnimation(Index("slider track", sprite_.animations.size(), true));
    const Rect bounds = ReadRect("a slider");
    for (int i = 0; i < 4; ++i)
        slider->bounds[i] = bounds[std::size_t(i)];
    return slider.release();
}

FlashItem* SpriteFileParser::ReadTextBox()
{
    auto box = std::make_unique<FlashTextBox>();
    const Rect bounds = ReadRect("a text box");
    for (int i = 0; i < 4; ++i)
        box->bounds[i] = bounds[std::size_t(i)];
    // Unlike the slider's track, the background is kept as an index, and -1 stands for none.
    box->backgroundIndex = Index("text box background", sprite_.animations.size(), true);
    box->backgroundTransform = ReadTransform("a text box");
    box->text = Line("a text box");
    for (float& value : box->textArea)
        value = Fixed("a text box");
    box->textTransform.scaleX = Fixed("a text box");
    box->textTransform.scaleY = Fixed("a text box");
    box->fontName = Line("a text box");
    box->fontSize = FontSize("text box");
    box->alignFlags = uint32_t(int32_t(S16("a text box")));
    box->textTransform.color = Color::FromARGB(U32("a text box"));
    box->storedValue = int32_t(Fixed("a text box"));
    (void)U32("a text box");
    return box.release();
}

// Options have no name or tag in the file, only an item index. They are added as "button0",
// "button1" and so on, all with tag 4.
FlashItem* SpriteFileParser::ReadSwitch(int32_t slot)
{
    auto item = std::make_unique<FlashSwitch>();
    const int16_t count = S16("a switch");
    for (int16_t i = 0; i < count; ++i) {
        const int32_t index = Index("switch option", sprite_.objects.size(), false);
        item->AddChild(4, "button" + std::to_string(i), nullptr, index);
        objectLinks_[std::size_t(slot)].push_back({index, line_});
    }
    return item.release();
}

// Fills a timeline that Parse has already created, so pointers handed out earlier see the result.
// Layers and keyframes are built as locals and moved in when complete.
void SpriteFileParser::ReadAnimation(int32_t index)
{
    AnimFL2& animation = *sprite_.animations[std::size_t(index)];
    const Rect bounds = ReadRect("a timeline");
    for (int i = 0; i < 4; ++i)
        animation.bounds[i] = bounds[std::size_t(i)];
    animation.loop = Byte("a timeline") != 0 ? 1 : 0;
    const float rate = 1.0f / float(frameRate_);
    const int16_t layerCount = S16("a timeline");
    for (int16_t l = 0; l < layerCount; ++l) {
        LayerFL2 layer;
        layer.name = Line("a layer");
        const int16_t keyCount = S16("a layer");
        layer.hasKeyframes = keyCount > 0;
        for (int16_t k = 0; k < keyCount; ++k) {
            KeyframeFL2 key;
            const int16_t frames = S16("a keyframe");
            if (frames < 0)
                Refuse("the keyframe time " + std::to_string(frames) + " is negative");
            // Turns a frame number into whole milliseconds, cutting off the rest: at 30 frames per
            // second, frame 15 gives 500.
            key.time = uint32_t(double(frames) * double(rate) * 1000.0);
            key.easing = I8("a keyframe");
            const int8_t kind = I8("a keyframe");
            // A kind of 0 or below is an empty keyframe: it has a time and an easing but no
            // reference, and neither name nor transform follows in the file.
            if (kind > 0) {
                if (kind == 1) {
                    key.reference = sprite_.GetTile(Index("keyframe tile", sprite_.tiles.size(), false));
                } else if (kind == 2) {
                    const int32_t shown = Index("keyframe timeline", sprite_.animations.size(), false);
                    key.reference = sprite_.GetAnimation(shown);
                    // Noted right after the index is read, while line_ still points at it.
                    animationLinks_[std::size_t(index)].push_back({shown, line_});
                } else {
                    // Any kind above 2 is taken as an item. The reference is null if that slot
                    // holds no item.
                    key.reference = sprite_.GetObject(Index("keyframe item", sprite_.objects.size(), false));
                }
                key.name = Line("a keyframe");
                key.transform = ReadTransform("a keyframe");
            }
            // The length grows to the latest keyframe time over all layers, whatever order the
            // keyframes come in.
            if (key.time > animation.length)
                animation.length = key.time;
            layer.keyframes.push_back(std::move(key));
        }
        animation.layers.push_back(std::move(layer));
    }
}

void SpriteFileParser::RefuseCycles(const std::vector<std::vector<RecordLink>>& links, const char* what) const
{
    // Depth-first from every record: 0 unseen, 1 on the current path, 2 done.
    std::vector<uint8_t> marks(links.size(), 0);
    // One level of the walk: a record and the position of its next unvisited link. Keeping the
    // path in a vector means a long chain of records cannot exhaust the call stack.
    struct Step {
        int32_t record;
        std::size_t next;
    };
    for (std::size_t start = 0; start < links.size(); ++start) {
        // Already finished from an earlier start, so each record is walked just once.
        if (marks[start])
            continue;
        std::vector<Step> path{{int32_t(start), 0}};
        marks[start] = 1;
        while (!path.empty()) {
            Step& step = path.back();
            const std::vector<RecordLink>& out = links[std::size_t(step.record)];
            if (step.next == out.size()) {
                // Mark 2 lets several records share a target: if 0 shows 1 and 2, and both show 3,
                // the second visit to 3 is no cycle.
                marks[std::size_t(step.record)] = 2;
                path.pop_back();
                continue;
            }
            // Copied, with the position advanced at once, so the walk resumes at the following
            // link when it returns to this record.
            const RecordLink link = out[step.next++];
            // A target still on the path closes a loop. With 0 showing 1 and 1 showing 0, the walk
            // refuses the link in 1, since 0 is still marked 1. Record numbers need no range check
            // here because Index made it when the link was read.
            if (marks[std::size_t(link.to)] == 1)
                Refuse(std::string("the ") + what + " " + std::to_string(step.record) + " shows itself through " +
                           what + " " + std::to_string(link.to),
                       link.line);
            if (marks[std::size_t(link.to)] == 0) {
                marks[std::size_t(link.to)] = 1;
                // May move the path's storage and leave step dangling, so step must not be used
                // after this.
                path.push_back({link.to, 0});
            }
        }
    }
}

} // namespace

// Clears the sprite before parsing, so indices start at 0 on a repeated load, and again after a
// refusal, so no partial sprite remains. Clear leaves the image alone, and lines after the last
// timeline are not read.
bool ReadSpriteFile(SpriteFL2& sprite, const char* data, std::size_t size, const std::string& path)
{
    sprite.Clear();
    SpriteFileParser parser(sprite, data, size);
    try {
        parser.Parse();
    } catch (const SpriteFileError& error) {
        sprite.Clear();
        TESSALY_LOG_ERROR("SpriteFL2 > %s, line %d: %s; the sprite is empty", path.c_str(), error.line,
                          error.why.c_str());
        return false;
    }
    return true;
}

} // namespace PeltaFramework
