/*
 * Drives OpenAL directly through two tables. A voice handle indexes a voice slot, the slot names a
 * record of the source pool, and the record holds the OpenAL source, so a voice can lose its
 * source and stay a valid handle. Initialisation opens the device, fills both tables and then
 * starts the thread that refills the streaming list. Stop, Uninit and the destructor end that
 * thread before they do anything else. The audio lock covers the device and the tables; the
 * streaming list has its own lock.
 */
#include "engine/audio/SoundManagerAL.h"

#include "engine/audio/AudioOutput.h"
#include "engine/audio/ListenerCamera.h"
#include "engine/audio/SoundAL.h"
#include "engine/resource/Camera.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>

namespace Tessaly {

// alGetError clears the error it returns, so each check speaks for the calls made since the check
// before it.
void alCheckError()
{
    switch (alGetError()) {
    case AL_INVALID_NAME:
        TESSALY_LOG_ERROR_AT("Tessaly::alCheckError(22)", "%s", "AL_INVALID_NAME");
        break;
    case AL_INVALID_ENUM:
        TESSALY_LOG_ERROR_AT("Tessaly::alCheckError(25)", "%s", "AL_INVALID_ENUM");
        break;
    case AL_INVALID_VALUE:
        TESSALY_LOG_ERROR_AT("Tessaly::alCheckError(28)", "%s", "AL_INVALID_VALUE");
        break;
    case AL_INVALID_OPERATION:
        TESSALY_LOG_ERROR_AT("Tessaly::alCheckError(31)", "%s", "AL_INVALID_OPERATION");
        break;
    case AL_OUT_OF_MEMORY:
        TESSALY_LOG_ERROR_AT("Tessaly::alCheckError(34)", "%s", "AL_OUT_OF_MEMORY");
        break;
    default:
        break;
    }
}

// After Uninit this finds no thread, context or device and changes nothing; without an Uninit it
// does the whole teardown, the thread first.
SoundManagerAL::~SoundManagerAL()
{
    EndStreamingThread();
    CloseDevice();
}

ICriticalSection& SoundManagerAL::AudioLock()
{
    return GetProcessLock(ProcessLock::OpenAL);
}

SoundManagerAL* SoundManagerAL::Running()
{
    return dynamic_cast<SoundManagerAL*>(SoundManager::Instance());
}

uint8_t* SoundManagerAL::StagingBlock()
{
    static uint8_t block[kStagingBytes];
    return block;
}

void SoundManagerAL::RegisterPlugins()
{
    RegisterPlugin<SoundAL>(this);
    RegisterPlugin<SoundInstanceAL>(this);
}

void SoundManagerAL::onAllPluginsInit()
{
    {
        ScopedLock hold(AudioLock());
        const ALCint* attributes = nullptr;
        device_ = OpenAudioOutput(&attributes);
        if (device_) {
            context_ = alcCreateContext(device_, attributes);
            if (context_)
                alcMakeContextCurrent(context_);
        }
        if (!context_)
            TESSALY_LOG_ERROR("%s", "no OpenAL device: nothing will sound");
        // Both tables are filled even without a context. Each record then keeps source 0, which
        // SourceOf reports as no source.
        voices_.assign(kVoiceSlots, VoiceSlot());
        sources_.assign(kSourceRecords, SourceRecord());
        if (context_) {
            // Drops an error left by earlier calls, so that the first check below speaks for
            // alGenSources alone.
            alGetError();
            // Record 0 gets a source like the others, but index 0 means "no source" everywhere, so
            // 31 of the 32 records can be handed out.
            for (SourceRecord& record : sources_) {
                alGenSources(1, &record.source);
                alCheckError();
            }
        }
    }
    SoundManager::onAllPluginsInit();
    if (context_ && !thread_) {
        // Set before the thread exists: the loop tests the flag first and would end at once if it
        // were still false.
        streamingRunning_.store(true);
        thread_ = std::make_unique<platform::Thread>([this] { StreamingLoop(); });
    }
}

// The refill runs with wakeLock_ released, so a stop request need not wait for it to set the flag.
// The wait tests the flag under the lock before it sleeps, so a stop made during the refill ends
// the loop without another 16 ms.
void SoundManagerAL::StreamingLoop()
{
    std::unique_lock<std::mutex> sleep(wakeLock_);
    while (streamingRunning_.load()) {
        sleep.unlock();
        RefillStreams();
        sleep.lock();
        wake_.wait_for(sleep, std::chrono::milliseconds(kStreamPeriodMs), [this] { return !streamingRunning_.load(); });
    }
}

// The lock is held for the whole pass. RemoveStreaming therefore returns only when no refill of
// its sound is under way, and the caller may then free the stream.
void SoundManagerAL::RefillStreams()
{
    ScopedLock hold(streamingLock_);
    for (SoundAL* sound : streaming_)
        sound->Refill();
}

void SoundManagerAL::EndStreamingThread()
{
    {
        // The flag changes under the lock so that the thread cannot test it, miss the notification
        // and sleep on. The lock is let go before Join, because the thread must take it again to
        // leave its wait.
        std::lock_guard<std::mutex> hold(wakeLock_);
        streamingRunning_.store(false);
    }
    wake_.notify_all();
    if (thread_) {
        thread_->Join();
        thread_.reset();
    }
}

void SoundManagerAL::Stop()
{
    EndStreamingThread();
    SoundManager::Stop();
}

// The order matters: the refills end, the base class stops the sounds, their buffers are deleted
// while the context still exists, and the device closes last.
void SoundManagerAL::Uninit()
{
    EndStreamingThread();
    SoundManager::Uninit();
    {
        ScopedFreeze list(*this);
        ScopedLock hold(AudioLock());
        for (Resource* resource : m_resources)
            if (auto* sound = dynamic_cast<SoundAL*>(resource))
                sound->DeleteBuffers();
    }
    CloseDevice();
}

// Works from the inside out: sources, context, device. A context must not be current when it is
// destroyed, and a device cannot close while it still has one. The emptied tables make every old
// voice handle fail its range check, and a second call finds nothing to do.
void SoundManagerAL::CloseDevice()
{
    ScopedLock hold(AudioLock());
    if (context_) {
        for (SourceRecord& record : sources_) {
            alSourceStop(record.source);
            alSourcei(record.source, AL_BUFFER, 0);
            alDeleteSources(1, &record.source);
            alCheckError();
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        context_ = nullptr;
    }
    if (device_)
        alcCloseDevice(device_);
    device_ = nullptr;
    voices_.clear();
    sources_.clear();
}

// Slot 0 is passed over so that 0 can mean "no voice". A voice is returned even if it got no
// source: with all 31 records owned at priority 10, a request at priority 5 gets a handle whose
// source is 0, and calls on it do nothing.
uint32_t SoundManagerAL::AllocVoice(int32_t priority)
{
    for (uint32_t voice = 1; voice < voices_.size(); ++voice) {
        VoiceSlot& slot = voices_[voice];
        if (slot.inUse)
            continue;
        slot.inUse = 1;
        slot.priority = priority;
        slot.source = AcquireSource(priority, voice);
        return voice;
    }
    return 0;
}

uint32_t SoundManagerAL::AcquireSource(int32_t priority, uint32_t voice)
{
    for (uint32_t index = 1; index < sources_.size(); ++index) {
        SourceRecord& record = sources_[index];
        if (record.inUse)
            continue;
        record.inUse = 1;
        record.owner = voice;
        return index;
    }
    // With no free record, the first owner of equal or lower priority loses its source, not the
    // lowest one. If records 1, 2 and 3 belong to voices of priority 50, 20 and 10, a request at
    // 20 takes record 2.
    for (uint32_t index = 1; index < sources_.size(); ++index) {
        SourceRecord& record = sources_[index];
        if (record.owner >= voices_.size() || voices_[record.owner].priority > priority)
            continue;
        // The source is stopped first because OpenAL refuses a buffer change on a playing source.
        // Buffer 0 also empties its queue, so the new owner starts with nothing attached. The old
        // owner's slot drops to source 0 but stays in use.
        alSourceStop(record.source);
        alSourcei(record.source, AL_BUFFER, 0);
        alCheckError();
        voices_[record.owner].source = 0;
        record.owner = voice;
        return index;
    }
    return 0;
}

// Handles beyond the table are skipped, and a voice that has lost its source only gives back its
// slot.
void SoundManagerAL::FreeVoices(uint32_t count, const uint32_t* voices)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (voices[i] >= voices_.size())
            continue;
        VoiceSlot& slot = voices_[voices[i]];
        slot.inUse = 0;
        slot.priority = 0;
        ReleaseSource(slot.source);
        slot.source = 0;
    }
}

