/*
 * Routes the opening of the sound device through one atomic, replaceable function pointer.
 */
#include "engine/audio/AudioOutput.h"

#include <atomic>

namespace Tessaly {
namespace {

std::atomic<AudioOutputOpener> opener{nullptr};

} // namespace

void SetAudioOutputOpener(AudioOutputOpener given)
{
    opener.store(given);
}

// The attributes are nulled first, so the default device reports none and an opener need only
// write them when it has some.
ALCdevice* OpenAudioOutput(const ALCint** attributes)
{
    *attributes = nullptr;
    const AudioOutputOpener open = opener.load();
    return open ? open(attributes) : alcOpenDevice(nullptr);
}

} // namespace Tessaly
