/*
 * Pins down EngineString, a text buffer that keeps a length and a hash in step with its
 * characters. The hash samples only some characters, so different texts can share it and equality
 * has to look at length and bytes too. The tests take strings through construction, assignment,
 * growth and joining, and compare the kept hash with HashOf on the expected text. Capacity counts
 * the terminator and is a power of two from 32 to 32768, which limits a text to 32767 characters;
 * longer ones are cut with a warning.
 */
#include "engine/runtime/text/EngineString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Bytes are sign-extended before the xor. For "\x80" the FNV offset basis times the prime is
// 0x050c5d1f, and the xor with 0xffffff80 gives 0xfaf3a29f.
struct HashCase {
    const char* text;
    std::uint32_t hash;
};

// Reference values of the sampled FNV-1 hash, computed independently of the engine code.
const HashCase HashCases[] = {
    {"", 0x811c9dc5u},
    {"a", 0x050c5d7eu},
    {"ab", 0x050c5d7eu}, // samples only 'a', like "a"
    {"abc", 0x70772d38u},
    {"abcd", 0x439c2f4bu},
    {"Tessaly::Scene", 0xa7935c09u},
    {"abcdefghijklmnopqrstuvwxyz0123", 0x7424cb90u},
    {"\x80", 0xfaf3a29fu},
    {"\xe9t\xe9", 0x03898936u}, // zero-extended bytes would give 0xe877ea36
    {"\xff\x80x", 0x12769920u},
};

} // namespace

TEST(EngineString, SampledHashMatchesReferenceValues)
{
    for (const HashCase& c : HashCases) {
        EngineString s(c.text);
        EXPECT_EQ(s.Hash(), c.hash) << '"' << c.text << '"';
        EXPECT_EQ(EngineString::HashOf(c.text), c.hash) << '"' << c.text << '"';
        EXPECT_EQ(s.Length(), int(std::strlen(c.text)));
        EXPECT_STREQ(s.c_str(), c.text);
    }
    // A null pointer hashes to 0, unlike the empty text, while a string constructed from null is
    // empty and hashes as such.
    EXPECT_EQ(EngineString::HashOf(nullptr), 0u);
}

TEST(EngineString, EqualityNeedsHashLengthAndBytes)
{
    // Keeps the two expectations apart, since equal hashes do not imply equal texts.
    struct Case {
        const char* left;
        const char* right;
        bool sameHash;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true, true},
        {"abc", "abc", true, true},
        {"a", "ab", true, false}, // same hash, lengths differ
        // 30 characters: step 4, limit 26, the last three are never sampled.
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz0XYZ", true, false},
        {"abc", "abd", true, false}, // the last character is never sampled
        {"abc", "xbc", false, false},
        {"name", "Name", false, false},
    };
    for (const Case& c : cases) {
        EngineString left(c.left);
        EngineString right(c.right);
        EXPECT_EQ(left.Hash() == right.Hash(), c.sameHash) << c.left << " / " << c.right;
        EXPECT_EQ(left == right, c.equal) << c.left << " / " << c.right;
        // Asked both ways round to show that the result does not depend on the side.
        EXPECT_EQ(right == left, c.equal) << c.left << " / " << c.right;
    }
}

TEST(EngineString, DefaultIsEmptyWithCapacity32)
{
    EngineString s;
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 32);
    EXPECT_EQ(s.Hash(), 0x811c9dc5u);
}

TEST(EngineString, ConstructorsCopyTheirSource)
{
    EngineString fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.c_str(), "");
    EXPECT_EQ(fromNull.Hash(), 0x811c9dc5u);
    EXPECT_EQ(fromNull.Capacity(), 32);

    // Only the part before the embedded zero byte is taken, so five bytes become a text of length
    // 2.
    EngineString fromStd(std::string("ab\0cd", 5));
    EXPECT_STREQ(fromStd.c_str(), "ab");
    EXPECT_EQ(fromStd.Length(), 2);
    EXPECT_EQ(fromStd.Hash(), EngineString::HashOf("ab"));

    EngineString original("original text");
    EngineString copy(original);
    EXPECT_TRUE(copy == original);
    // Different addresses mean that the copy has a buffer of its own, which is why changing the
    // original leaves it alone.
    EXPECT_NE(copy.c_str(), original.c_str());
    original = "changed";
    EXPECT_STREQ(copy.c_str(), "original text");

    EngineString moved(std::move(copy));
    EXPECT_STREQ(moved.c_str(), "original text");
    EXPECT_TRUE(copy == EngineString()); // a moved-from string reads as the empty text
    // A moved-from string stays usable and takes a new value with a matching hash.
    copy = "reused";
    EXPECT_STREQ(copy.c_str(), "reused");
    EXPECT_EQ(copy.Hash(), EngineString::HashOf("reused"));
}

