/*
 * Streams bytes into a Nettle context and keeps the finished words, so repeated Result calls give
 * the same answer.
 */
#include "game/session/SHA1.h"

#include <limits>

SHA1::SHA1()
{
    sha1_init(&context_);
}

void SHA1::Input(const uint8_t* bytes, std::size_t length)
{
    if (length == 0)
        return;
    if (computed_ || corrupted_) {
        corrupted_ = true;
        return;
    }
    const uint64_t room = std::numeric_limits<uint64_t>::max() - bitLength_;
    // Dividing the room keeps length * 8 from overflowing: with 15 bits left, 15 / 8 = 1, so one
    // byte fits and two are refused.
    if (length > room / 8) {
        corrupted_ = true;
        return;
    }
    bitLength_ += uint64_t(length) * 8;
    sha1_update(&context_, length, bytes);
}

bool SHA1::Result(Words& words)
{
    if (corrupted_)
        return false;
    // sha1_digest also resets the context, so later calls must use the stored words.
    if (!computed_) {
        uint8_t bytes[SHA1_DIGEST_SIZE];
        sha1_digest(&context_, sizeof bytes, bytes);
        for (std::size_t i = 0; i < digest_.size(); ++i)
            digest_[i] = uint32_t(bytes[i * 4]) << 24 | uint32_t(bytes[i * 4 + 1]) << 16 |
                         uint32_t(bytes[i * 4 + 2]) << 8 | uint32_t(bytes[i * 4 + 3]);
        computed_ = true;
    }
    words = digest_;
    return true;
}
