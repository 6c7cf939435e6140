// The sound subsystem's rows in the start-up registration tables: the abstract sound manager
// always, the stream decoders and the direct OpenAL manager unless sound is off ("-nosound"), and
// the game's own back end over the audio layer (also left out with "-nosound").
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddAudioRegistrations(StartupRegistration& registration);

} // namespace Tessaly
