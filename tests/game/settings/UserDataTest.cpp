// The user record's file: the score read from a text, the text written, and the file read and
// written in a temporary settings folder (a missing file, a file that cannot be read, a bad number,
// a write that fails, one cut short by a full disk).
#include "game/settings/UserData.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Tessaly;

namespace {

// Put into the score before a read. No case expects 77 as a number read, so finding it afterwards
// shows that the reader left the score alone.
constexpr int32_t kUnchanged = 77;

// Binary mode keeps each byte as stored. A file that can't be opened gives an empty string.
std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each test gets a folder of its own. The writer takes folder_, which therefore ends in a slash,
// and the reader takes path_, the full name of the file.
class UserDataFile : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's real name over the X characters, so this must be an array
        // that can be changed, not a pointer to a literal.
        char pattern[] = "/tmp/tessaly-userdata-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = std::string(pattern) + "/";
        path_ = folder_ + "userdata.txt";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next call reads it.
    void Store(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    std::string folder_;
    std::string path_;
    TestSupport::LogCapture log_;
};

} // namespace

TEST(UserData, TheScoreIsTheNumberOfTheFirstLineThatBeginsWithScore)
{
    const std::string longName(400, 'n');
    // The first line that begins with "Score=" decides, even if its number is bad: "Score=abc" is
    // not passed over for the "Score=5" below it. Numbers outside 32 bits are refused, not
    // clamped. With kMaxUserDataLine - 7 spaces the line is 6 + (max - 7) + 1 = max bytes long and
    // its digit still counts; one more space pushes the digit past the bound, leaving a score line
    // without a number.
    struct Case {
        std::string text;
        UserScoreRead read;
        int32_t score;
    } cases[] = {
        {"Name=Someone\nScore=1200", UserScoreRead::Found, 1200},
        {"Score=1200\nName=Someone", UserScoreRead::Found, 1200},
        {"Name=Score=5\nScore=7", UserScoreRead::Found, 7},
        {"Score=5\nScore=6", UserScoreRead::Found, 5},
        {"Name=\nScore=-42", UserScoreRead::Found, -42},
        {"Name=\nScore=+42", UserScoreRead::Found, 42},
        {"Score=  12", UserScoreRead::Found, 12},
        {"Score=12\r\n", UserScoreRead::Found, 12},
        {"Score=12 points", UserScoreRead::Found, 12},
        {"Score=2147483647", UserScoreRead::Found, 2147483647},
        {"Score=-2147483648", UserScoreRead::Found, int32_t(-2147483647 - 1)},
        {"Score=2147483648", UserScoreRead::BadNumber, kUnchanged},
        {"Score=-2147483649", UserScoreRead::BadNumber, kUnchanged},
        {"Score=99999999999999999999999999", UserScoreRead::BadNumber, kUnchanged},
        {"Score=", UserScoreRead::BadNumber, kUnchanged},
        {"Score=-", UserScoreRead::BadNumber, kUnchanged},
        {"Score=abc\nScore=5", UserScoreRead::BadNumber, kUnchanged},
        {"Name=" + longName + "\nScore=9", UserScoreRead::Found, 9},
        {"Score=" + std::string(kMaxUserDataLine - 7, ' ') + "5", UserScoreRead::Found, 5},
        {"Score=" + std::string(kMaxUserDataLine - 6, ' ') + "5", UserScoreRead::BadNumber, kUnchanged},
        {"Name=" + longName + "Score=9", UserScoreRead::NoScoreLine, kUnchanged},
        {" Score=5", UserScoreRead::NoScoreLine, kUnchanged},
        {"score=5", UserScoreRead::NoScoreLine, kUnchanged},
        {"Name=Someone\n", UserScoreRead::NoScoreLine, kUnchanged},
        {"", UserScoreRead::NoScoreLine, kUnchanged},
        {std::string("Score=3\0", 8), UserScoreRead::Found, 3},
    };
    for (const Case& c : cases) {
        int32_t score = kUnchanged;
        EXPECT_EQ(ParseUserScore(c.text, score), c.read) << c.text;
        EXPECT_EQ(score, c.score) << c.text;
    }
}

