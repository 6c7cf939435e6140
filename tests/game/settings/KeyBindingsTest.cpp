// Key bindings: the thirty defaults (French letters on AZERTY), and "keybinds.txt" overriding them.
#include "game/settings/KeyBindings.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"

#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;

namespace {

// Linear search over the action names, so the result is also the index into kDefaults. The loop
// must stop at kKeyActionCount: KeyActionName answers null there, and a string must not be
// compared with a null pointer. An unknown name gives -1.
int Action(const std::string& name)
{
    for (int i = 0; i < kKeyActionCount; ++i)
        if (name == KeyActionName(i))
            return i;
    return -1;
}

// A null answer from Find becomes key 0xFF, which no test here expects, so a misspelt action shows
// as a failed comparison and not as a crash.
KeyReference Bound(const KeyBindings& bindings, const std::string& action)
{
    const KeyReference* key = bindings.Find(Action(action));
    return key ? *key : KeyReference::Key(0xFF);
}

class KeyBindingsTest : public testing::Test {
protected:
    // The layout answer is fixed to "not AZERTY" before each test, so the expected letters don't
    // depend on the machine's keyboard. TearDown sets -1 so that a forced 0 or 1 doesn't outlive
    // its test.
    void SetUp() override { platform::SetAzertyAnswerForTest(0); }
    void TearDown() override { platform::SetAzertyAnswerForTest(-1); }

    // Reset comes before Read, so actions the text doesn't bind hold their defaults. A test that
    // wants the AZERTY letters has to force that answer before calling this.
    KeyBindings Read(const std::string& text)
    {
        KeyBindings bindings;
        bindings.Reset();
        bindings.Read(text);
        return bindings;
    }
};

// Indexed by action, in the order of KeyActionName: entry 14 is SHOOT1, mouse button 0. An action
// inserted in the middle shifts the entries after it. The letters are those for a keyboard that
// isn't AZERTY.
const KeyReference kDefaults[kKeyActionCount] = {
    KeyReference::Key('A'), KeyReference::Key(0x25), KeyReference::Key('D'), KeyReference::Key(0x27),
    KeyReference::Key('W'), KeyReference::Key(0x26), KeyReference::Key('S'), KeyReference::Key(0x28),
    KeyReference::Key(0x20), KeyReference::Key(0x20), KeyReference::Key('R'), KeyReference::Key('R'),
    KeyReference::Key('Q'), KeyReference::Key('Q'), KeyReference::Mouse(0), KeyReference::Mouse(0),
    KeyReference::Key('F'), KeyReference::Mouse(1), KeyReference::Key(0x10), KeyReference::Key(0x10),
    KeyReference::Mouse(2), KeyReference::Mouse(2), KeyReference::Key('1'), KeyReference::Key('1'),
    KeyReference::Key('2'), KeyReference::Key('2'), KeyReference::Key('3'), KeyReference::Key('3'),
    KeyReference::Key('4'), KeyReference::Key('4')};

} // namespace

TEST_F(KeyBindingsTest, NoFileOrAnEmptyFileGivesTheDefaults)
{
    for (const std::string& text : {std::string(), std::string("\n\n# nothing bound here\n")}) {
        KeyBindings bindings = Read(text);
        ASSERT_EQ(bindings.All().size(), std::size_t(kKeyActionCount));
        for (int i = 0; i < kKeyActionCount; ++i)
            EXPECT_EQ(*bindings.Find(i), kDefaults[i]) << KeyActionName(i);
    }
    EXPECT_EQ(KeyActionName(0), std::string("LEFT1"));
    EXPECT_EQ(KeyActionName(29), std::string("SAY_42"));
    EXPECT_EQ(KeyActionName(30), nullptr);
}

TEST_F(KeyBindingsTest, FileLinesOverrideTheirActions)
{
    // Where a line can't be used, the key expected is the default. White space around "=", line
    // breaks included, is skipped. A word that is no key name gives its first byte unchanged, so
    // "x" is 0x78 and "X" is 0x58. RELOAD1 stays R because its name first appears without "=", and
    // the proper line after it doesn't make up for that. The text with a zero inside needs its
    // length of 17, or the string would already end at the zero.
    struct Row {
        std::string text;
        std::string action;
        KeyReference key;
    } rows[] = {
        {"SHOOT_SECONDARY1 = MOUSERIGHT\n", "SHOOT_SECONDARY1", KeyReference::Mouse(2)},  // the middle button
        {"SHOOT1 = MOUSEMIDDLE\n", "SHOOT1", KeyReference::Mouse(1)},                      // the right button
        {"MELEE1 = MOUSELEFT\n", "MELEE1", KeyReference::Mouse(0)},
        {"ROLL1 = x\n", "ROLL1", KeyReference::Key(0x78)},
        {"ROLL1 = X\n", "ROLL1", KeyReference::Key('X')},
        {"UP1=NUMPAD8", "UP1", KeyReference::Key(0x68)},
        {"DOWN2\n=\n\tPGDN", "DOWN2", KeyReference::Key(0x22)},
        {"ULTRA2 = CONTROL\r\n", "ULTRA2", KeyReference::Key(0x11)},
        {"SAY_11 = NUMPADDIVIDE", "SAY_11", KeyReference::Key(0x6F)},
        {"LEFT1 = left", "LEFT1", KeyReference::Key('l')},  // names are case-sensitive: the first byte
        {"RIGHT1 = \xC3\xA9", "RIGHT1", KeyReference::Key(0xC3)},
        {"RELOAD1 is the reload key\nRELOAD1 = T\n", "RELOAD1", KeyReference::Key('R')},
        {"RELOAD2 =", "RELOAD2", KeyReference::Key('R')},
        {"RELOAD2 T", "RELOAD2", KeyReference::Key('R')},
        {std::string("# keys\0SAY_22 = 8", 17), "SAY_22", KeyReference::Key('2')},  // text ends at a zero
    };
    for (const Row& row : rows) {
        KeyBindings bindings = Read(row.text);
        EXPECT_EQ(Bound(bindings, row.action), row.key) << row.text;
        // Nothing else moved.
        for (int i = 0; i < kKeyActionCount; ++i) {
            // The other 29 actions must still hold their defaults, which catches a line that also
            // binds a neighbour.
            if (i != Action(row.action)) {
                EXPECT_EQ(*bindings.Find(i), kDefaults[i]) << row.text << " " << KeyActionName(i);
            }
        }
    }
}

