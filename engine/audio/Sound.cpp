/*
 * Provides the script-facing side of sounds: registered attributes and methods, their callbacks,
 * and the gain computation. Script methods unpack their arguments and forward to virtual functions
 * that a back end overrides. An instance holds no playing logic either: it looks up its master
 * Sound and passes itself along. Attribute setters store the value first and then call the
 * matching Apply function, so that playing voices can follow.
 */
#include "engine/audio/Sound.h"

#include "engine/audio/SoundCategories.h"
#include "engine/audio/SoundManager.h"
#include "engine/runtime/object/TypeRegistry.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Tessaly {
namespace {

float ClampVolume(float value)
{
    return std::min(std::max(value, 0.0f), 1000.0f);
}

// Category 0.5, main 0.8 and product 2 give 0.8, while 1, 1 and 2 are capped to 1. Without a
// manager only the product counts.
float Gain(const SoundManager* manager, int32_t category, float product)
{
    if (!manager)
        return std::min(1.0f, product);
    return std::min(1.0f, manager->CategoryVolume(category) * manager->MainVolume * product);
}

} // namespace

Sound::Sound() = default;

void Sound::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    Declare(key, "FileName", FileName, &Sound::SetFileNameCB);
    Declare(key, "Volume", Volume, &Sound::SetVolumeCB);
    Declare(key, "Speed", Speed, &Sound::SetSpeedCB);
    Declare(key, "Category", Category, &Sound::SetCategoryCB);
    // Declared without a setter, so unlike the four above a change runs no code of this class.
    Declare(key, "Priority", Priority);
    DeclareMethod(key, "Play", "()", "VOID", 0, &Sound::Play_f);
    DeclareMethod(key, "PlayLoop", "()", "VOID", 0, &Sound::PlayLoop_f);
    DeclareMethod(key, "Play3D", "(VECTOR3)", "VOID", 1, &Sound::Play3D_f);
    DeclareMethod(key, "PlayLoop3D", "(VECTOR3)", "VOID", 1, &Sound::PlayLoop3D_f);
    DeclareMethod(key, "Pause", "()", "VOID", 0, &Sound::Pause_f);
    DeclareMethod(key, "Stop", "()", "VOID", 0, &Sound::Stop_f);
}

SoundManager* Sound::GetSoundManager() const
{
    return SoundManager::Instance();
}

float Sound::SoundGain() const
{
    return Gain(GetSoundManager(), Category, Volume);
}

// Voices are stopped between storing the new name and reloading, so that none is still playing the
// old file when Reload runs.
void Sound::SetFileNameCB(const SValue& value, int)
{
    FileName = value.ToString();
    Stop();
    Reload();
}

void Sound::SetVolumeCB(const SValue& value, int)
{
    Volume = ClampVolume(value.ToFloat());
    ApplyVolume();
}

void Sound::SetSpeedCB(const SValue& value, int)
{
    Speed = value.ToFloat();
    ApplySpeed();
}

// Category is one factor of the gain, so the voices need their volume applied again.
void Sound::SetCategoryCB(const SValue& value, int)
{
    Category = value.ToEnum(SoundCategories::Names());
    ApplyVolume();
}

SValue Sound::Play_f(int, SValue*)
{
    Play(false);
    return SValue();
}

SValue Sound::PlayLoop_f(int, SValue*)
{
    Play(true);
    return SValue();
}

// A call without a position is ignored instead of reading past the arguments.
SValue Sound::Play3D_f(int argc, SValue* argv)
{
    if (argc > 0)
        Play3D(argv[0].ToVector3(), false);
    return SValue();
}

SValue Sound::PlayLoop3D_f(int argc, SValue* argv)
{
    if (argc > 0)
        Play3D(argv[0].ToVector3(), true);
    return SValue();
}

SValue Sound::Pause_f(int, SValue*)
{
    Pause();
    return SValue();
}

SValue Sound::Stop_f(int, SValue*)
{
    Stop();
    return SValue();
}

