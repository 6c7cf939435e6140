/*
 * Adds five rows to the start-up registration, four in the optional group and one in the game
 * group. Each row pairs a slot with the function that registers one class. The two decoder rows
 * also carry SoundManager's type key, as the decoders are child plug-ins of that manager.
 */
#include "engine/audio/AudioRegistrations.h"

#include "engine/audio/IAudioStream.h"
#include "engine/audio/SoundManagerAL.h"
#include "engine/audio/SoundManagerPA.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddAudioRegistrations(StartupRegistration& registration)
{
    const char* manager = SoundManager::StaticTypeKey();
    const uint32_t sound = OptionalBit::Sound;
    // The one row without the Sound bit, so the abstract manager, whose key the decoder rows name,
    // does not depend on that option.
    registration.Add({RegistrationGroup::Optional, OptionalSlot::SoundManager, nullptr, &RegisterClass<SoundManager>});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::SoundManagerAL, manager,
                      &RegisterClass<IAudioStreamWAV>, sound});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::SoundManagerAL, manager,
                      &RegisterClass<IAudioStreamOGG>, sound});
    // Shares its slot with the two decoders but passes no key.
    registration.Add({RegistrationGroup::Optional, OptionalSlot::SoundManagerAL, nullptr,
                      &RegisterClass<SoundManagerAL>, sound});
    registration.Add({RegistrationGroup::Game, GameSlot::SoundManagerPA, nullptr, &RegisterClass<SoundManagerPA>,
                      sound});
}

} // namespace Tessaly
