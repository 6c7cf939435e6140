// A value worked out once per run of the plug-in tree (one root's life) and kept for the rest of
// that run: a lookup a program makes once, worked out afresh when the program deletes its tree and
// builds another, rather than answering an object of the deleted tree. Any thread.
#pragma once
#include <cstdint>
#include <mutex>

namespace Tessaly {

// Counts the roots made in this process: 0 before the first, then 1, 2 ...
uint32_t RunSerial();

template <typename T>
class PerRun {
public:
    // The value of the current run: `make()` on the run's first call, then the kept value.
    template <typename Make>
    T Get(Make make)
    {
        std::lock_guard<std::mutex> lock(lock_);
        const uint32_t run = RunSerial();
        if (!made_ || run_ != run) {
            value_ = make();
            run_ = run;
            made_ = true;
        }
        return value_;
    }

private:
    std::mutex lock_;
    bool made_ = false;
    uint32_t run_ = 0;
    T value_{};
};

} // namespace Tessaly
