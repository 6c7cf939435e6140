// Feeds arbitrary text to the camera path reader (a heap copy of exactly that size, so that an
// over-read is caught): a refused text leaves the path as it was; an accepted one with frames has a
// positive duration, and evaluating it at any time (before, inside, after) reads no frame that
// is not there.
#include "game/world/CameraPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> copy(new char[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(copy.get(), data, size);
    CameraPath path;
    if (!CameraPath::ReadCameraPath(path, std::string_view(copy.get(), size))) {
        if (!path.frames.empty() || !path.actions.empty() || path.duration != 0.0f)
            std::abort();
        return 0;
    }
    if (!path.frames.empty() && !(path.duration > 0.0f))
        std::abort();
    for (float t : {-1.0f, 0.0f, 0.37f * path.duration, path.duration, 2.0f * path.duration + 1.0f})
        (void)CameraPath::Evaluate(path, t);
    return 0;
}
