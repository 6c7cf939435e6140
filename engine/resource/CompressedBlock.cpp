#include "engine/resource/CompressedBlock.h"

#include "engine/runtime/AlignedMemory.h"
#include "engine/runtime/Log.h"

#include <cstring>
#include <new>
#include <zlib.h>

namespace Tessaly {
namespace {

// The source lines that the block reader's two "Invalid block" messages have always named.
constexpr int BufferFormLine = 57;
constexpr int DestinationFormLine = 88;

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

uint32_t SwapBytes(uint32_t value)
{
    return __builtin_bswap32(value);
}

void LogInvalidBlock(int line)
{
    const char* text = "";
    if (LogEnabled(LogLevel::Info))
        text = Format("Tessaly::UncompressBlock(%d)->Info: %s", line, "Invalid block");
    Log(LogLevel::Info, text, LogColour::Info);
}

bool HasBlockMagic(const uint8_t* block)
{
    return std::memcmp(block, "PCMP", 4) == 0 || std::memcmp(block, "PMCP", 4) == 0;
}

// Reads and checks the header; `line` names the form for the "Invalid block" message.
bool ReadBlockHeader(const uint8_t* block, std::size_t blockSize, int line, BlockSizes& sizes)
{
    if (blockSize < CompressedBlockHeaderSize || !HasBlockMagic(block)) {
        LogInvalidBlock(line);
        return false;
    }
    bool bigEndian = LoadLittleEndian32(block + 12) != 0;
    sizes.raw = LoadLittleEndian32(block + 4);
    sizes.packed = LoadLittleEndian32(block + 8);
    if (bigEndian) {
        sizes.raw = SwapBytes(sizes.raw);
        sizes.packed = SwapBytes(sizes.packed);
    }
    return true;
}

bool PlausibleRawSize(uint64_t raw, uint64_t packed)
{
    return raw <= MaxInflatedSize && raw <= packed * MaxInflateRatio + InflateSlack;
}

bool SizesFit(const BlockSizes& sizes, std::size_t blockSize)
{
    if (blockSize != UnknownBlockSize && sizes.packed > blockSize - CompressedBlockHeaderSize)
        return false;
    return PlausibleRawSize(sizes.raw, sizes.packed);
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
    try {
        return static_cast<uint8_t*>(AlignedAlloc(size ? size : 1, kObjectAlignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool UncompressToNewBuffer(const void* block, std::size_t blockSize, void** outBuffer, uint32_t* outSize)
{
    if (!block)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    BlockSizes sizes;
    if (!ReadBlockHeader(bytes, blockSize, BufferFormLine, sizes) || !SizesFit(sizes, blockSize))
        return false;
    uint8_t* buffer = AllocateBuffer(sizes.raw);
    if (!buffer)
        return false;
    if (!InflateExactly(bytes + CompressedBlockHeaderSize, sizes.packed, buffer, sizes.raw)) {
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
    if (!block)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    BlockSizes sizes;
    if (!ReadBlockHeader(bytes, blockSize, DestinationFormLine, sizes) || !SizesFit(sizes, blockSize))
        return false;
    if (!destination && sizes.raw > 0)
        return false;
    return InflateExactly(bytes + CompressedBlockHeaderSize, sizes.packed, destination, sizes.raw);
}

} // namespace

bool UncompressBlock(const void* block, void** outBuffer, uint32_t* outSize)
{
    return UncompressToNewBuffer(block, UnknownBlockSize, outBuffer, outSize);
}

bool UncompressBlock(const void* block, void* destination)
{
    return UncompressToDestination(block, UnknownBlockSize, destination);
}

bool UncompressSizedBlock(const void* block, std::size_t blockSize, void** outBuffer, uint32_t* outSize)
{
    return UncompressToNewBuffer(block, blockSize, outBuffer, outSize);
}

bool UncompressSizedBlock(const void* block, std::size_t blockSize, void* destination)
{
    return UncompressToDestination(block, blockSize, destination);
}

bool CompressedBlockRawSize(const void* block, uint32_t& rawSize)
{
    if (!block)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    if (!HasBlockMagic(bytes))
        return false;
    rawSize = LoadLittleEndian32(bytes + 4);
    if (LoadLittleEndian32(bytes + 12) != 0)
        rawSize = SwapBytes(rawSize);
    return true;
}

bool CompressBlock(const void* data, std::size_t size, int level, std::vector<uint8_t>& block)
{
    if ((!data && size) || size > MaxInflatedSize)
        return false;
    uLongf packed = compressBound(uLong(size));
    block.assign(CompressedBlockHeaderSize + packed, 0);
    if (compress2(block.data() + CompressedBlockHeaderSize, &packed, static_cast<const Bytef*>(data), uLong(size),
                  level) != Z_OK)
        return false;
    std::memcpy(block.data(), "PCMP", 4);
    StoreLittleEndian32(block.data() + 4, uint32_t(size));
    StoreLittleEndian32(block.data() + 8, uint32_t(packed));
    block.resize(CompressedBlockHeaderSize + packed);
    return true;
}

bool InflateCompressedFile(const void* data, std::size_t size, uint8_t** outBuffer, uint32_t* outSize)
{
    if (!data || size < CompressedFileHeaderSize)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t raw = LoadLittleEndian32(bytes);
    std::size_t packed = size - CompressedFileHeaderSize;
    if (packed > 0xFFFFFFFFu || !PlausibleRawSize(raw, packed))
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
    if ((!data && size) || size > 0xFFFFFFFFu)
        return false;
    uLongf packed = compressBound(uLong(size));
    file.assign(CompressedFileHeaderSize + packed, 0);
    if (compress2(file.data() + CompressedFileHeaderSize, &packed, static_cast<const Bytef*>(data), uLong(size),
                  level) != Z_OK)
        return false;
    StoreLittleEndian32(file.data(), uint32_t(size));
    file.resize(CompressedFileHeaderSize + packed);
    return true;
}

} // namespace Tessaly