// The base call must come first, since it registers the attributes that are removed next.
void SoundInstance::RegisterMembers(const char* key)
{
    TransformableEntityResourceInstance::RegisterMembers(key);
    if (RegistrationOpen()) {
        RemoveAttribute(key, "Rot");
        RemoveAttribute(key, "Scale");
    }
    Declare(key, "Volume", Volume, &SoundInstance::SetVolumeCB);
    DeclareMethod(key, "Play", "()", "VOID", 0, &SoundInstance::Play_f);
    DeclareMethod(key, "PlayLoop", "()", "VOID", 0, &SoundInstance::PlayLoop_f);
    DeclareMethod(key, "Pause", "()", "VOID", 0, &SoundInstance::Pause_f);
    DeclareMethod(key, "Stop", "(FLOAT)", "VOID", 1, &SoundInstance::Stop_f);
}

// Silences the voice before the base class takes the instance off its entity.
void SoundInstance::onDetach(Entity* entity)
{
    Stop(0.0f);
    TransformableEntityResourceInstance::onDetach(entity);
}

void SoundInstance::UpdateWorldCorners()
{
    Vector3 min;
    Vector3 max;
    GetBoundingBox(min, max);
    // Compares raw bytes, so only bit-identical corners count as a point. Any other box, such as
    // one a derived class supplies, takes the general path.
    if (std::memcmp(&min, &max, sizeof(Vector3)) != 0) {
        TransformableEntityResourceInstance::UpdateWorldCorners();
        return;
    }
    Matrix4::TransformPoint(m_worldMatrix, min, m_worldCorners[0]);
    // The first corner is already transformed; the other seven are copies of it.
    std::fill(std::begin(m_worldCorners) + 1, std::end(m_worldCorners), m_worldCorners[0]);
}

// Null also when the master is some other kind of resource, which is why each caller tests the
// result.
Sound* SoundInstance::GetSound() const
{
    return dynamic_cast<Sound*>(GetMaster());
}

// Both volumes multiply: instance 0.5 and sound 0.8 give 0.4, and with category 1 and main 0.5 the
// gain is 0.2. Without a sound the answer is 0.
float SoundInstance::InstanceGain() const
{
    const Sound* sound = GetSound();
    const SoundManager* manager = SoundManager::Instance();
    if (!sound)
        return 0.0f;
    return Gain(manager, sound->Category, Volume * sound->Volume);
}

// The sound does the work because it owns the voices; the instance is passed to tell it which one
// is meant. Nothing happens without a master.
void SoundInstance::Play(bool loop)
{
    if (Sound* sound = GetSound())
        sound->PlayInstance(this, loop);
}

// Always plays once, and does not pass the instance, so Pause and Stop on this instance do not
// name the voice it starts.
void SoundInstance::PlayAt(const Vector3& position)
{
    if (Sound* sound = GetSound())
        sound->Play3D(position, false);
}

void SoundInstance::Pause()
{
    if (Sound* sound = GetSound())
        sound->PauseInstance(this);
}

void SoundInstance::Stop(float fade)
{
    if (Sound* sound = GetSound())
        sound->StopInstance(this, fade);
}

// Uses the same 0 to 1000 range as the sound's own volume, but changes this instance alone.
void SoundInstance::SetVolumeCB(const SValue& value, int)
{
    Volume = ClampVolume(value.ToFloat());
    ApplyVolume();
}

SValue SoundInstance::Play_f(int, SValue*)
{
    Play(false);
    return SValue();
}

SValue SoundInstance::PlayLoop_f(int, SValue*)
{
    Play(true);
    return SValue();
}

SValue SoundInstance::Pause_f(int, SValue*)
{
    Pause();
    return SValue();
}

// The fade is optional; without an argument it is 0.
SValue SoundInstance::Stop_f(int argc, SValue* argv)
{
    Stop(argc > 0 ? argv[0].ToFloat() : 0.0f);
    return SValue();
}

} // namespace Tessaly