void SoundManagerAL::ReleaseSource(uint32_t index)
{
    // Record 0 is never handed out: a voice without a source has nothing to give back.
    if (index == 0 || index >= sources_.size())
        return;
    SourceRecord& record = sources_[index];
    record.inUse = 0;
    record.owner = 0;
    alSourceStop(record.source);
    alSourcei(record.source, AL_BUFFER, 0);
    alCheckError();
}

uint32_t SoundManagerAL::VoiceSource(uint32_t voice) const
{
    return voice < voices_.size() ? voices_[voice].source : 0;
}

// Two steps, either of which may end in 0: voice 40 whose slot holds 3 gives the OpenAL name
// stored in sources_[3].
ALuint SoundManagerAL::SourceOf(uint32_t voice) const
{
    const uint32_t index = VoiceSource(voice);
    return index != 0 && index < sources_.size() ? sources_[index].source : 0;
}

// For a voice without a source the caller's array is left unwritten.
void SoundManagerAL::UnqueueBuffers(uint32_t voice, ALsizei count, ALuint* buffers)
{
    if (const ALuint source = SourceOf(voice)) {
        alSourceUnqueueBuffers(source, count, buffers);
        alCheckError();
    }
}

void SoundManagerAL::QueueBuffers(uint32_t voice, ALsizei count, const ALuint* buffers)
{
    if (const ALuint source = SourceOf(voice)) {
        alSourceQueueBuffers(source, count, buffers);
        alCheckError();
    }
}

