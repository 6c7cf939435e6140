// The record of known keys: an id belongs to one key for good, a new key whose first id is taken
// gets its next free one, the record reads back, a full record refuses new keys, a last line without
// its line break is kept when whole and cut when torn, an unreadable record refuses new keys, and a
// key whose line cannot be written is not recorded.
#include "platform/online/Identity.h"
#include "platform/online/KnownKeys.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class KnownKeysTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-keys-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = (folder_ / "identities.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    int Lines() const
    {
        std::ifstream file(path_);
        std::string line;
        int count = 0;
        while (std::getline(file, line))
            ++count;
        return count;
    }

    std::filesystem::path folder_;
    std::string path_;
    const Online::Identity key_ = Online::Identity::Generate();
};

// The key's first two ids held by other keys: it gets its third, and keeps it after a reload.
TEST_F(KnownKeysTest, ANewKeyGetsItsFirstFreeIdForGood)
{
    Online::KnownKeys keys;
    keys.Load(path_);
    for (uint32_t attempt = 0; attempt < 2; ++attempt)
        ASSERT_TRUE(keys.Add(Online::Identity::UserIdOf(key_.PublicKey(), attempt),
                             Online::Identity::Generate().PublicKey()));
    uint64_t id = 0;
    EXPECT_EQ(keys.AddNew(key_.PublicKey(), id), Online::KnownKeys::Added::Yes);
    EXPECT_EQ(id, Online::Identity::UserIdOf(key_.PublicKey(), 2));
    EXPECT_EQ(keys.IdOf(key_.PublicKey()), id);

    Online::KnownKeys again;
    again.Load(path_);
    EXPECT_EQ(again.IdOf(key_.PublicKey()), id);
    uint64_t same = 0;
    EXPECT_EQ(again.AddNew(key_.PublicKey(), same), Online::KnownKeys::Added::Yes);
    EXPECT_EQ(same, id);
    EXPECT_EQ(Lines(), 3);
}

// Every id a key may be offered is held by other keys: it is refused and nothing is recorded.
TEST_F(KnownKeysTest, AKeyWithNoFreeIdIsRefused)
{
    Online::KnownKeys keys;
    keys.Load(path_);
    for (uint32_t attempt = 0; attempt < Online::KnownKeys::kMaxAttempts; ++attempt)
        ASSERT_TRUE(keys.Add(Online::Identity::UserIdOf(key_.PublicKey(), attempt),
                             Online::Identity::Generate().PublicKey()));
    uint64_t id = 1;
    EXPECT_EQ(keys.AddNew(key_.PublicKey(), id), Online::KnownKeys::Added::NoFreeId);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(keys.IdOf(key_.PublicKey()), 0u);
    EXPECT_EQ(Lines(), int(Online::KnownKeys::kMaxAttempts));
}

// A full record refuses new keys with one Warning for all, and keeps answering the known ones.
TEST_F(KnownKeysTest, AFullRecordRefusesNewKeysWithOneWarning)
{
    Online::KnownKeys keys(2);
    keys.Load(path_);
    uint64_t first = 0, second = 0, refused = 0;
    const Online::Identity other = Online::Identity::Generate();
    ASSERT_EQ(keys.AddNew(key_.PublicKey(), first), Online::KnownKeys::Added::Yes);
    ASSERT_EQ(keys.AddNew(other.PublicKey(), second), Online::KnownKeys::Added::Yes);
    TestSupport::LogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keys.AddNew(Online::Identity::Generate().PublicKey(), refused), Online::KnownKeys::Added::Full);
    EXPECT_EQ(log.CountContaining("holds its most keys (2); new users are refused"), 1);
    EXPECT_EQ(keys.IdOf(key_.PublicKey()), first);
    EXPECT_EQ(keys.IdOf(other.PublicKey()), second);
    EXPECT_EQ(Lines(), 2);

    // A file longer than the bound: the lines past it are not read, and the record is full.
    Online::KnownKeys smaller(1);
    smaller.Load(path_);
    EXPECT_EQ(smaller.IdOf(key_.PublicKey()), first);
    EXPECT_EQ(smaller.IdOf(other.PublicKey()), 0u);
    EXPECT_TRUE(smaller.Full());
}

// Lines that give a recorded id or key again, or are bad, are skipped: the first record stands.
TEST_F(KnownKeysTest, RepeatedAndBadLinesAreSkipped)
{
    const std::string key = Online::ToHex(key_.PublicKey());
    const std::string other = Online::ToHex(Online::Identity::Generate().PublicKey());
    std::ofstream(path_) << "0110000100000001 " << key << "\n"
                         << "0110000100000001 " << other << "\n"
                         << "0110000100000002 " << key << "\n"
                         << "0000000000000000 " << other << "\n"
                         << "0110000100000003 " << other << " trailing\n";
    TestSupport::LogCapture log;
    Online::KnownKeys keys;
    keys.Load(path_);
    EXPECT_EQ(log.CountContaining("skipped 4 bad, repeated or surplus lines"), 1);
    EXPECT_EQ(keys.IdOf(key_.PublicKey()), 0x0110000100000001u);
    std::string otherKey;
    ASSERT_TRUE(Online::FromHex(other, otherKey));
    EXPECT_EQ(keys.IdOf(otherKey), 0u);
}

