// A shared handle of a separately allocated reference count and an aligned payload; the last
// release frees both. SharedCounterPair bundles two handles with two plain words.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Tessaly {

class SharedCounter {
public:
    SharedCounter();
    SharedCounter(const SharedCounter& other);
    SharedCounter& operator=(const SharedCounter& other);
    ~SharedCounter();

    // Shares the other handle's count and payload (nothing when both already share a payload).
    void Assign(const SharedCounter& other);
    // Drops this handle's share; the last share frees the payload and the count.
    void Release();

    // Gives this handle a new payload of `size` zeroed bytes, 16-byte aligned, and returns it. A
    // payload shared with other handles is left to them and this handle starts its own count.
    void* AllocatePayload(std::size_t size);
    void* Payload() const { return payload_; }
    // Shares held on the count, or 0 for a released handle.
    int32_t Count() const { return count_ ? count_->load() : 0; }

private:
    std::atomic<int32_t>* count_;
    void* payload_;
};

struct SharedCounterPair {
    SharedCounter first;
    SharedCounter second;
    uintptr_t word0 = 0;
    uintptr_t word1 = 0;

    // Releases both handles and clears the two words.
    void Reset();
};

} // namespace Tessaly
