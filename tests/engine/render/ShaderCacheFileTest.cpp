// The shader cache file: what is read back, what is skipped, where reading stops, and how the file is
// replaced.
#include "engine/render/dx9/ShaderCacheFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Tessaly::DX9;

namespace {

// Builds cache images in memory with ShaderCacheWriter, reads them back through ReadShaderCache,
// and then exercises SaveShaderCacheFile on a scratch folder. Read turns each call of the load
// callback into a Loaded record, so the tests compare plain values in the order the reader
// delivered them. SampleFile is the shared input, and the header and size tests damage copies of
// it. The ShaderCacheSave fixture starts each test with a shadercache.bin that holds "old", so its
// contents afterwards tell whether a save replaced it.
struct Loaded {
    std::string name;
    int model, quality;
    uint64_t features;
    std::string code;
};

std::vector<Loaded> Read(const std::vector<uint8_t>& bytes, uint32_t version, int* count = nullptr)
{
    std::vector<Loaded> loaded;
    ShaderCacheReader reader;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "known/a" passes and "other/b" does not.
    reader.knows = [](const std::string& name) { return name.rfind("known", 0) == 0; };
    reader.load = [&](const std::string& name, ShaderProfileKey profile, const ShaderVariantKey& key,
                      const uint8_t* code, size_t length) {
        // The code is copied by its length, with no terminator assumed, and the copy outlives the
        // byte vector, which callers often pass as a temporary.
        loaded.push_back({name, profile.shaderModel, profile.quality, key.features,
                          std::string(reinterpret_cast<const char*>(code), length)});
        return true;
    };
    int n = ReadShaderCache(bytes.data(), bytes.size(), version, reader);
    if (count)
        *count = n;
    return loaded;
}

std::vector<uint8_t> Code(const char* text)
{
    // strlen leaves out the terminating zero, so Code("sm2") is three bytes.
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

ShaderVariantKey Key(uint64_t features)
{
    ShaderVariantKey key;
    key.features = features;
    return key;
}

// Two known shaders and one unknown, at two profiles, with a code-less entry between two others.
std::vector<uint8_t> SampleFile(uint32_t version)
{
    ShaderCacheWriter writer(version);
    ShaderCacheGroup sm3;
    // Keys go in as 2, 1, 0 and model 3 is listed before model 2, so the ascending order the
    // reading test expects cannot come from the order of these lines.
    sm3[Key(2)] = Code("two");
    sm3[Key(1)] = {};
    sm3[Key(0)] = Code("zero");
    writer.AddShader("known/a", {{ShaderCacheWriter::ProfileWord({3, 2}), sm3},
                                 {ShaderCacheWriter::ProfileWord({2, 0}), {{Key(7), Code("sm2")}}}});
    writer.AddShader("other/b", {{ShaderCacheWriter::ProfileWord({3, 2}), {{Key(0), Code("skip")}}}});
    writer.AddShader("known/c", {{ShaderCacheWriter::ProfileWord({3, 0}), {{Key(5), Code("five")}}}});
    writer.AddShader("known/empty", {});
    return writer.Bytes();
}

} // namespace

// Four variants survive: "sm2", "zero" and "two" from known/a, and "five" from known/c. Key 1 has
// no code, other/b is not known to the reader, and known/empty has no groups. The function's
// return value must equal the number of variants delivered.
TEST(ShaderCacheFile, ReadsKnownShadersInFileOrderAndSkipsTheRest)
{
    int count = 0;
    auto loaded = Read(SampleFile(20), 20, &count);
    // Stops the test on a wrong size, because the loop below indexes four entries.
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(count, 4);
    const Loaded expected[] = {
        {"known/a", 2, 0, 7, "sm2"}, {"known/a", 3, 2, 0, "zero"}, {"known/a", 3, 2, 2, "two"}, {"known/c", 3, 0, 5, "five"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded[i].name, expected[i].name) << i;
        EXPECT_EQ(loaded[i].model, expected[i].model) << i;
        EXPECT_EQ(loaded[i].quality, expected[i].quality) << i;
        EXPECT_EQ(loaded[i].features, expected[i].features) << i;
        EXPECT_EQ(loaded[i].code, expected[i].code) << i;
    }
}

// The header is eight bytes long, which is the size of an empty writer's output, so the seven-byte
// case ends one byte before it is complete.
TEST(ShaderCacheFile, HeadersThatLoadNothing)
{
    std::vector<uint8_t> file = SampleFile(20);
    std::vector<uint8_t> badMagic = file;
    badMagic[0] ^= 1;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t version;
    } cases[] = {
        {"other version", file, 19},
        {"wrong magic", badMagic, 20},
        {"shorter than the header", std::vector<uint8_t>(file.begin(), file.begin() + 7), 20},
        {"empty", {}, 20},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Read(c.bytes, c.version).empty()) << c.name;
}

