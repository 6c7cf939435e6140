/*
 * Plays sounds on OpenAL voices handed out by the running manager. Loading turns a file into a
 * stream object plus either one buffer with the whole sound or a pair for streaming; starting
 * takes a voice and attaches those buffers, and Update returns the finished voices of buffered
 * sounds. The voice list, stream voice and buffer names change under the manager's audio lock.
 * Once StartPlay has registered a streamed sound, Refill swaps, fills and requeues its two
 * buffers. The streaming list's own lock is taken before the audio lock, so registering and
 * unregistering happen with the audio lock released.
 */
#include "engine/audio/SoundAL.h"

#include "engine/audio/IAudioStream.h"
#include "engine/audio/SoundManagerAL.h"
#include "engine/audio/SoundPA.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <algorithm>
#include <cstdlib>

namespace Tessaly {
namespace {

SoundInstanceAL* AsAL(SoundInstance* instance)
{
    // Null both for a null pointer and for an instance of another class, so callers need one test
    // for the two cases.
    return dynamic_cast<SoundInstanceAL*>(instance);
}

bool Contains(const std::vector<uint32_t>& voices, uint32_t voice)
{
    return std::find(voices.begin(), voices.end(), voice) != voices.end();
}

void EraseFirst(std::vector<uint32_t>& voices, uint32_t voice)
{
    auto at = std::find(voices.begin(), voices.end(), voice);
    if (at != voices.end())
        voices.erase(at);
}

// The running manager while its context is open; null otherwise. Asked under the audio lock.
SoundManagerAL* OpenManager()
{
    SoundManagerAL* manager = SoundManagerAL::Running();
    return manager && manager->IsOpen() ? manager : nullptr;
}

// Without an application the factor is 1, which leaves the pitch at Speed alone.
float TimeFactor()
{
    Application* application = Application::Instance();
    return application ? application->GetTimeFactor() : 1.0f;
}

} // namespace

SoundAL::~SoundAL()
{
    // Off the streaming list before the stream goes, even when no unload ran.
    if (SoundManagerAL* manager = SoundManagerAL::Running())
        manager->RemoveStreaming(this);
    {
        ScopedLock hold(SoundManagerAL::AudioLock());
        DeleteBuffers();
    }
    // The exchange leaves null behind, so a stream that onUnload has already deleted is not
    // deleted again.
    if (IAudioStream* stream = stream_.exchange(nullptr))
        stream->Delete();
}

bool SoundAL::IsReady() const
{
    // Both tests count: the stream is stored last in TakeStream, after its buffers exist, and it
    // goes back to null on unload.
    return GetLoadingState() != LS_NONE && stream_.load() != nullptr;
}

bool SoundAL::IsStreamed() const
{
    IAudioStream* stream = stream_.load();
    return stream && stream->IsStreamed();
}

bool SoundAL::IsIdle() const
{
    return Sound::IsIdle() && stream_.load() == nullptr;
}

// Returns a copy, so the caller can walk it without the lock while voices come and go.
std::vector<uint32_t> SoundAL::GetVoices()
{
    ScopedLock hold(SoundManagerAL::AudioLock());
    return voices_;
}

uint32_t SoundAL::GetStreamVoice()
{
    ScopedLock hold(SoundManagerAL::AudioLock());
    return streamVoice_;
}

void SoundAL::Upload(ALuint buffer, const IAudioStream& stream, const void* data, uint32_t size)
{
    // OpenAL numbers its formats in a row: mono 8, mono 16, stereo 8, stereo 16. The two low
    // format bits therefore select one by addition; 3 gives AL_FORMAT_STEREO16.
    const auto format = ALenum(AL_FORMAT_MONO8 + (stream.GetFormat() & 3));
    // OpenAL copies the data during this call, so the caller may reuse or free its block
    // afterwards.
    alBufferData(buffer, format, data, ALsizei(size), ALsizei(stream.GetRate()));
    alCheckError();
}

void SoundAL::TakeStream(IAudioStream* stream)
{
    {
        // A play that found the stream set before its buffer held the sound would start a source
        // with nothing to play, which OpenAL stops at once.
        ScopedLock hold(SoundManagerAL::AudioLock());
        if (OpenManager()) {
            // A streamed sound gets empty buffers here; StartStream fills them at each fresh
            // start.
            if (stream->IsStreamed()) {
                alGenBuffers(1, &bufferA_);
                alGenBuffers(1, &bufferB_);
                alCheckError();
            } else {
                alGenBuffers(1, &buffer_);
                alCheckError();
                Upload(buffer_, *stream, stream->GetPCM(), uint32_t(stream->GetPCMSize()));
            }
        }
        stream_.store(stream);
    }
    // The buffer now has its own copy of a short sound, so the decoded block is freed. The stream
    // object stays, because IsReady, IsStereo and GetLength still ask it.
    if (!stream->IsStreamed())
        std::free(stream->TakePCM());
}

// Keeps a stream that is already there, so a repeated load does not decode the file again. The
// sound is registered with the manager whether or not a stream was made, and the result is the
// base class's.
bool SoundAL::onLoad()
{
    SoundManager* manager = GetSoundManager();
    if (!stream_.load() && FileName.Length() > 0 && manager) {
        IAudioStream* stream = manager->LoadStream(FileName.c_str());
        // A file that is missing or does not decode leaves the sound without a stream.
        if (stream && stream->GetPCMSize() == 0) {
            stream->Delete();
            stream = nullptr;
        }
        if (stream)
            TakeStream(stream);
    }
    if (manager)
        manager->RegisterAudioResource(this);
    m_idleTime.store(0.0f);
    return Sound::onLoad();
}

// The order matters. Voices stop first, because OpenAL refuses to delete a buffer that is still
// attached to a source; the sound leaves the streaming list next, so that Refill no longer reads
// the stream when it is deleted.
bool SoundAL::onUnload()
{
    Stop();
    if (SoundManagerAL* manager = SoundManagerAL::Running())
        manager->RemoveStreaming(this);
    registered_.store(false);
    {
        ScopedLock hold(SoundManagerAL::AudioLock());
        DeleteBuffers();
    }
    if (IAudioStream* stream = stream_.exchange(nullptr))
        stream->Delete();
    if (SoundManager* manager = GetSoundManager())
        manager->UnregisterAudioResource(this);
    playing_ = false;
    m_idleTime.store(0.0f);
    return Sound::onUnload();
}

// The caller holds the audio lock. Names are zeroed even when no context is open to delete them
// in, so a second call finds nothing to delete.
void SoundAL::DeleteBuffers()
{
    if (OpenManager()) {
        for (ALuint* buffer : {&buffer_, &bufferA_, &bufferB_}) {
            if (*buffer)
                alDeleteBuffers(1, buffer);
            alCheckError();
        }
    }
    buffer_ = bufferA_ = bufferB_ = 0;
}

// The notify object carries the instance and position through the load, and the loop flag travels
// beside it as 1 or 0. Without a loader the request is dropped.
void SoundAL::QueueLoad(SoundInstance* instance, const Vector3* position, bool loop)
{
    if (ResourceLoader* loader = ResourceLoader::Instance())
        loader->Load(this, new ISoundNotify(this, instance, position), loop ? 1u : 0u);
}

bool SoundAL::IsStereo() const
{
    IAudioStream* stream = stream_.load();
    return stream && (stream->GetFormat() & IAudioStream::FORMAT_STEREO);
}

void SoundAL::ApplyStartValues(SoundManagerAL& manager, uint32_t voice, float gain)
{
    // A Speed of 0 is replaced by 1 in the member itself, so later pitch changes start from 1 too.
    if (Speed == 0.0f)
        Speed = 1.0f;
    manager.SetFloat(voice, AL_GAIN, gain);
    // The two factors multiply: a time factor of 0.5 with a Speed of 1.5 gives a pitch of 0.75.
    manager.SetFloat(voice, AL_PITCH, TimeFactor() * Speed);
    manager.SetFloat(voice, AL_ROLLOFF_FACTOR, manager.RolloffFactor);
}

// Returns the bytes placed in the staging block, less than a full block when a stream ends without
// looping. If the block held 100 bytes, a looping stream of 50 with 30 left would fill it as 30,
// then 50, then 20.
uint32_t SoundAL::ReadStream(IAudioStream& stream, bool loop)
{
    uint8_t* block = SoundManagerAL::StagingBlock();
    uint32_t filled = stream.Read(SoundManagerAL::kStagingBytes, block);
    // A looping stream goes on from its start within the same buffer, so the loop has no gap.
    while (loop && filled < SoundManagerAL::kStagingBytes && stream.AtEnd()) {
        stream.Seek(0);
        const uint32_t more = stream.Read(SoundManagerAL::kStagingBytes - filled, block + filled);
        // A stream that gives nothing even from its start would otherwise keep this loop running
        // forever.
        if (more == 0)
            break;
        filled += more;
    }
    return filled;
}

// Starts from the beginning of the stream with both buffers filled before the voice plays. Returns
// 0, with streamVoice_ also 0, when the manager has no voice to give.
uint32_t SoundAL::StartStream(SoundManagerAL& manager, bool loop)
{
    IAudioStream* stream = stream_.load();
    streamVoice_ = manager.AllocVoice(SoundManagerAL::kStreamPriority);
    if (!streamVoice_)
        return 0;
    // OpenAL never reports the buffers of a looping source as processed, so Refill would find
    // nothing to replace. The loop is made in ReadStream instead, from looping_.
    manager.SetInteger(streamVoice_, AL_LOOPING, AL_FALSE);
    looping_ = loop;
    stream->Seek(0);
    // A is filled and queued ahead of B; Refill relies on bufferA_ being the front of the queue.
    for (ALuint buffer : {bufferA_, bufferB_}) {
        const uint32_t size = ReadStream(*stream, loop);
        Upload(buffer, *stream, SoundManagerAL::StagingBlock(), size);
    }
    const ALuint both[2] = {bufferA_, bufferB_};
    manager.QueueBuffers(streamVoice_, 2, both);
    manager.PlayVoice(streamVoice_);
    playing_ = true;
    return streamVoice_;
}

// Takes one of three ways: a buffered sound gets a new voice for each play, so copies can overlap;
// a paused stream resumes on the voice it kept; any other stream starts afresh. The caller holds
// the audio lock.
uint32_t SoundAL::StartVoice(SoundManagerAL& manager, bool loop)
{
    uint32_t voice = 0;
    if (!IsStreamed()) {
        voice = manager.AllocVoice(Priority);
        if (voice) {
            manager.SetInteger(voice, AL_BUFFER, ALint(buffer_));
            manager.SetInteger(voice, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
            manager.PlayVoice(voice);
            voices_.push_back(voice);
            playing_ = true;
        }
    } else if (paused_) {
        // Resuming neither seeks nor looks at the loop argument: looping_ keeps the value from the
        // fresh start.
        paused_ = false;
        manager.PlayVoice(streamVoice_);
        voice = streamVoice_;
    } else {
        voice = StartStream(manager, loop);
    }
    if (voice) {
        const float gain = SoundGain();
        ApplyStartValues(manager, voice, gain);
        // Distance cannot lower a voice started beside the listener.
        manager.SetFloat(voice, AL_MIN_GAIN, gain);
    }
    return voice;
}

uint32_t SoundAL::StartPlay(bool loop)
{
    uint32_t voice = 0;
    bool newStream = false;
    {
        ScopedLock hold(SoundManagerAL::AudioLock());
        SoundManagerAL* manager = OpenManager();
        // A streamed sound has one voice only.
        if (!manager || (IsStreamed() && playing_ && !paused_))
            return 0;
        // Read before StartVoice, which clears paused_. A resumed stream must not count as new,
        // since it was registered at its first start.
        newStream = IsStreamed() && !paused_;
        voice = StartVoice(*manager, loop);
    }
    // Registered outside the audio lock: the streaming thread takes its list's lock first.
    if (newStream && voice) {
        SoundManagerAL::Running()->RegisterStreaming(this);
        registered_.store(true);
    }
    m_idleTime.store(0.0f);
    return voice;
}

// Starts like a plain play and then undoes the minimum gain set by StartVoice, which would keep
// distance from lowering the voice. The position therefore has to come after StartPlay.
uint32_t SoundAL::StartPlay3D(const Vector3& position, bool loop)
{
    const uint32_t voice = StartPlay(loop);
    ScopedLock hold(SoundManagerAL::AudioLock());
    SoundManagerAL* manager = OpenManager();
    if (voice && manager) {
        manager->SetPosition(voice, position);
        manager->SetFloat(voice, AL_MIN_GAIN, 0.0f);  // distance attenuation applies
    }
    return voice;
}

void SoundAL::Play(bool loop)
{
    if (!IsReady())
        QueueLoad(nullptr, nullptr, loop);
    else
        StartPlay(loop);
}

void SoundAL::Play3D(const Vector3& position, bool loop)
{
    if (!IsReady())
        QueueLoad(nullptr, &position, loop);
    else
        StartPlay3D(position, loop);
}

// Resumes a paused instance on the voice it holds; otherwise any voice it has is stopped first, so
// that an instance never drives two. A request on an unloaded sound is queued without a position,
// as the instance supplies its own.
void SoundAL::PlayInstance(SoundInstance* instance, bool loop)
{
    SoundInstanceAL* target = AsAL(instance);
    if (!target)
        return;
    if (!IsReady()) {
        QueueLoad(instance, nullptr, loop);
        return;
    }
    m_idleTime.store(0.0f);
    if (target->voice) {
        if (target->paused) {
            ScopedLock hold(SoundManagerAL::AudioLock());
            if (SoundManagerAL* manager = OpenManager())
                manager->PlayVoice(target->voice);
            target->paused = false;
            return;
        }
        StopInstance(instance, 0.0f);
    }
    // A stereo sound is never positioned.
    const uint32_t voice = IsStereo() ? StartPlay(loop) : StartPlay3D(target->WorldPosition(), loop);
    if (!voice)
        return;
    ScopedLock hold(SoundManagerAL::AudioLock());
    target->voice = voice;
    // StartVoice applied the sound's gain; this second pass replaces it with the gain of the
    // instance.
    if (SoundManagerAL* manager = OpenManager())
        ApplyStartValues(*manager, voice, target->InstanceGain());
}

void SoundAL::StopStream(SoundManagerAL& manager)
{
    // OpenAL unqueues processed buffers only, and stopping a source marks its whole queue as
    // processed. Unqueued first, the buffers could still be pending and would stay attached.
    manager.StopVoice(streamVoice_);
    ALuint buffers[2] = {};
    manager.UnqueueBuffers(streamVoice_, 2, buffers);
    manager.FreeVoices(1, &streamVoice_);
    streamVoice_ = 0;
    paused_ = false;
    if (IAudioStream* stream = stream_.load())
        stream->Seek(0);
}

// When the manager refuses, registered_ stays true and a later Update tries again. Called with the
// audio lock released.
void SoundAL::TryUnregister()
{
    SoundManagerAL* manager = SoundManagerAL::Running();
    if (registered_.load() && manager)
        registered_.store(!manager->UnregisterStreaming(this));
}

void SoundAL::Stop()
{
    // A sound that has stopped playing may still be waiting to leave the streaming list, so both
    // flags must be clear before there is nothing to do.
    if (!playing_ && !registered_.load())
        return;
    {
        ScopedLock hold(SoundManagerAL::AudioLock());
        if (SoundManagerAL* manager = OpenManager()) {
            if (IsStreamed()) {
                if (streamVoice_)
                    StopStream(*manager);
            } else {
                for (uint32_t voice : voices_)
                    manager->StopVoice(voice);
                manager->FreeVoices(uint32_t(voices_.size()), voices_.data());
            }
        }
        // The numbers are forgotten even without an open context. The next Update finds no voice
        // left and clears playing_.
        voices_.clear();
        streamVoice_ = 0;
    }
    TryUnregister();
    // Works on a copy of the instance list and releases each entry after use, so the list's lock
    // is not held through the loop.
    for (ResourceInstance* instance : CopyCreatedInstances()) {
        if (SoundInstanceAL* target = AsAL(dynamic_cast<SoundInstance*>(instance)))
            target->voice = 0;
        instance->Release();
    }
}

// The voice is kept and playing_ stays true, so Update does not take the sound for finished;
// Refill leaves the queue alone until paused_ is cleared.
void SoundAL::Pause()
{
    ScopedLock hold(SoundManagerAL::AudioLock());
    SoundManagerAL* manager = OpenManager();
    if (!manager || !IsStreamed() || !playing_ || !streamVoice_)
        return;
    manager->StopVoice(streamVoice_);
    paused_ = true;
}

void SoundAL::PauseInstance(SoundInstance* instance)
{
    SoundInstanceAL* target = AsAL(instance);
    if (!target || !playing_ || !target->voice)
        return;
    ScopedLock hold(SoundManagerAL::AudioLock());
    if (SoundManagerAL* manager = OpenManager())
        manager->StopVoice(target->voice);
    target->paused = true;
}

// A streamed sound has a single voice, so stopping one instance stops the whole sound. A buffered
// sound gives up just the instance's voice, and the others play on. The fade time is not used.
void SoundAL::StopInstance(SoundInstance* instance, float)
{
    SoundInstanceAL* target = AsAL(instance);
    if (!target || !playing_)
        return;
    if (IsStreamed()) {
        Stop();
        target->voice = 0;
        return;
    }
    ScopedLock hold(SoundManagerAL::AudioLock());
    // A number missing from the list is no longer a voice of this sound and must not be stopped
    // here.
    if (!target->voice || !Contains(voices_, target->voice))
        return;
    const uint32_t voice = target->voice;
    target->voice = 0;
    if (SoundManagerAL* manager = OpenManager()) {
        manager->StopVoice(voice);
        manager->FreeVoices(1, &voice);
    }
    EraseFirst(voices_, voice);
}

void SoundAL::ApplySpeed()
{
    if (Speed == 0.0f)
        Speed = 1.0f;
    ScopedLock hold(SoundManagerAL::AudioLock());
    SoundManagerAL* manager = OpenManager();
    if (!manager)
        return;
    // Uses the factor the manager last applied, where a starting voice asks the application
    // directly.
    const float pitch = manager->GetAppliedTimeFactor() * Speed;
    for (uint32_t voice : voices_)
        manager->SetFloat(voice, AL_PITCH, pitch);
    if (streamVoice_)
        manager->SetFloat(streamVoice_, AL_PITCH, pitch);
}

// Reaches voices already playing; new ones receive the factor in ApplyStartValues.
void SoundAL::ApplyRolloff()
{
    ScopedLock hold(SoundManagerAL::AudioLock());
    SoundManagerAL* manager = OpenManager();
    if (!manager)
        return;
    for (uint32_t voice : voices_)
        manager->SetFloat(voice, AL_ROLLOFF_FACTOR, manager->RolloffFactor);
    if (streamVoice_)
        manager->SetFloat(streamVoice_, AL_ROLLOFF_FACTOR, manager->RolloffFactor);
}

// Instances set their own gain first, and their voices are collected so that the plain sound gain
// below does not overwrite them.
void SoundAL::ApplyVolume()
{
    std::vector<uint32_t> instanceVoices;
    if (m_instanceLock.TryLock(1)) {
        for (ResourceInstance* instance : m_createdInstances) {
            SoundInstanceAL* target = AsAL(dynamic_cast<SoundInstance*>(instance));
            if (!target)
                continue;
            target->ApplyVolume();
            if (target->voice)
                instanceVoices.push_back(target->voice);
        }
        m_instanceLock.Unlock();
    }
    ScopedLock hold(SoundManagerAL::AudioLock());
    SoundManagerAL* manager = OpenManager();
    if (!manager)
        return;
    const float gain = SoundGain();
    for (uint32_t voice : voices_)
        if (!Contains(instanceVoices, voice))
            manager->SetFloat(voice, AL_GAIN, gain);
    // OpenAL clamps the attenuated gain between minimum and maximum. With all three equal,
    // distance cannot change the volume of a stream.
    if (streamVoice_) {
        manager->SetFloat(streamVoice_, AL_MIN_GAIN, gain);
        manager->SetFloat(streamVoice_, AL_GAIN, gain);
        manager->SetFloat(streamVoice_, AL_MAX_GAIN, gain);
    }
}

float SoundAL::GetLength()
{
    IAudioStream* stream = stream_.load();
    if (!stream || stream->GetRate() == 0)
        return 0.0f;
    const uint16_t format = stream->GetFormat();
    const double channels = (format & IAudioStream::FORMAT_STEREO) ? 2.0 : 1.0;
    const double bytes = (format & IAudioStream::FORMAT_16BIT) ? 2.0 : 1.0;
    // Bytes divided by bytes per second: 176400 bytes of 16-bit stereo at 44100 Hz are 44100 * 2 *
    // 2 per second, so 1 second.
    return float(double(stream->GetPCMSize()) / (double(stream->GetRate()) * channels * bytes));
}

void SoundAL::Refill()
{
    ScopedLock hold(SoundManagerAL::AudioLock());
    IAudioStream* stream = stream_.load();
    SoundManagerAL* manager = OpenManager();
    if (!stream || !streamVoice_ || !manager)
        return;
    // Comes before the pause test, so a paused stream does not grow idle either.
    m_idleTime.store(0.0f);
    if (paused_)
        return;
    // Both buffers played when the refills came too late (a loaded machine): OpenAL stopped the
    // source, and both are filled again before it plays on.
    const ALint processed = std::min(manager->GetInteger(streamVoice_, AL_BUFFERS_PROCESSED), ALint(2));
    bool queued = false;
    for (ALint i = 0; i < processed; ++i) {
        ALuint played = 0;
        manager->UnqueueBuffers(streamVoice_, 1, &played);
        // Keeps bufferA_ at the front of the queue and bufferB_ as the one to fill. With A = 5 and
        // B = 6, buffer 5 plays out first; the swap makes A = 6 and B = 5, and 5 is queued again
        // behind 6.
        std::swap(bufferA_, bufferB_);
        if (looping_ && stream->AtEnd())
            stream->Seek(0);
        const uint32_t size = ReadStream(*stream, looping_);
        // A stream that ended without looping adds nothing more, and the source runs out by
        // itself.
        if (size == 0)
            break;
        Upload(bufferB_, *stream, SoundManagerAL::StagingBlock(), size);
        manager->QueueBuffers(streamVoice_, 1, &bufferB_);
        queued = true;
    }
    // Restarts only after new data was queued, so a stream that has ended is not set playing
    // again.
    if (queued && manager->GetInteger(streamVoice_, AL_SOURCE_STATE) == AL_STOPPED)
        manager->PlayVoice(streamVoice_);
}

void SoundAL::Update()
{
    if (playing_) {
        // The load request takes the loader's lock: asked for outside the audio lock.
        if (GetLoadingState() == LS_NONE)
            Load();
        m_idleTime.store(0.0f);
        {
            ScopedLock hold(SoundManagerAL::AudioLock());
            if (SoundManagerAL* manager = OpenManager()) {
                // Collected first and erased afterwards, because erasing from voices_ inside the
                // loop over it would invalidate the iteration.
                std::vector<uint32_t> finished;
                for (uint32_t voice : voices_)
                    if (manager->GetInteger(voice, AL_SOURCE_STATE) == AL_STOPPED)
                        finished.push_back(voice);
                manager->FreeVoices(uint32_t(finished.size()), finished.data());
                for (uint32_t voice : finished)
                    EraseFirst(voices_, voice);
                FollowInstances(*manager);
            }
            // A buffered sound plays while it has voices on the list, a streamed one for as long
            // as it holds its stream voice, paused or not.
            playing_ = !voices_.empty() || streamVoice_ != 0;
        }
        if (!playing_ && IsStreamed())
            TryUnregister();
    } else if (registered_.load()) {
        TryUnregister();
    }
    Sound::Update();
}

// The instance lock is merely tried, since ApplyVolume takes it before the audio lock and this
// runs in the opposite order; waiting here could deadlock. When it is busy, the voices keep their
// positions until a later Update.
void SoundAL::FollowInstances(SoundManagerAL& manager)
{
    if (!m_instanceLock.TryLock(1))
        return;
    const bool mono = !IsStereo();
    for (ResourceInstance* instance : m_createdInstances) {
        SoundInstanceAL* target = AsAL(dynamic_cast<SoundInstance*>(instance));
        if (!target || !target->voice)
            continue;
        // An instance that plays a streamed sound holds the stream voice, which is off the list.
        if (!Contains(voices_, target->voice) && target->voice != streamVoice_) {
            manager.FreeVoices(1, &target->voice);
            target->voice = 0;
        } else if (mono) {
            manager.SetPosition(target->voice, target->WorldPosition());
        }
    }
    m_instanceLock.Unlock();
}

Vector3 SoundInstanceAL::WorldPosition() const
{
    Matrix4 world;
    GetWorldMatrix(world);
    // The translation sits in the fourth row of the matrix.
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

void SoundInstanceAL::Update()
{
    // The base step comes first, so that the position read below is the one it leaves behind.
    SoundInstance::Update();
    Sound* sound = GetSound();
    auto* master = dynamic_cast<SoundAL*>(sound);
    if (!voice || !master || !master->IsReady() || master->IsStereo())
        return;
    ScopedLock hold(SoundManagerAL::AudioLock());
    if (SoundManagerAL* manager = OpenManager())
        manager->SetPosition(voice, WorldPosition());
}

// Also called from SoundAL::ApplyVolume with the instance lock held; the audio lock is taken
// inside it.
void SoundInstanceAL::ApplyVolume()
{
    ScopedLock hold(SoundManagerAL::AudioLock());
    SoundManagerAL* manager = OpenManager();
    if (voice && manager)
        manager->SetFloat(voice, AL_GAIN, InstanceGain());
}

} // namespace Tessaly
