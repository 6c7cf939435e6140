// The bit stream: bit order, word stores, capacity, ranged floats and angles, and malformed reads.
#include "game/online/BitStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks the bit stream by writing values into a small stack buffer and comparing either the exact
// bytes or what a second stream reads from them. Bits fill from the lowest upward, and completed
// words are stored little-endian, so a test has to flush the writer before it looks at the buffer
// or takes the byte count for a reader. The later tests cover lossy values, then the limits:
// writes past the capacity, reads past the end and a string count larger than the data left.
constexpr int32_t kBuffer = 64;

// Flushes first, because the last, partly filled word reaches the buffer only then; the byte count
// trims the result to the bytes in use.
std::vector<uint8_t> Sent(BitStream& stream, const uint8_t* buffer)
{
    stream.Flush();
    return std::vector<uint8_t>(buffer, buffer + stream.ByteCount());
}

TEST(BitStreamTest, IdByteAloneIsOneByte)
{
    uint8_t buffer[kBuffer] = {};
    BitStream packet = BitStream::PacketWriter(25, buffer, kBuffer);
    EXPECT_EQ(Sent(packet, buffer), std::vector<uint8_t>({25}));

    // A plain writer puts no id in front, so its first byte lands on the 25 left by the packet
    // above.
    BitStream own = BitStream::Writer(buffer, kBuffer);
    own.WriteBits(0x0B, 8);
    EXPECT_EQ(Sent(own, buffer), std::vector<uint8_t>({0x0B}));
    EXPECT_EQ(own.BitsWritten(), 8);
}

TEST(BitStreamTest, WideValueStraddlesTheWord)
{
    uint8_t buffer[kBuffer] = {};
    BitStream stream = BitStream::PacketWriter(0x07, buffer, kBuffer);
    stream.WriteUInt32(0xA1B2C3D4);
    // The first word holds the id and the low 24 bits; the next word starts with the high 8.
    EXPECT_EQ(Sent(stream, buffer), std::vector<uint8_t>({0x07, 0xD4, 0xC3, 0xB2, 0xA1}));
    // Flushing moves the position to the next word boundary, from 40 bits to 64, while the byte
    // count stays at 5.
    EXPECT_EQ(stream.BitPosition(), 64);
}

TEST(BitStreamTest, ValuesReadBackInOrder)
{
    uint8_t buffer[kBuffer] = {};
    BitStream writer = BitStream::Writer(buffer, kBuffer);
    // These 3 bits and the single bit after them leave everything that follows 4 bits off a byte
    // boundary, so the later values must be split and rejoined correctly.
    writer.WriteBits(5, 3);
    writer.WriteOne();
    writer.WriteUInt64(0x0110000100000001ull);
    writer.WriteBits(0xFFFF, 16);
    writer.WriteFloat(-2.5f);
    writer.WriteString("hi");
    const uint8_t raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    writer.WriteRaw64(raw);
    writer.Flush();

    BitStream reader = BitStream::Reader(buffer, writer.ByteCount());
    EXPECT_EQ(reader.ReadBits(3), 5u);
    EXPECT_TRUE(reader.ReadBool());
    // A 64-bit value travels as two 32-bit halves, the low one first.
    EXPECT_EQ(reader.ReadBits(32), 0x00000001u);
    EXPECT_EQ(reader.ReadBits(32), 0x01100001u);
    EXPECT_EQ(reader.ReadBits(16), 0xFFFFu);
    EXPECT_EQ(reader.ReadFloat(), -2.5f);
    std::string text;
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, "hi");
    uint8_t back[8] = {};
    reader.ReadRaw64(back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(raw, raw + 8));
    EXPECT_EQ(reader.ReadBits(0), 0u);
}

TEST(BitStreamTest, RangedFloatsQuantise)
{
    // The value is clamped to the range, scaled to 0..2^bits - 1 and rounded. Zero in -512..512
    // with 12 bits gives 0.5 * 4095 = 2047.5, written as 2048.
    struct Case {
        float value, lo, hi;
        int32_t bits;
        uint32_t written;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        {512.0f, -512.0f, 512.0f, 12, 4095},
        {-512.0f, -512.0f, 512.0f, 12, 0},
        {0.0f, -512.0f, 512.0f, 12, 2048},
        {900.0f, -512.0f, 512.0f, 12, 4095},
        {-900.0f, -512.0f, 512.0f, 12, 0},
        {pi, 0.0f, BitStream::kTwoPi, 8, 128},
    };
    for (const Case& c : cases) {
        uint8_t buffer[kBuffer] = {};
        BitStream writer = BitStream::Writer(buffer, kBuffer);
        writer.WriteRangedFloat(c.value, c.lo, c.hi, c.bits);
        writer.Flush();
        BitStream reader = BitStream::Reader(buffer, writer.ByteCount());
        EXPECT_EQ(reader.ReadBits(c.bits), c.written) << c.value;
        // The first reader has already consumed the bits, so decoding needs a new one from the
        // start.
        BitStream again = BitStream::Reader(buffer, writer.ByteCount());
        const float step = (c.hi - c.lo) / static_cast<float>((1u << c.bits) - 1u);
        const float clamped = std::fmin(std::fmax(c.value, c.lo), c.hi);
        // Rounding costs up to half a step, about 0.125 for the 12-bit cases; the extra 0.01 of a
        // step allows for float error.
        EXPECT_NEAR(again.ReadRangedFloat(c.lo, c.hi, c.bits), clamped, step * 0.51f) << c.value;
    }
}