// A last line without its line break is judged as Load judges it: a whole record (an editor that
// leaves no final line break, a write cut after the record's last byte) keeps its place and gets its
// line break; a line torn by a write cut short was never counted and is cut off. Either way the next
// key's line follows the last record, and every record reads back after a restart.
TEST_F(KnownKeysTest, ALastLineWithoutItsBreakIsJudgedAsLoadJudgesIt)
{
    const Online::Identity other = Online::Identity::Generate();
    const std::string record = "0110000100000009 " + Online::ToHex(other.PublicKey());
    struct Case {
        std::string tail;
        uint64_t otherId;
        int lines;
    };
    const Case cases[] = {
        {record, 0x0110000100000009u, 3},
        {record.substr(0, 36), 0, 2},
        {record.substr(0, record.size() - 1), 0, 2},
    };
    for (const Case& c : cases) {
        std::ofstream(path_) << "0110000100000001 " << Online::ToHex(key_.PublicKey()) << "\n" << c.tail;
        Online::KnownKeys keys;
        keys.Load(path_);
        const Online::Identity added = Online::Identity::Generate();
        uint64_t id = 0;
        ASSERT_EQ(keys.AddNew(added.PublicKey(), id), Online::KnownKeys::Added::Yes);

        TestSupport::LogCapture log;
        Online::KnownKeys restarted;
        restarted.Load(path_);
        EXPECT_EQ(log.CountContaining("skipped"), 0) << c.tail;
        EXPECT_EQ(restarted.IdOf(key_.PublicKey()), 0x0110000100000001u) << c.tail;
        EXPECT_EQ(restarted.IdOf(added.PublicKey()), id) << c.tail;
        EXPECT_EQ(restarted.IdOf(other.PublicKey()), c.otherId) << c.tail;
        EXPECT_EQ(Lines(), c.lines) << c.tail;
    }
}

// A record that exists but cannot be read could hold any key: every new key is refused, and the one
// Warning at the load says why, until the record can be read.
TEST_F(KnownKeysTest, AnUnreadableRecordRefusesNewKeysAndSaysWhy)
{
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"a link to itself", [](const std::string& path) { std::filesystem::create_symlink(path, path); }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(path_);
        c.make(path_);
        TestSupport::LogCapture log;
        Online::KnownKeys keys;
        keys.Load(path_);
        EXPECT_EQ(log.CountContaining("cannot read " + path_), 1) << c.what;
        EXPECT_EQ(log.CountContaining("new users are refused until it can be read"), 1) << c.what;
        uint64_t id = 1;
        EXPECT_EQ(keys.AddNew(key_.PublicKey(), id), Online::KnownKeys::Added::Unreadable) << c.what;
        EXPECT_EQ(id, 0u) << c.what;
        EXPECT_NE(keys.WriteError().find("cannot read " + path_), std::string::npos) << keys.WriteError();
        EXPECT_EQ(keys.AddNew(key_.PublicKey(), id), Online::KnownKeys::Added::Unreadable) << c.what;
        EXPECT_EQ(log.CountContaining("cannot read " + path_), 1) << c.what;
        // Mended (here removed): the next new key is taken.
        std::filesystem::remove(path_);
        EXPECT_EQ(keys.AddNew(key_.PublicKey(), id), Online::KnownKeys::Added::Yes) << c.what;
        EXPECT_EQ(Lines(), 1) << c.what;
    }
}

// A key whose line cannot be written (here every write fails: the disk is full) is refused, gets
// no id, and the reason is kept for the service's log.
TEST_F(KnownKeysTest, AKeyWhoseLineCannotBeWrittenIsNotRecorded)
{
    Online::KnownKeys keys;
    keys.Load(path_);
    std::filesystem::create_symlink("/dev/full", path_);
    uint64_t id = 1;
    EXPECT_EQ(keys.AddNew(key_.PublicKey(), id), Online::KnownKeys::Added::Unwritable);
    EXPECT_EQ(keys.IdOf(key_.PublicKey()), 0u);
    EXPECT_NE(keys.WriteError().find(path_), std::string::npos) << keys.WriteError();
    EXPECT_FALSE(keys.Add(Online::Identity::UserIdOf(key_.PublicKey()), key_.PublicKey()));
    EXPECT_EQ(keys.IdOf(key_.PublicKey()), 0u);
}

} // namespace
