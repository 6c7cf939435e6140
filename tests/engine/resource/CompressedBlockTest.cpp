/*
 * These tests check two packed forms around a zlib stream: the block, with a 16-byte header of
 * magic, raw size, packed size and flag, and the file, which starts with the raw size alone.
 * Helpers make repeatable data, pack it and rewrite the header, so that each case differs from a
 * good block in known bytes. UncompressBlock has one form that allocates the result, which the
 * caller frees with AlignedFree, and one that fills the caller's buffer; most cases try both.
 * Refused input must leave the outputs as they were.
 */
#include "ResourceTestSupport.h"

#include "engine/resource/CompressedBlock.h"
#include "engine/runtime/memory/AlignedMemory.h"

#include <cstring>

using namespace Tessaly;
using namespace ResourceTest;

namespace {

std::vector<uint8_t> SampleData(std::size_t size)
{
    std::vector<uint8_t> data(size);
    // A fixed start value, so every run packs the same bytes. In each 64 bytes 40 repeat the text
    // and 24 are noise, so the data shrinks but still gives a stream of some length.
    uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 214013u + 2531011u;
        // The text has 18 characters, so the index never reaches the terminating zero.
        data[i] = (i % 64 < 40) ? uint8_t("compressible text "[i % 18]) : uint8_t(state >> 16);
    }
    return data;
}

void Store32(std::vector<uint8_t>& block, std::size_t at, uint32_t value, bool bigEndian)
{
    // The value 0x11223344 is written as 11 22 33 44 in big-endian order and as 44 33 22 11
    // otherwise, whatever the host's own order. The four bytes at `at` must already exist.
    for (int i = 0; i < 4; ++i)
        block[at + i] = uint8_t(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i));
}

uint32_t Load32(const std::vector<uint8_t>& block, std::size_t at)
{
    return uint32_t(block[at]) | uint32_t(block[at + 1]) << 8 | uint32_t(block[at + 2]) << 16 |
           uint32_t(block[at + 3]) << 24;
}

// A block of `data` with the given magic, byte order and flag.
std::vector<uint8_t> MakeBlock(const std::vector<uint8_t>& data, const char* magic, bool bigEndian, uint32_t flag)
{
    std::vector<uint8_t> block;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(CompressBlock(data.data(), data.size(), 9, block));
    // CompressBlock writes the sizes in little-endian order, so they are read that way before
    // being stored again in the order asked for.
    uint32_t raw = Load32(block, 4);
    uint32_t packed = Load32(block, 8);
    std::memcpy(block.data(), magic, 4);
    Store32(block, 4, raw, bigEndian);
    Store32(block, 8, packed, bigEndian);
    // Stored the same way in both orders, so the caller decides its exact bytes.
    Store32(block, 12, flag, false);
    return block;
}

// Gives an empty vector and a size of 0 when the block is refused, and frees the buffer after
// copying it.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& block, uint32_t& size)
{
    void* buffer = nullptr;
    size = 0;
    if (!UncompressBlock(block.data(), block.size(), &buffer, &size))
        return {};
    std::vector<uint8_t> data(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    AlignedFree(buffer);
    return data;
}

} // namespace

