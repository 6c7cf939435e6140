// The root of the audio layer: it opens the device it is given and runs the update thread, which
// refills the device's streams every 10 ms until the root is destroyed. Destruction joins the
// thread, then shuts the device down and deletes it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {
class Thread;
}

namespace PAudio {

class IDevice;

class Audio {
public:
    static constexpr uint32_t kUpdatePeriodMs = 10;

    // Takes the device; its Init gets the two limits. The thread runs even when Init failed (its
    // passes then find nothing to do), so that the root's life is the same either way.
    Audio(IDevice* device, uint32_t memoryLimit, uint32_t sourceLimit);
    virtual ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    IDevice* GetDevice() const { return device_; }
    // What the device's Init answered.
    bool IsDeviceOpen() const { return open_; }

private:
    void Run();

    IDevice* device_;
    bool open_ = false;
    std::atomic<bool> running_{false};
    std::unique_ptr<platform::Thread> thread_;
};

} // namespace PAudio
