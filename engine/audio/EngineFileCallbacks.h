// The audio layer's file functions over the engine's file system: sound files come from packs or
// loose files like every other data file, each read whole into memory when it opens. Seeks beyond
// the file, or offsets that do not fit the file's 32-bit positions, answer -1.
#pragma once
#include "engine/audio/paudio/FileCallbacks.h"

namespace Tessaly {

PAudio::FileCallbacks EngineFileCallbacks();

} // namespace Tessaly
