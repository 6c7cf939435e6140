// Reads arbitrary bytes as a sprite file (from a buffer of exactly their size) and clones every
// item the reader accepted, laying each clone out once.
#include "game/pelta/FlashItem.h"
#include "game/pelta/Manager.h"
#include "game/pelta/SpriteFL2.h"
#include "game/pelta/SpriteFile.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<char> exact(data, data + size);
    PeltaFramework::SpriteFL2 sprite;
    if (!PeltaFramework::ReadSpriteFile(sprite, exact.data(), exact.size(), "fuzz.ttr2"))
        return 0;
    for (std::size_t i = 0; i < sprite.objects.size(); ++i)
        if (PeltaFramework::FlashItem* clone = sprite.CreateObject(int32_t(i))) {
            clone->Update(16);
            clone->Release();
        }
    PeltaFramework::Manager::DestroyInstance();
    return 0;
}
