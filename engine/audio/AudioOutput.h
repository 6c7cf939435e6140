// Where the sound back ends open their OpenAL output: the system's default device, unless a test
// has handed over an opener of its own (OpenAL Soft's loopback device, which mixes only when the
// test renders, so that the test decides when sound time passes).
#pragma once
#include <AL/alc.h>

namespace Tessaly {

// Answers the device and the attributes of its context (null for none).
using AudioOutputOpener = ALCdevice* (*)(const ALCint** attributes);

// Read at each open; null gives back the default device.
void SetAudioOutputOpener(AudioOutputOpener opener);

// Opens the output and sets the attributes its context takes; null when no device opens.
ALCdevice* OpenAudioOutput(const ALCint** attributes);

} // namespace Tessaly
