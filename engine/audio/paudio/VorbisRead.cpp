/*
 * Repeats ov_read, which may return fewer bytes than asked, moving the write position by each
 * result; bytes decoded before an end or an error still count in the return value.
 */
#include "engine/audio/paudio/VorbisRead.h"

#include <vorbis/vorbisfile.h>

namespace PAudio {

uint32_t ReadPcm16(OggVorbis_File* decoder, void* destination, uint32_t count, long& status)
{
    auto* out = static_cast<char*>(destination);
    uint32_t done = 0;
    status = 0;
    while (done < count) {
        int section = 0;
        const long got = ov_read(decoder, out + done, int(count - done), 0, 2, 1, &section);
        if (got <= 0) {
            status = got;
            break;
        }
        done += uint32_t(got);
    }
    return done;
}

} // namespace PAudio
