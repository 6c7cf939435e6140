/*
 * Plays sounds and their placed instances through the audio layer's device. A sound owns one
 * decoded object and the list of voices playing it, while an instance remembers a single voice
 * that is also on that list. A play request either starts a voice through StartVoice or, if the
 * sound is not ready, goes to the loader with a notify object that repeats it later. Update then
 * drops voices that have ended and moves the rest with their instances. The voice list changes
 * only under the sound lock, which is not held while a file is opened or the loader is asked.
 */
#include "engine/audio/SoundPA.h"

#include "engine/audio/paudio/Device.h"
#include "engine/audio/paudio/Sound.h"
#include "engine/audio/SoundManagerPA.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <algorithm>

namespace Tessaly {
namespace {

PAudio::IDevice* Device()
{
    SoundManagerPA* manager = SoundManagerPA::Running();
    return manager ? manager->GetDevice() : nullptr;
}

// Leaves the list alone when the voice is not on it.
void EraseFirst(std::vector<int32_t>& voices, int32_t voice)
{
    auto at = std::find(voices.begin(), voices.end(), voice);
    if (at != voices.end())
        voices.erase(at);
}

SoundInstancePA* AsPA(SoundInstance* instance)
{
    return dynamic_cast<SoundInstancePA*>(instance);
}

} // namespace

SoundPA::~SoundPA()
{
    DeleteDecoded();
}

void SoundPA::DeleteDecoded()
{
    // The pointer is swapped out before the delete, so a second caller gets null and the object is
    // deleted once.
    delete decoded_.exchange(nullptr);
}

bool SoundPA::IsReady() const
{
    return GetLoadingState() != LS_NONE && decoded_.load() != nullptr;
}

std::vector<int32_t> SoundPA::GetVoices()
{
    ScopedLock hold(SoundManagerPA::SoundLock());
    return voices_;
}

// The time factor scales Speed: factor 0.5 with Speed 2 gives pitch 1. A factor of 0 gives 0,
// which ApplyPitch turns into a pause.
float SoundPA::Pitch() const
{
    SoundManagerPA* manager = SoundManagerPA::Running();
    return (manager ? manager->GetAppliedTimeFactor() : 1.0f) * Speed;
}

// Pitch 0 stands for a halted voice: the voice is paused, and a later pitch above 0 resumes it
// unless paused_ is set.
void SoundPA::ApplyPitch(PAudio::IDevice* device, int32_t voice, float pitch)
{
    if (pitch > 0.0f && device->IsPaused(voice) && !paused_)
        device->Pause(voice, false);
    device->SetPitch(voice, pitch);
    if (pitch == 0.0f)
        device->Pause(voice, true);
}

// A decoded sound that already exists is kept. With an empty file name none is made, so IsReady
// stays false. StartVoice opens the file if it is not open yet.
bool SoundPA::onLoad()
{
    if (!decoded_.load() && FileName.Length() > 0)
        decoded_.store(new PAudio::Sound(FileName.c_str()));
    if (SoundManager* manager = GetSoundManager())
        manager->RegisterAudioResource(this);
    return Sound::onLoad();
}

bool SoundPA::onUnload()
{
    // The voices stop before the decoded sound they play from is deleted.
    Stop();
    DeleteDecoded();
    if (SoundManager* manager = GetSoundManager())
        manager->UnregisterAudioResource(this);
    playing_ = false;
    return Sound::onUnload();
}

void SoundPA::QueueLoad(SoundInstance* instance, const Vector3* position, bool loop)
{
    ResourceLoader* loader = ResourceLoader::Instance();
    if (!loader)
        return;
    // The notify object deletes itself in Notify, and the loop flag travels as the number 1 or 0.
    loader->Load(this, new ISoundNotify(this, instance, position), loop ? 1u : 0u);
}

// Returns the new voice, or -1 without a device, a decoded sound or a file that opens. A position
// selects a 3D voice with the manager's roll-off factor; null selects a plain one.
int32_t SoundPA::StartVoice(const Vector3* position, bool loop)
{
    PAudio::IDevice* device = Device();
    PAudio::Sound* decoded = decoded_.load();
    if (!device || !decoded)
        return -1;
    // The file opens through the file system, whose lock is taken before the loader's; opening it
    // under the sound lock would order the two locks both ways. A closed sound is not streaming, so
    // no other thread uses it meanwhile.
    if (!decoded->IsOpen() && !decoded->Open())
        return -1;
    ScopedLock hold(SoundManagerPA::SoundLock());
    int32_t voice = -1;
    if (position) {
        const float where[3] = {position->x, position->y, position->z};
        SoundManager* manager = GetSoundManager();
        voice = device->Play3D(decoded, where, manager ? manager->RolloffFactor : 1.0f);
    } else {
        voice = device->Play(decoded);
    }
    device->SetLooping(voice, loop);
    if (voice != -1) {
        // Speed 0 is taken as 1; otherwise the pitch would be 0 and the voice would start paused.
        if (Speed == 0.0f)
            Speed = 1.0f;
        device->SetGain(voice, SoundGain());
        ApplyPitch(device, voice, Pitch());
        voices_.push_back(voice);
        playing_ = true;
    }
    return voice;
}

void SoundPA::Play(bool loop)
{
    if (!IsReady()) {
        QueueLoad(nullptr, nullptr, loop);
        return;
    }
    StartVoice(nullptr, loop);
    m_idleTime.store(0.0f);
}

void SoundPA::Play3D(const Vector3& position, bool loop)
{
    if (!IsReady()) {
        QueueLoad(nullptr, &position, loop);
        return;
    }
    StartVoice(&position, loop);
    m_idleTime.store(0.0f);
}

// There are three cases. A paused instance resumes its voice and returns, a playing one is stopped
// and started again, and one without a voice simply starts.
void SoundPA::PlayInstance(SoundInstance* instance, bool loop)
{
    SoundInstancePA* target = AsPA(instance);
    if (!target)
        return;
    if (!IsReady()) {
        QueueLoad(instance, nullptr, loop);
        return;
    }
    m_idleTime.store(0.0f);
    PAudio::IDevice* device = Device();
    if (target->voice != -1) {
        if (target->paused) {
            if (device)
                device->Pause(target->voice, false);
            target->paused = false;
            return;
        }
        StopInstance(instance, 0.0f);
    }
    const Vector3 position = target->WorldPosition();
    const int32_t voice = StartVoice(&position, loop);
    if (voice == -1)
        return;
    target->voice = voice;
    // StartVoice has set the sound's gain, which the instance's own gain now replaces. The device
    // needs no test here, because StartVoice returns -1 without one.
    ScopedLock hold(SoundManagerPA::SoundLock());
    device->SetGain(voice, target->InstanceGain());
}

void SoundPA::Stop()
{
    PAudio::IDevice* device = Device();
    {
        // The sound lock covers only the voices and is released before the instances are visited.
        // A sound with nothing playing returns early.
        ScopedLock hold(SoundManagerPA::SoundLock());
        if (!playing_ && voices_.empty())
            return;
        if (device)
            for (int32_t voice : voices_)
                device->StopVoice(voice);
        voices_.clear();
    }
    // Clearing the voice makes each instance start afresh at its next play. Every entry of the
    // copied list is released after use.
    for (ResourceInstance* instance : CopyCreatedInstances()) {
        if (SoundInstancePA* target = AsPA(dynamic_cast<SoundInstance*>(instance)))
            target->voice = -1;
        instance->Release();
    }
    playing_ = false;
}

void SoundPA::Pause()
{
    if (playing_)
        paused_ = true;
}

void SoundPA::PauseInstance(SoundInstance* instance)
{
    SoundInstancePA* target = AsPA(instance);
    if (!target || target->voice == -1)
        return;
    if (PAudio::IDevice* device = Device())
        device->Pause(target->voice, true);
    // PlayInstance reads this flag to resume the voice instead of restarting it.
    target->paused = true;
}

void SoundPA::StopInstance(SoundInstance* instance, float)
{
    SoundInstancePA* target = AsPA(instance);
    if (!target || target->voice == -1)
        return;
    // The voice leaves the list and the instance under the same lock that stops it. The fade is
    // not used.
    ScopedLock hold(SoundManagerPA::SoundLock());
    EraseFirst(voices_, target->voice);
    if (PAudio::IDevice* device = Device())
        device->StopVoice(target->voice);
    target->voice = -1;
}

void SoundPA::ApplySpeed()
{
    if (Speed == 0.0f)
        Speed = 1.0f;
    PAudio::IDevice* device = Device();
    if (!device)
        return;
    // Worked out once, since all voices of a sound share the same time factor and Speed.
    const float pitch = Pitch();
    ScopedLock hold(SoundManagerPA::SoundLock());
    for (int32_t voice : voices_)
        if (voice != -1)
            ApplyPitch(device, voice, pitch);
}

void SoundPA::ApplyRolloff()
{
    PAudio::IDevice* device = Device();
    SoundManager* manager = GetSoundManager();
    if (!device || !manager)
        return;
    ScopedLock hold(SoundManagerPA::SoundLock());
    for (int32_t voice : voices_)
        device->SetRolloff(voice, manager->RolloffFactor);
}

// Lets each instance set its own gain and collects the voices concerned. It does not wait for the
// instance lock: when that is busy it returns false and adds nothing.
bool SoundPA::ApplyInstanceVolumes(std::vector<int32_t>& voices)
{
    if (!m_instanceLock.TryLock(0))
        return false;
    for (ResourceInstance* instance : m_createdInstances) {
        SoundInstancePA* target = AsPA(dynamic_cast<SoundInstance*>(instance));
        if (!target)
            continue;
        target->ApplyVolume();
        if (target->voice != -1)
            voices.push_back(target->voice);
    }
    m_instanceLock.Unlock();
    return true;
}

void SoundPA::ApplyVolume()
{
    std::vector<int32_t> instanceVoices;
    ApplyInstanceVolumes(instanceVoices);
    PAudio::IDevice* device = Device();
    if (!device)
        return;
    const float gain = SoundGain();
    ScopedLock hold(SoundManagerPA::SoundLock());
    // Voices that belong to instances keep the gain just set for them. With voices 3, 5 and 8 and
    // an instance on 5, only 3 and 8 get the sound's gain.
    for (int32_t voice : voices_)
        if (std::find(instanceVoices.begin(), instanceVoices.end(), voice) == instanceVoices.end())
            device->SetGain(voice, gain);
}

float SoundPA::GetLength()
{
    // Opens the file when needed: outside the sound lock, as StartVoice.
    PAudio::Sound* decoded = decoded_.load();
    return decoded ? decoded->GetDuration() : 0.0f;
}

void SoundPA::Update()
{
    PAudio::IDevice* device = Device();
    // Read before ended voices are removed, so a sound whose last voice ends in this step counts
    // as playing until the next one.
    playing_ = decoded_.load() && !voices_.empty();
    if (playing_) {
        // The load request takes the loader's lock, which the loader holds while it unloads
        // sounds (and so takes the sound lock): it is asked for outside the sound lock.
        if (GetLoadingState() == LS_NONE)
            Load();
        ScopedLock hold(SoundManagerPA::SoundLock());
        m_idleTime.store(0.0f);
        // Ended voices are gathered first, because erasing from the list while walking it would
        // invalidate the loop. Without a device every voice counts as ended.
        std::vector<int32_t> finished;
        for (int32_t voice : voices_)
            if (voice == -1 || !device || !device->IsActive(voice))
                finished.push_back(voice);
        for (int32_t voice : finished)
            EraseFirst(voices_, voice);
        // Tried without waiting, because the sound lock is held: waiting could deadlock with a
        // thread that has the instance lock and wants the sound lock. When it is busy, the
        // instances are left for a later update.
        if (m_instanceLock.TryLock(0)) {
            for (ResourceInstance* instance : m_createdInstances) {
                SoundInstancePA* target = AsPA(dynamic_cast<SoundInstance*>(instance));
                if (!target || target->voice == -1)
                    continue;
                // An instance whose voice is no longer listed forgets it; otherwise the voice
                // follows the instance's place in the world.
                if (std::find(voices_.begin(), voices_.end(), target->voice) == voices_.end()) {
                    target->voice = -1;
                } else if (device) {
                    const Vector3 at = target->WorldPosition();
                    const float where[3] = {at.x, at.y, at.z};
                    device->SetPosition(target->voice, where);
                }
            }
            m_instanceLock.Unlock();
        }
    }
    Sound::Update();
}

// Row 3 of the world matrix holds the translation.
Vector3 SoundInstancePA::WorldPosition() const
{
    Matrix4 world;
    GetWorldMatrix(world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

void SoundInstancePA::Update()
{
    SoundInstance::Update();
    if (voice == -1)
        return;
    SoundManagerPA* manager = SoundManagerPA::Running();
    if (PAudio::IDevice* device = manager ? manager->GetDevice() : nullptr) {
        const Vector3 at = WorldPosition();
        const float where[3] = {at.x, at.y, at.z};
        device->SetPosition(voice, where);
    }
}

void SoundInstancePA::ApplyVolume()
{
    if (voice == -1)
        return;
    SoundManagerPA* manager = SoundManagerPA::Running();
    if (PAudio::IDevice* device = manager ? manager->GetDevice() : nullptr)
        device->SetGain(voice, InstanceGain());
}

// Holds a reference to the sound and the instance, so both outlive the load. A missing position is
// marked by kNoPosition, and Notify tests only the first coordinate for it. The instance's use
// value is kept for comparison after the load.
ISoundNotify::ISoundNotify(Sound* sound, SoundInstance* instance, const Vector3* position)
    : sound_(sound), instance_(instance)
{
    position_[0] = position ? position->x : kNoPosition;
    position_[1] = position ? position->y : kNoPosition;
    position_[2] = position ? position->z : kNoPosition;
    if (sound_)
        sound_->AddRef();
    if (instance_) {
        instance_->AddRef();
        instanceUse_ = instance_->GetUse();
    }
}

ISoundNotify::~ISoundNotify()
{
    if (instance_)
        instance_->Release();
    if (sound_)
        sound_->Release();
}

void ISoundNotify::Notify(uint32_t data)
{
    const bool loop = data != 0;
    if (sound_ && !sound_->IsDeleted()) {
        if (instance_) {
            // The instance plays only if it is not deleted, its use value has not changed since
            // the request and it still belongs to this sound; otherwise the request is dropped.
            if (!instance_->IsDeleted() && instance_->GetUse() == instanceUse_ && instance_->GetMaster() == sound_)
                sound_->PlayInstance(instance_, loop);
        } else if (position_[0] == kNoPosition) {
            sound_->Play(loop);
        } else {
            sound_->Play3D(Vector3{position_[0], position_[1], position_[2]}, loop);
        }
    }
    // Runs on every path, so the object must come from new and must not be touched after Notify.
    delete this;
}

} // namespace Tessaly
