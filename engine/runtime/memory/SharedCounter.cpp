/*
 * Keeps a count and a payload alive for as long as handles share them. Copying goes through Assign
 * and destruction through Release, so shares are taken and dropped in one place each. A released
 * handle holds two null pointers until Assign or AllocatePayload fills it again.
 */
#include "engine/runtime/memory/SharedCounter.h"

#include "engine/runtime/memory/AlignedMemory.h"

#include <cstring>

namespace Tessaly {

SharedCounter::SharedCounter() : count_(new std::atomic<int32_t>(1)), payload_(nullptr) {}

SharedCounter::SharedCounter(const SharedCounter& other) : count_(nullptr), payload_(nullptr)
{
    Assign(other);
}

SharedCounter& SharedCounter::operator=(const SharedCounter& other)
{
    Assign(other);
    return *this;
}

SharedCounter::~SharedCounter()
{
    Release();
}

void SharedCounter::Assign(const SharedCounter& other)
{
    if (this == &other || (count_ && count_ == other.count_))
        return;
    if (payload_ && payload_ == other.payload_)
        return;
    Release();
    if (other.count_) {
        other.count_->fetch_add(1);
        count_ = other.count_;
        payload_ = other.payload_;
    }
}

void SharedCounter::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last share.
    if (count_ && count_->fetch_sub(1) == 1) {
        AlignedFree(payload_);
        delete count_;
    }
    // Cleared so that a later Release, such as the destructor's, does nothing.
    count_ = nullptr;
    payload_ = nullptr;
}

void* SharedCounter::AllocatePayload(std::size_t size)
{
    // A payload shared with other handles stays theirs: this handle starts a group of its own.
    if (!count_ || count_->load() > 1) {
        Release();
        count_ = new std::atomic<int32_t>(1);
    } else {
        // A sole owner keeps its count of 1; pointers to the old payload become invalid.
        AlignedFree(payload_);
    }
    payload_ = AlignedAlloc(size, kObjectAlignment);
    std::memset(payload_, 0, size);
    return payload_;
}

void SharedCounterPair::Reset()
{
    first.Release();
    second.Release();
    word0 = 0;
    word1 = 0;
}

} // namespace Tessaly
