// Feeds arbitrary bytes to the compressed-block reader (both forms) and the compressed-file reader.
#include "engine/resource/CompressedBlock.h"
#include "engine/runtime/AlignedMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads the header's packed size the way the reader does, to call the unsized forms only on
// blocks that really span that many bytes (the unsized forms trust the header by contract).
bool PackedSizeFits(const uint8_t* data, std::size_t size)
{
    if (size < Tessaly::CompressedBlockHeaderSize)
        return false;
    uint32_t packed, flag;
    std::memcpy(&packed, data + 8, 4);
    std::memcpy(&flag, data + 12, 4);
    if (flag != 0)
        packed = __builtin_bswap32(packed);
    return packed <= size - Tessaly::CompressedBlockHeaderSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    void* buffer = nullptr;
    uint32_t rawSize = 0;
    if (Tessaly::UncompressSizedBlock(data, size, &buffer, &rawSize))
        Tessaly::AlignedFree(buffer);

    uint32_t stated = 0;
    if (size >= Tessaly::CompressedBlockHeaderSize && Tessaly::CompressedBlockRawSize(data, stated) &&
        stated <= (1u << 24)) {
        std::vector<uint8_t> destination(stated ? stated : 1);
        Tessaly::UncompressSizedBlock(data, size, destination.data());
        if (PackedSizeFits(data, size)) {
            Tessaly::UncompressBlock(data, destination.data());
            buffer = nullptr;
            if (Tessaly::UncompressBlock(data, &buffer, nullptr))
                Tessaly::AlignedFree(buffer);
        }
    }

    uint8_t* inflated = nullptr;
    if (Tessaly::InflateCompressedFile(data, size, &inflated, &rawSize))
        Tessaly::AlignedFree(inflated);
    return 0;
}
