// The bit-packing buffer every game packet is written and read with: values of 1 to 32 bits, least
// significant bit first, gathered in a 32-bit word that is stored little-endian whenever it fills,
// so the bytes on the wire are the packed bits in order. The stream owns no memory: the buffer
// belongs to whoever set it up. A write that would reach the capacity is dropped silently; reads
// past the end answer zeros; a string whose count exceeds the bits left fails the stream.
#pragma once
#include <cstdint>
#include <string>

class BitStream {
public:
    // A writer over a caller's buffer, empty.
    static BitStream Writer(uint8_t* buffer, int32_t capacity);
    // A packet writer: the id byte already in bits 0-7.
    static BitStream PacketWriter(uint8_t packetId, uint8_t* buffer, int32_t capacity);
    // A reader over a received packet (it reads the id byte first, like any value).
    static BitStream Reader(const uint8_t* bytes, int32_t length);

    // Appends the low n bits of value; n above 31 is taken as 32.
    void WriteBits(uint32_t value, int32_t n);
    void WriteUInt32(uint32_t value) { WriteBits(value, 32); }
    // The low half, then the high half.
    void WriteUInt64(uint64_t value);
    void WriteOne() { WriteBits(1, 1); }
    void WriteZero() { WriteBits(0, 1); }
    void WriteBool(bool value) { WriteBits(value ? 1u : 0u, 1); }
    void WriteFloat(float value);
    // Eight bytes in memory order, 8 bits each.
    void WriteRaw64(const uint8_t* bytes);
    // n bits from bytes: 8 of each whole byte, then the low n mod 8 bits of the last.
    void WriteBitsFromBytes(int32_t n, const uint8_t* bytes);
    // The count as 32 bits, then each character as 8 bits.
    void WriteString(const std::string& text);
    void WriteCString(const char* text);
    // value quantised to n bits over [lo, hi], clamped.
    void WriteRangedFloat(float value, float lo, float hi, int32_t n);
    // An angle in radians as 8 bits over [0, 2 pi).
    void WriteAngle(float angle);
    // Stores a partly filled word (bits to the word's end count as written positions).
    void Flush();
    // Stores the accumulator at the next word of the buffer (only the bytes that fit).
    void WriteWord();

    // The next n bits (n above 31 taken as 32; 0 for n = 0, past the end, or after a failure).
    uint32_t ReadBits(int32_t n);
    uint32_t ReadUInt32() { return ReadBits(32); }
    uint64_t ReadUInt64();
    bool ReadBool() { return ReadBits(1) != 0; }
    float ReadFloat();
    // Loads the next word; false when the buffer is exhausted.
    bool ReadWord();
    void ReadRaw64(uint8_t* bytes);
    void ReadBitsToBytes(int32_t n, uint8_t* bytes);
    // A count and that many characters into text. A count above the bits left fails the stream:
    // text is left empty, nothing is allocated, and every later read answers 0.
    bool ReadString(std::string& text);
    float ReadRangedFloat(float lo, float hi, int32_t n);
    float ReadAngle() { return ReadRangedFloat(0.0f, kTwoPi, 8); }

    // The bytes a packet of this writer sends: ceil(bits written / 8).
    int32_t ByteCount() const { return (bitsWritten + 7) / 8; }
    int32_t BitsWritten() const { return bitsWritten; }
    int32_t BitPosition() const { return bitPosition; }
    // Bits a reader has not yet passed.
    int32_t BitsLeft() const { return capacity * 8 - bitPosition; }
    // A read was malformed (a string count beyond the packet): the packet must be dropped.
    bool Failed() const { return failed; }
    const uint8_t* Data() const { return buffer; }

    static constexpr float kTwoPi = 6.2831855f;

private:
    // Ranged floats wider than 32 bits, written and read byte by byte.
    void WriteWideRangedFloat(uint64_t q, int32_t n);
    uint32_t ReadWideRangedBits(int32_t n);
    // WriteWord and ReadWord at the buffer's end, where fewer than 4 bytes remain.
    void WriteLastWord();
    bool ReadLastWord();

