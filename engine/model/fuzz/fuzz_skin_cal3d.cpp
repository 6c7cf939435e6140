// Feeds arbitrary bytes (up to 64 KiB) as a cal3d file: the first byte picks a skeleton, a mesh or
// an animation (and, for the last two, whether a four-bone skeleton is known); the rest goes
// through the bounded walk and, when it passes, cal3d's loader over a stream bounded by its length.
#include "engine/model/SkinFileCheck.h"

#include <cal3d/cal3d.h>
#include <cal3d/coretrack.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    static const bool modeSet = (CalLoader::setLoadingMode(LOADER_ROTATE_X_AXIS), true);
    (void)modeSet;
    const int kind = data[0] % 3;
    const int32_t bones = (data[0] / 3) % 2 ? 4 : -1;
    using Check = Tessaly::SkinFileCheck;
    const Check::Result result = Check::Check(Check::Kind(kind), data + 1, size - 1, bones);
    if (result.verdict != Check::Verdict::Ok)
        return 0;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        if (kind == 0)
            CalLoader::loadCoreSkeleton(stream);
        else if (kind == 1)
            CalLoader::loadCoreMesh(stream);
        else if (CalCoreAnimationPtr animation = CalLoader::loadCoreAnimation(stream, nullptr)) {
            // cal3d's animation does not free its tracks.
            for (CalCoreTrack* track : animation->getListCoreTrack()) {
                track->destroy();
                delete track;
            }
            animation->getListCoreTrack().clear();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