TEST(UserData, TheTextIsTheNameLineAndTheScoreWithNothingAfterIt)
{
    // No line feed follows the score, so the reader has to accept a last line that just ends with
    // the text.
    EXPECT_EQ(FormatUserData({"Someone", 1200}), "Name=Someone\nScore=1200");
    EXPECT_EQ(FormatUserData({"", -5}), "Name=\nScore=-5");
}

TEST(UserData, ANameIsWrittenOnOneLineAndReadsBackUnchanged)
{
    // Control bytes become \x and two capital hex digits, and a backslash is doubled so that a
    // name holding \x41 doesn't come back as "A". Without the escape, the name "Score=9\nScore=1"
    // would start a line of its own with "Score=1" ahead of the real score, and 1 would be read in
    // place of 5.
    const struct {
        std::string name;
        std::string line;
    } cases[] = {
        {"Someone", "Someone"},
        {"two\nlines", "two\\x0Alines"},
        {"Score=9\nScore=1", "Score=9\\x0AScore=1"},
        {"back\\slash", "back\\\\slash"},
        {"\\x41", "\\\\x41"},  // a name that looks like an escape
        {"tab\tcr\r", "tab\\x09cr\\x0D"},
        {"\x7F\x1F ", "\\x7F\\x1F "},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},  // UTF-8 bytes stay
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string text = FormatUserData({c.name, 5});
        EXPECT_EQ(text, "Name=" + c.line + "\nScore=5") << c.line;
        // Starts as a word that no case uses, so the empty name also proves that the reader stored
        // something.
        std::string name = "unread";
        EXPECT_TRUE(ParseUserName(text, name)) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
        int32_t score = kUnchanged;
        EXPECT_EQ(ParseUserScore(text, score), UserScoreRead::Found) << c.line;
        EXPECT_EQ(score, 5) << c.line;
    }
}

TEST(UserData, ANameLineWithABrokenEscapeOrNoNameLineReadsNoName)
{
    // The reader takes just what the writer produces: the lower-case digits of \x4a and a bare
    // carriage return are refused, since the writer gives capitals and escapes control bytes.
    for (const char* text : {"Name=a\\", "Name=\\x4", "Name=\\x4g", "Name=\\x4a", "Name=\\q", "Name=a\rb", "Score=5",
                             "name=a"}) {
        std::string name = "kept";
        EXPECT_FALSE(ParseUserName(text, name)) << text;
        // The name must stay as it was even when the text before the broken escape was good, as in
        // "a\".
        EXPECT_EQ(name, "kept") << text;
    }
}

TEST_F(UserDataFile, AWrittenRecordReadsBackItsScoreButNeverItsName)
{
    // The old text is longer than the 23 bytes of the record, so any remainder of it would show in
    // the comparison below.
    Store("old text that is longer than the record");
    ASSERT_TRUE(WriteUserDataFile(folder_, {"Someone", 1200}));
    EXPECT_EQ(FileText(path_), "Name=Someone\nScore=1200");
    EXPECT_FALSE(std::filesystem::exists(folder_ + "userdata_tmp.txt"));
    UserRecord record;
    ReadUserDataFile(path_, record);
    EXPECT_EQ(record.Score, 1200);
    // The file does hold "Someone", but ReadUserDataFile fills in the score alone.
    EXPECT_EQ(record.Name, "");
    EXPECT_FALSE(log_.Has("userdata"));
}

TEST_F(UserDataFile, AMissingFileIsNoErrorAndAFileThatCannotBeReadIsOne)
{
    UserRecord record{"", kUnchanged};
    ReadUserDataFile(path_, record);
    EXPECT_EQ(record.Score, kUnchanged);
    EXPECT_FALSE(log_.Has("userdata"));
    // A folder in the file's place exists but cannot be read as a file.
    std::filesystem::create_directory(path_);
    ReadUserDataFile(path_, record);
    EXPECT_EQ(record.Score, kUnchanged);
    EXPECT_TRUE(log_.Has("Cannot read userdata: " + path_));
}

