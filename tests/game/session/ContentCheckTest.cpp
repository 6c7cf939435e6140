// The content check: SHA-1 over Nettle with its refusal rules, the sampled digest of a pack (one
// byte of every 128), and the check that ends the process with exit code 6 on a wrong digest.
#include "engine/runtime/app/EntryPoint.h"
#include "game/session/ContentCheck.h"
#include "game/session/SHA1.h"
#include "game/session/TalvexApp.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks the hash, the sampled pack digest and the check that can end the process, mostly by
// working out the expected value a second way. Digest hashes a message in one call; the standard
// vectors pin it down, and the later tests use it as their reference. For packs, EveryStride picks
// the sampled bytes in memory and passes them to Digest, while ContentCheck reads the same bytes
// from the file that WritePack wrote. The expected digest is state of the whole process, so the
// fixture clears it after each test.
SHA1::Words Digest(const std::string& message)
{
    SHA1 hash;
    hash.Input(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    SHA1::Words words{};
    EXPECT_TRUE(hash.Result(words));
    return words;
}

TEST(SHA1Test, StandardVectors)
{
    struct Case {
        std::string message;
        SHA1::Words words;
    };
    // The 56-byte message leaves no room in its 64-byte block for the padding byte and the 8-byte
    // length, so it takes a second block. The million bytes fill exactly 15625 blocks and leave
    // the padding a block of its own.
    const Case cases[] = {
        {"", {0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709}},
        {"abc", {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D}},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         {0x84983E44, 0x1C3BD26E, 0xBAAE4AA1, 0xF95129E5, 0xE54670F1}},
        {std::string(1000000, 'a'), {0x34AA973C, 0xD4C4DAA4, 0xF61EEB2B, 0xDBAD2731, 0x6534016F}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Digest(c.message), c.words) << c.message.size() << " bytes";
}

TEST(SHA1Test, PiecesHashAsOneMessage)
{
    SHA1 hash;
    const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // Pieces of 5 and 51 bytes, neither a whole block, so the hash has to carry a partly filled
    // block from one call to the next.
    hash.Input(reinterpret_cast<const uint8_t*>(message.data()), 5);
    hash.Input(reinterpret_cast<const uint8_t*>(message.data()) + 5, message.size() - 5);
    SHA1::Words words{};
    ASSERT_TRUE(hash.Result(words));
    EXPECT_EQ(words, Digest(message));
}

TEST(SHA1Test, InputAfterResultCorruptsAndZeroLengthDoesNothing)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    SHA1 hash;
    hash.Input(abc, 3);
    SHA1::Words first{};
    ASSERT_TRUE(hash.Result(first));
    // Input of no bytes is let through even after Result, and Result may be asked again; a single
    // real byte at that point spoils the hash for good.
    hash.Input(abc, 0);
    SHA1::Words again{};
    ASSERT_TRUE(hash.Result(again));
    EXPECT_EQ(again, first);
    EXPECT_FALSE(hash.Corrupted());

    hash.Input(abc, 1);
    EXPECT_TRUE(hash.Corrupted());
    // Recognisable values, to show that a refused Result leaves its output as it was.
    SHA1::Words untouched{1, 2, 3, 4, 5};
    EXPECT_FALSE(hash.Result(untouched));
    EXPECT_EQ(untouched, (SHA1::Words{1, 2, 3, 4, 5}));
}

// A temporary folder holding one pack, removed afterwards.
class ContentCheckTest : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/tessaly-content-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        // mkdtemp has filled in the name in place. The slash at the end lets file names be
        // appended directly.
        folder = std::string(name) + "/";
    }
    void TearDown() override
    {
        TalvexApp::SetExpectedContentDigest(nullptr);
        std::filesystem::remove_all(folder);
    }
    // Writes `bytes` as the folder's data.pak and answers its path.
    std::string WritePack(const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder + "data.pak";
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned. An earlier pack is replaced.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    static std::vector<uint8_t> Counting(std::size_t size)
    {
        std::vector<uint8_t> bytes(size);
        // Without i / 256 the sampled bytes would only alternate between 0 and 128. With it,
        // offsets 0, 128, 256 and 384 hold 0, 128, 1 and 129, so a skipped or repeated sample
        // shows.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 7 + i / 256);
        return bytes;
    }
    // SHA-1 of the bytes at offsets 0, 128, 256 ...
    static SHA1::Words EveryStride(const std::vector<uint8_t>& bytes)
    {
        std::string sampled;
        for (std::size_t i = 0; i < bytes.size(); i += ContentCheck::kSampleStride)
            sampled += char(bytes[i]);
        return Digest(sampled);
    }

    std::string folder;
};

