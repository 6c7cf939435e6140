/*
 * Runs a thread that sleeps, then updates the device's streams, until the destructor clears the
 * flag.
 */
#include "engine/audio/paudio/Audio.h"

#include "engine/audio/paudio/Device.h"
#include "platform/Thread.h"

namespace PAudio {

Audio::Audio(IDevice* device, uint32_t memoryLimit, uint32_t sourceLimit) : device_(device)
{
    open_ = device_->Init(memoryLimit, sourceLimit);
    // Set before the thread starts, or Run could leave its loop at once.
    running_.store(true);
    thread_ = std::make_unique<platform::Thread>([this] { Run(); });
    // Best effort: without the privilege the thread runs at normal priority.
    thread_->SetAboveNormalPriority();
}

Audio::~Audio()
{
    running_.store(false);
    // Joined first, so that no update pass reaches a device already shut down.
    thread_->Join();
    device_->Shutdown();
    delete device_;
}

void Audio::Run()
{
    device_->OnThreadStart();
    while (running_.load()) {
        platform::SleepMilliseconds(kUpdatePeriodMs);
        device_->UpdateStreams();
    }
    device_->OnThreadEnd();
}

} // namespace PAudio