TEST_F(KeyBindingsTest, OnlyTheFirstBytesOfALongFileCount)
{
    // Ten bytes are left before the limit: the line feed and "SAY_31 = " fill them, and the 9 is
    // the first byte past it. What remains has no key text, so the default 3 stays.
    std::string text(KeyBindings::kMaxFileBytes - 10, '#');
    text += "\nSAY_31 = 9\n";  // crosses the limit: the key text is cut off
    EXPECT_EQ(Bound(Read(text), "SAY_31"), KeyReference::Key('3'));
    // Here the twelve bytes added end eight short of the limit, so the binding is read.
    std::string fits(KeyBindings::kMaxFileBytes - 20, '#');
    fits += "\nSAY_31 = 9\n";
    EXPECT_EQ(Bound(Read(fits), "SAY_31"), KeyReference::Key('9'));
}

TEST_F(KeyBindingsTest, AzertyDefaultsAndFiles)
{
    platform::SetAzertyAnswerForTest(1);
    // An empty text leaves the defaults visible: A and Q change places, W becomes Z, and D stays.
    KeyBindings bindings = Read("");
    EXPECT_EQ(Bound(bindings, "LEFT1"), KeyReference::Key('Q'));
    EXPECT_EQ(Bound(bindings, "UP1"), KeyReference::Key('Z'));
    EXPECT_EQ(Bound(bindings, "CHANGE_WEAPON1"), KeyReference::Key('A'));
    EXPECT_EQ(Bound(bindings, "CHANGE_WEAPON2"), KeyReference::Key('A'));
    EXPECT_EQ(Bound(bindings, "RIGHT1"), KeyReference::Key('D'));

    ResourceTest::TempTree tree;
    const std::string path = tree.Root() + "keybinds.txt";
    ResourceTest::WriteFileAt(path, "UP1 = W\n");
    // Letters in a file are taken as written, whatever the layout: W binds W, not Z.
    EXPECT_TRUE(bindings.ReadFile(path));
    EXPECT_EQ(Bound(bindings, "UP1"), KeyReference::Key('W'));
    // A missing file answers false and leaves the bindings alone; UP1 keeps the W of the earlier
    // file and doesn't fall back to Z.
    EXPECT_FALSE(bindings.ReadFile(tree.Root() + "missing.txt"));
    EXPECT_EQ(Bound(bindings, "UP1"), KeyReference::Key('W'));
}

TEST(KeyDisplayName, CharactersNamesAndMouseButtonsInWords)
{
    // Code 0x61 shows as its key name, although it is also the byte of "a". A code without a name
    // shows as two hex digits. Mouse buttons count from 0 in the code but from 1 in the text, so
    // button 4 reads "Mouse button 5".
    const struct {
        Tessaly::KeyReference key;
        const char* shown;
    } rows[] = {
        {Tessaly::KeyReference::Key('W'), "W"},
        {Tessaly::KeyReference::Key('1'), "1"},
        {Tessaly::KeyReference::Key(platform::KEY_SPACE), "SPACE"},
        {Tessaly::KeyReference::Key(platform::KEY_LEFT), "LEFT"},
        {Tessaly::KeyReference::Key(0x61), "NUMPAD1"},
        {Tessaly::KeyReference::Key(0x7A), "key 0x7A"},
        {Tessaly::KeyReference::Key(0), "key 0x00"},
        {Tessaly::KeyReference::Mouse(0), "Left mouse button"},
        // "MOUSEMIDDLE" in the file is button 1, the right button.
        {Tessaly::KeyFromText("MOUSEMIDDLE"), "Right mouse button"},
        {Tessaly::KeyFromText("MOUSERIGHT"), "Middle mouse button"},
        {Tessaly::KeyReference::Mouse(4), "Mouse button 5"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Tessaly::KeyDisplayName(row.key), row.shown) << int(row.key.code);
    // The whole name has to match; the beginning of one is not enough.
    EXPECT_EQ(Tessaly::KeyActionIndex("SHOOT1"), 14);
    EXPECT_EQ(Tessaly::KeyActionIndex("SHOOT"), -1);
}
