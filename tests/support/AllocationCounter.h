// Counts the global operator new calls the calling thread makes while counting is on, for tests that
// check a path allocates nothing. A test program that uses it links AllocationCounter.cpp, which
// replaces the global operator new and delete, their non-throwing forms too (plain malloc and free
// underneath).
#pragma once

namespace TestSupport {

// Counting on the calling thread: from 0 while a counter lives, off when it goes.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    // The calling thread's allocations since the counter was made.
    long Count() const;
};

} // namespace TestSupport
