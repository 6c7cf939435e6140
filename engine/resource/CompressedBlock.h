// The two zlib data forms: the compressed block (16-byte "PCMP" header, then a zlib stream) for data
// built into the program, and the compressed file (raw size, then a zlib stream) for files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessaly {

constexpr std::size_t CompressedBlockHeaderSize = 16;
constexpr std::size_t CompressedFileHeaderSize = 4;
// Largest raw size either form may claim; larger claims are refused as damaged.
constexpr uint32_t MaxInflatedSize = 1u << 30;

// Inflates a compressed block of `blockSize` bytes into a new buffer from the engine's aligned
// allocator (the caller frees it with AlignedFree) and stores the raw size in `outSize` when that
// is not null. A null block answers false silently; a block shorter than its header or with a wrong
// magic logs "Invalid block"; a packed size that runs past `blockSize`, a damaged stream, or one
// that does not inflate to exactly the raw size answers false. The out parameters change only on
// success.
bool UncompressBlock(const void* block, std::size_t blockSize, void** outBuffer, uint32_t* outSize);
// Inflates a compressed block of `blockSize` bytes into `destination`, which must hold the block's
// raw size.
bool UncompressBlock(const void* block, std::size_t blockSize, void* destination);

// Whether `raw` bytes can be what `packed` deflated bytes inflate to: at most MaxInflatedSize, and
// no more than deflate's best ratio allows.
bool PlausibleInflatedSize(uint64_t raw, uint64_t packed);

// The raw size a block's header states (byte order taken from its flag); false for a null block
// or a wrong magic.
bool CompressedBlockRawSize(const void* block, uint32_t& rawSize);

// Builds a compressed block ("PCMP", little-endian sizes, flag 0) of `size` bytes of `data`.
bool CompressBlock(const void* data, std::size_t size, int level, std::vector<uint8_t>& block);

// Inflates the compressed-file form (`size` bytes at `data`) into a new aligned buffer of the raw
// size (freed with AlignedFree). False for input shorter than the raw-size field, a raw size above
// MaxInflatedSize or beyond what the packed bytes can hold, a damaged stream, a stream that
// inflates to another size, or a failed allocation. A raw size of 0 gives a null buffer and true.
bool InflateCompressedFile(const void* data, std::size_t size, uint8_t** outBuffer, uint32_t* outSize);

// Builds the compressed-file form of `size` bytes at `data`, deflated at zlib `level`.
bool DeflateCompressedFile(const void* data, std::size_t size, int level, std::vector<uint8_t>& file);

} // namespace Tessaly
