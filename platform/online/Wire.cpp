/*
 * Packs and unpacks the little-endian values and length-prefixed frames of the online protocol.
 * WireWriter collects a payload and wraps it as a frame, FrameSplitter cuts arriving bytes back
 * into type and payload, and WireReader decodes that payload. A reader's failure sticks, so
 * callers can read several values and check once at the end.
 */
#include "platform/online/Wire.h"

namespace Online {

void WireWriter::U32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        U8(static_cast<uint8_t>(value >> (8 * i)));
}

void WireWriter::U64(uint64_t value)
{
    U32(static_cast<uint32_t>(value));
    U32(static_cast<uint32_t>(value >> 32));
}

void WireWriter::Text(const std::string& text)
{
    U32(static_cast<uint32_t>(text.size()));
    bytes_ += text;
}

void WireWriter::AppendFrame(Message type, std::string& out) const
{
    // The length counts the type byte but not itself: a 3-byte payload gives 4, and 8 bytes in
    // all.
    const uint32_t length = static_cast<uint32_t>(bytes_.size() + 1);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(length >> (8 * i)));
    out.push_back(static_cast<char>(type));
    out += bytes_;
}

bool WireReader::Take(std::size_t count)
{
    // position_ never passes size_, so the subtraction cannot wrap, while adding a huge count to
    // position_ could.
    if (failed_ || size_ - position_ < count) {
        failed_ = true;
        return false;
    }
    return true;
}

uint8_t WireReader::U8()
{
    if (!Take(1))
        return 0;
    return static_cast<uint8_t>(data_[position_++]);
}

uint32_t WireReader::U32()
{
    if (!Take(4))
        return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(data_[position_++])) << (8 * i);
    return value;
}

uint64_t WireReader::U64()
{
    // Separate statements fix the order, low half first; if only four bytes remain, the second
    // read fails and the result is 0.
    const uint64_t low = U32();
    const uint64_t high = U32();
    return failed_ ? 0 : low | (high << 32);
}

std::string WireReader::Text(std::size_t limit)
{
    const uint32_t count = U32();
    // Both checks come before the copy, so an oversized count allocates nothing.
    if (failed_ || count > limit || !Take(count)) {
        failed_ = true;
        return std::string();
    }
    std::string text(data_ + position_, count);
    position_ += count;
    return text;
}

std::string WireReader::Rest()
{
    return std::string(RestView());
}

std::string_view WireReader::RestView()
{
    if (failed_)
        return std::string_view();
    const std::string_view rest(data_ + position_, size_ - position_);
    position_ = size_;
    return rest;
}

FrameSplitter::Next FrameSplitter::Take(Message& type, std::string& payload)
{
    if (buffer_.size() - start_ < 4)
        return Next::None;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(static_cast<uint8_t>(buffer_[start_ + i])) << (8 * i);
    // Judged before the payload arrives, so a bad length is not waited for.
    if (length == 0 || length > kMaxFrame)
        return Next::Bad;
    if (buffer_.size() - start_ - 4 < length)
        return Next::None;
    type = static_cast<Message>(static_cast<uint8_t>(buffer_[start_ + 4]));
    // Skips the four length bytes and the type.
    payload.assign(buffer_, start_ + 5, length - 1);
    start_ += 4 + length;
    // Drop what was read once it is most of the buffer, so the buffer does not grow without end.
    if (start_ > buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return Next::Frame;
}

} // namespace Online
