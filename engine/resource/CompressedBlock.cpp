#include "engine/resource/CompressedBlock.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/memory/AlignedMemory.h"
#include "platform/Memory.h"

#include <cstring>
#include <zlib.h>

namespace Tessaly {
namespace {

// The heads that the block reader's two "Invalid block" messages have always carried.
constexpr const char* BufferFormHead = "Tessaly::UncompressBlock(57)";
constexpr const char* DestinationFormHead = "Tessaly::UncompressBlock(88)";

// Deflate never packs more than 1032 raw bytes into one byte; anything claiming more is damaged.
constexpr uint64_t MaxInflateRatio = 1040;
constexpr uint64_t InflateSlack = 1024;

struct BlockSizes {
    uint32_t raw = 0;
    uint32_t packed = 0;
};

uint32_t LoadLittleEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void StoreLittleEndian32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

// The sizes a header states, in the byte order its flag gives; false for a wrong magic.
bool ParseBlockHeader(const uint8_t* block, BlockSizes& sizes)
{
    if (std::memcmp(block, "PCMP", 4) != 0 && std::memcmp(block, "PMCP", 4) != 0)
        return false;
    sizes.raw = LoadLittleEndian32(block + 4);
    sizes.packed = LoadLittleEndian32(block + 8);
    if (LoadLittleEndian32(block + 12) != 0) {
        sizes.raw = __builtin_bswap32(sizes.raw);
        sizes.packed = __builtin_bswap32(sizes.packed);
    }
    return true;
}

bool SizesFit(const BlockSizes& sizes, std::size_t blockSize)
{
    if (sizes.packed > blockSize - CompressedBlockHeaderSize)
        return false;
    return PlausibleInflatedSize(sizes.raw, sizes.packed);
}

// Checks a block and reads its sizes; a block too short for a header or with a wrong magic logs
// "Invalid block" under `head`. A null block answers false silently.
bool ReadBlock(const void* block, std::size_t blockSize, const char* head, BlockSizes& sizes)
{
    if (!block)
        return false;
    if (blockSize < CompressedBlockHeaderSize || !ParseBlockHeader(static_cast<const uint8_t*>(block), sizes)) {
        TESSALY_LOG_INFO_AT(head, "%s", "Invalid block");
        return false;
    }
    return SizesFit(sizes, blockSize);
}

const uint8_t* BlockStream(const void* block)
{
    return static_cast<const uint8_t*>(block) + CompressedBlockHeaderSize;
}

// One-call inflate of `packed` bytes into exactly `raw` bytes at `destination`.
bool InflateExactly(const uint8_t* stream, uint32_t packed, void* destination, uint32_t raw)
{
    uLongf produced = raw;
    int result = uncompress(static_cast<Bytef*>(destination), &produced, stream, packed);
    return result == Z_OK && produced == raw;
}

// A buffer of `size` bytes (at least one) from the aligned allocator, or null.
uint8_t* AllocateBuffer(uint32_t size)
{
    return static_cast<uint8_t*>(platform::AlignedAlloc(size ? size : 1, kObjectAlignment));
}

// `size` bytes of `data` (at most `maxSize`) deflated at zlib `level` into `out`, after
// `headerSize` zero bytes left for the caller's header.
bool DeflateAfterHeader(const void* data, std::size_t size, std::size_t maxSize, int level, std::size_t headerSize,
                        std::vector<uint8_t>& out)
{
    if ((!data && size) || size > maxSize)
        return false;
    uLongf packed = compressBound(uLong(size));
    out.assign(headerSize + packed, 0);
    if (compress2(out.data() + headerSize, &packed, static_cast<const Bytef*>(data), uLong(size), level) != Z_OK)
        return false;
    out.resize(headerSize + packed);
    return true;
}

bool UncompressToNewBuffer(const void* block, std::size_t blockSize, void** outBuffer, uint32_t* outSize)
{
    BlockSizes sizes;
    if (!ReadBlock(block, blockSize, BufferFormHead, sizes))
        return false;
    uint8_t* buffer = AllocateBuffer(sizes.raw);
    if (!buffer)
        return false;
    if (!InflateExactly(BlockStream(block), sizes.packed, buffer, sizes.raw)) {
        AlignedFree(buffer);
        return false;
    }
    if (outBuffer)
        *outBuffer = buffer;
    else
        AlignedFree(buffer);
    if (outSize)
        *outSize = sizes.raw;
    return true;
}

bool UncompressToDestination(const void* block, std::size_t blockSize, void* destination)
{
    BlockSizes sizes;
    if (!ReadBlock(block, blockSize, DestinationFormHead, sizes))
        return false;
    if (!destination && sizes.raw > 0)
        return false;
    return InflateExactly(BlockStream(block), sizes.packed, destination, sizes.raw);
}

} // namespace

bool UncompressBlock(const void* block, std::size_t blockSize, void** outBuffer, uint32_t* outSize)
{
    return UncompressToNewBuffer(block, blockSize, outBuffer, outSize);
}

bool UncompressBlock(const void* block, std::size_t blockSize, void* destination)
{
    return UncompressToDestination(block, blockSize, destination);
}

bool PlausibleInflatedSize(uint64_t raw, uint64_t packed)
{
    return raw <= MaxInflatedSize && raw <= packed * MaxInflateRatio + InflateSlack;
}

bool CompressedBlockRawSize(const void* block, uint32_t& rawSize)
{
    BlockSizes sizes;
    if (!block || !ParseBlockHeader(static_cast<const uint8_t*>(block), sizes))
        return false;
    rawSize = sizes.raw;
    return true;
}

bool CompressBlock(const void* data, std::size_t size, int level, std::vector<uint8_t>& block)
{
    if (!DeflateAfterHeader(data, size, MaxInflatedSize, level, CompressedBlockHeaderSize, block))
        return false;
    std::memcpy(block.data(), "PCMP", 4);
    StoreLittleEndian32(block.data() + 4, uint32_t(size));
    StoreLittleEndian32(block.data() + 8, uint32_t(block.size() - CompressedBlockHeaderSize));
    return true;
}

bool InflateCompressedFile(const void* data, std::size_t size, uint8_t** outBuffer, uint32_t* outSize)
{
    if (!data || size < CompressedFileHeaderSize)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t raw = LoadLittleEndian32(bytes);
    std::size_t packed = size - CompressedFileHeaderSize;
    if (packed > 0xFFFFFFFFu || !PlausibleInflatedSize(raw, packed))
        return false;
    uint8_t* buffer = raw ? AllocateBuffer(raw) : nullptr;
    if (raw && !buffer)
        return false;
    if (!InflateExactly(bytes + CompressedFileHeaderSize, uint32_t(packed), buffer, raw)) {
        AlignedFree(buffer);
        return false;
    }
    *outBuffer = buffer;
    *outSize = raw;
    return true;
}

bool DeflateCompressedFile(const void* data, std::size_t size, int level, std::vector<uint8_t>& file)
{
    if (!DeflateAfterHeader(data, size, 0xFFFFFFFFu, level, CompressedFileHeaderSize, file))
        return false;
    StoreLittleEndian32(file.data(), uint32_t(size));
    return true;
}

} // namespace Tessaly