TEST_F(ContentCheckTest, SampledDigestHashesOneByteOfEvery128)
{
    // Sizes around the stride and across a read block, so that blocks of any length keep the offsets.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(200), std::size_t(129),
                             ContentCheck::kReadBlock + 200, 3 * ContentCheck::kReadBlock + 1}) {
        const std::vector<uint8_t> bytes = Counting(size);
        const std::optional<SHA1::Words> digest = ContentCheck::SampledDigest(WritePack(bytes).c_str());
        ASSERT_TRUE(digest) << size;
        EXPECT_EQ(*digest, EveryStride(bytes)) << size;
    }
    std::vector<uint8_t> two = Counting(200);
    // Spells out the two samples of a 200-byte pack by hand, independently of EveryStride.
    EXPECT_EQ(*ContentCheck::SampledDigest(WritePack(two).c_str()), Digest(std::string{char(two[0]), char(two[128])}));
}

TEST_F(ContentCheckTest, OnlySampledBytesDecide)
{
    const std::vector<uint8_t> original = Counting(200);
    const SHA1::Words expected = *ContentCheck::SampledDigest(WritePack(original).c_str());
    struct Case {
        std::size_t offset;
        bool passes;
    };
    // In 200 bytes only offsets 0 and 128 are sampled, so changes at their neighbours 127 and 129
    // go unnoticed. Flipping all bits makes sure that the byte differs.
    for (const Case c : {Case{127, true}, Case{129, true}, Case{128, false}, Case{0, false}}) {
        std::vector<uint8_t> changed = original;
        changed[c.offset] ^= 0xFF;
        EXPECT_EQ(ContentCheck::Matches(WritePack(changed).c_str(), expected), c.passes) << c.offset;
    }
    EXPECT_FALSE(ContentCheck::Matches((folder + "missing.pak").c_str(), expected));
}

TEST_F(ContentCheckTest, WithoutExpectedDigestTheCheckIsSkipped)
{
    TestSupport::LogCapture log;
    TalvexApp::CheckGameContent();
    EXPECT_EQ(log.Count("Info: Content check skipped: no expected digest"), 1);
}

TEST_F(ContentCheckTest, RightDigestReturnsWrongOrMissingPackExitsSix)
{
    const std::vector<uint8_t> bytes = Counting(300);
    WritePack(bytes);
    const SHA1::Words right = EveryStride(bytes);
    SHA1::Words wrong = right;
    // One bit in the last word is enough, so all five words have to be compared.
    wrong[4] ^= 1;
    // CheckGameContent takes no path; it finds data.pak through the working folder.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    TalvexApp::SetExpectedContentDigest(right.data());
    TalvexApp::CheckGameContent();

    // This style starts the test program afresh for each death test instead of going on in a plain
    // fork.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    TalvexApp::SetExpectedContentDigest(wrong.data());
    EXPECT_EXIT(TalvexApp::CheckGameContent(), testing::ExitedWithCode(Tessaly::ExitCode::ContentCheckFailed),
                "Game content error: The game content is corrupt, please download it again");
    // With the right digest back in place, only the missing pack can cause the second exit.
    TalvexApp::SetExpectedContentDigest(right.data());
    std::filesystem::remove(folder + "data.pak");
    EXPECT_EXIT(TalvexApp::CheckGameContent(), testing::ExitedWithCode(Tessaly::ExitCode::ContentCheckFailed),
                "The game content is corrupt");
    // Leaves the folder before TearDown removes it, so the process does not stay in a deleted one.
    ASSERT_EQ(chdir("/"), 0);
}

} // namespace
