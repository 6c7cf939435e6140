// The peers' faults in the log: once per sender and kind, then counted; peer text escaped.
#include "platform/online/FaultLog.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Checks that text from peers is escaped before logging, and that repeated faults are counted
// instead of logged again. A fault is keyed by sender and kind together: the first of a pair
// writes a Warning, later ones only raise its count, and Summarise reports what was added since.
TEST(FaultLog, PeerTextKeepsToPrintableAscii)
{
    struct Case {
        std::string text;
        const char* logged;
    };
    // The backslash is escaped too; otherwise a peer sending the four characters \x0a would look
    // the same as one sending a real newline. The last case holds both sides of the upper edge: ~
    // (0x7e) stays, 0x7f does not.
    const Case cases[] = {
        {"guest", "guest"},
        {"x\nERROR: forged line", "x\\x0aERROR: forged line"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"back\\slash", "back\\x5cslash"},
        {"caf\xe9~\x7f", "caf\\xe9~\\x7f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Online::EscapedForLog(c.text), c.logged) << c.logged;
}

TEST(FaultLog, EachSenderAndKindIsOneLineThenACount)
{
    TestSupport::LogCapture log;
    Online::FaultLog faults("Network");
    for (int i = 0; i < 1000; ++i)
        faults.Note(7, "bad packets", "id 12");
    faults.Note(7, "other faults", "");
    faults.Note(8, "bad packets", "id 13");
    // Three pairs were noted: sender 7 with two kinds and sender 8 with one.
    EXPECT_EQ(log.CountContaining("Warning"), 3);
    EXPECT_TRUE(log.Has("Network: bad packets from 0000000000000007 (id 12); repeats are counted"));
    EXPECT_EQ(faults.Count(7, "bad packets"), 1000u);
    EXPECT_EQ(faults.Count(8, "bad packets"), 1u);
    EXPECT_EQ(faults.Count(9, "bad packets"), 0u);
    // Adds one line only: 1000 - 1 already logged = 999, while the other two pairs have nothing
    // beyond their first.
    faults.Summarise(true);
    EXPECT_TRUE(log.Has("Network: 999 more of bad packets from 0000000000000007 (1000 in all)"));
    EXPECT_EQ(log.CountContaining("Warning"), 4);
    // Nothing new, nothing summed up.
    faults.Summarise(true);
    EXPECT_EQ(log.CountContaining("Warning"), 4);
}

// A crowd of senders costs no more than kMaxEntries pairs: the rest are counted under sender 0.
TEST(FaultLog, SendersBeyondTheBoundShareOneCount)
{
    TestSupport::LogCapture log;
    Online::FaultLog faults("Network");
    const uint64_t senders = Online::FaultLog::kMaxEntries + 100;
    // Starts at 1 because 0 is the shared count's own key.
    for (uint64_t sender = 1; sender <= senders; ++sender)
        faults.Note(sender, "bad packets", "");
    EXPECT_EQ(faults.Count(Online::FaultLog::kMaxEntries, "bad packets"), 1u);
    EXPECT_EQ(faults.Count(Online::FaultLog::kMaxEntries + 1, "bad packets"), 0u);
    EXPECT_EQ(faults.Count(0, "bad packets"), 100u);
    EXPECT_EQ(log.CountContaining("Warning"), int(Online::FaultLog::kMaxEntries) + 1);
}

} // namespace