TEST(EngineString, AssignmentsKeepHashAndLengthInStep)
{
    EngineString s;
    s = "first";
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(s.Hash(), EngineString::HashOf("first"));

    s = std::string("from std");
    EXPECT_STREQ(s.c_str(), "from std");
    EXPECT_EQ(s.Hash(), EngineString::HashOf("from std"));

    EngineString other("other value");
    s = other;
    EXPECT_TRUE(s == other);
    EXPECT_EQ(s.Length(), other.Length());

    s = static_cast<const char*>(nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.Hash(), 0x811c9dc5u);

    s = "self";
    s = s;
    EXPECT_STREQ(s.c_str(), "self");

    s = "prefix-tail";
    // The source lies inside the buffer being overwritten: offset 7 skips "prefix-" and points at
    // "tail". The assignment must neither release nor overwrite those bytes before it has read
    // them.
    s = s.c_str() + 7; // a tail of its own buffer
    EXPECT_STREQ(s.c_str(), "tail");
    EXPECT_EQ(s.Hash(), EngineString::HashOf("tail"));

    EngineString target("target");
    EngineString source("source");
    target = std::move(source);
    EXPECT_STREQ(target.c_str(), "source");
    EXPECT_EQ(target.Hash(), EngineString::HashOf("source"));
}

TEST(EngineString, CapacityGrowsTo32OrPowersOfTwo)
{
    // The terminator needs a byte: 31 characters fill 32 bytes exactly, 32 characters need 33 and
    // so go to 64, as do 40 with their 41.
    const std::string text31(31, 'a');
    const std::string text32(32, 'b');
    const std::string text40(40, 'c');

    EngineString s;
    s = text31.c_str();
    EXPECT_EQ(s.Capacity(), 32);
    s = text32.c_str();
    EXPECT_EQ(s.Capacity(), 64);
    EXPECT_EQ(std::string(s), text32);

    EngineString forty;
    forty = text40.c_str();
    EXPECT_EQ(forty.Capacity(), 64);
    EXPECT_EQ(forty.Hash(), EngineString::HashOf(text40.c_str()));

    // Reserve takes a size in bytes and rounds it up to a power of two with 32 as the minimum, so
    // 32 stays while 33 becomes 64. Text, length and hash must survive the growth.
    struct ReserveCase {
        std::uint16_t bytes;
        std::uint16_t capacity;
    };
    const ReserveCase cases[] = {{10, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}, {1000, 1024}, {32768, 32768}};
    for (const ReserveCase& c : cases) {
        EngineString r("kept text");
        r.Reserve(c.bytes);
        EXPECT_EQ(r.Capacity(), c.capacity) << c.bytes;
        EXPECT_STREQ(r.c_str(), "kept text") << c.bytes;
        EXPECT_EQ(r.Length(), 9);
        EXPECT_EQ(r.Hash(), EngineString::HashOf("kept text"));
    }

    // 200 is rounded up to 256, and neither the smaller request nor the shorter text gives memory
    // back.
    EngineString big;
    big.Reserve(200);
    big.Reserve(40); // never shrinks
    EXPECT_EQ(big.Capacity(), 256);
    big = "short";
    EXPECT_EQ(big.Capacity(), 256);
}

TEST(EngineString, AConcatenationOfAPowerOfTwoLengthGrowsToTheNextCapacity)
{
    // 32 characters and the terminator do not fit a capacity of 32.
    const EngineString joined = EngineString("0123456789abcdef").Concat(EngineString("ghijklmnopqrstuv"));
    EXPECT_STREQ(joined.c_str(), "0123456789abcdefghijklmnopqrstuv");
    EXPECT_EQ(joined.Length(), 32);
    EXPECT_EQ(joined.Capacity(), 64);
}

