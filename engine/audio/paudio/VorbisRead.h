// The decode loop the audio layer and the stream decoder share: little-endian signed 16-bit PCM
// from vorbisfile until the request is full, the stream ends or the decoder reports an error.
#pragma once
#include <cstdint>

struct OggVorbis_File;

namespace PAudio {

// Bytes decoded into `destination` (at most `count`). `status` gets 0 when the request was filled
// or the stream ended, else the negative vorbisfile code that stopped the loop.
uint32_t ReadPcm16(OggVorbis_File* decoder, void* destination, uint32_t count, long& status);

} // namespace PAudio