ALint SoundManagerAL::GetInteger(uint32_t voice, ALenum parameter)
{
    const ALuint source = SourceOf(voice);
    // A voice that lost its source answers as one that has finished, instead of passing source 0
    // to OpenAL.
    if (!source)
        return parameter == AL_SOURCE_STATE ? AL_STOPPED : 0;
    ALint value = 0;
    alGetSourcei(source, parameter, &value);
    alCheckError();
    return value;
}

void SoundManagerAL::StopVoice(uint32_t voice)
{
    if (const ALuint source = SourceOf(voice)) {
        alSourceStop(source);
        alCheckError();
    }
}

void SoundManagerAL::PlayVoice(uint32_t voice)
{
    if (const ALuint source = SourceOf(voice)) {
        alSourcePlay(source);
        alCheckError();
    }
}

void SoundManagerAL::SetPosition(uint32_t voice, const Vector3& position)
{
    if (const ALuint source = SourceOf(voice)) {
        alSource3f(source, AL_POSITION, position.x, position.y, position.z);
        alCheckError();
    }
}

void SoundManagerAL::SetFloat(uint32_t voice, ALenum parameter, float value)
{
    if (const ALuint source = SourceOf(voice)) {
        alSourcef(source, parameter, value);
        alCheckError();
    }
}

void SoundManagerAL::SetInteger(uint32_t voice, ALenum parameter, ALint value)
{
    if (const ALuint source = SourceOf(voice)) {
        alSourcei(source, parameter, value);
        alCheckError();
    }
}

void SoundManagerAL::RegisterStreaming(SoundAL* sound)
{
    ScopedLock hold(streamingLock_);
    if (std::find(streaming_.begin(), streaming_.end(), sound) == streaming_.end())
        streaming_.push_back(sound);
}

// True means the sound is off the list, also when it was never on it.
bool SoundManagerAL::UnregisterStreaming(SoundAL* sound)
{
    if (!streamingLock_.TryLock(1))
        return false;
    auto at = std::find(streaming_.begin(), streaming_.end(), sound);
    if (at != streaming_.end())
        streaming_.erase(at);
    streamingLock_.Unlock();
    return true;
}

void SoundManagerAL::RemoveStreaming(SoundAL* sound)
{
    ScopedLock hold(streamingLock_);
    auto at = std::find(streaming_.begin(), streaming_.end(), sound);
    if (at != streaming_.end())
        streaming_.erase(at);
}

bool SoundManagerAL::IsStreaming(SoundAL* sound)
{
    ScopedLock hold(streamingLock_);
    return std::find(streaming_.begin(), streaming_.end(), sound) != streaming_.end();
}

void SoundManagerAL::PlaceListener()
{
    Camera* camera = ListenerCamera();
    if (!camera)
        return;
    Matrix4 world;
    // The inverse of the view matrix is the camera's world matrix, with the position in row 3.
    // That row is zeroed once the position is read, so that TransformPoint only rotates the two
    // axes. An unturned camera at (0, 0, 5) gives position (0, 0, 5), forward (0, 0, -1) and up
    // (0, 1, 0).
    world.SetInverse(camera->GetViewMatrix());
    const Vector3 position{world.m[3][0], world.m[3][1], world.m[3][2]};
    world.m[3][0] = world.m[3][1] = world.m[3][2] = 0.0f;
    Vector3 at;
    Vector3 up;
    Matrix4::TransformPoint(world, {0.0f, 0.0f, -1.0f}, at);
    Matrix4::TransformPoint(world, {0.0f, 1.0f, 0.0f}, up);
    const float orientation[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
    ScopedLock hold(AudioLock());
    alListenerfv(AL_ORIENTATION, orientation);
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    alCheckError();
}

// A slot that is not in use but still names a source would keep that record from other voices;
// freeing it again returns the record to the pool.
void SoundManagerAL::FreeStrayVoices()
{
    ScopedLock hold(AudioLock());
    for (uint32_t voice = 0; voice < voices_.size(); ++voice) {
        const VoiceSlot& slot = voices_[voice];
        if (!slot.inUse && slot.source != 0 && slot.source < sources_.size())
            FreeVoices(1, &voice);
    }
}

void SoundManagerAL::Update()
{
    // Without a context only the base class's resource step runs.
    if (IsOpen()) {
        PlaceListener();
        HandChangedFactors(appliedTimeFactor_, appliedRolloff_, true);
        FreeStrayVoices();
    }
    SoundManager::Update();
}

} // namespace Tessaly