    uint32_t word = 0;
    int32_t bitsInWord = 0;
    int32_t bitPosition = 0;
    int32_t wordIndex = 0;
    int32_t capacity = 0;
    uint8_t* buffer = nullptr;
    int32_t bitsWritten = 0;
    bool failed = false;
};

// The hot paths, inline: every value of a packet goes through them.
namespace BitStreamBits {
inline uint32_t LowBits(uint32_t value, int32_t n)
{
    return n >= 32 ? value : value & ((1u << n) - 1u);
}
inline int32_t ClampWidth(int32_t n)
{
    return n > 31 ? 32 : n;
}
// 2^n - 1 as a double, the steps of an n-bit ranged float.
inline double RangeSteps(int32_t n)
{
    return n >= 64 ? 18446744073709551615.0 : static_cast<double>((uint64_t{1} << n) - 1);
}
} // namespace BitStreamBits

inline void BitStream::WriteBits(uint32_t value, int32_t n)
{
    n = BitStreamBits::ClampWidth(n);
    if (n <= 0 || (bitsWritten + n) / 8 >= capacity)
        return;
    bitsWritten += n;
    const int32_t k = n < 32 - bitsInWord ? n : 32 - bitsInWord;
    word |= BitStreamBits::LowBits(value, k) << bitsInWord;
    bitsInWord += k;
    bitPosition += k;
    if (bitsInWord == 32)
        WriteWord();
    if (k < n) {
        word = BitStreamBits::LowBits(value >> k, n - k);
        bitsInWord = n - k;
        bitPosition += n - k;
    }
}

inline void BitStream::WriteRangedFloat(float value, float lo, float hi, int32_t n)
{
    double t = (static_cast<double>(value) - lo) / (static_cast<double>(hi) - lo);
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const uint64_t q = static_cast<uint64_t>(t * BitStreamBits::RangeSteps(n) + 0.5);
    // Up to 32 bits, the byte-wise write is the same bit sequence as one write of q.
    if (n <= 32)
        WriteBits(static_cast<uint32_t>(q), n);
    else
        WriteWideRangedFloat(q, n);
}

inline float BitStream::ReadRangedFloat(float lo, float hi, int32_t n)
{
    // The byte-wise read's low 32 bits are one read of n bits; wider values keep only those.
    const uint32_t q = n <= 32 ? ReadBits(n) : ReadWideRangedBits(n);
    return static_cast<float>(lo + q / BitStreamBits::RangeSteps(n) * (static_cast<double>(hi) - lo));
}

inline void BitStream::WriteWord()
{
    if (buffer && capacity - 4 * wordIndex >= 4) {
        uint8_t* at = buffer + 4 * wordIndex;
        at[0] = static_cast<uint8_t>(word);
        at[1] = static_cast<uint8_t>(word >> 8);
        at[2] = static_cast<uint8_t>(word >> 16);
        at[3] = static_cast<uint8_t>(word >> 24);
        ++wordIndex;
    } else {
        WriteLastWord();
    }
    word = 0;
    bitsInWord = 0;
}

inline bool BitStream::ReadWord()
{
    if (!buffer || capacity - 4 * wordIndex < 4)
        return ReadLastWord();
    const uint8_t* at = buffer + 4 * wordIndex;
    word = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
    ++wordIndex;
    bitsInWord = 0;
    return true;
}

inline uint32_t BitStream::ReadBits(int32_t n)
{
    n = BitStreamBits::ClampWidth(n);
    if (n <= 0 || failed)
        return 0;
    if (bitsInWord >= 32 && !ReadWord())
        return 0;
    const int32_t k = n < 32 - bitsInWord ? n : 32 - bitsInWord;
    uint32_t result = BitStreamBits::LowBits(word >> bitsInWord, k);
    bitsInWord += k;
    bitPosition += k;
    if (k < n) {
        if (!ReadWord())
            return 0;
        result |= BitStreamBits::LowBits(word, n - k) << k;
        bitsInWord = n - k;
        bitPosition += n - k;
    }
    return result;
}