TEST(CompressedBlock, HeaderFormsAndByteOrders)
{
    const std::vector<uint8_t> data = SampleData(7920);
    struct Case {
        const char* magic;
        bool bigEndian;
        uint32_t flag;
    };
    // A flag other than 0 tells the reader that the sizes are big-endian. The last case is the
    // flag 1 written in big-endian order: 0x01000000 puts the bytes 00 00 00 01 in the header.
    const Case cases[] = {
        {"PCMP", false, 0}, {"PCMP", true, 1}, {"PMCP", false, 0}, {"PMCP", true, 1}, {"PCMP", true, 0x01000000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = MakeBlock(data, c.magic, c.bigEndian, c.flag);
        uint32_t size = 0;
        EXPECT_EQ(Inflated(block, size), data) << c.magic << " " << c.flag;
        EXPECT_EQ(size, 7920u);
        // This form is told no capacity, so the destination must hold the full raw size
        // beforehand.
        std::vector<uint8_t> destination(7920);
        EXPECT_TRUE(UncompressBlock(block.data(), block.size(), destination.data()));
        EXPECT_EQ(destination, data);
    }
    // Best compression writes the stream header 78 DA; a null out-size pointer is allowed.
    std::vector<uint8_t> block = MakeBlock(data, "PCMP", false, 0);
    EXPECT_EQ(block[16], 0x78);
    EXPECT_EQ(block[17], 0xDA);
    void* buffer = nullptr;
    ASSERT_TRUE(UncompressBlock(block.data(), block.size(), &buffer, nullptr));
    EXPECT_EQ(std::memcmp(buffer, data.data(), data.size()), 0);
    AlignedFree(buffer);
}

TEST(CompressedBlock, WrongMagicAndNullBlockAreRefused)
{
    LogRecorder log;
    std::vector<uint8_t> block = MakeBlock(SampleData(100), "PKZP", false, 0);
    // Any address that is not null will do: it is only compared afterwards, to show that the
    // refusal did not write the pointer.
    void* keep = &block;
    void* buffer = keep;
    uint32_t size = 77;
    EXPECT_FALSE(UncompressBlock(block.data(), block.size(), &buffer, &size));
    EXPECT_EQ(buffer, keep);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Tessaly::UncompressBlock(57)->Info: Invalid block"});
    std::vector<uint8_t> destination(100, 0xEE);
    EXPECT_FALSE(UncompressBlock(block.data(), block.size(), destination.data()));
    EXPECT_EQ(log.Lines().back(), "Tessaly::UncompressBlock(88)->Info: Invalid block");
    EXPECT_EQ(destination, std::vector<uint8_t>(100, 0xEE));

    // A null block is refused too, but without a log line.
    std::size_t before = log.Lines().size();
    EXPECT_FALSE(UncompressBlock(nullptr, 100, &buffer, &size));
    EXPECT_FALSE(UncompressBlock(nullptr, 100, destination.data()));
    EXPECT_EQ(log.Lines().size(), before);
}

TEST(CompressedBlock, DamagedBlocksFailWithoutTouchingTheOutputs)
{
    const std::vector<uint8_t> data = SampleData(3000);
    const std::vector<uint8_t> good = MakeBlock(data, "PCMP", false, 0);
    const uint32_t raw = Load32(good, 4);
    const uint32_t packed = Load32(good, 8);

    std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged;
    // Each change works on its own copy of the good block, so the damages do not add up.
    auto with = [&](const char* what, auto change) {
        std::vector<uint8_t> block = good;
        change(block);
        damaged.emplace_back(what, block);
    };
    with("raw size one more", [&](auto& b) { Store32(b, 4, raw + 1, false); });
    with("raw size one less", [&](auto& b) { Store32(b, 4, raw - 1, false); });
    with("raw size beyond the cap", [&](auto& b) { Store32(b, 4, 0xFFFFFFF0u, false); });
    // Deflate cannot shrink data by much more than 1000 to 1, so a claim of 2000 times the packed
    // size can be refused from the header alone.
    with("raw size beyond what the stream can hold", [&](auto& b) { Store32(b, 4, packed * 2000, false); });
    with("flipped stream byte", [&](auto& b) { b[40] ^= 0xFF; });
    // The data still inflates to the right length; only the checksum at the end of the stream
    // tells that something is wrong.
    with("broken checksum", [&](auto& b) { b[b.size() - 1] ^= 0x01; });
    // Only the size in the header is halved. The bytes are still there, but the reader must stop
    // where the header says.
    with("stream cut short", [&](auto& b) { Store32(b, 8, packed / 2, false); });
    with("zlib header damaged", [&](auto& b) { b[16] = 0x00; });

    for (const auto& [what, block] : damaged) {
        void* keep = const_cast<char*>(what);
        void* buffer = keep;
        uint32_t size = 5;
        EXPECT_FALSE(UncompressBlock(block.data(), block.size(), &buffer, &size)) << what;
        EXPECT_EQ(buffer, keep) << what;
        EXPECT_EQ(size, 5u) << what;
    }
    // Both forms refuse a packed size that runs past the block's length, and blocks shorter than
    // a header.
    std::vector<uint8_t> destination(raw);
    void* buffer = nullptr;
    EXPECT_FALSE(UncompressBlock(good.data(), good.size() - 1, &buffer, nullptr));
    EXPECT_FALSE(UncompressBlock(good.data(), good.size() - 1, destination.data()));
    // One byte less than the header, so not even its fields may be read.
    EXPECT_FALSE(UncompressBlock(good.data(), 15, &buffer, nullptr));
    EXPECT_FALSE(UncompressBlock(good.data(), 15, destination.data()));
    // The untouched block passes with the same variables, so the refusals above came from the
    // lengths.
    EXPECT_TRUE(UncompressBlock(good.data(), good.size(), &buffer, nullptr));
    EXPECT_TRUE(UncompressBlock(good.data(), good.size(), destination.data()));
    EXPECT_EQ(destination, data);
    AlignedFree(buffer);
}

TEST(CompressedBlock, EmptyDataRoundTrips)
{
    std::vector<uint8_t> block;
    ASSERT_TRUE(CompressBlock(nullptr, 0, 9, block));
    uint32_t size = 99;
    void* buffer = nullptr;
    ASSERT_TRUE(UncompressBlock(block.data(), block.size(), &buffer, &size));
    // Even without data a buffer is allocated, so null never stands for an empty result, and it
    // has to be freed like any other.
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    AlignedFree(buffer);
    // With a raw size of 0 nothing is written, so a null destination is accepted.
    EXPECT_TRUE(UncompressBlock(block.data(), block.size(), static_cast<void*>(nullptr)));
}

TEST(CompressedFile, FormRoundTripsAndRefusesDamage)
{
    const std::vector<uint8_t> data = SampleData(10000);
    // Level 0 stores the data without compressing it, so the stream is then longer than the data
    // and must still be read back.
    for (int level : {0, 1, 6, 9}) {
        std::vector<uint8_t> file;
        ASSERT_TRUE(DeflateCompressedFile(data.data(), data.size(), level, file));
        EXPECT_EQ(Load32(file, 0), 10000u);
        uint8_t* inflated = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(InflateCompressedFile(file.data(), file.size(), &inflated, &size)) << level;
        EXPECT_EQ(std::vector<uint8_t>(inflated, inflated + size), data);
        AlignedFree(inflated);
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(DeflateCompressedFile(data.data(), data.size(), 9, file));
    uint8_t* inflated = nullptr;
    uint32_t size = 0;
    // The cuts of 0 and 3 end inside the size field, 4 leaves the size without a stream, and the
    // last one lacks a single byte of the checksum.
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(4), file.size() / 2, file.size() - 1})
        EXPECT_FALSE(InflateCompressedFile(file.data(), cut, &inflated, &size)) << cut;
    // zlib's levels end at 9.
    EXPECT_FALSE(DeflateCompressedFile(data.data(), data.size(), 11, file));
}
