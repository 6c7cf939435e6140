// The sound library's own messages: without a sound card, ALSA writes a dozen "ALSA lib ..." lines to
// standard error while OpenAL Soft probes its devices. Routed here, they become debug-level log
// lines, so that a user without a card sees the one error line the audio layer writes.
#pragma once

namespace PAudio {

// Installs ALSA's error handler that writes its messages to the log at debug level; idempotent.
void RouteAlsaMessages();

} // namespace PAudio
