// Feeds arbitrary bytes to the compressed-block reader (both forms) and the compressed-file reader.
#include "engine/resource/CompressedBlock.h"
#include "engine/runtime/memory/AlignedMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Passes the same bytes through the allocating form, the caller's-buffer form and the
// compressed-file reader; a buffer is freed only when the call that made it reports success.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    void* buffer = nullptr;
    uint32_t rawSize = 0;
    if (Tessaly::UncompressBlock(data, size, &buffer, &rawSize))
        Tessaly::AlignedFree(buffer);

    uint32_t stated = 0;
    // The header size is checked first because CompressedBlockRawSize gets no length. A stated
    // size of 0 still gets a one-byte buffer, so the destination pointer is not null.
    if (size >= Tessaly::CompressedBlockHeaderSize && Tessaly::CompressedBlockRawSize(data, stated) &&
        stated <= (1u << 24)) {
        std::vector<uint8_t> destination(stated ? stated : 1);
        Tessaly::UncompressBlock(data, size, destination.data());
    }

    uint8_t* inflated = nullptr;
    if (Tessaly::InflateCompressedFile(data, size, &inflated, &rawSize))
        Tessaly::AlignedFree(inflated);
    return 0;
}
