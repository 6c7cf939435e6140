// Reads arbitrary bytes as a peer's packet with a sequence of reads that the input picks: its first
// byte counts the read bytes that follow (each a kind in its low 3 bits and a width above), and the
// rest is the packet. Every value read is written again into a writer, and the same reads of what
// the writer holds must give the same values back: reads past the end, failed strings and widths
// at the edges stay within the packet and agree with what the writer makes of them.
#include "game/online/BitStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What one pass read: every value the writer can reproduce exactly, in order.
struct Values {
    std::vector<uint64_t> numbers;
    std::vector<std::string> texts;
    bool operator==(const Values&) const = default;
};

// Runs the reads over the stream of `length` bytes; with a writer, writes each value back as it is
// read.
Values ReadAll(const uint8_t* reads, std::size_t count, std::size_t length, BitStream& stream, BitStream* writer)
{
    Values values;
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t width = 1 + (reads[i] >> 3);
        switch (reads[i] & 7) {
        case 0: {
            const uint32_t value = stream.ReadBits(width);
            values.numbers.push_back(value);
            if (writer)
                writer->WriteBits(value, width);
            break;
        }
        case 1: {
            const uint64_t value = stream.ReadUInt64();
            values.numbers.push_back(value);
            if (writer)
                writer->WriteUInt64(value);
            break;
        }
        case 2: {
            const float value = stream.ReadFloat();
            if (writer)
                writer->WriteFloat(value);
            break;
        }
        case 3: {
            std::string text;
            stream.ReadString(text);
            if (text.size() > length)
                std::abort();
            values.texts.push_back(text);
            if (writer)
                writer->WriteString(text);
            break;
        }
        case 4: {
            // Up to 63 bits: the wide form, read byte by byte.
            const float value = stream.ReadRangedFloat(-1.0f, 1.0f, 2 * width - 1);
            if (!(value >= -1.0f && value <= 1.0f))
                std::abort();
            if (writer)
                writer->WriteRangedFloat(value, -1.0f, 1.0f, 2 * width - 1);
            break;
        }
        case 5: {
            uint8_t bytes[4] = {};
            stream.ReadBitsToBytes(width, bytes);
            values.numbers.push_back(uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16 |
                                     uint64_t(bytes[3]) << 24);
            if (writer)
                writer->WriteBitsFromBytes(width, bytes);
            break;
        }
        case 6: {
            uint8_t bytes[8] = {};
            stream.ReadRaw64(bytes);
            uint64_t value = 0;
            for (int b = 0; b < 8; ++b)
                value |= uint64_t(bytes[b]) << (8 * b);
            values.numbers.push_back(value);
            if (writer)
                writer->WriteRaw64(bytes);
            break;
        }
        default: {
            const bool value = stream.ReadBool();
            values.numbers.push_back(value);
            if (writer)
                writer->WriteBool(value);
            break;
        }
        }
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t count = std::min<std::size_t>(data[0], size - 1);
    const uint8_t* reads = data + 1;
    const uint8_t* packet = data + 1 + count;
    const std::size_t length = size - 1 - count;
    BitStream stream = BitStream::Reader(packet, int32_t(length));
    // Room for every value the reads can answer (at most 8 bytes each) besides the packet's strings.
    std::vector<uint8_t> written(length + 8 * count + 16);
    BitStream writer = BitStream::Writer(written.data(), int32_t(written.size()));
    const Values first = ReadAll(reads, count, length, stream, &writer);
    writer.Flush();
    BitStream again = BitStream::Reader(written.data(), writer.ByteCount());
    if (ReadAll(reads, count, written.size(), again, nullptr) != first)
        std::abort();
    return 0;
}
