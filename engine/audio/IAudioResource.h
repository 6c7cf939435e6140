// What the sound manager calls to re-apply volumes: every loaded sound registers itself with its
// manager, and a sound lets its instances apply their own.
#pragma once

namespace Tessaly {

class IAudioResource {
public:
    virtual ~IAudioResource() = default;
    // Recomputes and applies the gain of every voice this object owns.
    virtual void ApplyVolume() = 0;
};

} // namespace Tessaly
