// The plainest bit packing a benchmark compares the bit stream with: fields put into and taken from
// a byte buffer through a 64-bit accumulator with shifts and masks, and the 12-bit position form of
// the replication packets. Like any packet code it keeps within its buffer (a received packet's
// fields may claim any length): a put past the capacity is dropped, a get past it answers zeros.
#pragma once
#include <cstdint>

class ShiftPacker {
public:
    ShiftPacker(uint8_t* bytes, int capacity) : bytes_(bytes), capacity_(capacity) {}
    void Put(uint64_t value, int n)
    {
        if ((size_ * 8 + used_ + n) / 8 >= capacity_)
            return;
        bits_ |= (value & ((1ull << n) - 1)) << used_;
        used_ += n;
        while (used_ >= 8) {
            bytes_[size_++] = static_cast<uint8_t>(bits_);
            bits_ >>= 8;
            used_ -= 8;
        }
    }
    uint64_t Get(int n)
    {
        while (used_ < n) {
            if (size_ >= capacity_)
                return 0;
            bits_ |= static_cast<uint64_t>(bytes_[size_++]) << used_;
            used_ += 8;
        }
        const uint64_t value = bits_ & ((1ull << n) - 1);
        bits_ >>= n;
        used_ -= n;
        return value;
    }
    void Finish()
    {
        if (used_ > 0)
            bytes_[size_++] = static_cast<uint8_t>(bits_);
    }
    int Size() const { return size_; }
    // Bits taken by Get so far.
    int64_t BitsRead() const { return int64_t(size_) * 8 - used_; }

private:
    uint8_t* bytes_;
    int capacity_;
    uint64_t bits_ = 0;
    int used_ = 0;
    int size_ = 0;
};

// A position in [-512, 512] as 12 bits, and back.
inline uint32_t Quantise12(float value)
{
    double t = (value + 512.0) / 1024.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return static_cast<uint32_t>(t * 4095.0 + 0.5);
}

inline float Unquantise12(uint64_t bits)
{
    return static_cast<float>(-512.0 + static_cast<double>(bits) / 4095.0 * 1024.0);
}