TEST(EngineString, ConcatAppendsAndRehashes)
{
    struct Case {
        const char* left;
        const char* right;
        const char* joined;
    };
    const Case cases[] = {
        {"ab", "cd", "abcd"},
        {"", "cd", "cd"},
        {"ab", "", "ab"},
        {"0123456789012345678901234567", "abcdefghij", "0123456789012345678901234567abcdefghij"},
    };
    for (const Case& c : cases) {
        EngineString left(c.left);
        EngineString joined = left.Concat(EngineString(c.right));
        EXPECT_STREQ(joined.c_str(), c.joined);
        EXPECT_EQ(joined.Length(), int(std::strlen(c.joined)));
        EXPECT_EQ(joined.Hash(), EngineString::HashOf(c.joined));
        // The 28 and 10 characters of the last case need 39 bytes, more than the initial 32, so
        // the result must grow.
        EXPECT_GE(joined.Capacity(), joined.Length() + 1);
        EXPECT_STREQ(left.c_str(), c.left); // the receiver is unchanged
    }
    // Receiver and argument are the same object here, so both halves are read from one buffer.
    EngineString self("xy");
    EXPECT_STREQ(self.Concat(self).c_str(), "xyxy");
}

TEST(EngineString, ComparesWithCStringsIncludingTheTerminator)
{
    struct Case {
        const char* text;
        const char* other;
        bool equal;
    };
    const Case cases[] = {
        {"abc", "abc", true},
        {"abc", "ab", false},  // a prefix of the text
        {"ab", "abc", false},  // the text is a prefix
        {"abc", "abd", false},
        {"", "", true},
        {"", "a", false},
        {"", nullptr, true},
        {"a", nullptr, false},
    };
    for (const Case& c : cases) {
        EngineString s(c.text);
        // Both operators treat a null pointer as the empty text.
        EXPECT_EQ(s == c.other, c.equal) << c.text;
        EXPECT_EQ(s != c.other, !c.equal) << c.text;
    }
}

TEST(EngineString, ConvertsToStdString)
{
    EngineString s("Tessaly::Scene");
    std::string converted = s;
    EXPECT_EQ(converted, "Tessaly::Scene");
    EXPECT_EQ(std::string(EngineString()), "");
}

TEST(EngineString, TextsOver32767CharactersAreTruncatedWithAWarning)
{
    const std::string huge(40000, 'z');
    const std::string limit(32767, 'z');

    testing::internal::CaptureStderr();
    EngineString fromC(huge.c_str());
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("truncated"), std::string::npos);
    EXPECT_EQ(fromC.Length(), 32767);
    EXPECT_EQ(fromC.Capacity(), 32768);
    EXPECT_EQ(std::strlen(fromC.c_str()), 32767u);
    EXPECT_TRUE(fromC == limit.c_str());
    EXPECT_EQ(fromC.Hash(), EngineString::HashOf(limit.c_str()));

    testing::internal::CaptureStderr();
    // Exactly 32767 characters still fit with the terminator in 32768 bytes, so no warning may
    // appear.
    EngineString exact(limit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(exact.Length(), 32767);
    EXPECT_TRUE(exact == fromC);

    testing::internal::CaptureStderr();
    EngineString fromStd(huge);
    EngineString assigned;
    assigned = huge.c_str();
    // The half fits on its own, but 20000 + 20000 = 40000 exceeds the limit, so Concat has to cut
    // its result too.
    EngineString half(std::string(20000, 'z'));
    EngineString joined = half.Concat(half);
    warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("truncated"), std::string::npos);
    for (const EngineString* s : {&fromStd, &assigned, &joined}) {
        EXPECT_EQ(s->Length(), 32767);
        EXPECT_TRUE(*s == fromC);
    }

    EngineString reserved;
    // Rounding 65535 up to a power of two would give 65536, which no 16-bit value can hold, so the
    // request ends at 32768.
    reserved.Reserve(65535); // held to the largest buffer
    EXPECT_EQ(reserved.Capacity(), 32768);
}
