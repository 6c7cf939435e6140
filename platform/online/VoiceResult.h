// The answers of the online layer's voice calls.
#pragma once

namespace Online {

enum class VoiceResult {
    OK,
    // The codec could not be set up (or not for the asked rate).
    NotInitialized,
    // Not recording, and nothing captured is left to hand out.
    NotRecording,
    // Recording, but no whole frame is ready yet.
    NoData,
    // The caller's buffer cannot take one frame (or the whole decompressed voice); nothing written.
    BufferTooSmall,
    // A frame of the compressed voice runs past its data or is no Opus packet; nothing written.
    DataCorrupted,
};

} // namespace Online
