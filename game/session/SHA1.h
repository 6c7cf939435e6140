// A SHA-1 hash (FIPS 180-1) fed in pieces: reset by construction, input bytes, then the result as the
// five 32-bit words H0 to H4. The digest itself is Nettle's; this class adds the refusal rules: input
// after the result, or past 2^64 bits, marks the hash corrupted, and a corrupted hash has no result.
#pragma once
#include <nettle/sha1.h>

#include <array>
#include <cstddef>
#include <cstdint>

class SHA1 {
public:
    using Words = std::array<uint32_t, 5>;

    SHA1();
    virtual ~SHA1() = default;

    // A length of 0 does nothing; after the result, or on a corrupted hash, marks it corrupted.
    void Input(const uint8_t* bytes, std::size_t length);
    // Pads on the first call; false (and `words` untouched) when corrupted.
    bool Result(Words& words);
    bool Corrupted() const { return corrupted_; }

private:
    sha1_ctx context_{};
    // Bits hashed so far, to refuse a count that would carry out of 64 bits.
    uint64_t bitLength_ = 0;
    Words digest_{};
    bool computed_ = false;
    bool corrupted_ = false;
};