TEST_F(UserDataFile, AScoreWithoutAUsableNumberStaysWithAWarningNamingTheFile)
{
    // 4294967296 is 2 to the power of 32 and would become 0 if cut to 32 bits. A file without a
    // score line is accepted silently.
    struct Case {
        const char* text;
        bool warned;
    } cases[] = {{"Name=\nScore=4294967296", true}, {"Name=\nScore=none", true}, {"Name=Someone", false}};
    for (const Case& c : cases) {
        // The log gathers messages across the cases, so an earlier warning would otherwise count
        // for this one.
        log_.Clear();
        Store(c.text);
        UserRecord record{"", kUnchanged};
        ReadUserDataFile(path_, record);
        EXPECT_EQ(record.Score, kUnchanged) << c.text;
        EXPECT_EQ(log_.Has(path_), c.warned) << c.text;
        EXPECT_FALSE(log_.Has("ERROR")) << c.text;
    }
}

TEST_F(UserDataFile, OnlyTheWholeLinesWithinTheBoundOfALargeFileAreRead)
{
    // The line feeds are empty lines that push "Score=12" up to the bound. A line cut there is
    // dropped, because its number might go on beyond it. "Score=3" lies past the bound in both
    // cases and must never be the answer.
    struct Case {
        std::size_t lineFeeds;
        int32_t score;
    } cases[] = {
        {kMaxUserDataBytes - 9, 12},  // "Score=12\n" ends at the bound
        {kMaxUserDataBytes - 8, kUnchanged},  // its line feed lies past the bound: not "Score=1"
    };
    for (const Case& c : cases) {
        Store(std::string(c.lineFeeds, '\n') + "Score=12\nScore=3\n");
        UserRecord record{"", kUnchanged};
        ReadUserDataFile(path_, record);
        EXPECT_EQ(record.Score, c.score) << c.lineFeeds;
    }
}

TEST_F(UserDataFile, AFailedWriteKeepsTheOldFile)
{
    Store("Name=\nScore=5");
    // A folder in the temporary file's place: the new text cannot be written.
    std::filesystem::create_directory(folder_ + "userdata_tmp.txt");
    EXPECT_FALSE(WriteUserDataFile(folder_, {"", 9}));
    // The text goes to the temporary name first, so a failure there never touches the saved file.
    EXPECT_EQ(FileText(path_), "Name=\nScore=5");
    EXPECT_TRUE(log_.Has("Cannot write userdata: " + path_));
    // A folder that does not exist.
    log_.Clear();
    EXPECT_FALSE(WriteUserDataFile(folder_ + "missing/", {"", 9}));
    EXPECT_TRUE(log_.Has("Cannot write userdata"));
    // The writer reports a missing folder and doesn't create it.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "missing"));
}

// A write cut short by a full disk: the temporary file opens, but its text never reaches the disk
// (here the temporary name leads to /dev/full, where every write fails with "no space"). The
// half-written temporary file is not renamed over the saved one.
TEST_F(UserDataFile, AWriteCutShortByAFullDiskKeepsTheOldFile)
{
    // Without this device the link below would lead nowhere, and the test would say nothing about
    // a full disk.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    Store("Name=\nScore=5");
    std::filesystem::create_symlink("/dev/full", folder_ + "userdata_tmp.txt");
    // The record is only 20 bytes. A buffered write of that size can seem to succeed and fail only
    // when flushed or closed, so the answer false covers a late failure too.
    EXPECT_FALSE(WriteUserDataFile(folder_, {"Someone", 9}));
    // A rename moves the link itself, so path_ would then lead to /dev/full. This has to stop the
    // test before FileText, because reading that device yields zero bytes without end.
    ASSERT_FALSE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(FileText(path_), "Name=\nScore=5");
    EXPECT_TRUE(log_.Has("Cannot write userdata: " + path_));
    // symlink_status looks at the link and not at its target, so this asks whether the temporary
    // name itself is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder_ + "userdata_tmp.txt")));
}