TEST(ShaderCacheFile, ASizeThatDoesNotFitEndsTheReading)
{
    std::vector<uint8_t> file = SampleFile(0);
    // Returns a copy with the 32-bit word at an offset replaced, low byte first whatever the
    // host's byte order; a word that would not fit leaves the copy unchanged.
    auto withWord = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> copy = file;
        const uint8_t word[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        if (at + 4 <= copy.size())
            std::memcpy(copy.data() + at, word, 4);
        return copy;
    };
    // Offset 8, right after the header, holds the first record's size and offset 12 its name
    // length. "known/a" fills 16 to 22, the profile bytes 23 and 24, and the group length starts
    // at 25, which is 8 + 8 + 7 + 2. Spoiling that group loses all of known/a, so just known/c
    // loads. Cutting three bytes off the end hits known/c instead and leaves known/a's three
    // variants.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t expected;
    } cases[] = {
        {"record size past the end", withWord(8, 0xFFFFFFF0u), 0},
        {"name length 512", withWord(12, 512), 0},
        {"name length 0", withWord(12, 0), 0},
        {"record smaller than its name", withWord(8, 5), 0},
        // The first group's length (after the 7-byte name and two profile bytes) too large: the record
        // ends, the next records are still read.
        {"group past its record", withWord(8 + 8 + 7 + 2, 0x7FFFFFFFu), 1},
        // Truncated in the middle of the last record: the earlier records stay.
        {"truncated", std::vector<uint8_t>(file.begin(), file.end() - 3), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.bytes, 0).size(), c.expected) << c.name;
}

// AddShader returns the number of variants it wrote. The model 2, quality 2 group must come before
// model 3, quality 1, although it is passed second and has the higher quality.
TEST(ShaderCacheFile, WriterOrdersGroupsByModelThenQualityAndOmitsEmptyShaders)
{
    ShaderCacheWriter writer(0);
    EXPECT_EQ(writer.AddShader("known/empty", {{ShaderCacheWriter::ProfileWord({3, 0}), {}}}), 0);
    // Only the header is there: a shader whose single group is empty adds no record.
    EXPECT_EQ(writer.Bytes().size(), 8u);
    EXPECT_EQ(writer.AddShader("known/x", {{ShaderCacheWriter::ProfileWord({3, 1}), {{Key(1), Code("b")}}},
                                           {ShaderCacheWriter::ProfileWord({2, 2}), {{Key(1), Code("a")}}}}),
              2);
    auto loaded = Read(writer.Bytes(), 0);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].code, "a");
    EXPECT_EQ(loaded[1].code, "b");
}

class ShaderCacheSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so the tests of this fixture do not share a folder.
        folder = std::filesystem::temp_directory_path()
                 / ("tessaly_cache_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left under the same name.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The stream is a temporary, so the file is flushed and closed before the test body
        // starts.
        std::ofstream(folder / "shadercache.bin", std::ios::binary) << "old";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A file that cannot be opened yields an empty string rather than a failure.
    std::string Contents(const char* name)
    {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder;
};

TEST_F(ShaderCacheSave, MoreSavedThanLoadedReplacesTheFileAndLeavesNoTemporary)
{
    std::string error;
    EXPECT_TRUE(SaveShaderCacheFile(folder.string(), Code("new"), 18, 0, error)) << error;
    EXPECT_EQ(Contents("shadercache.bin"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "shadercache_tmp.bin"));
}

// Equal counts, 18 against 18, are the edge of the comparison: a save needs strictly more than was
// loaded. The leftover temporary file is removed even though nothing is saved.
TEST_F(ShaderCacheSave, NoMoreSavedThanLoadedKeepsTheFileByteForByte)
{
    std::ofstream(folder / "shadercache_tmp.bin") << "stale";
    std::string error;
    EXPECT_FALSE(SaveShaderCacheFile(folder.string(), Code("new"), 18, 18, error));
    // False with an empty error means the save was not needed; a real failure fills in the text,
    // as the next test shows.
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(Contents("shadercache.bin"), "old");
    EXPECT_FALSE(std::filesystem::exists(folder / "shadercache_tmp.bin"));
}

TEST_F(ShaderCacheSave, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    // A folder where the temporary file should be: it cannot be opened for writing.
    std::filesystem::create_directories(folder / "shadercache_tmp.bin");
    std::string error;
    EXPECT_FALSE(SaveShaderCacheFile(folder.string(), Code("new"), 18, 0, error));
    EXPECT_NE(error.find("shadercache_tmp.bin"), std::string::npos) << error;
    EXPECT_EQ(Contents("shadercache.bin"), "old");
}

// Another program saving its cache holds the temporary file's lock: this one writes nothing, takes
// nothing of that program's file away, and reports no error; once the lock is let go it saves.
TEST_F(ShaderCacheSave, AnotherProgramSavingKeepsItsTemporaryFileAndTheOldCache)
{
    std::ofstream(folder / "shadercache_tmp.bin") << "theirs";
    // Opened without truncation, so the text "theirs" stays in the file for the checks below.
    const int theirs = open((folder / "shadercache_tmp.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    // A flock lock belongs to the open file description, so a second open in this same process
    // collides with it just as another program's would.
    ASSERT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0);
    // With 0 loaded a save is due, and with 18 there would be only the temporary file to clean up;
    // both paths must leave a locked file alone.
    for (const int loaded : {0, 18}) {
        SCOPED_TRACE(loaded);
        std::string error;
        EXPECT_FALSE(SaveShaderCacheFile(folder.string(), Code("new"), 18, loaded, error));
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(Contents("shadercache_tmp.bin"), "theirs");
        EXPECT_EQ(Contents("shadercache.bin"), "old");
    }
    // Closing the only descriptor drops the lock but leaves the file in place, so the next save
    // has to take over an existing temporary.
    close(theirs);
    std::string error;
    EXPECT_TRUE(SaveShaderCacheFile(folder.string(), Code("new"), 18, 0, error)) << error;
    EXPECT_EQ(Contents("shadercache.bin"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "shadercache_tmp.bin"));
}
