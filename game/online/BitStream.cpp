/*
 * Packs values into 32-bit words and unpacks them again; the inline WriteBits and ReadBits do the
 * shifting for nearly everything here. A writer holds bits in word until 32 are in, so Flush must
 * run before Data is sent or the last bits are missing. A reader must ask for the same types and
 * widths in the same order, since nothing on the wire marks them.
 */
#include "game/online/BitStream.h"

#include <cmath>
#include <cstring>

BitStream BitStream::Writer(uint8_t* buffer, int32_t capacity)
{
    BitStream stream;
    stream.capacity = capacity;
    stream.buffer = buffer;
    return stream;
}

BitStream BitStream::PacketWriter(uint8_t packetId, uint8_t* buffer, int32_t capacity)
{
    // The id goes straight into word, so all three bit counters must start at 8 together; it
    // reaches the buffer only when the word is stored.
    BitStream stream = Writer(buffer, capacity);
    stream.word = packetId;
    stream.bitsInWord = 8;
    stream.bitPosition = 8;
    stream.bitsWritten = 8;
    return stream;
}

BitStream BitStream::Reader(const uint8_t* bytes, int32_t length)
{
    // A reader only loads from the buffer; the one pointer serves both directions.
    BitStream stream = Writer(const_cast<uint8_t*>(bytes), length);
    // Marks word as used up, so the first ReadBits loads from the buffer; left at 0, the first 32
    // bits would read as zeros.
    stream.bitsInWord = 32;
    return stream;
}

void BitStream::WriteUInt64(uint64_t value)
{
    WriteBits(static_cast<uint32_t>(value), 32);
    WriteBits(static_cast<uint32_t>(value >> 32), 32);
}

void BitStream::WriteFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt32(bits);
}

void BitStream::WriteRaw64(const uint8_t* bytes)
{
    for (int32_t i = 0; i < 8; ++i)
        WriteBits(bytes[i], 8);
}

void BitStream::WriteBitsFromBytes(int32_t n, const uint8_t* bytes)
{
    const int32_t whole = n / 8;
    for (int32_t i = 0; i < whole; ++i)
        WriteBits(bytes[i], 8);
    if (n % 8 != 0)
        WriteBits(bytes[whole], n % 8);
}

void BitStream::WriteString(const std::string& text)
{
    WriteUInt32(static_cast<uint32_t>(text.size()));
    for (char c : text)
        WriteBits(static_cast<uint8_t>(c), 8);
}

void BitStream::WriteCString(const char* text)
{
    WriteString(text ? std::string(text) : std::string());
}

void BitStream::WriteWideRangedFloat(uint64_t q, int32_t n)
{
    uint8_t bytes[8];
    for (int32_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(q >> (8 * i));
    WriteBitsFromBytes(n, bytes);
}

void BitStream::WriteAngle(float angle)
{
    // fmod keeps the angle's sign, so a negative remainder is moved up one turn: -pi/2 becomes
    // about 4.712, three quarters of the range, and is sent as 0.75 * 255 + 0.5 cut to 191.
    float a = std::fmod(angle, kTwoPi);
    if (a < 0.0f)
        a += kTwoPi;
    WriteRangedFloat(a, 0.0f, kTwoPi, 8);
}

void BitStream::Flush()
{
    if (bitsInWord == 0)
        return;
    // Only bitPosition takes the padding: after 13 bits it moves to 32 while bitsWritten stays 13,
    // so ByteCount still answers 2.
    bitPosition += 32 - bitsInWord;
    WriteWord();
}

void BitStream::WriteLastWord()
{
    const int32_t remaining = capacity - 4 * wordIndex;
    if (buffer && remaining >= 0) {
        const int32_t count = remaining < 4 ? remaining : 4;
        for (int32_t i = 0; i < count; ++i)
            buffer[4 * wordIndex + i] = static_cast<uint8_t>(word >> (8 * i));
        ++wordIndex;
    }
}

bool BitStream::ReadLastWord()
{
    const int32_t remaining = capacity - 4 * wordIndex;
    if (!buffer || remaining < 0)
        return false;
    const int32_t count = remaining < 4 ? remaining : 4;
    // Bytes past the end stay zero. With exactly none remaining, one zero word is still loaded;
    // the next call finds remaining negative and answers false.
    word = 0;
    for (int32_t i = 0; i < count; ++i)
        word |= static_cast<uint32_t>(buffer[4 * wordIndex + i]) << (8 * i);
    ++wordIndex;
    bitsInWord = 0;
    return true;
}

uint64_t BitStream::ReadUInt64()
{
    const uint64_t low = ReadBits(32);
    const uint64_t high = ReadBits(32);
    return low | (high << 32);
}

float BitStream::ReadFloat()
{
    const uint32_t bits = ReadUInt32();
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void BitStream::ReadRaw64(uint8_t* bytes)
{
    for (int32_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(ReadBits(8));
}

void BitStream::ReadBitsToBytes(int32_t n, uint8_t* bytes)
{
    const int32_t whole = n / 8;
    for (int32_t i = 0; i < whole; ++i)
        bytes[i] = static_cast<uint8_t>(ReadBits(8));
    if (n % 8 != 0)
        bytes[whole] = static_cast<uint8_t>(ReadBits(n % 8));
}

bool BitStream::ReadString(std::string& text)
{
    text.clear();
    const uint32_t count = ReadUInt32();
    // Compared in 64 bits because count * 8 can overflow 32: 0x20000000 would wrap to 0 and pass.
    // A count read past the end is 0, yet fails too, as BitsLeft is then negative.
    if (failed || static_cast<int64_t>(count) * 8 > BitsLeft()) {
        failed = true;
        return false;
    }
    text.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        text[i] = static_cast<char>(ReadBits(8));
    return true;
}

uint32_t BitStream::ReadWideRangedBits(int32_t n)
{
    uint8_t bytes[8] = {};
    ReadBitsToBytes(n, bytes);
    uint32_t q = 0;
    for (int32_t i = 0; i < 4; ++i)
        q |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return q;
}
