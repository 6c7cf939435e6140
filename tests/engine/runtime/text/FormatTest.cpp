/*
 * Checks the text helpers by the words they produce and by the addresses they return, since
 * callers get pointers into buffers that are used again. Format hands out eight buffers in turn on
 * each thread, while NormalizePath has a single one per thread. A result therefore has to be read
 * or copied before later calls on the same thread overwrite it, and the threaded tests copy theirs
 * before the thread ends.
 */
#include "engine/runtime/text/Format.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdarg>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Declared apart from the definition because GCC rejects the attribute after the parameter list of
// a definition. It lets the compiler check the arguments against the format.
const char* FormatThrough(const char* format, ...) __attribute__((format(printf, 1, 2)));

const char* FormatThrough(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* result = Tessaly::FormatV(format, args);
    va_end(args);
    return result;
}

// Formats `count` texts tagged with `tag` and returns where they went.
std::vector<const char*> FormatTagged(const char* tag, int count)
{
    std::vector<const char*> results;
    for (int i = 0; i < count; ++i)
        results.push_back(Tessaly::Format("%s %d", tag, i));
    return results;
}

} // namespace

TEST(Format, FormatsPrintfStyle)
{
    EXPECT_STREQ(Tessaly::Format("%s(%d)->%s", "Tessaly::Scene::Load", 924, "ERROR"), "Tessaly::Scene::Load(924)->ERROR");
    EXPECT_STREQ(Tessaly::Format("(%g,%g,%g)", 1.5, -2.0, 0.25), "(1.5,-2,0.25)");
    EXPECT_STREQ(FormatThrough("%04x|%c", 0xbeef, 'q'), "beef|q");
    EXPECT_STREQ(Tessaly::Format(nullptr), "");
}

TEST(Format, NinthCallReusesTheFirstBuffer)
{
    // The calls write "call 0" to "call 8". The ninth lands in the first buffer, so results[0]
    // ends up reading "call 8".
    std::vector<const char*> results = FormatTagged("call", 9);
    std::set<const char*> firstEight(results.begin(), results.begin() + 8);
    EXPECT_EQ(firstEight.size(), 8u);
    EXPECT_EQ(results[8], results[0]);
    EXPECT_STREQ(results[0], "call 8");
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(std::string(results[i]), "call " + std::to_string(i)); // still valid
}

TEST(Format, ThreadsNeverShareBuffers)
{
    // Keeps both threads alive until both rings have been used. If one ended early, its thread
    // storage could be given to the other, and equal addresses would not mean sharing.
    std::barrier sync(2);
    std::vector<const char*> seen[2];
    std::vector<std::string> readBack[2];
    auto work = [&](int index, const char* tag) {
        seen[index] = FormatTagged(tag, 8);
        sync.arrive_and_wait(); // both threads have filled their whole rings
        seen[index] = FormatTagged(tag, 8);
        sync.arrive_and_wait(); // and overwritten them once more
        // Copied on the thread that owns the buffers; after the joins the pointers in `seen` are
        // only compared, not read.
        for (const char* text : seen[index])
            readBack[index].push_back(text);
    };
    std::thread first(work, 0, "first");
    std::thread second(work, 1, "second");
    first.join();
    second.join();

    std::set<const char*> all(seen[0].begin(), seen[0].end());
    all.insert(seen[1].begin(), seen[1].end());
    EXPECT_EQ(all.size(), 16u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(readBack[0][i], "first " + std::to_string(i));
        EXPECT_EQ(readBack[1][i], "second " + std::to_string(i));
    }
}

TEST(Format, LongResultsAreCutAt4095Characters)
{
    const std::string longText(6000, 'w');
    // The '<' and 4094 of the 6000 letters use up the limit, so the closing '>' is lost.
    const char* cut = Tessaly::Format("<%s>", longText.c_str());
    ASSERT_EQ(std::strlen(cut), 4095u);
    EXPECT_EQ(cut[0], '<');
    EXPECT_EQ(std::string(cut + 1), std::string(4094, 'w'));

    const char* padded = Tessaly::Format("%9000d", 7);
    EXPECT_EQ(std::strlen(padded), 4095u);

    // The boundary itself: 4095 characters still come back whole.
    const std::string exact(4095, 'e');
    EXPECT_EQ(std::string(Tessaly::Format("%s", exact.c_str())), exact);
}

TEST(Format, NormalizePathCases)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // A "/../" takes the segment before it away only from the third character on: "bc/../d" gives
    // "d", but "a/../d" has it at the second character and keeps it. Two in a row each take one
    // segment, so "a/b/c/../../d" loses c and b.
    const Case cases[] = {
        {"data\\\\textures\\stone.png\r\nsecond\\line", "data/textures/stone.png"},
        {"a/bc/../d", "a/d"},
        {"bc/../d", "d"},
        {"./x/./y", "x/y"},
        {"a//b///c", "a/b/c"},
        {"x\\y\\..\\z", "x/z"},
        {"a/b/c/../../d", "a/d"},
        {"a/.../b", "a/../b"},       // "..." collapses to ".."
        {"a/..../b", "a/../b"},
        {"../x", "../x"},            // a leading ".." stays
        {"a/../d", "a/../d"},        // "/../" at the second character stays
        {"/../x", "../x"},           // the leading '/' goes, the ".." stays
        {"../../x", "x"},            // "/../" at the third character folds the first ".."
        {"/a/b", "/a/b"},            // a leading '/' is dropped only while folding
        {"/ab/../d", "d"},
        {"a\\.\\b", "a/b"},
        {"first line\nsecond line", "first line"},
        {"", ""},
        {nullptr, ""},
    };
    // The null row needs its own text in the message, because streaming a null char pointer is
    // undefined.
    for (const Case& c : cases)
        EXPECT_STREQ(Tessaly::NormalizePath(c.input), c.expected) << (c.input ? c.input : "(null)");
}

TEST(Format, NormalizePathKeepsTheFirst1023CharactersOfALongLine)
{
    std::string longLine(3000, 'p');
    longLine += "\nnext";
    const char* path = Tessaly::NormalizePath(longLine.c_str());
    EXPECT_EQ(std::string(path), std::string(1023, 'p'));

    // Each round adds six characters that normalise to "ab/", so the length is only bounded here,
    // not fixed.
    std::string separators;
    while (separators.size() < 2000)
        separators += "ab\\\\./";
    path = Tessaly::NormalizePath(separators.c_str());
    EXPECT_LE(std::strlen(path), 1023u);
    EXPECT_EQ(std::strstr(path, "//"), nullptr);
    EXPECT_EQ(std::strstr(path, "./"), nullptr);

    // Normalising the result again is safe and changes nothing.
    const char* normal = Tessaly::NormalizePath("a\\b\\c.txt");
    // `normal` points at this thread's path buffer, so the call reads from the buffer it writes
    // to.
    EXPECT_STREQ(Tessaly::NormalizePath(normal), "a/b/c.txt");
}

TEST(Format, PathBufferIsPerThread)
{
    const char* mine = Tessaly::NormalizePath("main/thread");
    const char* theirs = nullptr;
    std::string theirText;
    std::thread other([&] {
        theirs = Tessaly::NormalizePath("other\\thread");
        theirText = theirs;
    });
    other.join();
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "main/thread");
    EXPECT_EQ(theirText, "other/thread");
    // Must come last: it returns the same address, so the text behind `mine` is replaced.
    EXPECT_EQ(Tessaly::NormalizePath("again"), mine);
}