TEST(BitStreamTest, AnglesWrapIntoOneTurn)
{
    struct Case {
        float angle;
        uint32_t written;
    };
    const float pi = 3.14159265f;
    // Angles are wrapped before scaling to 8 bits: -pi/2 becomes three quarters of a turn, 0.75 *
    // 255 = 191.25, so 191. A full turn wraps to 0 instead of reaching 255.
    const Case cases[] = {{-pi / 2, 191}, {BitStream::kTwoPi, 0}, {0.0f, 0}, {5 * pi, 128}};
    for (const Case& c : cases) {
        uint8_t buffer[kBuffer] = {};
        BitStream writer = BitStream::Writer(buffer, kBuffer);
        writer.WriteAngle(c.angle);
        writer.Flush();
        BitStream reader = BitStream::Reader(buffer, 1);
        EXPECT_EQ(reader.ReadBits(8), c.written) << c.angle;
    }
}

TEST(BitStreamTest, WriteReachingCapacityIsDroppedAlone)
{
    // The array is twice the capacity given to the writer, so a store beyond byte 3 would show up
    // in the final comparison.
    uint8_t buffer[8] = {};
    BitStream writer = BitStream::Writer(buffer, 4);
    writer.WriteBits(0xAB, 8);
    writer.WriteBits(0xCDEF, 16);
    writer.WriteUInt32(0x12345678);  // 24 + 32 bits reach byte 7 of 4: dropped
    writer.WriteBits(0x3, 7);        // 31 bits: byte 3, still inside
    writer.WriteBits(0x1, 2);        // 33 bits: byte 4, dropped
    EXPECT_EQ(writer.BitsWritten(), 31);
    writer.Flush();
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>({0xAB, 0xEF, 0xCD, 0x03, 0, 0, 0, 0}));
}

TEST(BitStreamTest, ReadsPastTheEndAnswerZero)
{
    const uint8_t five[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    BitStream reader = BitStream::Reader(five, 5);
    EXPECT_EQ(reader.ReadBits(32), 0x44332211u);
    // The second word holds only the fifth byte.
    EXPECT_EQ(reader.ReadBits(32), 0x55u);
    EXPECT_EQ(reader.ReadBits(32), 0u);

    const uint8_t one[1] = {25};
    BitStream idOnly = BitStream::Reader(one, 1);
    EXPECT_EQ(idOnly.ReadBits(8), 25u);
    // No bytes remain after the id, so the read yields zero instead of whatever lies behind the
    // array.
    EXPECT_EQ(idOnly.ReadBits(32), 0u);
}

TEST(BitStreamTest, StringCountBeyondThePacketFails)
{
    struct Case {
        uint32_t count;
        bool read;
    };
    // After the count, 3 bytes are left.
    const Case cases[] = {{3, true}, {4, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        uint8_t buffer[kBuffer] = {};
        BitStream writer = BitStream::Writer(buffer, kBuffer);
        writer.WriteUInt32(c.count);
        writer.WriteBits('a', 8);
        writer.WriteBits('b', 8);
        writer.WriteBits('c', 8);
        writer.Flush();
        BitStream reader = BitStream::Reader(buffer, 7);
        std::string text;
        EXPECT_EQ(reader.ReadString(text), c.read) << c.count;
        EXPECT_EQ(reader.Failed(), !c.read);
        EXPECT_EQ(text.size(), c.read ? 3u : 0u);
        // The count must be checked against the remaining bytes before the string grows, or a
        // count of 0xFFFFFFFF would request gigabytes.
        EXPECT_EQ(text.capacity() < 64u, true) << "nothing allocated for a count of " << c.count;
        // A failed stream reads nothing further.
        BitStream fresh = BitStream::Reader(buffer, 7);
        // Skipping the count puts this reader on the 'a', which shows that a byte is there and
        // that the failed reader's zero comes from its failure.
        fresh.ReadUInt32();
        if (!c.read)
            EXPECT_EQ(reader.ReadBits(8), 0u);
        else
            EXPECT_EQ(fresh.ReadBits(8), static_cast<uint32_t>('a'));
    }
}

} // namespace
