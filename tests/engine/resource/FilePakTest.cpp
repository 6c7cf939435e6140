/*
 * Tests packs at two levels: FilePak objects that write and read one archive directly, and the
 * mounted file system, which opens entries through ZFile's readers. A typical test writes packs
 * into the temporary tree, calls StartFileSystem, which mounts them, and compares what OpenText
 * returns; "<missing>" stands for a file that did not open. Packs that must be damaged are changed
 * on disk before the mount. ZFile's readers are shared by whatever opens a pack, so tests that
 * take some by hand give them back.
 */
#include "ResourceTestSupport.h"

#include "engine/resource/FilePak.h"
#include "engine/resource/ZFile.h"
#include "engine/runtime/app/Log.h"
#include "platform/StopSignals.h"

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

using namespace Tessaly;
using namespace ResourceTest;

namespace {

constexpr const char* Password = "Xq7Lm2Pz9Rt4Vw1";

class FilePakReaders : public FileSystemTest {
protected:
    FilePak* NewPak()
    {
        PluginNode* node = fileSystem->CreateChild("FilePak");
        FilePak* pak = dynamic_cast<FilePak*>(node);
        EXPECT_NE(pak, nullptr);
        return pak;
    }

    // Number and length differ from entry to entry, so a read that mixes up two entries cannot
    // pass: entry 2 is "entry 2 " and 174 times 'c' (100 + 37 * 2).
    static std::string Content(int i)
    {
        return "entry " + std::to_string(i) + " " + std::string(100 + 37 * i, char('a' + i % 26));
    }
};

void* Copy(const std::string& text)
{
    // The buffers go to WriteEntry and the tests do not free them afterwards, so they come from
    // malloc. An empty text still asks for one byte, because malloc(0) may return null.
    void* data = std::malloc(text.size() ? text.size() : 1);
    std::memcpy(data, text.data(), text.size());
    return data;
}

std::string ReadEntryText(FilePak& pak, const char* name)
{
    // A size of 0 gives "<unreadable>" without a read, so an absent entry, an empty one and a
    // folder look the same as a read that fails. The text is sized first because ReadEntry is
    // given no length.
    uint32_t size = pak.GetEntrySize(name);
    std::string text(size, '\0');
    if (size == 0 || !pak.ReadEntry(name, text.data()))
        return "<unreadable>";
    return text;
}

// Lowers the soft limit on open files for one test, as a user's shell may have it, and restores it.
class ScopedOpenFileLimit {
public:
    explicit ScopedOpenFileLimit(rlim_t soft)
    {
        // A soft limit may not exceed the hard one, so a hard limit below `soft` leaves ok_ false
        // and nothing changed. The hard limit is kept as it is, which lets the destructor raise
        // the soft one again without privileges.
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0 && saved_.rlim_max >= soft;
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedOpenFileLimit()
    {
        if (ok_)
            ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit saved_ = {};
    bool ok_ = false;
};

std::string PackName(int i)
{
    // Two digits make name order equal number order, pack09 before pack10. The descriptor-budget
    // test needs this: it expects pack00 at index 0 and the packs from 64 on to be left out.
    char name[32];
    std::snprintf(name, sizeof(name), "pack%02d.pak", i);
    return name;
}

// Seventy packs of one entry each ("p<i>/entry.txt" holding "pack <i>") and twenty loose files.
void WriteManyPacks(TempTree& tree)
{
    for (int i = 0; i < 70; ++i)
        tree.WritePack(PackName(i), {{"p" + std::to_string(i) + "/entry.txt", "pack " + std::to_string(i)}});
    for (int i = 0; i < 20; ++i)
        tree.WriteLoose("loose/" + std::to_string(i) + ".txt", "loose " + std::to_string(i));
}

} // namespace

TEST_F(FilePakReaders, WritesAndReadsAPack)
{
    FilePak* pak = NewPak();
    EXPECT_STREQ(pak->GetTypeName(), "FilePak");
    // Without an archive every operation answers false, 0 or the empty text.
    EXPECT_FALSE(pak->Commit());
    EXPECT_EQ(pak->GetNumEntries(), 0u);
    EXPECT_EQ(pak->GetEntryName(0), "");
    EXPECT_FALSE(pak->HasEntry("x"));
    EXPECT_FALSE(pak->AddFolder("x/"));
    EXPECT_FALSE(pak->DeleteEntry("x"));
    EXPECT_EQ(pak->GetEntrySize("x"), 0u);
    EXPECT_FALSE(pak->WriteEntry("x", Copy("freed"), 5));
    EXPECT_FALSE(pak->OpenArchive(nullptr, nullptr));
    EXPECT_FALSE(pak->OpenArchive("missing.pak", nullptr));

    ASSERT_TRUE(pak->CreateArchive("made.pak", nullptr));
    EXPECT_TRUE(pak->AddFolder("Maps/"));
    EXPECT_TRUE(pak->AddFolder("maps/"));
    EXPECT_TRUE(pak->WriteEntry("Maps/One.txt", Copy("first"), 5));
    EXPECT_TRUE(pak->WriteEntry("two.txt", Copy("second"), 6));
    EXPECT_TRUE(pak->WriteEntry("gone.txt", Copy("deleted"), 7));
    ASSERT_TRUE(pak->Commit());
    // Maps/ and maps/ are one entry, though both AddFolder calls succeed; with Maps/One.txt,
    // two.txt and gone.txt that makes four.
    EXPECT_EQ(pak->GetNumEntries(), 4u);
    EXPECT_EQ(pak->GetEntryName(1), "Maps/One.txt");
    EXPECT_TRUE(pak->HasEntry("MAPS/one.TXT"));
    EXPECT_TRUE(pak->ContainsEntry("two.txt"));
    EXPECT_EQ(pak->GetEntrySize("maps/one.txt"), 5u);
    EXPECT_EQ(ReadEntryText(*pak, "maps/one.txt"), "first");

    EXPECT_TRUE(pak->WriteEntry("TWO.txt", Copy("replaced"), 8));
    EXPECT_TRUE(pak->DeleteEntry("gone.txt"));
    // The deletion counts at once, before the Commit, so a second one finds nothing.
    EXPECT_FALSE(pak->RemoveEntry("gone.txt"));
    ASSERT_TRUE(pak->Commit());
    EXPECT_EQ(ReadEntryText(*pak, "two.txt"), "replaced");
    EXPECT_FALSE(pak->HasEntry("gone.txt"));
    EXPECT_EQ(ReadEntryText(*pak, "maps/"), "<unreadable>");
    pak->Delete();

    // The pack mounts like any other.
    StartFileSystem();
    EXPECT_EQ(OpenText(*fileSystem, "maps\\one.txt"), "first");
}

TEST_F(FilePakReaders, EncryptedEntriesNeedThePassword)
{
    // The third field of an entry marks it as encrypted. plain.txt is not marked and so does not
    // depend on the password, as the next test shows with a wrong one.
    tree.WritePack("secret.pak",
                   {{"plain.txt", "plain text"}, {"Secret/Data.bin", std::string(3000, 's') + "end", true},
                    {"small.txt", "tiny", true}},
                   Password);
    StartFileSystem(Password);
    EXPECT_STREQ(fileSystem->GetPassword(), Password);
    EXPECT_EQ(OpenText(*fileSystem, "secret/data.bin"), std::string(3000, 's') + "end");
    EXPECT_EQ(OpenText(*fileSystem, "small.txt"), "tiny");
    EXPECT_EQ(OpenText(*fileSystem, "plain.txt"), "plain text");
}

TEST_F(FilePakReaders, WrongOrMissingPasswordFailsCleanly)
{
    tree.WritePack("secret.pak", {{"plain.txt", "plain text"}, {"stored.bin", "abcdefghij", true},
                                  {"packed.bin", std::string(2000, 'z'), true}},
                   Password);
    // A wrong password does not stop the mount: the failure comes entry by entry, and plain.txt
    // still opens.
    StartFileSystem("WrongPassword99");
    EXPECT_EQ(OpenText(*fileSystem, "stored.bin"), "<missing>");
    EXPECT_EQ(OpenText(*fileSystem, "packed.bin"), "<missing>");
    EXPECT_EQ(OpenText(*fileSystem, "plain.txt"), "plain text");

    // Many wrong passwords: some pass the one-byte header check, and the data check still fails.
    FilePak* pak = NewPak();
    // A one-byte check lets about one wrong password in 256 through, so 600 of them should give
    // two or so that reach the data check. OpenArchive accepts them all; it is the reads of
    // encrypted entries that fail.
    for (int i = 0; i < 600; ++i) {
        std::string wrong = "wrong" + std::to_string(i);
        ASSERT_TRUE(pak->OpenArchive("secret.pak", wrong.c_str()));
        ASSERT_EQ(ReadEntryText(*pak, "stored.bin"), "<unreadable>") << wrong;
        ASSERT_EQ(ReadEntryText(*pak, "packed.bin"), "<unreadable>") << wrong;
    }
    ASSERT_TRUE(pak->OpenArchive("secret.pak", ""));
    EXPECT_EQ(ReadEntryText(*pak, "stored.bin"), "<unreadable>");
    ASSERT_TRUE(pak->OpenArchive("secret.pak", Password));
    EXPECT_EQ(ReadEntryText(*pak, "stored.bin"), "abcdefghij");
    pak->Delete();
}

TEST_F(FilePakReaders, DamagedPacksAndEntriesReadAsMissing)
{
    tree.WritePack("good.pak", {{"fine.txt", "fine"}});
    tree.WritePack("damaged.pak", {{"stored.txt", "STORED-CONTENT-0123456789"}, {"other.txt", "other"}});
    std::string bytes = ReadFileAt(tree.Base() + "damaged.pak");
    // The text can be found in the file because the entry is stored without compression. Changing
    // one byte keeps all sizes and offsets, so the pack still mounts, but the content no longer
    // matches its recorded checksum.
    std::size_t at = bytes.find("STORED-CONTENT");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 3] = 'X';
    WriteFileAt(tree.Base() + "damaged.pak", bytes);
    std::string truncated = ReadFileAt(tree.Base() + "good.pak");
    WriteFileAt(tree.Base() + "truncated.pak", truncated.substr(0, truncated.size() / 2));
    std::string directory = ReadFileAt(tree.Base() + "good.pak");
    // Spoils the signature of the last directory header, here the single one, while the entry data
    // and the end record stay as they were.
    directory[directory.rfind("PK\x01\x02") + 2] = 'X';
    WriteFileAt(tree.Base() + "directory.pak", directory);
    LogRecorder log;
    StartFileSystem();
    // Each pack that cannot be mounted is named in one warning; the others mount.
    EXPECT_EQ(log.CountContaining("Warning: cannot mount the pack 'truncated.pak'"), 1);
    EXPECT_EQ(log.CountContaining("Warning: cannot mount the pack 'directory.pak'"), 1);
    EXPECT_EQ(ZFile::PackCount(), 2);
    EXPECT_EQ(OpenText(*fileSystem, "stored.txt"), "<missing>");
    EXPECT_EQ(OpenText(*fileSystem, "other.txt"), "other");
    EXPECT_EQ(OpenText(*fileSystem, "fine.txt"), "fine");
}

TEST_F(FilePakReaders, SeventeenThreadsReadOnePack)
{
    constexpr int EntryCount = 40;
    constexpr int ThreadCount = 17;
    std::vector<PackEntry> entries;
    for (int i = 0; i < EntryCount; ++i)
        entries.push_back({"dir/e" + std::to_string(i) + ".bin", Content(i), i % 3 == 0});
    tree.WritePack("shared.pak", entries, Password);
    StartFileSystem(Password);

    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&, t] {
            // A start gate: no thread opens anything until all seventeen have arrived, which makes
            // them compete for the readers.
            ready.fetch_add(1);
            while (ready.load() < ThreadCount)
                std::this_thread::yield();
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < EntryCount; ++i) {
                    // Thread t starts 7 * t entries in and wraps: thread 1 at entry 7, thread 16
                    // at 112 % 40 = 32. No two threads start at the same entry, and each round
                    // still covers all 40.
                    int e = (i + t * 7) % EntryCount;
                    std::string name = "DIR\\E" + std::to_string(e) + ".BIN";
                    if (OpenText(*fileSystem, name.c_str()) != Content(e))
                        failures.fetch_add(1);
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every reader was given back: all sixteen slots can be taken (opening the readers that the
    // threads did not need), and no more.
    std::vector<bool> taken(PackReaderCount, false);
    for (int i = 0; i < PackReaderCount; ++i) {
        int slot = ZFile::TakeReader(0);
        ASSERT_GE(slot, 0);
        EXPECT_FALSE(taken[slot]);
        EXPECT_NE(ZFile::Reader(0, slot), nullptr);
        taken[slot] = true;
    }
    EXPECT_EQ(ZFile::TakeReader(0), -1);
    for (int slot = 0; slot < PackReaderCount; ++slot)
        ZFile::GiveBackReader(0, slot);
}

namespace {

// Counts the reader-wait lines and lets a test wait until one arrives.
class WaitWatcher : public LogRecorder {
public:
    void Print(const char* text, int colour) override
    {
        LogRecorder::Print(text, colour);
        if (std::strcmp(text, "Tessaly::ZFile::Open(166)->Info: ") == 0) {
            // The line is printed on the thread that waits for a reader while the test thread sits
            // in WaitForFirst, so the count changes under the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            ++waits;
            changed.notify_all();
        }
    }
    void WaitForFirst()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition looks at the count, so a line printed before this call is not missed.
        changed.wait(lock, [this] { return waits > 0; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int waits = 0;
};

} // namespace

TEST_F(FilePakReaders, SeventeenthReaderWaitsForAFreeOne)
{
    tree.WritePack("shared.pak", {{"wanted.txt", "worth the wait"}});
    StartFileSystem();
    WaitWatcher watcher;
    std::vector<int> held;
    for (int i = 0; i < PackReaderCount; ++i)
        held.push_back(ZFile::TakeReader(0));
    ASSERT_EQ(ZFile::TakeReader(0), -1);

    std::string read;
    std::thread seventeenth([&] { read = OpenText(*fileSystem, "wanted.txt"); });
    watcher.WaitForFirst();
    // Given back only once the wait has been logged; earlier, the thread could have found a free
    // reader and never waited.
    ZFile::GiveBackReader(0, held[5]);
    seventeenth.join();
    EXPECT_EQ(read, "worth the wait");
    for (int i = 0; i < PackReaderCount; ++i)
        if (i != 5)
            ZFile::GiveBackReader(0, held[i]);
}

TEST_F(FilePakReaders, AllReadersBusyThroughEveryTryReadsAsMissing)
{
    tree.WritePack("shared.pak", {{"wanted.txt", "never read"}});
    StartFileSystem();
    LogRecorder log;
    for (int i = 0; i < PackReaderCount; ++i)
        ASSERT_EQ(ZFile::TakeReader(0), i);
    // This thread holds all the readers itself, so nobody can free one: the open logs the wait
    // line at each of its PackReaderRetries tries, then gives up with null.
    EXPECT_EQ(fileSystem->OpenFile("wanted.txt", 0), nullptr);
    EXPECT_EQ(log.Count("Tessaly::ZFile::Open(166)->Info: "), PackReaderRetries);
    for (int i = 0; i < PackReaderCount; ++i)
        ZFile::GiveBackReader(0, i);
    EXPECT_EQ(OpenText(*fileSystem, "wanted.txt"), "never read");
}

TEST_F(FilePakReaders, UnmountForgetsEveryPack)
{
    tree.WritePack("a.pak", {{"x.txt", "x"}});
    StartFileSystem();
    EXPECT_EQ(ZFile::PackCount(), 1);
    EXPECT_EQ(ZFile::PackOfEntry("x.txt"), 0);
    // Drops the packs and the index of their entries together, so the name is no longer found
    // until Start mounts them again.
    fileSystem->Uninit();
    EXPECT_EQ(ZFile::PackCount(), 0);
    EXPECT_EQ(ZFile::EntryCount(), 0u);
    EXPECT_EQ(OpenText(*fileSystem, "x.txt"), "<missing>");
    // Starting again mounts the packs afresh.
    fileSystem->Start();
    EXPECT_EQ(OpenText(*fileSystem, "x.txt"), "x");
}

namespace {

// A pack the pack-entry fuzzer produced: its first entry claims an encryption method the zip
// library cannot read, which once made the library lose memory while refusing it.
const char* const UnsupportedEncryptionPack =
    "504b03041400000008002f6c8c5d84b8c4d0090000002c0100000a0000004d6170732f782e7478744b4c4a4e1c45c421"
    "00504b03041400000008002f6c8c5dd41cd101062e6c6f6300000005000000612e786d6cb349d4b70300504b03041400"
    "000008002f6c8c5d000000000200000019180000206000006469722f0300504b03041400000008002f6c8c5def75f721"
    "220000001f00000005000000632e636d708b606260a8b875dae3ecc993e11ae7f54f79069e9048eddfb4f2081b439be7"
    "034b00504b0102140314ffffff07002f6c8c5d84b8c4d02c000900000001210a00000000000000000000008001000000"
    "004d6170732f782e747874504b010214031400000008002f6c8c5dd41cd1010600000400000000050000000000000000"
    "000000800134000000612b786d6c504b010214031400000008002f6c8c5d002e6c6f0063000000000000040000000000"
    "000000001000fd415a0000006469722f504b010214031400000008002f6c8c5def75f721220000001f00000005000000"
    "000000000000000080017e000000632e636d70504b05060000000004000400d0000000c30000000000";

// Turns two digits into one byte, "1f" into 31. Testing p[0] before p[1] keeps the loop within the
// text, and an odd last digit is dropped.
std::string FromHex(const char* hex)
{
    std::string bytes;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        bytes += char(std::stoi(std::string(p, 2), nullptr, 16));
    return bytes;
}

} // namespace

TEST_F(FilePakReaders, FuzzFoundPacksReadCleanly)
{
    const std::string pack = FromHex(UnsupportedEncryptionPack);
    WriteFileAt(tree.Base() + "fuzz.pak", pack);
    // Without its last 30 bytes the copy has lost the end of its directory, so the mount meets a
    // cut pack beside the whole one.
    WriteFileAt(tree.Base() + "cut.pak", pack.substr(0, pack.size() - 30));
    StartFileSystem("Fuzz0Password1x");
    FilePak* pak = NewPak();
    ASSERT_TRUE(pak->OpenArchive("fuzz.pak", fileSystem->GetPassword()));
    for (uint32_t i = 0; i < pak->GetNumEntries(); ++i) {
        std::string name = pak->GetEntryName(i);
        std::string bytes(4096, '\0');
        // The size is the pack's own claim and ReadEntry takes no buffer length, so the claim is
        // compared with the 4096 bytes before the read.
        bool fits = pak->GetEntrySize(name.c_str()) <= bytes.size();
        EXPECT_TRUE(fits) << name;
        if (fits)
            pak->ReadEntry(name.c_str(), bytes.data());
        if (File* file = fileSystem->OpenFile(name.c_str(), 0))
            file->Delete();
    }
    pak->Delete();
    EXPECT_EQ(OpenText(*fileSystem, "maps/x.txt"), "<missing>");
    EXPECT_EQ(OpenText(*fileSystem, "c.cmp").size(), 31u);
}

TEST_F(FilePakReaders, UnsupportedEncryptionReadsAsMissing)
{
    // An entry marked with strong encryption (flag bits 0 and 6), which the zip library cannot read.
    tree.WritePack("strong.pak", {{"strong.txt", "hello strong"}, {"plain.txt", "plain"}});
    std::string bytes = ReadFileAt(tree.Base() + "strong.pak");
    std::size_t local = bytes.find("PK\x03\x04");
    std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // The flags stand at offset 6 of a local header and at offset 8 of a directory header; both
    // are changed so that they agree. 0x41 is 64 + 1, bits 6 and 0. The first header found belongs
    // to strong.txt, which was written first.
    bytes[local + 6] = 0x41;
    bytes[central + 8] = 0x41;
    WriteFileAt(tree.Base() + "strong.pak", bytes);
    StartFileSystem(Password);
    EXPECT_EQ(OpenText(*fileSystem, "strong.txt"), "<missing>");
    EXPECT_EQ(OpenText(*fileSystem, "plain.txt"), "plain");
    FilePak* pak = NewPak();
    ASSERT_TRUE(pak->OpenArchive("strong.pak", Password));
    // The size comes from the directory, so it is known ("hello strong" has 12 characters)
    // although the content cannot be read.
    EXPECT_EQ(pak->GetEntrySize("strong.txt"), 12u);
    EXPECT_EQ(ReadEntryText(*pak, "strong.txt"), "<unreadable>");
    pak->Delete();
}

TEST_F(FilePakReaders, SeventyPacksUnderTheUsualLimitAllMountAndLooseFilesStillOpen)
{
    WriteManyPacks(tree);
    ScopedOpenFileLimit limit(1024);
    if (!limit.Ok())
        GTEST_SKIP() << "the hard limit on open files is below 1024";
    LogRecorder log;
    StartFileSystem();
    EXPECT_EQ(ZFile::PackCount(), 70);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(OpenText(*fileSystem, ("p" + std::to_string(i) + "/entry.txt").c_str()), "pack " + std::to_string(i));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(OpenText(*fileSystem, ("loose/" + std::to_string(i) + ".txt").c_str()), "loose " + std::to_string(i));
    EXPECT_TRUE(fileSystem->SaveCompressed("loose/0.txt", "loose/0.cmp", 6));
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
    EXPECT_EQ(log.CountContaining("File not found"), 0);
}

TEST_F(FilePakReaders, PacksBeyondTheDescriptorBudgetAreNamedAndLooseFilesStillOpen)
{
    WriteManyPacks(tree);
    // 128 descriptors: the pack readers may hold 64 of them.
    ScopedOpenFileLimit limit(128);
    ASSERT_TRUE(limit.Ok());
    LogRecorder log;
    StartFileSystem();
    // A mounted pack holds at least one open reader, so 64 descriptors serve pack00 to pack63 and
    // the last six names are refused.
    ASSERT_EQ(ZFile::PackCount(), 64);
    for (int i = 64; i < 70; ++i)
        EXPECT_EQ(log.CountContaining("ERROR: cannot mount the pack '" + PackName(i) + "'"), 1) << i;
    EXPECT_EQ(OpenText(*fileSystem, "p63/entry.txt"), "pack 63");
    EXPECT_EQ(OpenText(*fileSystem, "p64/entry.txt"), "<missing>");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(OpenText(*fileSystem, ("loose/" + std::to_string(i) + ".txt").c_str()), "loose " + std::to_string(i));
    EXPECT_TRUE(fileSystem->SaveCompressed("loose/0.txt", "loose/0.cmp", 6));

    // With the budget spent, a pack whose only reader is busy opens no second one: the reader
    // that cannot be opened is named once, and the read waits for the busy one.
    int held = ZFile::TakeReader(0);
    ASSERT_EQ(held, 0);
    EXPECT_EQ(ZFile::TakeReader(0), -1);
    EXPECT_EQ(ZFile::TakeReader(0), -1);
    EXPECT_EQ(log.CountContaining("ERROR: cannot open another reader of the pack 'pack00.pak'"), 1);
    ZFile::GiveBackReader(0, held);
    EXPECT_EQ(OpenText(*fileSystem, "p0/entry.txt"), "pack 0");
}

// A pack entry that states far more bytes than its packed data holds (20 MiB from some 20 KB, within
// deflate's own limit but past the ratio a pack entry may have) is refused with a warning naming
// the pack and the entry; a highly packed entry below 16 MiB and a plain one still read.
TEST_F(FilePakReaders, OversizedClaimsAreRefusedNamingPackAndEntry)
{
    // 20u << 20 is 20 * 1048576 = 20971520, the number in the warning. small.bin holds the same
    // zeros and packs about as tightly, so its size alone is what lets it through.
    tree.WritePack("bloated.pak", {{"scenes/big.bin", std::string(20u << 20, '\0')},
                                   {"small.bin", std::string(1u << 20, '\0')},
                                   {"fine.txt", "fine"}});
    LogRecorder log;
    StartFileSystem();
    EXPECT_EQ(OpenText(*fileSystem, "scenes/big.bin"), "<missing>");
    EXPECT_EQ(log.CountContaining("the pack 'bloated.pak' entry 'scenes/big.bin' states 20971520 bytes"), 1);
    EXPECT_EQ(OpenText(*fileSystem, "small.bin"), std::string(1u << 20, '\0'));
    EXPECT_EQ(OpenText(*fileSystem, "fine.txt"), "fine");
    EXPECT_EQ(log.CountContaining("small.bin"), 0);
}

// Once the user asks to stop, a read of more than one piece ends early; short reads still work.
TEST_F(FilePakReaders, AStopRequestInterruptsALongRead)
{
    // Nine MiB of noise from a fixed seed: the same in each run, and it hardly compresses. The
    // multiplication wraps at 32 bits by the rules for unsigned numbers, and the top byte is
    // taken.
    std::string noise(9u << 20, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    tree.WritePack("long.pak", {{"long.bin", noise}, {"short.txt", "short"}});
    FilePak* pak = NewPak();
    ASSERT_TRUE(pak->OpenArchive("long.pak", nullptr));
    // The handler has to be in place before the raise, since SIGINT ends the process by default.
    // std::raise returns after the handler has run, so the request is already pending on the next
    // line.
    platform::InstallStopSignals();
    std::raise(SIGINT);
    EXPECT_TRUE(platform::StopRequestPending());
    EXPECT_EQ(ReadEntryText(*pak, "long.bin"), "<unreadable>");
    EXPECT_EQ(ReadEntryText(*pak, "short.txt"), "short");
    // Takes the request away; without this the pending request would cut the last long read short
    // as well.
    EXPECT_TRUE(platform::TakeStopRequest());
    platform::UninstallStopSignals();
    EXPECT_EQ(ReadEntryText(*pak, "long.bin"), noise);
    pak->Delete();
}
